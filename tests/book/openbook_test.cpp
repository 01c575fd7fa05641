// Installing an opened book in a Viewer with its real windows: the load state, the error text,
// the first chapter shown, and the previous book's end.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "book/bookopen.h"
#include "tests/pageview/pageview_support.h"
#include "tests/support/languagechild.h"
#include "tests/support/testutil.h"
#include "tools/booknotation.h"

namespace {

const wchar_t kDrmEnglish[] = L"This book is copy protected (DRM) and cannot be shown.";
const wchar_t kDrmGerman[] = L"Dieses Buch ist kopiergeschützt (DRM) und kann nicht angezeigt werden.";

std::unique_ptr<TestBook> MakeBook(const std::string& text) {
    auto book = std::make_unique<TestBook>();
    std::string error;
    EXPECT_TRUE(ReadTestBook(text, L"", *book, error)) << error;
    return book;
}

// Five chapters, each taller than the view, so that the chapter shown one third down the view is
// the one opened.
std::string FiveChapters() {
    std::string text;
    for (int c = 1; c <= 5; ++c) {
        text += "chapter \"" + std::to_string(c) + "\"\n";
        for (int p = 0; p < 12; ++p) text += "block 1 paragraph\nspan text \"Some words of a paragraph, long enough.\"\n";
    }
    return text;
}
const std::string kFiveChapters = FiveChapters();

TEST(OpenBook, InstallShowsTheBookOrTheFailure) {
    struct Case {
        const char* name;
        const char* text; // null: no book
        bool drm;
        int pending;
        int state;
        int chapter;
        const wchar_t* error;
    } cases[] = {
        {"no book", nullptr, false, -1, LoadFailed, -1, L""},
        {"no chapters", "title \"t\"\n", false, -1, LoadFailed, -1, L""},
        {"drm", nullptr, true, 3, LoadFailed, -1, kDrmEnglish},
        {"pending beyond the end", kFiveChapters.c_str(), false, 7, LoadShown, 4, L""},
        {"pending 0", kFiveChapters.c_str(), false, 0, LoadShown, 0, L""},
        {"no pending", kFiveChapters.c_str(), false, -1, LoadShown, 0, L""},
        {"pending inside", kFiveChapters.c_str(), false, 2, LoadShown, 2, L""},
    };
    pvtest::Harness h(400, 300);
    ASSERT_TRUE(h.v);
    for (const Case& c : cases) {
        h.v->errorText = L"old";
        h.v->pendingPosition = c.pending;
        std::unique_ptr<TestBook> book;
        if (c.text) book = MakeBook(c.text);
        h.v->InstallBook(std::move(book), c.drm);
        EXPECT_EQ(h.v->loadState, c.state) << c.name;
        EXPECT_EQ(h.v->currentChapter, c.chapter) << c.name;
        EXPECT_EQ(h.v->errorText, c.error) << c.name;
        EXPECT_EQ(h.v->book != nullptr, c.state == LoadShown) << c.name;
        if (c.state == LoadShown) {
            EXPECT_EQ(h.v->pendingPosition, -1) << c.name;
        }
    }
}

TEST(OpenBook, RefusedBooksFromFilesFail) {
    testutil::TempDir dir(L"obk");
    struct Case {
        const char* text;
        bool drm;
        const wchar_t* error;
    } cases[] = {
        {"refused\nchapter \"a\"\n", false, L""},
        {"refused drm\nchapter \"a\"\n", true, kDrmEnglish},
        {"chapter \"a\"\nbad line\n", false, L""},
    };
    pvtest::Harness h(400, 300);
    ASSERT_TRUE(h.v);
    for (const Case& c : cases) {
        bool drm = !c.drm;
        std::unique_ptr<Book> book = OpenTestBook(dir.Write(L"r.tbook", c.text), drm);
        EXPECT_FALSE(book);
        EXPECT_EQ(drm, c.drm);
        h.v->InstallBook(std::move(book), drm);
        EXPECT_EQ(h.v->loadState, LoadFailed);
        EXPECT_EQ(h.v->errorText, c.error);
    }
}

// Records, when it is destroyed, which book the viewer holds at that moment.
class WatchedBook : public TestBook {
public:
    WatchedBook(Viewer* v, const Book** seen) : v_(v), seen_(seen) {
        chapterTitles.assign(2, L"");
        chapters.resize(2);
        failing.assign(2, 0);
    }
    ~WatchedBook() override { *seen_ = v_->book; }

private:
    Viewer* v_;
    const Book** seen_;
};

TEST(OpenBook, ThePreviousBookGoesFirst) {
    pvtest::Harness h(400, 300);
    ASSERT_TRUE(h.v);
    const Book* seenAtEnd = reinterpret_cast<const Book*>(1);
    h.v->InstallBook(std::make_unique<WatchedBook>(h.v, &seenAtEnd), false);
    ASSERT_EQ(h.v->loadState, LoadShown);
    auto next = MakeBook(kFiveChapters);
    const Book* nextBook = next.get();
    h.v->InstallBook(std::move(next), false);
    EXPECT_EQ(seenAtEnd, nullptr); // gone before the next one was installed
    EXPECT_EQ(h.v->book, nextBook);
    // And a failed open after it leaves no book behind.
    h.v->InstallBook(nullptr, false);
    EXPECT_EQ(h.v->book, nullptr);
}

TEST(OpenBook, KindsWithoutTheirReaderFailWithTheGeneralMessage) {
    testutil::TempDir dir(L"obk");
    pvtest::Harness h(400, 300);
    ASSERT_TRUE(h.v);
    h.v->path = dir.Write(L"x.bin", "not a book");
    for (FileKind kind : {KindEpub, KindFb2, KindMobi, KindOffice}) {
        EXPECT_TRUE(h.v->OpenBook(kind));
        EXPECT_EQ(h.v->loadState, LoadFailed);
        EXPECT_EQ(h.v->errorText, L"");
    }
    // The HTML reader shows any file with text, and fails on an empty one.
    EXPECT_TRUE(h.v->OpenBook(KindHtml));
    EXPECT_EQ(h.v->loadState, LoadShown);
    ASSERT_TRUE(h.v->book);
    EXPECT_EQ(h.v->book->kindLabel, L"HTML");
    h.v->path = dir.Write(L"empty.html", "");
    EXPECT_TRUE(h.v->OpenBook(KindHtml));
    EXPECT_EQ(h.v->loadState, LoadFailed);
    EXPECT_EQ(h.v->errorText, L"");
}

// The DRM text in German (in a child run whose interface language is German).
TEST(OpenBook, DrmTextInGerman) {
    if (!testutil::InLanguageChild()) {
        EXPECT_TRUE(testutil::RunCurrentTestInLanguage(L"de"));
        return;
    }
    pvtest::Harness h(400, 300);
    ASSERT_TRUE(h.v);
    h.v->InstallBook(nullptr, true);
    EXPECT_EQ(h.v->loadState, LoadFailed);
    EXPECT_EQ(h.v->errorText, kDrmGerman);
}

} // namespace
