// Page layout, scrolling, single-page mode, position reports and extreme documents, on a real
// Viewer with its windows and a fake document.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "tests/pageview/pageview_support.h"

namespace {

using pvtest::Harness;
using pvtest::Sizes;

// Pixel sizes, tops and content sizes worked out by hand for the five pages below, in a view of
// 883 pixels' width (900 less the vertical scroll bar of 17): margin m = 10 at 96 dpi and 15 at
// 144 dpi; fit width gives every page the width 883 - 2m and the height h * (883 - 2m) / w rounded;
// fixed zoom 150 % is 2 pixels per point at 96 dpi and 3 at 144 dpi.
TEST(PageLayout, FitWidthAndFixedZoomAtTwoDpis) {
    const auto sizes = Sizes({{612, 792}, {842, 595}, {612, 792}, {300.5f, 400.9f}, {612, 792}});
    struct Case {
        int mode, dpi;
        double scale; // of the common size 612 x 792
        int zoomKey;
        SIZE pages[5];
        int tops[5];
        int contentWidth, contentHeight;
    } cases[] = {
        {0, 96, 863.0 / 612, 1410, {{863, 1117}, {863, 610}, {863, 1117}, {863, 1151}, {863, 1117}},
         {10, 1137, 1757, 2884, 4045}, 883, 5172},
        {0, 144, 853.0 / 612, 1394, {{853, 1104}, {853, 603}, {853, 1104}, {853, 1138}, {853, 1104}},
         {15, 1134, 1752, 2871, 4024}, 883, 5143},
        {2, 96, 2.0, 2000, {{1224, 1584}, {1684, 1190}, {1224, 1584}, {601, 802}, {1224, 1584}},
         {10, 1604, 2804, 4398, 5210}, 1704, 6804},
        {2, 144, 3.0, 3000, {{1836, 2376}, {2526, 1785}, {1836, 2376}, {902, 1203}, {1836, 2376}},
         {15, 2406, 4206, 6597, 7815}, 2556, 10206},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " dpi " << c.dpi);
        Harness h(900, 700);
        ASSERT_TRUE(h.v);
        Viewer& v = *h.v;
        v.theme.dpi = c.dpi;
        v.ZoomMode = c.mode;
        v.Zoom = 150;
        h.Load(new pvtest::FakeDoc(sizes));
        ASSERT_EQ(v.loadState, LoadShown);
        ASSERT_EQ(h.Client().cx, 883) << "the table assumes a view 883 pixels wide";
        EXPECT_EQ(v.defaultPageWidth, 612.0f);
        EXPECT_EQ(v.defaultPageHeight, 792.0f);
        EXPECT_NEAR(v.defaultScale, c.scale, 1e-12);
        EXPECT_EQ(v.defaultZoomKey, c.zoomKey);
        ASSERT_EQ(v.pageTop.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(v.pagePixelSize[i].cx, c.pages[i].cx) << i;
            EXPECT_EQ(v.pagePixelSize[i].cy, c.pages[i].cy) << i;
            EXPECT_EQ(v.pageTop[i], c.tops[i]) << i;
        }
        EXPECT_EQ(v.contentWidth, c.contentWidth);
        EXPECT_EQ(v.contentHeight, c.contentHeight);
        // Pages are centred: the 601-pixel page in the 1704-pixel content starts at (1704 - 601) / 2.
        if (c.mode == 2 && c.dpi == 96) {
            EXPECT_EQ(v.PageRect(3).left, 551 - v.scrollX);
        }
    }
}

// Fit page: every page lies within the view less the margins and touches its width or its height.
TEST(PageLayout, FitPageFitsEveryPage) {
    const auto sizes = Sizes({{612, 792}, {842, 595}, {300.5f, 400.9f}, {2000, 100}, {100, 2000}});
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(testing::Message() << "dpi " << dpi);
        Harness h(900, 700);
        ASSERT_TRUE(h.v);
        Viewer& v = *h.v;
        v.theme.dpi = dpi;
        v.ZoomMode = 1;
        h.Load(new pvtest::FakeDoc(sizes));
        const SIZE client = h.Client();
        const int m = dpi == 96 ? 10 : 15;
        const int roomW = client.cx - 2 * m, roomH = client.cy - 2 * m;
        ASSERT_EQ(v.pagePixelSize.size(), sizes.size());
        for (size_t i = 0; i < sizes.size(); ++i) {
            const SIZE p = v.pagePixelSize[i];
            EXPECT_LE(p.cx, roomW) << i;
            EXPECT_LE(p.cy, roomH) << i;
            EXPECT_TRUE(p.cx == roomW || p.cy == roomH) << i << ": " << p.cx << " x " << p.cy;
        }
        // The wide page is 2000 x 100 points: as wide as the room and a twentieth of that high.
        EXPECT_NEAR(v.pagePixelSize[3].cy, roomW / 20.0, 1.0);
        EXPECT_EQ(v.pageTop[0], m);
        EXPECT_EQ(v.pageTop[1], m + v.pagePixelSize[0].cy + m);
    }
}

