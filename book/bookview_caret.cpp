// The book view's text cursor: the caret keys (which may carry the caret into a cached neighbour
// chapter), keeping the caret in view, drawing it, and copying or selecting a chapter's text.
// A selection never leaves its chapter; its moving end is the caret.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "book/bookview.h"
#include "paged/pageview.h"
#include "settings/theme.h"
#include "shell/viewer.h"

using pageview::Dips;

namespace {

// GetKeyState sets the high bit for a key that is held, which makes the SHORT negative.
bool KeyHeld(int vk) { return GetKeyState(vk) < 0; }

// The length is capped at INT_MAX / 2, so a position plus or minus one cannot overflow.
int TextLength(const LaidOutChapter& e) { return static_cast<int>(std::min<size_t>(e.canvas.text.size(), INT_MAX / 2)); }

int ViewHeight(const Viewer& v) { return static_cast<int>(pageview::ClientSize(v).cy); }

int Clamped(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN / 2, INT_MAX / 2)); }

// The lowest start and the highest end of a line's text runs; false for a line without text.
bool LineTextRange(const LayoutCanvas& canvas, int line, int& lo, int& hi) {
    if (line < 0 || line >= static_cast<int>(canvas.lines.size())) return false;
    const CanvasLine& l = canvas.lines[static_cast<size_t>(line)];
    if (l.textCount <= 0) return false;
    lo = INT_MAX;
    hi = INT_MIN;
    for (int k = 0; k < l.textCount; ++k) {
        const DrawItem& it = canvas.items[static_cast<size_t>(canvas.textItems[static_cast<size_t>(l.firstText + k)])];
        lo = std::min(lo, it.firstChar);
        hi = std::max(hi, it.firstChar + it.count);
    }
    return true;
}

} // namespace

