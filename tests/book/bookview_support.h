// A book view in a Viewer with its real windows inside a test window: books written in the book
// notation and installed as OpenBook installs an opened book.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "book/bookview.h"
#include "tests/pageview/pageview_support.h"
#include "tools/booknotation.h"

namespace bvtest {

// Chapters of `paragraphs` paragraphs of about 300 characters; paragraph 3 of each carries the
// anchor "mid".
inline std::string BookText(int chapters, int paragraphs) {
    std::string text;
    for (int c = 0; c < chapters; ++c) {
        text += "chapter \"C" + std::to_string(c) + "\"\n";
        for (int p = 0; p < paragraphs; ++p) {
            text += p == 3 ? "block 1 paragraph anchors=\"mid\"\n" : "block 1 paragraph\n";
            text += "span text \"";
            for (int w = 0; w < 50; ++w) text += "word" + std::to_string(c) + "x" + std::to_string(p) + " ";
            text += "\"\n";
        }
    }
    return text;
}

struct View {
    pvtest::Harness h;
    Viewer* v;
    View(int chapters, int paragraphs, int width = 600, int height = 500)
        : View(BookText(chapters, paragraphs), width, height) {}
    // A book in the notation.
    explicit View(const std::string& notation, int width = 600, int height = 500)
        : View(Read(notation), width, height) {}
    // A book made by the test (null: the open failed).
    View(std::unique_ptr<TestBook> book, int width, int height) : h(width, height), v(h.v) {
        v->BookFontSize = 12;
        v->BookNarrow = true;
        v->InstallBook(std::move(book), false);
    }
    static std::unique_ptr<TestBook> Read(const std::string& notation, std::unique_ptr<TestBook> book = nullptr) {
        if (!book) book = std::make_unique<TestBook>();
        std::string error;
        EXPECT_TRUE(ReadTestBook(notation, L"", *book, error)) << error;
        return book;
    }
    int Height() const { return h.Client().cy; }
    LaidOutChapter* Entry(int chapter) const { return v->FindChapterLayout(chapter); }
    // y of a chapter's top in the view.
    int ViewTop(int chapter) const { return Entry(chapter)->top - v->scrollY; }
    void Key(WPARAM key, bool ctrl = false, bool shift = false) {
        BYTE state[256] = {};
        GetKeyboardState(state);
        state[VK_CONTROL] = ctrl ? 0x80 : 0;
        state[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(state);
        SendMessageW(v->viewWindow, WM_KEYDOWN, key, 1);
        state[VK_CONTROL] = state[VK_SHIFT] = 0;
        SetKeyboardState(state);
    }
    // The laid-out chapters are consecutive, 72 px apart, the first 18 px down, and the content ends
    // 36 px below the last.
    void CheckCache() const {
        ASSERT_FALSE(v->chapterCache.empty());
        EXPECT_EQ(v->chapterCache.front()->top, 18);
        for (size_t i = 1; i < v->chapterCache.size(); ++i) {
            const LaidOutChapter& a = *v->chapterCache[i - 1];
            const LaidOutChapter& b = *v->chapterCache[i];
            EXPECT_EQ(b.chapter, a.chapter + 1);
            EXPECT_EQ(b.top, a.top + a.canvas.height + 72);
        }
        const LaidOutChapter& last = *v->chapterCache.back();
        EXPECT_EQ(v->contentHeight, last.top + last.canvas.height + 36);
        EXPECT_GE(v->scrollY, 0);
        EXPECT_LE(v->scrollY, std::max(0, v->contentHeight - Height()));
    }
};

} // namespace bvtest
