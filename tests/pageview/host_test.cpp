// A comic book of solid-colour pages in the test host: pages at their computed rectangles in
// fit width, scrolling by keys and wheel, zoom by Ctrl+wheel, and the position reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zip/crc32.h"
#include "tests/support/testutil.h"

namespace {

using testutil::Image;
using testutil::Joined;
using testutil::LinesWith;
using testutil::RunHost;
using testutil::TempDir;

uint32_t Crc32(const std::string& data) { return ::Crc32(data.data(), data.size()); }

void Put32be(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (i * 8)) & 0xFF);
}
void Put16le(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32le(std::string& s, uint32_t v) {
    Put16le(s, v & 0xFFFF);
    Put16le(s, v >> 16);
}

void Chunk(std::string& png, const char* type, const std::string& body) {
    Put32be(png, static_cast<uint32_t>(body.size()));
    std::string typed = std::string(type, 4) + body;
    png += typed;
    Put32be(png, Crc32(typed));
}

// An RGB PNG of one colour, its pixels in stored (uncompressed) deflate blocks.
std::string SolidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0';
        for (int x = 0; x < w; ++x) raw += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    }
    std::string z = "\x78\x01";
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z += static_cast<char>(at + n == raw.size() ? 1 : 0);
        Put16le(z, static_cast<uint32_t>(n));
        Put16le(z, static_cast<uint32_t>(~n & 0xFFFF));
        z.append(raw, at, n);
        at += n;
        if (n == 0) break;
    }
    uint32_t a = 1, bsum = 0;
    for (unsigned char c : raw) a = (a + c) % 65521, bsum = (bsum + a) % 65521;
    Put32be(z, (bsum << 16) | a);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Put32be(ihdr, static_cast<uint32_t>(w));
    Put32be(ihdr, static_cast<uint32_t>(h));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    return png;
}

// A zip of stored members.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out, central;
    for (const auto& [name, data] : members) {
        const uint32_t offset = static_cast<uint32_t>(out.size()), crc = Crc32(data);
        const uint32_t size = static_cast<uint32_t>(data.size());
        Put32le(out, 0x04034b50);
        Put16le(out, 20), Put16le(out, 0), Put16le(out, 0), Put16le(out, 0), Put16le(out, 0);
        Put32le(out, crc), Put32le(out, size), Put32le(out, size);
        Put16le(out, static_cast<uint32_t>(name.size())), Put16le(out, 0);
        out += name + data;
        Put32le(central, 0x02014b50);
        Put16le(central, 20), Put16le(central, 20), Put16le(central, 0), Put16le(central, 0);
        Put16le(central, 0), Put16le(central, 0);
        Put32le(central, crc), Put32le(central, size), Put32le(central, size);
        Put16le(central, static_cast<uint32_t>(name.size()));
        Put16le(central, 0), Put16le(central, 0), Put16le(central, 0), Put16le(central, 0);
        Put32le(central, 0), Put32le(central, offset);
        central += name;
    }
    const uint32_t at = static_cast<uint32_t>(out.size());
    out += central;
    Put32le(out, 0x06054b50);
    Put16le(out, 0), Put16le(out, 0);
    Put16le(out, static_cast<uint32_t>(members.size())), Put16le(out, static_cast<uint32_t>(members.size()));
    Put32le(out, static_cast<uint32_t>(central.size())), Put32le(out, at);
    Put16le(out, 0);
    return out;
}

constexpr uint32_t kRed = 0xE02020, kGreen = 0x20C040, kBlue = 0x2040E0;

// Whether the pixel is the colour, allowing a little for scaling at the edges.
bool Near(uint32_t pixel, uint32_t colour) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = (pixel >> shift) & 0xFF, b = (colour >> shift) & 0xFF;
        if (std::abs(a - b) > 6) return false;
    }
    return true;
}

