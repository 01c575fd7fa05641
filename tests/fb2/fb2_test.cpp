// The FB2 and FB3 reader: opening (chapters, titles, metadata, outline), FB3 packages, chapter
// conversion in the book notation, pictures and covers.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "readers/fb2.h"
#include "tests/comic/builders.h"
#include "tests/fb2/fb2build.h"
#include "tests/support/languagechild.h"
#include "tests/support/testutil.h"
#include "tools/booknotation.h"

namespace {

using fb2test::Binary;
using fb2test::FictionBook;

// Builds the 4 by 3 PNG once in a function-local static and hands out a reference to it, so every
// test and every Summary call compares against the very same bytes.
const std::string& Png() {
    static const std::string png = fb2test::Png(4, 3, 0xFF2080C0u);
    return png;
}
// A second picture of a different size (2 by 2), so the tests can tell from the bytes alone which
// of two binaries the reader picked.
const std::string& Png2() {
    static const std::string png = fb2test::Png(2, 2, 0xFF000000u);
    return png;
}

// The notation's summary of image bytes.
std::string Summary(const std::string& bytes) {
    // 48 bytes leave room for "image=", a size_t of up to 20 digits, the slash, eight hex digits
    // and the terminator (36 in all); %08x zero-pads the CRC, so a 10-byte input with CRC 0xabc
    // prints "image=10/00000abc".
    char buf[48];
    std::snprintf(buf, sizeof buf, "image=%zu/%08x", bytes.size(), static_cast<unsigned>(builders::Crc32(bytes)));
    return buf;
}

// title-info is always written, while publish-info is added only for a non-empty argument, so the
// default call yields a description with title-info alone.
std::string Description(const std::string& titleInfo, const std::string& publishInfo = "") {
    return "<description><title-info>" + titleInfo + "</title-info>" +
           (publishInfo.empty() ? "" : "<publish-info>" + publishInfo + "</publish-info>") + "</description>";
}

// The inspect lines of a file opened as Fb2.
std::string Lines(const std::wstring& path, bool text = false) {
    // A book that fails to open still yields a comparable string, so a failing case shows up as a
    // diff of inspect lines rather than a crash; the text flag adds the "chapter N text:" lines.
    Fb2 book;
    if (!book.Open(path)) return "document: no\n";
    return DescribeBook(&book, false, text);
}

// Returns "(fails)" instead of asserting, so a chapter that will not load shows up in the
// EXPECT_EQ diff of the calling case.
std::string Chapter(Fb2& book, int index) {
    BookChapter c;
    if (!book.LoadChapter(index, c)) return "(fails)";
    return WriteChapterNotation(c);
}

// In the expected lines an outline entry reads as depth, chapter index, anchor ("-" for none),
// state and title; for example the last case numbers every section of the unnamed bodies in
// document order, so A is fb2s0, A1 fb2s1, the untitled parent fb2s2 (no entry, its titled
// children step up), X fb2s3, Y keeps its own id "y" yet still uses up fb2s4, the notes body gets
// no number, and B is fb2s5.
TEST(Fb2Open, ChaptersTitlesMetadataAndOutline) {
    testutil::TempDir dir(L"fb2");
    struct Case {
        const char* name;
        std::string book;
        std::string want;
    } cases[] = {
        {"three sections and a notes body with its own title",
         FictionBook(Description("<genre>sf</genre><author><first-name>Ann</first-name><last-name>Lee</last-name>"
                                 "</author><book-title>T</book-title><lang>en</lang>") +
                     "<body><section><title><p>One</p></title><p>a</p></section>"
                     "<section><title><p>Two</p></title><p>b</p></section><section><p>c</p></section></body>"
                     "<body name=\"notes\"><title><p>Endnotes</p></title><section id=\"n1\"><p>note</p></section>"
                     "</body>"),
         "document: yes\nlabel: FB2\ntitle: T\nauthors: Ann Lee\nmetadata 1: sf\nmetadata 2: en\nchapters: 4\n"
         "chapter 1: One\nchapter 2: Two\nchapter 3: \nchapter 4: Endnotes\noutline: 3\n"
         "outline 1: 0 0 fb2s0 closed One\noutline 2: 0 1 fb2s1 closed Two\noutline 3: 0 3 - closed Endnotes\n"
         "text-chars: 28\n"},
        {"a notes body without title",
         FictionBook("<body><section><p>a</p></section></body><body name=\"notes\"><section><p>n</p></section></body>"),
         "document: yes\nlabel: FB2\ntitle: \nauthors: \nchapters: 2\nchapter 1: \nchapter 2: Notes\noutline: 1\n"
         "outline 1: 0 1 - closed Notes\ntext-chars: 4\n"},
        {"a body without sections, then a second unnamed body",
         FictionBook("<body><p>x</p></body><body><section><title><p>S</p></title><p>y</p></section></body>"),
         "document: yes\nlabel: FB2\ntitle: \nauthors: \nchapters: 2\nchapter 1: \nchapter 2: \noutline: 1\n"
         "outline 1: 0 1 fb2s0 closed S\ntext-chars: 6\n"},
        {"authors from name parts or nickname, one skipped; series joined",
         FictionBook(Description("<author><last-name>Lee</last-name></author><author><nickname>nick</nickname>"
                                 "</author><author><email>x@y</email></author><author><first-name>A</first-name>"
                                 "<middle-name>B</middle-name><last-name>C</last-name></author>"
                                 "<sequence name=\"Saga\" number=\"2\"/><sequence name=\"Other\"/>"
                                 "<sequence name=\"\" number=\"3\"/>") +
                     "<body><p>x</p></body>"),
         "document: yes\nlabel: FB2\ntitle: \nauthors: Lee, nick, A B C\nmetadata 1: Saga #2, Other\nchapters: 1\n"
         "chapter 1: \noutline: 0\ntext-chars: 2\n"},
        {"the title-info date wins over the year",
         FictionBook(Description("<date>2001</date>", "<publisher>P</publisher><isbn>123</isbn><year>1999</year>") +
                     "<body><p>x</p></body>"),
         "document: yes\nlabel: FB2\ntitle: \nauthors: \nmetadata 1: 2001\nmetadata 2: P\nmetadata 3: 123\n"
         "chapters: 1\nchapter 1: \noutline: 0\ntext-chars: 2\n"},
        {"the year without a date",
         FictionBook(Description("<book-title>Y</book-title>", "<year>1999</year><publisher>P</publisher>") +
                     "<body><p>x</p></body>"),
         "document: yes\nlabel: FB2\ntitle: Y\nauthors: \nmetadata 1: P\nmetadata 2: 1999\n"
         "chapters: 1\nchapter 1: \noutline: 0\ntext-chars: 2\n"},
        {"no publish-info read without title-info",
         FictionBook("<description><publish-info><publisher>P</publisher></publish-info></description>"
                     "<body><p>x</p></body>"),
         "document: yes\nlabel: FB2\ntitle: \nauthors: \nchapters: 1\nchapter 1: \noutline: 0\ntext-chars: 2\n"},
        {"generated anchors skip the named body; untitled sections give way to their children",
         FictionBook("<body><section><title><p>A</p></title><section><title><p>A1</p></title></section></section>"
                     "<section><section><title><p>X</p></title></section><section id=\"y\"><title><p>Y</p></title>"
                     "</section></section></body>"
                     "<body name=\"notes\"><section><p>n</p></section></body>"
                     "<body><section><title><p>B</p></title></section></body>"),
         "document: yes\nlabel: FB2\ntitle: \nauthors: \nchapters: 4\nchapter 1: A\nchapter 2: \nchapter 3: Notes\n"
         "chapter 4: \noutline: 6\noutline 1: 0 0 fb2s0 closed A\noutline 2: 1 0 fb2s1 closed A1\n"
         "outline 3: 0 1 fb2s3 closed X\noutline 4: 0 1 y closed Y\noutline 5: 0 2 - closed Notes\n"
         "outline 6: 0 3 fb2s5 closed B\ntext-chars: 13\n"},
    };
    // Every case rewrites the same b.fb2, and c.name labels whichever case fails.
    for (const Case& c : cases) EXPECT_EQ(Lines(dir.Write(L"b.fb2", c.book)), c.want) << c.name;
}

TEST(Fb2Open, NotesTitleInGerman) {
    // The parent run only starts this same test again in a child process whose language is German
    // and checks that it passed; the checks below run only inside that child.
    if (!testutil::InLanguageChild()) {
        EXPECT_TRUE(testutil::RunCurrentTestInLanguage(L"de"));
        return;
    }
    testutil::TempDir dir(L"fb2");
    Fb2 book;
    ASSERT_TRUE(book.Open(dir.Write(
        L"n.fb2", FictionBook("<body><p>a</p></body><body name=\"notes\"><section><p>n</p></section></body>"))));
    // The notes body has no title of its own, so both its chapter title and its outline entry take
    // the localized notes title.
    ASSERT_EQ(book.chapterTitles.size(), 2u);
    EXPECT_EQ(book.chapterTitles[1], L"Anmerkungen");
    ASSERT_EQ(book.outline.size(), 1u);
    EXPECT_EQ(book.outline[0].title, L"Anmerkungen");
}

TEST(Fb2Open, CodePages) {
    testutil::TempDir dir(L"fb2");
    // "Привет" in each code page.
    const struct {
        const char* encoding;
        std::string word;
    } cases[] = {
        {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4"},
    };
    // Each case declares its code page in the XML declaration; the raw bytes must decode to the
    // same wide string in both the book title and the chapter text, and ChapterText ends a
    // paragraph with "\n".
    for (const auto& c : cases) {
        const std::string file = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                                 "\"?><FictionBook><description><title-info><book-title>" + c.word +
                                 "</book-title></title-info></description><body><p>" + c.word + "</p></body>"
                                 "</FictionBook>";
        Fb2 book;
        // c.fb2 is overwritten on each pass, so the second code page never sees the first file.
        ASSERT_TRUE(book.Open(dir.Write(L"c.fb2", file))) << c.encoding;
        EXPECT_EQ(book.title, L"\u041F\u0440\u0438\u0432\u0435\u0442") << c.encoding;
        EXPECT_EQ(book.ChapterText(0), L"\u041F\u0440\u0438\u0432\u0435\u0442\n") << c.encoding;
    }
}

// readme.txt does not match, and "dir/Book.FB2" is matched despite its folder and upper-case
// extension, before other.fb2, whose bare FictionBook would give no title "Z".
TEST(Fb2Open, ZippedBook) {
    testutil::TempDir dir(L"fb2");
    const std::string fb2 = FictionBook(Description("<book-title>Z</book-title>") + "<body><p>x</p></body>");
    // The first entry ending in .fb2, in any case, is the book.
    const std::wstring path = dir.Write(
        L"z.fbz", builders::Zip({{"readme.txt", "no"}, {"dir/Book.FB2", fb2}, {"other.fb2", "<FictionBook/>"}}));
    Fb2 book;
    ASSERT_TRUE(book.Open(path));
    EXPECT_EQ(book.kindLabel, L"FB2");
    EXPECT_EQ(book.title, L"Z");
    // No package pictures are looked up in a zipped FB2.
    EXPECT_TRUE(book.lowerEntryIndex.empty());
}

// ---- FB3 ----

std::string Fb3(const std::string& body, const std::string& description, const std::string& bodyRels,
                const std::string& packageRels, const std::vector<std::pair<std::string, std::string>>& more = {},
                const char* bodyName = "fb3/body.xml") {
    // The mimetype entry always comes first; rels, description and body rels are left out when
    // empty, so a test can build packages lacking any of them, and bodyName lets a test change the
    // case of the body's path.
    std::vector<std::pair<std::string, std::string>> files = {{"mimetype", "application/fb3"}};
    if (!packageRels.empty()) files.push_back({"_rels/.rels", packageRels});
    if (!description.empty()) files.push_back({"fb3/description.xml", description});
    if (!bodyRels.empty()) files.push_back({"fb3/_rels/body.xml.rels", bodyRels});
    // Extra entries from more are appended after the body, in the order given.
    files.push_back({bodyName, "<?xml version=\"1.0\"?>" + body});
    for (const auto& f : more) files.push_back(f);
    return builders::Zip(files);
}

// Of the three subjects only the two linked as author reach the authors line: one by its title
// ("Pen Name"), one by first name and middle ("Ivan I."); the publisher subject, title and first
// name alike, is left out.
const char kFb3Description[] =
    "<fb3-description><title><main>FB3 Title</main></title><lang>ru</lang><fb3-relations>"
    "<subject link=\"author\"><title><main>Pen Name</main></title></subject>"
    "<subject link=\"author\"><first-name>Ivan</first-name><middle>I.</middle></subject>"
    "<subject link=\"publisher\"><title><main>Pub</main></title><first-name>No</first-name></subject>"
    "</fb3-relations></fb3-description>";

// The body is stored as "FB3/Body.XML" and the picture as lower-case fb3/img/cover.jpg, so both
// lookups must ignore case; the notes inside the section and the body-level notes each become a
// separate "Notes" chapter with no anchor in the outline.
TEST(Fb3, PackagesInTheFb2Shape) {
    testutil::TempDir dir(L"fb3");
    // r1 is relative to fb3/, r2 is package-absolute with a leading slash, and r3 climbs out with
    // "..", giving three ways to write one target.
    const std::string rels = "<Relationships><Relationship Id=\"r1\" Target=\"img/Cover.JPG\"/>"
                             "<Relationship Id=\"r2\" Target=\"/FB3/img/cover.jpg\"/>"
                             "<Relationship Id=\"r3\" Target=\"../img/cover.jpg\"/></Relationships>";
    const std::string body =
        "<fb3-body><section><title><p>One</p></title><p>a <em>b</em></p><p><img src=\"r1\"/><img src=\"r2\"/>"
        "<img src=\"r3\" alt=\"x\"/></p><poem><stanza><title><p>ST</p></title><p>verse</p></stanza></poem>"
        "<blockquote><p>q</p></blockquote><notes><notebody id=\"n1\"><p>note one</p></notebody></notes></section>"
        "<notes><notebody id=\"n2\"><p>note two</p></notebody></notes></fb3-body>";
    const std::wstring path = dir.Write(
        L"a.fb3", Fb3(body, kFb3Description, rels, "", {{"fb3/img/cover.jpg", Png()}}, "FB3/Body.XML"));
    EXPECT_EQ(Lines(path), "document: yes\nlabel: FB3\ntitle: FB3 Title\nauthors: Pen Name, Ivan I.\n"
                           "metadata 1: ru\nchapters: 3\nchapter 1: One\nchapter 2: Notes\nchapter 3: Notes\n"
                           "outline: 3\noutline 1: 0 0 fb2s0 closed One\noutline 2: 0 1 - closed Notes\n"
                           "outline 3: 0 2 - closed Notes\ntext-chars: 38\n");
    Fb2 book;
    ASSERT_TRUE(book.Open(path));
    // r1 and r2 both resolve to the lower-cased entry path, while r3 keeps its "../" unresolved
    // and so names no entry, which is why its image below shows only its alt text "x".
    EXPECT_EQ(book.relTargets[L"r1"], L"fb3/img/cover.jpg");
    EXPECT_EQ(book.relTargets[L"r2"], L"fb3/img/cover.jpg");
    EXPECT_EQ(book.relTargets[L"r3"], L"fb3/../img/cover.jpg");
    const std::string picture = "span image source=\"#fb3/img/cover.jpg\" " + Summary(Png()) + "\n";
    // The number after "block" is nesting depth: the section is the depth-1 container carrying
    // fb2s0, its heading and paragraphs sit at depth 2, and the poem's stanza title is two
    // containers further down at depth 4.
    EXPECT_EQ(Chapter(book, 0), "block 1 container anchors=\"fb2s0\"\n"
                                "block 2 heading level=1 align=centre\nspan text \"One\"\n"
                                "block 2 paragraph\nspan text \"a \"\nspan text style=italic \"b\"\n"
                                "block 2 paragraph\n" +
                                    picture + picture + "span image \"x\"\n" +
                                    "block 2 container\nblock 3 container\n"
                                    "block 4 heading level=2 align=centre\nspan text \"ST\"\n"
                                    "block 4 paragraph compact\nspan text \"verse\"\n"
                                    "block 2 quote\nblock 3 paragraph\nspan text \"q\"\n");
    // Each notebody becomes its own chapter whose container carries the notebody id as its anchor.
    EXPECT_EQ(Chapter(book, 1), "block 1 container anchors=\"n1\"\nblock 2 paragraph\nspan text \"note one\"\n");
    EXPECT_EQ(Chapter(book, 2), "block 1 container anchors=\"n2\"\nblock 2 paragraph\nspan text \"note two\"\n");
}

TEST(Fb2Open, TextOutsideTheMainBodysSectionsIsKept) {
    // As pandoc writes a document with text before, between and after its headings' sections: each run of
    // body-level elements is an untitled chapter at its place; the first chapter shows the body's title.
    testutil::TempDir dir(L"fb2");
    // The text before, between and after the sections forms runs of body-level elements; each run
    // is one untitled chapter, so intro, the b/poem run, section s and the trailing e give
    // chapters 1, 3, 4 and 5 around the titled section.
    const std::string fb2 = FictionBook(
        "<body><title><p>Book</p></title><p>intro</p><section><title><p>Navigation</p></title><p>a</p></section>"
        "<p>b</p><poem><stanza><v>c</v></stanza></poem><section id=\"s\"><p>d</p></section>\n<p>e</p></body>"
        "<body name=\"notes\"><section><p>n</p></section></body>");
    // The same layout as an FB3 body, with the notes inside fb3-body instead of in a separate
    // named body, must give exactly the same chapters, outline and texts.
    const std::string fb3 = Fb3(
        "<fb3-body><title><p>Book</p></title><p>intro</p><section><title><p>Navigation</p></title><p>a</p>"
        "</section><p>b</p><poem><stanza><p>c</p></stanza></poem><section id=\"s\"><p>d</p></section>\n<p>e</p>"
        "<notes><notebody><p>n</p></notebody></notes></fb3-body>",
        "", "", "");
    const std::string chapters =
        "chapters: 6\nchapter 1: \nchapter 2: Navigation\nchapter 3: \nchapter 4: \nchapter 5: \nchapter 6: Notes\n"
        "outline: 2\noutline 1: 0 1 fb2s0 closed Navigation\noutline 2: 0 5 - closed Notes\ntext-chars: 34\n"
        "chapter 1 text: Book\\nintro\\n\nchapter 2 text: Navigation\\na\\n\nchapter 3 text: b\\nc\\n\n"
        "chapter 4 text: d\\n\nchapter 5 text: e\\n\nchapter 6 text: n\\n\n";
    // The body's title "Book" appears only in chapter 1's text, ahead of "intro", rather than as a
    // chapter or outline entry.
    EXPECT_EQ(Lines(dir.Write(L"runs.fb2", fb2), true),
              "document: yes\nlabel: FB2\ntitle: \nauthors: \n" + chapters);
    EXPECT_EQ(Lines(dir.Write(L"runs.fb3", fb3), true),
              "document: yes\nlabel: FB3\ntitle: \nauthors: \n" + chapters);
    // The run's blocks are those of a body chapter; sections keep their generated anchors.
    Fb2 book;
    ASSERT_TRUE(book.Open(dir.File(L"runs.fb2")));
    // Chapter index 3 is section s, whose own id replaces a generated anchor; being untitled, it
    // has no outline entry either.
    EXPECT_EQ(Chapter(book, 3), "block 1 container anchors=\"s\"\nblock 2 paragraph\nspan text \"d\"\n");
}

TEST(Fb3, CoverAndMissingParts) {
    testutil::TempDir dir(L"fb3");
    // The cover relationship is found by its Type even with upper-case letters in it, and its
    // absolute target is lower-cased; the "other" relationship is not a cover.
    const std::string packageRels =
        "<Relationships><Relationship Type=\"http://x/relationships/COVER-image\" Target=\"/fb3/img/c.png\"/>"
        "<Relationship Type=\"other\" Target=\"fb3/img/d.png\"/></Relationships>";
    const std::wstring path = dir.Write(
        L"c.fb3", Fb3("<fb3-body><section><p>x</p></section></fb3-body>", "", "", packageRels,
                      {{"fb3/img/C.png", Png()}, {"fb3/img/d.png", Png2()}}));
    Fb2 book;
    ASSERT_TRUE(book.Open(path));
    // The entry is stored as fb3/img/C.png, so coverHref only matches it through a case-blind
    // lookup.
    EXPECT_EQ(book.coverHref, L"fb3/img/c.png");
    EXPECT_EQ(book.title, L"");
    // The cover is placed before chapter 0's own blocks, centred and at width=-60; going by the
    // picture-size cases below, a negative width is a percentage.
    EXPECT_EQ(Chapter(book, 0), "block 1 paragraph align=centre\nspan image width=-60 source=\"#fb3/img/c.png\" " +
                                    Summary(Png()) + "\nblock 1 container anchors=\"fb2s0\"\nblock 2 paragraph\n"
                                                     "span text \"x\"\n");
    std::string cover;
    ASSERT_TRUE(GetFb2Cover(path, cover));
    EXPECT_EQ(cover, Png());
    // Without a cover relationship the first picture entry by name is the cover.
    const std::wstring plain = dir.Write(
        L"p.fb3", Fb3("<fb3-body><section><p>x</p></section></fb3-body>", "", "", "",
                      {{"fb3/img/z.png", Png()}, {"fb3/img/b.png", Png2()}, {"fb3/a.xml", "<x/>"}}));
    ASSERT_TRUE(GetFb2Cover(plain, cover));
    EXPECT_EQ(cover, Png2());
    // A package without a body is read as an FB2 file, which it is not.
    Fb2 none;
    // This zip holds a description but no body, so Open reports failure.
    EXPECT_FALSE(none.Open(dir.Write(L"n.fb3", builders::Zip({{"fb3/description.xml", kFb3Description}}))));
    // A body without fb3-body opens no chapter.
    Fb2 empty;
    // A body part whose root is not fb3-body gives no chapters, and Open fails.
    EXPECT_FALSE(empty.Open(dir.Write(L"e.fb3", Fb3("<other/>", kFb3Description, "", ""))));
}

// ---- chapter conversion ----

TEST(Fb2Chapters, Conversion) {
    // Each case opens its own book in c.fb2 and compares the notation of one chosen chapter.
    testutil::TempDir dir(L"fb2");
    const std::string png = Summary(Png());
    struct Case {
        const char* name;
        std::string book;
        int chapter;
        std::string want;
    } cases[] = {
        {"note links, merged and split text runs",
         FictionBook("<body><section><p>a <emphasis>b</emphasis> c<a l:href=\"#n1\" type=\"note\">1</a>"
                     "<style name=\"s\">d</style>e<a l:href=\"#nowhere\">f</a><a l:href=\"http://x.org/\">g</a>"
                     "</p></section></body><body name=\"notes\"><title><p>Notes</p></title>"
                     "<section id=\"n1\"><title><p>1</p></title><p>Note</p></section></body>"),
         0,
         "link \"\\11#n1\"\nlink \"http://x.org/\"\n"
         "block 1 container anchors=\"fb2s0\"\nblock 2 paragraph\n"
         "span text \"a \"\nspan text style=italic \"b\"\nspan text \" c\"\nspan text style=super link=0 \"1\"\n"
         "span text \"def\"\nspan text link=1 \"g\"\n"},
        {"the notes chapter: titles from level 2",
         FictionBook("<body><section><p>a</p></section></body><body name=\"notes\"><title><p>Notes</p></title>"
                     "<section id=\"n1\"><title><p>1</p></title><p>Note</p></section></body>"),
         1,
         "block 1 heading level=2 align=centre\nspan text \"Notes\"\n"
         "block 1 container anchors=\"n1\"\nblock 2 heading level=3 align=centre\nspan text \"1\"\n"
         "block 2 paragraph\nspan text \"Note\"\n"},
        {"the body's own title and epigraph, heading levels, poems, cites and tables",
         FictionBook("<body><title><p>Book</p></title><epigraph><p>Epi</p><text-author>Someone</text-author>"
                     "</epigraph>\n<section><title><p>L1</p><empty-line/><p>second</p></title>\n"
                     "<section><title><p>L2</p></title><poem id=\"p\"><title><p>Poem</p></title><stanza>"
                     "<title><p>St</p></title><v id=\"v1\">line\none</v><subtitle>sub</subtitle></stanza></poem>\n"
                     "<subtitle>Sub</subtitle><empty-line/><cite id=\"c\"><p>quoted</p><text-author>TA"
                     "</text-author></cite><date>1900</date>\n"
                     "<table><tr><th>H</th><td id=\"d\">D</td><x>no</x></tr></table></section></section></body>"),
         0,
         "block 1 heading level=1 align=centre\nspan text \"Book\"\n"
         "block 1 container align=right\nblock 2 paragraph\nspan text \"Epi\"\n"
         "block 2 paragraph align=right\nspan text style=italic \"Someone\"\n"
         "block 1 container anchors=\"fb2s0\"\n"
         "block 2 heading level=1 align=centre\nspan text \"L1\"\nspan break\nspan text \"second\"\n"
         "block 2 container anchors=\"fb2s1\"\nblock 3 heading level=2 align=centre\nspan text \"L2\"\n"
         "block 3 container anchors=\"p\"\nblock 4 heading level=2 align=centre\nspan text \"Poem\"\n"
         "block 4 container\nblock 5 heading level=3 align=centre\nspan text \"St\"\n"
         "block 5 paragraph compact anchors=\"v1\"\nspan text \"line one\"\n"
         "block 5 paragraph compact\nspan text style=bold \"sub\"\n"
         "block 3 paragraph align=centre\nspan text style=bold \"Sub\"\n"
         "block 3 paragraph\nspan text \"\xC2\xA0\"\n"
         "block 3 quote anchors=\"c\"\nblock 4 paragraph\nspan text \"quoted\"\n"
         "block 4 paragraph align=right\nspan text style=italic \"TA\"\n"
         "block 3 paragraph align=right\nspan text style=italic \"1900\"\n"
         "block 3 table\nblock 4 row\nblock 5 cell header-cell\nblock 6 paragraph\nspan text style=bold \"H\"\n"
         "block 5 cell\nblock 6 paragraph anchors=\"d\"\nspan text \"D\"\n"},
        {"picture sizes from the style attribute",
         FictionBook("<body><section><p><image l:href=\"#a.png\" style=\"width: 50%\"/>"
                     "<image l:href=\"#a.png\" style=\"WIDTH:250%;height:80%\"/>"
                     "<image l:href=\"#a.png\" style=\"max-width:10px; height : 30.4px\"/>"
                     "<image l:href=\"#missing\" alt=\"gone\" style=\"width:0;height:-3px\"/></p>"
                     "<image l:href=\"#a.png\" id=\"i1\"/></section></body>" +
                     Binary("a.png", Png())),
         0,
         "block 1 container anchors=\"fb2s0\"\nblock 2 paragraph\n"
         "span image width=-50 source=\"#a.png\" " + png + "\n"
         "span image width=-100 source=\"#a.png\" " + png + "\n"
         "span image height=30 source=\"#a.png\" " + png + "\n"
         "span image \"gone\"\n"
         "block 2 paragraph align=centre anchors=\"i1\"\nspan image source=\"#a.png\" " + png + "\n"},
        {"the cover at the top of chapter 0, then the body's picture",
         FictionBook(Description("<coverpage><image l:href=\"#c.png\"/></coverpage>") +
                     "<body><image l:href=\"#a.png\"/><section><p>x</p></section></body>" + Binary("c.png", Png2()) +
                     Binary("a.png", Png())),
         0,
         "block 1 paragraph align=centre\nspan image width=-60 source=\"#c.png\" " + Summary(Png2()) + "\n"
         "block 1 paragraph align=centre\nspan image source=\"#a.png\" " + png + "\n"
         "block 1 container anchors=\"fb2s0\"\nblock 2 paragraph\nspan text \"x\"\n"},
        {"a later binary of the same id wins; text that is not base64 gives no bytes",
         FictionBook("<body><p><image l:href=\"#a\"/><image l:href=\"#bad\"/></p></body>" + Binary("a", Png2()) +
                     Binary("a", Png()) + "<binary id=\"bad\" content-type=\"image/png\">@@@@</binary>"),
         0, "block 1 paragraph\nspan image source=\"#a\" " + png + "\nspan image\n"},
        {"sections numbered on across chapters, after a named body and deep nesting",
         FictionBook("<body><section><section><section/></section></section></body>"
                     "<body name=\"notes\"><section/><section/></body>"
                     "<body><section/></body>"),
         2, "block 1 container anchors=\"fb2s3\"\n"},
    };
    for (const Case& c : cases) {
        Fb2 book;
        ASSERT_TRUE(book.Open(dir.Write(L"c.fb2", c.book))) << c.name;
        EXPECT_EQ(Chapter(book, c.chapter), c.want) << c.name;
    }
}

// Every outline entry's anchor is carried by a block of its chapter.
void ExpectAnchorsInChapters(Fb2& book) {
    // The outline is walked depth-first with an explicit stack, children pushed before each entry
    // is checked.
    std::vector<std::pair<const OutlineItem*, int>> stack;
    for (const OutlineItem& item : book.outline) stack.emplace_back(&item, 0);
    size_t checked = 0;
    // Each chapter's block anchors are collected once, on the first entry that points into it, and
    // reused for the later entries of the same chapter.
    std::vector<std::wstring> anchorsOf(book.chapterTitles.size());
    std::vector<bool> loaded(book.chapterTitles.size());
    while (!stack.empty()) {
        const OutlineItem* item = stack.back().first;
        stack.pop_back();
        for (const OutlineItem& c : item->children) stack.emplace_back(&c, 0);
        // Entries without an anchor, such as those for notes bodies, have nothing to find and are
        // skipped.
        if (item->anchor.empty()) continue;
        ASSERT_GE(item->target, 0);
        const size_t t = static_cast<size_t>(item->target);
        if (!loaded[t]) {
            BookChapter chapter;
            ASSERT_TRUE(book.LoadChapter(item->target, chapter));
            std::vector<const Block*> blocks{&chapter.root};
            while (!blocks.empty()) {
                const Block* b = blocks.back();
                blocks.pop_back();
                // Wrapping every block's anchors in newlines means the search below matches an
                // anchor only as a block's whole anchors value, so looking for "fb2s1" cannot hit
                // a block carrying "fb2s10".
                anchorsOf[t] += L"\n" + b->anchors + L"\n";
                for (const Block& child : b->children) blocks.push_back(&child);
            }
            loaded[t] = true;
        }
        EXPECT_NE(anchorsOf[t].find(L"\n" + item->anchor + L"\n"), std::wstring::npos) << item->target;
        ++checked;
    }
    // Guards against passing without a single entry having been checked.
    EXPECT_GT(checked, 0u);
}

TEST(Fb2Chapters, OutlineAnchorsAreCarriedByBlocks) {
    testutil::TempDir dir(L"fb2");
    // Sections nested 12 deep (entries stop at 9 levels), named and unnamed bodies, ids here and there.
    std::string deep;
    for (int i = 0; i < 12; ++i) deep += "<section><title><p>d" + std::to_string(i) + "</p></title>";
    for (int i = 0; i < 12; ++i) deep += "</section>";
    const std::string file = FictionBook(
        "<body><section><title><p>A</p></title>" + deep + "<section id=\"x\"><title><p>X</p></title></section>" +
        "</section><section><section><title><p>U</p></title></section></section></body>"
        "<body name=\"notes\"><section><title><p>n</p></title></section></body>"
        "<body><section><title><p>B</p></title>" + deep + "</section></body>");
    Fb2 book;
    ASSERT_TRUE(book.Open(dir.Write(L"d.fb2", file)));
    ExpectAnchorsInChapters(book);
    // Nine levels of entries below the top.
    const OutlineItem* item = &book.outline[0];
    int depth = 0;
    while (!item->children.empty()) {
        item = &item->children[0];
        ++depth;
    }
    EXPECT_EQ(depth, 8);
}

TEST(Fb2Cover, FromCoverpageOrFirstPictureBinary) {
    testutil::TempDir dir(L"cov");
    std::string cover;
    // The coverpage names z, so z's bytes are returned even though binary a comes first.
    ASSERT_TRUE(GetFb2Cover(dir.Write(L"a.fb2", FictionBook(Description("<coverpage><image l:href=\"#z\"/></coverpage>") +
                                                            "<body><p>x</p></body>" + Binary("a", Png()) +
                                                            Binary("z", Png2()))),
                            cover));
    EXPECT_EQ(cover, Png2());
    // No cover page: the first binary by id whose type names an image.
    ASSERT_TRUE(GetFb2Cover(dir.Write(L"b.fb2", FictionBook("<body><p>x</p></body>" + Binary("c", Png2()) +
                                                            Binary("b", Png()) + Binary("a", "text", "text/plain"))),
                            cover));
    EXPECT_EQ(cover, Png());
    // No binary at all and a file that does not exist both give false.
    EXPECT_FALSE(GetFb2Cover(dir.Write(L"c.fb2", FictionBook("<body><p>x</p></body>")), cover));
    EXPECT_FALSE(GetFb2Cover(dir.File(L"missing.fb2"), cover));
}

TEST(Fb2Cover, TheCoverSearchSeesTheBooksStructure) {
    // The cover search parses an FB2 without the texts outside the binaries: the elements it finds stay those of
    // the whole tree, and it answers false exactly where opening the book fails.
    const std::string z = "<coverpage><image l:href=\"#z\"/></coverpage>";
    struct Case {
        const char* name;
        std::string book;
        std::string cover; // empty: none
    } cases[] = {
        {"no body", FictionBook(Description(z) + Binary("z", Png())), ""},
        {"title-info inside the body",
         FictionBook("<body><p>a &amp; b</p><title-info>" + z + "</title-info></body>" + Binary("a", Png()) +
                     Binary("z", Png2())),
         Png2()},
        {"the later of two equal ids", FictionBook(Description(z) + "<body/>" + Binary("z", Png()) + Binary("z", Png2())),
         Png2()},
        {"unclosed elements in the body",
         FictionBook(Description(z) + "<body><section><p>x <emphasis>y</body>" + Binary("z", Png2())), Png2()},
        {"a binary in CDATA",
         FictionBook(Description(z) + "<body><![CDATA[<binary id=\"z\">]]></body>" +
                     "<binary id=\"z\" content-type=\"image/png\"><![CDATA[" + fb2test::Base64(Png2()) +
                     "]]></binary>"),
         Png2()},
        {"a binary inside the body is no binary of the book",
         FictionBook("<body>" + Binary("a", Png2()) + "</body>" + Binary("b", Png())), Png()},
    };
    testutil::TempDir dir(L"cvs");
    for (const Case& c : cases) {
        const std::wstring path = dir.Write(L"c.fb2", c.book);
        Fb2 book;
        EXPECT_EQ(book.Open(path), !c.cover.empty() || std::string(c.name) != "no body") << c.name;
        // Seeded with a marker so the test can check that a failed search leaves the output string
        // as it was.
        std::string cover = "untouched";
        EXPECT_EQ(GetFb2Cover(path, cover), !c.cover.empty()) << c.name;
        EXPECT_EQ(cover, c.cover.empty() ? "untouched" : c.cover) << c.name;
    }
}

TEST(Fb2Cover, ManyThreadsWhileChaptersLoad) {
    testutil::TempDir dir(L"cov");
    std::string sections;
    for (int i = 0; i < 50; ++i) sections += "<section><title><p>S</p></title><p>text " + std::to_string(i) + "</p></section>";
    const std::wstring path = dir.Write(
        L"t.fb2", FictionBook(Description("<coverpage><image l:href=\"#c\"/></coverpage>") + "<body>" + sections +
                              "</body>" + Binary("c", Png())));
    Fb2 reader;
    ASSERT_TRUE(reader.Open(path));
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 10; ++k) {
                std::string bytes;
                // A pass counts only when the search succeeds and returns exactly the cover bytes;
                // each thread tries 10 times.
                ok[t] += GetFb2Cover(path, bytes) && bytes == Png();
            }
        });
    int chapters = 0;
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 50; ++i) chapters += !reader.ChapterText(i).empty();
    for (std::thread& t : threads) t.join();
    // All four threads must have succeeded on every one of their ten searches.
    EXPECT_EQ(ok, std::vector<int>(4, 10));
    EXPECT_EQ(chapters, 250);
}

} // namespace
