// Pictures and the picture cache: SVG measuring, CSS lengths, format sniffing, raster loading,
// drawing, trimming and purging, PNG export, and the hand-declared Direct2D slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "book/picture.h"
#include "book/picture_platform.h"
#include "tests/comic/builders.h"
#include "tests/support/testutil.h"

namespace {

// The fixture builders call WIC through COM on the test thread.
const HRESULT g_com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

SharedBytes Bytes(const std::string& s) { return std::make_shared<const std::string>(s); }

std::string Pattern(int w, int h, uint32_t left, uint32_t right) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = x < w / 2 ? left : right;
    return builders::EncodeImage(w, h, px);
}

// A white 32-bit DIB section selected into a memory DC.
struct WhiteCanvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    int w, h;
    WhiteCanvas(int width, int height) : w(width), h(height) {
        BITMAPINFO bi = {};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        std::fill(bits, bits + size_t(w) * h, 0xFFFFFFFFu);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~WhiteCanvas() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    uint32_t At(int x, int y) const { return bits[size_t(y) * w + x] & 0xFFFFFF; }
};

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
    return true;
}

TEST(Picture, MeasureSvgCases) {
    struct Case {
        const char* svg;
        bool ok;
        int w, h;
    } cases[] = {
        {"<svg xmlns='http://www.w3.org/2000/svg'></svg>", true, 300, 150},
        {"<svg viewBox='0 0 40 20' width='10cm'/>", true, 378, 189},
        {"<svg viewBox='0 0 40 20' height='5'/>", true, 10, 5},
        {"<svg viewBox='0,0,100,50'/>", true, 100, 50},
        {"<svg viewBox='0 0 40 20' width='50%'/>", true, 40, 20}, // a percentage counts as not given
        {"<svg viewBox='0 0 0 20' width='8'/>", true, 300, 150},  // unusable viewBox, one side only
        {"<svg width='12pt' height='3in'/>", true, 16, 288},
        {"<svg width='20000' height='10'/>", false, 20000, 10},
        {"<?xml version='1.0'?><html><body><svg width='7' height='9'/></body></html>", true, 7, 9},
        {"<svg:svg xmlns:svg='http://www.w3.org/2000/svg' width='3' height='4'/>", true, 3, 4},
        {"<html><p>no picture</p></html>", false, 0, 0},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        double vb[4] = {};
        EXPECT_EQ(MeasureSvg(c.svg, w, h, vb), c.ok) << c.svg;
        if (c.w) {
            EXPECT_EQ(w, c.w) << c.svg;
            EXPECT_EQ(h, c.h) << c.svg;
        }
    }
    int w = 0, h = 0;
    double vb[4] = {};
    ASSERT_TRUE(MeasureSvg("<svg viewBox='1 2 40 20'/>", w, h, vb));
    EXPECT_EQ(vb[0], 1);
    EXPECT_EQ(vb[1], 2);
    EXPECT_EQ(vb[2], 40);
    EXPECT_EQ(vb[3], 20);
}