// Every pixel of the rectangle (inset by 3 pixels, clipped to the image) has the colour.
int Mismatches(const Image& img, int left, int top, int right, int bottom, uint32_t colour) {
    int bad = 0;
    for (int y = std::max(0, top + 3); y < std::min(img.height, bottom - 3); y += 2)
        for (int x = std::max(0, left + 3); x < std::min(img.width, right - 3); x += 2) bad += !Near(img.At(x, y), colour);
    return bad;
}

TEST(PageHost, ComicPagesScrollZoomAndReport) {
    TempDir dir(L"pv");
    // Three wide pages (300 x 100 pixels, 225 x 75 points) so that all of them fit the view.
    const std::wstring cbz = dir.Write(L"colours.cbz", StoredZip({{"01.png", SolidPng(300, 100, 0xE0, 0x20, 0x20)},
                                                                  {"02.png", SolidPng(300, 100, 0x20, 0xC0, 0x40)},
                                                                  {"03.png", SolidPng(300, 100, 0x20, 0x40, 0xE0)}}));
    const std::wstring a = dir.File(L"a.png"), b = dir.File(L"b.png"), c = dir.File(L"c.png");

    // Fit width: the view is the whole window below the toolbar (T) less the vertical scroll bar.
    const int T = 40, W = 800 - GetSystemMetrics(SM_CXVSCROLL), H = 600 - T, m = 10;
    const double s = (W - 2.0 * m) / 225.0;
    const int pw = static_cast<int>(s * 225 + 0.5), ph = static_cast<int>(s * 75 + 0.5);
    const int contentHeight = m + 3 * ph + 3 * m;
    const uint32_t colours[3] = {kRed, kGreen, kBlue};
    // PgDn moves by the view less 40 pixels, clamped at the end of the content.
    const int scrolled = std::min(H - 40, contentHeight - H);
    // The pages load and render on worker threads: before each picture the host waits until every
    // page in view shows its colour, and for each position report.
    const wchar_t* hex[3] = {L" e02020", L" 20c040", L" 2040e0"};
    const std::wstring anyPage = std::wstring(hex[0]) + hex[1] + hex[2];
    auto pagesDrawn = [&](int scroll) {
        std::wstring steps;
        for (int p = 0; p < 3; ++p) {
            const int top = T + m + p * (ph + m) - scroll;
            const int from = std::max(T, top), to = std::min(T + H, top + ph);
            if (to - from > 8)
                steps += L" pixel " + std::to_wstring(m + pw / 2) + L" " + std::to_wstring((from + to) / 2) + hex[p];
        }
        return steps;
    };
    auto out = RunHost(L"--size 800x600 load \"" + cbz + L"\" settle" + pagesDrawn(0) + L" png \"" + a +
                       L"\" focus key pgdn await 1 \"event percent\"" + pagesDrawn(scrolled) + L" settle png \"" + b +
                       L"\" wheel 120 ctrl 400 300 pixel 2 300" + anyPage + L" pixel " + std::to_wstring(W - 3) + L" 300" +
                       anyPage + L" settle png \"" + c + L"\" key home await 2 \"event percent\" settle");
    ASSERT_EQ(LinesWith(out, "png written").size(), 3u) << Joined(out);
    ASSERT_EQ(LinesWith(out, "focus TavilonView").size(), 1u) << Joined(out);
    Image img;
    ASSERT_TRUE(testutil::ReadImage(a, img));
    ASSERT_EQ(img.width, 800);
    for (int p = 0; p < 3; ++p) {
        const int top = T + m + p * (ph + m);
        EXPECT_EQ(Mismatches(img, m, top, m + pw, top + ph, colours[p]), 0) << "page " << p << "\n" << Joined(out);
        if (top + ph < T + H) {
            EXPECT_FALSE(Near(img.At(W / 2, top + ph + m / 2), colours[p])) << "gap below page " << p;
        }
    }
    EXPECT_FALSE(Near(img.At(m / 2, T + m + ph / 2), kRed)); // the margin left of the first page

    ASSERT_TRUE(testutil::ReadImage(b, img));
    for (int p = 0; p < 3; ++p) {
        const int top = T + m + p * (ph + m) - scrolled;
        if (top + ph <= T) continue; // scrolled out of the view
        EXPECT_EQ(Mismatches(img, m, std::max(top, T), m + pw, top + ph, colours[p]), 0) << "page " << p << " after PgDn";
    }
    auto reports = LinesWith(out, "event percent");
    ASSERT_EQ(reports.size(), 2u) << Joined(out);
    const std::string high = sizeof(void*) == 8 ? "0xfffffffffffe" : "0xfffe";
    EXPECT_EQ(reports[0], "event percent 100 wparam=" + high + "0064 from=main") << Joined(out);
    EXPECT_EQ(reports.back(), "event percent 0 wparam=" + high + "0000 from=main") << Joined(out);

    // Ctrl+wheel zooms around the mouse: the pages grow beyond the window's width.
    ASSERT_TRUE(testutil::ReadImage(c, img));
    EXPECT_TRUE(Near(img.At(2, 300), kRed) || Near(img.At(2, 300), kGreen) || Near(img.At(2, 300), kBlue));
    EXPECT_TRUE(Near(img.At(W - 3, 300), kRed) || Near(img.At(W - 3, 300), kGreen) || Near(img.At(W - 3, 300), kBlue));
}

