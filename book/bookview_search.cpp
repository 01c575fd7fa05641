// The book view's search: chapter after chapter from the current one (or from the book's start or
// end), never wrapping; chapters not laid out are tried on their plain text first, and the laid-out
// text decides. The matching time grows with the text searched and is bounded whatever the pattern.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "book/bookview.h"
#include "book/model.h"
#include "paged/pageview.h"
#include "paged/textsearch.h"
#include "shell/viewer.h"

using pageview::Dips;

namespace {

using Clock = std::chrono::steady_clock;

// The matching budget of one search: a second per million characters handed to the matcher so
// far, and at least the page search's budget.
class SearchBudget {
public:
    // Adds the characters about to be matched and returns the start time plus the larger of
    // kSearchBudget and one microsecond per character counted so far. The deadline is measured
    // from construction, not from each call: after three million characters in all, the search may
    // run until three seconds after it began.
    Clock::time_point Deadline(size_t moreCharacters) {
        characters_ += moreCharacters;
        return start_ + std::max<Clock::duration>(kSearchBudget, std::chrono::microseconds(characters_));
    }

private:
    Clock::time_point start_ = Clock::now();
    uint64_t characters_ = 0;
};

// Keeps results within half the int range, so offsets later added to them cannot overflow.
int Clamped(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN / 2, INT_MAX / 2)); }

// Caps the size so the int offsets passed to FindText stay in range.
int Length(const std::wstring& text) { return static_cast<int>(std::min<size_t>(text.size(), INT_MAX / 2)); }

} // namespace

// Flag bits: 1 starts at the book's start or end, 2 matches case, 4 matches whole words, 8
// searches backwards and 16 treats the pattern as a regular expression. Returns true only when a
// hit has been selected.
bool Viewer::SearchBook(const wchar_t* text, int flags) {
    if (!book || !text || !text[0]) return false;
    const int count = static_cast<int>(std::min<size_t>(book->chapterTitles.size(), INT_MAX / 2));
    if (count == 0 || loadState != LoadShown) return false;
    searchAbort = false;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const std::wstring pattern = text;
    const bool findFirst = (flags & 1) != 0, matchCase = (flags & 2) != 0, wholeWords = (flags & 4) != 0,
               backwards = (flags & 8) != 0, regex = (flags & 16) != 0;
    const int step = backwards ? -1 : 1;
    // A non-empty selection in the current chapter makes the first chapter searched continue from
    // that selection rather than from its edge.
    const bool counting = selectionChapter == currentChapter && selectionAnchor != selectionCaret;
    int chapter = findFirst ? (backwards ? count - 1 : 0) : std::clamp(currentChapter, 0, count - 1);

    // Where the view stood, to put it back when the search ends as for a bad pattern.
    const int startChapter = currentChapter;
    const LaidOutChapter* shown = FindChapterLayout(startChapter);
    // Kept relative to the chapter's top, since the chapter's position can change as other
    // chapters are laid out.
    const int startOffset = shown ? scrollY - shown->top : 0;
    const int startX = scrollX;
    bool moved = false;

    // One budget for the whole search, so each chapter's deadline shares what is left of it.
    SearchBudget budget;
    for (bool first = true; chapter >= 0 && chapter < count && !searchAbort; chapter += step, first = false) {
        LaidOutChapter* e = FindChapterLayout(chapter);
        // Chapters that are not current, or have no layout, are screened on their plain text
        // first; a miss skips them without laying them out. The current chapter, once laid out, is
        // searched directly.
        if (chapter != currentChapter || !e) {
            const std::wstring plain = book->ChapterText(chapter);
            int length = 0;
            const int at = FindText(plain, pattern, backwards ? Length(plain) : 0, backwards, matchCase, wholeWords,
                                    regex, length, searchAbort, budget.Deadline(plain.size()));
            if (searchAbort || at < 0) continue;
            // A plain-text hit in an unlaid chapter goes to that chapter to lay it out and records
            // that the view moved; if there is still no layout, the chapter is skipped.
            if (!e) {
                GoToChapter(chapter, 0, std::wstring());
                moved = true;
                e = FindChapterLayout(chapter);
                if (!e) continue;
            }
        }
        // The laid-out text decides, so a plain-text hit with no match here moves on to the next
        // chapter.
        const std::wstring& laidOut = e->canvas.text;
        int from = backwards ? Length(laidOut) : 0;
        // Forward searches start at the selection's end and backward ones at its start. For
        // example, with anchor 10 and caret 15, forward begins at 15 and backward at 10.
        if (first && !findFirst && counting)
            from = backwards ? std::min(selectionAnchor, selectionCaret) : std::max(selectionAnchor, selectionCaret);
        int length = 0;
        const int at = FindText(laidOut, pattern, from, backwards, matchCase, wholeWords, regex, length, searchAbort,
                                budget.Deadline(laidOut.size()));
        if (searchAbort || at < 0) continue;
        RefreshMouseCursor();
        SelectBookHit(chapter, at, length);
        return true;
    }
    // Only an aborted search that had moved the view returns it to the starting chapter and to the
    // same offset within it; a search that ends without a hit leaves the view where it is.
    if (searchAbort && moved) {
        GoToChapter(startChapter, 0, std::wstring());
        if (const LaidOutChapter* back = FindChapterLayout(startChapter))
            ScrollTo(startX, Clamped(int64_t(back->top) + startOffset), true);
    }
    RefreshMouseCursor();
    return false;
}

