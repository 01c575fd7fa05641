// Fuzzer for the dark-page recolouring: a tile of up to 128 x 128 pixels, the colours, the flags and up to four
// image boxes (clipped rectangles, free corners) come from the input; the rest of the input fills the pixels.
// The sanitizers check memory and arithmetic; the check below that every pixel comes out opaque.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "paged/recolor.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint32_t Take(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v = v << 8 | (n ? *p : 0);
            if (n) ++p, --n;
        }
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    const int w = 1 + static_cast<int>(in.Take(1) % 128), h = 1 + static_cast<int>(in.Take(1) % 128);
    const uint32_t flags = in.Take(1);
    const uint32_t background = in.Take(3), text = in.Take(3);
    std::vector<ImageBox> boxes(in.Take(1) % 5);
    for (ImageBox& b : boxes) {
        b.left = static_cast<int>(in.Take(1) % w);
        b.top = static_cast<int>(in.Take(1) % h);
        b.right = b.left + 1 + static_cast<int>(in.Take(1) % (w - b.left));
        b.bottom = b.top + 1 + static_cast<int>(in.Take(1) % (h - b.top));
        for (int k = 0; k < 4; ++k) {
            // Corners anywhere within the range the renderer clamps them to.
            b.cornerX[k] = static_cast<int>(in.Take(4) % 0x7FFFFFFEu) - 0x3FFFFFFF;
            b.cornerY[k] = static_cast<int>(in.Take(4) % 0x7FFFFFFEu) - 0x3FFFFFFF;
            if (flags & 4) b.cornerX[k] = b.left + static_cast<int>(in.Take(1)) - 64;
            if (flags & 4) b.cornerY[k] = b.top + static_cast<int>(in.Take(1)) - 64;
        }
        b.large = in.Take(1) & 1;
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    // Runs of one colour, so that flood fills meet large areas.
    size_t i = 0;
    while (i < pixels.size()) {
        const uint32_t colour = in.n ? in.Take(3) : 0xFFFFFF;
        const size_t run = in.n ? 1 + in.Take(1) * 8 : pixels.size();
        for (size_t k = 0; k < run && i < pixels.size(); ++k) pixels[i++] = colour;
    }
    RecolorPageDark(pixels.data(), w, h, (flags & 1) != 0, background, text, boxes, (flags & 2) != 0);
    if (flags & 1)
        for (uint32_t p : pixels)
            if ((p >> 24) != 0xFF) std::abort();
    return 0;
}