// The host's "set percent" command moves the view and is answered with a position report.
TEST(PageHost, SetPercentCommandMovesTheView) {
    TempDir dir(L"pv");
    // Three tall pages, red, green and blue, of 225 x 300 points: about 1000 pixels each in fit width.
    const std::wstring cbz = dir.Write(L"tall.cbz", StoredZip({{"01.png", SolidPng(300, 400, 0xE0, 0x20, 0x20)},
                                                                {"02.png", SolidPng(300, 400, 0x20, 0xC0, 0x40)},
                                                                {"03.png", SolidPng(300, 400, 0x20, 0x40, 0xE0)}}));
    const std::wstring a = dir.File(L"a.png"), b = dir.File(L"b.png");
    auto out = RunHost(L"--size 800x600 load \"" + cbz + L"\" settle png \"" + a + L"\" command 4 50 settle png \"" + b +
                       L"\"");
    ASSERT_EQ(LinesWith(out, "png written").size(), 2u) << Joined(out);
    EXPECT_EQ(LinesWith(out, "command 0").size(), 1u) << Joined(out);
    auto reports = LinesWith(out, "event percent");
    ASSERT_EQ(reports.size(), 1u) << Joined(out);
    const int percent = std::atoi(reports[0].c_str() + std::strlen("event percent "));
    EXPECT_GE(percent, 49) << reports[0];
    EXPECT_LE(percent, 50) << reports[0];
    // Before: the red first page fills the view. After: halfway down the content, the green middle page.
    const int W = 800 - GetSystemMetrics(SM_CXVSCROLL);
    Image img;
    ASSERT_TRUE(testutil::ReadImage(a, img));
    EXPECT_TRUE(Near(img.At(W / 2, 300), kRed));
    ASSERT_TRUE(testutil::ReadImage(b, img));
    EXPECT_TRUE(Near(img.At(W / 2, 300), kGreen)) << Joined(out);
}