TEST(PageLayout, MostCommonSizeAndTinyClient) {
    Harness h(600, 500);
    ASSERT_TRUE(h.v);
    // Two sizes twice each (after cutting to whole points): the smaller width wins the tie.
    h.Load(new pvtest::FakeDoc(Sizes({{500.7f, 700.2f}, {400, 300}, {500, 700}, {400.9f, 300.5f}, {10, 10}})));
    EXPECT_EQ(h.v->defaultPageWidth, 400.0f);
    EXPECT_EQ(h.v->defaultPageHeight, 300.0f);

    // A client below 50 x 50 is laid out as 50 x 50: scales stay positive.
    h.Resize(20, 20);
    for (double s : h.v->pageScales) EXPECT_GE(s, 0.02);
    EXPECT_EQ(h.v->pagePixelSize[0].cx, 50 - 2 * MulDiv(10, h.v->theme.dpi, 96));
}

TEST(PageLayout, ScrollingAndPositionReports) {
    Harness h(800, 600);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    h.Load(new pvtest::FakeDoc(Sizes({{612, 792}, {612, 792}, {612, 792}, {612, 792}})));
    const size_t base = h.Reports().size();
    const SIZE c = h.Client();
    v.ScrollTo(0, 1234, true);
    EXPECT_EQ(v.scrollY, 1234);
    v.ScrollTo(0, INT_MAX / 2, true); // clamped to the end
    EXPECT_EQ(v.scrollY, v.contentHeight - c.cy);
    EXPECT_EQ(v.CurrentPage(), 3);
    v.ScrollTo(0, -50, true);
    EXPECT_EQ(v.scrollY, 0);
    v.ScrollTo(0, 1000, true);

    auto reports = h.Reports();
    reports.erase(reports.begin(), reports.begin() + static_cast<ptrdiff_t>(base));
    ASSERT_EQ(reports.size(), 4u);
    const int range = v.contentHeight - c.cy;
    const unsigned percents[] = {static_cast<unsigned>(1234 * 100 / range), 100, 0,
                                 static_cast<unsigned>(1000 * 100 / range)};
    for (size_t i = 0; i < 4; ++i) {
        WPARAM expected = static_cast<WPARAM>(0xFFFE0000u | percents[i]);
        if (sizeof(WPARAM) == 8) expected |= ~static_cast<WPARAM>(0xFFFFFFFFu);
        EXPECT_EQ(reports[i].wParam, expected) << i;
        EXPECT_EQ(reports[i].lParam, reinterpret_cast<LPARAM>(v.mainWindow));
    }
    // Scrolling to where the view already stands reports nothing.
    v.ScrollTo(0, 1000, true);
    EXPECT_EQ(h.Reports().size(), base + 4);

    // Keys: PgDn scrolls by the client height less 40 DIPs, End goes to the end, Home back.
    const int step = std::max(MulDiv(48, v.theme.dpi, 96), static_cast<int>(c.cy) - MulDiv(40, v.theme.dpi, 96));
    SendMessageW(v.viewWindow, WM_KEYDOWN, VK_NEXT, 0);
    EXPECT_EQ(v.scrollY, 1000 + step);
    SendMessageW(v.viewWindow, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(v.scrollY, v.contentHeight - c.cy);
    SendMessageW(v.viewWindow, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(v.scrollY, 0);
}

TEST(PageLayout, SinglePageCentresAndTheWheelTurnsAtTheEdges) {
    Harness h(800, 600);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    v.SinglePage = true;
    v.ZoomMode = 1; // fit page: each page is shorter than the view
    h.Load(new pvtest::FakeDoc(Sizes({{612, 792}, {792, 612}, {612, 792}})));
    const size_t base = h.Reports().size();
    SIZE c = h.Client();
    RECT r = v.PageRect(0);
    EXPECT_LE(std::abs((r.left + r.right) - c.cx), 1);
    EXPECT_LE(std::abs((r.top + r.bottom) - c.cy), 1);

    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    ASSERT_NE(lines, WHEEL_PAGESCROLL);
    auto wheel = [&](int delta) {
        SendMessageW(v.viewWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), 0);
    };
    wheel(-120);
    EXPECT_EQ(v.shownPage, 1);
    r = v.PageRect(1);
    EXPECT_LE(std::abs((r.top + r.bottom) - c.cy), 1);
    // Two pages in single-page mode: page 2 of 3 reports 50, the last 100.
    wheel(-120);
    EXPECT_EQ(v.shownPage, 2);
    wheel(-120);
    EXPECT_EQ(v.shownPage, 2);
    auto reports = h.Reports();
    ASSERT_EQ(reports.size(), base + 2);
    EXPECT_EQ(LOWORD(reports[base].wParam), 50);
    EXPECT_EQ(LOWORD(reports.back().wParam), 100);

    // Pages taller than the view scroll from a margin above to a margin below, and the wheel turns
    // the page only after the edge was reached.
    SendMessageW(v.viewWindow, WM_KEYDOWN, VK_HOME, 0);
    v.SetZoomMode(2, 150, nullptr);
    v.shownPage = 0;
    v.ScrollTo(0, 0, false);
    c = h.Client();
    const int m = MulDiv(10, v.theme.dpi, 96);
    int low, high;
    v.PageScrollRange(0, low, high);
    EXPECT_EQ(low, v.pageTop[0] - m);
    EXPECT_EQ(high, v.pageTop[0] + v.pagePixelSize[0].cy + m - c.cy);
    const int d = static_cast<int>(lines) * MulDiv(40, v.theme.dpi, 96);
    int y = low, steps = 0;
    while (y + d <= high) {
        wheel(-120);
        y += d;
        ASSERT_EQ(v.scrollY, y);
        ASSERT_EQ(v.shownPage, 0);
        ++steps;
    }
    EXPECT_GT(steps, 2);
    if (v.scrollY != high) {
        wheel(-120); // stops at the edge
        EXPECT_EQ(v.scrollY, high);
        EXPECT_EQ(v.shownPage, 0);
    }
    wheel(-120); // turns
    EXPECT_EQ(v.shownPage, 1);
    int low1, high1;
    v.PageScrollRange(1, low1, high1);
    EXPECT_EQ(v.scrollY, low1);
    wheel(120); // back at the top edge of page 1: turns back to the end of page 0
    EXPECT_EQ(v.shownPage, 0);
    EXPECT_EQ(v.scrollY, high);
}

TEST(PageLayout, ExtremeDocumentsAndWindowSizes) {
    // 100,000 pages of 1 x 1,000,000 points in fit width: no overflow, no negative position.
    Harness h(800, 600);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    std::vector<PageSize> sizes(100000, PageSize{1.0f, 1000000.0f});
    sizes[7] = PageSize{NAN, INFINITY};
    sizes[8] = PageSize{-5.0f, 0.0f};
    sizes[9] = PageSize{3e38f, 3e38f};
    h.Load(new pvtest::FakeDoc(sizes));
    ASSERT_EQ(v.loadState, LoadShown);
    auto check = [&] {
        ASSERT_EQ(v.pageTop.size(), sizes.size());
        EXPECT_GT(v.contentHeight, 0);
        EXPECT_LE(v.contentHeight, (1 << 30) + 1000);
        for (size_t i = 0; i < sizes.size(); ++i) {
            ASSERT_GT(v.pagePixelSize[i].cx, 0) << i;
            ASSERT_GT(v.pagePixelSize[i].cy, 0) << i;
            ASSERT_GE(v.pageTop[i], 0) << i;
            if (i) {
                ASSERT_GT(v.pageTop[i], v.pageTop[i - 1]) << i;
            }
        }
        ASSERT_GE(v.contentHeight, v.pageTop.back() + v.pagePixelSize.back().cy);
    };
    check();
    SendMessageW(v.viewWindow, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(v.CurrentPage(), 99999);
    EXPECT_EQ(LOWORD(h.Reports().back().wParam), 100);
    v.GoToPage(50000);
    EXPECT_EQ(v.CurrentPage(), 50000);
    for (int mode : {1, 2}) {
        v.SetZoomMode(mode, 800, nullptr);
        check();
    }
    v.SetSinglePage(true);
    for (auto [w, hh] : {std::pair{1, 1}, std::pair{8000, 8000}, std::pair{0, 0}, std::pair{300, 200}}) {
        h.Resize(w, hh);
        check();
        v.ScrollBy(INT_MAX);
        v.ScrollBy(INT_MIN);
        v.RotatePages(1, true);
        h.Serve();
        check();
    }
    v.SetSinglePage(false);
    v.SetZoomMode(0, 0, nullptr);
    h.Resize(8000, 8000);
    check();
    h.Serve();
}

} // namespace
