// Dark-page recolouring of rendered PDF tiles. Integer arithmetic only; flood fills run on explicit stacks.
#include "paged/recolor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// R, G and B read the channels of a pixel laid out as 0xAARRGGBB, with red in bits 16 to 23. Alpha
// is ignored everywhere except in Pack.
inline int R(uint32_t p) { return (p >> 16) & 0xFF; }
inline int G(uint32_t p) { return (p >> 8) & 0xFF; }
inline int B(uint32_t p) { return p & 0xFF; }
// Max3 and Min3 bound the three channels. Their difference is the spread that DarkGrey tests, and
// their sum is the lightness that RecolorPixel flips.
inline int Max3(uint32_t p) { return std::max({R(p), G(p), B(p)}); }
inline int Min3(uint32_t p) { return std::min({R(p), G(p), B(p)}); }
// Alpha is always written as 0xFF, so every pixel built here is opaque. Callers keep r, g and b
// within 0 to 255, since a larger value would spill into the next channel.
inline uint32_t Pack(int r, int g, int b) {
    return 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

// Bright red and green that both exceed blue by at least 90 and lie within 70 of each other. For
// example (250, 230, 60) passes, while (250, 150, 60) fails on the 70 limit.
inline bool Yellowish(uint32_t p) {
    const int r = R(p), g = G(p), b = B(p);
    return r >= 170 && g >= 140 && std::min(r, g) >= b + 90 && std::abs(r - g) <= 70;
}
inline bool AllAtLeast(uint32_t p, int v) { return R(p) >= v && G(p) >= v && B(p) >= v; }
// Dark and nearly colourless: the brightest channel is below 110 and the spread is under 30. For
// example (60, 70, 80) qualifies and (60, 70, 95) does not.
inline bool DarkGrey(uint32_t p) {
    const int mx = Max3(p);
    return mx < 110 && mx - Min3(p) < 30;
}

// Gives an empty pointer instead of throwing when memory runs out, and each caller in this file
// checks for it.
template <typename T> std::unique_ptr<T[]> Allocate(size_t n) { return std::unique_ptr<T[]>(new (std::nothrow) T[n]); }

// An explicit stack of pixel indices, grown without throwing.
class IndexStack {
public:
    // Capacity doubles from 1024 entries and the live part is copied over. If the larger buffer
    // cannot be allocated, the stack keeps its contents and returns false, so the flood can stop.
    bool Push(uint32_t v) {
        if (size_ == capacity_) {
            const size_t next = capacity_ ? capacity_ * 2 : 1024;
            auto grown = Allocate<uint32_t>(next);
            if (!grown) return false;
            if (size_) std::memcpy(grown.get(), data_.get(), size_ * sizeof(uint32_t));
            data_ = std::move(grown);
            capacity_ = next;
        }
        data_[size_++] = v;
        return true;
    }
    bool Empty() const { return size_ == 0; }
    // The stack must not be empty here; Flood pops only while Empty is false.
    uint32_t Pop() { return data_[--size_]; }
    // The buffer is kept, so a stack reused for many floods allocates again only when a component
    // grows past every earlier one.
    void Clear() { size_ = 0; }

private:
    std::unique_ptr<uint32_t[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

// Visits the component of `seed` among the pixels of a w x h grid that `member` accepts, marking each in `seen`
// (a byte per pixel, bit `seenBit`). `visit` is called once per pixel. False when memory ran out.
template <typename Member, typename Visit>
bool Flood(int w, int h, uint32_t seed, bool eight, uint8_t* seen, uint8_t seenBit, IndexStack& stack,
           Member member, Visit visit) {
    // Pixels are marked when pushed, not when popped, so each enters the stack at most once and
    // the stack never holds more than w*h entries. The seed is taken without asking member, so
    // callers pass only seeds that qualify.
    stack.Clear();
    seen[seed] |= seenBit;
    if (!stack.Push(seed)) return false;
    while (!stack.Empty()) {
        const uint32_t i = stack.Pop();
        const int x = static_cast<int>(i % static_cast<uint32_t>(w)), y = static_cast<int>(i / static_cast<uint32_t>(w));
        visit(i, x, y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // Skips the centre and, when eight is off, the four diagonals as well, giving
                // 4-connectivity.
                if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const uint32_t j = static_cast<uint32_t>(ny) * static_cast<uint32_t>(w) + static_cast<uint32_t>(nx);
                // Only seenBit is tested and set, so one byte per pixel can hold several
                // independent masks.
                if ((seen[j] & seenBit) || !member(j, nx, ny)) continue;
                seen[j] |= seenBit;
                if (!stack.Push(j)) return false;
            }
    }
    return true;
}

// saved holds the (right-left) x (bottom-top) pixels row by row, as rendered before any
// recolouring.
struct Highlight {
    int left, top, right, bottom; // bounding box, right and bottom exclusive
    std::unique_ptr<uint32_t[]> saved;
};

// Yellow highlight areas of the tile that no image box covers to more than 30 %, with their rendered pixels.
std::vector<Highlight> FindHighlights(const uint32_t* px, int width, int height, const std::vector<ImageBox>& boxes) {
    std::vector<Highlight> areas;
    const size_t count = static_cast<size_t>(width) * height;
    // One byte per pixel records what earlier floods took in, so each yellow component is flooded
    // once. If this buffer cannot be allocated, no highlights are kept.
    auto seen = Allocate<uint8_t>(count);
    if (!seen) return areas;
    std::memset(seen.get(), 0, count);
    IndexStack stack;
    for (uint32_t i = 0; i < count; ++i) {
        if (seen[i] || !Yellowish(px[i])) continue;
        int64_t n = 0;
        int left = width, top = height, right = -1, bottom = -1;
        const bool ok = Flood(
            width, height, i, false, seen.get(), 1, stack, [&](uint32_t j, int, int) { return Yellowish(px[j]); },
            [&](uint32_t, int x, int y) {
                ++n;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            });
        // When the stack runs out of memory, the areas found so far are returned.
        if (!ok) return areas;
        const int64_t bw = right - left + 1, bh = bottom - top + 1;
        // Rejects small or sparse components. The box must be at least 40 by 24, hold 1500 pixels
        // and be at least half filled. For example, a 100 x 30 box needs n >= 1500 and a 200 x 30
        // box needs n >= 3000.
        if (bw < 40 || bh < 24 || n < 1500 || 2 * n < bw * bh) continue;
        bool covered = false;
        for (const ImageBox& b : boxes) {
            // Overlap of the highlight box (made exclusive by the +1) with the image rectangle.
            // The 30 % test is kept in integers as ix*iy*100 > bw*bh*30.
            const int64_t ix = std::min<int64_t>(right + 1, b.right) - std::max<int64_t>(left, b.left);
            const int64_t iy = std::min<int64_t>(bottom + 1, b.bottom) - std::max<int64_t>(top, b.top);
            if (ix > 0 && iy > 0 && ix * iy * 100 > bw * bh * 30) {
                covered = true;
                break;
            }
        }
        if (covered) continue;
        Highlight a{left, top, right + 1, bottom + 1, Allocate<uint32_t>(static_cast<size_t>(bw * bh))};
        // An area whose copy cannot be allocated is dropped, and the search goes on.
        if (!a.saved) continue;
        // Rows are copied one at a time because the tile's stride is width, not bw; each pixel is
        // 4 bytes.
        for (int y = 0; y < bh; ++y)
            std::memcpy(&a.saved[static_cast<size_t>(y) * bw], px + static_cast<size_t>(top + y) * width + left,
                        static_cast<size_t>(bw) * 4);
        try {
            areas.push_back(std::move(a));
        } catch (...) {
            return areas;
        }
    }
    return areas;
}

struct Tables {
    uint8_t c[3][256]; // blue, green, red
};

// Each table runs linearly from the background channel at index 0 to the text channel at 255. For
// example, background 20 and text 220 give 120 at index 128, since 20 + 128*200/255 = 120.
// Truncating division keeps every entry between the two ends.
void BuildTables(Tables& t, uint32_t background, uint32_t text) {
    // COLORREF: red in the low byte.
    const int bg[3] = {static_cast<int>((background >> 16) & 0xFF), static_cast<int>((background >> 8) & 0xFF),
                       static_cast<int>(background & 0xFF)};
    const int fg[3] = {static_cast<int>((text >> 16) & 0xFF), static_cast<int>((text >> 8) & 0xFF),
                       static_cast<int>(text & 0xFF)};
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 256; ++i) t.c[ch][i] = static_cast<uint8_t>(bg[ch] + i * (fg[ch] - bg[ch]) / 255);
}

uint32_t RecolorPixel(uint32_t p, const Tables& t, bool invert, const int bg[3]) {
    const int r = R(p), g = G(p), b = B(p);
    // Invert mode flips each channel and maps it through its table: white goes to index 0, the
    // background, and black goes to the text colour.
    if (invert) return Pack(t.c[2][255 - r], t.c[1][255 - g], t.c[0][255 - b]);
    // s shifts all three channels equally. This flips lightness (max + min) while keeping the gaps
    // between channels, and so the hue. Each shifted index lies between 255 - max and 255 - min,
    // so it stays inside the tables. White gives s = -255 and the background colour; pure red
    // (255, 0, 0) gives s = 0 and keeps its channels.
    const int s = 255 - std::max({r, g, b}) - std::min({r, g, b});
    int out[3] = {t.c[0][b + s], t.c[1][g + s], t.c[2][r + s]};
    const int m = std::max(r, g);
    const int d = b - m;
    // Light-blue test: blue is at least 40 above the larger of red and green, and the red/green
    // balance lies within a band. For example r = g = 100, b = 200 gives d = 100 and passes,
    // because 0 <= 200.
    if (d >= 40 && (g >= r ? 3 * (g - r) <= 2 * (b - r) : 2 * (r - g) <= b - g)) {
        static const int light[3] = {241, 226, 207}; // blue, green, red
        // a ramps from 0 at d = 40 to the full 256 at d = 100 and beyond. k grows as m darkens; m
        // = 100 gives k = 155, so the target lies 155/256 of the way from the page background to
        // the light colour.
        const int a = std::min(256, (d - 40) * 256 / 60);
        const int k = (255 - m) * 256 / 255;
        for (int ch = 0; ch < 3; ++ch) {
            const int target = bg[ch] + (light[ch] - bg[ch]) * k / 256;
            out[ch] = out[ch] + (target - out[ch]) * a / 256;
        }
    }
    // out is ordered blue, green, red, so it is passed to Pack reversed.
    return Pack(out[2], out[1], out[0]);
}

// Whether (px, py) lies inside the quadrilateral: every edge that does not pass through the point sees it on the
// same side.
bool InsideQuad(const ImageBox& b, int64_t px, int64_t py) {
    // No winding order is assumed: the first edge that decides fixes the sign, and every later
    // deciding edge must agree. If no edge decides, the point counts as inside.
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const int64_t x0 = b.cornerX[i], y0 = b.cornerY[i];
        const int64_t x1 = b.cornerX[(i + 1) % 4], y1 = b.cornerY[(i + 1) % 4];
        const int64_t first = (y1 - y0) * (px - x0);
        const int64_t second = (py - y0) * (x1 - x0);
        if (first == second) continue;
        const int s = second > first ? 1 : -1;
        if (sign == 0)
            sign = s;
        else if (s != sign)
            return false;
    }
    return true;
}

// Bit flags in RestoreImage's mask, one byte per box pixel. kSeen is the floods' visited bit and
// is cleared after each flood stage so the next stage can use it again.
enum : uint8_t {
    kBackground = 1,
    kLarge = 2,
    kLight = 4,
    kText = 8,
    kKeep = 16,
    kFlat = 32,
    kOpened = 64,
    kSeen = 128,
};

// Runs of a mask along one direction: out[i] = all (erode) or any (dilate) of in[] within r steps, cut at the ends.
void Window1D(const uint8_t* in, uint8_t* out, int n, int stride, int r, bool erode, int* prefix) {
    // prefix[k] counts set entries among the first k, so the count in any window is the difference
    // of two entries. The caller supplies n+1 ints. For example, r = 2 at i = 0 covers only
    // indices 0 to 2, and erosion there needs all three set. stride lets the same code walk a row
    // or a column.
    prefix[0] = 0;
    for (int i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + (in[static_cast<size_t>(i) * stride] ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(0, i - r), hi = std::min(n - 1, i + r);
        const int set = prefix[hi + 1] - prefix[lo];
        out[static_cast<size_t>(i) * stride] = erode ? (set == hi - lo + 1) : (set > 0);
    }
}

// Puts one image back (step 6 of the routine). False when its masks could not be allocated: the box then stays
// recoloured.
bool RestoreImage(uint32_t* px, int width, int height, const uint32_t* source, const ImageBox& box) {
    // The box lies inside the tile and is not empty, as checked in RecolorPageDark. S reads the
    // tile as rendered, before recolouring.
    const int w = box.right - box.left, h = box.bottom - box.top;
    const size_t area = static_cast<size_t>(w) * h;
    auto S = [&](int x, int y) { return source[static_cast<size_t>(box.top + y) * width + box.left + x]; };

    int64_t nearWhite = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) nearWhite += AllAtLeast(S(x, y), 215);
    // A large box that is at least half near-white is left recoloured, and this counts as success.
    if (box.large && 2 * nearWhite >= static_cast<int64_t>(area)) return true;

    auto mask = Allocate<uint8_t>(area);
    if (!mask) return false;
    std::memset(mask.get(), 0, area);
    uint8_t* m = mask.get();
    IndexStack stack;
    auto at = [&](int x, int y) { return static_cast<uint32_t>(y) * static_cast<uint32_t>(w) + static_cast<uint32_t>(x); };
    auto onEdge = [&](int x, int y) { return x == 0 || y == 0 || x == w - 1 || y == h - 1; };
    auto clearSeen = [&] {
        for (size_t i = 0; i < area; ++i) m[i] &= static_cast<uint8_t>(~kSeen);
    };

    // Background: near-white paper reached from the edge.
    const int reach = std::min(w, h) / 6;
    auto joinsBackground = [&](uint32_t, int x, int y) {
        const uint32_t p = S(x, y);
        if (!AllAtLeast(p, 248)) return false;
        const int dist = std::min({x, w - 1 - x, y, h - 1 - y});
        return AllAtLeast(p, 253) || dist <= reach;
    };
    // Light: pixels of all channels >= 195 reached from the edge.
    auto joinsLight = [&](uint32_t, int x, int y) { return AllAtLeast(S(x, y), 195); };
    // Pass 0 fills kBackground and pass 1 fills kLight, both 4-connected from seeds on the box
    // edge. Clearing kSeen between the passes lets the light flood cross pixels that are already
    // background.
    for (int pass = 0; pass < 2; ++pass) {
        const uint8_t bit = pass == 0 ? kBackground : kLight;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!onEdge(x, y)) continue;
                const uint32_t i = at(x, y);
                if (m[i] & kSeen) continue;
                // An edge seed lies at distance 0, which is within reach, so for pass 0 the >= 248
                // test matches joinsBackground.
                const bool starts = pass == 0 ? AllAtLeast(S(x, y), 248) : joinsLight(i, x, y);
                if (!starts) continue;
                bool ok = pass == 0 ? Flood(w, h, i, false, m, kSeen, stack, joinsBackground,
                                            [&](uint32_t j, int, int) { m[j] |= bit; })
                                    : Flood(w, h, i, false, m, kSeen, stack, joinsLight,
                                            [&](uint32_t j, int, int) { m[j] |= bit; });
                if (!ok) return false;
            }
        clearSeen();
    }

    // Large parts: 8-connected components outside the background of at least max(200, area / 25) pixels.
    std::vector<uint32_t> members;
    // For example, a 300 x 200 box (60000 pixels) needs 2400 pixels; any box below 5000 pixels
    // uses the floor of 200.
    const size_t largeSize = std::max<size_t>(200, area / 25);
    int64_t largeCount = 0, largeDark = 0;
    for (uint32_t i = 0; i < area; ++i) {
        if ((m[i] & (kBackground | kSeen))) continue;
        members.clear();
        bool ok = Flood(
            w, h, i, true, m, kSeen, stack, [&](uint32_t j, int, int) { return !(m[j] & kBackground); },
            [&](uint32_t j, int, int) {
                try {
                    members.push_back(j);
                } catch (...) {
                }
            });
        if (!ok) return false;
        if (members.size() < largeSize) continue;
        for (uint32_t j : members) {
            m[j] |= kLarge;
            ++largeCount;
            largeDark += DarkGrey(S(static_cast<int>(j % w), static_cast<int>(j / w)));
        }
    }
    clearSeen();
    // When at least 80 % of the large pixels are dark grey, for example 850 of 1000, the image is
    // treated as text on paper and left recoloured.
    if (largeCount > 0 && largeDark * 100 >= largeCount * 80) return true; // text-like: stays recoloured

    // Text marks: small dark-grey parts touching the background or the light surroundings.
    auto darkLarge = [&](uint32_t j, int x, int y) { return (m[j] & kLarge) && DarkGrey(S(x, y)); };
    // Floods the dark-grey components inside large parts. touches is set when any member has a
    // background or light pixel among its eight neighbours. Touching components smaller than an
    // eighth of the box become kText.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t i = at(x, y);
            if ((m[i] & kSeen) || !darkLarge(i, x, y)) continue;
            members.clear();
            bool touches = false;
            bool ok = Flood(w, h, i, true, m, kSeen, stack, darkLarge, [&](uint32_t j, int px0, int py0) {
                try {
                    members.push_back(j);
                } catch (...) {
                }
                for (int dy = -1; dy <= 1 && !touches; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px0 + dx, ny = py0 + dy;
                        if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h &&
                            (m[at(nx, ny)] & (kBackground | kLight))) {
                            touches = true;
                            break;
                        }
                    }
            });
            if (!ok) return false;
            if (touches && members.size() < area / 8)
                for (uint32_t j : members) m[j] |= kText;
        }
    clearSeen();

    // Keep: large parts inside the quadrilateral that are not text marks; flat: kept pixels like their neighbours.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t i = at(x, y);
            // The quadrilateral test uses the pixel's integer tile position.
            if ((m[i] & kLarge) && !(m[i] & kText) && InsideQuad(box, box.left + x, box.top + y)) m[i] |= kKeep;
        }
    // A kept pixel is flat when its source differs from each of its in-box 4-neighbours by at most
    // 8 in every channel. Neighbours outside the box are not compared.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t i = at(x, y);
            if (!(m[i] & kKeep)) continue;
            const uint32_t p = S(x, y);
            bool flat = true;
            static const int dirs[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto& d : dirs) {
                const int nx = x + d[0], ny = y + d[1];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const uint32_t q = S(nx, ny);
                if (std::abs(R(p) - R(q)) > 8 || std::abs(G(p) - G(q)) > 8 || std::abs(B(p) - B(q)) > 8) {
                    flat = false;
                    break;
                }
            }
            if (flat) m[i] |= kFlat;
        }

    // Opening of the flat mask: erosion and dilation along rows, then columns.
    int r = std::min(14, std::min(w, h) / 25);
    if (r < 3) r = 2;
    auto a = Allocate<uint8_t>(area), b = Allocate<uint8_t>(area);
    auto prefix = Allocate<int>(static_cast<size_t>(std::max(w, h)) + 1);
    // If any of these allocations fails, the function returns false and the box stays recoloured.
    if (!a || !b || !prefix) return false;
    for (size_t i = 0; i < area; ++i) a[i] = (m[i] & kFlat) ? 1 : 0;
    // Rows are eroded from a into b, then columns from b back into a, then both are dilated the
    // same way. Together this forms a square window of side 2r+1, clipped at the box edges, and
    // the result ends in a.
    for (int y = 0; y < h; ++y) Window1D(&a[static_cast<size_t>(y) * w], &b[static_cast<size_t>(y) * w], w, 1, r, true, prefix.get());
    for (int x = 0; x < w; ++x) Window1D(&b[x], &a[x], h, w, r, true, prefix.get());
    for (int y = 0; y < h; ++y) Window1D(&a[static_cast<size_t>(y) * w], &b[static_cast<size_t>(y) * w], w, 1, r, false, prefix.get());
    for (int x = 0; x < w; ++x) Window1D(&b[x], &a[x], h, w, r, false, prefix.get());
    for (size_t i = 0; i < area; ++i)
        if (a[i]) m[i] |= kOpened;
    a.reset();
    b.reset();

    // Edge trim: flat but not opened parts that touch the box's edge are not kept.
    auto flatThin = [&](uint32_t j, int, int) { return (m[j] & kFlat) && !(m[j] & kOpened); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t i = at(x, y);
            if ((m[i] & kSeen) || !flatThin(i, x, y)) continue;
            members.clear();
            bool edge = false;
            bool ok = Flood(w, h, i, true, m, kSeen, stack, flatThin, [&](uint32_t j, int px0, int py0) {
                try {
                    members.push_back(j);
                } catch (...) {
                }
                edge = edge || onEdge(px0, py0);
            });
            if (!ok) return false;
            if (edge)
                for (uint32_t j : members) m[j] &= static_cast<uint8_t>(~kKeep);
        }

    // Surrounding colours: the dark page sampled along the four sides in the tile as it is now.
    struct Side {
        bool valid = false;
        int c[3] = {};
    } sides[4]; // left, right, top, bottom
    // Walks length pixels from (x0, y0) in steps of (dx, dy) over the recoloured tile. Pixels
    // outside the tile, or with any channel above 110, are skipped. A side counts when at least
    // one pixel and a quarter of the length qualify; for example, a 100-pixel side needs 25. The
    // colour is stored blue, green, red.
    auto sample = [&](Side& side, int x0, int y0, int dx, int dy, int length) {
        int64_t sum[3] = {}, n = 0;
        for (int k = 0; k < length; ++k) {
            const int x = x0 + dx * k, y = y0 + dy * k;
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            const uint32_t p = px[static_cast<size_t>(y) * width + x];
            if (Max3(p) > 110) continue;
            sum[0] += B(p);
            sum[1] += G(p);
            sum[2] += R(p);
            ++n;
        }
        side.valid = n >= 1 && n >= length / 4;
        if (side.valid)
            for (int ch = 0; ch < 3; ++ch) side.c[ch] = static_cast<int>(sum[ch] / n);
    };
    // Left and top sample two pixels outside the box. Because right and bottom are exclusive,
    // box.right+1 and box.bottom+1 are also two pixels past the last column and row.
    sample(sides[0], box.left - 2, box.top, 0, 1, h);
    sample(sides[1], box.right + 1, box.top, 0, 1, h);
    sample(sides[2], box.left, box.top - 2, 1, 0, w);
    sample(sides[3], box.left, box.bottom + 1, 1, 0, w);
    const bool anySide = sides[0].valid || sides[1].valid || sides[2].valid || sides[3].valid;

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t i = at(x, y);
            uint32_t& P = px[static_cast<size_t>(box.top + y) * width + box.left + x];
            const bool background = m[i] & kBackground;
            const bool keep = (m[i] & kKeep) && !background;
            // Only kept pixels, and background pixels inside the quadrilateral when some side was
            // sampled, are written. All other pixels keep their recoloured value.
            if (!keep && !(background && anySide && InsideQuad(box, box.left + x, box.top + y))) continue;
            int surround[3] = {B(P), G(P), R(P)};
            if (anySide) {
                const int dist[4] = {x, w - 1 - x, y, h - 1 - y};
                int64_t sum[3] = {}, weights = 0;
                for (int s = 0; s < 4; ++s) {
                    if (!sides[s].valid) continue;
                    // Inverse-square weights use the distance plus 4. A pixel in the first column
                    // gives the left side 1000000/16 = 62500, while a side 96 pixels away weighs
                    // 100. With no valid side, the pixel's current colour stands in as the
                    // surround.
                    const int64_t d = dist[s] + 4;
                    const int64_t wt = 1000000 / (d * d);
                    weights += wt;
                    for (int ch = 0; ch < 3; ++ch) sum[ch] += wt * sides[s].c[ch];
                }
                if (weights > 0)
                    for (int ch = 0; ch < 3; ++ch) surround[ch] = static_cast<int>(sum[ch] / weights);
            }
            if (background) {
                P = Pack(surround[2], surround[1], surround[0]);
                continue;
            }
            const uint32_t s = S(x, y);
            // A kept pixel comes back from the source dimmed to 232/256. A light pixel is also
            // blended toward the surround by f, which is 0 at a smallest channel of 195 and 256 at
            // 250; for example, 222 gives f = 125.
            const int dim[3] = {B(s) * 232 / 256, G(s) * 232 / 256, R(s) * 232 / 256};
            const int f = (m[i] & kLight) ? std::min(256, std::max(0, (Min3(s) - 195) * 256 / 55)) : 0;
            int out[3];
            for (int ch = 0; ch < 3; ++ch) out[ch] = dim[ch] + (surround[ch] - dim[ch]) * f / 256;
            P = Pack(out[2], out[1], out[0]);
        }
    return true;
}

} // namespace

