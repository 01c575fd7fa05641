// Damaged and hostile RTF files: read in part within time proportional to their size, bounded memory and a
// 1 MiB stack, never a crash or a hang; out of memory ends as no book.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "office/rtf.h"
#include "readers/convert.h"
#include "tests/office/office_test_util.h"
#include "tests/support/allocbudget.h"
#include "tests/support/smallstack.h"

namespace {

// Opens the file and reads every chapter with its pictures and as text; the text of all chapters, or
// "refused".
std::wstring ReadAll(const std::wstring& path) {
    std::unique_ptr<Book> book = OpenOfficeBook(path);
    if (!book) return L"refused";
    std::wstring text;
    for (size_t i = 0; i < book->chapterTitles.size(); ++i) {
        BookChapter c;
        book->LoadChapter(int(i), c);
        text += book->ChapterText(int(i));
    }
    return text;
}

using testutil::Repeat;

// The elements of a Block tree as the Office chapters count them: each Block and each Span one.
size_t Elements(const Block& root) {
    size_t count = 0;
    std::vector<const Block*> stack{&root};
    while (!stack.empty()) {
        const Block* b = stack.back();
        stack.pop_back();
        count += 1 + b->spans.size();
        for (const Block& c : b->children) stack.push_back(&c);
    }
    return count;
}

size_t CountOf(const std::wstring& text, wchar_t c) { return size_t(std::count(text.begin(), text.end(), c)); }

// A document with every construct the importer reads.
std::string FullDocument() {
    std::string rtf =
        R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\froman Times;}{\f1\fmodern Courier New;}{\f2\fcharset204 Arial Cyr;})"
        R"({\f3\fcharset128 MS Mincho;}}{\colortbl;\red0\green0\blue255;}{\stylesheet{\s0 Normal;}{\s1 heading 1;})"
        R"({\s2 heading 2;}}{\info{\title The Title}{\author Writer}{\subject S}{\doccomm C}})"
        R"({\*\listtable{\list\listtemplateid1{\listlevel\levelnfc0{\leveltext\'02\'00.;}{\levelnumbers\'01;}}\listid1}})"
        R"({\*\listoverridetable{\listoverride\listid1\ls1}})";
    for (int chapter = 1; chapter <= 3; ++chapter) {
        rtf += "\\pard\\s1\\outlinelevel0 Chapter " + std::to_string(chapter) + "\\par\\pard\\s2 Section\\par";
        rtf += R"(\pard\qj Text {\b bold}{\i italic}{\ul under}{\super 2} {\f1 mono} \'e9\u8364?\uc2\u1046\'c0\'c1 )"
               R"({\f2 \'c0\'c1}{\f3 \'82\'a0}\tab\emdash\line next{\footnote\pard\plain note {\b text}\par two})"
               R"({\*\bkmkstart mark)" + std::to_string(chapter) + R"(}\par)";
        rtf += R"({\listtext 1.\tab}\pard\ls1\ilvl0 one\par{\listtext a.\tab}\pard\ls1\ilvl1 sub\par\pard x\par)";
        rtf += R"(\trowd\cellx1000\cellx2000\pard\intbl a\cell b\cell\row\trowd\cellx1000\pard\intbl c\cell\row)";
        rtf += R"(\pard{\field{\*\fldinst HYPERLINK "http://example.com/"}{\fldrslt {\ul link}}} and )"
               R"({\field{\*\fldinst HYPERLINK \\l "mark1"}{\fldrslt back}}\par)";
        rtf += R"({\*\shppict{\pict\pngblip\picwgoal1440 89504e470d0a1a0a}}{\nonshppict{\pict\wmetafile8 0102}}\par)";
    }
    return rtf + "}";
}

} // namespace

