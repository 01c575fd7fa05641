// Page view: which pages and tiles the engine renders and in which order, the bitmap cache with
// its budget, and the text and link layers of pages (hit tests, links, the link tooltip, words).
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include "paged/engine.h"
#include "paged/pageview.h"
#include "settings/language.h"
#include "settings/theme.h"
#include "shell/viewer.h"

using pageview::ClientSize;
using pageview::HasPages;

namespace {

// The number of pages whose text CachedPageText keeps loaded at once; past that, the page loaded
// earliest is dropped unless it holds the selection's anchor or end.
constexpr size_t kTextCachePages = 40;

// Bytes of a 32-bit bitmap of the clip, 4 per pixel; an empty or inverted clip counts 0. A 256 by
// 512 clip gives 524288 bytes.
uint64_t ClipBytes(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return 0;
    return uint64_t(right - left) * uint64_t(bottom - top) * 4;
}

// A result without a bitmap (a failure marker) costs nothing against the cache budget.
uint64_t EntryBytes(const RenderResult& e) {
    return e.bitmap ? ClipBytes(e.clipLeft, e.clipTop, e.clipRight, e.clipBottom) : 0;
}

// Rounds toward zero to a multiple of 256: 700 gives 512, and -300 gives -256, which callers then
// clamp with max(0, ...).
int Trunc256(int v) { return v / 256 * 256; }

// What one call of RequestRenders shares among its requests.
struct RequestContext {
    int clientWidth = 0, clientHeight = 0;
    bool dark = false;
    COLORREF background = 0, text = 0;
    bool invert = false, keepImages = false;
    // Requests in priority order; RequestRenders compares this list with pendingRequests to decide
    // whether the engine's queue must change.
    std::vector<RenderRequest> list;
};

// Adds no request when the page is out of range, when a cached entry already covers the needed
// area, or when a prefetch would exceed the budget. A page above the tile thresholds is rendered
// only as a tile around its visible part, and is never prefetched.
void AddRenderRequest(Viewer& v, int page, bool prefetch, RequestContext& ctx) {
    if (page < 0 || page >= v.PageCount()) return;
    const int W = v.pagePixelSize[page].cx, H = v.pagePixelSize[page].cy;
    RECT wanted = {0, 0, W, H};
    RECT needed = wanted;
    if (double(W) * double(H) > pageview::kTileAbovePixels || W > pageview::kTileAboveSide ||
        H > pageview::kTileAboveSide) {
        if (prefetch) return;
        // The needed part is the page area inside the client area, in page pixels. With the page
        // rectangle's left at -300, a client width of 1000 and W 2000, needed runs from 300 to
        // 1300.
        const RECT r = v.PageRect(page);
        const int CW = ctx.clientWidth, CH = ctx.clientHeight;
        needed.left = std::max<LONG>(0, -r.left);
        needed.top = std::max<LONG>(0, -r.top);
        needed.right = static_cast<LONG>(std::min<int64_t>(W, int64_t(CW) - r.left));
        needed.bottom = static_cast<LONG>(std::min<int64_t>(H, int64_t(CH) - r.top));
        if (needed.right <= needed.left || needed.bottom <= needed.top) return;
        // The wanted tile reaches half a client further on each side and snaps outward to the 256
        // grid, so small scrolls stay inside it. Continuing the example: the left edge is
        // Trunc256(300 - 500) = 0, and the right edge is Trunc256(500 + 1300 + 255) = 2048, capped
        // at 2000.
        wanted.left = std::max(0, Trunc256(needed.left - CW / 2));
        wanted.top = std::max(0, Trunc256(needed.top - CH / 2));
        // The sum is formed in 64 bits and capped at INT_MAX so it cannot overflow int.
        wanted.right = std::min(W, Trunc256(static_cast<int>(std::min<int64_t>(
                                       int64_t(CW / 2) + needed.right + 255, INT_MAX))));
        wanted.bottom = std::min(H, Trunc256(static_cast<int>(std::min<int64_t>(
                                        int64_t(CH / 2) + needed.bottom + 255, INT_MAX))));
    }
    const int zoomKey = v.PageZoomKey(page);
    // A hit is an entry of the same page, zoom key and colour flags whose clip contains the needed
    // area; its stamp is refreshed for least-recently-used eviction and no request is made.
    for (RenderResult& e : v.renderCache) {
        if (e.page == page && e.zoomKey == zoomKey && e.dark == ctx.dark && e.invert == ctx.invert &&
            e.keepImages == ctx.keepImages && e.clipLeft <= needed.left && e.clipTop <= needed.top &&
            e.clipRight >= needed.right && e.clipBottom >= needed.bottom) {
            e.useStamp = ++v.cacheClock;
            return;
        }
    }
    // A prefetch is only worth asking for if a whole-page bitmap still fits the budget.
    if (prefetch && v.renderCacheBytes + ClipBytes(0, 0, W, H) > pageview::kCacheBudget) return;

    RenderRequest q;
    q.page = page;
    q.zoomKey = zoomKey;
    q.pageWidth = W;
    q.pageHeight = H;
    // A page without a rotations entry is rendered unrotated.
    q.rotation = page < static_cast<int>(v.rotations.size()) ? v.rotations[page] : 0;
    q.clipLeft = wanted.left;
    q.clipTop = wanted.top;
    q.clipRight = wanted.right;
    q.clipBottom = wanted.bottom;
    q.dark = ctx.dark;
    q.background = ctx.background;
    q.text = ctx.text;
    q.invert = ctx.invert;
    q.keepImages = ctx.keepImages;
    // Page images are gathered only when dark pages keep their images, and they travel with the
    // request.
    if (ctx.dark && ctx.keepImages && v.document) v.document->GetPageImages(page, q.images);
    ctx.list.push_back(std::move(q));
}

// RequestRenders treats two lists as equal when every pair matches on these fields: page, zoom
// key, rotation, dark flag and clip.
bool SameRequest(const RenderRequest& a, const RenderRequest& b) {
    return a.page == b.page && a.zoomKey == b.zoomKey && a.rotation == b.rotation && a.dark == b.dark &&
           a.clipLeft == b.clipLeft && a.clipTop == b.clipTop && a.clipRight == b.clipRight &&
           a.clipBottom == b.clipBottom;
}

// Whether a result's bitmap really is a top-down 32-bit DIB of its clip's size.
bool BitmapMatchesClip(const RenderResult& r) {
    // The pixel pointer must be set and must be the DIB's own bits. GetObjectW fills a whole
    // DIBSECTION only for a DIB section, so any other bitmap fails here.
    if (!r.bitmap || !r.pixels) return false;
    DIBSECTION ds = {};
    if (GetObjectW(r.bitmap, sizeof ds, &ds) != sizeof ds) return false;
    // The height is compared by absolute value, so a negative (top-down) height and a positive one
    // both pass.
    return ds.dsBm.bmBitsPixel == 32 && ds.dsBm.bmWidth == r.clipRight - r.clipLeft &&
           std::abs(ds.dsBmih.biHeight) == r.clipBottom - r.clipTop && ds.dsBm.bmBits == r.pixels;
}

// Page points of a view point on page k with view rectangle r, mapped back to the unrotated page.
void ViewToPagePoints(const Viewer& v, int k, const RECT& r, POINT p, float& x, float& y) {
    // The scale is view pixels per page point: with a scale of 2, a point 100 pixels right of the
    // page's left edge lies at 50 points.
    const double scale = v.PageScale(k);
    float sx = static_cast<float>((p.x - r.left) / scale);
    float sy = static_cast<float>((p.y - r.top) / scale);
    x = sx;
    y = sy;
    // Without a rotations entry or a document, the unrotated view-derived points are returned as
    // they are.
    if (k < 0 || k >= static_cast<int>(v.rotations.size()) || !v.document) return;
    const float W = v.document->pageSizes[k].width, H = v.document->pageSizes[k].height;
    // The low two bits count quarter turns. For case 1 with H = 800, the view-derived point (100,
    // 50) maps to (50, 700) on the unrotated page.
    switch (v.rotations[k] & 3) {
    case 1: x = sy, y = H - sx; break;
    case 2: x = W - sx, y = H - sy; break;
    case 3: x = W - sy, y = sx; break;
    default: break;
    }
}

// Code points of the Hebrew through Arabic blocks and of the presentation forms. HitTestText flips
// the before/after choice for these characters.
bool IsRightToLeft(wchar_t c) { return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFEFF); }

