// Page view: taking the engine's load outcome, laying pages out in the three zoom modes,
// continuous and single-page scrolling, the view's scroll bars and the position report.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <utility>

#include "paged/engine.h"
#include "paged/pageview.h"
#include "shell/viewer.h"

using pageview::Clamp;
using pageview::ClientSize;
using pageview::HasPages;
using pageview::Margin;
using pageview::SafePoints;
using pageview::SinglePageActive;

namespace {

// The content never grows beyond this many pixels, so that positions, sums and scroll ranges
// stay far from the int limit whatever the page count and page sizes.
constexpr int64_t kMaxContent = int64_t(1) << 30;

// The largest scale, 1000% at the screen DPI: at 96 DPI that is 10 × 96 / 72 ≈ 13.33 pixels per
// point.
double MaxScale(const Viewer& v) { return 10.0 * v.theme.dpi / 72.0; }

// Caps the scale at MaxScale first, then raises anything below 0.02 pixels per point to 0.02.
double ClampScale(const Viewer& v, double s) {
    s = std::min(s, MaxScale(v));
    // std::min hands a NaN first argument back unchanged, so NaN reaches this test, fails it and
    // becomes 0.02.
    if (!(s >= 0.02)) s = 0.02; // also catches NaN
    return s;
}

// The most common page size, cut to whole points; ties go to the smallest width, then height.
void CommonPageSize(const std::vector<PageSize>& sizes, float& width, float& height) {
    // Keyed by whole-point width and height. The map iterates in ascending key order, and that
    // order is what settles ties.
    std::map<std::pair<int, int>, int> counts;
    for (const PageSize& s : sizes)
        ++counts[{static_cast<int>(SafePoints(s.width)), static_cast<int>(SafePoints(s.height))}];
    int best = 0;
    // The size kept when there are no pages at all.
    std::pair<int, int> size = {612, 792};
    for (const auto& [key, count] : counts)
        if (count > best) best = count, size = key;
    width = static_cast<float>(std::max(1, size.first));
    height = static_cast<float>(std::max(1, size.second));
}

} // namespace

// The count is capped at INT_MAX / 4, so sums such as (count + 1) * margin in the layout stay
// within int range.
int Viewer::PageCount() const {
    if (!document) return 0;
    return static_cast<int>(std::min<size_t>(document->pageSizes.size(), INT_MAX / 4));
}

// The page's scale in thousandths, rounded and at least 1. A scale of 1.3333 gives 1333.
int Viewer::PageZoomKey(int page) const {
    return std::max(1, static_cast<int>(PageScale(page) * 1000 + 0.5));
}