// Returns false for keys left to the caller and true for every key it handles. Positions are
// character offsets into the chapter canvas's text.
bool Viewer::HandleBookCaretKey(WPARAM key) {
    const bool ctrl = KeyHeld(VK_CONTROL), shift = KeyHeld(VK_SHIFT);
    // Ctrl+Insert, Ctrl+A and Ctrl+C return false so the caller handles them.
    if (ctrl && (key == VK_INSERT || key == 'A' || key == 'C')) return false; // copy and select-all
    if (key != VK_PRIOR && key != VK_NEXT && key != VK_END && key != VK_HOME && key != VK_LEFT && key != VK_UP &&
        key != VK_RIGHT && key != VK_DOWN)
        return false;
    LaidOutChapter* e = FindChapterLayout(selectionChapter);
    if (!e) {
        // The caret's chapter left the cache: start again on the first visible line.
        RestartCaretBlink();
        EnsureCaretVisible();
        ScrollCaretIntoView();
        return true;
    }
    const int length = TextLength(*e);
    const int caret = std::clamp(selectionCaret, 0, length);
    int chapter = selectionChapter, p = caret, column = -1;
    bool affinity = false;
    // Uses the x kept from earlier vertical moves, so Up and then Down return to the same column
    // across short lines. When none is kept, it uses the caret's current x.
    auto rememberedColumn = [&] {
        return caretColumn >= 0 ? caretColumn : static_cast<int>(e->canvas.CaretRect(caret, caretLineEnd).left);
    };
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
        const int d = key == VK_LEFT ? -1 : 1;
        // With a selection and no modifiers, Left and Right collapse the selection to its left or
        // right end instead of moving.
        if (!ctrl && !shift && selectionAnchor != selectionCaret) {
            p = d < 0 ? std::min(selectionAnchor, selectionCaret) : std::max(selectionAnchor, selectionCaret);
            p = std::clamp(p, 0, length);
            break;
        }
        p = ctrl ? FindWordBoundary(e->canvas.text, caret, d) : caret + d;
        // When the caret does not move or leaves the text, it crosses into the neighbour chapter,
        // but only if that chapter is cached. Left lands at the neighbour's end and Right at its
        // start.
        if (p == caret || p < 0 || p > length) {
            if (LaidOutChapter* n = FindChapterLayout(chapter + d)) {
                chapter = n->chapter;
                p = d < 0 ? TextLength(*n) : 0;
            } else {
                p = caret;
            }
        }
        break;
    }
    case VK_UP:
    case VK_DOWN: {
        const int d = key == VK_UP ? -1 : 1;
        column = rememberedColumn();
        bool newAffinity = false;
        const int q = e->canvas.MoveCaretVertically(caret, caretLineEnd, d, column, newAffinity);
        // A negative q means no line lies beyond in this chapter. The caret then goes to the
        // cached neighbour at the same column: its bottom when moving up, its top when moving
        // down.
        if (q >= 0) {
            p = q;
            affinity = newAffinity;
        } else {
            LaidOutChapter* n = FindChapterLayout(chapter + d);
            if (!n) return true; // no line beyond: nothing changes
            chapter = n->chapter;
            p = n->canvas.CharAtPoint(column, d < 0 ? n->canvas.height : 0);
        }
        break;
    }
    case VK_PRIOR:
    case VK_NEXT: {
        // A page is the view height less 40 DIP, at least 48 DIP. Example at 100% with an
        // 800-pixel view: 760.
        const int page = std::max(Dips(*this, 48), ViewHeight(*this) - Dips(*this, 40));
        column = rememberedColumn();
        const RECT r = e->canvas.CaretRect(caret, caretLineEnd);
        int64_t y = (int64_t(r.top) + r.bottom) / 2 + (key == VK_PRIOR ? -page : page);
        LaidOutChapter* target = e;
        // A y beyond the canvas moves into one cached neighbour, ignoring the gap. Going up adds
        // the neighbour's height and going down subtracts this chapter's height. The result is
        // then clamped inside the target canvas.
        if (y < 0) {
            if (LaidOutChapter* n = FindChapterLayout(chapter - 1)) {
                target = n;
                y += n->canvas.height;
            }
        } else if (y > e->canvas.height) {
            if (LaidOutChapter* n = FindChapterLayout(chapter + 1)) {
                target = n;
                y -= e->canvas.height;
            }
        }
        chapter = target->chapter;
        p = target->canvas.CharAtPoint(column, Clamped(std::clamp<int64_t>(y, 0, target->canvas.height)));
        break;
    }
    case VK_HOME:
    case VK_END:
        // Ctrl+Home and Ctrl+End first jump the view to the book's first or last chapter, which
        // may not be cached. Then the caret goes to that chapter's first or last character.
        if (ctrl) {
            const int last = static_cast<int>(book->chapterTitles.size()) - 1;
            if (key == VK_HOME)
                GoToChapter(0, 0, std::wstring());
            else
                GoToChapter(last, INT_MAX, std::wstring());
            LaidOutChapter* n = FindChapterLayout(key == VK_HOME ? 0 : last);
            if (!n) return true;
            chapter = n->chapter;
            p = key == VK_HOME ? 0 : TextLength(*n);
        } else {
            int lo = 0, hi = 0;
            // Plain Home and End go to the ends of the line's text. End sets the affinity, so a
            // position shared with the next line's start is drawn at this line's end.
            const int line = e->canvas.LineOfChar(caret, caretLineEnd);
            if (LineTextRange(e->canvas, line, lo, hi)) {
                p = key == VK_HOME ? lo : hi;
                affinity = key == VK_END;
            }
        }
        break;
    }
    if (chapter != selectionChapter) {
        selectionChapter = chapter; // the selection restarts, collapsed, in the other chapter
        selectionAnchor = p;
    } else if (!shift) {
        selectionAnchor = p;
    }
    selectionCaret = p;
    RestartCaretBlink();
    // column is -1 except after vertical and page moves, so a horizontal move forgets the
    // remembered column.
    caretColumn = column;
    caretLineEnd = affinity;
    ScrollCaretIntoView();
    return true;
}