// Every code point from U+0300 up counts as a word character, not only letters, so combining marks
// and all such characters join words.
bool IsWordChar(wchar_t c) { return std::iswalnum(c) || c == L'_' || c >= 0x0300; }

// Ordinal, case-insensitive comparison of only the first wcslen(prefix) characters; a shorter
// string fails before any comparison.
bool StartsWithNoCase(const std::wstring& s, const wchar_t* prefix) {
    size_t n = wcslen(prefix);
    return s.size() >= n && CompareStringOrdinal(s.c_str(), static_cast<int>(n), prefix, static_cast<int>(n), TRUE) ==
                                CSTR_EQUAL;
}

} // namespace

// The priority order is the page under the client's centre, then the other visible pages, then one
// prefetch after and one before. The engine's queue is replaced only when this list differs from
// pendingRequests, so repeated calls leave its work in progress alone.
void Viewer::RequestRenders() {
    if (loadState != LoadShown || !engine || !HasPages(*this)) return;
    const SIZE client = ClientSize(*this);
    RequestContext ctx;
    ctx.clientWidth = client.cx;
    ctx.clientHeight = client.cy;
    // Dark pages need both the setting and a dark theme. The text colour is BlendColor of the page
    // and text colours with weight 0.9.
    ctx.dark = DarkPages && theme.dark;
    ctx.background = theme.colors[ColPage];
    ctx.text = BlendColor(ctx.background, theme.colors[ColText], 0.9);
    ctx.invert = DarkInvert;
    // Images are never kept while colours are inverted.
    ctx.keepImages = KeepImages && !DarkInvert;

    int first, last;
    VisiblePageRange(first, last);
    // This is the page at the vertical centre of the client area; the 64-bit sum is capped at
    // INT_MAX.
    const int middle = PageAtY(static_cast<int>(std::min<int64_t>(int64_t(scrollY) + client.cy / 2, INT_MAX)));
    AddRenderRequest(*this, middle, false, ctx);
    for (int p = first; p <= last; ++p)
        if (p != middle) AddRenderRequest(*this, p, false, ctx);
    // The neighbours may be out of range (last + 1 past the end, or first - 1 = -1);
    // AddRenderRequest's range check drops them.
    AddRenderRequest(*this, last + 1, true, ctx);
    AddRenderRequest(*this, first - 1, true, ctx);

    // Same length with every pair matching by SameRequest means nothing changed, so the engine is
    // not touched.
    if (ctx.list.size() == pendingRequests.size() &&
        std::equal(ctx.list.begin(), ctx.list.end(), pendingRequests.begin(), SameRequest))
        return;
    engine->ReplaceQueue(ctx.list);
    pendingRequests = std::move(ctx.list);
}

