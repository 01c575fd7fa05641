// Page view: the text selection from the keyboard: the text cursor and its blinking, the caret
// keys, select-all, copying to the clipboard and scrolling a selection into view.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwctype>
#include <string>

#include "paged/pageview.h"
#include "settings/theme.h"

using namespace pageview;

namespace {

// Same rule as the render file: every code point from U+0300 up counts as a word character.
bool IsWordChar(wchar_t c) { return std::iswalnum(c) || c == L'_' || c >= 0x300; }
bool IsSpaceChar(wchar_t c) { return std::iswspace(c) != 0; }
// GetKeyState's high bit, which makes the value negative, means the key was down when the current
// message was generated.
bool KeyHeld(int key) { return GetKeyState(key) < 0; }

// A text position; ordered by page, then index.
struct TextPos {
    int page = 0, index = 0;
    bool operator<(const TextPos& o) const { return page != o.page ? page < o.page : index < o.index; }
    bool operator==(const TextPos& o) const { return page == o.page && index == o.index; }
};

// The anchor is where the selection started and the end is the caret; the two may be in either
// order.
TextPos Anchor(const Viewer& v) { return TextPos{v.selAnchorPage, v.selAnchorChar}; }
TextPos End(const Viewer& v) { return TextPos{v.selEndPage, v.selEndChar}; }

// The boxes of a page's characters that the text holds (4 floats each), and their count.
int BoxCount(const PageText* t) {
    // The count is the lesser of characters and whole box quadruples, capped at INT_MAX / 2 so
    // that index + 1 arithmetic cannot overflow an int.
    if (!t) return 0;
    return static_cast<int>(std::min<size_t>(t->text.size(), std::min<size_t>(t->boxes.size() / 4, INT_MAX / 2)));
}

} // namespace

// Going forward, it skips the run at pos (either word characters or other non-space characters),
// then any spaces, landing at the start of the next run. Going backward, it skips spaces, then one
// run. In "foo, bar", forward from 0 gives 3, from 3 gives 5, and backward from 8 gives 5.
int FindWordBoundary(const std::wstring& text, int pos, int direction) {
    const int n = static_cast<int>(std::min<size_t>(text.size(), INT_MAX / 2));
    pos = std::clamp(pos, 0, n);
    if (direction > 0) {
        if (pos < n && IsWordChar(text[pos])) {
            while (pos < n && IsWordChar(text[pos])) ++pos;
        } else {
            while (pos < n && !IsWordChar(text[pos]) && !IsSpaceChar(text[pos])) ++pos;
        }
        while (pos < n && IsSpaceChar(text[pos])) ++pos;
        return pos;
    }
    while (pos > 0 && IsSpaceChar(text[pos - 1])) --pos;
    if (pos == 0) return 0;
    if (IsWordChar(text[pos - 1])) {
        while (pos > 0 && IsWordChar(text[pos - 1])) --pos;
    } else {
        while (pos > 0 && !IsWordChar(text[pos - 1]) && !IsSpaceChar(text[pos - 1])) --pos;
    }
    return pos;
}

// Sends WM_SETCURSOR to the window under the pointer as if the mouse moved over its client area,
// so the pointer shape updates at once.
void RefreshMouseCursor() {
    POINT p = {};
    if (!GetCursorPos(&p)) return;
    if (HWND window = WindowFromPoint(p))
        SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

// Orders the two ends and joins each page's part of the selection. Pages are separated by CRLF
// unless the collected text ends in a line feed. Pages before 0 are skipped, and the end is
// clipped to the page count.
std::wstring Viewer::SelectedPageText() {
    TextPos s = Anchor(*this), e = End(*this);
    if (e < s) std::swap(s, e);
    std::wstring out;
    if (s == e || !document) return out;
    const int count = PageCount();
    for (int i = std::max(0, s.page); i <= e.page && i < count; ++i) {
        const std::wstring& t = PageString(i);
        const int length = static_cast<int>(std::min<size_t>(t.size(), INT_MAX / 2));
        const int from = i == s.page ? std::clamp(s.index, 0, length) : 0;
        const int to = i == e.page ? std::clamp(e.index, 0, length) : length;
        if (from < to) out.append(t, static_cast<size_t>(from), static_cast<size_t>(to - from));
        if (i != e.page && !out.empty() && out.back() != L'\n') out += L"\r\n";
    }
    // Every line feed without a carriage return before it gets one.
    std::wstring crlf;
    // Bare line feeds become CRLF: "a\nb" gives "a\r\nb", while an existing "\r\n" stays as it is.
    // The reserve adds a sixteenth as headroom for inserted carriage returns.
    crlf.reserve(out.size() + out.size() / 16);
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == L'\n' && (i == 0 || out[i - 1] != L'\r')) crlf += L'\r';
        crlf += out[i];
    }
    return crlf;
}

