// The book view's chapter cache and scroll model: a window of consecutive laid-out chapters around
// the scroll position, grown as the reader nears its ends and dropped far behind.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "book/bookview.h"
#include "book/layout.h"
#include "paged/pageview.h"
#include "shell/viewer.h"

using namespace bookview;
using pageview::Dips;

namespace {

// The height that governs how far the cache grows and drops. It is never below kMinViewHeight, so
// a tiny window still works on a usable scale.
int ViewHeight(const Viewer& v) { return std::max(kMinViewHeight, static_cast<int>(pageview::ClientSize(v).cy)); }

int Bottom(const LaidOutChapter& e) { return e.top + e.canvas.height; }

// Clamping to half the int range leaves headroom, so adding one margin or gap to a clamped value
// cannot overflow int.
int ClampInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN / 2, INT_MAX / 2)); }

// Content height and width from the cached entries.
void MeasureContent(Viewer& v) {
    if (v.chapterCache.empty()) {
        v.contentHeight = v.contentWidth = 0;
        return;
    }
    // The top margin counts twice, once above the first entry and once below the last. Example at
    // 100%: a last bottom of 5000 gives 5000 + 36 = 5036.
    v.contentHeight = ClampInt(int64_t(Bottom(*v.chapterCache.back())) + 2 * Dips(v, kTopMargin));
    int columnWidth = 0;
    const int left = v.BookColumn(columnWidth);
    int width = static_cast<int>(pageview::ClientSize(v).cx);
    for (const auto& e : v.chapterCache)
        width = std::max(width, ClampInt(int64_t(Dips(v, 24)) + e->canvas.width + left));
    v.contentWidth = width;
}

// The first line of a canvas whose first character is at or after pos; -1 when none is.
int LineFromChar(const LayoutCanvas& canvas, int pos) {
    for (size_t i = 0; i < canvas.lines.size(); ++i)
        if (canvas.lines[i].firstChar >= pos) return static_cast<int>(i);
    return -1;
}

} // namespace

// Resets every piece of view state that refers to cached layouts or to the book. InstallBook calls
// it before the old book is freed.
void Viewer::ClearBookView() {
    chapterCache.clear();
    ReleaseSpareCanvasTables();
    selectionChapter = -1;
    selectionAnchor = selectionCaret = 0;
    hoveredBookLink = pressedBookLink = -1;
    linkChapter = -1;
    bookBack.clear();
    previewChapterIndex = -1;
    previewChapter = BookChapter();
    reportedBookPercent = savedTimerChapter = -1;
}

LaidOutChapter* Viewer::FindChapterLayout(int chapter) const {
    for (const auto& e : chapterCache)
        if (e->chapter == chapter) return e.get();
    return nullptr;
}

// Finds the first entry whose bottom plus half the gap lies below y, so a point in the gap belongs
// to the nearer chapter. Anything lower falls to the last entry. Example with bottoms 1000 and
// 3000 and a gap of 72: y 1030 is in the first entry, y 1040 in the second.
LaidOutChapter* Viewer::ChapterLayoutAt(int y) const {
    if (chapterCache.empty()) return nullptr;
    const int halfGap = Dips(*this, kChapterGap / 2);
    for (const auto& e : chapterCache)
        if (int64_t(Bottom(*e)) + halfGap > y) return e.get();
    return chapterCache.back().get();
}

// The loaded content stays in the entry, so RelayoutBook can lay it out again without reloading.
std::unique_ptr<LaidOutChapter> Viewer::LayOutChapter(int chapter) {
    auto entry = std::make_unique<LaidOutChapter>();
    entry->chapter = chapter;
    // A chapter that fails to load is laid out empty.
    if (book && !book->LoadChapter(chapter, entry->content)) entry->content = BookChapter();
    LayoutDocument(entry->canvas, entry->content, MakeBookLayoutParams(false));
    return entry;
}