// Results for pages outside this document are dropped. Results drawn at a rotation that is no
// longer current are Reset, releasing their bitmap. All others go to CacheRenderResult. After
// anything is cached, the view repaints and the requests are rebuilt against the changed cache.
void Viewer::TakeRenderResults() {
    if (!engine) return;
    std::vector<RenderResult> results;
    engine->TakeResults(results);
    bool taken = false;
    for (RenderResult& r : results) {
        if (r.page < 0 || r.page >= PageCount()) continue; // not of this document: dropped with its bitmap
        const int rotation = r.page < static_cast<int>(rotations.size()) ? rotations[r.page] : 0;
        if (r.rotation != rotation) {
            r.Reset();
            continue;
        }
        // Only failure markers are dropped for a stale zoom key; a bitmap at an older zoom key
        // still goes into the cache.
        if (!r.bitmap && r.zoomKey != PageZoomKey(r.page)) continue;
        CacheRenderResult(r);
        taken = true;
    }
    if (taken) {
        if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
        RequestRenders();
    }
}

void Viewer::CacheRenderResult(RenderResult& result) {
    // Drawn in another colour mode (asked for before the mode changed): refused with its bitmap.
    if (result.keepImages != (KeepImages && !DarkInvert) || result.invert != DarkInvert) {
        result.Reset();
        return;
    }
    // A bitmap that does not match its clip would be read beyond its end when painted: keep
    // the result as a failure marker instead.
    if (result.bitmap && !BitmapMatchesClip(result)) result.Reset();
    // A negative-width or negative-height clip is collapsed to zero, so byte counts and
    // containment tests stay consistent.
    if (result.clipRight < result.clipLeft) result.clipRight = result.clipLeft;
    if (result.clipBottom < result.clipTop) result.clipBottom = result.clipTop;

    // Every entry of the same page, zoom key and colour flags whose clip lies inside the new clip
    // is superseded and removed. The loop walks backwards so erasing does not skip entries. The
    // byte subtraction is clamped so the unsigned total cannot wrap.
    for (size_t i = renderCache.size(); i-- > 0;) {
        const RenderResult& e = renderCache[i];
        if (e.page == result.page && e.zoomKey == result.zoomKey && e.dark == result.dark &&
            e.invert == result.invert && e.keepImages == result.keepImages && e.clipLeft >= result.clipLeft &&
            e.clipTop >= result.clipTop && e.clipRight <= result.clipRight && e.clipBottom <= result.clipBottom) {
            renderCacheBytes -= std::min(EntryBytes(e), renderCacheBytes);
            renderCache.erase(renderCache.begin() + static_cast<ptrdiff_t>(i));
        }
    }
    result.useStamp = ++cacheClock;
    renderCacheBytes += EntryBytes(result);
    // These values are copied before the result is moved into the cache, because the pending match
    // below needs them.
    const int page = result.page, zoomKey = result.zoomKey, rotation = result.rotation;
    const int l = result.clipLeft, t = result.clipTop, r = result.clipRight, b = result.clipBottom;
    renderCache.push_back(std::move(result));
    // Only the first pending request matching this result is removed, so it no longer counts as
    // outstanding.
    for (auto it = pendingRequests.begin(); it != pendingRequests.end(); ++it) {
        if (it->page == page && it->zoomKey == zoomKey && it->rotation == rotation && it->clipLeft == l &&
            it->clipTop == t && it->clipRight == r && it->clipBottom == b) {
            pendingRequests.erase(it);
            break;
        }
    }
    TrimRenderCache();
}