TEST(RtfHostile, BadInputInASmallStack) {
    testutil::TempDir dir(L"rhs");
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"a missing final brace", R"({\rtf1 a\par{\b b)", "chapter \"h\"\nblock 1 paragraph\nspan text \"a\"\n"
                                                         "block 1 paragraph\nspan text style=bold \"b\""},
        {"a million extra closing braces", R"({\rtf1 a\par})" + std::string(1000000, '}') + "b",
         "chapter \"h\"\nblock 1 paragraph\nspan text \"a\"\nblock 1 paragraph\nspan text \"b\""},
        {"6000 nested groups", R"({\rtf1 )" + std::string(6000, '{') + R"(\b deep)" + std::string(6000, '}') + "x}",
         "chapter \"h\"\nblock 1 paragraph\nspan text style=bold \"deep\"\nspan text \"x\""},
        {"a million groups never closed", R"({\rtf1 a)" + Repeat("{\\i ", 1000000) + "b",
         "chapter \"h\"\nblock 1 paragraph\nspan text \"a\"\nspan text style=italic \"b\""},
        {"a field left open",
         R"({\rtf1 {\field{\*\fldinst HYPERLINK "http://a/"}{\fldrslt open\par still)",
         "chapter \"h\"\nlink \"http://a/\"\nblock 1 paragraph\nspan text link=0 \"open\"\n"
         "block 1 paragraph\nspan text link=0 \"still\""},
        {"a field instruction left open", R"({\rtf1 a{\field{\*\fldinst HYPERLINK "http://a/)",
         "chapter \"h\"\nblock 1 paragraph\nspan text \"a\""},
        {"a footnote never closed", R"({\rtf1 a{\footnote note\par more)",
         "chapter \"h\"\nblock 1 paragraph\nspan text \"a\"\nspan text style=super \"1\""},
        {"footnotes nested 6000 deep", R"({\rtf1 a)" + Repeat("{\\footnote n", 6000) + std::string(6000, '}') + "}",
         nullptr},
        {"an unknown code page", "{\\rtf1\\ansicpg77777 \\'e9\xe9}", "chapter \"h\"\nblock 1 paragraph\n"
                                                                      "span text \"\\u00E9\\u00E9\""},
        {"escapes with non-hex digits", R"({\rtf1 \'\'g\'1\'})", "chapter \"h\"\nblock 1 paragraph\nspan text \"g1\""},
        {"a backslash last", "{\\rtf1 a\\", "chapter \"h\"\nblock 1 paragraph\nspan text \"a\""},
        {"\\bin past the end", R"({\rtf1 a\bin999999999 {}}}b)", "chapter \"h\"\nblock 1 paragraph\nspan text \"a\""},
        {"endless parameters", R"({\rtf1 a\li)" + std::string(1000000, '9') + R"( b\u-)" + std::string(1000000, '9') +
                                   " ?c}",
         "chapter \"h\"\nblock 1 paragraph\nspan text \"ab\\u3601c\""},
        {"a megabyte-long control word", R"({\rtf1 a\)" + std::string(1 << 20, 'x') + " b}",
         "chapter \"h\"\nblock 1 paragraph\nspan text \"ab\""},
        {"footnotes past the deepest saved group",
         R"({\rtf1 )" + std::string(5001, '{') + Repeat("{\\*\\footnote n}", 3),
         "chapter \"h\"\nblock 1 paragraph\nspan text \"nnn\""},
        {"a skip count of a billion", R"({\rtf1 \uc999999999\u65 )" + std::string(100000, 'x') + "}b",
         "chapter \"h\"\nblock 1 paragraph\nspan text \"Ab\""},
    };
    for (const Case& c : cases) {
        const std::wstring path = dir.Write(L"h.rtf", c.bytes);
        std::string content;
        EXPECT_TRUE(testutil::RunWithStack(testutil::kHostStack, [&] {
            testutil::AllocationBudget budget(256ull << 20);
            std::unique_ptr<Book> book = OpenOfficeBook(path);
            content = book ? officetest::ContentOf(*book) : "refused";
            EXPECT_FALSE(budget.Refused()) << c.name;
        })) << c.name;
        if (c.expected) EXPECT_EQ(content, officetest::Expected(c.expected)) << c.name;
        else EXPECT_NE(content, "refused") << c.name;
    }
}

