/*
 * Makes 32-bit top-down DIB sections, renders a clip of a page in any quarter turn, and recolours
 * pixels in place. RenderPageRotated asks the Renderer for the matching clip of the unrotated page
 * and checks the bitmap it returns with DibSize. It then copies each pixel to its turned place in
 * a fresh DIB from CreateTopDownDib and moves that DIB into the caller's RenderResult.
 * RecolorTwoTone works on any buffer of 32-bit blue-green-red pixels.
 */
#include "paged/bitmaps.h"

#include <algorithm>
#include <cstring>

namespace {

// A DIB larger than this many bytes is never made: it could not be drawn anyway, and its size
// computation stays far from overflowing.
constexpr uint64_t kMaxDibBytes = 0x40000000;

// Width and height of a DIB section; false when the handle is not one.
bool DibSize(HBITMAP bitmap, int& width, int& height) {
    DIBSECTION ds = {};
    // GetObjectW fills a whole DIBSECTION only for a DIB section, so any other bitmap fails the
    // size check. Top-down sections store a negative height, so the absolute value is taken.
    if (!bitmap || GetObjectW(bitmap, sizeof ds, &ds) != static_cast<int>(sizeof ds)) return false;
    width = ds.dsBm.bmWidth;
    height = ds.dsBm.bmHeight < 0 ? -ds.dsBm.bmHeight : ds.dsBm.bmHeight;
    return ds.dsBm.bmBitsPixel == 32 && ds.dsBm.bmBits != nullptr;
}

} // namespace

BITMAPINFO TopDownBitmapInfo(int width, int height) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    // The negative height makes row 0 the top row, so pixel (x, y) sits at y * width + x, with no
    // row padding at 32 bits.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

HBITMAP CreateTopDownDibSection(int width, int height, void** pixels) {
    *pixels = nullptr;
    if (width <= 0 || height <= 0) return nullptr;
    // The 64-bit product cannot overflow. 16384 x 16384 x 4 equals the limit and passes, but one
    // more row fails.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 > kMaxDibBytes) return nullptr;
    const BITMAPINFO bi = TopDownBitmapInfo(width, height);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return nullptr;
    if (!bits) {
        DeleteObject(bitmap);
        return nullptr;
    }
    *pixels = bits;
    return bitmap;
}

bool CreateTopDownDib(int width, int height, RenderResult& out) {
    out.Reset();
    void* bits = nullptr;
    HBITMAP bitmap = CreateTopDownDibSection(width, height, &bits);
    if (!bitmap) return false;
    out.bitmap = bitmap;
    out.pixels = bits;
    return true;
}