TEST(Picture, ParseCssLengthCases) {
    struct Case {
        const wchar_t* text;
        double px;
    } cases[] = {
        {L"", 0},         {L"50%", 0},     {L"10", 10},        {L"10px", 10},     {L"12pt", 16},
        {L"2pc", 32},     {L"1em", 16},    {L"1ex", 8},        {L"1in", 96},      {L"2.54cm", 96},
        {L"25.4mm", 96},  {L"10 PT", 40.0 / 3}, {L"3furlongs", 3}, {L"-5", 0},    {L"abc", 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(ParseCssLength(c.text), c.px, 1e-9) << c.text;
}

TEST(Picture, SniffExtensionCases) {
    struct Case {
        std::string bytes;
        const wchar_t* ext;
    } cases[] = {
        {"\xFF\xD8\xFF\xE0rest", L".jpg"},
        {"\x89PNG\r\n\x1A\n", L".png"},
        {"GIF89a", L".gif"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), L".webp"},
        {std::string("RIFF\0\0\0\0WE", 10), nullptr}, // ten bytes of RIFF: too short to tell
        {"BM\0\0", L".bmp"},
        {"II*\0", nullptr},
    };
    for (const Case& c : cases) {
        Picture p;
        p.bytes = Bytes(c.bytes);
        const wchar_t* got = p.SniffExtension();
        if (c.ext) EXPECT_STREQ(got, c.ext) << c.bytes;
        else EXPECT_EQ(got, nullptr) << c.bytes;
    }
    Picture svg;
    ASSERT_TRUE(svg.Load(Bytes("<svg width='4' height='4'/>")));
    EXPECT_STREQ(svg.SniffExtension(), L".svg");
}

TEST(Picture, LoadsRasterSizesAndRefusesBadInput) {
    Picture png;
    ASSERT_TRUE(png.Load(Bytes(builders::SolidPng(30, 20))));
    EXPECT_EQ(png.width, 30);
    EXPECT_EQ(png.height, 20);
    EXPECT_FALSE(png.isSvg);

    // A raster signature wins over an "<svg" that happens to lie in the data.
    std::string tricky = builders::SolidPng(5, 6);
    tricky += "<svg width='900' height='900'/>";
    Picture raster;
    ASSERT_TRUE(raster.Load(Bytes(tricky)));
    EXPECT_FALSE(raster.isSvg);
    EXPECT_EQ(raster.width, 5);

    const std::string bad[] = {
        "",
        builders::PngHeader(100000, 100000) + std::string(64, '\0'), // refused before decoding
        builders::PngHeader(20000, 20000) + std::string(64, '\0'),   // 2^28 pixels exceeded
        std::string("RIFF\x30\0\0\0WEBPVP8L\x10\0\0\0\x2f\0\0\0\0", 25) + std::string(32, '\0'),
        "not a picture at all",
        "<svg width='20000' height='5'/>",
    };
    for (const std::string& b : bad) {
        Picture p;
        EXPECT_FALSE(p.Load(b.empty() ? nullptr : Bytes(b))) << b.size();
    }
}

TEST(Picture, DrawsWithAlphaOntoWhiteAtOneToOne) {
    Picture p;
    ASSERT_TRUE(p.Load(Bytes(Pattern(8, 4, 0xFFFF0000u, 0x80000000u))));
    WhiteCanvas canvas(20, 10);
    const int before = BookGdiObjects().dibs.load();
    p.Draw(canvas.dc, 2, 3, 8, 4);
    EXPECT_EQ(BookGdiObjects().dibs.load(), before + 1);
    EXPECT_TRUE(Near(canvas.At(3, 4), 0xFF0000, 1));   // opaque red
    EXPECT_TRUE(Near(canvas.At(8, 5), 0x7F7F7F, 2));   // half-transparent black on white
    EXPECT_EQ(canvas.At(1, 3), 0xFFFFFFu);             // outside
    EXPECT_EQ(canvas.At(12, 5), 0xFFFFFFu);
    EXPECT_EQ(p.dibWidth, 8);
    HBITMAP dib = p.dib;
    p.Draw(canvas.dc, 2, 3, 8, 4); // same size: the cached DIB is reused
    EXPECT_EQ(p.dib, dib);
    p.DropDib();
    EXPECT_EQ(BookGdiObjects().dibs.load(), before);
}

TEST(Picture, AFailedDecodeIsNeverRetried) {
    // A BMP whose header promises pixels that are not there: sized at load, fails at draw.
    std::string bmp = "BM";
    builders::Put32(bmp, 54 + 64 * 64 * 4);
    builders::Put32(bmp, 0);
    builders::Put32(bmp, 54);
    builders::Put32(bmp, 40);
    builders::Put32(bmp, 64);
    builders::Put32(bmp, 64);
    builders::Put16(bmp, 1);
    builders::Put16(bmp, 32);
    builders::Put32(bmp, 0);
    bmp += std::string(20, '\0');
    bmp += std::string(16, '\x7f');
    Picture p;
    if (!p.Load(Bytes(bmp))) GTEST_SKIP() << "this decoder refuses the header already";
    WhiteCanvas canvas(70, 70);
    p.Draw(canvas.dc, 0, 0, 64, 64);
    ASSERT_TRUE(p.failed);
    EXPECT_EQ(p.dib, nullptr);
    // Even with good bytes and another size the picture stays undrawn.
    p.bytes = Bytes(builders::SolidPng(4, 4, 0xFF000000u));
    p.Draw(canvas.dc, 0, 0, 10, 10);
    EXPECT_EQ(p.dib, nullptr);
    EXPECT_EQ(canvas.At(5, 5), 0xFFFFFFu);
}

TEST(Picture, TrimFreesTheOldestDibsDownTo48MiB) {
    PictureCache cache;
    WhiteCanvas canvas(4, 4);
    std::vector<std::shared_ptr<Picture>> held;
    const std::string png = builders::SolidPng(4, 4);
    for (int i = 0; i < 6; ++i) {
        held.push_back(cache.GetBytes(L"mem:" + std::to_wstring(i), Bytes(png)));
        ASSERT_TRUE(held.back());
        held.back()->Draw(canvas.dc, 0, 0, 1024, 2560); // 10 MiB each, 60 MiB in all
        ASSERT_NE(held.back()->dib, nullptr);
    }
    held[0]->Draw(canvas.dc, 0, 0, 1024, 2560); // the first becomes the most recent
    cache.Trim();
    EXPECT_NE(held[0]->dib, nullptr);
    EXPECT_EQ(held[1]->dib, nullptr);
    EXPECT_EQ(held[2]->dib, nullptr);
    for (int i = 3; i < 6; ++i) EXPECT_NE(held[i]->dib, nullptr) << i;
    EXPECT_EQ(cache.entries.size(), 6u); // pictures stay, only their bitmaps go
}

TEST(Picture, PurgeDropsFailuresAndUnheldPictures) {
    PictureCache cache;
    std::shared_ptr<Picture> kept = cache.GetBytes(L"res:kept.png", Bytes(builders::SolidPng(3, 3)));
    ASSERT_TRUE(kept);
    ASSERT_TRUE(cache.GetBytes(L"res:loose.png", Bytes(builders::SolidPng(3, 3))));
    EXPECT_FALSE(cache.GetBytes(L"res:broken.png", Bytes("broken")));
    EXPECT_EQ(cache.entries.size(), 3u);
    cache.Purge();
    ASSERT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(cache.entries.begin()->first, L"res:kept.png");
}

TEST(Picture, FilesAreReadOncePerKey) {
    testutil::TempDir dir(L"pic");
    PictureCache cache;
    const std::wstring empty = dir.Write(L"empty.png", "");
    EXPECT_FALSE(cache.GetFile(empty));
    testutil::WriteFileBytes(empty, builders::SolidPng(2, 2));
    EXPECT_FALSE(cache.GetFile(empty)); // the failure is remembered until a purge
    cache.Purge();
    EXPECT_TRUE(cache.GetFile(empty));

    const std::wstring good = dir.Write(L"good.png", builders::SolidPng(7, 3));
    std::shared_ptr<Picture> first = cache.GetFile(good);
    ASSERT_TRUE(first);
    DeleteFileW(good.c_str());
    EXPECT_EQ(cache.GetFile(good), first);
    EXPECT_FALSE(cache.GetFile(dir.File(L"missing.png")));
}

TEST(Picture, InMemoryKeysServeOnlyTheirBytes) {
    PictureCache cache;
    // A failed entry keeps its bytes, so no later buffer can take over its address and its failure.
    SharedBytes broken = Bytes("not decodable");
    const std::wstring key = L"mem:" + std::to_wstring(reinterpret_cast<uintptr_t>(broken.get()));
    EXPECT_FALSE(cache.GetBytes(key, broken));
    const long uses = broken.use_count();
    broken.reset();
    EXPECT_GE(uses, 2);
    EXPECT_TRUE(cache.entries.at(key).bytes);

    // One resource name with other bytes loads under a key of its own.
    std::shared_ptr<Picture> a = cache.GetBytes(L"res:a.png", Bytes(builders::SolidPng(3, 3)));
    std::shared_ptr<Picture> b = cache.GetBytes(L"res:a.png", Bytes(builders::SolidPng(5, 5)));
    std::shared_ptr<Picture> again = cache.GetBytes(L"res:a.png", Bytes(builders::SolidPng(3, 3)));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->width, 5);
    EXPECT_EQ(again, a); // identical bytes in another buffer share the entry
}