TEST(RtfHostile, BigInputsUnderTheAllocationBudget) {
    testutil::TempDir dir(L"rhb");
    const std::string hex = Repeat("89504e470d0a1a0a\r\n", 10 << 20 >> 4);
    struct Case {
        const char* name;
        std::string bytes;
        size_t textSize;
    } cases[] = {
        {"10 MB of picture hex", R"({\rtf1 {\pict\pngblip\picwgoal300 )" + hex + "}x\\par}", 2},
        {"10 MB of picture hex never closed", R"({\rtf1 x\par{\pict\pngblip )" + hex, 2},
        // Cut into paragraphs of the text a chapter holds at most.
        {"10 MB of text in one paragraph", R"({\rtf1 )" + Repeat("word ", 2 << 20) + "}",
         (10u << 20) + ((10u << 20) + kOfficeChapterText - 1) / kOfficeChapterText},
        {"a quarter million paragraphs", R"({\rtf1 )" + Repeat("p\\par ", 1 << 18) + "}", 2u << 18},
        {"a quarter million one-cell rows", R"({\rtf1 )" + Repeat("\\intbl c\\cell\\row ", 1 << 18) + "}", 2u << 18},
        {"a quarter million list items", R"({\rtf1 )" + Repeat("{\\listtext 1.}\\ls2\\ilvl3 i\\par ", 1 << 18) + "}",
         2u << 18},
    };
    for (const Case& c : cases) {
        const std::wstring path = dir.Write(L"big.rtf", c.bytes);
        testutil::AllocationBudget budget(1024ull << 20);
        const std::wstring text = ReadAll(path);
        EXPECT_EQ(text.size(), c.textSize) << c.name;
        EXPECT_FALSE(budget.Refused()) << c.name;
        std::printf("%s: peak %llu MiB\n", c.name, static_cast<unsigned long long>(budget.Peak() >> 20));
    }
}

TEST(RtfHostile, OutOfMemoryGivesNoBook) {
    testutil::TempDir dir(L"rhm");
    const std::wstring path = dir.Write(L"full.rtf", FullDocument());
    ASSERT_NE(ReadAll(path), L"refused");
    for (uint64_t limit : {1ull << 10, 4ull << 10, 16ull << 10}) {
        testutil::AllocationBudget budget(limit);
        std::unique_ptr<Book> book = OpenOfficeBook(path);
        EXPECT_TRUE(budget.Refused()) << limit;
        EXPECT_FALSE(book) << limit;
    }
}

TEST(RtfHostile, DamagedCopiesOfAFullDocument) {
    const std::string original = FullDocument();
    testutil::TempDir dir(L"rhd");
    {
        // The undamaged document reads as a whole.
        std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(L"full.rtf", original));
        ASSERT_TRUE(book);
        EXPECT_EQ(book->title, L"The Title");
        EXPECT_EQ(book->chapterTitles.size(), 4u);
    }
    std::mt19937 random(25);
    for (int round = 0; round < 200; ++round) {
        std::string bytes = original;
        if (round % 3 == 0) {
            bytes.resize(8 + random() % (bytes.size() - 8));
        } else {
            const int changes = 1 + int(random() % 20);
            for (int i = 0; i < changes; ++i) bytes[8 + random() % (bytes.size() - 8)] = char(random());
        }
        const std::wstring path = dir.Write(L"d.rtf", bytes);
        bool done = false;
        EXPECT_TRUE(testutil::RunWithStack(testutil::kHostStack, [&] {
            testutil::AllocationBudget budget(512ull << 20);
            EXPECT_NE(ReadAll(path), L"refused") << round;
            EXPECT_FALSE(budget.Refused()) << round;
            done = true;
        })) << round;
        EXPECT_TRUE(done) << round;
    }
}