bool RenderPageRotated(Renderer& renderer, const RenderRequest& request, RenderResult& out) {
    // Only the low two bits count, so a rotation of 5 acts as one clockwise quarter turn.
    const int r = request.rotation & 3;
    if (r == 0) {
        out.rotation = 0;
        out.invert = request.invert;
        out.keepImages = request.keepImages;
        return renderer.Render(request, out);
    }

    const int ws = request.pageWidth, hs = request.pageHeight;
    const int wu = (r & 1) ? hs : ws;
    const int hu = (r & 1) ? ws : hs;
    const int cl = request.clipLeft, ct = request.clipTop, cr = request.clipRight, cb = request.clipBottom;
    RenderRequest inner = request;
    inner.rotation = 0;
    inner.pageWidth = wu;
    inner.pageHeight = hu;
    switch (r) {
    // Clips map from shown to unrotated coordinates. For one turn of a page that is 600 x 800
    // unrotated, the shown clip (0, 0, 100, 50) becomes (0, 700, 50, 800). That is 50 columns and
    // 100 rows, later turned into the shown 100 x 50 tile.
    case 1:
        inner.clipLeft = ct, inner.clipTop = hu - cr, inner.clipRight = cb, inner.clipBottom = hu - cl;
        break;
    case 2:
        inner.clipLeft = wu - cr, inner.clipTop = hu - cb, inner.clipRight = wu - cl, inner.clipBottom = hu - ct;
        break;
    default:
        inner.clipLeft = wu - cb, inner.clipTop = cl, inner.clipRight = wu - ct, inner.clipBottom = cr;
        break;
    }
    const int n = inner.clipRight - inner.clipLeft; // columns of the unrotated tile
    const int k = inner.clipBottom - inner.clipTop; // rows of the unrotated tile
    if (n <= 0 || k <= 0) return false;

    RenderResult temp;
    if (!renderer.Render(inner, temp)) return false;
    // The renderer's bitmap must really be n x k 32-bit pixels before its rows are read.
    int tw = 0, th = 0;
    if (!temp.pixels || !DibSize(temp.bitmap, tw, th) || tw != n || th != k) return false;

    const int dw = cr - cl, dh = cb - ct; // shown tile: dw = k and dh = n for odd turns
    RenderResult turned;
    if (!CreateTopDownDib(dw, dh, turned)) return false;
    const uint32_t* src = static_cast<const uint32_t*>(temp.pixels);
    uint32_t* dst = static_cast<uint32_t*>(turned.pixels);
    const size_t d = static_cast<size_t>(dw);
    // For one turn, source column j of row i goes to row j, column k - 1 - i, so the top-left
    // pixel lands top-right. Two turns mirror both axes, and three turns send it to row n - 1 - j,
    // column i.
    for (int i = 0; i < k; ++i) {
        const uint32_t* row = src + static_cast<size_t>(i) * n;
        for (int j = 0; j < n; ++j) {
            size_t at;
            if (r == 1)
                at = static_cast<size_t>(j) * d + (k - 1 - i);
            else if (r == 2)
                at = static_cast<size_t>(k - 1 - i) * d + (n - 1 - j);
            else
                at = static_cast<size_t>(n - 1 - j) * d + i;
            dst[at] = row[j];
        }
    }
    temp.Reset();

    out.Reset();
    out.page = request.page;
    out.zoomKey = request.zoomKey;
    out.rotation = r;
    out.clipLeft = cl, out.clipTop = ct, out.clipRight = cr, out.clipBottom = cb;
    out.dark = request.dark;
    out.invert = request.invert;
    out.keepImages = request.keepImages;
    out.useStamp = 0;
    out.bitmap = turned.bitmap;
    out.pixels = turned.pixels;
    // Clearing turned leaves the bitmap to out alone, so turned's destructor does not delete it.
    turned.bitmap = nullptr;
    turned.pixels = nullptr;
    return true;
}

void RecolorTwoTone(uint32_t* pixels, int width, int height, COLORREF background, COLORREF text) {
    if (!pixels || width <= 0 || height <= 0) return;
    // Tables per channel in pixel order: blue, green, red.
    uint8_t table[3][256];
    const int bg[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
    const int fg[3] = {GetBValue(text), GetGValue(text), GetRValue(text)};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) table[c][i] = static_cast<uint8_t>(bg[c] + i * (fg[c] - bg[c]) / 255);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t p = 0; p < count; ++p) {
        const uint32_t v = pixels[p];
        const int b = v & 0xFF, g = (v >> 8) & 0xFF, r = (v >> 16) & 0xFF;
        const int hi = std::max(r, std::max(g, b));
        const int lo = std::min(r, std::min(g, b));
        // Adding s to each channel turns max + min into 510 - (max + min) and keeps the
        // differences between channels. White gets s = -255 and becomes the background, while
        // black gets 255 and becomes the text colour. Every index stays within 0 to 255.
        const int s = 255 - hi - lo;
        pixels[p] = 0xFF000000u | static_cast<uint32_t>(table[2][r + s]) << 16 |
                    static_cast<uint32_t>(table[1][g + s]) << 8 | table[0][b + s];
    }
}
