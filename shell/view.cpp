// The view window in page mode: painting of pages, frames, the selection and the state texts,
// and the mouse, wheel, scroll-bar and key handling of the page view.
#include <windows.h>

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>

#include "paged/bitmaps.h"
#include "paged/pageview.h"
#include "settings/language.h"
#include "shell/module.h"
#include "shell/viewer.h"

using pageview::Dips;

namespace {

// Moves each channel toward black by the fraction keep, v - v * keep truncated: with keep 0.25 a
// channel of 200 becomes 150.
COLORREF ScaleChannels(COLORREF c, double keep) {
    auto ch = [keep](int v) { return static_cast<int>(v - v * keep); };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

// The colour around the pages: the theme's window colour darkened by a quarter in dark themes and
// by 4 percent in light ones.
COLORREF SurroundColor(const UiTheme& theme) { return ScaleChannels(theme.colors[ColWindow], theme.dark ? 0.25 : 0.04); }

COLORREF FrameColor(const UiTheme& theme, COLORREF s) {
    if (theme.dark) {
        // In dark themes each channel of the surround moves 12 percent of the way toward white: 40
        // becomes 40 + 215 * 0.12, truncated to 65.
        auto ch = [](int v) { return static_cast<int>(v + (255 - v) * 0.12); };
        return RGB(ch(GetRValue(s)), ch(GetGValue(s)), ch(GetBValue(s)));
    }
    // In light themes the frame is the surround darkened by a further 14 percent.
    return ScaleChannels(s, 0.14);
}

// Fills through the stock DC brush, so no brush is created or freed per call; right and bottom are
// exclusive as with FillRect.
void FillSolid(HDC hdc, int left, int top, int right, int bottom, COLORREF colour) {
    RECT r = {left, top, right, bottom};
    SetDCBrushColor(hdc, colour);
    FillRect(hdc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// The high bit of GetKeyState tells whether the key was down when the current message was
// generated, not its live state.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// Paints the selected characters of one page as merged runs of the 1 x 1 selection pixel.
void PaintSelectionRuns(Viewer& v, HDC hdc, HDC pixel, int page, const RECT& r, const PageText& text, int from,
                        int to) {
    const double scale = v.PageScale(page);
    // Source alpha per pixel with full constant alpha, so the premultiplied pixel's own alpha sets
    // how strongly the selection tints.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Paints one run: rotates it from unrotated page points to the shown orientation, then maps it
    // to view pixels inside the page rectangle r.
    auto paint = [&](const float run[4]) {
        float q[4] = {run[0], run[1], run[2], run[3]};
        v.RotateRect(page, q);
        // Left and top are truncated and right and bottom rounded up, so every partly touched
        // pixel is covered: at scale 2 a run from 10.3 to 20.2 spans pixels 20 to 41.
        const int x0 = r.left + static_cast<int>(q[0] * scale), y0 = r.top + static_cast<int>(q[1] * scale);
        const int x1 = r.left + static_cast<int>(std::ceil(q[2] * scale));
        const int y1 = r.top + static_cast<int>(std::ceil(q[3] * scale));
        // Runs that collapse to no pixel are skipped; the 1 x 1 source is stretched to the run's
        // size.
        if (x1 > x0 && y1 > y0) AlphaBlend(hdc, x0, y0, x1 - x0, y1 - y0, pixel, 0, 0, 1, 1, blend);
    };
    // open tells whether run holds boxes not yet painted.
    bool open = false;
    float run[4] = {};
    for (int i = from; i < to; ++i) {
        // Four floats per character: left, top, right, bottom.
        const float* b = &text.boxes[static_cast<size_t>(i) * 4];
        // A box is empty unless its left is below its right; a NaN left also counts as empty.
        const bool empty = !(b[0] < b[2]);
        // An empty line break ends the current run, so the highlight never joins lines across it.
        if (text.text[i] == L'\n' && empty) {
            if (open) paint(run);
            open = false;
            continue;
        }
        if (open) {
            const float h = run[3] - run[1];
            // A box joins the run when its top is less than half the run's height from the run's
            // top and it lies within two heights of the run sideways: with a run 10 high, a box
            // whose top is 4 off joins, one 6 off starts a new run.
            if (h * 0.5f > std::fabs(b[1] - run[1]) && b[0] <= run[2] + 2 * h && b[2] >= run[0] - 2 * h) {
                run[0] = std::min(run[0], b[0]);
                run[1] = std::min(run[1], b[1]);
                run[2] = std::max(run[2], b[2]);
                run[3] = std::max(run[3], b[3]);
                continue;
            }
            // A box that does not fit ends the run; below, it may start the next one.
            paint(run);
            open = false;
        }
        // Empty boxes never start a run.
        if (!empty) {
            std::copy(b, b + 4, run);
            open = true;
        }
    }
    // The last open run is painted after the loop.
    if (open) paint(run);
}

} // namespace

void DrawPageBitmap(HDC hdc, const RenderResult& entry, int x, int y, int width, int height) {
    if (!entry.pixels) return;
    // The bitmap's size is that of its clip rectangle; an empty clip or target draws nothing.
    const int w = entry.clipRight - entry.clipLeft, h = entry.clipBottom - entry.clipTop;
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return;
    const BITMAPINFO bi = TopDownBitmapInfo(w, h);
    // At its own size the bits go straight to the device; otherwise they are stretched with
    // halftoning.
    if (width == w && height == h) {
        SetDIBitsToDevice(hdc, x, y, w, h, 0, 0, 0, h, entry.pixels, &bi, DIB_RGB_COLORS);
    } else {
        SetStretchBltMode(hdc, HALFTONE);
        // HALFTONE stretching needs the brush origin set after the mode is chosen.
        SetBrushOrgEx(hdc, 0, 0, nullptr);
        StretchDIBits(hdc, x, y, width, height, 0, 0, w, h, entry.pixels, &bi, DIB_RGB_COLORS, SRCCOPY);
    }
}

// Fills the whole client with the surround first, which is why WM_ERASEBKGND erases nothing; pages
// are drawn only once shown, otherwise one state text.
void Viewer::PaintView(HDC hdc, const RECT& client) {
    const COLORREF surround = SurroundColor(theme);
    FillSolid(hdc, client.left, client.top, client.right, client.bottom, surround);

    if (loadState == LoadShown && pageview::HasPages(*this)) {
        int first, last;
        VisiblePageRange(first, last);
        // Pages are dark only with both the DarkPages setting and a dark theme; cached bitmaps are
        // matched on this flag too.
        const bool darkened = DarkPages && theme.dark;
        const COLORREF fill = darkened ? theme.colors[ColPage] : RGB(255, 255, 255);
        const COLORREF frame = FrameColor(theme, surround);

        // The selection, ordered by (page, index); a premultiplied 1 x 1 pixel of its colour.
        int startPage = selAnchorPage, startChar = selAnchorChar, endPage = selEndPage, endChar = selEndChar;
        // The ends are swapped when the end precedes the anchor, so start is always the earlier
        // one; equal ends mean no selection.
        if (std::make_pair(endPage, endChar) < std::make_pair(startPage, startChar)) {
            std::swap(startPage, endPage);
            std::swap(startChar, endChar);
        }
        HDC pixelDc = nullptr;
        HBITMAP pixelBitmap = nullptr;
        HGDIOBJ oldPixel = nullptr;
        if (startPage != endPage || startChar != endChar) {
            void* bits = nullptr;
            // A single BGRA pixel in the accent colour is made only when there is a selection;
            // AlphaBlend stretches it over each run.
            pixelBitmap = CreateTopDownDibSection(1, 1, &bits);
            pixelDc = pixelBitmap ? CreateCompatibleDC(hdc) : nullptr;
            if (pixelDc) {
                const COLORREF accent = theme.colors[ColAccent];
                // Alpha is 110 of 255 in dark themes and 90 in light ones; each channel is
                // premultiplied by it, so an accent red of 255 is stored as 255 * 90 / 255 = 90.
                const unsigned a = theme.dark ? 110 : 90;
                const unsigned b = GetBValue(accent) * a / 255, g = GetGValue(accent) * a / 255,
                               r = GetRValue(accent) * a / 255;
                *static_cast<uint32_t*>(bits) = (a << 24) | (r << 16) | (g << 8) | b;
                oldPixel = SelectObject(pixelDc, pixelBitmap);
            }
        }

        const int count = PageCount();
        // The visible range is also bounded by the page count.
        for (int i = first; i <= last && i < count; ++i) {
            const RECT r = PageRect(i);
            // Four one-pixel strips just outside the page rectangle make the frame; the page is
            // then filled with its colour under the bitmaps.
            FillSolid(hdc, r.left - 1, r.top - 1, r.right + 1, r.top, frame);
            FillSolid(hdc, r.left - 1, r.bottom, r.right + 1, r.bottom + 1, frame);
            FillSolid(hdc, r.left - 1, r.top, r.left, r.bottom, frame);
            FillSolid(hdc, r.right, r.top, r.right + 1, r.bottom, frame);
            FillSolid(hdc, r.left, r.top, r.right, r.bottom, fill);
            // The zoom key is the page's scale in thousandths, at least 1: a scale of 1.3333 gives
            // 1333. Cache entries are matched on it.
            const int k = std::max(1, static_cast<int>(std::lround(PageScale(i) * 1000)));
            const int pw = pagePixelSize[i].cx, ph = pagePixelSize[i].cy;

            // While the bitmap of this zoom is missing, one of another zoom stands in, scaled.
            const RenderResult* fallback = nullptr;
            bool whole = false;
            // whole is set when an entry of this zoom covers the entire page; fallback becomes the
            // entry of another zoom with the highest key that starts at the page's top left
            // corner.
            for (const RenderResult& e : renderCache) {
                if (e.page != i || !e.bitmap || e.dark != darkened) continue;
                if (e.zoomKey == k && e.clipLeft == 0 && e.clipTop == 0 && e.clipRight == pw && e.clipBottom == ph)
                    whole = true;
                if (e.zoomKey != k && e.clipLeft == 0 && e.clipTop == 0 &&
                    (!fallback || e.zoomKey > fallback->zoomKey))
                    fallback = &e;
            }
            // The fallback is drawn only when no whole-page bitmap of this zoom exists, scaled by
            // the ratio of zoom keys: at key 1500 a fallback of key 1000 and 600 pixels wide is
            // drawn 900 wide. Sizes too large for int are skipped.
            if (fallback && !whole) {
                const double f = static_cast<double>(k) / fallback->zoomKey;
                const double fw = fallback->clipRight * f + 0.5, fh = fallback->clipBottom * f + 0.5;
                if (fw < INT_MAX / 2 && fh < INT_MAX / 2)
                    DrawPageBitmap(hdc, *fallback, r.left, r.top, static_cast<int>(fw), static_cast<int>(fh));
            }
            // Every entry of this zoom is drawn at its clip offset over the fallback and stamped
            // with a fresh clock value as just used.
            for (RenderResult& e : renderCache) {
                if (e.page != i || !e.bitmap || e.zoomKey != k || e.dark != darkened) continue;
                e.useStamp = ++cacheClock;
                DrawPageBitmap(hdc, e, r.left + e.clipLeft, r.top + e.clipTop, e.clipRight - e.clipLeft,
                               e.clipBottom - e.clipTop);
            }

            // The highlight goes over the bitmaps, only on pages from start to end and only when
            // the page's text is cached.
            if (pixelDc && startPage <= i && i <= endPage) {
                if (const PageText* t = CachedPageText(i)) {
                    // The count is limited to what both the text and its boxes hold; the start
                    // page begins at startChar, the end page stops at endChar, pages between are
                    // covered whole, all clamped to that count.
                    const int boxes = static_cast<int>(std::min(t->text.size(), t->boxes.size() / 4));
                    const int from = std::clamp(i == startPage ? startChar : 0, 0, boxes);
                    const int to = std::clamp(i == endPage ? endChar : boxes, 0, boxes);
                    PaintSelectionRuns(*this, hdc, pixelDc, i, r, *t, from, to);
                }
            }
        }
        // The pixel bitmap is selected out before its DC is deleted, and only then deleted itself.
        if (pixelDc) {
            SelectObject(pixelDc, oldPixel);
            DeleteDC(pixelDc);
        }
        if (pixelBitmap) DeleteObject(pixelBitmap);
        // caretInvalidRect is emptied on each paint and set again only when the caret's page is
        // visible and CaretRect finds it; it holds the caret grown by 2 pixels on each side.
        SetRectEmpty(&caretInvalidRect);
        RECT caret = {};
        if (caretOn && selEndPage >= first && selEndPage <= last && CaretRect(selEndPage, selEndChar, caret)) {
            caretInvalidRect = caret;
            InflateRect(&caretInvalidRect, 2, 2);
            // The caret is drawn only in its visible blink phase and while the view has focus, in
            // the theme's text colour on dark pages, else black.
            if (caretBlinkVisible && GetFocus() == viewWindow)
                FillSolid(hdc, caret.left, caret.top, caret.right, caret.bottom,
                          darkened ? theme.colors[ColText] : RGB(0, 0, 0));
        }
        return;
    }

    // Without shown pages one state text is drawn: the error, the password prompt or, with
    // showLoading set, the loading text; any other state draws nothing.
    const wchar_t* text = nullptr;
    COLORREF colour = theme.colors[ColTextSecondary];
    if (loadState == LoadFailed) {
        text = errorText.empty() ? Translate(L"Die Datei kann nicht angezeigt werden.", L"The file cannot be shown.")
                                 : errorText.c_str();
    } else if (loadState == LoadPassword) {
        text = wrongPassword ? Translate(L"Falsches Kennwort. Bitte erneut eingeben:", L"Wrong password. Please try again:")
                             : Translate(L"Dieses Dokument ist kennwortgeschützt. Kennwort eingeben und Enter drücken:",
                                         L"This document is password protected. Enter the password and press Enter:");
        // A wrong password shows in ColOrange18, the first prompt in the normal text colour.
        colour = wrongPassword ? theme.colors[ColOrange18] : theme.colors[ColText];
    } else if (loadState == LoadPending && showLoading) {
        text = Translate(L"Wird geladen…", L"Loading…");
    }
    if (!text || !*text) return;
    HGDIOBJ old = SelectObject(hdc, theme.fonts[FontUi]);
    SetTextColor(hdc, colour);
    SetBkMode(hdc, TRANSPARENT);
    RECT r = client;
    // The password prompt wraps inside a box 48 units high ending 4 units above the middle,
    // leaving the space below the middle to the inline edit; other texts are one centred line.
    if (loadState == LoadPassword) {
        const int bottom = (client.bottom - client.top) / 2 - Dips(*this, 4);
        r = RECT{client.left + Dips(*this, 20), bottom - Dips(*this, 48), client.right - Dips(*this, 20), bottom};
        DrawTextW(hdc, text, -1, &r, DT_CENTER | DT_BOTTOM | DT_WORDBREAK | DT_NOPREFIX);
    } else {
        DrawTextW(hdc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(hdc, old);
}

LRESULT Viewer::HandleViewMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // In book mode every message except WM_CTLCOLOREDIT goes to the book view's handler; edit
    // colouring is passed on to the main window, or answered with 0 without one.
    if (book && message != WM_CTLCOLOREDIT) return HandleBookViewMessage(message, wParam, lParam);
    const bool shown = loadState == LoadShown && pageview::HasPages(*this);
    switch (message) {
    case WM_CTLCOLOREDIT:
        return mainWindow ? SendMessageW(mainWindow, message, wParam, lParam) : 0;
    case WM_ERASEBKGND:
        // Erasing is skipped because PaintView fills the whole client.
        return 1;
    case WM_PAINT: {
        BufferedPaint paint;
        HDC hdc = paint.Begin(viewWindow);
        if (hdc) {
            PaintView(hdc, paint.client());
            // The reload badge is drawn after the view so it lies on top.
            PaintReloadBadge(hdc, POINT{paint.client().left, paint.client().top});
        }
        paint.End();
        return 0;
    }
    case WM_SIZE:
        // Size changes while inScrollBarUpdate is set are ignored; otherwise the layout is redone
        // keeping the position.
        if (inScrollBarUpdate) return 0;
        Layout(true);
        // The password edit (mode 2) is recentred, 260 by 30 units, its top 4 units below the
        // middle, just under the prompt PaintView draws above it.
        if (inlineEdit && inlineEditMode == 2) {
            RECT rc = {};
            GetClientRect(viewWindow, &rc);
            const int w = Dips(*this, 260), h = Dips(*this, 30);
            MoveWindow(inlineEdit, (rc.right - w) / 2, rc.bottom / 2 + Dips(*this, 4), w, h, TRUE);
        }
        InvalidateRect(viewWindow, nullptr, FALSE);
        return 0;
    case WM_SETCURSOR: {
        // Only the client area is handled here; other hit codes go to DefWindowProcW through
        // break.
        if (LOWORD(lParam) != HTCLIENT) break;
        POINT p = {};
        GetCursorPos(&p);
        ScreenToClient(viewWindow, &p);
        LPCWSTR cursor = IDC_ARROW;
        PageLink link;
        int page, index;
        // Panning shows the move cursor, a link the hand, text of a document with a text layer the
        // I-beam, anything else the arrow; returning 1 keeps the default handling from resetting
        // it.
        if (dragMode == 2)
            cursor = IDC_SIZEALL;
        else if (shown && HitTestLink(p, link))
            cursor = IDC_HAND;
        else if (shown && document->HasTextLayer() && HitTestText(p, page, index, true))
            cursor = IDC_IBEAM;
        SetCursor(LoadCursorW(nullptr, cursor));
        return 1;
    }
    case WM_GETDLGCODE:
        // Arrow keys and characters are asked for so a dialog manager does not use them for
        // navigation.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: {
        // Shortcuts come first, then caret keys once the file is shown; the scroll keys below need
        // pages.
        if (HandleShortcutKey(wParam)) return 0;
        if (loadState == LoadShown && HandleCaretKey(wParam)) return 0;
        if (shown) {
            const int line = Dips(*this, 48);
            RECT rc = {};
            GetClientRect(viewWindow, &rc);
            // A page step is the client height less 40 units but at least one 48-unit line: a
            // client 600 high gives 560 when a unit is a pixel.
            const int step = std::max(line, static_cast<int>(rc.bottom) - Dips(*this, 40));
            const bool ctrl = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT);
            switch (wParam) {
            case VK_SPACE: ScrollBy(shift ? -step : step); return 0;
            case VK_PRIOR: ScrollBy(-step); return 0;
            case VK_NEXT: ScrollBy(step); return 0;
            case VK_HOME: ScrollTo(0, 0, true); return 0;
            case VK_END: ScrollTo(scrollX, contentHeight, true); return 0;
            case VK_UP: ScrollBy(-line); return 0;
            case VK_DOWN: ScrollBy(line); return 0;
            case 'C':
            case VK_INSERT:
                if (!ctrl) break;
                CopySelection();
                return 0;
            case 'A':
                if (!ctrl) break;
                SelectAll();
                return 0;
            case VK_LEFT:
            case VK_RIGHT: {
                const int sign = wParam == VK_LEFT ? -1 : 1;
                // Left and Right scroll sideways by a line when the content is wider than the
                // client and Ctrl is up; otherwise they move one page.
                if (ContentWidth() > rc.right && !ctrl)
                    ScrollTo(scrollX + sign * line, scrollY, true);
                else
                    GoToPage(CurrentPage() + sign);
                return 0;
            }
            default: break;
            }
        }
        // Keys the view did not use go on to the host window, except bare Shift, Ctrl and the menu
        // key.
        if (wParam != VK_SHIFT && wParam != VK_CONTROL && wParam != VK_APPS && hostWindow)
            PostMessageW(hostWindow, WM_KEYDOWN, wParam, lParam);
        return 0;
    }
    case WM_CONTEXTMENU: {
        POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (p.x == -1 && p.y == -1) {
            // From the keyboard: near the view's top left corner.
            p = POINT{Dips(*this, 40), Dips(*this, 40)};
            ClientToScreen(viewWindow, &p);
        }
        ShowContextMenu(p);
        return 0;
    }
    // The right release shows the menu itself and returns without DefWindowProcW, so no
    // WM_CONTEXTMENU follows it.
    case WM_RBUTTONUP: {
        POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(viewWindow, &p);
        ShowContextMenu(p);
        return 0;
    }
    case WM_SYSKEYDOWN:
        // Alt+Left (Back) comes as a system key; every other system key keeps its default handling.
        if (wParam == VK_LEFT && HandleShortcutKey(wParam)) return 0;
        break;
    // Characters are swallowed, so typing does nothing in the page view.
    case WM_CHAR:
    case WM_SYSCHAR:
        return 0;
    case WM_TIMER:
        // Timer 12 blinks the caret; timer 1 runs while a selecting drag is held above or below
        // the view.
        if (wParam == 12) BlinkCaret();
        if (wParam == 1 && dragMode == 1) {
            POINT p = {};
            GetCursorPos(&p);
            ScreenToClient(viewWindow, &p);
            RECT rc = {};
            GetClientRect(viewWindow, &rc);
            // dy is how far the cursor is outside the client vertically: at y = -30 the view
            // scrolls up 30 pixels and the hit test uses y = 0, so the selection reaches the edge
            // line.
            const int dy = p.y < 0 ? p.y : (p.y > rc.bottom ? p.y - rc.bottom : 0);
            ScrollTo(scrollX, scrollY + dy, true);
            p.y = std::clamp<LONG>(p.y, 0, std::max<LONG>(0, rc.bottom - 1));
            int page, index;
            if (HitTestText(p, page, index, false)) {
                selEndPage = page;
                selEndChar = index;
            }
            InvalidateRect(viewWindow, nullptr, FALSE);
        }
        return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
        const bool vertical = message == WM_VSCROLL;
        SCROLLINFO si = {};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(viewWindow, vertical ? SB_VERT : SB_HORZ, &si);
        const int cur = vertical ? scrollY : scrollX;
        const int line = Dips(*this, 48);
        int p;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: p = cur - line; break;
        case SB_LINEDOWN: p = cur + line; break;
        // A page step keeps one line of the previous page in view: with nPage 600 and a 48-pixel
        // line, page down moves 552.
        case SB_PAGEUP: p = cur - static_cast<int>(si.nPage) + line; break;
        case SB_PAGEDOWN: p = cur + static_cast<int>(si.nPage) - line; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: p = si.nTrackPos; break;
        case SB_TOP: p = si.nMin; break;
        case SB_BOTTOM: p = si.nMax; break;
        default: return 0;
        }
        // Horizontal positions go through ScrollTo; vertical line and page steps (codes up to
        // SB_PAGEDOWN) through ScrollBy, the thumb and the ends through ScrollTo, which updates
        // the shown page only outside single-page mode.
        if (!vertical)
            ScrollTo(p, scrollY, true);
        else if (LOWORD(wParam) <= SB_PAGEDOWN)
            ScrollBy(p - scrollY);
        else
            ScrollTo(scrollX, p, !IsSinglePageMode());
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Focus is taken first so keys reach the view even when nothing is shown.
        SetFocus(viewWindow);
        if (!shown) return 0;
        const POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The press point and link are kept for the slop test of WM_MOUSEMOVE and the link check
        // of WM_LBUTTONUP.
        pressPoint = p;
        dragMoved = false;
        pressedOnLink = HitTestLink(p, pressedLink);
        int page, index;
        // A double click selects the word under it and starts no drag.
        if (message == WM_LBUTTONDBLCLK) {
            if (HitTestText(p, page, index, false)) SelectWordAt(page, index);
            dragMode = 0;
            return 0;
        }
        const bool shift = (wParam & MK_SHIFT) != 0;
        const bool selection = selAnchorPage != selEndPage || selAnchorChar != selEndChar;
        // On text a selecting drag starts: Shift with an existing selection moves only its end,
        // otherwise anchor and end collapse to the pressed character.
        if (document->HasTextLayer() && HitTestText(p, page, index, true)) {
            dragMode = 1;
            if (shift && selection) {
                selEndPage = page;
                selEndChar = index;
            } else {
                selAnchorPage = selEndPage = page;
                selAnchorChar = selEndChar = index;
            }
            RestartCaretBlink();
        } else {
            // Elsewhere the press starts panning from the current scroll position; without Shift
            // it also clears the selection.
            dragMode = 2;
            pressScroll = POINT{scrollX, scrollY};
            if (!shift && selection) selAnchorPage = selAnchorChar = selEndPage = selEndChar = 0;
        }
        // Capture keeps the moves and the release coming while the mouse is outside the view.
        SetCapture(viewWindow);
        InvalidateRect(viewWindow, nullptr, FALSE);
        return 0;
    }
    case WM_MOUSEMOVE: {
        const POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (dragMode != 0) {
            // A drag counts only after the mouse moved more than 3 units from the press on either
            // axis; until then nothing moves.
            const int slop = Dips(*this, 3);
            if (std::abs(p.x - pressPoint.x) > slop || std::abs(p.y - pressPoint.y) > slop) dragMoved = true;
            if (!dragMoved) return 0;
            if (dragMode == 2) {
                // Panning scrolls opposite to the mouse travel since the press, so the page
                // follows the mouse: 50 pixels down scrolls 50 up.
                ScrollTo(pressScroll.x + pressPoint.x - p.x, pressScroll.y + pressPoint.y - p.y, false);
            } else {
                int page, index;
                if (HitTestText(p, page, index, false) && (page != selEndPage || index != selEndChar)) {
                    selEndPage = page;
                    selEndChar = index;
                    InvalidateRect(viewWindow, nullptr, FALSE);
                }
                RECT rc = {};
                GetClientRect(viewWindow, &rc);
                // Above or below the client, timer 1 keeps scrolling every 40 ms; back inside it
                // stops.
                if (p.y < 0 || p.y > rc.bottom)
                    SetTimer(viewWindow, 1, 40, nullptr);
                else
                    KillTimer(viewWindow, 1);
            }
            return 0;
        }
        // Without a drag the link tooltip follows the hovered link, and leave tracking is renewed
        // so WM_MOUSELEAVE can hide it.
        PageLink link;
        const bool onLink = shown && HitTestLink(p, link);
        ShowLinkTooltip(onLink ? &link : nullptr);
        TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, viewWindow, 0};
        TrackMouseEvent(&tme);
        return 0;
    }
    case WM_LBUTTONUP: {
        KillTimer(viewWindow, 1);
        const int was = dragMode;
        dragMode = 0;
        ReleaseCapture();
        // A link fires only for a press that stayed within the slop, began on a link and ends on
        // the same link, compared by its left and top; the selection collapses to its end first.
        if (was != 0 && !dragMoved && pressedOnLink && shown) {
            const POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            PageLink link;
            if (HitTestLink(p, link) && link.left == pressedLink.left && link.top == pressedLink.top) {
                selAnchorPage = selEndPage;
                selAnchorChar = selEndChar;
                ActivateLink(pressedLink);
            }
        }
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Losing capture ends any drag and its auto-scroll timer.
        dragMode = 0;
        KillTimer(viewWindow, 1);
        return 0;
    case WM_MOUSELEAVE:
        if (dragMode == 0) ShowLinkTooltip(nullptr);
        return 0;
    case WM_MOUSEWHEEL: {
        const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        // Ctrl+wheel zooms around the cursor point, converted from screen to client.
        if (GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL) {
            POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(viewWindow, &p);
            // The zoom in percent is defaultScale divided by dpi / 72, rounded: at 96 dpi a scale
            // of 1.3333 is 100. A notch up gives 100 * 1.15 + 1 = 116, a notch down 100 / 1.15
            // truncated to 86.
            const int percent = static_cast<int>(defaultScale / (theme.dpi / 72.0) * 100 + 0.5);
            const int next = delta > 0 ? static_cast<int>(percent * 1.15 + 1) : static_cast<int>(percent / 1.15);
            SetZoomMode(2, next, &p);
            return 0;
        }
        if (!shown) return 0;
        UINT lines = 3;
        // Lines per notch come from the system, 3 when they cannot be read.
        if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) lines = 3;
        int amount = Dips(*this, 40);
        int count = static_cast<int>(lines);
        // With the page-scroll setting one notch moves one client height.
        if (lines == WHEEL_PAGESCROLL) {
            RECT rc = {};
            GetClientRect(viewWindow, &rc);
            amount = rc.bottom;
            count = 1;
        }
        // The product is taken in 64 bits so it cannot overflow; a positive delta scrolls up: one
        // notch of 120 with 3 lines of 40 units gives -120.
        const int d = static_cast<int>(-(int64_t(delta) * amount * count) / 120);
        // Shift turns the wheel into horizontal scrolling.
        if (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT)
            ScrollTo(scrollX + d, scrollY, true);
        else
            ScrollBy(d);
        return 0;
    }
    case WM_MOUSEHWHEEL:
        if (shown) {
            const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
            // A horizontal notch of 120 moves 120 units; a positive delta scrolls right.
            ScrollTo(scrollX + delta * Dips(*this, 120) / 120, scrollY, true);
        }
        return 0;
    }
    return DefWindowProcW(viewWindow, message, wParam, lParam);
}