TEST(RtfBounds, TinyParagraphsPastTheDocumentBound) {
    // A paragraph more than a document holds: the rest is left out and the body ends with a line saying so,
    // within a budget that the document held twice (as the chapters were cut) would pass.
    testutil::TempDir dir(L"rbd");
    const std::wstring path =
        dir.Write(L"tiny.rtf", "{\\rtf1 " + Repeat("x\\par\n", kMaxDocumentElements + 1) + "left out\\par}");
    std::unique_ptr<Book> book;
    {
        testutil::AllocationBudget budget(768ull << 20);
        book = OpenOfficeBook(path);
        EXPECT_FALSE(budget.Refused());
        std::printf("peak %llu MiB\n", static_cast<unsigned long long>(budget.Peak() >> 20));
    }
    ASSERT_TRUE(book);
    const OfficeBook& office = static_cast<const OfficeBook&>(*book);
    ASSERT_EQ(office.body.size(), kMaxDocumentElements + 1);
    Block expected;
    AppendDocumentCutLine(expected);
    const Block& last = office.body.back();
    ASSERT_EQ(last.spans.size(), 1u);
    EXPECT_EQ(last.spans[0].text, expected.children.at(0).spans.at(0).text);
    EXPECT_EQ(last.spans[0].style, StyleItalic);
    EXPECT_EQ(office.body[kMaxDocumentElements - 1].spans.at(0).text, L"x");
    std::wstring first;
    for (size_t i = 0; i < kOfficeChapterBlocks; ++i) first += L"x\n";
    EXPECT_EQ(book->ChapterText(0), first);
}

TEST(RtfBounds, LargeBlocksEndAtTheChapterBounds) {
    // Paragraphs of countless runs or of more text than a chapter holds, tables of countless cells or rows
    // and lists of countless items end at the chapter's bounds and go on in new ones, so that the first
    // chapter holds no more than the bounds; the book still holds all of their text.
    testutil::TempDir dir(L"rbc");
    const size_t n = kMaxChapterElements + 1000;
    const std::string thousand(1000, 'x');
    struct Case {
        const char* name;
        std::string piece;
        size_t count;
        size_t xs;    // letters x of each piece
        bool inCell; // the pieces stand in one table cell
    } cases[] = {
        {"line breaks", "x\\line ", n, 1, false},
        {"style runs", "\\b x\\b0 x", n, 2, false},
        {"cells of one row", "\\intbl x\\cell ", n, 1, false},
        {"one-cell rows", "\\intbl x\\cell\\row ", n, 1, false},
        {"list items", "{\\listtext 1.}\\ls1 x\\par ", n, 1, false},
        {"footnotes", "{\\footnote x}", n, 1, false},
        {"text of one paragraph", thousand + "{}", kOfficeChapterText / 1000 + 10, 1000, false},
        {"text of one cell", thousand + "{}", kOfficeChapterText / 1000 + 10, 1000, true},
        {"paragraphs of long text", Repeat(thousand, 100) + "\\par ", 50, 100000, false},
    };
    for (const Case& c : cases) {
        const std::string body = Repeat(c.piece, c.count);
        const std::wstring path = dir.Write(
            L"large.rtf", c.inCell ? "{\\rtf1 \\intbl " + body + "\\cell\\row}" : "{\\rtf1 " + body + "\\par}");
        std::unique_ptr<Book> book = OpenOfficeBook(path);
        ASSERT_TRUE(book) << c.name;
        BookChapter first;
        ASSERT_TRUE(book->LoadChapter(0, first)) << c.name;
        EXPECT_LE(Elements(first.root), kMaxChapterElements + 4) << c.name;
        EXPECT_LE(CountBlockText(first.root), kOfficeChapterText) << c.name;
        EXPECT_GE(book->chapterTitles.size(), 2u) << c.name;
        size_t xs = 0;
        for (size_t i = 0; i < book->chapterTitles.size(); ++i) xs += CountOf(book->ChapterText(int(i)), L'x');
        EXPECT_EQ(xs, c.count * c.xs) << c.name;
    }
}