// Runs when the engine signals. The load outcome is taken at most once. Finished renders are
// collected on every call, even without an engine.
void Viewer::OnWorkerNotify() {
    if (engine) {
        LoadResult load;
        if (engine->TakeLoadResult(load)) {
            // The load outcome has arrived, so timer 2, set when opening started, is no longer
            // needed.
            if (mainWindow) KillTimer(mainWindow, 2);
            if (load.ok && load.document) {
                delete document;
                // The viewer now owns the document. The outcome's pointer is cleared so that the
                // record no longer refers to it.
                document = load.document;
                load.document = nullptr;
                loadState = LoadShown;
                int count = PageCount();
                // Whatever the previous document left behind is of no use for this one.
                ClearRenderCache();
                pageTextCache.clear();
                pageTextOrder.clear();
                // The per-page caches get one entry per page of the new document, which keeps
                // indexing by page number in range.
                pageStrings.assign(count, std::wstring());
                pageStringCached.assign(count, 0);
                rotations.assign(count, 0);
                CommonPageSize(document->pageSizes, defaultPageWidth, defaultPageHeight);
                RebuildSidebarRows();
            } else {
                // A password request keeps the engine running for the next attempt. A failure
                // stops the engine and drops it.
                loadState = load.needsPassword ? LoadPassword : LoadFailed;
                if (loadState == LoadFailed) {
                    errorText = load.errorText;
                    engine->Stop();
                    engine.reset();
                } else if (!password.empty()) {
                    // The engine asked again even though a password was given, so the given one
                    // was wrong.
                    wrongPassword = true;
                }
            }
            // The layout runs before the position is restored, because GoToPage needs the new
            // pageTop values.
            LayoutMainWindow();
            Layout(false);
            // A reload within the first page keeps its offset too.
            const bool reloadOnFirst = reloadPage == 0 && pendingPosition == 0 && reloadOffset != 0;
            if (loadState == LoadShown && (pendingPosition > 0 || reloadOnFirst) && PageCount() > 0) {
                const int page = std::min(pendingPosition, PageCount() - 1);
                GoToPage(page);
                // The offset within the page is added back only in continuous, non-book layout,
                // where pageTop[page] + offset is a meaningful scroll position.
                if (reloadPage == page && reloadOffset != 0 && !book && !IsSinglePageMode() &&
                    page < static_cast<int>(pageTop.size()))
                    ScrollTo(scrollX, pageTop[page] + reloadOffset, true);
            }
            // The pending position is reset here so that a later notification cannot apply it a
            // second time.
            reloadPage = -1;
            reloadOffset = 0;
            pendingPosition = -1;
            if (loadState == LoadShown && TextCursor && !caretOn && document && document->HasTextLayer()) {
                // The saved text cursor comes back on the first text line in view.
                caretOn = true;
                RestartCaretBlink();
                EnsureCaretVisible();
            }
            if (loadState == LoadShown && passwordTyped && !inlineEdit && viewWindow && mainWindow) {
                // After a typed password the view takes the focus, unless another child of the
                // main window (the search box) holds it.
                HWND focus = GetFocus();
                if (!focus || focus == mainWindow || !IsChild(mainWindow, focus)) SetFocus(viewWindow);
            }
            if (loadState != LoadPending) passwordTyped = false;
            if (loadState == LoadShown && badgePending) {
                badgeVisible = true;
                // Timer 15 hides the badge again after two seconds.
                if (mainWindow) SetTimer(mainWindow, 15, 2000, nullptr);
            }
            if (loadState != LoadPending) badgePending = false;
            if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
            if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
            // This runs last, after the repaint requests, and asks for the password inline.
            if (loadState == LoadPassword) OpenInlineEdit(2);
        }
    }
    TakeRenderResults();
}

