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

double Clamped(double s, int dpi) { return std::max(0.02, std::min(s, 10.0 * dpi / 72)); }

TEST(PageLayout, ThreeZoomModesAtTwoDpis) {
    struct Case {
        int mode;
        int dpi;
    } cases[] = {{0, 96}, {1, 96}, {2, 96}, {0, 144}, {1, 144}, {2, 144}};
    const auto sizes = Sizes({{612, 792}, {842, 595}, {612, 792}, {300.5f, 400.9f}, {612, 792}});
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
        EXPECT_EQ(v.defaultPageWidth, 612.0f);
        EXPECT_EQ(v.defaultPageHeight, 792.0f);

        const SIZE client = h.Client();
        const double W = std::max<LONG>(50, client.cx), H = std::max<LONG>(50, client.cy);
        const int m = MulDiv(10, c.dpi, 96);
        double s = c.mode == 0   ? (W - 2 * m) / 612
                   : c.mode == 1 ? std::min((H - 2 * m) / 792, (W - 2 * m) / 612)
                                 : 1.5 * c.dpi / 72;
        s = Clamped(s, c.dpi);
        EXPECT_DOUBLE_EQ(v.defaultScale, s);
        EXPECT_EQ(v.defaultZoomKey, static_cast<int>(s * 1000 + 0.5));

        ASSERT_EQ(v.pageTop.size(), sizes.size());
        int top = m, widest = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const double w = sizes[i].width, hh = sizes[i].height;
            double si = c.mode == 0   ? (W - 2 * m) / w
                        : c.mode == 1 ? std::min((H - 2 * m) / hh, (W - 2 * m) / w)
                                      : v.defaultScale;
            si = Clamped(si, c.dpi);
            EXPECT_DOUBLE_EQ(v.pageScales[i], si) << i;
            const int pw = std::max(1, static_cast<int>(si * w + 0.5)), ph = std::max(1, static_cast<int>(si * hh + 0.5));
            EXPECT_EQ(v.pagePixelSize[i].cx, pw) << i;
            EXPECT_EQ(v.pagePixelSize[i].cy, ph) << i;
            EXPECT_EQ(v.pageTop[i], top) << i;
            top += ph + m;
            widest = std::max(widest, pw);
        }
        int contentWidth = widest + 2 * m;
        if (contentWidth > client.cx && contentWidth - client.cx <= m && c.mode != 2) contentWidth = client.cx;
        EXPECT_EQ(v.contentWidth, contentWidth);
        EXPECT_EQ(v.contentHeight, top);
        if (c.mode == 0) {
            // Fit width: every page shows the same width, whatever its own size.
            for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(v.pagePixelSize[i].cx, static_cast<int>(W) - 2 * m);
        }
        // Pages are centred horizontally.
        const RECT r = v.PageRect(3);
        EXPECT_EQ(r.left, (std::max<int>(v.contentWidth, client.cx) - v.pagePixelSize[3].cx) / 2 - v.scrollX);
        EXPECT_EQ(r.top, v.pageTop[3] - v.scrollY);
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
