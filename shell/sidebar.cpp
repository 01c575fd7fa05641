// The contents panel: the outline of the open document or book as a flat list of rows, indented
// by depth, with chevrons on entries that have children; it follows the reading position.
#include <windows.h>

#include <windowsx.h>

#include <algorithm>
#include <climits>

#include "book/bookview.h"
#include "book/model.h"
#include "paged/document.h"
#include "shell/viewer.h"

// Appends to rows without clearing them, one row per visible item in depth-first order, and
// descends only into expanded items. For example, A (expanded, with children B and C) followed by
// D gives A:0, B:1, C:1, D:0 when depth is 0.
void FlattenOutline(const std::vector<OutlineItem>& items, int depth, std::vector<OutlineRow>& rows) {
    // Depth first with a stack of its own: book outlines can nest thousands of levels deep.
    struct Level {
        // The sibling list being walked. Its rows take the depth field, and next is the index of
        // its first sibling not yet emitted.
        const std::vector<OutlineItem>* items;
        size_t next;
        int depth;
    };
    std::vector<Level> stack;
    stack.push_back(Level{&items, 0, depth});
    while (!stack.empty()) {
        // The back level is fetched again on each pass, so a freshly pushed child list is walked
        // before the parent's remaining siblings.
        Level& level = stack.back();
        if (level.next >= level.items->size()) {
            stack.pop_back();
            continue;
        }
        // next is advanced before any child list is pushed, so when that child list is used up and
        // popped, the parent resumes at the following sibling.
        const OutlineItem& item = (*level.items)[level.next++];
        // The rows toggle the open flags of the items they point to; the outline belongs to its document.
        rows.push_back(OutlineRow{const_cast<OutlineItem*>(&item), level.depth});
        if (item.expanded && !item.children.empty()) {
            const int childDepth = level.depth + 1; // level may move when the stack grows
            stack.push_back(Level{&item.children, 0, childDepth});
        }
    }
}

// Rows point into the outline, so they are rebuilt after every expand or collapse. A document
// takes precedence over a book when both are set. Scroll is clamped again and the current row
// recomputed because the row count changed.
void Viewer::RebuildSidebarRows() {
    outlineRows.clear();
    if (document) FlattenOutline(document->outline, 0, outlineRows);
    else if (book) FlattenOutline(book->outline, 0, outlineRows);
    UpdateSidebarScroll();
    UpdateSidebarCurrent();
    if (panelWindow) InvalidateRect(panelWindow, nullptr, FALSE);
}

// Content height is 8 scaled pixels of padding above and below plus one rowHeight per row, capped
// at INT_MAX/2 to fit an int. For example, 100 rows of 24 give 2416, and a 600-pixel client allows
// scrolling to at most 1816. When the rows are shorter than the client, the clamp yields 0.
void Viewer::UpdateSidebarScroll() {
    if (!panelWindow) return;
    const int64_t total = int64_t(theme.Scale(16)) + int64_t(outlineRows.size()) * theme.rowHeight;
    const int totalPixels = static_cast<int>(std::min<int64_t>(total, INT_MAX / 2));
    RECT rc = {};
    GetClientRect(panelWindow, &rc);
    const int CH = rc.bottom - rc.top;
    panelScroll = std::max(0, std::min(panelScroll, totalPixels - CH));
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    // nMax is the last pixel and is inclusive. With SIF_DISABLENOSCROLL the bar stays visible but
    // disabled when nPage covers the whole range.
    si.nMax = totalPixels - 1 > 0 ? totalPixels - 1 : 0;
    si.nPage = static_cast<UINT>(std::max(0, CH));
    si.nPos = panelScroll;
    SetScrollInfo(panelWindow, SB_VERT, &si, TRUE);
}