// Scrolls so the caret stays 40 DIP inside the top and bottom edges. Horizontally, the view
// centres the caret only when it is left of the view or within 20 DIP of the right edge.
void Viewer::ScrollCaretIntoView() {
    LaidOutChapter* e = FindChapterLayout(selectionChapter);
    if (!e || !viewWindow) return;
    const RECT r = e->canvas.CaretRect(selectionCaret, caretLineEnd);
    const int64_t top = int64_t(e->top) + r.top, bottom = int64_t(e->top) + r.bottom;
    int width = 0;
    const int64_t x = int64_t(BookColumn(width)) + r.left;
    const SIZE client = pageview::ClientSize(*this);
    const int margin = Dips(*this, 40);
    int64_t y = scrollY;
    if (top < int64_t(scrollY) + margin)
        y = top - margin;
    else if (bottom > int64_t(scrollY) + client.cy - margin)
        y = bottom - (client.cy - margin);
    int64_t sx = scrollX;
    if (x < scrollX || x > int64_t(scrollX) + client.cx - Dips(*this, 20)) sx = std::max<int64_t>(0, x - client.cx / 2);
    ScrollTo(Clamped(sx), Clamped(y), true);
    InvalidateRect(viewWindow, nullptr, FALSE);
}

void Viewer::PaintBookCaret(HDC hdc) {
    // Emptied first so no old rectangle remains when no caret is drawn. The rectangle stored is
    // the caret inflated by 2 pixels.
    SetRectEmpty(&caretInvalidRect);
    if (!caretOn) return;
    LaidOutChapter* e = FindChapterLayout(selectionChapter);
    if (!e) return;
    RECT r = e->canvas.CaretRect(selectionCaret, caretLineEnd);
    int width = 0;
    const int dx = BookColumn(width) - scrollX, dy = Clamped(int64_t(e->top) - scrollY);
    OffsetRect(&r, dx, dy);
    r.right = r.left + std::max(1, Dips(*this, 1));
    caretInvalidRect = r;
    InflateRect(&caretInvalidRect, 2, 2);
    // The caret is drawn 1 DIP wide, and only in the visible blink phase while the view window has
    // the focus.
    if (caretBlinkVisible && GetFocus() == viewWindow) {
        HBRUSH brush = CreateSolidBrush(theme.colors[ColText]);
        FillRect(hdc, &r, brush);
        DeleteObject(brush);
    }
}

void Viewer::EnsureBookCaretVisible() {
    if (LaidOutChapter* e = FindChapterLayout(selectionChapter)) {
        const RECT r = e->canvas.CaretRect(selectionCaret, caretLineEnd);
        const int64_t top = int64_t(e->top) + r.top - scrollY, bottom = int64_t(e->top) + r.bottom - scrollY;
        if (bottom > 0 && top < ViewHeight(*this)) return;
    }
    const int probe = Dips(*this, 24);
    LaidOutChapter* at = ChapterLayoutAt(Clamped(int64_t(scrollY) + probe));
    if (!at) return;
    selectionChapter = at->chapter;
    selectionAnchor = selectionCaret =
        at->canvas.CharAtPoint(0, Clamped(std::max<int64_t>(0, int64_t(probe) + scrollY - at->top)));
}

void Viewer::CopyBookSelection() {
    const LaidOutChapter* e = FindChapterLayout(selectionChapter);
    if (!e || selectionAnchor == selectionCaret || !mainWindow) return;
    const std::wstring text = e->canvas.TextRange(selectionAnchor, selectionCaret); // line feeds as CR LF
    if (!text.empty()) CopyTextToClipboard(mainWindow, text);
}

// Selects all of the current chapter only, since a selection never leaves its chapter. When that
// chapter is not cached, the caret end is 0.
void Viewer::SelectAllBook() {
    selectionChapter = currentChapter;
    selectionAnchor = 0;
    const LaidOutChapter* e = FindChapterLayout(currentChapter);
    selectionCaret = e ? TextLength(*e) : 0;
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
}