// Needs a non-empty cache, which GoToChapter seeds. Returns true when entries were added or
// removed at the front. That moves every top and scrollY by the same amount, so callers must
// repaint instead of blitting.
bool Viewer::ExtendChapterCache() {
    if (!book || chapterCache.empty()) return false;
    const int h = ViewHeight(*this);
    const int top = Dips(*this, kTopMargin), gap = Dips(*this, kChapterGap);
    const int lastChapter = static_cast<int>(book->chapterTitles.size()) - 1;
    bool shifted = false;

    // Forward: up to two view heights below the scroll position.
    while (int64_t(Bottom(*chapterCache.back())) <= int64_t(scrollY) + 2 * h &&
           chapterCache.back()->chapter < lastChapter) {
        // Each new chapter is placed one gap below the current last entry.
        auto next = LayOutChapter(chapterCache.back()->chapter + 1);
        next->top = ClampInt(int64_t(Bottom(*chapterCache.back())) + gap);
        chapterCache.push_back(std::move(next));
    }
    // Backward: up to one view height above it; everything below moves down by the new chapter.
    while (int64_t(chapterCache.front()->top) >= int64_t(scrollY) - h && chapterCache.front()->chapter > 0) {
        auto previous = LayOutChapter(chapterCache.front()->chapter - 1);
        // d is how far the old first entry must move so that the new chapter starts at the top
        // margin, followed by the gap. scrollY moves with it, so the visible text stays put.
        // Example: margin 18, new height 900, gap 72, old top 18 gives d = 972.
        const int d = ClampInt(int64_t(top) + previous->canvas.height + gap - chapterCache.front()->top);
        for (auto& e : chapterCache) e->top = ClampInt(int64_t(e->top) + d);
        scrollY = ClampInt(int64_t(scrollY) + d);
        previous->top = top;
        chapterCache.insert(chapterCache.begin(), std::move(previous));
        shifted = true;
    }
    // Dropping: at least two entries always stay.
    bool dropped = false;
    while (chapterCache.size() >= 3) {
        // An entry is dropped when it lies more than three view heights above the scroll position
        // or four below. These limits are wider than the one and two used for growing.
        if (int64_t(Bottom(*chapterCache.front())) < int64_t(scrollY) - 3 * h) {
            // Dropping the selection's chapter clears selectionChapter. The caret code reaches the
            // chapter only through FindChapterLayout.
            if (chapterCache.front()->chapter == selectionChapter) selectionChapter = -1;
            chapterCache.erase(chapterCache.begin());
            // After the front is erased, every entry moves up so the new front starts at the top
            // margin, and scrollY follows.
            const int d = top - chapterCache.front()->top;
            for (auto& e : chapterCache) e->top += d;
            scrollY = ClampInt(int64_t(scrollY) + d);
            shifted = dropped = true;
        } else if (int64_t(chapterCache.back()->top) > int64_t(scrollY) + 4 * h) {
            if (chapterCache.back()->chapter == selectionChapter) selectionChapter = -1;
            chapterCache.pop_back();
            dropped = true;
        } else {
            break;
        }
    }
    // The picture cache is purged only when some chapter left the cache.
    if (dropped) pictureCache.Purge();
    MeasureContent(*this);
    UpdateCurrentChapter();
    return shifted;
}

// y == INT_MAX puts the chapter's end, plus its bottom margin, at the view bottom. y <= 0 shows
// the chapter's start with the margin above it. A positive y is an offset from the chapter top. An
// anchor found in the canvas overrides y.
void Viewer::GoToChapter(int chapter, int y, const std::wstring& anchor) {
    if (!book || book->chapterTitles.empty()) return;
    chapter = pageview::Clamp(chapter, 0, static_cast<int>(book->chapterTitles.size()) - 1);
    const int top = Dips(*this, kTopMargin);
    LaidOutChapter* entry = FindChapterLayout(chapter);
    // When the chapter is not cached, the cache is rebuilt around that chapter alone, starting at
    // the top margin.
    if (!entry) {
        // Laid out before the cache is emptied: when the layout throws (out of memory), the
        // chapters shown so far stay.
        auto alone = LayOutChapter(chapter);
        alone->top = top;
        entry = alone.get();
        chapterCache.clear();
        pictureCache.Purge();
        selectionChapter = -1;
        hoveredBookLink = -1;
        chapterCache.push_back(std::move(alone));
    }
    int64_t target;
    if (y == INT_MAX)
        target = int64_t(top) + Bottom(*entry) - pageview::ClientSize(*this).cy;
    else
        target = int64_t(y) + entry->top - (y <= 0 ? top : 0);
    if (!anchor.empty()) {
        for (const AnchorPosition& a : entry->canvas.anchors) {
            if (a.id == anchor) {
                target = int64_t(entry->top) + a.y - Dips(*this, kAnchorOffset);
                break;
            }
        }
    }
    scrollX = 0;
    // Any target above the content is clamped to 0.
    scrollY = ClampInt(std::max<int64_t>(0, target));
    // Growing the cache can prepend chapters and so shift scrollY again.
    ExtendChapterCache();
    currentChapter = chapter;
    UpdateScrollBars();
    UpdateCurrentChapter();
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
    UpdateSidebarCurrent();
    ReportPosition();
}