void Viewer::CopySelection() {
    if (book) {
        CopyBookSelection();
        return;
    }
    const std::wstring text = SelectedPageText();
    // An empty selection leaves the clipboard unchanged.
    if (text.empty() || !mainWindow) return;
    CopyTextToClipboard(mainWindow, text);
}

void Viewer::SelectAll() {
    if (book) {
        SelectAllBook();
        return;
    }
    // Needs a shown document with a text layer. The selection runs from the start of the first
    // page to the end of the last page's text.
    if (loadState != LoadShown || !document || !document->HasTextLayer() || PageCount() == 0) return;
    selAnchorPage = selAnchorChar = 0;
    selEndPage = PageCount() - 1;
    selEndChar = static_cast<int>(std::min<size_t>(PageString(selEndPage).size(), INT_MAX / 2));
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
}

// Clears the remembered column and line-end state and shows the caret. The blink time is clamped
// to 300 to 1200 ms, so 530 stays as it is. Timer 12 is the one ToggleTextCursor kills.
void Viewer::RestartCaretBlink() {
    caretColumn = -1;
    caretLineEnd = false;
    caretBlinkVisible = true;
    if (!caretOn || !viewWindow) return;
    UINT t = GetCaretBlinkTime();
    if (t >= 1200) t = 1200; // also the value for no blinking (INFINITE)
    if (t < 300) t = 300;
    SetTimer(viewWindow, 12, t, nullptr);
}

void Viewer::BlinkCaret() {
    if (!caretOn) return;
    caretBlinkVisible = !caretBlinkVisible;
    // Only the rectangle held in caretInvalidRect is repainted, and nothing is repainted while
    // that rectangle is empty.
    if (!IsRectEmpty(&caretInvalidRect) && viewWindow) InvalidateRect(viewWindow, &caretInvalidRect, FALSE);
}

void Viewer::ToggleTextCursor() {
    // Beeps when there is no text to move through: no shown book, or no document with a text
    // layer.
    if (loadState != LoadShown || (!book && (!document || !document->HasTextLayer()))) {
        MessageBeep(MB_OK);
        return;
    }
    caretOn = !caretOn;
    // Turning the cursor off stops timer 12 and empties the caret rectangle. Turning it on starts
    // blinking and brings the caret on screen. Either way the choice is saved in the settings.
    if (!caretOn) {
        if (viewWindow) KillTimer(viewWindow, 12);
        SetRectEmpty(&caretInvalidRect);
    } else {
        RestartCaretBlink();
        EnsureCaretVisible();
    }
    TextCursor = caretOn;
    SaveSettings();
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
}

void Viewer::EnsureCaretVisible() {
    if (book) {
        EnsureBookCaretVisible();
        return;
    }
    const SIZE c = ClientSize(*this);
    RECT r = {};
    // Returns when the caret rectangle overlaps the client area. Otherwise the caret and anchor
    // collapse onto the text nearest a point 24 DIPs below the client's top-left corner. The hit
    // test is non-strict, so even a point far from text lands on it.
    if (CaretRect(selEndPage, selEndChar, r) && r.bottom > 0 && r.top < c.cy && r.right > 0 && r.left < c.cx) return;
    int page = 0, index = 0;
    if (HitTestText(POINT{0, Dips(*this, 24)}, page, index, false)) {
        selAnchorPage = selEndPage = page;
        selAnchorChar = selEndChar = index;
    }
}

