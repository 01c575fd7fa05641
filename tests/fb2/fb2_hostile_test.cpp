// Damaged and hostile FB2 and FB3 files: refused or read in part, within bounded memory and stack,
// never a crash; out of memory ends as a failed open or load.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "readers/convert.h"
#include "readers/fb2.h"
#include "tests/comic/builders.h"
#include "tests/fb2/fb2build.h"
#include "tests/support/allocbudget.h"
#include "tests/support/damage.h"
#include "tests/support/readbook.h"
#include "tests/support/smallstack.h"
#include "tests/support/testutil.h"

namespace {

const char kHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook xmlns:l=\"http://www.w3.org/1999/xlink\">";

bool ReadAll(const std::wstring& path) { return testutil::ReadWholeBook<Fb2>(path, GetFb2Cover); }

// What opening a section of countless tiny paragraphs and showing its chapter may allocate: the tree of
// kMaxDocumentElements elements and the chapter of kMaxChapterElements take about 620 MB (64-bit).
constexpr uint64_t kTinyParagraphsBudget = 700ull << 20;

TEST(Fb2Hostile, RefusedFiles) {
    testutil::TempDir dir(L"fbh");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"zip without a book", builders::Zip({{"a.txt", "x"}, {"b.fb2.txt", "<FictionBook/>"}})},
        {"no FictionBook", "<?xml version=\"1.0\"?><html><body><p>x</p></body></html>"},
        {"no body", std::string(kHead) + "<description/><binary id=\"a\">AAAA</binary></FictionBook>"},
        {"nothing inside", std::string(kHead) + "</FictionBook>"},
        {"not markup at all", std::string("\x00\x01\x02\xFF", 4)},
    };
    for (const Case& c : cases) {
        Fb2 book;
        EXPECT_FALSE(book.Open(dir.Write(L"h.fb2", c.bytes))) << c.name;
        std::string cover;
        EXPECT_FALSE(GetFb2Cover(dir.File(L"h.fb2"), cover)) << c.name;
    }
}

