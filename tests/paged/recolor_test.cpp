// Dark-page recolouring on synthetic tiles: the colour tables, the lightness inversion, blue links, highlight
// areas and images put back. Expected values are worked out by hand from the rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "paged/recolor.h"
#include "pdf/pdfrender.h"

namespace {

// Pixels as 0x00RRGGBB; COLORREFs as 0x00BBGGRR.
constexpr uint32_t Px(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
constexpr uint32_t Ref(int r, int g, int b) { return uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r); }

constexpr uint32_t kBg = Ref(30, 40, 50);
constexpr uint32_t kText = Ref(230, 220, 210);

struct Tile {
    int w, h;
    std::vector<uint32_t> px;
    Tile(int width, int height, uint32_t fill = Px(255, 255, 255)) : w(width), h(height), px(size_t(w) * h, fill) {}
    void Fill(int l, int t, int r, int b, uint32_t c) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) px[size_t(y) * w + x] = c;
    }
    uint32_t At(int x, int y) const { return px[size_t(y) * w + x] | 0xFF000000u; }
    void Recolor(const std::vector<ImageBox>& boxes = {}, bool invert = false, uint32_t bg = kBg,
                 uint32_t text = kText) {
        RecolorPageDark(px.data(), w, h, true, bg, text, boxes, invert);
    }
};

ImageBox Box(int l, int t, int r, int b, bool large = false) {
    ImageBox box;
    box.left = l, box.top = t, box.right = r, box.bottom = b;
    const int xs[4] = {l, r, r, l}, ys[4] = {t, t, b, b};
    for (int k = 0; k < 4; ++k) box.cornerX[k] = xs[k], box.cornerY[k] = ys[k];
    box.large = large;
    return box;
}

TEST(RecolorPageDark, DarkOffLeavesThePixels) {
    Tile t(4, 4, Px(12, 34, 56));
    RecolorPageDark(t.px.data(), 4, 4, false, kBg, kText, {}, false);
    EXPECT_EQ(t.At(1, 1), Px(12, 34, 56));
}

TEST(RecolorPageDark, SinglePixels) {
    // Background (30, 40, 50), text (230, 220, 210): table_c[i] = b + i * (t - b) / 255.
    struct Case {
        uint32_t in, out;
        bool invert;
        uint32_t bg, text;
    } cases[] = {
        {Px(255, 255, 255), Px(30, 40, 50), false, kBg, kText},   // paper: background
        {Px(0, 0, 0), Px(230, 220, 210), false, kBg, kText},      // ink: text colour
        {Px(128, 128, 128), Px(129, 129, 129), false, kBg, kText}, // s = -1: table value 127 of each channel
        {Px(128, 128, 128), Px(127, 127, 127), false, Ref(0, 0, 0), Ref(255, 255, 255)},
        {Px(0, 0, 255), Px(207, 226, 241), false, kBg, kText},    // pure blue: the light-blue reference
        {Px(0, 0, 255), Px(207, 226, 241), false, Ref(0, 0, 0), Ref(255, 255, 255)},
        {Px(0, 200, 255), Px(30, 181, 210), false, kBg, kText},   // cyan: no blue rule, s = 0
        {Px(10, 20, 30), Px(245, 235, 225), true, Ref(0, 0, 0), Ref(255, 255, 255)}, // invert: 255 - v
        {Px(0, 0, 255), Px(255, 255, 0), true, Ref(0, 0, 0), Ref(255, 255, 255)},    // no blue rule in invert
    };
    for (const Case& c : cases) {
        Tile t(1, 1, c.in);
        t.Recolor({}, c.invert, c.bg, c.text);
        EXPECT_EQ(t.At(0, 0), c.out) << std::hex << c.in;
    }
}

TEST(RecolorPageDark, HighlightAreas) {
    const uint32_t yellow = Px(255, 255, 0), recoloured = Px(230, 220, 50);
    struct Case {
        const char* what;
        int width;
        std::vector<ImageBox> boxes;
        bool invert;
        bool kept;
    } cases[] = {
        {"200 x 30", 200, {}, false, true},
        {"39 wide", 39, {}, false, false},
        {"half under an image", 200, {Box(50, 20, 150, 50)}, false, false},
        {"a fifth under an image", 200, {Box(50, 20, 90, 50)}, false, true},
        {"invert", 200, {}, true, false},
    };
    for (const Case& c : cases) {
        Tile t(300, 100);
        t.Fill(50, 20, 50 + c.width, 50, yellow);
        t.Recolor(c.boxes, c.invert);
        // A pixel of the area outside every box.
        const uint32_t expected = c.kept ? yellow : c.invert ? Px(30, 40, 210) : recoloured;
        EXPECT_EQ(t.At(50 + c.width - 1, 30), expected) << c.what;
        EXPECT_EQ(t.At(10, 10), Px(30, 40, 50)) << c.what;
    }
}

