// The window chrome around the book view, in a Viewer with its real windows: the toolbar's book
// commands, the shortcuts, the go-to box, the contents panel's rows, and the GDI objects of a long
// book paged through and back.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <memory>
#include <string>

#include "book/bookview.h"
#include "book/picture.h"
#include "shell/commands.h"
#include "tests/book/bookview_support.h"

namespace {

using bvtest::BookText;
using bvtest::View;

TEST(BookChrome, ToolbarCommands) {
    View t(4, 6, 1000, 500);
    ASSERT_TRUE(t.v);
    t.v->ExecuteCommand(kCmdNextPage);
    EXPECT_EQ(t.v->currentChapter, 1);
    EXPECT_EQ(t.ViewTop(1), 18);
    t.v->ExecuteCommand(kCmdNextPage);
    t.v->ExecuteCommand(kCmdPreviousPage);
    EXPECT_EQ(t.v->currentChapter, 1);
    EXPECT_EQ(t.ViewTop(1), 18);

    // The column: 38 x 16 px = 608 px narrow, the view less 2 x 24 px at full width.
    EXPECT_LE(t.Entry(1)->canvas.width, 608);
    int width = 0;
    t.v->BookColumn(width);
    EXPECT_EQ(width, 608);
    t.v->ExecuteCommand(kCmdFitWidthButton);
    EXPECT_FALSE(t.v->BookNarrow);
    t.v->BookColumn(width);
    EXPECT_EQ(width, t.h.Client().cx - 48);
    EXPECT_GT(t.Entry(1)->canvas.width, 608);
    t.v->ExecuteCommand(kCmdFitWidthButton);
    EXPECT_TRUE(t.v->BookNarrow);
    EXPECT_LE(t.Entry(1)->canvas.width, 608);

    // Larger and smaller font: one point each, within 6..40; plus and minus are the same commands.
    const int lineHeight = t.Entry(1)->canvas.lines[0].bottom - t.Entry(1)->canvas.lines[0].top;
    t.v->ExecuteCommand(kCmdZoomIn);
    EXPECT_EQ(t.v->BookFontSize, 13);
    EXPECT_GT(t.Entry(1)->canvas.lines[0].bottom - t.Entry(1)->canvas.lines[0].top, lineHeight);
    t.Key(VK_SUBTRACT);
    t.Key(VK_OEM_MINUS);
    EXPECT_EQ(t.v->BookFontSize, 11);
    t.Key(VK_ADD);
    EXPECT_EQ(t.v->BookFontSize, 12);
    t.v->BookFontSize = 40;
    t.v->ExecuteCommand(kCmdZoomIn);
    EXPECT_EQ(t.v->BookFontSize, 40);
}

TEST(BookChrome, CtrlZeroResetsTheFontAndLaysOutAgain) {
    View t(2, 6);
    ASSERT_TRUE(t.v);
    t.v->BookFontSize = 20;
    t.v->BookFont = L"DejaVu Sans";
    t.v->RelayoutBook(true);
    const CanvasLine big = t.Entry(0)->canvas.lines[0];
    t.Key('0', true);
    EXPECT_EQ(t.v->BookFontSize, 12);
    EXPECT_TRUE(t.v->BookFont.empty());
    const CanvasLine now = t.Entry(0)->canvas.lines[0];
    EXPECT_LT(now.bottom - now.top, big.bottom - big.top);
}

TEST(BookChrome, GoToBox) {
    View t(5, 3);
    ASSERT_TRUE(t.v);
    t.v->GoToChapter(1, 0, std::wstring());
    struct Case {
        const wchar_t* typed;
        int chapter;
    } cases[] = {{L"4", 3}, {L"0", 3}, {L"99", 3}, {L"5", 4}, {L"1", 0}};
    for (const Case& c : cases) {
        const int before = t.v->currentChapter;
        t.v->OpenInlineEdit(1);
        ASSERT_NE(t.v->inlineEdit, nullptr);
        wchar_t shown[16] = L"";
        GetWindowTextW(t.v->inlineEdit, shown, 16);
        EXPECT_EQ(std::wstring(shown), std::to_wstring(before + 1));
        SetWindowTextW(t.v->inlineEdit, c.typed);
        SendMessageW(t.v->inlineEdit, WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_EQ(t.v->inlineEdit, nullptr);
        EXPECT_EQ(t.v->currentChapter, c.chapter) << c.typed;
    }
    // Each jump of the box can be undone: Backspace and Alt+Left go back (command 116).
    t.Key(VK_BACK);
    EXPECT_EQ(t.v->currentChapter, 4);
    t.Key(VK_BACK);
    EXPECT_EQ(t.v->currentChapter, 3);
    t.v->ExecuteCommand(kCmdBack);
    EXPECT_EQ(t.v->currentChapter, 1);
}

// Rows: "One" (chapter 0), "Two" (chapter 1), "Two, mid" (chapter 1 at the anchor of its fourth
// paragraph), "Three" (chapter 2).
std::string OutlinedBook() {
    return "outline 0 0 open \"One\"\n"
           "outline 0 1 open \"Two\"\n"
           "outline 1 1 closed \"Two, mid\" anchor=\"mid\"\n"
           "outline 0 2 open \"Three\"\n" +
           BookText(3, 8);
}

TEST(BookChrome, ContentsRows) {
    View t(OutlinedBook(), 800, 500);
    ASSERT_TRUE(t.v);
    ASSERT_EQ(t.v->outlineRows.size(), 4u);
    EXPECT_EQ(t.v->panelCurrentRow, 0);
    // At chapter 1's start its anchor lies below one third of the view: the chapter's own row.
    t.v->GoToChapter(1, 0, std::wstring());
    EXPECT_EQ(t.v->panelCurrentRow, 1);
    // Once the anchor has passed one third of the view, its row.
    const LaidOutChapter* e = t.Entry(1);
    ASSERT_EQ(e->canvas.anchors.size(), 1u);
    const int anchorY = e->top + e->canvas.anchors[0].y;
    t.v->ScrollTo(0, anchorY - t.Height() / 3 - 1, true);
    EXPECT_EQ(t.v->panelCurrentRow, 1);
    t.v->ScrollTo(0, anchorY - t.Height() / 3, true);
    EXPECT_EQ(t.v->panelCurrentRow, 2);
    t.v->GoToChapter(2, 0, std::wstring());
    EXPECT_EQ(t.v->panelCurrentRow, 3);

    // A click on a row shows its chapter, at its anchor when it has one.
    ASSERT_TRUE(IsWindowVisible(t.v->panelWindow));
    const int rowHeight = t.v->theme.rowHeight;
    auto click = [&](int row) {
        const LPARAM at = MAKELPARAM(100, 8 + row * rowHeight + rowHeight / 2);
        SendMessageW(t.v->panelWindow, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(t.v->panelWindow, WM_LBUTTONUP, 0, at);
    };
    click(0);
    EXPECT_EQ(t.v->currentChapter, 0);
    EXPECT_EQ(t.v->panelCurrentRow, 0);
    click(2);
    EXPECT_EQ(t.v->currentChapter, 1);
    e = t.Entry(1);
    EXPECT_EQ(e->top + e->canvas.anchors[0].y - t.v->scrollY, 8);
    EXPECT_EQ(t.v->panelCurrentRow, 2);
    // The rows' jumps go into the back history.
    t.Key(VK_BACK);
    EXPECT_EQ(t.v->currentChapter, 0);
    EXPECT_EQ(t.v->panelCurrentRow, 0);
}

TEST(BookChrome, PagingThroughFiveHundredChaptersGivesEveryGdiObjectBack) {
    View t(500, 1);
    ASSERT_TRUE(t.v);
    auto pageDownTo = [&](int chapter) {
        for (int i = 0; i < 5000 && t.v->currentChapter < chapter; ++i) {
            t.Key(VK_NEXT);
            EXPECT_LE(t.v->chapterCache.size(), 40u);
        }
        EXPECT_GE(t.v->currentChapter, chapter);
    };
    auto backToTop = [&] {
        for (int i = 0; i < 5000 && t.v->scrollY > 0; ++i) t.Key(VK_PRIOR);
        EXPECT_EQ(t.v->currentChapter, 0);
    };
    // Paged back to the start, the cache holds the chapters up to four view heights below.
    pageDownTo(30);
    backToTop();
    const int fonts = BookGdiObjects().fonts.load(), dcs = BookGdiObjects().dcs.load(),
              dibs = BookGdiObjects().dibs.load();
    const size_t cached = t.v->chapterCache.size();
    pageDownTo(499);
    EXPECT_EQ(t.v->currentChapter, 499);
    backToTop();
    EXPECT_EQ(t.v->chapterCache.size(), cached);
    EXPECT_EQ(BookGdiObjects().fonts.load(), fonts);
    EXPECT_EQ(BookGdiObjects().dcs.load(), dcs);
    EXPECT_EQ(BookGdiObjects().dibs.load(), dibs);
}

} // namespace
