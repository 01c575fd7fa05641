// Helpers shared by the page view's source files (layout, navigation, rendering) and the view window.
#pragma once
#include <windows.h>

#include "paged/document.h"
#include "shell/viewer.h"

namespace pageview {

// Render budget of the bitmap cache, and the page size above which a page is rendered in tiles.
constexpr uint64_t kCacheBudget = 33554432;
constexpr double kTileAbovePixels = 24000000.0;
constexpr int kTileAboveSide = 8192;

// The margin around the content and between pages, in pixels.
inline int Margin(const Viewer& v) { return MulDiv(10, v.theme.dpi, 96); }
inline int Dips(const Viewer& v, int dips) { return MulDiv(dips, v.theme.dpi, 96); }

// The view's client size, unclamped (0 x 0 without a view).
inline SIZE ClientSize(const Viewer& v) {
    RECT rc = {};
    if (v.viewWindow) GetClientRect(v.viewWindow, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

// Whether pages are laid out for the open document (load state 1, at least one page).
inline bool HasPages(const Viewer& v) {
    return v.loadState == LoadShown && v.document && !v.document->pageSizes.empty() &&
           v.pageTop.size() == v.document->pageSizes.size() &&
           v.pagePixelSize.size() == v.document->pageSizes.size();
}

// Single-page mode in force: the setting, a shown document with laid-out pages.
inline bool SinglePageActive(const Viewer& v) { return v.IsSinglePageMode() && HasPages(v); }

// A page size in points as the layout uses it: at least one point, at most a million, never NaN.
inline double SafePoints(float value) {
    if (!(value >= 1.0f)) return 1.0;
    if (value > 1.0e6f) return 1.0e6;
    return value;
}

inline int Clamp(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

} // namespace pageview