// While the cache is over budget, the bitmap entry with the lowest useStamp is evicted. Failure
// markers are skipped, and so are visible pages at their current zoom key. When no entry
// qualifies, the loop stops, so visible pages alone can keep the cache over budget.
void Viewer::TrimRenderCache() {
    int first, last;
    VisiblePageRange(first, last);
    while (renderCacheBytes > pageview::kCacheBudget && !renderCache.empty()) {
        size_t victim = renderCache.size();
        for (size_t i = 0; i < renderCache.size(); ++i) {
            const RenderResult& e = renderCache[i];
            if (!e.bitmap) continue;
            if (e.page >= first && e.page <= last && e.zoomKey == PageZoomKey(e.page)) continue;
            if (victim == renderCache.size() || e.useStamp < renderCache[victim].useStamp) victim = i;
        }
        if (victim == renderCache.size()) break;
        renderCacheBytes -= std::min(EntryBytes(renderCache[victim]), renderCacheBytes);
        renderCache.erase(renderCache.begin() + static_cast<ptrdiff_t>(victim));
    }
}

// Pending requests are cleared too, so the next RequestRenders sends a fresh queue to the engine.
void Viewer::ClearRenderCache() {
    renderCache.clear();
    renderCacheBytes = 0;
    pendingRequests.clear();
}

// Returns a pointer into pageTextCache, loading the page from the document on a miss. The boxes
// are padded with zeros to four floats per character; a zero box fails the left < right test and
// is skipped by the hit tests. The load also fills pageStrings when the page's string is not yet
// cached.
const PageText* Viewer::CachedPageText(int page) {
    if (!document || !document->HasTextLayer() || page < 0 || page >= PageCount()) return nullptr;
    auto found = pageTextCache.find(page);
    if (found != pageTextCache.end()) return &found->second;
    PageText text;
    document->GetPageText(page, text);
    if (text.boxes.size() < text.text.size() * 4) text.boxes.resize(text.text.size() * 4, 0.0f);
    if (page < static_cast<int>(pageStringCached.size()) && !pageStringCached[page]) {
        pageStrings[page] = text.text;
        pageStringCached[page] = 1;
    }
    pageTextCache.emplace(page, std::move(text));
    pageTextOrder.push_back(page);
    // An evicted page that is a selection endpoint leaves the order list but stays in the map.
    if (pageTextOrder.size() > kTextCachePages) {
        const int old = pageTextOrder.front();
        pageTextOrder.erase(pageTextOrder.begin());
        if (old != selAnchorPage && old != selEndPage) pageTextCache.erase(old);
    }
    found = pageTextCache.find(page);
    return found != pageTextCache.end() ? &found->second : nullptr;
}