// Produces a zero-width box at one edge of a character, in page points after RotateRect. At the
// end index, or at a character with an empty box, it searches backward and takes the right edge of
// the nearest usable character; failing that, it searches forward and takes a left edge. For
// example, at a line feed with an empty box, it takes the right edge of the character before.
bool Viewer::CaretPageBox(int page, int index, float box[4]) {
    const PageText* t = CachedPageText(page);
    const int n = BoxCount(t);
    if (n == 0) return false;
    const int i = std::clamp(index, 0, n);
    auto usable = [&](int k) { return t->boxes[static_cast<size_t>(k) * 4] < t->boxes[static_cast<size_t>(k) * 4 + 2]; };
    auto take = [&](int k, bool rightEdge) {
        for (int j = 0; j < 4; ++j) box[j] = t->boxes[static_cast<size_t>(k) * 4 + j];
        if (rightEdge) box[0] = box[2];
        else box[2] = box[0];
    };
    int found = -1;
    bool rightEdge = false;
    if (i < n && usable(i)) {
        found = i;
    } else {
        for (int k = i - 1; k >= 0 && found < 0; --k)
            if (usable(k)) found = k, rightEdge = true;
        for (int k = i; k < n && found < 0; ++k)
            if (usable(k)) found = k;
    }
    if (found < 0) return false;
    take(found, rightEdge);
    RotateRect(page, box);
    return true;
}

bool Viewer::CaretRect(int page, int index, RECT& r) {
    // The pageTop size check keeps the page index within the laid-out pages.
    if (loadState != LoadShown || page < 0 || page >= static_cast<int>(pageTop.size()) || !HasPages(*this)) return false;
    float box[4];
    if (!CaretPageBox(page, index, box)) return false;
    const RECT o = PageRect(page);
    const double s = PageScale(page);
    // The top is truncated and the bottom rounded up, so the caret spans the whole line. The width
    // is one pixel at 96 DPI, two at 192.
    r.left = static_cast<int>(box[0] * s) + o.left;
    r.top = static_cast<int>(box[1] * s) + o.top;
    r.bottom = static_cast<int>(std::ceil(box[3] * s)) + o.top;
    r.right = r.left + std::max(1, MulDiv(1, theme.dpi, 96));
    return true;
}

// Returns false for keys it does not handle, so the caller can treat them otherwise.
bool Viewer::HandleCaretKey(WPARAM key) {
    if (!caretOn || loadState != LoadShown) return false;
    if (book) return HandleBookCaretKey(key);
    return MovePageCaret(key);
}

