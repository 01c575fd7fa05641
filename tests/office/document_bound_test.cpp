// DOCX and ODT documents of more elements than a document is read with: the paragraphs within the bound
// come out whole, the rest is left out with a line saying so at the end of the body (before the notes),
// and what a paragraph costs while opening keeps such a document within a budget. Content of more elements
// than a chapter is made of, at any depth, is shown in chapters of its own within that bound.
#include <gtest/gtest.h>

#include <algorithm>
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

// What the Blocks of chapter k hold: each Block and each Span one element; the line breaks and the letters x
// and y among them.
struct ChapterCount {
    size_t elements = 0;
    size_t breaks = 0;
    size_t xs = 0;
    size_t ys = 0;
};

ChapterCount CountChapter(const OfficeBook& book, size_t k) {
    ChapterCount count;
    std::vector<const Block*> stack;
    for (const Block& b : ChapterBlocks(book, k)) stack.push_back(&b);
    while (!stack.empty()) {
        const Block* b = stack.back();
        stack.pop_back();
        count.elements += 1 + b->spans.size();
        for (const Span& s : b->spans) {
            count.breaks += s.kind == SpanLineBreak;
            count.xs += size_t(std::count(s.text.begin(), s.text.end(), L'x'));
            count.ys += size_t(std::count(s.text.begin(), s.text.end(), L'y'));
        }
        for (const Block& c : b->children) stack.push_back(&c);
    }
    return count;
}

// The kinds of a Block and its first descendants, down to one without children.
std::vector<int> FirstKinds(const Block& block) {
    std::vector<int> kinds{block.kind};
    for (const Block* b = &block; !b->children.empty(); b = &b->children[0]) kinds.push_back(b->children[0].kind);
    return kinds;
}