// Fills the page's string lazily, from the text cache if present, otherwise by a fresh
// GetPageText. Without a text layer, or for a page outside either vector, it returns a shared
// empty string.
const std::wstring& Viewer::PageString(int page) {
    static const std::wstring empty;
    if (!document || !document->HasTextLayer() || page < 0 || page >= static_cast<int>(pageStrings.size()) ||
        page >= static_cast<int>(pageStringCached.size()))
        return empty;
    if (!pageStringCached[page]) {
        auto found = pageTextCache.find(page);
        if (found != pageTextCache.end()) {
            pageStrings[page] = found->second.text;
        } else {
            PageText text;
            document->GetPageText(page, text);
            pageStrings[page] = std::move(text.text);
        }
        pageStringCached[page] = 1;
    }
    return pageStrings[page];
}

// Uses the current page in single-page mode, otherwise the page under the point. A point below
// that page's rectangle, in the gap, goes to the next page. When the page has no text, a
// non-strict call answers index 0 on that page.
bool Viewer::HitTestText(POINT point, int& page, int& index, bool strict) {
    if (!HasPages(*this)) return false;
    const int count = PageCount();
    int k = IsSinglePageMode() ? CurrentPage() : PageAtY(point.y + scrollY);
    RECT r = PageRect(k);
    if (!IsSinglePageMode() && point.y >= r.bottom && k + 1 < count) {
        ++k;
        r = PageRect(k);
    }
    const PageText* t = CachedPageText(k);
    if (!t || t->text.empty()) {
        if (strict) return false;
        page = k;
        index = 0;
        return true;
    }
    float x, y;
    ViewToPagePoints(*this, k, r, point, x, y);
    double best = 1e30;
    int bestIndex = -1;
    const size_t n = std::min(t->text.size(), t->boxes.size() / 4);
    for (size_t i = 0; i < n; ++i) {
        const float* b = &t->boxes[i * 4];
        if (!(b[0] < b[2])) continue;
        double dx = x < b[0] ? b[0] - x : (x > b[2] ? x - b[2] : 0);
        double dy = y < b[1] ? b[1] - y : (y > b[3] ? y - b[3] : 0);
        // Vertical distance weighs four times horizontal distance, so boxes on the same line win.
        // A box 10 points to the side scores 10, while one 3 points above scores 12.
        double score = dy * 4 + dx;
        if (score < best) best = score, bestIndex = static_cast<int>(i);
    }
    if (bestIndex < 0) return false;
    const float* b = &t->boxes[static_cast<size_t>(bestIndex) * 4];
    // In strict mode the nearest box must lie within 0.6 of its own height; otherwise there is no
    // hit.
    if (strict && best > 0.6 * (b[3] - b[1])) return false;
    // The index lands after the character when the point is right of its midpoint; right-to-left
    // characters swap the two sides.
    bool after = x > (b[0] + b[2]) * 0.5f;
    if (IsRightToLeft(t->text[bestIndex])) after = !after;
    page = k;
    index = bestIndex + (after ? 1 : 0);
    return true;
}

// Links are fetched on every call. The answer is the first link whose rectangle, in unrotated page
// points and with its edges included, contains the point. Points outside the page rectangle never
// hit.
bool Viewer::HitTestLink(POINT point, PageLink& out) {
    if (!HasPages(*this) || !document) return false;
    const int k = IsSinglePageMode() ? CurrentPage() : PageAtY(point.y + scrollY);
    const RECT r = PageRect(k);
    if (!PtInRect(&r, point)) return false;
    std::vector<PageLink> links;
    document->GetPageLinks(k, links);
    float x, y;
    ViewToPagePoints(*this, k, r, point, x, y);
    for (const PageLink& link : links) {
        if (x >= link.left && x <= link.right && y >= link.top && y <= link.bottom) {
            out = link;
            return true;
        }
    }
    return false;
}