bool Viewer::MovePageCaret(WPARAM key) {
    const bool ctrl = KeyHeld(VK_CONTROL), shift = KeyHeld(VK_SHIFT);
    // Ctrl+Insert, Ctrl+A and Ctrl+C are left to copying and select-all. Any key other than the
    // arrows, Home, End, PgUp and PgDn is not handled. Without pages, these keys are swallowed.
    if (ctrl && (key == VK_INSERT || key == 'A' || key == 'C')) return false;
    if (key != VK_PRIOR && key != VK_NEXT && key != VK_END && key != VK_HOME && key != VK_LEFT && key != VK_UP &&
        key != VK_RIGHT && key != VK_DOWN)
        return false;
    if (!HasPages(*this)) return true;
    const int n = PageCount();
    const TextPos k = End(*this);
    TextPos s = Anchor(*this), e = k;
    if (e < s) std::swap(s, e);
    // k is the caret (the selection's end), while s and e hold the ordered range; the caret page's
    // text is used for line lookups.
    const std::wstring& t = PageString(std::clamp(k.page, 0, n - 1));
    const int length = static_cast<int>(std::min<size_t>(t.size(), INT_MAX / 2));
    const int x0 = std::clamp(k.index, 0, length);
    const SIZE client = ClientSize(*this);
    const int CW = client.cx, CH = client.cy;
    // Returns the first page after or before from whose text is not empty, or -1 if there is none.
    // Starting from -1 or n searches from either end of the document.
    auto nextNonEmpty = [&](int from, int d) {
        for (int p = from + d; p >= 0 && p < n; p += d)
            if (!PageString(p).empty()) return p;
        return -1;
    };
    // lineStart is the index after the last line feed before at; lineEnd is the index of the next
    // line feed at or after at, or the length. In "ab\ncd" at 4, lineStart is 3 and lineEnd is 5.
    auto lineStart = [](const std::wstring& text, int at) {
        const size_t lf = at > 0 ? text.rfind(L'\n', static_cast<size_t>(at - 1)) : std::wstring::npos;
        return lf == std::wstring::npos ? 0 : static_cast<int>(lf) + 1;
    };
    auto lineEnd = [](const std::wstring& text, int at) {
        const size_t lf = text.find(L'\n', static_cast<size_t>(at));
        return lf == std::wstring::npos ? static_cast<int>(std::min<size_t>(text.size(), INT_MAX / 2))
                                        : static_cast<int>(lf);
    };
    const int ls = lineStart(t, x0), le = lineEnd(t, x0);

    TextPos P = k;
    int m = -1;
    bool scrolled = false;
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
        const int d = key == VK_LEFT ? -1 : 1;
        // Plain arrows with a selection only collapse it to its start or end.
        if (!shift && !ctrl && !(s == e)) {
            P = d < 0 ? s : e;
            break;
        }
        // A target outside the page moves to the start or end of the next non-empty page in that
        // direction; with no such page, the caret stays.
        const int target = ctrl ? FindWordBoundary(t, x0, d) : x0 + d;
        if (target >= 0 && target <= length && target != x0) {
            P = TextPos{k.page, target};
        } else if (const int q = nextNonEmpty(k.page, d); q >= 0) {
            P = TextPos{q, d > 0 ? 0 : static_cast<int>(std::min<size_t>(PageString(q).size(), INT_MAX / 2))};
        } else {
            P = TextPos{k.page, x0};
        }
        break;
    }
    case VK_UP:
    case VK_DOWN: {
        // caretColumn keeps the horizontal position in page points times 100 across repeated up
        // and down presses; -1 means none is set. A left edge of 123.456 points gives 12345.
        m = caretColumn;
        if (m == -1) {
            float box[4];
            if (!CaretPageBox(k.page, k.index, box)) return true;
            m = static_cast<int>(box[0] * 100);
            caretColumn = m;
        }
        const double x = m / 100.0;
        int q = k.page, a = 0, b = 0;
        if (key == VK_UP) {
            // Up takes the previous line [a, b) on this page, where b is the line feed that ends
            // it. Otherwise it takes the last line of the previous non-empty page, with a trailing
            // line feed dropped.
            if (ls > 0) {
                b = ls - 1;
                a = lineStart(t, b);
            } else {
                q = nextNonEmpty(k.page, -1);
                if (q < 0) return true;
                const std::wstring& u = PageString(q);
                b = static_cast<int>(std::min<size_t>(u.size(), INT_MAX / 2));
                if (b > 0 && u[static_cast<size_t>(b - 1)] == L'\n') --b;
                a = lineStart(u, b);
            }
        } else {
            // Down takes the line after le's line feed, or the first line of the next non-empty
            // page.
            if (le < length) {
                a = le + 1;
            } else {
                q = nextNonEmpty(k.page, 1);
                if (q < 0) return true;
                a = 0;
            }
            b = lineEnd(PageString(q), a);
        }
        // The character edge nearest the remembered column.
        int index = a;
        const PageText* pt = CachedPageText(q);
        const int boxes = BoxCount(pt);
        double best = 1e300;
        // Picks the nearest rotated box edge to the column, where a right edge means after the
        // character. A line without usable boxes leaves the caret at its start.
        for (int i = a; i < b && i < boxes; ++i) {
            float r[4];
            for (int j = 0; j < 4; ++j) r[j] = pt->boxes[static_cast<size_t>(i) * 4 + j];
            if (!(r[0] < r[2])) continue;
            RotateRect(q, r);
            const double dl = std::fabs(r[0] - x), dr = std::fabs(r[2] - x);
            if (dl < best) best = dl, index = i;
            if (dr < best) best = dr, index = i + 1;
        }
        P = TextPos{q, index};
        break;
    }
    case VK_HOME:
    case VK_END:
        // Ctrl+Home and Ctrl+End scroll to the document's ends and put the caret at the first or
        // last text; scrolled skips the keep-in-view adjustment below.
        if (ctrl) {
            scrolled = true;
            if (key == VK_HOME) {
                ScrollTo(0, 0, true);
                const int q = nextNonEmpty(-1, 1);
                if (q < 0) return true;
                P = TextPos{q, 0};
            } else {
                ScrollTo(scrollX, contentHeight, true);
                const int q = nextNonEmpty(n, -1);
                if (q < 0) return true;
                P = TextPos{q, static_cast<int>(std::min<size_t>(PageString(q).size(), INT_MAX / 2))};
            }
        } else {
            P = TextPos{k.page, key == VK_HOME ? ls : le};
        }
        break;
    case VK_PRIOR:
    case VK_NEXT: {
        const int d = key == VK_PRIOR ? -1 : 1;
        m = caretColumn;
        // Scrolls by a client height less 40 DIPs, but at least 48 DIPs. The caret's old screen
        // point, at the remembered column if there is one, is then hit-tested to find the text now
        // under it. If the caret rectangle is not available, EnsureCaretVisible chooses the
        // position instead.
        const int step = std::max(Dips(*this, 48), CH - Dips(*this, 40));
        RECT r = {};
        const bool ok = CaretRect(k.page, k.index, r);
        POINT q = {r.left, (r.top + r.bottom) / 2};
        if (ok && m >= 0) q.x = PageRect(k.page).left + static_cast<int>(PageScale(k.page) * m / 100);
        ScrollBy(step * d);
        int page = 0, index = 0;
        if (ok && HitTestText(q, page, index, false)) {
            P = TextPos{page, index};
        } else {
            EnsureCaretVisible();
            P = End(*this);
        }
        scrolled = true;
        break;
    }
    }
    // The end always moves; without Shift the anchor follows, collapsing the selection.
    selEndPage = P.page;
    selEndChar = P.index;
    if (!shift) {
        selAnchorPage = P.page;
        selAnchorChar = P.index;
    }
    RestartCaretBlink();
    // RestartCaretBlink clears the column, so it is restored here. m is -1 for left, right, Home
    // and End, which drops the column; up, down, PgUp and PgDn keep it.
    caretColumn = m;
    RECT r = {};
    // Keeps the caret 40 DIPs from the top and bottom edges. With a client height of 600 and the
    // caret's bottom at 590, the view scrolls down by 30. A caret left of the view, or within 20
    // DIPs of its right edge, is centred horizontally.
    if (!scrolled && CaretRect(P.page, P.index, r)) {
        const int v = Dips(*this, 40);
        int y = scrollY;
        if (r.top < v) y = scrollY + r.top - v;
        else if (r.bottom > CH - v) y = scrollY + r.bottom - (CH - v);
        int x = scrollX;
        if (r.left < 0 || r.left > CW - Dips(*this, 20)) x = scrollX + r.left - CW / 2;
        ScrollTo(std::max(0, x), std::max(0, y), true);
    }
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
    return true;
}