// Starts from the previous row. Under the page rule, if no row qualifies, that row stays
// highlighted. With no rows, or no book and no shown pages, nothing changes.
void Viewer::UpdateSidebarCurrent() {
    if (outlineRows.empty()) return;
    int current = panelCurrentRow;
    RECT view = {};
    if (viewWindow) GetClientRect(viewWindow, &view);
    const int viewHeight = view.bottom - view.top;
    if (book) {
        // Book rule: the chapter of each row against the current chapter; inside the current chapter
        // an anchor counts as reached once it lies above one third of the view. While the chapter is
        // not laid out every anchor of it counts as reached.
        const int64_t line = viewHeight / 3 + int64_t(scrollY);
        const LaidOutChapter* shown = FindChapterLayout(currentChapter);
        int c = -1, k = -1;
        for (size_t i = 0; i < outlineRows.size(); ++i) {
            const OutlineItem& item = *outlineRows[i].item;
            // Rows for later chapters or without a target are skipped rather than ending the loop,
            // so rows are judged in outline order, not chapter order.
            if (item.target < 0 || item.target > currentChapter) continue;
            if (item.target < currentChapter) {
                c = k = static_cast<int>(i);
                continue;
            }
            c = static_cast<int>(i);
            // With no layout, g stays 0. With a layout but an anchor missing from the canvas, g is
            // the chapter top.
            int64_t g = 0;
            if (shown) {
                g = shown->top;
                for (const AnchorPosition& a : shown->canvas.anchors) {
                    if (a.id == item.anchor) {
                        g = int64_t(shown->top) + a.y;
                        break;
                    }
                }
            }
            // An unreached anchor falls back to the last reached row. Rows without an anchor count
            // as reached once their chapter is current.
            if (!item.anchor.empty() && line < g) c = k;
            else k = c;
        }
        current = c;
    } else if (loadState == LoadShown && !pageTop.empty()) {
        // Page rule: the last row in outline order whose target lies above one third of the view.
        const double line = scrollY + viewHeight / 3.0 + 1;
        for (size_t i = 0; i < outlineRows.size(); ++i) {
            const OutlineItem& item = *outlineRows[i].item;
            const int p = item.target;
            if (p < 0 || p >= static_cast<int>(pageTop.size())) continue;
            // On a rotated page, or when targetY is not positive, only the page top is compared.
            // Otherwise targetY is scaled to the page's current size.
            const bool turned = p < static_cast<int>(rotations.size()) && rotations[p] != 0;
            const double offset = item.targetY > 0 && !turned ? item.targetY * PageScale(p) : 0.0;
            // No break here: later qualifying rows overwrite earlier ones, so the last match in
            // outline order wins.
            if (line >= pageTop[p] + offset) current = static_cast<int>(i);
        }
    } else {
        return;
    }
    // Repaints only on a change, since this runs on every scroll.
    if (current != panelCurrentRow) {
        panelCurrentRow = current;
        if (panelWindow) InvalidateRect(panelWindow, nullptr, FALSE);
    }
}

