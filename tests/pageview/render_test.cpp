// Render requests, the bitmap cache, painting of cached pages, zoom, navigation, rotation and
// the text and link layers, on a real Viewer served by a fake renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "tests/pageview/pageview_support.h"

namespace {

using pvtest::Harness;
using pvtest::Sizes;

std::vector<PageSize> Uniform(int count, float w = 612, float h = 792) {
    return std::vector<PageSize>(static_cast<size_t>(count), PageSize{w, h});
}

// The pages of the view computed from the geometry alone: those overlapping [scrollY, scrollY + CH].
void ExpectedVisible(const Viewer& v, int clientHeight, int& first, int& last, int& middle) {
    first = -1, last = -1, middle = 0;
    for (size_t i = 0; i < v.pageTop.size(); ++i) {
        const int top = v.pageTop[i], bottom = top + v.pagePixelSize[i].cy;
        if (bottom > v.scrollY && top <= v.scrollY + clientHeight) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
        }
        if (top <= v.scrollY + clientHeight / 2) middle = static_cast<int>(i);
    }
}

TEST(PageRender, RequestOrderMiddleFirstThenViewThenNeighbours) {
    Harness h(800, 600);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    v.ZoomMode = 2;
    v.Zoom = 25; // about three pages in view
    h.Load(new pvtest::FakeDoc(Uniform(12)));
    v.ScrollTo(0, v.pageTop[5] + 100, true);
    int first, last, middle;
    ExpectedVisible(v, h.Client().cy, first, last, middle);
    ASSERT_GE(last - first, 2);
    std::vector<int> expected = {middle};
    for (int p = first; p <= last; ++p)
        if (p != middle) expected.push_back(p);
    expected.push_back(last + 1);
    expected.push_back(first - 1);

    std::vector<int> queued;
    for (const RenderRequest& q : h.Queue()) {
        queued.push_back(q.page);
        EXPECT_EQ(q.zoomKey, static_cast<int>(v.pageScales[q.page] * 1000 + 0.5));
        EXPECT_EQ(q.clipLeft, 0);
        EXPECT_EQ(q.clipTop, 0);
        EXPECT_EQ(q.clipRight, v.pagePixelSize[q.page].cx);
        EXPECT_EQ(q.clipBottom, v.pagePixelSize[q.page].cy);
        EXPECT_FALSE(q.dark);
    }
    EXPECT_EQ(queued, expected);
    h.Serve();
    std::vector<int> rendered;
    for (const RenderRequest& q : h.renderer.log) rendered.push_back(q.page);
    EXPECT_EQ(rendered, expected);
    EXPECT_TRUE(v.pendingRequests.empty());
    EXPECT_EQ(v.renderCache.size(), expected.size());

    // Nothing more is asked while the view stays on cached pages; their stamps are refreshed.
    const int clock = v.cacheClock;
    v.ScrollTo(0, v.scrollY + 1, true);
    EXPECT_TRUE(h.Queue().empty());
    EXPECT_GT(v.cacheClock, clock);
    EXPECT_EQ(h.Serve(), 0);
}

TEST(PageRender, SlowScrollRequestsEachPageOnceAndKeepsTheBudget) {
    Harness h(800, 600);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    v.ZoomMode = 2;
    v.Zoom = 100; // 816 x 1056 pixels, about 3.4 MB each: the budget holds nine
    h.Load(new pvtest::FakeDoc(Uniform(30)));
    const int clientHeight = h.Client().cy;
    std::map<int, int> asked;
    for (int y = 0; y <= v.contentHeight; y += 150) {
        v.ScrollTo(0, y, true);
        h.Serve();
        int first, last, middle;
        ExpectedVisible(v, clientHeight, first, last, middle);
        // Every page in view is in the cache at its zoom, whatever the budget says.
        for (int p = first; p <= last; ++p) {
            bool cached = false;
            for (const RenderResult& e : v.renderCache) cached |= e.page == p && e.bitmap && e.zoomKey == v.PageZoomKey(p);
            EXPECT_TRUE(cached) << "page " << p << " at " << y;
        }
        EXPECT_LE(v.renderCacheBytes, 33554432u);
        uint64_t sum = 0;
        for (const RenderResult& e : v.renderCache)
            if (e.bitmap) sum += uint64_t(e.clipRight - e.clipLeft) * (e.clipBottom - e.clipTop) * 4;
        EXPECT_EQ(sum, v.renderCacheBytes);
    }
    for (const RenderRequest& q : h.renderer.log) ++asked[q.page];
    EXPECT_EQ(asked.size(), 30u);
    for (auto [page, times] : asked) EXPECT_EQ(times, 1) << "page " << page;
}