TEST(RtfBounds, TableRowsAcrossTheChapterBound) {
    // One-cell rows after a first row of one, two or three cells: the chapter bound falls on the end of a
    // row, on a cell's paragraph or on the end of a cell. The table goes on in a new one there, each row
    // comes out once, and no cell comes out empty. Every piece but the last is full: it has no room for one
    // more row (four elements).
    testutil::TempDir dir(L"rbr");
    const size_t rows = kMaxChapterElements / 2;
    for (int first = 1; first <= 3; ++first) {
        std::string head = "\\intbl ";
        for (int i = 0; i < first; ++i)
            head += "h\\cell ";
        const std::wstring path = dir.Write(L"rows.rtf", "{\\rtf1 " + head + "\\row " +
                                                             Repeat("\\intbl x\\cell\\row ", rows) + "}");
        std::unique_ptr<Book> book = OpenOfficeBook(path);
        ASSERT_TRUE(book) << first;
        size_t tables = 0, rowsOut = 0, emptyCells = 0;
        for (size_t i = 0; i < book->chapterTitles.size(); ++i) {
            BookChapter chapter;
            ASSERT_TRUE(book->LoadChapter(int(i), chapter)) << first;
            ASSERT_EQ(chapter.root.children.size(), 1u) << first;
            const size_t elements = Elements(chapter.root.children[0]);
            EXPECT_LE(elements, kMaxChapterElements) << first << ", chapter " << i;
            if (i + 1 < book->chapterTitles.size()) {
                EXPECT_GT(elements + 4, kMaxChapterElements) << first << ", chapter " << i;
            }
            std::vector<const Block*> stack{&chapter.root};
            while (!stack.empty()) {
                const Block* b = stack.back();
                stack.pop_back();
                tables += b->kind == BlockTable;
                rowsOut += b->kind == BlockTableRow;
                if (b->kind == BlockTableCell) {
                    std::wstring text;
                    FlattenBlockText(*b, text);
                    emptyCells += text.find_first_not_of(L"\n") == std::wstring::npos;
                }
                for (const Block& c : b->children)
                    stack.push_back(&c);
            }
        }
        EXPECT_GE(tables, 2u) << first;
        EXPECT_EQ(rowsOut, rows + 1) << first;
        EXPECT_EQ(emptyCells, 0u) << first;
    }
}

TEST(RtfBounds, FileReadInPieces) {
    // The file is read in pieces, never held whole: 100 MB of a skipped group open within a budget of a
    // fraction of it.
    testutil::TempDir dir(L"rbp");
    const std::wstring path =
        dir.Write(L"skipped.rtf", "{\\rtf1 {\\*\\unknown " + std::string(100u << 20, 'a') + "}x\\par}");
    {
        testutil::AllocationBudget budget(32u << 20);
        std::unique_ptr<Book> book = OpenOfficeBook(path);
        EXPECT_FALSE(budget.Refused());
        ASSERT_TRUE(book);
        EXPECT_EQ(book->ChapterText(0), L"x\n");
    }
    // Read in pieces of any size, a document gives what it gives read at once: words, parameters, escapes,
    // fallback characters and raw data cut anywhere.
    const std::string documents[] = {
        FullDocument(),
        R"({\rtf1 \uc2\u1046\'c0\'c1 a\u-3913?? {\b\fs-24 b}\bin5 {}\\}c\li)" + std::string(300, '7') +
            R"( d\)" + std::string(100, 'w') + R"( e\'e9\'xz\-f\~g\par})",
    };
    for (const std::string& rtf : documents) {
        auto read = [&](size_t piece) {
            OfficeContent content;
            RtfReader reader(content);
            if (piece == 0) {
                reader.Read(rtf);
            } else {
                std::string left;
                for (size_t at = 0; at < rtf.size(); at += piece) {
                    left += rtf.substr(at, piece);
                    left.erase(0, reader.ReadPiece(left, at + piece >= rtf.size()));
                }
                reader.Finish();
            }
            OfficeBook book;
            book.BuildChapters(content, L"p");
            return officetest::ContentOf(book);
        };
        const std::string whole = read(0);
        for (size_t piece : {1, 2, 3, 4, 5, 7, 64}) EXPECT_EQ(read(piece), whole) << piece;
    }
}
