// DOCX and ODT documents of more elements than a document is read with: the paragraphs within the bound
// come out whole, the rest is left out with a line saying so at the end of the body (before the notes),
// and what a paragraph costs while opening keeps such a document within a budget.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "readers/convert.h"
#include "tests/office/odtbuild.h"
#include "tests/office/office_test_util.h"
#include "tests/support/allocbudget.h"

namespace {

using testutil::Repeat;

// The top-level Blocks of chapter k.
std::span<const Block> ChapterBlocks(const OfficeBook& book, size_t k) {
    const OfficeChapter& c = book.chapters.at(k);
    const std::vector<Block>& from = c.notes ? book.notes : book.body;
    return std::span<const Block>(from.data() + c.begin, c.end - c.begin);
}

} // namespace

// A first paragraph with a note, then tiny paragraphs beyond the bound (the DOCX four times as many as it
// holds, so that decoding the text of all of them would not fit the budget). The parser makes the elements
// before the body (`before`), the first paragraph's four, then tiny paragraphs of `each` elements until the
// bound is reached: the whole ones are kept, the one it stops inside holds no text and is dropped.
TEST(OfficeBounds, TinyParagraphsBeyondTheDocumentBound) {
    struct Case {
        const char* name;
        size_t before;
        size_t each;
        size_t times; // the paragraphs written, in whole bounds' worth
        uint64_t budget;
    } cases[] = {
        {"docx", 2, 3, 4, 512ull << 20},
        {"odt", 6, 1, 1, 850ull << 20},
    };
    Block expectedLine;
    AppendDocumentCutLine(expectedLine);
    for (const Case& c : cases) {
        const size_t whole = (kMaxDocumentElements - c.before - 4) / c.each;
        testutil::TempDir dir(L"obt");
        std::wstring path;
        if (std::string(c.name) == "docx") {
            docxtest::Docx d;
            d.footnotes = docxtest::Notes("footnote", {{"1", "<w:p><w:r><w:t>n</w:t></w:r></w:p>"}});
            d.body = "<w:p><w:r><w:t>first</w:t><w:footnoteReference w:id=\"1\"/></w:r></w:p>" +
                     Repeat("<w:p><w:r><w:t>x</w:t></w:r></w:p>", whole * c.times + 10);
            path = dir.Write(L"many.docx", d.Build());
        } else {
            odttest::Odt d;
            d.body = "<text:p>first<text:note text:note-class=\"footnote\"><text:note-body><text:p>n</text:p>"
                     "</text:note-body></text:note></text:p>" +
                     Repeat("<text:p>x</text:p>", whole * c.times + 10);
            path = dir.Write(L"many.odt", d.Build());
        }
        testutil::AllocationBudget budget(c.budget);
        [&] {
            std::unique_ptr<Book> book = OpenOfficeBook(path);
            ASSERT_TRUE(book) << c.name;
            OfficeBook& office = static_cast<OfficeBook&>(*book);
            ASSERT_GE(office.chapters.size(), 2u) << c.name;
            // The notes come last, after the body's line.
            ASSERT_EQ(ChapterBlocks(office, office.chapters.size() - 1).size(), 1u) << c.name;
            EXPECT_EQ(BlockPlainText(ChapterBlocks(office, office.chapters.size() - 1)[0].children.at(0)), L"1 n") << c.name;
            size_t blocks = 0;
            for (size_t k = 0; k + 1 < office.chapters.size(); ++k) blocks += ChapterBlocks(office, k).size();
            EXPECT_EQ(blocks, 1 + whole + 1) << c.name;
            const std::span<const Block> last = ChapterBlocks(office, office.chapters.size() - 2);
            ASSERT_GE(last.size(), 2u) << c.name;
            EXPECT_EQ(BlockPlainText(last.back()), BlockPlainText(expectedLine.children.at(0))) << c.name;
            EXPECT_EQ(last.back().spans.at(0).style, StyleItalic) << c.name;
            EXPECT_EQ(BlockPlainText(last[last.size() - 2]), L"x") << c.name;
            EXPECT_EQ(BlockPlainText(ChapterBlocks(office, 0)[0]), L"first1") << c.name;
        }();
        EXPECT_FALSE(budget.Refused()) << c.name << ": peak " << (budget.Peak() >> 20) << " MiB";
        std::printf("%s: peak %llu MiB\n", c.name, static_cast<unsigned long long>(budget.Peak() >> 20));
    }
}

// A table of more Blocks and Spans than a chapter is made of is shown in pieces of at most that many, each a
// chapter of its own, its rows in order; what follows it starts another chapter.
TEST(OfficeBounds, ATableOfCountlessRowsIsShownInChaptersOfItsOwn) {
    const size_t rows = 160000; // a row, a cell, a paragraph and a Span each
    std::string table = "<w:tbl>";
    table.reserve(rows * 60);
    for (size_t i = 0; i < rows; ++i)
        table += "<w:tr><w:tc><w:p><w:r><w:t>" + std::to_string(i) + "</w:t></w:r></w:p></w:tc></w:tr>";
    docxtest::Docx d;
    d.body = docxtest::P("before") + table + "</w:tbl>" + docxtest::P("after");
    std::string().swap(table);
    testutil::TempDir dir(L"obr");
    std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(L"rows.docx", d.Build()));
    ASSERT_TRUE(book);
    OfficeBook& office = static_cast<OfficeBook&>(*book);
    ASSERT_EQ(office.chapters.size(), 5u);
    EXPECT_EQ(office.chapterTitles.size(), 5u);
    ASSERT_EQ(ChapterBlocks(office, 0).size(), 1u);
    EXPECT_EQ(BlockPlainText(ChapterBlocks(office, 0)[0]), L"before");
    size_t next = 0;
    for (size_t k = 1; k <= 3; ++k) {
        ASSERT_EQ(ChapterBlocks(office, k).size(), 1u) << k;
        const Block& piece = ChapterBlocks(office, k)[0];
        ASSERT_EQ(piece.kind, BlockTable) << k;
        EXPECT_LE(1 + 4 * piece.children.size(), kMaxChapterElements) << k;
        for (const Block& row : piece.children)
            ASSERT_EQ(BlockPlainText(row.children.at(0).children.at(0)), std::to_wstring(next++)) << k;
    }
    EXPECT_EQ(next, rows);
    ASSERT_EQ(ChapterBlocks(office, 4).size(), 1u);
    EXPECT_EQ(BlockPlainText(ChapterBlocks(office, 4)[0]), L"after");
}
