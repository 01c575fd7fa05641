// Comic documents: page sizes from image headers, reading order, width normalisation, and pages
// rendered through WIC.
#include <gtest/gtest.h>
#include <objbase.h>

#include "comic/comicdoc.h"
#include "paged/bitmaps.h"
#include "tests/comic/builders.h"
#include "tests/support/testutil.h"

namespace {

// Keeps COM initialised in the multithreaded apartment for one test, since WIC encoding in the
// builders and decoding in rendering both need it.
struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
};

// Owns what OpenComic returns and deletes both objects on destruction, so they are freed even when
// an ASSERT leaves the test early; doc stays nullptr after a failed open.
struct Opened {
    Document* doc = nullptr;
    Renderer* render = nullptr;
    std::wstring error;
    bool ok = false;
    ~Opened() {
        delete doc;
        delete render;
    }
};

// ok mirrors OpenComic's result; doc, render and error are filled through references.
void Open(const std::wstring& path, Opened& o) { o.ok = OpenComic(path, o.doc, o.render, o.error); }

// Little-endian helpers for hand-made headers, e.g. Le16(320) gives 40 01.
std::string Le16(int v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

TEST(ComicImageSize, HeaderTable) {
    // SOI, an APP0 segment of length 4, a fill byte, then SOF0 of length 17 with precision 8,
    // height 0x012C (300) and width 0x00C8 (200), so 200 x 300 is expected.
    std::string jpegSof("\xFF\xD8\xFF\xE0\x00\x04\x00\x00" "\xFF\xFF" "\xFF\xC0\x00\x11\x08\x01\x2C\x00\xC8\x03\x00\x00\x00", 23);
    // Only a DHT segment and EOI follow SOI; with no SOF there is no size to read.
    std::string jpegNoSof("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC4\x00\x04\x00\x00\xFF\xD9\x00\x00\x00\x00", 20);
    // The height field holds -200 and the expected height is its magnitude, 200.
    std::string bmpNeg = "BM" + std::string(16, '\0') + Le32(300) + Le32(uint32_t(-200)) + std::string(4, '\0');
    // Ten zero bytes stand for the frame tag and start code; the width word is 0x4000 | 640, and
    // the expected width of 640 shows the top two bits are not part of it.
    std::string vp8 = "RIFF" + Le32(100) + "WEBPVP8 " + std::string(10, '\0') + Le16(0x4000 | 640) + Le16(480);
    // After the 0x2F signature byte, 14-bit fields hold width-1 and height-1: 99 and 49 give 100 x
    // 50.
    std::string vp8l = "RIFF" + Le32(100) + "WEBPVP8L" + Le32(10) + std::string(1, '\x2F') +
                       Le32(uint32_t(99) | uint32_t(49) << 14) + std::string(5, '\0');
    // After four flag bytes come 24-bit width-1 and height-1: 0x13F (319) and 0xDF (223) give 320
    // x 224.
    std::string vp8x = "RIFF" + Le32(100) + "WEBPVP8X" + Le32(10) + Le32(0) + std::string("\x3F\x01\x00", 3) +
                       std::string("\xDF\x00\x00", 3);
    std::string riffOther = "RIFF" + Le32(100) + "WEBPABCD" + std::string(20, '\0');
    struct Case { const char* what; std::string bytes; bool ok; int w, h; } cases[] = {
        {"png", builders::PngHeader(800, 1200), true, 800, 1200},
        {"png zero", builders::PngHeader(0, 1200), false, 0, 0},
        {"png 2^31 pixels", builders::PngHeader(0x7FFFFFFF, 10), false, 0, 0},
        {"png above bound", builders::PngHeader(70000, 10), false, 0, 0},
        {"gif", std::string("GIF89a") + Le16(320) + Le16(240), true, 320, 240},
        {"gif 0x0", std::string("GIF89a") + Le16(0) + Le16(0), false, 0, 0},
        {"bmp bottom-up negative", bmpNeg, true, 300, 200},
        {"webp vp8", vp8, true, 640, 480},
        {"webp vp8l", vp8l, true, 100, 50},
        {"webp vp8x", vp8x, true, 320, 224},
        {"webp other", riffOther, false, 0, 0},
        {"jpeg sof after app and fill", jpegSof, true, 200, 300},
        {"jpeg without sof", jpegNoSof, false, 0, 0},
        {"jpeg too short", std::string("\xFF\xD8\xFF\xC0\x00\x11\x08", 7), false, 0, 0},
        {"text", std::string(40, 'x'), false, 0, 0},
        {"empty", std::string(), false, 0, 0},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        // w and h are compared only on success.
        EXPECT_EQ(ReadImageSize(c.bytes, w, h), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.w, c.h)) << c.what;
        }
    }
}

