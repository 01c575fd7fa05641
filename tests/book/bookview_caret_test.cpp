// The book view's text cursor and search in a Viewer with its real windows: the caret keys (also
// into the cached neighbour chapters), keeping the caret in view, drawing and blinking it, the text
// cursor at open, select-all, and the search over chapters.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <memory>
#include <string>

#include "book/bookview.h"
#include "tests/book/bookview_support.h"

namespace {

using bvtest::BookText;
using bvtest::View;

struct Sel {
    int chapter, anchor, caret;
    bool operator==(const Sel& o) const { return chapter == o.chapter && anchor == o.anchor && caret == o.caret; }
};

std::ostream& operator<<(std::ostream& out, const Sel& s) {
    return out << "{" << s.chapter << ", " << s.anchor << ", " << s.caret << "}";
}

struct CaretView : View {
    using View::View;
    void On() {
        v->caretOn = true;
        v->RestartCaretBlink();
    }
    void At(int chapter, int anchor, int caret) {
        v->selectionChapter = chapter;
        v->selectionAnchor = anchor;
        v->selectionCaret = caret;
        v->caretColumn = -1;
        v->caretLineEnd = false;
    }
    Sel Now() const { return Sel{v->selectionChapter, v->selectionAnchor, v->selectionCaret}; }
    int Length(int chapter) const { return static_cast<int>(Entry(chapter)->canvas.text.size()); }
    LayoutCanvas& Canvas(int chapter) const { return Entry(chapter)->canvas; }
    // The line of the caret, as the view draws it.
    int CaretLine() const {
        return Entry(v->selectionChapter)->canvas.LineOfChar(v->selectionCaret, v->caretLineEnd);
    }
    int LastTextLine(int chapter) const {
        const LayoutCanvas& c = Canvas(chapter);
        for (int i = static_cast<int>(c.lines.size()) - 1; i >= 0; --i)
            if (c.lines[i].textCount > 0) return i;
        return -1;
    }
};

// Chapters 0 and 1 are laid out at the start and chapter 2 is not; their text is paragraphs of the
// words "wordCxP " (8 characters each).
TEST(BookCaret, KeyTable) {
    CaretView t(3, 4);
    ASSERT_TRUE(t.v);
    t.On();
    ASSERT_NE(t.Entry(1), nullptr);
    ASSERT_EQ(t.Entry(2), nullptr);
    const int len0 = t.Length(0), len1 = t.Length(1);
    ASSERT_EQ(t.Canvas(0).text.compare(0, 16, L"word0x0 word0x0 "), 0);
    struct Case {
        const char* name;
        Sel from;
        WPARAM key;
        bool ctrl, shift;
        Sel to;
    } cases[] = {
        {"shift+right", {0, 10, 10}, VK_RIGHT, false, true, {0, 10, 11}},
        {"shift+right again", {0, 10, 11}, VK_RIGHT, false, true, {0, 10, 12}},
        {"left collapses to the start", {0, 10, 12}, VK_LEFT, false, false, {0, 10, 10}},
        {"right collapses to the end", {0, 12, 10}, VK_RIGHT, false, false, {0, 12, 12}},
        {"right", {0, 3, 3}, VK_RIGHT, false, false, {0, 4, 4}},
        {"ctrl+right to the next word", {0, 0, 0}, VK_RIGHT, true, false, {0, 8, 8}},
        {"ctrl+right over a selection", {0, 2, 5}, VK_RIGHT, true, false, {0, 8, 8}},
        {"ctrl+shift+right", {0, 0, 0}, VK_RIGHT, true, true, {0, 0, 8}},
        {"ctrl+left", {0, 11, 11}, VK_LEFT, true, false, {0, 8, 8}},
        {"right at the end into the next chapter", {0, len0, len0}, VK_RIGHT, false, false, {1, 0, 0}},
        {"shift+right there restarts empty", {0, 5, len0}, VK_RIGHT, false, true, {1, 0, 0}},
        {"left at the start into the previous chapter", {1, 0, 0}, VK_LEFT, false, false, {0, len0, len0}},
        {"left at the book's start stays", {0, 0, 0}, VK_LEFT, false, false, {0, 0, 0}},
        {"right before an uncached chapter stays", {1, len1, len1}, VK_RIGHT, false, false, {1, len1, len1}},
    };
    for (const Case& c : cases) {
        t.At(c.from.chapter, c.from.anchor, c.from.caret);
        t.Key(c.key, c.ctrl, c.shift);
        EXPECT_EQ(t.Now(), c.to) << c.name;
        EXPECT_EQ(t.v->caretColumn, -1) << c.name;
    }
}

TEST(BookCaret, LinesHomeEndAndPages) {
    CaretView t(3, 4);
    ASSERT_TRUE(t.v);
    t.On();
    const LayoutCanvas& c0 = t.Canvas(0);
    ASSERT_GT(c0.lines.size(), 6u);
    const int line1 = c0.lines[1].firstChar, line2 = c0.lines[2].firstChar;

    // End: the end of the caret's line, drawn at that line's end and not at the next line's start.
    t.At(0, line1 + 3, line1 + 3);
    t.Key(VK_END);
    EXPECT_TRUE(t.v->caretLineEnd);
    EXPECT_EQ(t.CaretLine(), 1);
    EXPECT_GE(t.v->selectionCaret, line2 - 1);
    EXPECT_LE(t.v->selectionCaret, line2);
    EXPECT_EQ(t.Canvas(0).CaretRect(t.v->selectionCaret, true).top, c0.lines[1].top);
    const int lineEnd = t.v->selectionCaret;
    EXPECT_EQ(t.v->selectionAnchor, lineEnd);
    t.Key(VK_HOME, false, true);
    EXPECT_EQ(t.Now(), (Sel{0, lineEnd, line1}));
    EXPECT_FALSE(t.v->caretLineEnd);

    // Down and up keep the column.
    t.At(0, 3, 3);
    t.Key(VK_DOWN);
    EXPECT_EQ(t.CaretLine(), 1);
    EXPECT_GE(t.v->caretColumn, 0);
    const int below = t.v->selectionCaret;
    EXPECT_EQ(t.v->selectionAnchor, below);
    t.Key(VK_DOWN, false, true);
    EXPECT_EQ(t.CaretLine(), 2);
    EXPECT_EQ(t.v->selectionAnchor, below);
    t.Key(VK_UP);
    t.Key(VK_UP);
    EXPECT_EQ(t.Now(), (Sel{0, 3, 3}));

    // Down on a chapter's last line goes on to the next chapter's first line when it is cached;
    // Up comes back to the last line; on the last line before an uncached chapter nothing moves.
    const int last0 = t.LastTextLine(0);
    const int onLast = t.Canvas(0).lines[last0].firstChar + 1;
    t.At(0, onLast, onLast);
    t.Key(VK_DOWN);
    EXPECT_EQ(t.v->selectionChapter, 1);
    EXPECT_EQ(t.CaretLine(), 0);
    EXPECT_EQ(t.v->selectionAnchor, t.v->selectionCaret);
    t.Key(VK_UP);
    EXPECT_EQ(t.v->selectionChapter, 0);
    EXPECT_EQ(t.CaretLine(), last0);
    ASSERT_EQ(t.Entry(2), nullptr);
    const int last1 = t.LastTextLine(1);
    const int onLast1 = t.Canvas(1).lines[last1].firstChar;
    t.At(1, onLast1, onLast1);
    t.Key(VK_DOWN);
    EXPECT_EQ(t.Now(), (Sel{1, onLast1, onLast1}));

    // Page Down: the line about a view height less 40 px below the caret's.
    t.v->GoToChapter(0, 0, std::wstring());
    t.At(0, 0, 0);
    const RECT before = t.Canvas(0).CaretRect(0, false);
    t.Key(VK_NEXT);
    ASSERT_EQ(t.v->selectionChapter, 0);
    const CanvasLine& paged = t.Canvas(0).lines[t.CaretLine()];
    const int wanted = (before.top + before.bottom) / 2 + t.Height() - 40;
    EXPECT_LE(paged.top - 30, wanted);
    EXPECT_GE(paged.bottom + 30, wanted);

    // Ctrl+End and Ctrl+Home: the book's end and start.
    t.Key(VK_END, true);
    EXPECT_EQ(t.v->currentChapter, 2);
    ASSERT_NE(t.Entry(2), nullptr);
    EXPECT_EQ(t.Now(), (Sel{2, t.Length(2), t.Length(2)}));
    t.Key(VK_HOME, true);
    EXPECT_EQ(t.Now(), (Sel{0, 0, 0}));
    EXPECT_EQ(t.v->scrollY, 0);
}

TEST(BookCaret, ACaretOutsideTheCacheRestartsOnTheFirstVisibleLine) {
    CaretView t(6, 20);
    ASSERT_TRUE(t.v);
    t.On();
    t.At(0, 5, 5);
    t.v->GoToChapter(4, 0, std::wstring());
    ASSERT_EQ(t.Entry(0), nullptr);
    t.Key(VK_DOWN);
    // Chapter 4's top is 18 px down: the character at (0, 24 - 18) of it is its first.
    EXPECT_EQ(t.Now(), (Sel{4, 0, 0}));
}

TEST(BookCaret, TheCaretStaysInView) {
    CaretView t(4, 6);
    ASSERT_TRUE(t.v);
    t.On();
    t.At(0, 0, 0);
    const int h = t.Height();
    for (int i = 0; i < 80; ++i) {
        t.Key(VK_DOWN);
        LaidOutChapter* e = t.Entry(t.v->selectionChapter);
        ASSERT_NE(e, nullptr);
        const RECT r = e->canvas.CaretRect(t.v->selectionCaret, t.v->caretLineEnd);
        const int top = e->top + r.top - t.v->scrollY, bottom = e->top + r.bottom - t.v->scrollY;
        EXPECT_LE(bottom, h - 40) << i;
        if (t.v->scrollY > 0) {
            EXPECT_GE(top, 40) << i;
        }
    }
    EXPECT_GT(t.v->scrollY, 0);
    EXPECT_GE(t.v->selectionChapter, 1);
}

TEST(BookCaret, DrawnAndBlinking) {
    CaretView t(2, 3);
    ASSERT_TRUE(t.v);
    t.v->ToggleTextCursor();
    ASSERT_TRUE(t.v->caretOn);
    // Switched on: the caret stands on the first visible line.
    EXPECT_EQ(t.Now(), (Sel{0, 0, 0}));
    t.Key(VK_RIGHT);
    t.Key(VK_RIGHT);
    InvalidateRect(t.v->viewWindow, nullptr, FALSE);
    UpdateWindow(t.v->viewWindow);
    const RECT r = t.Canvas(0).CaretRect(2, false);
    int width = 0;
    const int left = t.v->BookColumn(width);
    const RECT drawn = t.v->caretInvalidRect;
    EXPECT_EQ(drawn.left, left + r.left - 2);
    EXPECT_EQ(drawn.right, left + r.left + 1 + 2);
    EXPECT_EQ(drawn.top, 18 + r.top - 2);
    EXPECT_EQ(drawn.bottom, 18 + r.bottom + 2);
    const bool phase = t.v->caretBlinkVisible;
    SendMessageW(t.v->viewWindow, WM_TIMER, 12, 0);
    EXPECT_NE(t.v->caretBlinkVisible, phase);
    // A key shows the caret again.
    t.Key(VK_LEFT);
    EXPECT_TRUE(t.v->caretBlinkVisible);
    t.v->ToggleTextCursor();
    EXPECT_FALSE(t.v->caretOn);
    EXPECT_TRUE(IsRectEmpty(&t.v->caretInvalidRect));
}

TEST(BookCaret, TextCursorAtOpenAndSelectAll) {
    CaretView t(3, 4);
    ASSERT_TRUE(t.v);
    t.v->caretOn = false;
    t.v->TextCursor = true;
    t.v->pendingPosition = 1;
    t.v->InstallBook(CaretView::Read(BookText(3, 4)), false);
    EXPECT_TRUE(t.v->caretOn);
    EXPECT_EQ(t.v->currentChapter, 1);
    EXPECT_EQ(t.Now(), (Sel{1, 0, 0}));
    // Ctrl+A is no caret key: the whole current chapter is selected.
    t.Key('A', true);
    EXPECT_EQ(t.Now(), (Sel{1, 0, t.Length(1)}));
    // A caret key after it collapses to the end.
    t.Key(VK_RIGHT);
    EXPECT_EQ(t.Now(), (Sel{1, t.Length(1), t.Length(1)}));
}

// ---- search ----

// A paragraph of n filler words.
std::string Filler(int paragraphs) {
    std::string s;
    for (int p = 0; p < paragraphs; ++p) {
        s += "block 1 paragraph\nspan text \"";
        for (int w = 0; w < 50; ++w) s += "filler ";
        s += "\"\n";
    }
    return s;
}

std::string SearchBookText() {
    const char* first[] = {"alpha one alpha two", "beta", "alpha three", "delta", "omega"};
    std::string text;
    for (int c = 0; c < 5; ++c) {
        text += "chapter \"" + std::to_string(c) + "\"\nblock 1 paragraph\nspan text \"" + first[c] + "\"\n";
        text += Filler(25);
    }
    return text;
}

// Chapter 3's plain text holds a word that its laid-out text does not.
class GhostBook : public TestBook {
public:
    std::wstring ChapterText(int index) override {
        std::wstring text = TestBook::ChapterText(index);
        if (index == 3) text += L" ghost";
        return text;
    }
};

TEST(BookSearch, ChapterByChapterWithoutWrapping) {
    CaretView t(CaretView::Read(SearchBookText()), 600, 500);
    ASSERT_TRUE(t.v);
    auto search = [&](const wchar_t* text, int flags) { return t.v->SearchBook(text, flags); };
    struct Step {
        const wchar_t* text;
        int flags;
        bool found;
        Sel selection;
    } steps[] = {
        {L"alpha", 0, true, {0, 0, 5}},
        {L"alpha", 0, true, {0, 10, 15}},   // on after the selected hit
        {L"alpha", 0, true, {2, 0, 5}},     // through chapter 1 into chapter 2
        {L"alpha", 0, false, {2, 0, 5}},    // no wrap to the start
        {L"alpha", 8, true, {0, 10, 15}},   // backwards from the hit
        {L"alpha", 1 + 8, true, {2, 0, 5}}, // find first backwards: from the last chapter's end
        {L"ALPHA", 1 + 2, false, {2, 0, 5}},
        {L"Alpha", 1, true, {0, 0, 5}},
        {L"alph", 1 + 4, false, {0, 0, 5}}, // whole words
        {L"al.ha t", 16, true, {0, 10, 17}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(search(s.text, s.flags), s.found) << s.flags;
        EXPECT_EQ(t.Now(), s.selection) << s.flags;
        EXPECT_FALSE(t.v->searchAbort);
        // A hit is shown: its line lies inside the view and the chapter is the current one.
        if (s.found) {
            EXPECT_EQ(t.v->currentChapter, s.selection.chapter);
            LaidOutChapter* e = t.Entry(s.selection.chapter);
            ASSERT_NE(e, nullptr);
            const RECT r = e->canvas.CaretRect(s.selection.anchor, false);
            EXPECT_GE(e->top + r.top, t.v->scrollY);
            EXPECT_LE(e->top + r.bottom, t.v->scrollY + t.Height());
        }
    }
    EXPECT_FALSE(search(L"", 0));
}

TEST(BookSearch, ABadExpressionStopsAtOnce) {
    CaretView t(CaretView::Read(SearchBookText()), 600, 500);
    ASSERT_TRUE(t.v);
    t.v->GoToChapter(1, 0, std::wstring());
    t.Key(VK_DOWN);
    const int y = t.v->scrollY, chapter = t.v->currentChapter;
    EXPECT_FALSE(t.v->SearchBook(L"(alpha", 16));
    EXPECT_TRUE(t.v->searchAbort);
    EXPECT_EQ(t.v->scrollY, y);
    EXPECT_EQ(t.v->currentChapter, chapter);
    // The next good search clears the flag.
    EXPECT_TRUE(t.v->SearchBook(L"alpha", 0));
    EXPECT_FALSE(t.v->searchAbort);
}

TEST(BookSearch, AWordOnlyInThePlainTextLeavesTheViewAtItsChapter) {
    CaretView t(CaretView::Read(SearchBookText(), std::make_unique<GhostBook>()), 600, 500);
    ASSERT_TRUE(t.v);
    ASSERT_EQ(t.Entry(3), nullptr);
    EXPECT_FALSE(t.v->SearchBook(L"ghost", 0));
    EXPECT_FALSE(t.v->searchAbort);
    EXPECT_EQ(t.v->currentChapter, 3);
    ASSERT_NE(t.Entry(3), nullptr);
    EXPECT_EQ(t.ViewTop(3), 18);
    EXPECT_EQ(t.v->selectionChapter, -1);
}

// A pattern whose matching work grows with the text: the search ends at its time bound as for a
// bad expression, and the view stays where it was.
TEST(BookSearch, TheTimeBoundEndsLikeABadExpression) {
    std::string words;
    for (int i = 0; i < 40000; ++i) words += "aaaa ";
    CaretView t("chapter \"long\"\nblock 1 paragraph\nspan text \"" + words + "\"\n" + "chapter \"next\"\n" + Filler(2));
    ASSERT_TRUE(t.v);
    t.Key(VK_DOWN);
    const int y = t.v->scrollY;
    EXPECT_FALSE(t.v->SearchBook(L"[a ]{1,20000}b", 16));
    EXPECT_TRUE(t.v->searchAbort);
    EXPECT_EQ(t.v->scrollY, y);
    EXPECT_EQ(t.v->currentChapter, 0);
    // An ordinary search over the same text is not cut short.
    EXPECT_FALSE(t.v->SearchBook(L"a{6}", 16));
    EXPECT_FALSE(t.v->searchAbort);
}

} // namespace