// Selects the hit, then scrolls only as far as needed to bring it into view, and repaints.
void Viewer::SelectBookHit(int chapter, int start, int length) {
    selectionChapter = chapter;
    selectionAnchor = start;
    selectionCaret = start + length;
    LaidOutChapter* e = FindChapterLayout(chapter);
    if (e && viewWindow) {
        LayoutCanvas& canvas = e->canvas;
        // The text run holding the hit's first character, else the first one starting after it.
        const DrawItem* run = nullptr;
        // The first pass looks for the run containing start; the second, if that finds none, takes
        // the first run starting at or after it.
        for (int pass = 0; pass < 2 && !run; ++pass) {
            for (const CanvasLine& line : canvas.lines) {
                for (int k = 0; k < line.textCount && !run; ++k) {
                    const DrawItem& it = canvas.items[static_cast<size_t>(canvas.textItems[static_cast<size_t>(line.firstText + k)])];
                    if (pass == 0 ? it.firstChar <= start && start < it.firstChar + it.count : it.firstChar >= start)
                        run = &it;
                }
                if (run) break;
            }
        }
        // With no run, the top and bottom fall to the canvas's bottom edge.
        int top = canvas.height, bottom = canvas.height, x = 0;
        if (run) {
            // x is where the hit begins: the width of the run's prefix added to its left edge, or
            // taken from its right edge for right-to-left runs.
            const int n = std::clamp(start - run->firstChar, 0, run->count);
            const bool inText = run->firstChar >= 0 && static_cast<size_t>(run->firstChar) + n <= canvas.text.size();
            const int w = n > 0 && inText ? canvas.TextWidth(run->font, canvas.text.data() + run->firstChar, n) : 0;
            x = run->rtl ? run->right - w : run->left + w;
            top = run->top;
            bottom = run->bottom;
        }
        const SIZE client = pageview::ClientSize(*this);
        int64_t y = scrollY;
        const int64_t lineTop = int64_t(e->top) + top, lineBottom = int64_t(e->top) + bottom;
        // Scrolls only when the line is not fully visible, and then places its top a third of the
        // way down. For example, with a 900 px client and a line top of 5000, y becomes 4700.
        if (lineTop < scrollY || lineBottom > int64_t(scrollY) + client.cy) y = lineTop - client.cy / 3;
        int width = 0;
        // The column's left margin plus the run offset gives the hit's x in view coordinates.
        const int64_t vx = int64_t(BookColumn(width)) + x;
        int64_t sx = scrollX;
        // Scrolls sideways only when the hit is left of the view or within 20 dips of its right
        // edge, and then centres it.
        if (vx < scrollX || vx > int64_t(scrollX) + client.cx - Dips(*this, 20)) sx = std::max<int64_t>(0, vx - client.cx / 2);
        ScrollTo(Clamped(sx), Clamped(std::max<int64_t>(0, y)), true);
    }
    // Repaints even when the chapter has no layout, so the new selection state is drawn.
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
}