TEST(ComicDocument, ReadingOrderAndSizes) {
    Com com;
    testutil::TempDir dir;
    // The header alone sizes a page; the sizes tell the pages apart.
    auto tar = builders::Tar({
        {"10.png", builders::PngHeader(800, 1200)},
        {"9.png", builders::PngHeader(1000, 1500)},
        {"1.png", builders::PngHeader(800, 1200)},
        {"notes.txt", "x"},
        {"20.png", builders::PngHeader(1700, 1200)},
        {"15.png", builders::PngHeader(800, 1200)},
    });
    Opened o;
    Open(dir.Write(L"c.cbt", tar), o);
    ASSERT_TRUE(o.ok);
    ASSERT_NE(o.doc, nullptr);
    ASSERT_NE(o.render, nullptr);
    EXPECT_TRUE(o.error.empty());
    EXPECT_EQ(o.doc->kindLabel, L"CBT");
    EXPECT_FALSE(o.doc->HasTextLayer());
    // Order 1, 9, 10, 15, 20; 1000 x 1500 is scaled to the common width; the spread keeps twice it.
    const std::vector<std::pair<float, float>> want = {{600, 900}, {600, 900}, {600, 900}, {600, 900}, {1200, 847.0588f}};
    // Every 800-pixel page becomes 600 wide (a factor of 0.75); 1000 x 1500 becomes 600 x 900;
    // 1700 x 1200 becomes 1200 wide and 1200 * 1200 / 1700 = 847.06 high.
    ASSERT_EQ(o.doc->pageSizes.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(o.doc->pageSizes[i].width, want[i].first, 0.01) << i;
        EXPECT_NEAR(o.doc->pageSizes[i].height, want[i].second, 0.01) << i;
    }
}

TEST(ComicDocument, UnknownPagesTakeTheSizeBefore) {
    Com com;
    testutil::TempDir dir;
    // The expected values show an unsized first page taking the common width at a 2:3 shape (300 x
    // 450 next to 400 x 400), and a lone unbelieved page getting 600 x 900.
    struct Case { const char* what; std::vector<builders::TarMember> pages; std::vector<std::pair<float, float>> want; } cases[] = {
        {"first unknown", {{"1.png", "garbage"}, {"2.png", builders::PngHeader(400, 400)}}, {{300, 450}, {300, 300}}},
        {"later unknown", {{"1.png", builders::PngHeader(400, 800)}, {"2.png", "garbage"}}, {{300, 600}, {300, 600}}},
        // A GIF header of 0 x 0 is sized by decoding it.
        {"gif sized by WIC", {{"1.gif", [] {
              std::string g = builders::EncodeImage(40, 20, std::vector<uint32_t>(800, 0xFF00FF00u), GUID_ContainerFormatGif);
              // Bytes 6 to 9 of a GIF hold its screen width and height; zeroing them leaves a 0 x
              // 0 header, yet the decoded 40 x 20 gives 30 x 15.
              if (g.size() > 10) g[6] = g[7] = g[8] = g[9] = 0;
              return g;
          }()}}, {{30, 15}}},
        // A header claiming 2^31 pixels is not believed.
        {"huge claim", {{"1.png", builders::PngHeader(0x7FFFFFFF, 0x7FFFFFFF)}}, {{600, 900}}},
    };
    for (const Case& c : cases) {
        Opened o;
        Open(dir.Write(L"u.cbt", builders::Tar(c.pages)), o);
        ASSERT_TRUE(o.ok) << c.what;
        ASSERT_EQ(o.doc->pageSizes.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_NEAR(o.doc->pageSizes[i].width, c.want[i].first, 0.01) << c.what << " " << i;
            EXPECT_NEAR(o.doc->pageSizes[i].height, c.want[i].second, 0.01) << c.what << " " << i;
        }
    }
}