// The current chapter is the one under a point a third of the way down the view.
void Viewer::UpdateCurrentChapter() {
    const LaidOutChapter* entry =
        ChapterLayoutAt(ClampInt(int64_t(scrollY) + pageview::ClientSize(*this).cy / 3));
    if (!entry || entry->chapter == currentChapter) return;
    currentChapter = entry->chapter;
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}

void Viewer::RelayoutBook(bool keepPosition) {
    if (!book || !viewWindow || chapterCache.empty()) return;
    int keptChapter = -1, keptChar = 0, keptOffset = 0;
    // The view records the character at the top line and the distance from that line's top to the
    // view top. After relayout the same character's line is found again, because new line breaks
    // move text. This happens only when the view top is inside a chapter past its top; otherwise
    // scrollY stays numerically as it was.
    if (keepPosition) {
        LaidOutChapter* ref = ChapterLayoutAt(scrollY);
        if (ref && scrollY > ref->top && !ref->canvas.lines.empty()) {
            keptChapter = ref->chapter;
            keptChar = ref->canvas.CharAtPoint(0, scrollY - ref->top);
            const int line = LineFromChar(ref->canvas, keptChar);
            // When no line starts at or after the character, the distance is measured from the
            // chapter's bottom.
            keptOffset = scrollY - (line >= 0 ? ref->top + ref->canvas.lines[line].top : Bottom(*ref));
        }
    }
    const BookLayoutParams params = MakeBookLayoutParams(false);
    int top = Dips(*this, kTopMargin);
    const int gap = Dips(*this, kChapterGap);
    // Every cached chapter is laid out again, and the tops are rebuilt from the margin down, one
    // gap apart.
    for (auto& e : chapterCache) {
        LayoutDocument(e->canvas, e->content, params);
        e->top = top;
        top = ClampInt(int64_t(Bottom(*e)) + gap);
    }
    if (keptChapter >= 0) {
        if (const LaidOutChapter* e = FindChapterLayout(keptChapter)) {
            const int line = LineFromChar(e->canvas, keptChar);
            const int lineTop = line >= 0 ? e->canvas.lines[line].top : e->canvas.height;
            // A negative lineTop plus offset is clamped to 0, so the view never starts above the
            // chapter's top.
            scrollY = ClampInt(std::max<int64_t>(0, int64_t(lineTop) + keptOffset) + e->top);
        }
    }
    ExtendChapterCache();
    UpdateScrollBars();
    InvalidateRect(viewWindow, nullptr, FALSE);
}

void Viewer::ScrollBookTo(int x, int y) {
    if (!viewWindow) return;
    const int oldX = scrollX, oldY = scrollY;
    scrollX = x;
    scrollY = y;
    // When the tops moved, a blit would show wrong pixels, so both windows are repainted whole.
    if (ExtendChapterCache()) {
        UpdateScrollBars();
        InvalidateRect(viewWindow, nullptr, FALSE);
        if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
    } else {
        UpdateScrollBars();
        UpdateCurrentChapter();
        if (scrollX == oldX && scrollY == oldY) return;
        if (badgeVisible) // the badge stays where it is: the view is painted afresh under it
            InvalidateRect(viewWindow, nullptr, FALSE);
        else
            ScrollWindowEx(viewWindow, oldX - scrollX, oldY - scrollY, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
        // The main window shows nothing of the position but the chapter, which repaints it when it changes.
    }
    UpdateSidebarCurrent();
    ReportPosition();
}
