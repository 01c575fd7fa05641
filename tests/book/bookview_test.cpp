// The book view in a Viewer with its real windows: the chapter cache and its scroll invariants,
// jumps, keys, the wheel, the host's set-percent command and relayout on resize.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "book/bookview.h"
#include "tests/book/bookview_support.h"
#include "tests/comic/builders.h"
#include "tests/support/testutil.h"

namespace {

using bvtest::BookText;
using bvtest::View;

TEST(BookView, OpensAtTheFirstChapterWithItsTopMargin) {
    View t(5, 4);
    ASSERT_TRUE(t.v);
    ASSERT_EQ(t.v->theme.dpi, 96);
    EXPECT_EQ(t.v->loadState, LoadShown);
    EXPECT_EQ(t.v->scrollY, 0);
    EXPECT_EQ(t.v->currentChapter, 0);
    ASSERT_NE(t.Entry(0), nullptr);
    EXPECT_EQ(t.ViewTop(0), 18);
    EXPECT_GT(t.Entry(0)->canvas.height, 0);
    t.CheckCache();
    // Up at the start stays at 0: the first chapter's top is never scrolled past.
    t.Key(VK_UP);
    EXPECT_EQ(t.v->scrollY, 0);
    t.CheckCache();
}

TEST(BookView, KeysScrollByLinesAndPages) {
    View t(3, 40);
    ASSERT_TRUE(t.v);
    const int h = t.Height();
    // 12 pt at 96 dpi: a line step of trunc(16 x 1.6) = 25 px, a page step of the view less one line.
    struct Step {
        WPARAM key;
        bool shift;
        int delta;
    } steps[] = {
        {VK_DOWN, false, 25}, {VK_DOWN, false, 25}, {VK_UP, false, -25}, {VK_NEXT, false, h - 25},
        {VK_SPACE, false, h - 25}, {VK_SPACE, true, -(h - 25)}, {VK_PRIOR, false, -(h - 25)},
    };
    for (const Step& s : steps) {
        const int before = t.ViewTop(0);
        t.Key(s.key, false, s.shift);
        EXPECT_EQ(before - t.ViewTop(0), s.delta) << s.key;
        t.CheckCache();
    }
    // End shows the current chapter's end 18 px above the view bottom; Home its start.
    t.Key(VK_END);
    const LaidOutChapter* e = t.Entry(t.v->currentChapter);
    EXPECT_EQ(e->top + e->canvas.height - t.v->scrollY, h - 18);
    t.Key(VK_HOME);
    EXPECT_EQ(t.ViewTop(t.v->currentChapter), 18);
    EXPECT_EQ(t.v->scrollX, 0);
}

TEST(BookView, ChapterKeysAndJumps) {
    View t(6, 12);
    ASSERT_TRUE(t.v);
    const int h = t.Height();
    t.Key(VK_RIGHT);
    EXPECT_EQ(t.v->currentChapter, 1);
    EXPECT_EQ(t.ViewTop(1), 18);
    t.Key(VK_RIGHT);
    t.Key(VK_LEFT);
    EXPECT_EQ(t.v->currentChapter, 1);
    EXPECT_EQ(t.ViewTop(1), 18);
    t.CheckCache();
    t.Key(VK_END, true);
    EXPECT_EQ(t.v->currentChapter, 5);
    const LaidOutChapter* last = t.Entry(5);
    EXPECT_EQ(last->top + last->canvas.height - t.v->scrollY, h - 18);
    t.Key(VK_RIGHT); // no next chapter
    EXPECT_EQ(t.v->currentChapter, 5);
    t.Key(VK_HOME, true);
    EXPECT_EQ(t.v->currentChapter, 0);
    EXPECT_EQ(t.v->scrollY, 0);

    // An anchor shows 8 px below the view top; an unknown one the chapter's start; out of range clamps.
    t.v->GoToChapter(3, 0, L"mid");
    const LaidOutChapter* c3 = t.Entry(3);
    ASSERT_NE(c3, nullptr);
    ASSERT_FALSE(c3->canvas.anchors.empty());
    EXPECT_EQ(c3->top + c3->canvas.anchors[0].y - t.v->scrollY, 8);
    t.v->GoToChapter(2, 0, L"nowhere");
    EXPECT_EQ(t.ViewTop(2), 18);
    t.v->GoToChapter(99, 0, std::wstring());
    EXPECT_EQ(t.v->currentChapter, 5);
    t.CheckCache();
}

TEST(BookView, ScrollingUpIntoAnEarlierChapterKeepsThePicture) {
    View t(8, 40);
    ASSERT_TRUE(t.v);
    t.v->GoToChapter(4, 0, std::wstring());
    // Page down until chapter 3 has been dropped in front, then back up line by line: every step moves
    // the text by one line step, also when chapter 3 comes back in front and every position shifts.
    for (int i = 0; i < 200 && t.Entry(3); ++i) t.Key(VK_NEXT);
    ASSERT_EQ(t.Entry(3), nullptr);
    ASSERT_NE(t.Entry(4), nullptr);
    bool insertedInFront = false;
    for (int i = 0; i < 2000 && !insertedInFront; ++i) {
        const int before = t.ViewTop(4), topBefore = t.Entry(4)->top, scrollBefore = t.v->scrollY;
        t.Key(VK_UP);
        ASSERT_NE(t.Entry(4), nullptr);
        EXPECT_EQ(t.ViewTop(4) - before, 25);
        if (t.Entry(3)) {
            insertedInFront = true;
            const int d = t.Entry(3)->canvas.height + 72;
            EXPECT_EQ(t.Entry(4)->top, topBefore + d);
            EXPECT_EQ(t.v->scrollY, scrollBefore - 25 + d);
        }
        t.CheckCache();
    }
    EXPECT_TRUE(insertedInFront);
    EXPECT_LE(t.v->chapterCache.size(), 8u);
}

TEST(BookView, CacheWindowFollowsTheScrollPosition) {
    View t(40, 6);
    ASSERT_TRUE(t.v);
    const int h = std::max(100, t.Height());
    for (int i = 0; i < 300 && t.v->currentChapter < 39; ++i) {
        t.Key(VK_NEXT);
        const LaidOutChapter& first = *t.v->chapterCache.front();
        const LaidOutChapter& last = *t.v->chapterCache.back();
        // Laid out from at least a view above to two below; nothing kept beyond 3 above and 4 below.
        if (first.chapter > 0) {
            EXPECT_LT(first.top, t.v->scrollY - h);
        }
        if (last.chapter < 39) {
            EXPECT_GT(last.top + last.canvas.height, t.v->scrollY + 2 * h);
        }
        if (t.v->chapterCache.size() > 2) {
            EXPECT_GE(first.top + first.canvas.height, t.v->scrollY - 3 * h);
            EXPECT_LE(last.top, t.v->scrollY + 4 * h);
        }
        t.CheckCache();
    }
    EXPECT_EQ(t.v->currentChapter, 39);
}

TEST(BookView, SetPercentPicksTheChapter) {
    View t(10, 3);
    ASSERT_TRUE(t.v);
    struct Case {
        int percent, chapter;
    } cases[] = {{50, 5}, {99, 9}, {100, 9}, {0, 0}, {25, 2}, {9, 0}, {10, 1}};
    for (const Case& c : cases) {
        t.v->SetPercent(c.percent);
        EXPECT_EQ(t.v->currentChapter, c.chapter) << c.percent;
        if (c.chapter != 9) { // the last one ends the content
            EXPECT_EQ(t.ViewTop(c.chapter), 18) << c.percent;
        }
    }
    // The same chapter again does not move the view.
    t.v->SetPercent(0);
    t.Key(VK_DOWN);
    const int y = t.v->scrollY;
    t.v->SetPercent(5);
    EXPECT_EQ(t.v->scrollY, y);
}

TEST(BookView, ResizeKeepsTheTopLine) {
    View t(2, 60, 700, 500);
    ASSERT_TRUE(t.v);
    for (SIZE size : {SIZE{450, 400}, SIZE{900, 600}, SIZE{300, 300}}) {
        // A line of chapter 0 at the view top; after the resize the first line starting at or after
        // its first character is there.
        LaidOutChapter* e = t.Entry(0);
        ASSERT_NE(e, nullptr);
        ASSERT_GT(e->canvas.lines.size(), 40u);
        const CanvasLine& line = e->canvas.lines[30];
        t.v->ScrollTo(0, e->top + line.top, true);
        ASSERT_EQ(t.v->scrollY, e->top + line.top);
        const int first = line.firstChar;
        t.h.Resize(size.cx, size.cy);
        e = t.Entry(0);
        ASSERT_NE(e, nullptr);
        const CanvasLine* now = nullptr;
        for (const CanvasLine& l : e->canvas.lines)
            if (l.firstChar >= first) {
                now = &l;
                break;
            }
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(t.v->scrollY, e->top + now->top) << size.cx;
        t.CheckCache();
    }
    // A font size change keeps it too.
    LaidOutChapter* e = t.Entry(0);
    ASSERT_NE(e, nullptr);
    const CanvasLine line = e->canvas.lines[30];
    t.v->ScrollTo(0, e->top + line.top, true);
    t.v->SetBookFontSize(16);
    e = t.Entry(0);
    ASSERT_NE(e, nullptr);
    const CanvasLine* now = nullptr;
    for (const CanvasLine& l : e->canvas.lines)
        if (l.firstChar >= line.firstChar) {
            now = &l;
            break;
        }
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now->firstChar, 0);
    EXPECT_EQ(t.v->scrollY, e->top + now->top);
    t.CheckCache();
}