TEST(Fb2Hostile, SparseFileBeyondTheLimit) {
    testutil::TempDir dir(L"fbh");
    const std::wstring path = dir.Write(L"big.fb2", std::string(kHead) + "<body><p>x</p></body></FictionBook>");
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = 300ll << 20;
    ASSERT_TRUE(SetFilePointerEx(f, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(f));
    CloseHandle(f);
    testutil::AllocationBudget budget(16 << 20);
    Fb2 book;
    EXPECT_FALSE(book.Open(path));
    EXPECT_FALSE(budget.Refused());
}

TEST(Fb2Hostile, DeepNestingOnASmallStack) {
    // The parser keeps at most 400 open elements; every walk of the reader over such a tree, and
    // over the elements piled up below it, fits in the stack of a host's main thread.
    testutil::TempDir dir(L"fbh");
    std::string sections, inlines, fb3;
    for (int i = 0; i < 500000; ++i) sections += "<section><title><p>t</p></title>";
    for (int i = 0; i < 20000; ++i) inlines += "<emphasis><a l:href=\"#x\">";
    for (int i = 0; i < 20000; ++i) fb3 += "<section><notes><blockquote><stanza><p><em>";
    const std::wstring deepSections = dir.Write(L"s.fb2", std::string(kHead) + "<body>" + sections + "</body></FictionBook>");
    const std::wstring deep = dir.Write(L"deep.fb2", std::string(kHead) + "<body><section><p id=\"x\">" + inlines +
                                                         "</p></section><cite><poem><stanza><v>" + inlines +
                                                         "</v></stanza></poem></cite></body></FictionBook>");
    const std::wstring deep3 = dir.Write(
        L"deep.fb3", builders::Zip({{"fb3/body.xml", "<fb3-body>" + fb3 + "</fb3-body>"},
                                    {"fb3/description.xml", "<d>" + std::string(fb3) + "</d>"}}));
    bool opened = false, opened3 = false;
    size_t outline = 0, blocks = 0;
    ASSERT_TRUE(testutil::RunWithStack(testutil::kHostStack, [&] {
        Fb2 book;
        if (book.Open(deepSections)) {
            outline = book.outline.size();
            BookChapter chapter;
            if (book.LoadChapter(0, chapter)) blocks = chapter.root.children.size();
        }
        opened = ReadAll(deep);
        opened3 = ReadAll(deep3);
    }));
    EXPECT_EQ(outline, 1u);
    // The first section, and the line that the rest of its 1,500,000 elements is left out.
    EXPECT_EQ(blocks, 2u);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(opened3);
}

TEST(Fb2Hostile, Fb3BodyInflatingToOneGibibyte) {
    const std::wstring path = testutil::BuildPath("fixtures/fb2/bomb.fb3");
    // Without the cap on the body the inflated gibibyte alone would pass this budget.
    testutil::AllocationBudget budget(1800ull << 20);
    Fb2 book;
    // The body's first 256 MiB: its section, and a comment cut short.
    EXPECT_TRUE(book.Open(path));
    EXPECT_FALSE(budget.Refused());
    EXPECT_LT(budget.Peak(), 1800ull << 20);
    EXPECT_EQ(book.ChapterText(0), L"x\n");
}

TEST(Fb2Hostile, DeflatedZippedBook) {
    Fb2 book;
    ASSERT_TRUE(book.Open(testutil::BuildPath("fixtures/fb2/deflated.fbz")));
    EXPECT_EQ(book.title, L"Deflated");
    EXPECT_EQ(book.ChapterText(0).size(), 100001u); // "word " 20,000 times, the last space kept, one LF
}

std::string SampleBook() {
    return std::string(kHead) +
           "<description><title-info><author><first-name>A</first-name></author><book-title>B</book-title>"
           "<coverpage><image l:href=\"#c\"/></coverpage><sequence name=\"S\" number=\"1\"/></title-info>"
           "<publish-info><year>2000</year></publish-info></description>"
           "<body><title><p>T</p></title><section id=\"s1\"><title><p>One</p></title><p>Text <a l:href=\"#n1\" "
           "type=\"note\">1</a> <strong>bold</strong></p><poem><stanza><v>line</v></stanza></poem>"
           "<table><tr><td>c</td></tr></table><image l:href=\"#c\" style=\"width:50%\"/></section>"
           "<section><section><title><p>Two</p></title><cite><p>q</p></cite></section></section></body>"
           "<body name=\"notes\"><section id=\"n1\"><p>Note</p></section></body>" +
           fb2test::Binary("c", fb2test::Png(3, 3)) + "</FictionBook>";
}

TEST(Fb2Hostile, ChangedAndCutFiles) {
    testutil::TempDir dir(L"fbh");
    const std::string fb2 = SampleBook();
    const std::string fb3 = builders::Zip(
        {{"fb3/body.xml", "<fb3-body><section><title><p>One</p></title><p>a<em>b</em><img src=\"r\"/></p>"
                          "<notes><notebody id=\"n\"><p>n</p></notebody></notes></section></fb3-body>"},
         {"fb3/_rels/body.xml.rels", "<Relationships><Relationship Id=\"r\" Target=\"img/a.png\"/></Relationships>"},
         {"fb3/description.xml", "<d><title><main>M</main></title><subject link=\"author\"><first-name>F"
                                 "</first-name></subject></d>"},
         {"_rels/.rels", "<Relationships><Relationship Type=\"cover\" Target=\"fb3/img/a.png\"/></Relationships>"},
         {"fb3/img/a.png", fb2test::Png(2, 2)}});
    ASSERT_TRUE(ReadAll(dir.Write(L"s.fb2", fb2)));
    ASSERT_TRUE(ReadAll(dir.Write(L"s.fb3", fb3)));
    testutil::AllocationBudget budget(256 << 20);
    testutil::ForEachDamagedCopy({&fb2, &fb3}, 20, 150, 60,
                                 [&](const std::string& bytes) { ReadAll(dir.Write(L"m.fb", bytes)); });
    EXPECT_FALSE(budget.Refused());
}

TEST(Fb2Hostile, OutOfMemoryFailsQuietly) {
    testutil::TempDir dir(L"fbh");
    std::string body;
    for (int i = 0; i < 2000; ++i) body += "<section><title><p>Title</p></title><p>Some text of the book.</p></section>";
    const std::wstring path = dir.Write(L"o.fb2", std::string(kHead) + "<body>" + body + "</body></FictionBook>");
    Fb2 opened;
    ASSERT_TRUE(opened.Open(path));
    {
        testutil::AllocationBudget budget(64 << 10);
        Fb2 book;
        EXPECT_FALSE(book.Open(path));
        std::string cover;
        EXPECT_FALSE(GetFb2Cover(path, cover));
        EXPECT_TRUE(budget.Refused());
    }
    // A chapter or its text that cannot be made for want of memory.
    std::string big = std::string(kHead) + "<body><section><p>" + std::string(4 << 20, 'x') + "</p></section></body></FictionBook>";
    Fb2 large;
    ASSERT_TRUE(large.Open(dir.Write(L"l.fb2", big)));
    testutil::AllocationBudget budget(1 << 20);
    BookChapter chapter;
    EXPECT_FALSE(large.LoadChapter(0, chapter));
    EXPECT_EQ(large.ChapterText(0), L"");
    EXPECT_TRUE(budget.Refused());
}

// The text of the line that ends a cut chapter or document.
std::wstring CutLine(void (*append)(Block&)) {
    Block root;
    append(root);
    return root.children.at(0).spans.at(0).text;
}

using testutil::Repeat;

// A chapter takes at most kMaxChapterElements elements, the section's own included: one of more shows
// exactly that many and ends with the chapter's cut line (its text too); one of exactly that many is whole.
TEST(Fb2Hostile, ChaptersAreCutAtTheElementBound) {
    testutil::TempDir dir(L"fbh");
    const std::wstring line = CutLine(AppendChapterCutLine);
    struct Case {
        const char* name;
        std::string section;
        size_t paragraphs;   // the paragraphs the section container holds
        size_t lastSpanSize; // the text of its last paragraph
        bool cut;
    } cases[] = {
        {"exactly the bound", Repeat("<p>x</p>", kMaxChapterElements - 1), kMaxChapterElements - 1, 1, false},
        {"ten more", Repeat("<p>x</p>", kMaxChapterElements + 9), kMaxChapterElements - 1, 1, true},
        // Inline elements count as well: the cut falls inside the paragraph.
        {"inside a paragraph", "<p>" + Repeat("<strong>x</strong>", kMaxChapterElements), 1,
         kMaxChapterElements - 2, true},
    };
    for (const Case& c : cases) {
        Fb2 book;
        ASSERT_TRUE(book.Open(dir.Write(L"c.fb2", std::string(kHead) + "<body><section>" + c.section +
                                                      "</section></body></FictionBook>")))
            << c.name;
        BookChapter chapter;
        ASSERT_TRUE(book.LoadChapter(0, chapter)) << c.name;
        const auto& blocks = chapter.root.children;
        ASSERT_EQ(blocks.size(), c.cut ? 2u : 1u) << c.name;
        ASSERT_EQ(blocks[0].children.size(), c.paragraphs) << c.name;
        EXPECT_EQ(blocks[0].children.back().spans.at(0).text.size(), c.lastSpanSize) << c.name;
        const std::wstring text = book.ChapterText(0);
        EXPECT_EQ(c.cut, text.size() > line.size() &&
                             text.compare(text.size() - line.size() - 1, line.size(), line) == 0)
            << c.name;
        if (c.cut) {
            EXPECT_EQ(blocks[1].spans.at(0).text, line) << c.name;
        }
    }
}

// A real-shaped book of exactly kMaxDocumentElements elements, sections of paragraphs and the cover's
// binary last, is read whole, picture included; one element more and the binary is left out, and the last
// chapter ends with the document's cut line.
TEST(Fb2Hostile, BooksAtTheDocumentBound) {
    testutil::TempDir dir(L"fbh");
    const std::wstring line = CutLine(AppendDocumentCutLine);
    const std::string png = fb2test::Png(3, 2);
    // FictionBook, description, title-info, book-title, coverpage, image, body and the binary.
    const size_t fixed = 8;
    const size_t perSection = 1000; // section, title, its p, and the paragraphs
    const size_t rest = kMaxDocumentElements - fixed;
    ASSERT_TRUE(rest % perSection == 0 || rest % perSection >= 3);
    const size_t sections = (rest + perSection - 1) / perSection;
    for (bool over : {false, true}) {
        std::string body;
        body.reserve(rest * 30);
        for (size_t left = rest; left > 0;) {
            const size_t n = std::min(left, perSection);
            body += "<section><title><p>Part</p></title>" + Repeat("<p>Words of the book.</p>", n - 3);
            if (over && left == n) body += "<empty-line/>";
            body += "</section>";
            left -= n;
        }
        const std::wstring path =
            dir.Write(L"b.fb2", std::string(kHead) +
                                    "<description><title-info><book-title>B</book-title><coverpage>"
                                    "<image l:href=\"#c\"/></coverpage></title-info></description><body>" +
                                    body + "</body>" + fb2test::Binary("c", png) + "</FictionBook>");
        std::string().swap(body);
        Fb2 book;
        ASSERT_TRUE(book.Open(path)) << over;
        ASSERT_EQ(book.chapterTitles.size(), sections) << over;
        BookChapter first;
        ASSERT_TRUE(book.LoadChapter(0, first));
        const Block& head = first.root.children.at(0);
        EXPECT_EQ(!head.spans.empty() && head.spans[0].image && *head.spans[0].image == png, !over);
        std::string coverBytes;
        EXPECT_EQ(GetFb2Cover(path, coverBytes), !over);
        BookChapter last;
        ASSERT_TRUE(book.LoadChapter(static_cast<int>(sections - 1), last));
        const auto& blocks = last.root.children;
        ASSERT_EQ(blocks.size(), over ? 2u : 1u);
        EXPECT_EQ(blocks[0].children.size(), (rest % perSection ? rest % perSection : perSection) - 2 + over);
        if (over) {
            EXPECT_EQ(blocks[1].spans.at(0).text, line);
        }
    }
}

// A section of countless tiny paragraphs, in an FB2 and in an FB3 body: the reader keeps at most
// kMaxDocumentElements elements, and the FB3 body is brought into the FB2 shape where it lies, so that
// opening and showing the first chapter stay within a budget that the whole tree, or two of it, would pass.
TEST(Fb2Hostile, CountlessTinyParagraphsStayWithinABudget) {
    testutil::TempDir dir(L"fbh");
    const size_t paragraphs = kMaxDocumentElements + kMaxDocumentElements / 4;
    const std::string many = Repeat("<p>x</p>", paragraphs);
    const std::wstring fb2 = dir.Write(L"many.fb2", std::string(kHead) + "<body><section>" + many +
                                                        "</section></body></FictionBook>");
    const std::wstring fb3 =
        dir.Write(L"many.fb3",
                  builders::Zip({{"fb3/body.xml", "<fb3-body><section>" + many + "</section></fb3-body>"}}));
    const std::wstring chapterLine = CutLine(AppendChapterCutLine),
                       documentLine = CutLine(AppendDocumentCutLine);
    for (const std::wstring& path : {fb2, fb3}) {
        testutil::AllocationBudget budget(kTinyParagraphsBudget);
        Fb2 book;
        ASSERT_TRUE(book.Open(path));
        BookChapter chapter;
        ASSERT_TRUE(book.LoadChapter(0, chapter));
        EXPECT_FALSE(budget.Refused()) << budget.Peak();
        const auto& blocks = chapter.root.children;
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[0].children.size(), kMaxChapterElements - 1);
        EXPECT_EQ(blocks[1].spans.at(0).text, chapterLine);
        EXPECT_EQ(blocks[2].spans.at(0).text, documentLine);
    }
}

} // namespace