TEST(ComicDocument, PageSidesAreBounded) {
    Com com;
    testutil::TempDir dir;
    // A one-pixel-wide strip among common pages would be scaled up 800 times to the common width.
    Opened o;
    // The strip's height would otherwise reach 65535 * 800 units; the checks allow at most 49152
    // while keeping its shape.
    Open(dir.Write(L"b.cbt", builders::Tar({{"1.png", builders::PngHeader(800, 1200)},
                                              {"2.png", builders::PngHeader(800, 1200)},
                                              {"3.png", builders::PngHeader(1, 65535)}})),
         o);
    ASSERT_TRUE(o.ok);
    const PageSize s = o.doc->pageSizes[2];
    EXPECT_LE(s.height, 49152.0f);
    EXPECT_GT(s.width, 0.0f);
    EXPECT_NEAR(s.height / s.width, 65535.0, 1.0); // the shape stays
}

TEST(ComicDocument, OpenFailures) {
    Com com;
    testutil::TempDir dir;
    Opened none;
    // A tar with no page names fails with an empty error; a zip whose only entry is not a page
    // fails as well.
    Open(dir.Write(L"n.cbt", builders::Tar({{"a.txt", "x"}})), none);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.doc, nullptr);
    EXPECT_TRUE(none.error.empty());
    Opened zipNoPages;
    Open(dir.Write(L"n.cbz", builders::Zip({{"a.txt", "x"}})), zipNoPages);
    EXPECT_FALSE(zipNoPages.ok);
}

// Each pixel gets a position-dependent colour with opaque alpha, so any misplaced or blended pixel
// changes a value.
std::vector<uint32_t> Pattern(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = 0xFF000000u | uint32_t(x * 7 % 256) << 16 | uint32_t(y * 5 % 256) << 8 | uint32_t((x + y) % 256);
    return px;
}

// With the page size equal to the image size in pixels, the render is one to one; the clip covers
// the whole page.
RenderRequest Request(int page, int w, int h) {
    RenderRequest r;
    r.page = page;
    r.zoomKey = 1000;
    r.pageWidth = w;
    r.pageHeight = h;
    r.clipRight = w;
    r.clipBottom = h;
    return r;
}