TEST(RecolorPageDark, PhotographOnPaper) {
    // White paper, a box of 100 x 100 with a 10-pixel white margin around an 80 x 80 photograph.
    Tile t(200, 200);
    t.Fill(60, 60, 140, 140, Px(100, 150, 200));
    t.Recolor({Box(50, 50, 150, 150)});
    EXPECT_EQ(t.At(100, 100), Px(90, 135, 181)); // rendered x 232 / 256
    EXPECT_EQ(t.At(60, 60), Px(90, 135, 181));
    EXPECT_EQ(t.At(52, 52), Px(30, 40, 50));     // margin: the page colour around the box
    EXPECT_EQ(t.At(10, 10), Px(30, 40, 50));

    // The same image as a large, mostly white page scan stays recoloured like the page: the lightness inversion
    // gives (73, 114, 147); the blue rule (d = 50, a = 42, k = 105, target (102, 116, 128)) moves it a little.
    Tile scan(200, 200);
    scan.Fill(90, 90, 110, 110, Px(100, 150, 200));
    scan.Recolor({Box(0, 0, 200, 200, true)});
    EXPECT_EQ(scan.At(100, 100), Px(77, 114, 144));

    // A black-and-white drawing (large parts dark grey) stays recoloured too.
    Tile drawing(200, 200);
    drawing.Fill(60, 60, 140, 140, Px(20, 20, 20));
    drawing.Recolor({Box(50, 50, 150, 150)});
    EXPECT_EQ(drawing.At(100, 100), Px(30 + 235 * 200 / 255, 40 + 235 * 180 / 255, 50 + 235 * 160 / 255));
}

TEST(RecolorPageDark, ImageSurroundingsAndHostileBoxes) {
    // A box at the tile's edge: the sides outside the tile give no samples, the others still do.
    Tile edge(120, 120);
    edge.Fill(0, 0, 80, 80, Px(100, 150, 200));
    edge.Recolor({Box(0, 0, 90, 90)});
    EXPECT_EQ(edge.At(40, 40), Px(90, 135, 181));
    EXPECT_EQ(edge.At(85, 40), Px(30, 40, 50));

    // Corners far away and boxes outside the tile: nothing breaks, the page is recoloured.
    ImageBox distant = Box(0, 0, 50, 50);
    distant.cornerX[1] = distant.cornerX[2] = 0x3FFFFFFF;
    distant.cornerY[2] = distant.cornerY[3] = -0x3FFFFFFF;
    ImageBox outside = Box(40, 40, 500, 500);
    Tile t(60, 60);
    t.Recolor({distant, outside});
    EXPECT_EQ(t.At(30, 30), Px(30, 40, 50));
}

TEST(PdfRenderImageBoxes, FromImageQuads) {
    RenderRequest q;
    q.pageWidth = 1000;
    q.pageHeight = 800;
    q.clipLeft = 100;
    q.clipTop = 50;
    q.clipRight = 600;
    q.clipBottom = 450;
    ImageQuad half; // x 0.1 .. 0.8, y 0.1 .. 0.9: 700 x 640 of 1000 x 800 pixels, more than half
    const float xs[4] = {0.1f, 0.8f, 0.8f, 0.1f}, ys[4] = {0.1f, 0.1f, 0.9f, 0.9f};
    for (int k = 0; k < 4; ++k) half.x[k] = xs[k], half.y[k] = ys[k];
    ImageQuad small; // 0.2005 x 1000 = 200.5 rounds away from zero to 201
    const float sx[4] = {0.2005f, 0.3f, 0.3f, 0.2005f}, sy[4] = {0.125f, 0.125f, 0.25f, 0.25f};
    for (int k = 0; k < 4; ++k) small.x[k] = sx[k], small.y[k] = sy[k];
    ImageQuad gone; // entirely left of the tile
    const float gx[4] = {0.0f, 0.05f, 0.05f, 0.0f};
    for (int k = 0; k < 4; ++k) gone.x[k] = gx[k], gone.y[k] = ys[k];
    ImageQuad hostile;
    for (int k = 0; k < 4; ++k) hostile.x[k] = k % 2 ? std::numeric_limits<float>::quiet_NaN() : 1e30f, hostile.y[k] = -1e30f;
    q.images = {half, small, gone, hostile};
    const std::vector<ImageBox> boxes = BuildImageBoxes(q, 500, 400);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].large);
    EXPECT_EQ(boxes[0].left, 0);
    EXPECT_EQ(boxes[0].top, 30);
    EXPECT_EQ(boxes[0].right, 500);
    EXPECT_EQ(boxes[0].bottom, 400);
    EXPECT_EQ(boxes[0].cornerX[0], 0);   // 100 - 100
    EXPECT_EQ(boxes[0].cornerX[1], 700); // 800 - 100, not clipped
    EXPECT_FALSE(boxes[1].large);
    EXPECT_EQ(boxes[1].left, 101);
    EXPECT_EQ(boxes[1].top, 50);
    EXPECT_EQ(boxes[1].right, 200);
    EXPECT_EQ(boxes[1].bottom, 150);
}

} // namespace