TEST(PageRender, BigPagesAreTiledAndNeverPrefetched) {
    Harness h(800, 600);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    v.ZoomMode = 2;
    v.Zoom = 100;
    // At 96 dpi, 3750 x 4500 points are 5000 x 6000 pixels: 30 million pixels.
    h.Load(new pvtest::FakeDoc(Sizes({{612, 792}, {3750, 4500}, {612, 792}})));
    ASSERT_EQ(v.theme.dpi, 96);
    ASSERT_EQ(v.pagePixelSize[1].cx, 5000);
    ASSERT_EQ(v.pagePixelSize[1].cy, 6000);
    auto queue = h.Queue();
    ASSERT_EQ(queue.size(), 1u); // page 0 alone; the big neighbour is not prefetched
    EXPECT_EQ(queue[0].page, 0);
    h.Serve();

    v.ScrollTo(0, v.pageTop[1] + 1000, true);
    const SIZE c = h.Client();
    const RECT r = v.PageRect(1);
    queue = h.Queue();
    ASSERT_FALSE(queue.empty());
    const RenderRequest& q = queue[0];
    EXPECT_EQ(q.page, 1);
    // Worked out by hand: the view is 783 x 543 (600 less the 40 of the toolbar, both scroll bars
    // of 17 shown); the page lies at left (5020 - 5000) / 2 = 10, top 1076 - 2076 = -1000, so the
    // needed part is (0, 1000)-(773, 1543). Half a view more on each side, snapped to 256: left
    // max(0, t256(0 - 391)) = 0, top t256(1000 - 271) = 512, right t256(391 + 773 + 255) = 1280,
    // bottom t256(271 + 1543 + 255) = 2048.
    ASSERT_EQ(c.cx, 783);
    ASSERT_EQ(c.cy, 543);
    ASSERT_EQ(r.left, 10);
    ASSERT_EQ(r.top, -1000);
    EXPECT_EQ(q.clipLeft, 0);
    EXPECT_EQ(q.clipTop, 512);
    EXPECT_EQ(q.clipRight, 1280);
    EXPECT_EQ(q.clipBottom, 2048);
    h.Serve();
    // A small scroll stays inside the tile: no new request for the big page.
    h.renderer.log.clear();
    v.ScrollTo(v.scrollX, v.scrollY + 40, true);
    h.Serve();
    for (const RenderRequest& x : h.renderer.log) EXPECT_NE(x.page, 1);
}