// A description of more elements than a whole book is read with (an annotation of countless paragraphs), in a
// plain and in a zipped FB2: it takes at most a chapter's bound of them, as an FB3 package's description
// does, what it holds past those is passed over, and the body after it opens whole.
TEST(Fb2Hostile, AnOversizedDescriptionLeavesTheBodyWhole) {
    testutil::TempDir dir(L"fbh");
    const std::string fb2 =
        std::string(kHead) + "<description><title-info><book-title>T</book-title><annotation>" +
        Repeat("<p>x</p>", kMaxDocumentElements + 100000) +
        "</annotation><lang>en</lang></title-info></description><body><section><p>The body "
        "opens.</p></section></body></FictionBook>";
    const std::wstring plain = dir.Write(L"d.fb2", fb2);
    const std::wstring zipped = dir.Write(L"d.fbz", builders::Zip({{"d.fb2", fb2}}));
    for (const std::wstring& path : {plain, zipped}) {
        Fb2 book;
        ASSERT_TRUE(book.Open(path));
        EXPECT_EQ(book.title, L"T");
        ASSERT_EQ(book.chapterTitles.size(), 1u);
        EXPECT_EQ(book.ChapterText(0), L"The body opens.\n");
        EXPECT_FALSE(book.documentCut);
        // title-info, book-title and annotation, then its paragraphs up to the description's bound; the
        // language after them is passed over.
        ASSERT_EQ(book.metadata.size(), 1u);
        EXPECT_EQ(book.metadata[0].field, MetaDescription);
        const std::wstring& annotation = book.metadata[0].value;
        EXPECT_EQ(size_t(std::count(annotation.begin(), annotation.end(), L'x')), kMaxChapterElements - 3);
    }
}

TEST(Fb2Hostile, APictureShownAThousandTimesIsDecodedOnce) {
    testutil::TempDir dir(L"fbh");
    std::string body;
    for (int i = 0; i < 1000; ++i) body += "<p><image l:href=\"#pic\"/></p>";
    const std::wstring path = dir.Write(
        L"pics.fb2", fb2test::FictionBook("<body><section>" + body + "</section></body>" +
                                          fb2test::Binary("pic", std::string(1 << 20, 'x'))));
    Fb2 book;
    ASSERT_TRUE(book.Open(path));
    testutil::AllocationBudget budget(64ull << 20);
    BookChapter chapter;
    ASSERT_TRUE(book.LoadChapter(0, chapter));
    EXPECT_FALSE(budget.Refused());
    const Block& section = chapter.root.children.at(0);
    ASSERT_EQ(section.children.size(), 1000u);
    const SharedBytes& first = section.children[0].spans.at(0).image;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 1u << 20);
    for (const Block& p : section.children) EXPECT_EQ(p.spans.at(0).image.get(), first.get());
}