void Viewer::Layout(bool keepPosition) {
    // Without a view window there is no size to lay pages out against.
    if (!viewWindow) return;
    if (book) {
        RelayoutBook(keepPosition); // the book view lays itself out
        return;
    }
    SIZE client = ClientSize(*this);
    // Both sizes are kept at 50 pixels or more, so the fit widths stay positive even in a tiny
    // window.
    const int W = std::max(50, static_cast<int>(client.cx));
    const int H = std::max(50, static_cast<int>(client.cy));
    const int count = PageCount();

    // With nothing to show, the page arrays are emptied, which makes HasPages false. The content
    // then equals the view, and both bars are hidden.
    if (!document || loadState != LoadShown || count == 0) {
        pageTop.clear();
        pagePixelSize.clear();
        pageScales.clear();
        scrollX = scrollY = 0;
        shownPage = 0;
        contentWidth = W;
        contentHeight = H;
        // The flag is raised around the call, the same way UpdateScrollBars does around its own
        // bar changes.
        inScrollBarUpdate = true;
        ShowScrollBar(viewWindow, SB_BOTH, FALSE);
        inScrollBarUpdate = false;
        return;
    }

    // The position to keep: a page and the fractions of it and of the content width.
    bool keep = keepPosition && HasPages(*this);
    int anchorPage = 0;
    double fy = 0, fx = 0.5;
    if (keep) {
        // The anchor is the shown page in single-page mode, and otherwise the page at the top edge
        // of the view.
        anchorPage = IsSinglePageMode() ? Clamp(shownPage, 0, count - 1) : PageAtY(scrollY);
        // fy is how far the view's top lies into the anchor page, as a fraction of its height. It
        // is negative in the margin above the page.
        fy = static_cast<double>(scrollY - pageTop[anchorPage]) / std::max(1L, pagePixelSize[anchorPage].cy);
        int cw = ContentWidth();
        // fx is the horizontal centre of the view as a fraction of the content width. The 0.5
        // default centres content that fits.
        if (cw > W) fx = (scrollX + W * 0.5) / cw;
    }

    const int m = Margin(*this);
    const double fitW = W - 2 * m, fitH = H - 2 * m;
    double s;
    // Mode 0 fits the width and mode 1 fits the whole page, both against the most common page
    // size. Mode 2 turns Zoom percent into pixels per point: 100% at 96 DPI is 1.333.
    if (ZoomMode == 0)
        s = fitW / defaultPageWidth;
    else if (ZoomMode == 1)
        s = std::min(fitH / defaultPageHeight, fitW / defaultPageWidth);
    else
        s = Zoom / 100.0 * theme.dpi / 72.0;
    s = ClampScale(*this, s);
    defaultScale = s;
    // The same thousandths key that PageZoomKey makes for a single page.
    defaultZoomKey = std::max(1, static_cast<int>(s * 1000 + 0.5));

    rotations.resize(count, 0);
    pageScales.resize(count);
    pageTop.resize(count);
    pagePixelSize.resize(count);

    // Gives a page's size in points as laid out. Odd quarter turns swap width and height.
    auto pagePoints = [&](int i, double& w, double& h) {
        w = SafePoints(document->pageSizes[i].width);
        h = SafePoints(document->pageSizes[i].height);
        if (rotations[i] & 1) std::swap(w, h);
    };
    auto place = [&](int i, double scale) {
        double w, h;
        pagePoints(i, w, h);
        pageScales[i] = scale;
        pagePixelSize[i].cx = std::max(1, static_cast<int>(scale * w + 0.5));
        pagePixelSize[i].cy = std::max(1, static_cast<int>(scale * h + 0.5));
    };

    int64_t total = 0;
    // The fit modes fit each page by its own size. For example, a 1000-pixel view with a 10-pixel
    // margin fits a 612-point-wide page at 980 / 612 ≈ 1.60.
    for (int i = 0; i < count; ++i) {
        double w, h;
        pagePoints(i, w, h);
        double si;
        if (ZoomMode == 0)
            si = fitW / w;
        else if (ZoomMode == 1)
            si = std::min(fitH / h, fitW / w);
        else
            si = defaultScale;
        place(i, ClampScale(*this, si));
        total += pagePixelSize[i].cy;
    }
    // Countless or endless pages: shrink the tallest ones so that the whole column stays
    // within bounds (only such documents get scales below the usual minimum).
    const int64_t margins = int64_t(count + 1) * m;
    if (total + margins > kMaxContent) {
        // Every page gets an equal share of the height left after the margins. The margins are
        // counted as at most half the limit. With 100000 pages and a 10-pixel margin, the cap is
        // (2^30 − 1000010) / 100000 = 10727 pixels.
        const int64_t cap = std::max<int64_t>(1, (kMaxContent - std::min(margins, kMaxContent / 2)) / count);
        total = 0;
        for (int i = 0; i < count; ++i) {
            if (pagePixelSize[i].cy > cap) {
                double w, h;
                pagePoints(i, w, h);
                // A page taller than the cap is scaled straight to it, without ClampScale, which
                // is how scales below 0.02 can arise.
                place(i, static_cast<double>(cap) / h);
            }
            total += pagePixelSize[i].cy;
        }
    }

    int64_t top = m;
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        // Tops are stacked with one margin between pages and clamped at INT_MAX / 2, so later
        // additions to them cannot overflow.
        pageTop[i] = static_cast<int>(std::min<int64_t>(top, INT_MAX / 2));
        top += pagePixelSize[i].cy + m;
        widest = std::max(widest, static_cast<int>(pagePixelSize[i].cx));
    }
    contentWidth = static_cast<int>(std::min<int64_t>(int64_t(widest) + 2 * m, INT_MAX / 2));
    contentHeight = static_cast<int>(std::min<int64_t>(top, INT_MAX / 2));
    shownPage = Clamp(shownPage, 0, count - 1);

    if (keep) {
        // The same fractions are applied to the new sizes, which keeps the same spot of the anchor
        // page at the top and centre of the view.
        scrollY = pageTop[anchorPage] + static_cast<int>(pagePixelSize[anchorPage].cy * fy);
        scrollX = static_cast<int>(ContentWidth() * fx - W * 0.5);
    }
    // UpdateScrollBars clamps the restored position into the new range.
    UpdateScrollBars();
    InvalidateRect(viewWindow, nullptr, FALSE);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
    // New sizes need new bitmaps for the pages in view.
    RequestRenders();
}