TEST(PageRender, FailuresRotationAndZoomChanges) {
    Harness h(800, 600);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    h.renderer.fail = true;
    h.Load(new pvtest::FakeDoc(Uniform(3)));
    const int first = h.Serve();
    ASSERT_GT(first, 0);
    // Failure markers are cached without bitmaps: the pages are not asked for again.
    for (const RenderResult& e : v.renderCache) EXPECT_EQ(e.bitmap, nullptr);
    v.RequestRenders();
    EXPECT_EQ(h.Serve(), 0);
    EXPECT_EQ(v.renderCacheBytes, 0u);

    // A new zoom asks again.
    h.renderer.fail = false;
    v.SetZoomMode(2, 50, nullptr);
    EXPECT_GT(h.Serve(), 0);

    // A result for a page that was turned meanwhile is thrown away.
    const int page = v.CurrentPage();
    RenderResult stale;
    RenderRequest q;
    q.page = page;
    q.zoomKey = v.PageZoomKey(page);
    q.clipRight = v.pagePixelSize[page].cx;
    q.clipBottom = v.pagePixelSize[page].cy;
    ASSERT_TRUE(h.renderer.Render(q, stale));
    v.RotatePages(1, false);
    EXPECT_EQ(v.rotations[page], 1);
    for (const RenderResult& e : v.renderCache) EXPECT_NE(e.page, page);
    {
        EngineShared& s = *v.engine->shared;
        EnterCriticalSection(&s.lock);
        s.results.push_back(std::move(stale));
        LeaveCriticalSection(&s.lock);
    }
    v.OnWorkerNotify();
    for (const RenderResult& e : v.renderCache) EXPECT_NE(e.page, page);
    // The turned page is asked for in its new orientation.
    bool turned = false;
    for (const RenderRequest& x : h.Queue()) turned |= x.page == page && x.rotation == 1;
    EXPECT_TRUE(turned);

    // A bitmap that does not match its clip is kept as a failure, never painted out of bounds.
    h.Serve();
    RenderResult odd;
    q.page = 2;
    q.zoomKey = v.PageZoomKey(2);
    q.rotation = v.rotations[2];
    q.clipRight = 10;
    q.clipBottom = 10;
    ASSERT_TRUE(h.renderer.Render(q, odd));
    odd.clipRight = 4000;
    odd.clipBottom = 4000;
    v.CacheRenderResult(odd);
    EXPECT_EQ(v.renderCache.back().bitmap, nullptr);
}

// Results carry the colour mode they were drawn in. With images kept in dark pages, failed pages are
// cached as failed and not asked for again when the view moves; a page still being drawn when Invert
// is switched on is refused on arrival and asked for again, inverted.
TEST(PageRender, ResultsKeepTheirColourMode) {
    Harness h(800, 600);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    v.theme.dark = true;
    v.KeepImages = true;
    v.ZoomMode = 2;
    v.Zoom = 25; // about three pages in view
    h.renderer.fail = true;
    h.Load(new pvtest::FakeDoc(Uniform(12)));
    ASSERT_GT(h.Serve(), 0);
    std::vector<int> failed;
    for (const RenderRequest& q : h.renderer.log) failed.push_back(q.page);
    ASSERT_FALSE(v.renderCache.empty());
    for (const RenderResult& e : v.renderCache) EXPECT_EQ(e.bitmap, nullptr);
    // A page further down: the pages that failed already are not drawn again.
    const size_t before = h.renderer.log.size();
    v.ScrollTo(0, v.pageTop[1], true);
    h.Serve();
    ASSERT_GT(h.renderer.log.size(), before); // the page coming into view
    for (size_t i = before; i < h.renderer.log.size(); ++i)
        EXPECT_EQ(std::count(failed.begin(), failed.end(), h.renderer.log[i].page), 0) << h.renderer.log[i].page;

    // Invert switched on (the menu's steps) while the page in the middle is being drawn.
    h.renderer.fail = false;
    v.KeepImages = false;
    v.ClearRenderCache();
    v.RequestRenders();
    EngineShared& s = *v.engine->shared;
    EnterCriticalSection(&s.lock);
    ASSERT_FALSE(s.queue.empty());
    const RenderRequest drawing = s.queue.front();
    s.queue.erase(s.queue.begin());
    LeaveCriticalSection(&s.lock);
    ASSERT_FALSE(drawing.invert);
    v.DarkInvert = true;
    v.ClearRenderCache();
    v.RequestRenders();
    RenderResult late;
    ASSERT_TRUE(h.renderer.Render(drawing, late));
    EnterCriticalSection(&s.lock);
    s.results.push_back(std::move(late));
    LeaveCriticalSection(&s.lock);
    v.OnWorkerNotify();
    for (const RenderResult& e : v.renderCache) EXPECT_FALSE(e.page == drawing.page && e.bitmap) << e.page;
    bool asked = false;
    for (const RenderRequest& q : v.pendingRequests) asked |= q.page == drawing.page && q.invert;
    EXPECT_TRUE(asked);
    h.Serve();
    bool shown = false;
    for (const RenderResult& e : v.renderCache) shown |= e.page == drawing.page && e.bitmap != nullptr;
    EXPECT_TRUE(shown);
}