// Returns false only when dark is off or the buffer or size is unusable. Otherwise it returns
// true, even if a later step ran out of memory.
bool RecolorPageDark(uint32_t* pixels, int width, int height, bool dark, uint32_t background, uint32_t text,
                     const std::vector<ImageBox>& boxes, bool invert) {
    if (!dark || !pixels || width <= 0 || height <= 0) return false;
    const size_t count = static_cast<size_t>(width) * height;
    try {
        // 1. The rendered tile, once, for the images to come back from.
        std::unique_ptr<uint32_t[]> source;
        std::vector<ImageBox> valid;
        for (const ImageBox& b : boxes)
            if (b.left >= 0 && b.top >= 0 && b.right <= width && b.bottom <= height && b.left < b.right &&
                b.top < b.bottom)
                valid.push_back(b);
        // The copy is made only when a box remains. If it cannot be allocated, no image is put
        // back.
        if (!valid.empty()) {
            source = Allocate<uint32_t>(count);
            if (source) std::memcpy(source.get(), pixels, count * 4);
        }

        // 2. Highlight areas.
        std::vector<Highlight> highlights;
        // Highlights are searched on the rendered pixels before recolouring, and not at all in
        // invert mode.
        if (!invert) highlights = FindHighlights(pixels, width, height, valid);

        // 3, 4. Tables and every pixel.
        Tables t;
        BuildTables(t, background, text);
        // Same blue, green, red order as the tables, for the link blend in RecolorPixel.
        const int bg[3] = {static_cast<int>((background >> 16) & 0xFF), static_cast<int>((background >> 8) & 0xFF),
                           static_cast<int>(background & 0xFF)};
        for (size_t i = 0; i < count; ++i) pixels[i] = RecolorPixel(pixels[i], t, invert, bg);

        // 5. Highlights back as rendered (opaque, as every pixel that leaves here).
        for (const Highlight& a : highlights) {
            const int bw = a.right - a.left;
            for (int y = a.top; y < a.bottom; ++y)
                for (int x = 0; x < bw; ++x)
                    pixels[static_cast<size_t>(y) * width + a.left + x] =
                        a.saved[static_cast<size_t>(y - a.top) * bw + x] | 0xFF000000u;
        }

        // 6. Images.
        if (source)
            for (const ImageBox& b : valid) RestoreImage(pixels, width, height, source.get(), b);
    } catch (...) {
        // Out of memory on the way: what was recoloured stays.
    }
    return true;
}