// Without text or a box at fromIndex, it falls back to GoToPage. Otherwise it uses the first
// character's box, grown over the characters up to toIndex when the range ends on the same page.
void Viewer::ScrollSelectionIntoView(int fromPage, int fromIndex, int toPage, int toIndex) {
    const PageText* t = CachedPageText(fromPage);
    const int n = BoxCount(t);
    if (n == 0 || fromIndex >= n || fromIndex < 0) {
        GoToPage(fromPage);
        return;
    }
    float R[4];
    for (int j = 0; j < 4; ++j) R[j] = t->boxes[static_cast<size_t>(fromIndex) * 4 + j];
    if (toPage == fromPage) {
        for (int i = fromIndex; i < toIndex && i < n; ++i) {
            const float* b = &t->boxes[static_cast<size_t>(i) * 4];
            if (!(b[0] < b[2])) continue;
            R[0] = std::min(R[0], b[0]);
            R[1] = std::min(R[1], b[1]);
            R[2] = std::max(R[2], b[2]);
            R[3] = std::max(R[3], b[3]);
        }
    }
    RotateRect(fromPage, R);
    const RECT o = PageRect(fromPage);
    const double s = PageScale(fromPage);
    // The box is converted to content coordinates by adding the scroll position to its view
    // position.
    const int top = scrollY + static_cast<int>(R[1] * s) + o.top, bottom = scrollY + static_cast<int>(R[3] * s) + o.top;
    const int left = scrollX + static_cast<int>(R[0] * s) + o.left, right = scrollX + static_cast<int>(R[2] * s) + o.left;
    const SIZE c = ClientSize(*this);
    // An axis whose box reaches outside the client area scrolls so the box starts a third of the
    // client away from that edge; each axis is decided on its own.
    const int y = top < scrollY || bottom > scrollY + c.cy ? top - c.cy / 3 : scrollY;
    const int x = left < scrollX || right > scrollX + c.cx ? left - c.cx / 3 : scrollX;
    ScrollTo(x, y, true);
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
}