uint32_t PixelAt(HDC dc, int x, int y) { return GetPixel(dc, x, y); }

TEST(PageRender, PaintingPagesFramesAndStandIns) {
    Harness h(600, 400);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    v.ZoomMode = 2;
    v.Zoom = 10; // all three pages in view
    h.Load(new pvtest::FakeDoc(Uniform(3)));
    h.Serve();
    const SIZE c = h.Client();
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, c.cx, c.cy);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT client = {0, 0, c.cx, c.cy};
    v.PaintView(dc, client);
    // The fake renderer paints page p as 0x00102030 + p in 32-bit DIB pixels (B in the low byte).
    for (int p = 0; p < 3; ++p) {
        const RECT r = v.PageRect(p);
        ASSERT_LT(r.bottom, c.cy);
        EXPECT_EQ(PixelAt(dc, (r.left + r.right) / 2, (r.top + r.bottom) / 2), RGB(0x10, 0x20, 0x30 + p)) << p;
        EXPECT_EQ(PixelAt(dc, r.left, r.top), RGB(0x10, 0x20, 0x30 + p));
        EXPECT_EQ(PixelAt(dc, r.left - 1, (r.top + r.bottom) / 2), RGB(0xC8, 0xC8, 0xC8)) << p; // frame
        EXPECT_EQ(PixelAt(dc, r.left - 3, (r.top + r.bottom) / 2), RGB(0xE9, 0xE9, 0xE9)) << p; // surround
    }
    // After a zoom change the old bitmaps stand in, scaled to the new size, until the new ones come.
    v.SetZoomMode(2, 25, nullptr);
    v.PaintView(dc, client);
    const RECT r = v.PageRect(0);
    EXPECT_EQ(PixelAt(dc, r.left + 5, r.top + 5), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(PixelAt(dc, r.right - 5, std::min<int>(r.bottom, c.cy) - 5), RGB(0x10, 0x20, 0x30));
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

TEST(PageNavigation, ZoomKeepsThePointUnderTheAnchor) {
    Harness h(800, 600);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    h.Load(new pvtest::FakeDoc(Uniform(8)));
    v.ScrollTo(0, v.pageTop[3] + 200, true);
    struct Step {
        int mode, percent;
        bool wheel;
    } steps[] = {{2, 200, false}, {2, 0, true}, {1, 0, false}, {2, 75, false}, {0, 0, false}, {2, 0, true}};
    POINT anchor = {330, 270};
    for (const Step& s : steps) {
        const int k = v.PageAtY(anchor.y + v.scrollY);
        RECT r = v.PageRect(k);
        const double px = (anchor.x - r.left) / v.PageScale(k), py = (anchor.y - r.top) / v.PageScale(k);
        const int before = static_cast<int>(v.defaultScale / (v.theme.dpi / 72.0) * 100 + 0.5);
        if (s.wheel) {
            POINT screen = anchor;
            ClientToScreen(v.viewWindow, &screen);
            SendMessageW(v.viewWindow, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), MAKELPARAM(screen.x, screen.y));
            EXPECT_EQ(v.ZoomMode, 2);
            EXPECT_EQ(v.Zoom, static_cast<int>(before * 1.15 + 1));
        } else {
            v.SetZoomMode(s.mode, s.percent, &anchor);
        }
        r = v.PageRect(k);
        const double x = r.left + px * v.PageScale(k), y = r.top + py * v.PageScale(k);
        // In fit width the content is no wider than the view, so only the vertical position is kept.
        if (v.ContentWidth() > h.Client().cx) {
            EXPECT_LE(std::fabs(x - anchor.x), 1.0) << s.mode;
        }
        EXPECT_LE(std::fabs(y - anchor.y), 1.0) << s.mode;
    }
    v.SetZoomMode(2, 5000, nullptr);
    EXPECT_EQ(v.Zoom, 800);
    v.SetZoomMode(2, 1, nullptr);
    EXPECT_EQ(v.Zoom, 10);
}