// A view lower than two line steps (40 px) pages by one line step of 25 px.
TEST(BookView, AFortyPixelViewPagesByALine) {
    View t(3, 40);
    ASSERT_TRUE(t.v);
    t.h.Resize(600, 80);
    ASSERT_EQ(t.Height(), 40);
    for (WPARAM key : {WPARAM(VK_NEXT), WPARAM(VK_SPACE), WPARAM(VK_NEXT)}) {
        const int before = t.ViewTop(0);
        t.Key(key);
        EXPECT_EQ(before - t.ViewTop(0), 25) << key;
        t.CheckCache();
    }
    t.Key(VK_PRIOR);
    EXPECT_EQ(t.v->scrollY, 50);
}

TEST(BookView, UnusedKeysReachTheHost) {
    View t(2, 3);
    ASSERT_TRUE(t.v);
    MSG m;
    while (PeekMessageW(&m, t.h.host, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
    }
    for (WPARAM key : {WPARAM(VK_SHIFT), WPARAM(VK_CONTROL), WPARAM(VK_F5), WPARAM('Q')}) t.Key(key);
    std::vector<WPARAM> got;
    while (PeekMessageW(&m, t.h.host, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) got.push_back(m.wParam);
    EXPECT_EQ(got, (std::vector<WPARAM>{VK_F5, 'Q'}));
}

TEST(BookView, WheelScrollsByLines) {
    View t(2, 40);
    ASSERT_TRUE(t.v);
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    ASSERT_NE(lines, UINT(WHEEL_PAGESCROLL));
    SendMessageW(t.v->viewWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(t.v->scrollY, int(25 * lines));
    SendMessageW(t.v->viewWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);
    EXPECT_EQ(t.v->scrollY, int(25 * lines - 25 * lines / 2));
}

TEST(BookView, AnotherBookEmptiesTheView) {
    View t(4, 3);
    ASSERT_TRUE(t.v);
    t.v->selectionChapter = 0;
    t.v->bookBack.push_back({1, 2});
    auto other = std::make_unique<TestBook>();
    std::string error;
    ASSERT_TRUE(ReadTestBook(BookText(2, 1), L"", *other, error)) << error;
    t.v->InstallBook(std::move(other), false);
    EXPECT_EQ(t.v->selectionChapter, -1);
    EXPECT_TRUE(t.v->bookBack.empty());
    ASSERT_FALSE(t.v->chapterCache.empty());
    EXPECT_EQ(t.v->chapterCache.back()->chapter, 1);
    // A failed open leaves no laid-out chapters behind.
    t.v->InstallBook(nullptr, false);
    EXPECT_TRUE(t.v->chapterCache.empty());
    EXPECT_EQ(t.v->loadState, LoadFailed);
}

// Books the view must survive without a hang or a growing cache: thousands of empty chapters,
// chapters that fail to load, a chapter of a megabyte; each paged through to its end and back.
TEST(BookView, EmptyFailingAndHugeChaptersKeepTheCacheBounded) {
    std::string empty, failing, huge;
    for (int c = 0; c < 3000; ++c) empty += "chapter \"\"\n";
    for (int c = 0; c < 40; ++c) failing += c % 3 == 1 ? "chapter \"F\" fails\n" : BookText(1, 3);
    huge = "chapter \"Big\"\n";
    for (int p = 0; p < 2000; ++p) huge += "block 1 paragraph\nspan text \"" + std::string(520, 'w') + "\"\n";
    struct Case {
        const char* what;
        const std::string* book;
        int chapters;
        size_t maxCached; // the cache window: a view above and two below, kept up to 3 and 4 views away
        bool endAtBottom; // Ctrl+End shows the end 18 px above the view's bottom (not for empty chapters,
                          // whose end lies a view above the content laid out in front of it)
    } cases[] = {{"empty", &empty, 3000, 60, false}, {"failing", &failing, 40, 20, true}, {"huge", &huge, 1, 1, true}};
    for (const Case& c : cases) {
        View t(*c.book);
        ASSERT_TRUE(t.v) << c.what;
        ASSERT_EQ(static_cast<int>(t.v->book->chapterTitles.size()), c.chapters) << c.what;
        size_t most = 0;
        auto check = [&] {
            t.CheckCache();
            most = std::max(most, t.v->chapterCache.size());
        };
        for (int i = 0; i < 30; ++i) {
            t.Key(VK_NEXT);
            check();
        }
        // Ctrl+End: the last chapter laid out (with empty chapters the current one is the one a third
        // down the view, not necessarily the last).
        t.Key(VK_END, true);
        check();
        EXPECT_EQ(t.v->chapterCache.back()->chapter, c.chapters - 1) << c.what;
        const LaidOutChapter& last = *t.v->chapterCache.back();
        if (c.endAtBottom) {
            EXPECT_EQ(last.top + last.canvas.height - t.v->scrollY, t.Height() - 18) << c.what;
        }
        for (int i = 0; i < 30; ++i) {
            t.Key(VK_PRIOR);
            check();
        }
        t.Key(VK_HOME, true);
        check();
        EXPECT_EQ(t.v->chapterCache.front()->chapter, 0) << c.what;
        EXPECT_EQ(t.v->scrollY, 0) << c.what;
        EXPECT_LE(most, c.maxCached) << c.what;
    }
}

// A drag that goes on while the view shrinks to one pixel and grows to 8000: the selection stays
// in its chapter and the cache keeps its shape.
TEST(BookView, ResizedToExtremesWhileDragging) {
    View t(6, 20);
    ASSERT_TRUE(t.v);
    SendMessageW(t.v->viewWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 100));
    const int chapter = t.v->selectionChapter;
    ASSERT_GE(chapter, 0);
    for (SIZE size : {SIZE{1, 1}, SIZE{8000, 8000}, SIZE{600, 500}}) {
        t.h.Resize(size.cx, size.cy);
        SendMessageW(t.v->viewWindow, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(300, 400));
        SendMessageW(t.v->viewWindow, WM_TIMER, 11, 0); // the auto-scroll step, as if the cursor were outside
        t.CheckCache();
        EXPECT_EQ(t.v->selectionChapter, chapter) << size.cx;
    }
    SendMessageW(t.v->viewWindow, WM_LBUTTONUP, 0, MAKELPARAM(300, 400));
    t.CheckCache();
    EXPECT_LE(t.v->chapterCache.size(), 6u);
}

// The host hears of the book's position when its percentage changed: line steps within one
// percent post nothing more; each report differs from the one before.
TEST(BookView, PositionReportsOnlyChangedPercentages) {
    View t(3, 40);
    ASSERT_TRUE(t.v);
    const size_t base = t.h.Reports().size();
    for (int i = 0; i < 12; ++i) t.Key(VK_DOWN);
    t.Key(VK_NEXT);
    const std::vector<pvtest::Report> reports = t.h.Reports();
    ASSERT_GT(reports.size(), base);
    EXPECT_LT(reports.size() - base, 13u); // 13 steps of 25 px or more over a content of thousands
    for (size_t i = std::max<size_t>(base, 1); i < reports.size(); ++i)
        EXPECT_NE(LOWORD(reports[i].wParam), LOWORD(reports[i - 1].wParam)) << i;
    EXPECT_GT(LOWORD(reports.back().wParam), 0);
}

std::string Hex(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) hex += kHex[b >> 4], hex += kHex[b & 15];
    return hex;
}

// The viewer's pictures live as long as a cached chapter shows them: a jump that replaces the cache
// purges them, and loading another file empties the cache with the book.
TEST(BookView, PicturesLeaveWithTheirChaptersAndTheFile) {
    View t("chapter \"P\"\nblock 1 paragraph\nspan image image-hex=" + Hex(builders::SolidPng(4, 4)) +
           " \"pic\"\n" + BookText(30, 20));
    ASSERT_TRUE(t.v);
    ASSERT_EQ(t.v->pictureCache.entries.size(), 1u);
    EXPECT_TRUE(t.v->pictureCache.entries.begin()->second.picture);
    t.v->GoToChapter(30, 0, std::wstring());
    ASSERT_EQ(t.v->FindChapterLayout(0), nullptr);
    EXPECT_TRUE(t.v->pictureCache.entries.empty());
    t.v->GoToChapter(0, 0, std::wstring());
    ASSERT_EQ(t.v->pictureCache.entries.size(), 1u);

    // Held elsewhere too, so that only emptying the cache, not a purge, lets it go.
    const std::shared_ptr<Picture> held = t.v->pictureCache.entries.begin()->second.picture;
    testutil::TempDir dir(L"bvp");
    ASSERT_TRUE(t.v->LoadFile(dir.Write(L"other.html", "<p>No pictures here.</p>")));
    EXPECT_TRUE(t.v->book);
    EXPECT_TRUE(t.v->pictureCache.entries.empty());
}

// After a paint the bitmaps of the pictures are trimmed to 48 MiB, the least recently drawn first: a
// cached picture below the view holding a bitmap of 4000 x 4000 (64,000,000 bytes) loses it, the
// small picture the paint drew keeps its own.
TEST(BookView, PaintingTrimsThePictureBitmaps) {
    std::string text = "chapter \"P\"\nblock 1 paragraph\nspan image width=100 height=100 image-hex=" +
                       Hex(builders::SolidPng(5, 5)) + "\n";
    for (int p = 0; p < 10; ++p) text += "block 1 paragraph\nspan text \"" + std::string(60, 'w') + " words\"\n";
    text += "chapter \"Q\"\nblock 1 paragraph\nspan image image-hex=" + Hex(builders::SolidPng(4, 4)) + "\n";
    View t(text);
    ASSERT_TRUE(t.v);
    ASSERT_NE(t.Entry(1), nullptr);
    ASSERT_GT(t.ViewTop(1), t.Height()); // below the view
    ASSERT_EQ(t.v->pictureCache.entries.size(), 2u);
    std::shared_ptr<Picture> big, small;
    for (const auto& [key, entry] : t.v->pictureCache.entries) (entry.picture->width == 4 ? big : small) = entry.picture;
    ASSERT_TRUE(big && small);
    const HDC dc = CreateCompatibleDC(nullptr);
    big->Draw(dc, 0, 0, 4000, 4000);
    DeleteDC(dc);
    ASSERT_NE(big->dib, nullptr);
    InvalidateRect(t.v->viewWindow, nullptr, FALSE);
    UpdateWindow(t.v->viewWindow);
    ASSERT_GT(small->lastUse, big->lastUse); // drawn by the paint
    EXPECT_EQ(big->dib, nullptr);
    ASSERT_NE(small->dib, nullptr);
    EXPECT_EQ(small->dibWidth, 100);
}

// Out of memory while laying out, met where the view loads a chapter: three resizes whose relayouts
// fail leave later resizes working, and a jump to a chapter that cannot be laid out leaves the
// chapters shown before in place.
TEST(BookView, LayoutOutOfMemoryLeavesTheViewWorking) {
    struct FailingBook : TestBook {
        bool outOfMemory = false;
        bool LoadChapter(int index, BookChapter& out) override {
            if (outOfMemory) throw std::bad_alloc();
            return TestBook::LoadChapter(index, out);
        }
    };
    auto owned = std::make_unique<FailingBook>();
    FailingBook* book = owned.get();
    View t(View::Read(BookText(12, 6), std::move(owned)), 600, 300);
    ASSERT_TRUE(t.v);
    const size_t cached = t.v->chapterCache.size();
    ASSERT_LT(t.v->chapterCache.back()->chapter, 11);

    // Each taller view needs chapters beyond those cached: each relayout fails there.
    book->outOfMemory = true;
    for (int height : {700, 1100, 1500}) t.h.Resize(600, height);
    EXPECT_EQ(t.v->chapterCache.size(), cached);
    book->outOfMemory = false;
    const int wide = t.Entry(0)->canvas.width;
    t.h.Resize(400, 900);
    EXPECT_LT(t.Entry(0)->canvas.width, wide); // laid out again for the narrower column
    EXPECT_GT(t.v->chapterCache.size(), cached);
    const LaidOutChapter& last = *t.v->chapterCache.back();
    EXPECT_GT(last.top + last.canvas.height, t.v->scrollY + 2 * t.Height());
    t.CheckCache();

    // Ctrl+End to the last chapter, not cached: its layout fails and the view keeps what it showed.
    std::vector<int> shown;
    for (const auto& e : t.v->chapterCache) shown.push_back(e->chapter);
    const int scrollY = t.v->scrollY;
    book->outOfMemory = true;
    t.Key(VK_END, true);
    book->outOfMemory = false;
    std::vector<int> after;
    for (const auto& e : t.v->chapterCache) after.push_back(e->chapter);
    EXPECT_EQ(after, shown);
    EXPECT_EQ(t.v->scrollY, scrollY);
    t.CheckCache();
    t.Key(VK_END, true);
    EXPECT_EQ(t.v->chapterCache.back()->chapter, 11);
}

} // namespace