TEST(Picture, HalfTransparentTiffRoundTripsThroughPng) {
    std::vector<uint32_t> px = {0x80FF0000u, 0x8000FF00u, 0x400000FFu, 0xFF123456u,
                                0x00000000u, 0xC0808080u, 0x80FFFFFFu, 0x10FF8000u};
    const std::string tiff = builders::EncodeImage(4, 2, px, GUID_ContainerFormatTiff);
    ASSERT_FALSE(tiff.empty());
    Picture p;
    ASSERT_TRUE(p.Load(Bytes(tiff)));
    std::string png;
    ASSERT_TRUE(p.EncodePng(png));
    testutil::TempDir dir(L"png");
    const std::wstring path = dir.Write(L"out.png", png);
    testutil::Image image;
    ASSERT_TRUE(testutil::ReadImage(path, image));
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 2);
    for (size_t i = 0; i < px.size(); ++i) {
        const uint32_t got = image.pixels[i];
        EXPECT_NEAR(int(got >> 24), int(px[i] >> 24), 1) << i;
        if ((px[i] >> 24) >= 0x40) {
            EXPECT_TRUE(Near(got & 0xFFFFFF, px[i] & 0xFFFFFF, 2)) << i << " " << std::hex << got;
        }
    }
}

TEST(Picture, ExportSizesKeepTheAspectRatio) {
    struct Case {
        bool svg;
        int w, h, ew, eh;
    } cases[] = {
        {true, 300, 150, 1200, 600},  {true, 8000, 2000, 4000, 1000}, {true, 16000, 200, 4000, 50},
        {true, 100, 3000, 100, 3000}, {false, 5000, 10, 5000, 10},
    };
    for (const Case& c : cases) {
        Picture p;
        p.isSvg = c.svg;
        p.width = c.w;
        p.height = c.h;
        int w = 0, h = 0;
        PictureExportSize(p, w, h);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
}

TEST(Picture, SvgRootSizeIsWrittenIntoTheText) {
    const double vb[4] = {0, 0, 40, 20};
    EXPECT_EQ(SetSvgRootSize("<?xml version='1.0' encoding='ISO-8859-1'?><!-- <svg no> --><svg width=\"5\" "
                             "id='a>b' viewBox=\"1 2 3 4\"><rect/></svg>",
                             10, 20, vb),
              "<!-- <svg no> --><svg id='a>b' width=\"10\" height=\"20\" viewBox=\"0 0 40 20\"><rect/></svg>");
    EXPECT_EQ(SetSvgRootSize("<svg/>", 3, 4, vb), "<svg width=\"3\" height=\"4\" viewBox=\"0 0 40 20\"/>");
}

TEST(Picture, SvgIsMeasuredButOnlyDrawnWhereTheDeviceOffersSvg) {
    Picture p;
    ASSERT_TRUE(p.Load(Bytes("<svg width='16' height='8'><rect width='16' height='8' fill='red'/></svg>")));
    EXPECT_TRUE(p.isSvg);
    EXPECT_EQ(p.width, 16);
    WhiteCanvas canvas(20, 10);
    p.Draw(canvas.dc, 0, 0, 16, 8);
    if (!GetSvgDevice()) { // Wine offers no ID2D1DeviceContext5: measured, never drawn
        EXPECT_TRUE(p.failed);
        EXPECT_EQ(canvas.At(4, 4), 0xFFFFFFu);
        EXPECT_FALSE(GetSvgDevice()); // one attempt only
    } else {
        EXPECT_TRUE(Near(canvas.At(4, 4), 0xFF0000, 2));
    }
}

// A stand-in device context: a table of 119 slots that fail, except the two recorded ones.
struct FakeContext {
    void** vtable;
};
int g_created = 0, g_drawn = 0;
float g_viewportW = 0, g_viewportH = 0;
HRESULT STDMETHODCALLTYPE FakeCreateSvg(void*, IStream* stream, D2D1_SIZE_F size, ID2D1SvgDocument** out) {
    ++g_created;
    g_viewportW = size.width;
    g_viewportH = size.height;
    *out = nullptr;
    return stream ? E_FAIL : E_POINTER;
}
void STDMETHODCALLTYPE FakeDrawSvg(void*, ID2D1SvgDocument*) { ++g_drawn; }
HRESULT STDMETHODCALLTYPE FakeFail() { return E_NOTIMPL; }

TEST(Picture, SvgMethodsSitInSlots115And116) {
    void* slots[119];
    for (void*& s : slots) s = reinterpret_cast<void*>(&FakeFail);
    slots[115] = reinterpret_cast<void*>(&FakeCreateSvg);
    slots[116] = reinterpret_cast<void*>(&FakeDrawSvg);
    FakeContext fake{slots};
    auto* context = reinterpret_cast<ID2D1DeviceContext5*>(&fake);
    uint32_t pixel = 0;
    EXPECT_FALSE(DrawSvgOnContext(context, "<svg/>", 30, 40, &pixel));
    EXPECT_EQ(g_created, 1);
    EXPECT_EQ(g_viewportW, 30.0f);
    EXPECT_EQ(g_viewportH, 40.0f);
    context->DrawSvgDocument(nullptr);
    EXPECT_EQ(g_drawn, 1);
}

TEST(Picture, GdiObjectsComeBack) {
    const int before = BookGdiObjects().Total();
    {
        PictureCache cache;
        WhiteCanvas canvas(4, 4);
        for (int i = 0; i < 3; ++i) {
            auto p = cache.GetBytes(L"mem:" + std::to_wstring(i), Bytes(builders::SolidPng(2, 2)));
            ASSERT_TRUE(p);
            p->Draw(canvas.dc, 0, 0, 2 + i, 2);
        }
        EXPECT_EQ(BookGdiObjects().Total(), before + 3);
    }
    EXPECT_EQ(BookGdiObjects().Total(), before);
}

} // namespace
