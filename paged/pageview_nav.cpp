// Page view: zoom around a fixed point, going to pages and link targets with a Back history,
// quarter turns of pages, and the placement of the link tooltip.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cmath>

#include "paged/pageview.h"
#include "shell/viewer.h"

using pageview::ClientSize;
using pageview::Dips;
using pageview::HasPages;
using pageview::Margin;
using pageview::SinglePageActive;

namespace {

// The Back history keeps at most this many positions. The oldest is dropped first.
constexpr size_t kBackStackLimit = 50;

void PushBack(Viewer& v) {
    // Only the vertical scroll position is recorded.
    v.backStack.push_back(v.scrollY);
    if (v.backStack.size() > kBackStackLimit) v.backStack.erase(v.backStack.begin());
}

} // namespace

void Viewer::SetZoomMode(int mode, int percent, const POINT* anchor) {
    const SIZE client = ClientSize(*this);
    const int CW = client.cx, CH = client.cy;
    POINT a;
    // When no anchor is given, the centre of the view is used in single-page mode and the top
    // centre otherwise.
    if (anchor)
        a = *anchor;
    else if (SinglePageActive(*this))
        a = POINT{CW / 2, CH / 2};
    else
        a = POINT{CW / 2, 0};

    const bool anchored = HasPages(*this);
    int k = 0;
    double fx = 0, fy = 0;
    if (anchored) {
        k = SinglePageActive(*this) ? CurrentPage() : PageAtY(a.y + scrollY);
        RECT r = PageRect(k);
        // fx and fy give the anchor's place within page k as fractions of the page's pixel size.
        // They survive the change of scale.
        fx = static_cast<double>(a.x - r.left) / std::max(1L, r.right - r.left);
        fy = static_cast<double>(a.y - r.top) / std::max(1L, r.bottom - r.top);
    }

    ZoomMode = std::clamp(mode, 0, 2);
    // The percentage is clamped and stored only for mode 2. The fit modes leave Zoom unchanged.
    if (ZoomMode == 2) Zoom = std::clamp(percent, 10, 800);
    SaveSettings();
    Layout(false);

    if (anchored && HasPages(*this) && k < PageCount()) {
        shownPage = k;
        const int pw = pagePixelSize[k].cx, ph = pagePixelSize[k].cy;
        const int cw = SinglePageActive(*this) ? pw + 2 * Margin(*this) : contentWidth;
        // Rounded to the nearest pixel, so that the point stays within a pixel of the anchor.
        scrollX = static_cast<int>(std::lround((std::max(cw, CW) - pw) / 2 + pw * fx - a.x));
        scrollY = static_cast<int>(std::lround(pageTop[k] + ph * fy - a.y));
        UpdateScrollBars();
    }
    LayoutMainWindow();
    UpdateSidebarCurrent();
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
    RequestRenders();
}

void Viewer::GoToPage(int page) {
    if (!HasPages(*this)) return;
    page = std::clamp(page, 0, PageCount() - 1);
    // The current position is saved before the jump, so GoBack can return to it.
    PushBack(*this);
    ScrollTo(scrollX, pageTop[page] - Dips(*this, 5), true);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}

void Viewer::GoToLinkTarget(int targetPage, float targetY, bool pushBack) {
    if (!HasPages(*this) || targetPage < 0 || targetPage >= PageCount()) return;
    if (pushBack) PushBack(*this);
    int y = pageTop[targetPage] - Dips(*this, 5);
    // targetY is in points from the page top. It is used only on unrotated pages, and the offset
    // is capped at the page's height.
    if (targetY > 0 && std::isfinite(targetY) && rotations[targetPage] == 0) {
        const double offset = std::min<double>(PageScale(targetPage) * targetY, pagePixelSize[targetPage].cy);
        y = static_cast<int>(offset) + pageTop[targetPage] - Dips(*this, 8);
    }
    ScrollTo(scrollX, y, true);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}

void Viewer::GoBack() {
    if (backStack.empty()) return;
    const int y = backStack.back();
    // The popped position is not pushed again, so GoBack walks the history back.
    backStack.pop_back();
    ScrollTo(scrollX, y, true);
}