TEST(ComicRender, PngAtOneToOneEqualsItsPixelsAlsoAsTilesAndRotated) {
    Com com;
    testutil::TempDir dir;
    const int w = 37, h = 23;
    const auto px = Pattern(w, h);
    Opened o;
    Open(dir.Write(L"r.cbz", builders::Zip({{"p/01.png", builders::EncodeImage(w, h, px)}})), o);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.doc->kindLabel, L"CBZ");
    RenderResult r;
    ASSERT_TRUE(o.render->Render(Request(0, w, h), r));
    ASSERT_NE(r.bitmap, nullptr);
    const auto* got = static_cast<const uint32_t*>(r.pixels);
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(got[i], px[i]) << i;

    RenderRequest tile = Request(0, w, h);
    // A 15 x 8 tile; the result holds only the clip, with a row stride of 15 pixels.
    tile.clipLeft = 5, tile.clipTop = 3, tile.clipRight = 20, tile.clipBottom = 11;
    RenderResult t;
    ASSERT_TRUE(o.render->Render(tile, t));
    EXPECT_EQ(t.clipLeft, 5);
    EXPECT_EQ(t.clipBottom, 11);
    for (int y = 3; y < 11; ++y)
        for (int x = 5; x < 20; ++x)
            ASSERT_EQ(static_cast<const uint32_t*>(t.pixels)[(y - 3) * 15 + (x - 5)], px[y * w + x]);

    // A half turn through the page's renderer reads the page backwards.
    RenderRequest turned = Request(0, w, h);
    turned.rotation = 2;
    RenderResult tr;
    // A half turn reverses the pixel order: result i equals source w * h - 1 - i.
    ASSERT_TRUE(RenderPageRotated(*o.render, turned, tr));
    EXPECT_EQ(tr.rotation, 2);
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(static_cast<const uint32_t*>(tr.pixels)[i], px[w * h - 1 - i]) << i;

    RenderRequest zero = Request(0, w, h);
    // A clip of zero width fails and leaves no bitmap; pages 1 and -1 lie outside the single page.
    zero.clipRight = zero.clipLeft;
    RenderResult z;
    EXPECT_FALSE(o.render->Render(zero, z));
    EXPECT_EQ(z.bitmap, nullptr);
    EXPECT_FALSE(o.render->Render(Request(1, w, h), z));
    EXPECT_FALSE(o.render->Render(Request(-1, w, h), z));
}

TEST(ComicRender, TransparencyOnWhiteThenDark) {
    Com com;
    testutil::TempDir dir;
    // Left half fully transparent, right half opaque black.
    std::vector<uint32_t> px(8 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) px[y * 8 + x] = x < 4 ? 0x00000000u : 0xFF000000u;
    Opened o;
    Open(dir.Write(L"t.cbt", builders::Tar({{"1.png", builders::EncodeImage(8, 4, px)}})), o);
    ASSERT_TRUE(o.ok);
    RenderResult light;
    ASSERT_TRUE(o.render->Render(Request(0, 8, 4), light));
    // Transparent pixels come out white and opaque black stays black.
    EXPECT_EQ(static_cast<const uint32_t*>(light.pixels)[0], 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<const uint32_t*>(light.pixels)[7], 0xFF000000u);
    RenderRequest dark = Request(0, 8, 4);
    dark.dark = true;
    // RGB() packs bytes as 0x00BBGGRR while the pixels read as 0xAARRGGBB, so RGB(0x20, 0x30,
    // 0x40) appears as 0xFF203040.
    dark.background = RGB(0x20, 0x30, 0x40);
    dark.text = RGB(0xE0, 0xD0, 0xC0);
    RenderResult d;
    ASSERT_TRUE(o.render->Render(dark, d));
    EXPECT_TRUE(d.dark);
    EXPECT_EQ(static_cast<const uint32_t*>(d.pixels)[0], 0xFF203040u); // white paper: background
    EXPECT_EQ(static_cast<const uint32_t*>(d.pixels)[7], 0xFFE0D0C0u); // black ink: text
}

TEST(ComicRender, DecodeImageFittedKeepsTheAspect) {
    Com com;
    const std::string img = builders::SolidPng(1000, 500);
    RenderResult r;
    // 1000 x 500 fitted into 200 x 200 is bounded by width: a scale of 0.2 gives 200 x 100.
    ASSERT_TRUE(DecodeImageFitted(img, 200, 200, r));
    EXPECT_EQ(r.clipRight - r.clipLeft, 200);
    EXPECT_EQ(r.clipBottom - r.clipTop, 100);
    BITMAP bm = {};
    // Reads the HBITMAP's own dimensions to confirm they match the reported clip.
    GetObjectW(r.bitmap, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 200);
    EXPECT_EQ(bm.bmHeight, 100);
    EXPECT_FALSE(DecodeImageFitted("not an image", 200, 200, r));
}

} // namespace