std::unique_ptr<Book> OpenDocxBody(testutil::TempDir& dir, const std::string& body) {
    docxtest::Docx d;
    d.styles = docxtest::Styles();
    d.numbering = docxtest::Numbering();
    d.body = body;
    return OpenOfficeBook(dir.Write(L"nested.docx", d.Build()));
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

// A paragraph of more line breaks than a chapter holds elements, in a table cell, a list item, a quote or a
// heading, or in a cell of a table in a cell, is shown in pieces, each a chapter within the bound that keeps
// the Blocks around its part of the paragraph (a part of a paragraph in a cell is in a table of one cell);
// the line breaks and the text before and after them are all there, the heading is one heading.
TEST(OfficeBounds, OversizedContentAtAnyDepthIsShownInChaptersWithinTheBound) {
    const size_t breaks = kMaxChapterElements + 1000;
    const std::string docxRun = "<w:r><w:t>x</w:t>" + Repeat("<w:br/>", breaks) + "<w:t>y</w:t></w:r>";
    const std::string odtText = "x" + Repeat("<text:line-break/>", breaks) + "y";
    const std::string docxCell = "<w:tbl><w:tr><w:tc><w:p>" + docxRun + "</w:p></w:tc></w:tr></w:tbl>";
    struct Case {
        const char* name;
        bool odt;
        std::string body;
        std::vector<int> kinds; // of each piece's first Blocks
    } cases[] = {
        {"docx table cell", false, docxCell, {BlockTable, BlockTableRow, BlockTableCell, BlockParagraph}},
        {"docx cell of a table in a cell", false, "<w:tbl><w:tr><w:tc>" + docxCell + "</w:tc></w:tr></w:tbl>",
         {BlockTable, BlockTableRow, BlockTableCell, BlockTable, BlockTableRow, BlockTableCell, BlockParagraph}},
        {"docx list item", false,
         "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"2\"/></w:numPr></w:pPr>" + docxRun + "</w:p>",
         {BlockList, BlockListItem, BlockParagraph}},
        {"docx quote", false, "<w:p><w:pPr><w:pStyle w:val=\"Quote\"/></w:pPr>" + docxRun + "</w:p>",
         {BlockQuote, BlockParagraph}},
        {"docx heading", false, "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + docxRun + "</w:p>",
         {BlockHeading}},
        {"odt table cell", true,
         "<table:table><table:table-row><table:table-cell><text:p>" + odtText +
             "</text:p></table:table-cell></table:table-row></table:table>",
         {BlockTable, BlockTableRow, BlockTableCell, BlockParagraph}},
        {"odt list item", true, "<text:list><text:list-item><text:p>" + odtText + "</text:p></text:list-item></text:list>",
         {BlockList, BlockListItem, BlockParagraph}},
        {"odt quote", true, "<text:p text:style-name=\"Quote\">" + odtText + "</text:p>", {BlockQuote, BlockParagraph}},
        {"odt heading", true, "<text:h text:outline-level=\"1\">" + odtText + "</text:h>", {BlockHeading}},
    };
    testutil::TempDir dir(L"obn");
    for (const Case& c : cases) [&] {
        std::unique_ptr<Book> book;
        if (c.odt) {
            odttest::Odt d;
            d.automatic = "<style:style style:name=\"Quote\" style:family=\"paragraph\"/>";
            d.body = c.body;
            book = OpenOfficeBook(dir.Write(L"nested.odt", d.Build()));
        } else {
            book = OpenDocxBody(dir, c.body);
        }
        ASSERT_TRUE(book) << c.name;
        const OfficeBook& office = static_cast<const OfficeBook&>(*book);
        ChapterCount all;
        for (size_t k = 0; k < office.chapters.size(); ++k) {
            const ChapterCount count = CountChapter(office, k);
            EXPECT_LE(count.elements, kMaxChapterElements) << c.name << ", chapter " << k;
            ASSERT_EQ(ChapterBlocks(office, k).size(), 1u) << c.name << ", chapter " << k;
            EXPECT_EQ(FirstKinds(ChapterBlocks(office, k)[0]), c.kinds) << c.name << ", chapter " << k;
            all.breaks += count.breaks;
            all.xs += count.xs;
            all.ys += count.ys;
        }
        EXPECT_EQ(office.chapters.size(), 2u) << c.name;
        EXPECT_EQ(all.breaks, breaks) << c.name;
        EXPECT_EQ(CountChapter(office, 0).xs, 1u) << c.name;
        EXPECT_EQ(CountChapter(office, office.chapters.size() - 1).ys, 1u) << c.name;
        EXPECT_EQ(all.xs + all.ys, 2u) << c.name;
        if (c.kinds[0] == BlockHeading) {
            ASSERT_EQ(book->outline.size(), 1u) << c.name;
            EXPECT_EQ(book->outline[0].title, L"x") << c.name; // the first piece's text
            EXPECT_EQ(book->outline[0].target, 0) << c.name;
        }
    }();
}

// Pieces keep the order of what they hold and a numbered list its numbers: a table cell holding a table of
// more rows than a chapter holds, and a list item of more line breaks between two items.
TEST(OfficeBounds, PiecesOfNestedContentKeepOrderAndNumbers) {
    testutil::TempDir dir(L"obo");
    [&] {
        const size_t rows = kMaxChapterElements / 4 + 1000; // a row, a cell, a paragraph and a Span each
        std::string inner;
        inner.reserve(rows * 70);
        for (size_t i = 0; i < rows; ++i)
            inner += "<w:tr><w:tc><w:p><w:r><w:t>" + std::to_string(i) + "</w:t></w:r></w:p></w:tc></w:tr>";
        std::unique_ptr<Book> book =
            OpenDocxBody(dir, docxtest::P("before") + "<w:tbl><w:tr><w:tc><w:tbl>" + inner +
                                  "</w:tbl></w:tc></w:tr></w:tbl>" + docxtest::P("after"));
        std::string().swap(inner);
        ASSERT_TRUE(book);
        const OfficeBook& office = static_cast<const OfficeBook&>(*book);
        ASSERT_GE(office.chapters.size(), 3u);
        const size_t last = office.chapters.size() - 1;
        EXPECT_EQ(BlockPlainText(ChapterBlocks(office, 0)[0]), L"before");
        EXPECT_EQ(BlockPlainText(ChapterBlocks(office, last)[0]), L"after");
        size_t next = 0;
        for (size_t k = 1; k < last; ++k) {
            EXPECT_LE(CountChapter(office, k).elements, kMaxChapterElements) << k;
            ASSERT_EQ(ChapterBlocks(office, k).size(), 1u) << k;
            const Block& outer = ChapterBlocks(office, k)[0];
            ASSERT_EQ(outer.children.size(), 1u) << k;
            ASSERT_EQ(outer.children[0].children.size(), 1u) << k;
            const Block& cell = outer.children[0].children[0];
            ASSERT_EQ(cell.children.size(), 1u) << k;
            ASSERT_EQ(cell.children[0].kind, BlockTable) << k;
            for (const Block& row : cell.children[0].children)
                ASSERT_EQ(BlockPlainText(row.children.at(0).children.at(0)), std::to_wstring(next++)) << k;
        }
        EXPECT_EQ(next, rows);
        EXPECT_EQ(office.chapters.size(), 4u);
    }();
    [&] {
        const std::string item = "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>";
        std::unique_ptr<Book> book = OpenDocxBody(
            dir, item + "<w:r><w:t>a</w:t></w:r></w:p>" + item + "<w:r><w:t>b</w:t>" +
                     Repeat("<w:br/>", kMaxChapterElements + 1000) + "</w:r></w:p>" + item +
                     "<w:r><w:t>c</w:t></w:r></w:p>");
        ASSERT_TRUE(book);
        const OfficeBook& office = static_cast<const OfficeBook&>(*book);
        // The item too large for a chapter starts one.
        ASSERT_EQ(office.chapters.size(), 3u);
        // Each item's number and first letter, in order.
        std::wstring numbered;
        for (size_t k = 0; k < office.chapters.size(); ++k) {
            EXPECT_LE(CountChapter(office, k).elements, kMaxChapterElements) << k;
            ASSERT_EQ(ChapterBlocks(office, k).size(), 1u) << k;
            const Block& list = ChapterBlocks(office, k)[0];
            ASSERT_EQ(list.kind, BlockList) << k;
            EXPECT_TRUE(list.ordered) << k;
            for (size_t i = 0; i < list.children.size(); ++i)
                numbered += std::to_wstring(list.start + int32_t(i)) + L"." +
                            BlockPlainText(list.children[i].children.at(0)).substr(0, 1) + L" ";
        }
        EXPECT_EQ(numbered, L"1.a 2.b 2. 3.c ");
    }();
}

// The notes of a DOCX, ODT and RTF document are cut into chapters by the bounds of the body: one note of more
// line breaks than a chapter holds elements is taken in pieces, and many small notes fill chapter after
// chapter. Every note is kept whole and in order, each note's anchor resolves to the chapter that holds it,
// the link from the body to the last note reaches it, and the chapters are "Notes", "Notes 2" and so on.
TEST(OfficeBounds, NotesAreCutIntoChaptersWithinTheBound) {
    const size_t breaks = kMaxChapterElements + 1000;
    const size_t many = 198000; // five elements each: far past a chapter's worth
    enum Format { kDocx, kOdt, kRtf };
    struct Case {
        const char* name;
        Format format;
        bool oversized; // one note of `breaks` line breaks, else `many` small notes
    } cases[] = {
        {"docx footnote of line breaks", kDocx, true}, {"docx small footnotes", kDocx, false},
        {"odt note of line breaks", kOdt, true},       {"odt small notes", kOdt, false},
        {"rtf footnote of line breaks", kRtf, true},   {"rtf small footnotes", kRtf, false},
    };
    testutil::TempDir dir(L"obf");
    for (const Case& c : cases) [&] {
        const size_t count = c.oversized ? 1 : many;
        // The body: a paragraph "a" with each note's reference. A note holds "x", the line breaks and "y", or
        // its own number.
        std::string body;
        auto noteText = [&](size_t n, const std::string& lineBreak) {
            return c.oversized ? "x" + Repeat(lineBreak, breaks) + "y" : "n" + std::to_string(n);
        };
        std::wstring path;
        if (c.format == kDocx) {
            std::vector<std::pair<std::string, std::string>> notes;
            for (size_t n = 1; n <= count; ++n) {
                body += "<w:p><w:r><w:t>a</w:t><w:footnoteReference w:id=\"" + std::to_string(n) + "\"/></w:r></w:p>";
                notes.emplace_back(std::to_string(n), "<w:p><w:r><w:t>" + noteText(n, "</w:t><w:br/><w:t>") +
                                                          "</w:t></w:r></w:p>");
            }
            docxtest::Docx d;
            d.body = std::move(body);
            d.footnotes = docxtest::Notes("footnote", notes);
            path = dir.Write(L"notes.docx", d.Build());
        } else if (c.format == kOdt) {
            for (size_t n = 1; n <= count; ++n)
                body += "<text:p>a<text:note text:note-class=\"footnote\"><text:note-body><text:p>" +
                        noteText(n, "<text:line-break/>") + "</text:p></text:note-body></text:note></text:p>";
            odttest::Odt d;
            d.body = std::move(body);
            path = dir.Write(L"notes.odt", d.Build());
        } else {
            for (size_t n = 1; n <= count; ++n) body += "a{\\footnote " + noteText(n, "\\line ") + "}\\par\n";
            path = dir.Write(L"notes.rtf", "{\\rtf1 " + body + "}");
        }
        std::unique_ptr<Book> book = OpenOfficeBook(path);
        ASSERT_TRUE(book) << c.name;
        OfficeBook& office = static_cast<OfficeBook&>(*book);
        size_t firstNotes = 0;
        while (firstNotes < office.chapters.size() && !office.chapters[firstNotes].notes) ++firstNotes;
        ASSERT_GE(office.chapters.size() - firstNotes, 2u) << c.name;
        ChapterCount all;
        size_t next = 1; // the number of the note to come
        for (size_t k = 0; k < office.chapters.size(); ++k) {
            const ChapterCount count = CountChapter(office, k);
            EXPECT_LE(count.elements, kMaxChapterElements) << c.name << ", chapter " << k;
            if (k < firstNotes) continue;
            ASSERT_TRUE(office.chapters[k].notes) << c.name << ", chapter " << k;
            EXPECT_EQ(office.chapterTitles[k], k == firstNotes ? std::wstring(L"Notes")
                                                               : L"Notes " + std::to_wstring(k - firstNotes + 1))
                << c.name;
            all.breaks += count.breaks;
            all.xs += count.xs;
            all.ys += count.ys;
            // Each note that starts here resolves to this chapter, and small notes come in order, whole.
            for (const Block& note : ChapterBlocks(office, k)) {
                if (note.anchors.empty()) continue;
                ASSERT_EQ(note.anchors, L"fn" + std::to_wstring(next)) << c.name << ", chapter " << k;
                EXPECT_EQ(office.anchorChapter.at(note.anchors), int(k)) << c.name;
                if (!c.oversized) {
                    EXPECT_EQ(BlockPlainText(note.children.at(0)), std::to_wstring(next) + L" n" + std::to_wstring(next))
                        << c.name;
                }
                ++next;
            }
        }
        EXPECT_EQ(next, count + 1) << c.name;
        if (c.oversized) {
            EXPECT_EQ(all.breaks, breaks) << c.name;
            EXPECT_EQ(all.xs, 1u) << c.name;
            EXPECT_EQ(all.ys, 1u) << c.name;
        }
        // No headings: the outline lists every chapter, the notes' too.
        ASSERT_EQ(book->outline.size(), office.chapters.size()) << c.name;
        EXPECT_EQ(book->outline.back().title, office.chapterTitles.back()) << c.name;
        // The last reference of the body links to the chapter that holds its note.
        const int lastBody = int(firstNotes) - 1;
        BookChapter chapter;
        ASSERT_TRUE(book->LoadChapter(lastBody, chapter)) << c.name;
        int target = -1;
        std::wstring anchor;
        ASSERT_FALSE(chapter.links.empty()) << c.name;
        ASSERT_TRUE(ParseInternalLink(chapter.links.back(), target, anchor)) << c.name;
        EXPECT_EQ(anchor, L"fn" + std::to_wstring(count)) << c.name;
        EXPECT_EQ(target, office.anchorChapter.at(anchor)) << c.name;
        ASSERT_TRUE(book->LoadChapter(target, chapter)) << c.name;
        const auto held = std::find_if(chapter.root.children.begin(), chapter.root.children.end(),
                                       [&](const Block& b) { return b.anchors == anchor; });
        EXPECT_NE(held, chapter.root.children.end()) << c.name;
    }();
}

// A document whose notes fit one chapter keeps one notes chapter, "Notes", last in the outline after the
// headings, with every note's anchor in it.
TEST(OfficeBounds, NotesWithinTheBoundStayOneChapter) {
    docxtest::Docx d;
    std::vector<std::pair<std::string, std::string>> notes;
    for (int n = 1; n <= 1000; ++n) {
        d.body += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>H" + std::to_string(n) +
                  "</w:t></w:r></w:p><w:p><w:r><w:t>a</w:t><w:footnoteReference w:id=\"" + std::to_string(n) +
                  "\"/></w:r></w:p>";
        notes.emplace_back(std::to_string(n), docxtest::P("n"));
    }
    d.styles = docxtest::Styles();
    d.footnotes = docxtest::Notes("footnote", notes);
    testutil::TempDir dir(L"obg");
    std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(L"notes.docx", d.Build()));
    ASSERT_TRUE(book);
    const OfficeBook& office = static_cast<const OfficeBook&>(*book);
    ASSERT_EQ(office.chapters.size(), 1001u);
    EXPECT_TRUE(office.chapters.back().notes);
    EXPECT_EQ(office.chapters.back().end - office.chapters.back().begin, 1000u);
    EXPECT_EQ(office.chapterTitles.back(), L"Notes");
    ASSERT_EQ(book->outline.size(), 1001u);
    EXPECT_EQ(book->outline.back().title, L"Notes");
    EXPECT_EQ(book->outline.back().target, 1000);
    EXPECT_EQ(office.anchorChapter.at(L"fn1"), 1000);
    EXPECT_EQ(office.anchorChapter.at(L"fn1000"), 1000);
}