void Viewer::RotatePages(int quarterTurns, bool allPages) {
    if (loadState != LoadShown || !document || book || PageCount() == 0 ||
        rotations.size() != static_cast<size_t>(PageCount()))
        return;
    // Taking quarterTurns modulo 4 twice and adding 4 keeps the result in 0–3 even for negative
    // turns: r = 0 and −1 give 3.
    auto turn = [quarterTurns](uint8_t r) { return static_cast<uint8_t>(((r + quarterTurns % 4) % 4 + 4) % 4); };
    if (allPages) {
        for (uint8_t& r : rotations) r = turn(r);
        ClearRenderCache();
        Layout(true);
    } else {
        const int k = CurrentPage();
        rotations[k] = turn(rotations[k]);
        // The loop walks backwards so that erasing an entry does not skip the entry after it.
        for (size_t i = renderCache.size(); i-- > 0;) {
            RenderResult& e = renderCache[i];
            if (e.page != k) continue;
            if (e.bitmap) {
                const uint64_t bytes = uint64_t(std::max(0, e.clipRight - e.clipLeft)) *
                                       uint64_t(std::max(0, e.clipBottom - e.clipTop)) * 4;
                // The cached bytes are width × height × 4 of the clip. They are taken off the
                // cache's total, which never drops below zero.
                renderCacheBytes -= std::min(bytes, renderCacheBytes);
            }
            renderCache.erase(renderCache.begin() + static_cast<ptrdiff_t>(i));
        }
        pendingRequests.clear();
        Layout(true);
        if (HasPages(*this)) {
            const int CH = ClientSize(*this).cy;
            // The view scrolls to the turned page only when its top is above the view or in the
            // lower half of it.
            if (pageTop[k] < scrollY || pageTop[k] > scrollY + CH / 2)
                ScrollTo(scrollX, pageTop[k] - Dips(*this, 5), true);
        }
    }
    UpdateSidebarCurrent();
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}

void Viewer::ResetRotation() {
    if (loadState != LoadShown || !document || book) return;
    std::fill(rotations.begin(), rotations.end(), 0);
    ClearRenderCache();
    Layout(true);
    UpdateSidebarCurrent();
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}

void Viewer::RotateRect(int page, float rect[4]) const {
    if (page < 0 || page >= static_cast<int>(rotations.size()) || !document ||
        page >= static_cast<int>(document->pageSizes.size()))
        return;
    // Maps the rectangle from unrotated page points into the turned page. One turn sends (x, y) to
    // (H − y, x): on a 612 × 792 page, (100, 50) becomes (742, 100).
    const int rotation = rotations[page] & 3;
    if (rotation == 0) return;
    const float W = document->pageSizes[page].width, H = document->pageSizes[page].height;
    float x[2] = {rect[0], rect[2]}, y[2] = {rect[1], rect[3]};
    for (int i = 0; i < 2; ++i) {
        float nx, ny;
        if (rotation == 1)
            nx = H - y[i], ny = x[i];
        else if (rotation == 2)
            nx = W - x[i], ny = H - y[i];
        else
            nx = y[i], ny = W - x[i];
        x[i] = nx;
        y[i] = ny;
    }
    // Only the two corners are mapped, so the result is normalised to give left ≤ right and top ≤
    // bottom.
    rect[0] = std::min(x[0], x[1]);
    rect[1] = std::min(y[0], y[1]);
    rect[2] = std::max(x[0], x[1]);
    rect[3] = std::max(y[0], y[1]);
}

void Viewer::PlaceTooltipAtCursor() {
    if (!linkTooltip || !viewWindow) return;
    TOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    ti.hwnd = viewWindow;
    ti.uId = 1;
    // Empty text hides the tracking tooltip.
    if (linkTooltipText.empty()) {
        SendMessageW(linkTooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
        return;
    }
    ti.lpszText = linkTooltipText.data();
    SendMessageW(linkTooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    POINT p = {};
    GetCursorPos(&p);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    RECT work = {INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};
    // If the monitor cannot be queried, the work area stays a huge rectangle, which leaves the
    // position untouched.
    if (GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &mi)) work = mi.rcWork;
    int x = p.x + Dips(*this, 14), y = p.y + Dips(*this, 20);
    SendMessageW(linkTooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
    SendMessageW(linkTooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    RECT tip = {};
    // The size is read after activation, once the new text has been set.
    GetWindowRect(linkTooltip, &tip);
    const int w = tip.right - tip.left, h = tip.bottom - tip.top;
    if (x + w > work.right) x = work.right - w;
    x = std::max<int>(x, work.left);
    // A tip that would run below the work area flips above the cursor. If it still does not fit,
    // it is pinned to the bottom edge, but never above the top edge.
    if (y + h > work.bottom) y = p.y - Dips(*this, 8) - h;
    y = std::max<int>(y, work.top);
    if (y + h > work.bottom) y = std::max<int>(work.top, work.bottom - h);
    // The window is moved only when its position differs from the one it was given.
    if (x != tip.left || y != tip.top)
        SetWindowPos(linkTooltip, HWND_TOPMOST, x, y, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE);
}
