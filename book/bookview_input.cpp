// The book view's painting and input: the visible chapters of the chapter cache, scrolling by keys,
// scroll bars and wheel, and text selection with the mouse.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "book/bookview.h"
#include "paged/pageview.h"
#include "shell/viewer.h"

using namespace bookview;
using pageview::Dips;

namespace {

// Timer id for scrolling while a drag selection is held past the top or bottom edge. WM_MOUSEMOVE
// starts it, and WM_LBUTTONUP, WM_CAPTURECHANGED or a move back inside the view kill it.
constexpr UINT_PTR kAutoScrollTimer = 11;
// WM_SIZE skips the relayout once three relayouts are already running, so a size message that
// arrives during a relayout can nest at most three deep.
int g_sizeRelayouts = 0; // nested size relayouts in progress (UI thread)

// The high bit of GetKeyState is set while the key is down, as of the message being processed
// rather than the physical key now.
bool KeyHeld(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// One line in pixels is the font size converted at the theme's dpi (72 points per inch) times 1.6.
// For example, 12 pt at 96 dpi gives 12*96/72*1.6 = 25.6, truncated to 25.
int LineStep(const Viewer& v) { return static_cast<int>(v.BookFontSize * v.theme.dpi / 72.0 * 1.6); }

int ViewHeight(const Viewer& v) { return static_cast<int>(pageview::ClientSize(v).cy); }

int PageStep(const Viewer& v) { return std::max(LineStep(v), ViewHeight(v) - LineStep(v)); }

// Adds in 64 bits and clamps to half the int range, so later sums such as scrollY - top cannot
// overflow int. For example, Offset(INT_MAX / 2, 1000) stays INT_MAX / 2.
int Offset(int position, int64_t delta) {
    return static_cast<int>(std::clamp<int64_t>(position + delta, INT_MIN / 2, INT_MAX / 2));
}

// The casts to short keep coordinates signed, so a captured mouse left of or above the window
// gives negative values.
POINT ClientPoint(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

} // namespace

// Fills the paint rect with the page colour first, so it also serves while nothing is shown. Then
// it draws each cached chapter that meets the rect, at the chapter's top minus the scroll offsets.
void Viewer::PaintBook(HDC hdc, const RECT& paintRect) {
    HBRUSH brush = CreateSolidBrush(theme.colors[ColPage]);
    FillRect(hdc, &paintRect, brush);
    DeleteObject(brush);
    if (loadState != LoadShown || !book) return;
    int width = 0;
    const int left = BookColumn(width);
    const int gap = Dips(*this, kChapterGap);
    // The selection mixes the accent into the page colour, more strongly on dark themes (0.35
    // against 0.22).
    const COLORREF selection =
        BlendColor(theme.colors[ColPage], theme.colors[ColAccent], theme.dark ? 0.35 : 0.22);
    const COLORREF separator = BlendColor(theme.colors[ColPage], theme.colors[ColText], 0.2);
    const int lastChapter = static_cast<int>(book->chapterTitles.size()) - 1;
    for (const auto& e : chapterCache) {
        // The chapter's top in view coordinates, computed in 64 bits so that a large top minus
        // scrollY cannot overflow.
        const int64_t y = int64_t(e->top) - scrollY;
        if (y > paintRect.bottom) continue;
        // The gap counts toward a chapter's extent, so the separator line in the gap still paints
        // when only the gap meets the rect.
        if (y + e->canvas.height + gap < paintRect.top) continue;
        const bool selected = e->chapter == selectionChapter;
        // Only the selection's chapter gets the anchor and caret; the others get 0, 0, an empty
        // range. Only linkChapter gets the hovered link, and the others get -1.
        e->canvas.Paint(hdc, left - scrollX, static_cast<int>(y), paintRect, selected ? selectionAnchor : 0,
                        selected ? selectionCaret : 0, e->chapter == linkChapter ? hoveredBookLink : -1, selection);
        // Every chapter but the book's last gets a 1 px separator 80 dips wide, centred on the
        // column, in the middle of the gap below it.
        if (e->chapter != lastChapter) {
            const int centre = left - scrollX + width / 2;
            const int lineY = static_cast<int>(y + e->canvas.height + gap / 2);
            RECT r = {centre - Dips(*this, 40), lineY, centre + Dips(*this, 40), lineY + 1};
            RECT visible;
            if (IntersectRect(&visible, &r, &paintRect)) {
                HBRUSH line = CreateSolidBrush(separator);
                FillRect(hdc, &visible, line);
                DeleteObject(line);
            }
        }
    }
    pictureCache.Trim();
    // The caret is drawn after all chapters, so it lies on top of them.
    PaintBookCaret(hdc);
}

// Returns true when the key was used; false lets WM_KEYDOWN post the key on to the host. It reads
// book->chapterTitles, so book must be non-null, which the caller checks.
bool Viewer::HandleBookKey(WPARAM key) {
    // The modifiers are read only by the keys that use them: each read asks the window system.
    auto ctrl = [] { return KeyHeld(VK_CONTROL); };
    const int top = Dips(*this, kTopMargin);
    const LaidOutChapter* current = FindChapterLayout(currentChapter);
    const int lastChapter = static_cast<int>(book->chapterTitles.size()) - 1;
    switch (key) {
    case VK_SPACE:
        // Space pages down and Shift+Space pages up.
        ScrollTo(scrollX, Offset(scrollY, KeyHeld(VK_SHIFT) ? -PageStep(*this) : PageStep(*this)), true);
        return true;
    case VK_PRIOR: ScrollTo(scrollX, Offset(scrollY, -PageStep(*this)), true); return true;
    case VK_NEXT: ScrollTo(scrollX, Offset(scrollY, PageStep(*this)), true); return true;
    case VK_UP: ScrollTo(scrollX, Offset(scrollY, -LineStep(*this)), true); return true;
    case VK_DOWN: ScrollTo(scrollX, Offset(scrollY, LineStep(*this)), true); return true;
    // Ctrl+Home goes to the first chapter. Home alone puts the current chapter's top a top margin
    // below the view's top edge and resets the horizontal scroll to 0.
    case VK_HOME:
        if (ctrl())
            GoToChapter(0, 0, std::wstring());
        else if (current)
            ScrollTo(0, current->top - top, true);
        return true;
    case VK_END:
        // Ctrl+End passes INT_MAX as the offset into the last chapter. End alone puts the
        // chapter's bottom a top margin above the view's bottom: with top 1000, height 5000, view
        // 600 and margin 20, scrollY becomes 5420.
        if (ctrl())
            GoToChapter(lastChapter, INT_MAX, std::wstring());
        else if (current)
            ScrollTo(scrollX, Offset(int64_t(current->top) + current->canvas.height - ViewHeight(*this), top), true);
        return true;
    // Left and Right step one chapter at a time. The key is still consumed at the first and last
    // chapter, so it never reaches the host there.
    case VK_LEFT:
        if (currentChapter > 0) GoToChapter(currentChapter - 1, 0, std::wstring());
        return true;
    case VK_RIGHT:
        if (currentChapter < lastChapter) GoToChapter(currentChapter + 1, 0, std::wstring());
        return true;
    // Ctrl+C and Ctrl+Insert copy. Without Ctrl the key returns false, so a plain C goes on to the
    // host.
    case 'C':
    case VK_INSERT:
        if (!ctrl()) return false;
        CopySelection();
        return true;
    case 'A':
        if (!ctrl()) return false;
        SelectAll();
        return true;
    default: return false;
    }
}

// Messages that break out of the switch fall through to DefWindowProcW; the others return their
// own result.
LRESULT Viewer::HandleBookViewMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        if (inScrollBarUpdate || g_sizeRelayouts >= 3) return 0;
        {
            // Counted down also when the layout throws (out of memory), so later sizes still lay out.
            struct Nested {
                Nested() { ++g_sizeRelayouts; }
                ~Nested() { --g_sizeRelayouts; }
                Nested(const Nested&) = delete;
                Nested& operator=(const Nested&) = delete;
            } nested;
            RelayoutBook(true);
        }
        return 0;
    case WM_PAINT: {
        // Painting goes through an off-screen buffer, and the reload badge is drawn at the
        // client's top-left after the book.
        BufferedPaint paint;
        HDC hdc = paint.Begin(viewWindow);
        if (hdc) {
            PaintBook(hdc, paint.client());
            PaintReloadBadge(hdc, POINT{paint.client().left, paint.client().top});
        }
        paint.End();
        return 0;
    }
    case WM_ERASEBKGND:
        // Reports the background as erased, because PaintBook fills the whole paint rect with the
        // page colour itself.
        return 1;
    case WM_SETCURSOR: {
        // Only the client area is handled here; borders and scroll bars get their default cursor.
        if (LOWORD(lParam) != HTCLIENT) break;
        POINT p = {};
        GetCursorPos(&p);
        ScreenToClient(viewWindow, &p);
        LPCWSTR cursor = IDC_ARROW;
        // Hit test in document coordinates: the chapter comes from scrollY + p.y, then x is taken
        // relative to the book column and y relative to the chapter's top. A link gives a hand, a
        // text item an I-beam, and anything else an arrow.
        if (LaidOutChapter* e = ChapterLayoutAt(Offset(scrollY, p.y))) {
            int width = 0;
            const int x = p.x + scrollX - BookColumn(width), y = Offset(scrollY - e->top, p.y);
            if (e->canvas.LinkAtPoint(x, y) != -1) {
                cursor = IDC_HAND;
            } else {
                for (const DrawItem& item : e->canvas.items) {
                    if (item.kind == ItemText && x >= item.left && x < item.right && y >= item.top &&
                        y < item.bottom) {
                        cursor = IDC_IBEAM;
                        break;
                    }
                }
            }
        }
        SetCursor(LoadCursorW(nullptr, cursor));
        // Returning 1 stops DefWindowProc from setting its own cursor afterwards.
        return 1;
    }
    case WM_CONTEXTMENU: {
        POINT p = ClientPoint(lParam);
        // A keyboard context menu sends -1, -1. The menu is then placed 40 dips inside the
        // client's top-left, converted to screen coordinates as ShowBookContextMenu expects.
        if (p.x == -1 && p.y == -1) { // from the keyboard
            p = POINT{Dips(*this, 40), Dips(*this, 40)};
            ClientToScreen(viewWindow, &p);
        }
        ShowBookContextMenu(p);
        return 0;
    }
    // Handled without DefWindowProcW, which would otherwise also send WM_CONTEXTMENU and open the
    // menu a second time.
    case WM_RBUTTONUP: {
        POINT p = ClientPoint(lParam);
        ClientToScreen(viewWindow, &p);
        ShowBookContextMenu(p);
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS; // 0x81, as the page view
    case WM_KEYDOWN:
        // The key goes first to shortcuts, then to caret keys, then to book keys, the last two
        // only while a book is shown. Anything left over except Shift, Ctrl and Apps is posted to
        // the host window.
        if (HandleShortcutKey(wParam)) return 0;
        if (loadState == LoadShown && book && (HandleCaretKey(wParam) || HandleBookKey(wParam))) return 0;
        if (wParam != VK_SHIFT && wParam != VK_CONTROL && wParam != VK_APPS && hostWindow)
            PostMessageW(hostWindow, WM_KEYDOWN, wParam, lParam);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+Left (Back, as the menu shows it) comes as a system key; every other one keeps its
        // default handling.
        if (wParam == VK_LEFT && HandleShortcutKey(wParam)) return 0;
        break;
    case WM_CHAR:
    case WM_SYSCHAR:
        // Characters are swallowed, so WM_SYSCHAR never reaches default handling.
        return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
        const bool vertical = message == WM_VSCROLL;
        SCROLLINFO si = {};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        // SIF_ALL fetches nPage and nTrackPos; nTrackPos is the live thumb position during a drag.
        GetScrollInfo(viewWindow, vertical ? SB_VERT : SB_HORZ, &si);
        const int line = LineStep(*this), page = static_cast<int>(si.nPage);
        int pos = vertical ? scrollY : scrollX;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: pos = Offset(pos, -line); break;
        case SB_LINEDOWN: pos = Offset(pos, line); break;
        case SB_PAGEUP: pos = Offset(pos, int64_t(line) - page); break;
        case SB_PAGEDOWN: pos = Offset(pos, int64_t(page) - line); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: pos = si.nTrackPos; break;
        case SB_TOP: pos = 0; break;
        // SB_BOTTOM jumps to the range's maximum. Codes such as SB_ENDSCROLL keep pos unchanged
        // but still call ScrollTo.
        case SB_BOTTOM: pos = si.nMax; break;
        default: break;
        }
        if (vertical)
            ScrollTo(scrollX, pos, true);
        else
            ScrollTo(pos, scrollY, true);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        const int delta = static_cast<short>(HIWORD(wParam));
        // Ctrl+wheel changes the font by exactly one point per message, whatever the delta's size;
        // SetBookFontSize clamps the result.
        if (LOWORD(wParam) & MK_CONTROL) {
            SetBookFontSize(BookFontSize + (delta > 0 ? 1 : -1));
            return 0;
        }
        UINT lines = 3;
        // The system's lines per notch, with 3 when the query fails. WHEEL_PAGESCROLL means one
        // view height per notch.
        if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) lines = 3;
        int64_t step = LineStep(*this);
        if (lines == WHEEL_PAGESCROLL) {
            step = ViewHeight(*this);
            lines = 1;
        }
        ScrollTo(scrollX, Offset(scrollY, -(int64_t(delta) * step * lines / 120)), true);
        return 0;
    }
    case WM_MOUSEHWHEEL: {
        const int delta = static_cast<short>(HIWORD(wParam));
        // The horizontal wheel moves 60 dips per 120-unit notch, and a positive delta scrolls
        // right.
        ScrollTo(Offset(scrollX, int64_t(delta) * Dips(*this, 60) / 120), scrollY, true);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SetFocus(viewWindow);
        const POINT p = ClientPoint(lParam);
        LaidOutChapter* e = ChapterLayoutAt(Offset(scrollY, p.y));
        // A press outside every cached chapter takes no capture and starts no selection.
        if (!e) return 0;
        int width = 0;
        const int x = p.x + scrollX - BookColumn(width), y = Offset(scrollY - e->top, p.y);
        const int position = e->canvas.CharAtPoint(x, y);
        // Moving to another chapter clears the selection first, so Shift cannot extend from the
        // old chapter's offsets.
        if (e->chapter != selectionChapter) selectionAnchor = selectionCaret = 0;
        selectionChapter = e->chapter;
        if (message == WM_LBUTTONDBLCLK) {
            // A double click selects the word. Clearing the pressed link and setting dragMoved
            // means the release follows no link and moves extend the selection at once.
            e->canvas.WordAt(position, selectionAnchor, selectionCaret);
            pressedBookLink = -1;
            dragMoved = true;
        } else {
            // Shift extends a non-empty selection from its anchor; otherwise the anchor moves to
            // the click.
            if (!(wParam & MK_SHIFT) || selectionAnchor == selectionCaret) selectionAnchor = position;
            selectionCaret = position;
            RestartCaretBlink();
            // The link under the press is remembered; ReleaseBookLink follows it only if the mouse
            // was not dragged.
            pressedBookLink = e->canvas.LinkAtPoint(x, y);
            linkChapter = e->chapter;
            dragMoved = false;
        }
        pressPoint = p;
        // dragMode 1 marks a selection in progress; the capture keeps moves and the release coming
        // when the mouse leaves the window.
        dragMode = 1;
        SetCapture(viewWindow);
        InvalidateRect(viewWindow, nullptr, FALSE);
        return 0;
    }
    case WM_MOUSEMOVE: {
        const POINT p = ClientPoint(lParam);
        if (dragMode == 1) {
            const int threshold = Dips(*this, 3);
            // Moving more than 3 dips on either axis counts as a drag, and dragMoved stays set
            // until the next press.
            if (std::abs(p.x - pressPoint.x) > threshold || std::abs(p.y - pressPoint.y) > threshold) dragMoved = true;
            LaidOutChapter* e = FindChapterLayout(selectionChapter);
            if (dragMoved && e) {
                int width = 0;
                // The caret follows the mouse in the selection chapter's coordinates, even outside
                // that chapter. The view repaints only when the caret changes.
                const int caret = e->canvas.CharAtPoint(p.x + scrollX - BookColumn(width), Offset(scrollY - e->top, p.y));
                if (caret != selectionCaret) {
                    selectionCaret = caret;
                    InvalidateRect(viewWindow, nullptr, FALSE);
                }
            }
            // Leaving the view vertically starts the 40 ms timer; calling SetTimer again with the
            // same id just restarts it.
            if (p.y < 0 || p.y > ViewHeight(*this))
                SetTimer(viewWindow, kAutoScrollTimer, 40, nullptr);
            else
                KillTimer(viewWindow, kAutoScrollTimer);
        } else {
            HoverBookLink(p);
        }
        return 0;
    }
    case WM_TIMER:
        // The other timer id drives the caret's blinking.
        if (wParam == 12) BlinkCaret();
        if (wParam == kAutoScrollTimer && dragMode == 1) {
            POINT p = {};
            GetCursorPos(&p);
            ScreenToClient(viewWindow, &p);
            const int h = ViewHeight(*this);
            // Scrolls by the distance past the edge: 30 px below the bottom moves 30 px per tick,
            // so pulling further away scrolls faster.
            const int step = p.y < 0 ? p.y : (p.y > h ? p.y - h : 0);
            ScrollTo(scrollX, Offset(scrollY, step), true);
            if (LaidOutChapter* e = FindChapterLayout(selectionChapter)) {
                int width = 0;
                // The caret is taken at the row clamped to the edge, so the selection grows over
                // the text just scrolled in.
                const int y = std::min(std::max(static_cast<int>(p.y), 0), h - 1);
                selectionCaret =
                    e->canvas.CharAtPoint(p.x + scrollX - BookColumn(width), Offset(scrollY - e->top, y));
            }
            InvalidateRect(viewWindow, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONUP:
        // Killed on every release, with or without a drag in progress.
        KillTimer(viewWindow, kAutoScrollTimer);
        if (dragMode == 1) {
            dragMode = 0;
            ReleaseCapture();
            ReleaseBookLink(ClientPoint(lParam));
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture ends the drag and the auto-scroll. ReleaseCapture in WM_LBUTTONUP
        // also sends this message, after dragMode is already 0.
        dragMode = 0;
        KillTimer(viewWindow, kAutoScrollTimer);
        return 0;
    case WM_MOUSELEAVE:
        // HoverBookLink's TrackMouseEvent asks for this message.
        EndBookHover();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(viewWindow, message, wParam, lParam);
}