TEST(PageNavigation, BackHistoryAndLinkTargets) {
    Harness h(800, 600);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    h.Load(new pvtest::FakeDoc(Uniform(12)));
    const int five = MulDiv(5, v.theme.dpi, 96);
    const int start = v.scrollY;
    v.GoToPage(4);
    EXPECT_EQ(v.scrollY, v.pageTop[4] - five);
    EXPECT_EQ(v.backStack, std::vector<int>{start});
    for (int i = 0; i < 60; ++i) v.GoToPage(i % 10);
    EXPECT_EQ(v.backStack.size(), 50u);
    const int top = v.backStack.back();
    v.GoBack();
    EXPECT_EQ(v.scrollY, top);
    EXPECT_EQ(v.backStack.size(), 49u);
    v.GoToPage(-7);
    EXPECT_EQ(v.CurrentPage(), 0);
    v.GoToPage(1000);
    EXPECT_EQ(v.CurrentPage(), 11);

    v.GoToLinkTarget(6, 100.0f, true);
    EXPECT_EQ(v.scrollY, static_cast<int>(v.PageScale(6) * 100) + v.pageTop[6] - MulDiv(8, v.theme.dpi, 96));
    v.GoToLinkTarget(6, 1e30f, false); // a wild target stays within its page
    EXPECT_GE(v.scrollY, v.pageTop[6]);
    EXPECT_LE(v.scrollY, v.pageTop[6] + v.pagePixelSize[6].cy);
    const int y = v.scrollY;
    const size_t depth = v.backStack.size();
    v.GoToLinkTarget(50, 10.0f, true); // out of range: nothing
    EXPECT_EQ(v.scrollY, y);
    EXPECT_EQ(v.backStack.size(), depth);
    // On a turned page the target's y is ignored.
    v.GoToPage(6);
    v.RotatePages(1, false);
    v.GoToLinkTarget(6, 300.0f, false);
    EXPECT_EQ(v.scrollY, v.pageTop[6] - five);
}

TEST(PageNavigation, QuarterTurnsBothWays) {
    Harness h(800, 600);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    v.ZoomMode = 2;
    h.Load(new pvtest::FakeDoc(Uniform(4, 600, 300)));
    const SIZE page = v.pagePixelSize[0];
    v.RotatePages(1, false);
    EXPECT_EQ(v.rotations, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(v.pagePixelSize[0].cx, page.cy);
    EXPECT_EQ(v.pagePixelSize[0].cy, page.cx);
    for (int i = 0; i < 3; ++i) v.RotatePages(1, false);
    EXPECT_EQ(v.rotations[0], 0);
    v.RotatePages(-1, false);
    EXPECT_EQ(v.rotations[0], 3);
    v.RotatePages(-1, true);
    EXPECT_EQ(v.rotations, (std::vector<uint8_t>{2, 3, 3, 3}));
    v.RotatePages(-6, true);
    EXPECT_EQ(v.rotations, (std::vector<uint8_t>{0, 1, 1, 1}));
    v.ResetRotation();
    EXPECT_EQ(v.rotations, (std::vector<uint8_t>{0, 0, 0, 0}));

    // RotateRect on a 600 x 300 page: a box near the top left corner.
    const float box[4] = {10, 20, 30, 60};
    const float want[4][4] = {{10, 20, 30, 60}, {240, 10, 280, 30}, {570, 240, 590, 280}, {20, 570, 60, 590}};
    for (int rot = 0; rot < 4; ++rot) {
        v.rotations[0] = static_cast<uint8_t>(rot);
        float r[4] = {box[0], box[1], box[2], box[3]};
        v.RotateRect(0, r);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[i], want[rot][i]) << rot << " " << i;
    }
    float r[4] = {1, 2, 3, 4};
    v.RotateRect(-1, r);
    EXPECT_EQ(r[0], 1.0f);
    v.rotations[0] = 0;
}

