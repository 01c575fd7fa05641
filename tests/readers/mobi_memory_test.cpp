// MOBI books under an allocation budget: a claimed text length reserves nothing the records cannot fill, and
// running out of memory while opening, converting or finding the cover gives false or an empty text.
#include <gtest/gtest.h>

#include <string>

#include "readers/mobi.h"
#include "tests/readers/palmdb_build.h"
#include "tests/support/allocbudget.h"
#include "tests/support/testutil.h"

using namespace palmbuild;

namespace {

// A MOBI6 book of `paragraphs` paragraphs in uncompressed 4,096-byte records, page breaks every 50
// paragraphs, and a PNG cover named by EXTH 201.
std::string HtmlBook(int paragraphs, uint32_t claimedLength = 0) {
    std::string html = "<html><body>";
    for (int i = 0; i < paragraphs; ++i) {
        if (i && i % 50 == 0) html += "<mbp:pagebreak/>";
        html += "<p>Paragraph " + std::to_string(i) + " of the book, with <b>some</b> words in it.</p>";
    }
    html += "</body></html>";
    std::vector<std::string> text;
    for (size_t at = 0; at < html.size(); at += 4096) text.push_back(html.substr(at, 4096));
    Record0 r0;
    r0.textLength = claimedLength ? claimedLength : uint32_t(html.size());
    r0.textRecords = claimedLength ? 0xFFFF : uint16_t(text.size());
    r0.mobiLength = 232;
    std::string cover;
    Add32(cover, 0);
    r0.exth = {{100, "An Author"}, {201, cover}};
    r0.fields = {{108, uint32_t(text.size() + 1)}, {244, 0xFFFFFFFF}};
    std::vector<std::string> records{r0.Bytes()};
    records.insert(records.end(), text.begin(), text.end());
    records.push_back(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'x'));
    return Database(records, "Memory Book");
}

} // namespace

TEST(MobiMemory, AClaimedTextLengthReservesOnlyWhatTheRecordsYield) {
    testutil::TempDir dir(L"mbm");
    // The header claims 4 GiB of text in 65,535 records; 40 records are present.
    const std::wstring path = dir.Write(L"claims.mobi", HtmlBook(2000, 0xFFFFFFFF));
    testutil::AllocationBudget budget(8u << 20);
    Mobi book;
    bool drm = false;
    ASSERT_TRUE(book.Open(path, drm));
    EXPECT_NE(book.text.find("Paragraph 1999 of the book"), std::string::npos); // the picture record reads as text too
    EXPECT_FALSE(budget.Refused()) << budget.Peak();
}

TEST(MobiMemory, OutOfMemoryIsAFailedReadOrAnEmptyText) {
    testutil::TempDir dir(L"mbo");
    const std::wstring path = dir.Write(L"book.mobi", HtmlBook(3000));
    Mobi book;
    bool drm = false;
    ASSERT_TRUE(book.Open(path, drm));
    ASSERT_GT(book.ChapterCount(), 10);
    std::string cover;
    ASSERT_TRUE(GetMobiCover(path, cover));
    ASSERT_FALSE(book.ChapterText(3).empty());
    for (size_t limit : {size_t(0), size_t(200), size_t(4) << 10, size_t(64) << 10, size_t(256) << 10}) {
        testutil::AllocationBudget budget(limit);
        Mobi other;
        bool otherDrm = false;
        const bool opened = other.Open(path, otherDrm); // true or false; no exception
        EXPECT_FALSE(opened && limit < (4u << 10)) << limit;
        BookChapter chapter;
        const bool loaded = book.LoadChapter(3, chapter);
        if (!loaded) {
            EXPECT_TRUE(chapter.root.children.empty()) << limit;
        }
        const std::wstring text = book.ChapterText(3);
        EXPECT_TRUE(text.empty() || text.find(L"Paragraph 150 ") != std::wstring::npos) << limit;
        std::string bytes = "untouched";
        if (!GetMobiCover(path, bytes)) {
            EXPECT_EQ(bytes, "untouched") << limit;
        }
        EXPECT_TRUE(budget.Refused()) << limit;
    }
}
