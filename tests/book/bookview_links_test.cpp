// The book view's links in a Viewer with its real windows: the back history, footnote previews
// and link tooltips, hovering, and following a link by a press and release.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/book/bookview_support.h"

namespace {

using bvtest::BookText;
using bvtest::View;

// Filler paragraphs of about 300 characters each.
std::string Filler(int paragraphs) {
    std::string text;
    for (int p = 0; p < paragraphs; ++p) {
        text += "block 1 paragraph\nspan text \"";
        for (int w = 0; w < 50; ++w) text += "filler ";
        text += "\"\n";
    }
    return text;
}

// Chapter 0: links to every kind of target, then enough text to keep the later chapters out of the
// cache. Chapter 1 "Notes": two notes, an empty anchored block, a long note. Chapter 2 untitled.
std::string LinkBook() {
    std::string long800;
    for (int i = 0; i < 80; ++i) long800 += "abcdefghij";
    return "chapter \"Text\"\n"
           "link \"\\11#n1\"\n"         // 0: a note of two paragraphs
           "link \"\\11#n3\"\n"         // 1: an anchored block without text
           "link \"\\11#long\"\n"       // 2: an 800-character paragraph
           "link \"\\11#none\"\n"       // 3: an anchor the chapter lacks
           "link \"\\11\"\n"            // 4: no anchor
           "link \"\\10#x\"\n"          // 5: its own chapter
           "link \"https://x.org/\"\n"  // 6: an address
           "link \"\\15#a\"\n"          // 7: a chapter outside the book
           "link \"\\12#q\"\n"          // 8: the untitled chapter
           "block 1 paragraph anchors=\"x\"\n"
           "span text \"See \"\n"
           "span text link=0 \"one\"\n"
           "span text \" and \"\n"
           "span text link=1 \"three\"\n"
           "span text \".\"\n"
           "block 1 paragraph anchors=\"f\"\n" +
           Filler(40) +
           "chapter \"Notes\"\n"
           "block 1 container anchors=\"n1\"\n"
           "block 2 paragraph\n"
           "span text \"First  note\\tpara.\"\n"
           "block 2 paragraph anchors=\"inner\"\n"
           "span text \"Second \"\n"
           "span break\n"
           "span text \"para.\"\n"
           "block 1 container anchors=\"n2\"\n"
           "block 2 paragraph\n"
           "span text \"Other note.\"\n"
           "block 1 paragraph anchors=\"n3\"\n"
           "block 1 paragraph anchors=\"n4\"\n"
           "span text \"Shown anyway.\"\n"
           "block 1 paragraph anchors=\"long\"\n"
           "span text \"" +
           long800 +
           "\"\n"
           "chapter \"\"\n"
           "block 1 paragraph anchors=\"q\"\n"
           "span text \"Untitled.\"\n";
}

// The view point at the middle of the first item of a link in a cached chapter.
POINT LinkPoint(const View& t, int chapter, int link) {
    const LaidOutChapter* e = t.Entry(chapter);
    for (const DrawItem& item : e->canvas.items) {
        if (item.link != link) continue;
        int width = 0;
        const int left = t.v->BookColumn(width);
        return POINT{left - t.v->scrollX + (item.left + item.right) / 2, e->top - t.v->scrollY + (item.top + item.bottom) / 2};
    }
    ADD_FAILURE() << "no item of link " << link;
    return POINT{0, 0};
}

LPARAM At(POINT p) { return MAKELPARAM(p.x, p.y); }

TEST(BookLinks, FiftyJumpsAreUndoneToTheirOffsets) {
    View t(60, 20);
    ASSERT_TRUE(t.v);
    std::vector<std::pair<int, int>> from; // chapter and offset of each jump's start
    for (int i = 0; i < 51; ++i) {
        const int chapter = t.v->currentChapter;
        const int offset = 40 + 13 * i;
        t.v->ScrollTo(0, t.Entry(chapter)->top + offset, true);
        ASSERT_EQ(t.v->currentChapter, chapter);
        ASSERT_EQ(t.v->scrollY - t.Entry(chapter)->top, offset);
        from.emplace_back(chapter, offset);
        t.v->FollowToChapter((i * 7 + 3) % 60, std::wstring());
        EXPECT_EQ(t.v->currentChapter, (i * 7 + 3) % 60);
    }
    ASSERT_EQ(t.v->bookBack.size(), 50u);
    for (int i = 50; i >= 1; --i) {
        t.v->GoBackInBook();
        ASSERT_EQ(t.v->currentChapter, from[i].first) << i;
        ASSERT_NE(t.Entry(from[i].first), nullptr);
        EXPECT_EQ(t.v->scrollY - t.Entry(from[i].first)->top, from[i].second) << i;
        t.CheckCache();
    }
    // The first jump fell out of the history: going back once more does nothing.
    EXPECT_TRUE(t.v->bookBack.empty());
    const int y = t.v->scrollY, chapter = t.v->currentChapter;
    t.v->GoBackInBook();
    EXPECT_EQ(t.v->scrollY, y);
    EXPECT_EQ(t.v->currentChapter, chapter);

    // A jump from a chapter's start (offset -18, inside the top margin) comes back 1 px below its top.
    t.v->GoToChapter(2, 0, std::wstring());
    t.v->FollowToChapter(40, std::wstring());
    EXPECT_EQ(t.v->bookBack.back(), std::make_pair(2, -18));
    t.v->GoBackInBook();
    EXPECT_EQ(t.v->scrollY - t.Entry(2)->top, 1);
    // Jumps outside the book are ignored and remembered nowhere.
    t.v->FollowToChapter(60, std::wstring());
    t.v->FollowToChapter(-1, std::wstring());
    EXPECT_TRUE(t.v->bookBack.empty());
    EXPECT_EQ(t.v->currentChapter, 2);
}

TEST(BookLinks, PreviewsShowTheNoteUpToTheNextAnchoredBlock) {
    View t(LinkBook());
    ASSERT_TRUE(t.v);
    ASSERT_EQ(t.Entry(1), nullptr); // the notes are not laid out: the preview loads them
    std::wstring first500;
    for (int i = 0; i < 50; ++i) first500 += L"abcdefghij";
    struct Case {
        const wchar_t* anchor;
        std::wstring want;
    } cases[] = {
        // Both paragraphs of the note (the second's own anchor is inside it), blanks folded.
        {L"n1", L"First note para. Second para."},
        // A block without text does not end the preview at the next anchored block.
        {L"n3", L"Shown anyway."},
        {L"long", first500 + L"\x2026"},
        {L"none", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(t.v->LinkPreviewText(1, c.anchor), c.want) << c.anchor;
    EXPECT_EQ(t.v->previewChapterIndex, 1);
    EXPECT_EQ(t.v->LinkPreviewText(2, L"q"), L"Untitled.");
    EXPECT_EQ(t.v->previewChapterIndex, 2); // one chapter is kept for previews
    EXPECT_EQ(t.v->LinkPreviewText(3, L"q"), L"");
    EXPECT_EQ(t.v->LinkPreviewText(-1, L"q"), L"");

    // Tooltips: the preview, else the chapter's title or number; addresses as they are.
    struct Tip {
        int link;
        bool preview;
        std::wstring want;
    } tips[] = {
        {0, true, L"First note para. Second para."}, {0, false, L"Notes"},
        {3, true, L"Notes"},                         {4, true, L"Notes"},
        {5, false, L"Jump within the chapter"},      {5, true, L"See one and three."},
        {6, true, L"https://x.org/"},
        {7, true, L"Chapter 6"},                     {8, false, L"Chapter 3"},
        {9, true, L""},                              {-1, true, L""},
    };
    for (const Tip& c : tips) {
        t.v->FootnotePreview = c.preview;
        EXPECT_EQ(t.v->LinkTooltipText(0, c.link), c.want) << c.link;
    }
    t.v->FootnotePreview = true;
}

TEST(BookLinks, HoverShowsTheTooltipAndAPressFollows) {
    View t(LinkBook());
    ASSERT_TRUE(t.v);
    const POINT one = LinkPoint(t, 0, 0);
    SendMessageW(t.v->viewWindow, WM_MOUSEMOVE, 0, At(one));
    EXPECT_EQ(t.v->hoveredBookLink, 0);
    EXPECT_EQ(t.v->linkChapter, 0);
    EXPECT_EQ(t.v->linkTooltipText, L"First note para. Second para.");
    const POINT three = LinkPoint(t, 0, 1);
    SendMessageW(t.v->viewWindow, WM_MOUSEMOVE, 0, At(three));
    EXPECT_EQ(t.v->hoveredBookLink, 1);
    EXPECT_EQ(t.v->linkTooltipText, L"Shown anyway.");
    SendMessageW(t.v->viewWindow, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(t.v->hoveredBookLink, -1);
    EXPECT_EQ(t.v->linkTooltipText, L"");

    // Moved 4 px (more than the 3 px threshold): a selection, no jump.
    SendMessageW(t.v->viewWindow, WM_LBUTTONDOWN, MK_LBUTTON, At(one));
    SendMessageW(t.v->viewWindow, WM_MOUSEMOVE, MK_LBUTTON, At(POINT{one.x + 4, one.y}));
    SendMessageW(t.v->viewWindow, WM_LBUTTONUP, 0, At(POINT{one.x + 4, one.y}));
    EXPECT_EQ(t.v->currentChapter, 0);
    EXPECT_TRUE(t.v->bookBack.empty());
    // Moved 2 px: the link is followed to its anchor, 8 px below the view top.
    SendMessageW(t.v->viewWindow, WM_LBUTTONDOWN, MK_LBUTTON, At(one));
    SendMessageW(t.v->viewWindow, WM_MOUSEMOVE, MK_LBUTTON, At(POINT{one.x + 2, one.y + 2}));
    SendMessageW(t.v->viewWindow, WM_LBUTTONUP, 0, At(POINT{one.x + 2, one.y + 2}));
    EXPECT_EQ(t.v->currentChapter, 1);
    ASSERT_EQ(t.v->bookBack.size(), 1u);
    const LaidOutChapter* notes = t.Entry(1);
    ASSERT_NE(notes, nullptr);
    ASSERT_FALSE(notes->canvas.anchors.empty());
    EXPECT_EQ(notes->canvas.anchors[0].id, L"n1");
    EXPECT_EQ(notes->top + notes->canvas.anchors[0].y - t.v->scrollY, 8);
    EXPECT_EQ(t.v->selectionAnchor, t.v->selectionCaret);
    // Back 1 px below the chapter's top; released off the link it was pressed on: nothing.
    t.v->GoBackInBook();
    EXPECT_EQ(t.v->scrollY - t.Entry(0)->top, 1);
    SendMessageW(t.v->viewWindow, WM_LBUTTONDOWN, MK_LBUTTON, At(LinkPoint(t, 0, 0)));
    SendMessageW(t.v->viewWindow, WM_LBUTTONUP, 0, At(LinkPoint(t, 0, 1)));
    EXPECT_EQ(t.v->currentChapter, 0);
    EXPECT_TRUE(t.v->bookBack.empty());
}

TEST(BookLinks, CtrlWheelChangesTheFontSizeWithinItsRange) {
    View t(3, 10);
    ASSERT_TRUE(t.v);
    const int height = t.Entry(0)->canvas.height;
    SendMessageW(t.v->viewWindow, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
    EXPECT_EQ(t.v->BookFontSize, 13);
    EXPECT_GT(t.Entry(0)->canvas.height, height); // laid out again
    SendMessageW(t.v->viewWindow, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, -240), 0);
    EXPECT_EQ(t.v->BookFontSize, 12); // one point per notch direction
    t.v->SetBookFontSize(40);
    SendMessageW(t.v->viewWindow, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
    EXPECT_EQ(t.v->BookFontSize, 40);
    t.v->SetBookFontSize(6);
    SendMessageW(t.v->viewWindow, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, -120), 0);
    EXPECT_EQ(t.v->BookFontSize, 6);
    EXPECT_EQ(t.v->scrollY, 0);
    t.v->SetBookFontSize(12);
}

} // namespace