// Clears the tooltip first. A link with an empty uri jumps inside the document; any other link
// goes through LinkToOpen with ftp allowed, and a refused one only beeps.
void Viewer::ActivateLink(const PageLink& link) {
    linkTooltipText.clear();
    PlaceTooltipAtCursor();
    if (link.uri.empty()) {
        GoToLinkTarget(link.targetPage, link.targetY, true);
        return;
    }
    const std::wstring url = LinkToOpen(link.uri, true);
    if (url.empty()) {
        MessageBeep(MB_ICONWARNING);
        return;
    }
    ShellExecuteW(mainWindow, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::wstring LinkToOpen(const std::wstring& uri, bool allowFtp, bool allowBareHost) {
    // An empty uri or one over 2048 characters is refused.
    if (uri.empty() || uri.size() > 2048) return L"";
    std::wstring url = uri;
    const bool known = StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://") ||
                       StartsWithNoCase(url, L"mailto:") || (allowFtp && StartsWithNoCase(url, L"ftp://"));
    if (!known) {
        if (!allowBareHost) return L"";
        // Only a bare host name gets http://: no other scheme, no path, share or device name.
        // A colon before the first dot or slash: a scheme or a drive letter (a port comes later).
        const size_t colon = url.find(L':');
        // Without any dot or slash, find_first_of returns npos, so any colon at all counts as a
        // scheme. For "c:stuff.txt" the colon is at 1, before the dot at 7, so it is refused.
        const bool otherScheme = colon != std::wstring::npos && colon < url.find_first_of(L"./");
        const bool path = url.find(L'\\') != std::wstring::npos || url.find(L'/') == 0;
        const bool noDot = url.find(L'.') == std::wstring::npos;
        const bool blank = url.find_first_of(L" \t\r\n") != std::wstring::npos;
        if (otherScheme || path || noDot || blank) return L"";
        url = L"http://" + url;
    }
    // One URL for the handler: nothing in it can end or split a quoted argument.
    std::wstring out;
    out.reserve(url.size());
    for (wchar_t c : url) {
        // Control characters, space, the double quote and DEL become %XX, so a space gives %20.
        // The four-character buffer holds the percent sign, two hex digits and the terminator.
        if (c <= 0x20 || c == L'"' || c == 0x7F) {
            wchar_t buf[4];
            swprintf(buf, 4, L"%%%02X", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// The tooltip text is the uri, or the translated page label with the 1-based target page. A null
// link clears the hover state and sets the target page to -1. The tooltip is only placed again
// when its text changes.
void Viewer::ShowLinkTooltip(const PageLink* link) {
    std::wstring text;
    if (link) {
        if (!link->uri.empty())
            text = link->uri;
        else
            text = std::wstring(Translate(L"Seite ", L"Page ")) + std::to_wstring(link->targetPage + 1);
        hoveredLink = *link;
        hoverLink = true;
    } else {
        hoveredLink = PageLink();
        hoveredLink.targetPage = -1;
        hoverLink = false;
    }
    if (text != linkTooltipText) {
        linkTooltipText = text;
        PlaceTooltipAtCursor();
    }
}

void Viewer::SelectWordAt(int page, int index) {
    const PageText* t = CachedPageText(page);
    if (!t || t->text.empty()) return;
    const std::wstring& s = t->text;
    // The index is clamped into the text. On a non-word character right after a word, as at a
    // word's end, the word before is taken. A lone non-word character selects just itself. In "ab
    // cd" with index 2, the space steps back to 'b' and selects "ab", characters 0 to 2.
    int i = std::clamp(index, 0, static_cast<int>(s.size()) - 1);
    if (!IsWordChar(s[i]) && i > 0 && IsWordChar(s[i - 1])) --i;
    int start = i, end = i + 1;
    if (IsWordChar(s[i])) {
        while (start > 0 && IsWordChar(s[start - 1])) --start;
        while (end < static_cast<int>(s.size()) && IsWordChar(s[end])) ++end;
    }
    selAnchorPage = selEndPage = page;
    selAnchorChar = start;
    selEndChar = end;
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
}