// In single-page mode only the shown page and its two margins count as content.
int Viewer::ContentWidth() const {
    if (SinglePageActive(*this)) {
        int page = Clamp(shownPage, 0, PageCount() - 1);
        return pagePixelSize[page].cx + 2 * Margin(*this);
    }
    return contentWidth;
}

void Viewer::PageScrollRange(int page, int& low, int& high) const {
    low = high = 0;
    if (!HasPages(*this) || page < 0 || page >= PageCount()) return;
    const int C = ClientSize(*this).cy;
    const int m = Margin(*this);
    const int t = pageTop[page], h = pagePixelSize[page].cy;
    // A page that does not fit with its margins scrolls from its top margin to its bottom margin.
    // A page that fits has a single position that centres it. For example, with C = 800, h = 500
    // and t = 10, low = high = 10 + 250 − 400 = −140.
    if (h + 2 * m > C) {
        low = t - m;
        high = t + h + m - C;
    } else {
        low = high = t + h / 2 - C / 2;
    }
}

int Viewer::PageForScrollY(int y) const {
    if (!HasPages(*this)) return 0;
    const int count = PageCount();
    const int half = ClientSize(*this).cy / 2;
    // The probe is the view's vertical centre, computed in 64 bits and clamped before it is
    // searched in pageTop.
    int64_t probe = int64_t(y) + half;
    int u = static_cast<int>(std::upper_bound(pageTop.begin(), pageTop.end(),
                                              static_cast<int>(std::clamp<int64_t>(probe, INT_MIN, INT_MAX))) -
                             pageTop.begin()) -
            1;
    u = std::max(0, u);
    int best = u;
    int64_t bestDistance = INT64_MAX;
    // Only the two pages on either side of the page under the centre are compared. The one whose
    // scroll range is nearest to y wins, and the earlier page wins a tie.
    for (int p = std::max(0, u - 2); p <= std::min(count - 1, u + 2); ++p) {
        int low, high;
        PageScrollRange(p, low, high);
        int64_t d = y < low ? int64_t(low) - y : (y > high ? int64_t(y) - high : 0);
        if (d < bestDistance) bestDistance = d, best = p;
    }
    return best;
}