// Rows start 8 scaled pixels below the top minus panelScroll. This offset must match rowAt in
// HandleSidebarMessage and the padding counted in UpdateSidebarScroll.
void Viewer::PaintSidebar(HDC hdc, const RECT& client) {
    const COLORREF* c = theme.colors;
    SetDCBrushColor(hdc, c[ColWindow]);
    FillRect(hdc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    RECT edge = {client.right - 1, client.top, client.right, client.bottom};
    SetDCBrushColor(hdc, c[ColBorder]);
    FillRect(hdc, &edge, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));

    const int rowHeight = std::max(1, theme.rowHeight);
    const int left = theme.Scale(6), rightInset = theme.Scale(7);
    const COLORREF other = BlendColor(c[ColWindow], c[ColText], 0.85);
    SetBkMode(hdc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(hdc, theme.fonts[FontUi]);
    int64_t y = int64_t(theme.Scale(8)) - panelScroll;
    // Rows above the client area are skipped without drawing.
    size_t i = 0;
    // Jumps to the first row that is at least partly visible. For example, y = -100 with rowHeight
    // 24 gives i = 4 and y = -4, so row 4 spans -4 to 20. The first test keeps i within the row
    // count.
    if (y + int64_t(outlineRows.size()) * rowHeight > 0 && y < 0) i = static_cast<size_t>((-y) / rowHeight);
    y += int64_t(i) * rowHeight;
    for (; i < outlineRows.size(); ++i) {
        if (y > client.bottom) break;
        const int top = static_cast<int>(y), bottom = top + rowHeight;
        y = bottom;
        if (bottom < 0) continue;
        const RECT box = {left, top, client.right - rightInset, bottom};
        const bool isCurrent = static_cast<int>(i) == panelCurrentRow;
        if (isCurrent) {
            const COLORREF s = theme.dark ? c[ColRaised] : c[ColPressed];
            FillRoundRect(hdc, box, theme.Scale(4), s, s);
            // An accent bar 3 scaled pixels wide and 16 tall, centred on the row's left edge.
            const RECT bar = {left, top + rowHeight / 2 - theme.Scale(8), left + theme.Scale(3),
                              top + rowHeight / 2 + theme.Scale(8)};
            FillRoundRect(hdc, bar, theme.Scale(1), c[ColAccent], c[ColAccent]);
        } else if (static_cast<int>(i) == panelHoverRow) {
            FillRoundRect(hdc, box, theme.Scale(4), c[ColHover], c[ColHover]);
        }
        const OutlineItem& item = *outlineRows[i].item;
        // Each depth level indents 14 scaled pixels. x is capped at INT_MAX/4 so very deep
        // outlines cannot overflow int.
        const int64_t indent = int64_t(theme.Scale(14)) * outlineRows[i].depth;
        const int x = static_cast<int>(std::min<int64_t>(left + theme.Scale(8) + indent, INT_MAX / 4));
        // Only items with children get a chevron, in a 16-pixel cell whose glyph follows the
        // expanded flag. The title starts 20 scaled pixels past x in every case.
        if (!item.children.empty()) {
            const RECT chevron = {x, top, x + theme.Scale(16), bottom};
            DrawCenteredText(hdc, item.expanded ? 0xE70D : 0xE76C, chevron, c[ColTextSecondary],
                             theme.fonts[FontIconSmall]);
        }
        if (!item.title.empty()) {
            RECT text = {x + theme.Scale(20), top, client.right - rightInset - theme.Scale(6), bottom};
            SelectObject(hdc, theme.fonts[FontUi]);
            SetTextColor(hdc, isCurrent ? c[ColText] : other);
            DrawTextW(hdc, item.title.c_str(), static_cast<int>(std::min<size_t>(item.title.size(), INT_MAX)), &text,
                      DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
        }
    }
    SelectObject(hdc, oldFont);
}

LRESULT Viewer::HandleSidebarMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    const int rowHeight = std::max(1, theme.rowHeight);
    // Inverts the paint layout. For example, y=50, scroll 0, an 8-pixel margin and rowHeight 24
    // give 42/24 = row 1. Points above the first row or past the last one give -1.
    auto rowAt = [&](int y) {
        const int64_t at = int64_t(y) + panelScroll - theme.Scale(8);
        if (at < 0) return -1;
        const int64_t r = at / rowHeight;
        return r < static_cast<int64_t>(outlineRows.size()) ? static_cast<int>(r) : -1;
    };
    auto scrolled = [&] {
        UpdateSidebarScroll();
        InvalidateRect(panelWindow, nullptr, FALSE);
    };
    switch (message) {
    case WM_SIZE:
        UpdateSidebarScroll();
        return 0;
    // Skips erasing because the buffered paint fills the whole client, which avoids flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        BufferedPaint paint;
        HDC dc = paint.Begin(panelWindow);
        PaintSidebar(dc, paint.client());
        paint.End();
        return 0;
    }
    case WM_KEYDOWN:
        // Keys the shortcut handler does not take are posted on to the host window.
        if (!HandleShortcutKey(wParam) && hostWindow) PostMessageW(hostWindow, WM_KEYDOWN, wParam, lParam);
        return 0;
    case WM_VSCROLL: {
        SCROLLINFO si = {};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(panelWindow, SB_VERT, &si);
        // The scroll info is read first so page steps use nPage and thumb drags use nTrackPos. No
        // clamp is applied here, because scrolled() clamps through UpdateSidebarScroll.
        switch (LOWORD(wParam)) {
        case SB_LINEUP: panelScroll -= rowHeight; break;
        case SB_LINEDOWN: panelScroll += rowHeight; break;
        case SB_PAGEUP: panelScroll -= static_cast<int>(si.nPage); break;
        case SB_PAGEDOWN: panelScroll += static_cast<int>(si.nPage); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: panelScroll = si.nTrackPos; break;
        }
        scrolled();
        return 0;
    }
    case WM_MOUSEWHEEL: {
        const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        // One wheel notch of 120 moves three rows, and a positive delta scrolls up. For example,
        // 120 × 24 × -3 / 120 gives -72.
        const int64_t moved = int64_t(panelScroll) + (int64_t(delta) * rowHeight * -3) / 120;
        panelScroll = static_cast<int>(std::clamp<int64_t>(moved, 0, INT_MAX / 2));
        scrolled();
        return 0;
    }
    case WM_MOUSEMOVE: {
        const int r = rowAt(GET_Y_LPARAM(lParam));
        if (r != panelHoverRow) {
            panelHoverRow = r;
            InvalidateRect(panelWindow, nullptr, FALSE);
        }
        // Tracking is re-armed on every move so the following WM_MOUSELEAVE clears the hover.
        TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, panelWindow, 0};
        TrackMouseEvent(&tme);
        return 0;
    }
    case WM_MOUSELEAVE:
        panelHoverRow = -1;
        InvalidateRect(panelWindow, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN: {
        const int r = rowAt(GET_Y_LPARAM(lParam));
        if (r < 0) return 0;
        OutlineItem& item = *outlineRows[static_cast<size_t>(r)].item;
        const int64_t d = outlineRows[static_cast<size_t>(r)].depth;
        // Matches the paint layout, where 14 is the 6 + 8 left inset and 20 is the chevron cell
        // plus gap. For example, at depth 2 and scale 1 the title starts at 14 + 28 + 20 = 62.
        // Clicks left of it toggle the item.
        const int64_t titleLeft = int64_t(theme.Scale(14)) + int64_t(theme.Scale(14)) * d + theme.Scale(20);
        if (!item.children.empty() && (GET_X_LPARAM(lParam) < titleLeft || item.target < 0)) {
            item.expanded = !item.expanded;
            // The rebuild replaces outlineRows, so this returns before item or r are used again.
            RebuildSidebarRows();
            return 0;
        }
        // Books jump to a chapter and anchor, documents to a page and y. The highlight is set at
        // once instead of waiting for the scroll to update it.
        if (item.target >= 0) {
            if (book)
                FollowToChapter(item.target, item.anchor);
            else
                GoToLinkTarget(item.target, item.targetY, true);
            panelCurrentRow = r;
            InvalidateRect(panelWindow, nullptr, FALSE);
        }
        // Focus goes back to the view so that keys reach it rather than the panel.
        if (viewWindow) SetFocus(viewWindow);
        return 0;
    }
    // Toggles regardless of x. On a title, the button-down before this has already navigated.
    case WM_LBUTTONDBLCLK: {
        const int r = rowAt(GET_Y_LPARAM(lParam));
        if (r >= 0 && !outlineRows[static_cast<size_t>(r)].item->children.empty()) {
            OutlineItem& item = *outlineRows[static_cast<size_t>(r)].item;
            item.expanded = !item.expanded;
            RebuildSidebarRows();
        }
        return 0;
    }
    }
    return DefWindowProcW(panelWindow, message, wParam, lParam);
}