TEST(PageHost, ExtremeWindowSizesAndDamagedComics) {
    TempDir dir(L"pv");
    const std::wstring cbz =
        dir.Write(L"tall.cbz", StoredZip({{"1.png", SolidPng(2, 3000, 0, 0, 0)}, {"2.png", SolidPng(40, 30, 9, 9, 9)}}));
    const std::wstring broken = dir.Write(L"broken.cbz", StoredZip({{"1.png", "\x89PNG\r\n\x1a\nbroken"}}));
    const std::wstring png = dir.File(L"x.png");
    auto out = RunHost(L"--size 600x400 load \"" + cbz + L"\" settle resize 1 1 settle key pgdn resize 8000 8000 settle " +
                       L"key end settle resize 300 200 wheel -120 300 100 settle png \"" + png + L"\" load \"" +
                       broken + L"\" settle resize 1 1 settle close unload");
    EXPECT_EQ(LinesWith(out, "png written").size(), 1u) << Joined(out);
    EXPECT_EQ(LinesWith(out, "unload 1").size(), 1u) << Joined(out);
    // After the size changes the view still shows the end of the document: the dark last page.
    Image img;
    ASSERT_TRUE(testutil::ReadImage(png, img));
    ASSERT_EQ(img.width, 300);
    int dark = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) dark += Near(img.At(x, y), 0x090909) || Near(img.At(x, y), 0x000000);
    EXPECT_GT(dark, 100) << Joined(out);
}

TEST(PageHost, ShortcutsZoomInAndTurnThePage) {
    TempDir dir(L"pv");
    // A portrait red page of 450 x 675 points and a blue one below it.
    const std::wstring cbz = dir.Write(L"turn.cbz", StoredZip({{"01.png", SolidPng(600, 900, 0xE0, 0x20, 0x20)},
                                                                {"02.png", SolidPng(600, 900, 0x20, 0x40, 0xE0)}}));
    const std::wstring a = dir.File(L"a.png"), b = dir.File(L"b.png"), c = dir.File(L"c.png");
    // The view lies below the 40 pixels of the toolbar (T).
    const int T = 40, W = 800 - GetSystemMetrics(SM_CXVSCROLL), m = 10;
    // The pages render on worker threads: each picture waits for the colours it is checked for.
    auto at = [](int x, int y, const wchar_t* colour) {
        return L" pixel " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" " + colour;
    };
    auto out = RunHost(L"--size 800x1100 load \"" + cbz + L"\" settle" + at(W / 2, T + 500, L"e02020") + L" png \"" + a +
                       L"\" focus key ctrl+plus" + at(W - 3, T + 500, L"e02020") + at(100, T + 925, L"e02020") +
                       L" settle png \"" + b + L"\" key ctrl+r" + at(100, T + 890, L"e02020") + at(100, T + 940, L"2040e0") +
                       at(W - 3, T + 500, L"e02020") + L" settle png \"" + c + L"\"");
    ASSERT_EQ(LinesWith(out, "png written").size(), 3u) << Joined(out);
    ASSERT_EQ(LinesWith(out, "focus TavilonView").size(), 1u) << Joined(out);
    Image img;

    // Fit width: the red page fills the width between the margins and runs past the window's bottom.
    ASSERT_TRUE(testutil::ReadImage(a, img));
    EXPECT_EQ(Mismatches(img, m, T + m, W - m, 1090, kRed), 0) << Joined(out);
    EXPECT_FALSE(Near(img.At(W - m / 2, T + 500), kRed));

    // Ctrl+Plus: the next zoom step above fit width (127 %) is 150 %, two pixels per point:
    // the page is 900 pixels wide, wider than the view, and 1350 pixels tall.
    ASSERT_TRUE(testutil::ReadImage(b, img));
    EXPECT_TRUE(Near(img.At(W - 3, T + 500), kRed)) << Joined(out);
    EXPECT_TRUE(Near(img.At(100, T + 925), kRed));

    // Ctrl+R: the first page turns a quarter and is now 1350 x 900 pixels; below it comes the
    // gap and then the blue page.
    ASSERT_TRUE(testutil::ReadImage(c, img));
    EXPECT_TRUE(Near(img.At(100, T + 890), kRed)) << Joined(out);
    EXPECT_FALSE(Near(img.At(100, T + 925), kRed));
    EXPECT_TRUE(Near(img.At(100, T + 940), kBlue));
    EXPECT_TRUE(Near(img.At(W - 3, T + 500), kRed));
}

} // namespace