void Viewer::UpdateScrollBars() {
    if (!viewWindow) return;
    RECT before = {};
    GetClientRect(viewWindow, &before);
    const int CW = before.right, CH = before.bottom;
    const int m = Margin(*this);
    const bool ignoreOverflow = ZoomMode != 2 || book; // a book's column never asks for a bar by a few pixels
    // In the fit modes and the book, an overflow of a margin's width or less is dropped, so that
    // margins alone never bring up a horizontal bar. This writes back into contentWidth.
    if (contentWidth > CW && contentWidth - CW <= m && ignoreOverflow) contentWidth = CW;
    int cw = ContentWidth();
    if (cw > CW && cw - CW <= m && ignoreOverflow) cw = CW;

    const bool single = SinglePageActive(*this);
    int low = 0, high;
    if (single)
        PageScrollRange(shownPage, low, high);
    else
        high = std::max(0, contentHeight - CH);
    // In single-page mode the position is limited to the shown page's range. A negative scrollX
    // limit from narrow content ends up as 0.
    scrollY = std::max(low, std::min(high, scrollY));
    scrollX = std::max(0, std::min(cw - CW, scrollX));

    SCROLLINFO v = {};
    v.cbSize = sizeof v;
    // SIF_DISABLENOSCROLL keeps the vertical bar visible but disabled when nothing scrolls. The
    // horizontal bar is given no such flag.
    v.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    v.nMin = single ? low : 0;
    // With a page of CH, the largest position is nMax − CH + 1, so high + CH − 1 makes high the
    // last reachable position.
    v.nMax = single ? high + CH - 1 : (contentHeight < 2 ? 0 : contentHeight - 1);
    v.nPage = static_cast<UINT>(std::max(0, CH));
    v.nPos = scrollY;
    SCROLLINFO h = {};
    h.cbSize = sizeof h;
    h.fMask = SIF_ALL;
    h.nMin = 0;
    h.nMax = cw < 2 ? 0 : cw - 1;
    h.nPage = static_cast<UINT>(std::max(0, CW));
    h.nPos = scrollX;
    inScrollBarUpdate = true;
    SetScrollInfo(viewWindow, SB_VERT, &v, TRUE);
    SetScrollInfo(viewWindow, SB_HORZ, &h, TRUE);

    // A bar that was hidden and comes back may leave the frame without it: refresh the frame.
    LONG style = GetWindowLongW(viewWindow, GWL_STYLE);
    bool refresh = false;
    SCROLLBARINFO bar = {};
    bar.cbSize = sizeof bar;
    // A bar that the style asks for but that has an empty rectangle marks a frame that needs
    // recalculating.
    if ((style & WS_VSCROLL) && GetScrollBarInfo(viewWindow, OBJID_VSCROLL, &bar) && IsRectEmpty(&bar.rcScrollBar))
        refresh = true;
    bar = {};
    bar.cbSize = sizeof bar;
    if ((style & WS_HSCROLL) && GetScrollBarInfo(viewWindow, OBJID_HSCROLL, &bar) && IsRectEmpty(&bar.rcScrollBar))
        refresh = true;
    if (refresh)
        SetWindowPos(viewWindow, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    inScrollBarUpdate = false;

    // Bars appearing or vanishing change the width that the fit modes depend on.
    if ((book || (loadState == LoadShown && ZoomMode != 2)) && !inScrollRelayout) {
        RECT after = {};
        GetClientRect(viewWindow, &after);
        // Only a change in client size caused by bars coming or going triggers another layout.
        // That layout keeps the position.
        if (after.right != before.right || after.bottom != before.bottom) {
            inScrollRelayout = true;
            Layout(true);
            inScrollRelayout = false;
        }
    }
}

RECT Viewer::PageRect(int page) const {
    RECT r = {};
    if (!HasPages(*this) || page < 0 || page >= PageCount()) return r;
    const int CW = ClientSize(*this).cx;
    const int pw = pagePixelSize[page].cx, ph = pagePixelSize[page].cy;
    int cw = contentWidth;
    if (SinglePageActive(*this)) cw = pagePixelSize[Clamp(shownPage, 0, PageCount() - 1)].cx + 2 * Margin(*this);
    // The page is centred horizontally in whichever is wider, the content or the view, then
    // shifted by the scroll. For example, with a 600-pixel page in a 1000-pixel view and scrollX
    // 0, left is 200.
    r.left = (std::max(cw, CW) - pw) / 2 - scrollX;
    r.top = pageTop[page] - scrollY;
    r.right = r.left + pw;
    r.bottom = r.top + ph;
    return r;
}

int Viewer::PageAtY(int contentY) const {
    if (pageTop.empty()) return 0;
    // Gives the last page whose top is at or above contentY. Any y before the first top maps to
    // page 0.
    int n = static_cast<int>(std::upper_bound(pageTop.begin(), pageTop.end(), contentY) - pageTop.begin());
    return std::max(0, n - 1);
}

int Viewer::CurrentPage() const {
    if (!HasPages(*this)) return 0;
    const int count = PageCount();
    if (IsSinglePageMode()) return Clamp(shownPage, 0, count - 1);
    const int CH = ClientSize(*this).cy;
    // Once scrolled to the very end, the last page counts as current even when it is shorter than
    // a third of the view.
    if (int64_t(scrollY) + CH >= int64_t(contentHeight) - 1) return PageAtY(contentHeight - 1);
    // Otherwise the current page is the one a third of the way down the view.
    return PageAtY(scrollY + CH / 3);
}

void Viewer::VisiblePageRange(int& first, int& last) const {
    first = 0;
    last = -1;
    if (!HasPages(*this)) return;
    const int count = PageCount();
    if (IsSinglePageMode()) {
        first = last = CurrentPage();
        return;
    }
    const int CH = ClientSize(*this).cy;
    first = PageAtY(scrollY);
    // When the view's top falls in the margin below a page, that page is not visible, so the range
    // starts at the next page.
    if (first < count && pageTop[first] + pagePixelSize[first].cy <= scrollY) ++first;
    last = PageAtY(static_cast<int>(std::min<int64_t>(int64_t(scrollY) + CH, INT_MAX)));
    first = std::min(first, count - 1);
}

void Viewer::ScrollBy(int dy) {
    if (!SinglePageActive(*this) || dy == 0) {
        ScrollTo(scrollX, static_cast<int>(std::clamp<int64_t>(int64_t(scrollY) + dy, INT_MIN / 2, INT_MAX / 2)),
                 true);
        return;
    }
    int low, high;
    PageScrollRange(shownPage, low, high);
    const int64_t n = int64_t(scrollY) + dy;
    // The view moves to the next page only when it already sits at the bottom of this one and the
    // step would go further. It then lands at the next page's top.
    if (n > high && scrollY >= high && shownPage + 1 < PageCount()) {
        ++shownPage;
        int nextLow, nextHigh;
        PageScrollRange(shownPage, nextLow, nextHigh);
        ScrollTo(scrollX, nextLow, true);
    } else if (n < low && scrollY <= low && shownPage > 0) {
        --shownPage;
        int prevLow, prevHigh;
        PageScrollRange(shownPage, prevLow, prevHigh);
        ScrollTo(scrollX, prevHigh, true);
    } else {
        // Within a page, the step is clamped to the page's range and the shown page stays as it
        // is.
        ScrollTo(scrollX, static_cast<int>(std::clamp<int64_t>(n, low, high)), false);
    }
}

void Viewer::ScrollTo(int x, int y, bool updateShownPage) {
    if (!viewWindow) return;
    if (book) {
        ScrollBookTo(x, y);
        return;
    }
    if (SinglePageActive(*this) && updateShownPage) {
        int low, high;
        PageScrollRange(shownPage, low, high);
        // A target outside the shown page's range picks the page whose range lies nearest to it.
        if (y < low || y > high) shownPage = PageForScrollY(y);
    }
    const int oldX = scrollX, oldY = scrollY;
    const int oldPage = shownPage;
    scrollX = x;
    scrollY = y;
    // This clamps the requested position, so the comparison that follows sees the values actually
    // used.
    UpdateScrollBars();
    // An unchanged position returns early, which skips the repaint, the render requests and the
    // position report.
    if (scrollX == oldX && scrollY == oldY && shownPage == oldPage) return;
    if ((SinglePage && ZoomMode != 0 && !book) || badgeVisible) // the badge stays where it is
        InvalidateRect(viewWindow, nullptr, FALSE);
    else
        ScrollWindowEx(viewWindow, oldX - scrollX, oldY - scrollY, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
    RequestRenders();
    // Paints the view at once instead of waiting for a later WM_PAINT.
    UpdateWindow(viewWindow);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
    UpdateSidebarCurrent();
    ReportPosition();
}

void Viewer::ReportPosition() {
    const int CH = ClientSize(*this).cy;
    int64_t percent = 0;
    const int64_t range = int64_t(contentHeight) - CH;
    // The scroll position as a percentage of the scrollable height. Content that does not scroll
    // reports 0.
    if (range >= 1) percent = int64_t(scrollY) * 100 / range;
    const int count = PageCount();
    // In single-page mode the page index gives the percentage instead: index 2 of 5 pages gives 2
    // × 100 / 4 = 50.
    if (SinglePage && ZoomMode != 0 && !book && count >= 2) percent = int64_t(shownPage) * 100 / (count - 1);
    percent = std::clamp<int64_t>(percent, 0, 100);
    // Low word the percentage, the word above it 0xFFFE; the 64-bit build sets all higher bits too.
    const WPARAM wParam =
        static_cast<WPARAM>(static_cast<LONG_PTR>(static_cast<LONG>(0xFFFE0000u | static_cast<unsigned>(percent))));
    // Timer 13 saves the position. It runs only when remembering is on and no restore is still
    // pending.
    const bool timer = RememberPage && loadState == LoadShown && pendingPosition < 0 && mainWindow;
    if (book) {
        // A book scrolls in many small steps: the host hears of a changed percentage, and the saving
        // timer starts again when the chapter it saves changed (each call asks the window system).
        if (hostWindow && percent != reportedBookPercent)
            PostMessageW(hostWindow, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(mainWindow));
        reportedBookPercent = static_cast<int>(percent);
        if (timer && currentChapter != savedTimerChapter) SetTimer(mainWindow, 13, 2000, nullptr);
        if (timer) savedTimerChapter = currentChapter;
        return;
    }
    if (hostWindow) PostMessageW(hostWindow, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(mainWindow));
    // Each report restarts the two-second timer, so the save happens only once scrolling has
    // paused.
    if (timer) SetTimer(mainWindow, 13, 2000, nullptr);
}

void Viewer::SetPercent(int percent) {
    if (book) {
        reportedBookPercent = -1; // the host set its own: the next position is reported whatever it is
        const int count = static_cast<int>(book->chapterTitles.size());
        if (count == 0) return;
        // Maps the percentage to a chapter, capped at the last one: 50% of 7 chapters gives
        // chapter 3.
        const int chapter = std::min(static_cast<int>(int64_t(percent) * count / 100), count - 1);
        if (chapter != currentChapter) GoToChapter(chapter, 0, std::wstring());
        return;
    }
    const int count = PageCount();
    if (SinglePage && ZoomMode != 0 && count > 0) {
        // Single-page mode maps the percentage to a page index: 50% of 11 pages gives page 5.
        GoToPage(static_cast<int>(int64_t(percent) * (count - 1) / 100));
        return;
    }
    const int CH = ClientSize(*this).cy;
    const int64_t y = int64_t(percent) * (int64_t(contentHeight) - CH) / 100;
    ScrollTo(scrollX, static_cast<int>(std::clamp<int64_t>(y, INT_MIN / 2, INT_MAX / 2)), true);
}

void Viewer::SetSinglePage(bool on) {
    if (SinglePage == on) return;
    const bool pages = loadState == LoadShown && PageCount() > 0;
    // The page is read before the mode flips, because CurrentPage answers differently in each
    // mode.
    const int index = pages ? CurrentPage() : 0;
    SinglePage = on;
    shownPage = index;
    SaveSettings();
    if (pages && !book) {
        if (on) {
            // Turning single-page mode on keeps the position anchored on shownPage, which was just
            // set to the current page.
            Layout(true);
        } else {
            Layout(false);
            if (index < static_cast<int>(pageTop.size())) {
                // Going back to continuous mode puts the page's top just below the view's top
                // edge.
                ScrollTo(scrollX, pageTop[index] - pageview::Dips(*this, 5), true);
                if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
            }
        }
        // The render cache is cleared whenever the mode changes.
        ClearRenderCache();
        RequestRenders();
        UpdateSidebarCurrent();
        ReportPosition();
    }
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}
