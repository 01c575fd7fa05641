// Page bitmaps: the DIB, the four quarter turns over pages and tiles, and the two-tone recolouring.
#include <gtest/gtest.h>

#include "paged/bitmaps.h"

namespace {

// Renders the unrotated page with each pixel holding its own page coordinates: x << 16 | y.
class CoordinateRenderer : public Renderer {
public:
    int calls = 0;
    RenderRequest last;
    int shrink = 0; // answer with a bitmap this many columns narrower than asked
    bool fail = false;
    bool Render(const RenderRequest& r, RenderResult& out) override {
        ++calls;
        last = r;
        if (fail) return false;
        const int w = r.clipRight - r.clipLeft - shrink, h = r.clipBottom - r.clipTop;
        if (!CreateTopDownDib(w, h, out)) return false;
        auto* px = static_cast<uint32_t*>(out.pixels);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[y * w + x] = uint32_t(r.clipLeft + x) << 16 | uint32_t(r.clipTop + y);
        out.Describe(r);
        return true;
    }
};

// The unrotated page pixel shown at (x, y) of a page turned r quarter turns clockwise.
std::pair<int, int> Unrotated(int r, int x, int y, int wu, int hu) {
    switch (r) {
    case 1: return {y, hu - 1 - x};
    case 2: return {wu - 1 - x, hu - 1 - y};
    case 3: return {wu - 1 - y, x};
    default: return {x, y};
    }
}

TEST(PageBitmaps, TopDownDib) {
    RenderResult r;
    ASSERT_TRUE(CreateTopDownDib(7, 3, r));
    DIBSECTION ds = {};
    ASSERT_EQ(GetObjectW(r.bitmap, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBmih.biWidth, 7);
    // Top-down: the first pixel in memory is the top-left one.
    static_cast<uint32_t*>(r.pixels)[0] = 0x00FF0000u;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, r.bitmap);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 2), RGB(0, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_EQ(ds.dsBmih.biBitCount, 32);
    EXPECT_EQ(ds.dsBm.bmBits, r.pixels);
    EXPECT_FALSE(CreateTopDownDib(0, 3, r));
    EXPECT_EQ(r.bitmap, nullptr);
    EXPECT_FALSE(CreateTopDownDib(5, -1, r));
    EXPECT_FALSE(CreateTopDownDib(0x10000, 0x10000, r)); // 16 GiB: refused before any allocation
}

TEST(PageBitmaps, FourTurnsOverPagesAndTiles) {
    const int wu = 30, hu = 20; // unrotated page
    struct Tile { int l, t, r, b; };
    for (int rot = 0; rot < 4; ++rot) {
        const int ws = (rot & 1) ? hu : wu, hs = (rot & 1) ? wu : hu;
        const Tile tiles[] = {{0, 0, ws, hs}, {3, 2, 11, 9}, {ws - 5, hs - 4, ws, hs}, {0, 5, 1, 6}};
        for (const Tile& t : tiles) {
            CoordinateRenderer renderer;
            RenderRequest q;
            q.page = 4;
            q.zoomKey = 1234;
            q.pageWidth = ws;
            q.pageHeight = hs;
            q.rotation = static_cast<unsigned char>(rot);
            q.clipLeft = t.l, q.clipTop = t.t, q.clipRight = t.r, q.clipBottom = t.b;
            q.dark = true;
            q.keepImages = true;
            RenderResult out;
            ASSERT_TRUE(RenderPageRotated(renderer, q, out)) << rot;
            EXPECT_EQ(renderer.last.rotation, 0);
            EXPECT_EQ(renderer.last.pageWidth, wu);
            EXPECT_EQ(renderer.last.pageHeight, hu);
            EXPECT_EQ(out.page, 4);
            EXPECT_EQ(out.zoomKey, 1234);
            EXPECT_EQ(out.rotation, rot);
            EXPECT_EQ(out.clipLeft, t.l);
            EXPECT_EQ(out.clipBottom, t.b);
            EXPECT_TRUE(out.keepImages);
            const int w = t.r - t.l;
            const auto* px = static_cast<const uint32_t*>(out.pixels);
            for (int y = t.t; y < t.b; ++y)
                for (int x = t.l; x < t.r; ++x) {
                    const auto [ux, uy] = Unrotated(rot, x, y, wu, hu);
                    ASSERT_EQ(px[(y - t.t) * w + (x - t.l)], uint32_t(ux) << 16 | uint32_t(uy))
                        << "rotation " << rot << " at " << x << "," << y;
                }
        }
    }
}

TEST(PageBitmaps, QuarterTurnOfATile) {
    // Tile (0, 0, 100, 50) of a shown page 400 x 300, unrotated 300 x 400.
    CoordinateRenderer renderer;
    RenderRequest q;
    q.pageWidth = 400;
    q.pageHeight = 300;
    q.rotation = 1;
    q.clipRight = 100;
    q.clipBottom = 50;
    RenderResult out;
    ASSERT_TRUE(RenderPageRotated(renderer, q, out));
    EXPECT_EQ(renderer.last.clipLeft, 0);
    EXPECT_EQ(renderer.last.clipTop, 300);
    EXPECT_EQ(renderer.last.clipRight, 50);
    EXPECT_EQ(renderer.last.clipBottom, 400);
    BITMAP bm = {};
    GetObjectW(out.bitmap, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 100);
    EXPECT_EQ(bm.bmHeight, 50);
    EXPECT_EQ(static_cast<const uint32_t*>(out.pixels)[0], 0u << 16 | 399u);
}

TEST(PageBitmaps, FailedOrWrongSizedInnerRenders) {
    RenderRequest q;
    q.pageWidth = 40;
    q.pageHeight = 30;
    q.clipRight = 40;
    q.clipBottom = 30;
    for (int rot = 1; rot < 4; ++rot) {
        q.rotation = static_cast<unsigned char>(rot);
        CoordinateRenderer failing;
        failing.fail = true;
        RenderResult out;
        EXPECT_FALSE(RenderPageRotated(failing, q, out));
        EXPECT_EQ(out.bitmap, nullptr);
        // A renderer that hands back fewer columns than asked must not be read past its end.
        CoordinateRenderer narrow;
        narrow.shrink = 3;
        EXPECT_FALSE(RenderPageRotated(narrow, q, out)) << rot;
        EXPECT_EQ(out.bitmap, nullptr);
    }
}

TEST(PageBitmaps, TwoToneValues) {
    const COLORREF bg = RGB(0x10, 0x20, 0x30), fg = RGB(0xF0, 0xE0, 0xD0);
    // pixels: white, black, grey 128, pure red, half-transparent white
    uint32_t px[] = {0xFFFFFFFFu, 0xFF000000u, 0xFF808080u, 0xFFFF0000u, 0x80FFFFFFu};
    RecolorTwoTone(px, 5, 1, bg, fg);
    EXPECT_EQ(px[0], 0xFF102030u);
    EXPECT_EQ(px[1], 0xFFF0E0D0u);
    // grey 128: s = -1, so every channel maps 127/255 of the way from background to text
    auto way = [](int b, int t) { return uint32_t(b + 127 * (t - b) / 255); };
    EXPECT_EQ(px[2], 0xFF000000u | way(0x10, 0xF0) << 16 | way(0x20, 0xE0) << 8 | way(0x30, 0xD0));
    // pure red: s = 0; red keeps 255 (text red), green and blue stay 0 (background)
    EXPECT_EQ(px[3], 0xFFF02030u);
    EXPECT_EQ(px[4], 0xFF102030u);
    // Light and dark pairs invert: two greys keep their order reversed.
    uint32_t g[] = {0xFF404040u, 0xFFC0C0C0u};
    RecolorTwoTone(g, 2, 1, RGB(0, 0, 0), RGB(255, 255, 255));
    EXPECT_GT(g[0] & 0xFF, g[1] & 0xFF);
}

} // namespace