TEST(PageText, HitTestsOnTurnedPagesFindTheSameCharacters) {
    Harness h(800, 600);
    ASSERT_TRUE(h.v);
    Viewer& v = *h.v;
    v.ZoomMode = 1;
    auto* doc = new pvtest::FakeDoc(Uniform(2, 400, 300));
    for (int p = 0; p < 2; ++p) {
        PageText t;
        t.text = L"Hello world";
        for (size_t i = 0; i < t.text.size(); ++i) {
            const float left = 50 + 12.0f * i;
            t.boxes.insert(t.boxes.end(), {left, 100, left + 10, 112});
        }
        doc->texts.push_back(t);
    }
    PageLink link;
    link.left = 50, link.top = 100, link.right = 110, link.bottom = 112;
    link.uri = L"https://example.org/";
    doc->links.push_back({0, link});
    h.Load(doc);

    for (int rot = 0; rot < 4; ++rot) {
        SCOPED_TRACE(rot);
        if (rot) v.RotatePages(1, false);
        ASSERT_EQ(v.rotations[0], rot);
        const RECT pr = v.PageRect(0);
        const double scale = v.PageScale(0);
        for (int i = 0; i < 11; ++i) {
            if (i == 5) continue; // the blank
            // A point at 30 % of the character's width, mapped to the shown page.
            float pt[4] = {50 + 12.0f * i + 3, 106, 50 + 12.0f * i + 3, 106};
            v.RotateRect(0, pt);
            POINT p = {pr.left + static_cast<LONG>(std::lround(pt[0] * scale)),
                       pr.top + static_cast<LONG>(std::lround(pt[1] * scale))};
            int page = -1, index = -1;
            ASSERT_TRUE(v.HitTestText(p, page, index, true)) << i;
            EXPECT_EQ(page, 0);
            EXPECT_EQ(index, i);
            PageLink found;
            EXPECT_EQ(v.HitTestLink(p, found), i < 5) << i;
        }
        // Far from any text a strict test misses, a lenient one finds the nearest character.
        POINT corner = {pr.left + 2, pr.top + 2};
        int page, index;
        EXPECT_FALSE(v.HitTestText(corner, page, index, true));
        EXPECT_TRUE(v.HitTestText(corner, page, index, false));
    }

    // Word selection: after the last letter selects the word, a blank selects itself.
    v.SelectWordAt(0, 5);
    EXPECT_EQ(v.selAnchorChar, 0);
    EXPECT_EQ(v.selEndChar, 5);
    v.SelectWordAt(0, 7);
    EXPECT_EQ(v.selAnchorChar, 6);
    EXPECT_EQ(v.selEndChar, 11);
    // Page strings are cached once per page.
    const int calls = doc->textCalls;
    EXPECT_EQ(v.PageString(1), L"Hello world");
    EXPECT_EQ(v.PageString(1), L"Hello world");
    EXPECT_LE(doc->textCalls, calls + 1);
    EXPECT_EQ(v.PageString(7), L"");
    EXPECT_EQ(v.CachedPageText(-1), nullptr);

    // The link tooltip text follows the link under the mouse.
    v.ShowLinkTooltip(&link);
    EXPECT_EQ(v.linkTooltipText, L"https://example.org/");
    PageLink internal;
    internal.targetPage = 1;
    v.ShowLinkTooltip(&internal);
    EXPECT_EQ(v.linkTooltipText, L"Page 2");
    v.ShowLinkTooltip(nullptr);
    EXPECT_TRUE(v.linkTooltipText.empty());
    EXPECT_FALSE(v.hoverLink);
}

} // namespace
