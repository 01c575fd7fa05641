// The EPUB reader: the package (metadata, spine, cover choice) through the book factory's lines,
// the outline from navigation documents and NCX files, links, style sheets, pictures and covers.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "book/bookopen.h"
#include "markup/parser.h"
#include "markup/textutil.h"
#include "readers/epub.h"
#include "tests/comic/builders.h"
#include "tests/epub/epubbuild.h"
#include "tests/readers/readers_test_util.h"
#include "tests/support/testutil.h"
#include "tools/booknotation.h"

namespace {

using epubtest::Item;
using epubtest::NavPoint;
using epubtest::Package;
using epubtest::Ref;
using epubtest::Xhtml;

// Two chapter items and a spine of both, shared by the books in this file.
const std::string kChapters = Item("c1", "c1.xhtml") + Item("c2", "c2.xhtml");
const std::string kSpine = Ref("c1") + Ref("c2");

// Two chapters of three letters each (and a line feed): text-chars 8.
epubtest::Files TwoChapters() {
    return {{"OEBPS/c1.xhtml", Xhtml("<p>one</p>")}, {"OEBPS/c2.xhtml", Xhtml("<p>two</p>")}};
}

// Builds a 3-by-2 picture filled with one colour, argb; COM is initialised on the calling thread
// first, and a repeated call on the same thread is harmless.
std::string Png(uint32_t argb) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return builders::SolidPng(3, 2, argb);
}

// What the book factory makes of the file, as tavinspect prints it.
std::string Lines(const std::wstring& path) {
    // drm starts false here and is passed on to DescribeBook with whatever OpenBookFile leaves in
    // it.
    bool drm = false;
    std::unique_ptr<Book> book = OpenBookFile(KindEpub, path, drm);
    return DescribeBook(book.get(), drm, false);
}

// The chapter title and outline lines only.
std::string Contents(const std::wstring& path) {
    std::istringstream all(Lines(path));
    std::string line, out;
    // rfind(prefix, 0) == 0 is a prefix test, so "chapters: N" lines are kept alongside "chapter
    // N:" lines.
    while (std::getline(all, line))
        if (line.rfind("chapter", 0) == 0 || line.rfind("outline", 0) == 0) out += line + "\n";
    return out;
}

TEST(EpubOpen, PackageVariantsThroughTheFactory) {
    testutil::TempDir dir(L"epo");
    const std::string head = "document: yes\nlabel: EPUB\n";
    const std::string two = "chapters: 2\nchapter 1: \nchapter 2: \noutline: 0\ntext-chars: 8\n";
    // Metadata case: the title's runs of spaces and line feeds collapse and are trimmed, and a
    // blank creator is dropped. Dates are cut to the date. The description's escaped markup is
    // removed. The identifiers shown lose "urn:isbn:", "123456789" and the uuid are dropped, and
    // the ISBN-scheme "12" and "My ISBN copy" are kept.
    struct Case {
        const char* name;
        // Spine case: the text count of 15 can only be "three\n" (6), "bare\n" (5) and "two\n"
        // (4). So the later manifest item with id c1 (c3.xhtml) is used, the repeated itemref c1
        // is read once, and an item with an empty media type is read. Pictures and unknown ids are
        // skipped.
        std::string book;
        // Series: a calibre series wins over a collection whichever comes first, written with "#"
        // and its index. Collections alone give the first collection's name with spaces collapsed.
        // An index without a series gives no metadata line.
        std::string want;
        // The expected coverPath: the cover-image property wins over the cover meta, and the
        // meta's "../images/meta.png" resolves against OEBPS to "images/meta.png". It is empty
        // when nothing names an item.
        const wchar_t* cover;
    } cases[] = {
        {"the metadata table",
         epubtest::Book(
             Package("<dc:title>  The \n Title </dc:title><dc:creator opf:role=\"aut\" opf:file-as=\"Lee, Ann\">Ann "
                     "Lee</dc:creator><dc:creator> </dc:creator><dc:creator>Bo Ek</dc:creator>"
                     "<dc:publisher>Pub</dc:publisher><dc:date>2010-05-06T12:00:00Z</dc:date>"
                     "<dc:language>en</dc:language><dc:subject>sf</dc:subject><dc:subject>space</dc:subject>"
                     "<dc:description>&lt;p&gt;A &lt;b&gt;long&lt;/b&gt; tale.&lt;/p&gt;</dc:description>"
                     "<dc:identifier>urn:isbn:9780306406157</dc:identifier>"
                     "<dc:identifier>0-306-40615-2</dc:identifier><dc:identifier>123456789</dc:identifier>"
                     "<dc:identifier opf:scheme=\"ISBN\">12</dc:identifier>"
                     "<dc:identifier>urn:uuid:0000</dc:identifier><dc:identifier>My ISBN copy</dc:identifier>"
                     "<dc:date>1999</dc:date>",
                     kChapters, kSpine),
             TwoChapters()),
         head + "title: The Title\nauthors: Ann Lee, Bo Ek\nmetadata 1: Pub\nmetadata 2: 2010-05-06, 1999\n"
                "metadata 3: en\nmetadata 4: sf, space\nmetadata 5: A long tale.\n"
                "metadata 6: 9780306406157, 0-306-40615-2, 12, My ISBN copy\n" + two,
         L""},
        {"calibre series with a collection before it",
         epubtest::Book(Package("<meta property=\"belongs-to-collection\">Other</meta>"
                                "<meta name=\"calibre:series\" content=\"Saga\"/>"
                                "<meta name=\"calibre:series_index\" content=\"2\"/>",
                                kChapters, kSpine),
                        TwoChapters()),
         head + "title: \nauthors: \nmetadata 1: Saga #2\n" + two, L""},
        {"calibre series with a collection after it",
         epubtest::Book(Package("<meta name=\"calibre:series_index\" content=\"2\"/>"
                                "<meta name=\"calibre:series\" content=\"Saga\"/>"
                                "<meta property=\"belongs-to-collection\">Other</meta>",
                                kChapters, kSpine),
                        TwoChapters()),
         head + "title: \nauthors: \nmetadata 1: Saga #2\n" + two, L""},
        {"collections alone: the first one's name",
         epubtest::Book(Package("<meta property=\"belongs-to-collection\" id=\"s\">First  Saga</meta>\n"
                                "<meta refines=\"#s\" property=\"group-position\">3</meta>"
                                "<meta property=\"belongs-to-collection\">Second</meta>",
                                kChapters, kSpine),
                        TwoChapters()),
         head + "title: \nauthors: \nmetadata 1: First Saga\n" + two, L""},
        {"a series number without a series",
         epubtest::Book(Package("<meta name=\"calibre:series_index\" content=\"2\"/>", kChapters, kSpine),
                        TwoChapters()),
         head + "title: \nauthors: \n" + two, L""},
        {"spine rules: duplicates, pictures, missing ids and media types",
         epubtest::Book(Package("<dc:title>S</dc:title>",
                                kChapters + Item("pic", "p.jpg", "image/jpeg") + Item("bare", "bare.xhtml", "") +
                                    Item("svg", "s.svg", "image/svg+xml") + Item("txt", "t.txt", "text/plain") +
                                    Item("c1", "c3.xhtml"),
                                Ref("c1") + Ref("pic") + Ref("bare") + Ref("nope") + Ref("svg") + Ref("c1") +
                                    Ref("txt") + Ref("c2")),
                        {{"OEBPS/c3.xhtml", Xhtml("<p>three</p>")},
                         {"OEBPS/c2.xhtml", Xhtml("<p>two</p>")},
                         {"OEBPS/bare.xhtml", Xhtml("<p>bare</p>")},
                         {"OEBPS/s.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"}}),
         head + "title: S\nauthors: \nchapters: 4\nchapter 1: \nchapter 2: \nchapter 3: \nchapter 4: \noutline: 0\n"
                "text-chars: 15\n",
         L""},
        {"a mixed-case package and container found through the lower-cased names",
         epubtest::Zip({{"Meta-Inf/Container.XML", epubtest::Container("oebps/content.opf")},
                        {"OEBPS/Content.OPF", Package("<dc:title>M</dc:title>", kChapters, kSpine)},
                        {"OEBPS/C1.xhtml", Xhtml("<p>one</p>")},
                        {"oebps/c2.XHTML", Xhtml("<p>two</p>")}}),
         head + "title: M\nauthors: \n" + two, L""},
        {"the NCX found by its media type",
         epubtest::Book(Package("", kChapters + Item("n", "toc.ncx", "Application/X-DTBNCX+XML"), kSpine),
                        {{"OEBPS/c1.xhtml", Xhtml("<p>one</p>")},
                         {"OEBPS/c2.xhtml", Xhtml("<p>two</p>")},
                         {"OEBPS/toc.ncx", epubtest::Ncx(NavPoint("Second", "c2.xhtml"))}}),
         head + "title: \nauthors: \nchapters: 2\nchapter 1: \nchapter 2: Second\noutline: 1\n"
                "outline 1: 0 1 - closed Second\ntext-chars: 8\n",
         L""},
        {"the cover-image item wins over the cover meta",
         epubtest::Book(Package("<meta name=\"cover\" content=\"m\"/>",
                                Item("m", "images/meta.png", "image/png") +
                                    Item("p", "images/prop.png", "image/png", "cover-image") + kChapters,
                                kSpine),
                        TwoChapters()),
         head + "title: \nauthors: \n" + two, L"OEBPS/images/prop.png"},
        {"the cover meta alone",
         epubtest::Book(Package("<meta name=\"cover\" content=\"m\"/>",
                                Item("m", "../images/meta.png", "image/png") + kChapters, kSpine),
                        TwoChapters()),
         head + "title: \nauthors: \n" + two, L"images/meta.png"},
        {"a cover meta naming no item",
         epubtest::Book(Package("<meta name=\"cover\" content=\"none\"/>", kChapters, kSpine), TwoChapters()),
         head + "title: \nauthors: \n" + two, L""},
    };
    // Every case rewrites b.epub, then checks it once through the factory and once through a
    // direct Open.
    for (const Case& c : cases) {
        const std::wstring path = dir.Write(L"b.epub", c.book);
        EXPECT_EQ(Lines(path), c.want) << c.name;
        Epub book;
        ASSERT_TRUE(book.Open(path)) << c.name;
        EXPECT_EQ(book.coverPath, c.cover) << c.name;
    }
}

TEST(EpubOpen, SpinePathsAndEntries) {
    testutil::TempDir dir(L"epo");
    // "%20" in an href is decoded, and ".." leads out of OEBPS to top.xhtml at the archive's root.
    // The archive also holds two entries with one name and a third that differs only in case.
    const std::wstring path = dir.Write(
        L"b.epub", epubtest::Book(Package("", Item("a", "text/a%20b.xhtml") + Item("b", "../top.xhtml"),
                                          Ref("a") + Ref("b")),
                                  {{"OEBPS/text/a b.xhtml", Xhtml("<p>a</p>")},
                                   {"top.xhtml", Xhtml("<p>b</p>")},
                                   {"OEBPS/Same.txt", "first"},
                                   {"OEBPS/Same.txt", "second"},
                                   {"oebps/same.TXT", "third"}}));
    Epub book;
    ASSERT_TRUE(book.Open(path));
    EXPECT_EQ(book.spinePaths, (std::vector<std::wstring>{L"OEBPS/text/a b.xhtml", L"top.xhtml"}));
    // spineIndex maps a package path to its place in the spine.
    EXPECT_EQ(book.spineIndex.at(L"top.xhtml"), 1);
    struct Case {
        const wchar_t* name;
        uint64_t cap;
        bool found;
        const char* bytes;
    } cases[] = {
        {L"OEBPS/Same.txt", UINT64_MAX, true, "second"}, // the later of two equal names
        {L"OEBPS/SAME.TXT", UINT64_MAX, true, "third"},  // lower-cased: the later entry
        {L"OEBPS/Same.txt", 3, true, "sec"},
        {L"OEBPS/Other.txt", UINT64_MAX, false, ""},
        {L"mimetype", UINT64_MAX, true, "application/epub+zip"},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(book.ReadEntry(c.name, bytes, c.cap), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(bytes, c.bytes) << c.name;
        }
    }
}

// A book of four chapters (c1 to c4), a document outside the spine, and a navigation document
// and NCX as given.
std::string ContentsBook(const std::string& nav, const std::string& ncx) {
    std::string manifest = Item("c1", "text/c1.xhtml") + Item("c2", "text/c2.xhtml") + Item("c3", "text/c3.xhtml") +
                           Item("c4", "text/c4.xhtml") + Item("x", "text/extra.xhtml");
    epubtest::Files files;
    for (int i = 1; i <= 4; ++i)
        files.push_back({"OEBPS/text/c" + std::to_string(i) + ".xhtml", Xhtml("<p>c" + std::to_string(i) + "</p>")});
    files.push_back({"OEBPS/text/extra.xhtml", Xhtml("<p>x</p>")});
    if (!nav.empty()) {
        manifest += Item("nav", "nav.xhtml", "application/xhtml+xml", "nav");
        if (nav != "missing") files.push_back({"OEBPS/nav.xhtml", nav});
    }
    std::string toc;
    if (!ncx.empty()) {
        manifest += Item("ncx", "toc.ncx", "application/x-dtbncx+xml");
        files.push_back({"OEBPS/toc.ncx", epubtest::Ncx(ncx)});
        toc = " toc=\"ncx\"";
    }
    return epubtest::Book(Package("", manifest, Ref("c1") + Ref("c2") + Ref("c3") + Ref("c4"), toc), files);
}

// Wraps the given nav elements in an XHTML body that declares the epub namespace.
std::string NavDocument(const std::string& navs) {
    return "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head/><body>" + navs + "</body></html>";
}

// Nests levels lists of kind list, each holding one link to c1.xhtml#lN labelled LN. Closing tags
// are prepended, so the innermost closes first; with 2 levels the result is ol li L1 ol li L2,
// then closes.
std::string Nested(const std::string& list, int levels) {
    std::string open, close;
    for (int i = 1; i <= levels; ++i) {
        open += "<" + list + "><li><a href=\"text/c1.xhtml#l" + std::to_string(i) + "\">L" + std::to_string(i) + "</a>";
        close = "</li></" + list + ">" + close;
    }
    return open + close;
}

TEST(EpubContents, NavigationDocumentsAndNcx) {
    testutil::TempDir dir(L"epc");
    const std::string titles4 = "chapters: 4\nchapter 1: \nchapter 2: \nchapter 3: \nchapter 4: \n";
    const std::string ncxOne = NavPoint("From NCX", "text/c4.xhtml");
    std::string deepNav, deepNcx, deepOutline;
    // Expected lines for 13 levels: line i has level i-1, spine index 0 and fragment li.
    for (int i = 1; i <= 13; ++i)
        deepOutline += "outline " + std::to_string(i) + ": " + std::to_string(i - 1) + " 0 l" + std::to_string(i) +
                       " closed L" + std::to_string(i) + "\n";
    // Built from the innermost navPoint (14) outwards, each wrapping the one before as its child.
    for (int i = 14; i >= 1; --i)
        deepNcx = NavPoint("L" + std::to_string(i), "text/c1.xhtml#l" + std::to_string(i), deepNcx);
    // Nav cases: a toc nav beats a landmarks nav and the NCX, and a sole untyped nav is used. An
    // ol is taken before a ul in the nav, while an item's nested ol and ul are both read. A li
    // labelled by neither a nor span stays as an untitled item when it has children. A li with an
    // empty a, or with loose text only, is dropped. Targets outside the spine keep their title
    // with "-".
    struct Case {
        const char* name;
        std::string nav, ncx;
        // Expected lines are, in order: level, spine index or "-", decoded fragment or "-",
        // "closed", title. A chapter takes the first non-empty title that points to it, so chapter
        // 1 stays untitled after an empty link.
        std::string want;
    } cases[] = {
        {"the toc nav after a landmarks nav",
         NavDocument("<nav epub:type=\"landmarks\"><ol><li><a href=\"text/c2.xhtml\">Start</a></li></ol></nav>"
                     "<nav epub:type=\"toc\" id=\"toc\"><ol><li><a href=\"text/c1.xhtml\">One</a></li></ol></nav>"),
         ncxOne, "chapters: 4\nchapter 1: One\nchapter 2: \nchapter 3: \nchapter 4: \noutline: 1\n"
                 "outline 1: 0 0 - closed One\n"},
        {"the only nav, without a type",
         NavDocument("<div><nav><ul><li><a href=\"text/c2.xhtml\">Two</a></li></ul></nav></div>"), ncxOne,
         "chapters: 4\nchapter 1: \nchapter 2: Two\nchapter 3: \nchapter 4: \noutline: 1\n"
         "outline 1: 0 1 - closed Two\n"},
        {"ol before ul, labels from a or span, unlabelled items",
         NavDocument("<nav epub:type=\"toc\"><ul><li><a href=\"text/c4.xhtml\">Wrong</a></li></ul>"
                     "<div><ol><li><span>Part</span><ol><li><a href=\"text/c2.xhtml#sec%201\">Sec  1</a></li>"
                     "</ol><ul><li><a href=\"text/c3.xhtml\">Three</a></li></ul></li>"
                     "<li><ol><li><a href=\"text/c4.xhtml\">Four</a></li></ol></li>"
                     "<li><a href=\"text/c1.xhtml\"></a></li><li>loose text</li>"
                     "<li><a href=\"text/extra.xhtml\">Extra</a></li><li><a href=\"../elsewhere.xhtml\">Gone</a>"
                     "</li></ol></div></nav>"),
         "",
         "chapters: 4\nchapter 1: \nchapter 2: Sec 1\nchapter 3: Three\nchapter 4: Four\noutline: 7\n"
         "outline 1: 0 - - closed Part\noutline 2: 1 1 sec 1 closed Sec 1\noutline 3: 1 2 - closed Three\n"
         "outline 4: 0 - - closed \noutline 5: 1 3 - closed Four\noutline 6: 0 - - closed Extra\n"
         "outline 7: 0 - - closed Gone\n"},
        {"lists nested 14 deep: 13 levels read", NavDocument("<nav epub:type=\"toc\">" + Nested("ol", 14) + "</nav>"),
         "", "chapters: 4\nchapter 1: L1\nchapter 2: \nchapter 3: \nchapter 4: \noutline: 13\n" + deepOutline},
        {"a missing navigation document: the NCX", "missing", ncxOne,
         "chapters: 4\nchapter 1: \nchapter 2: \nchapter 3: \nchapter 4: From NCX\noutline: 1\n"
         "outline 1: 0 3 - closed From NCX\n"},
        {"a nav without lists: the NCX", NavDocument("<nav epub:type=\"toc\"><p>none</p></nav>"), ncxOne,
         "chapters: 4\nchapter 1: \nchapter 2: \nchapter 3: \nchapter 4: From NCX\noutline: 1\n"
         "outline 1: 0 3 - closed From NCX\n"},
        {"NCX: every navPoint listed, the first non-empty title of a chapter",
         "", NavPoint("", "text/c3.xhtml") + NavPoint("Three", "text/c3.xhtml#a", NavPoint("Three b", "text/c3.xhtml#b")) +
                 NavPoint("One", "text/c1.xhtml#x%2Fy") + NavPoint("One again", "text/c1.xhtml") +
                 "<navPoint><navLabel><text>No content</text></navLabel></navPoint>" +
                 NavPoint("Extra", "text/extra.xhtml"),
         "chapters: 4\nchapter 1: One\nchapter 2: \nchapter 3: Three\nchapter 4: \noutline: 7\n"
         "outline 1: 0 2 - closed \noutline 2: 0 2 a closed Three\noutline 3: 1 2 b closed Three b\n"
         "outline 4: 0 0 x/y closed One\noutline 5: 0 0 - closed One again\noutline 6: 0 - - closed No content\n"
         "outline 7: 0 - - closed Extra\n"},
        {"NCX navPoints nested 14 deep: 13 levels read", "", deepNcx,
         "chapters: 4\nchapter 1: L1\nchapter 2: \nchapter 3: \nchapter 4: \noutline: 13\n" + deepOutline},
        {"neither", "", "", titles4 + "outline: 0\n"},
    };
    // Each case rewrites c.epub, and only the chapter and outline lines are compared.
    for (const Case& c : cases) EXPECT_EQ(Contents(dir.Write(L"c.epub", ContentsBook(c.nav, c.ncx))), c.want) << c.name;
}

// A book of nine chapters in OEBPS/text: c0 to c7 and one whose name looks like a URL.
std::wstring LinkBook(const testutil::TempDir& dir) {
    std::string manifest, spine;
    epubtest::Files files;
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        manifest += Item("c" + n, "text/c" + n + ".xhtml");
        spine += Ref("c" + n);
        files.push_back({"OEBPS/text/c" + n + ".xhtml", Xhtml("<p id=\"note3\">c" + n + "</p>")});
    }
    manifest += Item("odd", "text/c2:x.xhtml") + Item("x", "extra.xhtml");
    spine += Ref("odd");
    files.push_back({"OEBPS/text/c2:x.xhtml", Xhtml("<p>odd</p>")});
    files[5].second = Xhtml("<p><a href=\"#note3\">a</a> <a href=\"c7.xhtml\">b</a> <a href=\"mailto:x@y.org\">c</a> "
                            "<a href=\"../extra.xhtml#z\">d</a> <a href=\"c2:x.xhtml#q\">e</a></p>");
    return dir.Write(L"l.epub", epubtest::Book(Package("", manifest, spine), files));
}

TEST(EpubChapter, LinksAndTheirTargets) {
    testutil::TempDir dir(L"epl");
    Epub book;
    ASSERT_TRUE(book.Open(LinkBook(dir)));
    ASSERT_EQ(book.spinePaths.size(), 9u);
    const std::wstring five = book.spinePaths[5];
    // A target inside the spine is character 0x01, the spine index, "#" and the decoded fragment,
    // which may be empty. Other schemes come back unchanged, and an href with no spine document
    // gives an empty string.
    struct Case {
        const wchar_t* href;
        const wchar_t* target;
    } cases[] = {
        {L"#note3", L"\x01" L"5#note3"},
        {L"#a%20b", L"\x01" L"5#a b"},
        {L"#", L"\x01" L"5#"},
        {L"c7.xhtml", L"\x01" L"7#"},
        {L"../text/c7.xhtml#end", L"\x01" L"7#end"},
        {L"../../../../text/c1.xhtml#s", L""}, // ".." past the root: "text/c1.xhtml", no spine document
        {L"/OEBPS/text/c1.xhtml#s", L"\x01" L"1#s"},
        {L"mailto:ann@example.org", L"mailto:ann@example.org"},
        {L"https://example.org/a#b", L"https://example.org/a#b"},
        {L"c2:x.xhtml", L"\x01" L"8#"}, // a digit before the ':': a package path
        {L"../extra.xhtml", L""},         // in the manifest, not in the spine
        {L"missing.xhtml#a", L""},
        {L"", L"\x01" L"5#"},
    };
    // Each href is resolved against chapter 5's package path.
    for (const Case& c : cases) EXPECT_EQ(book.MapLink(five, c.href), c.target) << c.href;
    // The converter asks for the links of the chapter in document order.
    BookChapter chapter;
    ASSERT_TRUE(book.LoadChapter(5, chapter));
    // The internal link to extra.xhtml, outside the spine, maps to nothing, so "d" merges into
    // plain text and takes no link number. Links are numbered in order of first use.
    EXPECT_EQ(WriteChapterNotation(chapter), Canonical(R"(
link "\15#note3"
link "\17#"
link "mailto:x@y.org"
link "\18#q"
block 1 paragraph
span text link=0 "a"
span text " "
span text link=1 "b"
span text " "
span text link=2 "c"
span text " d "
span text link=3 "e")"));
}

TEST(EpubChapter, StyleSheets) {
    testutil::TempDir dir(L"eps");
    const std::string links = "<link rel=\"Stylesheet\" href=\"../css/a.css\"/><link rel=\"icon\" href=\"../css/c.css\"/>"
                              "<link rel=\"alternate stylesheet\" href=\"../CSS/B.CSS\"/>"
                              "<link rel=\"stylesheet\" href=\"../css/missing.css\"/>"
                              "<style>.g { text-decoration: line-through }</style>"
                              "<link rel=\"stylesheet\" href=\"../css/big.css\"/>";
    const std::string body = "<style>.e { vertical-align: sub }</style><link rel=\"stylesheet\" href=\"../css/c.css\"/>"
                             "<p class=\"a b c d e g\">x</p>";
    // The italic rule sits at the start of a sheet over 2 MiB long, so it survives the cut to 1
    // MiB.
    const std::string big = ".d { font-style: italic } /*" + std::string(2 << 20, 'x') + "*/";
    const std::string manifest = Item("h", "text/h.xhtml") + Item("n", "text/n.xhtml") + Item("r", "text/r.xhtml");
    const std::wstring path = dir.Write(
        L"s.epub",
        epubtest::Book(Package("", manifest, Ref("h") + Ref("n") + Ref("r")),
                       {{"OEBPS/text/h.xhtml", Xhtml(body, links)},
                        {"OEBPS/text/n.xhtml", "<head>" + links + "</head><body>" + body + "</body>"},
                        {"OEBPS/text/r.xhtml", "<body>" + body + "</body>"},
                        {"OEBPS/css/a.css", ".a { font-weight: bold }"},
                        {"OEBPS/css/b.css", "\xEF\xBB\xBF.b { text-decoration: underline }"},
                        {"OEBPS/css/c.css", ".c { vertical-align: super }"},
                        {"OEBPS/css/big.css", big}}));
    Epub book;
    ASSERT_TRUE(book.Open(path));
    // The sheets of the head in order: the alternate sheet by its lower-cased name, the style
    // element, the big one cut to 1 MiB; not the icon, the missing sheet or anything in the body.
    XNode root;
    ASSERT_TRUE(ParseMarkup(Utf8ToWide("<html><head>" + links + "</head><body>" + body + "</body></html>"), root));
    std::wstring css;
    // The chapter's path is passed so relative hrefs resolve against OEBPS/text.
    book.CollectStyleSheets(*root.Find(L"html"), L"OEBPS/text/h.xhtml", css);
    // Each sheet ends with a line feed. b.css loses its leading byte-order mark and is found as
    // "CSS/B.CSS" through its lower-cased name. The style element and link in the body add
    // nothing.
    EXPECT_EQ(css, L".a { font-weight: bold }\n.b { text-decoration: underline }\n.g { text-decoration: line-through }\n" +
                       Utf8ToWide(big.substr(0, 1 << 20)) + L"\n");
    // With an html element, and with only a head.
    const std::string want = Canonical(R"(
block 1 paragraph
span text style=bold+italic+strike+underline "x")");
    // Chapter 0 has an html element, and chapter 1 has only head and body; both get all four
    // styles from classes a, b, d and g, and none from c or e.
    for (int i = 0; i < 2; ++i) {
        BookChapter chapter;
        ASSERT_TRUE(book.LoadChapter(i, chapter)) << i;
        EXPECT_EQ(WriteChapterNotation(chapter), want) << i;
    }
    BookChapter plain;
    // Chapter 2 has no head, so no sheet applies and the span has no style.
    ASSERT_TRUE(book.LoadChapter(2, plain));
    EXPECT_EQ(WriteChapterNotation(plain), Canonical(R"(
block 1 paragraph
span text "x")"));
}

// The picture Spans of a chapter in document order.
void Pictures(const Block& block, std::vector<const Span*>& out) {
    // A block's own picture spans come before those of its children, which keeps document order.
    for (const Span& span : block.spans)
        if (span.kind == SpanImage) out.push_back(&span);
    for (const Block& child : block.children) Pictures(child, out);
}

TEST(EpubChapter, PicturesFromThePackage) {
    testutil::TempDir dir(L"epp");
    const std::string png = Png(0xFF2080C0u);
    ASSERT_FALSE(png.empty());
    const std::wstring path = dir.Write(
        L"p.epub", epubtest::Book(Package("", Item("c", "text/c.xhtml"), Ref("c")),
                                  {{"OEBPS/text/c.xhtml", Xhtml("<p><img src=\"../Images/A%20B.png\" alt=\"A\"/>"
                                                                "<img src=\"missing.png\" alt=\"M\"/></p>")},
                                   {"OEBPS/images/a b.png", png}}));
    Epub book;
    ASSERT_TRUE(book.Open(path));
    BookChapter chapter;
    ASSERT_TRUE(book.LoadChapter(0, chapter));
    std::vector<const Span*> pictures;
    // "../Images/A%20B.png" resolves to "OEBPS/Images/A B.png", which is found as "OEBPS/images/a
    // b.png" whatever its case. The alt text becomes the span's text, and a missing picture still
    // leaves a span, without bytes.
    Pictures(chapter.root, pictures);
    ASSERT_EQ(pictures.size(), 2u);
    ASSERT_TRUE(pictures[0]->image);
    EXPECT_EQ(*pictures[0]->image, png);
    EXPECT_EQ(pictures[0]->text, L"A");
    EXPECT_FALSE(pictures[1]->image);
    EXPECT_EQ(pictures[1]->text, L"M");
    EXPECT_FALSE(book.LoadResource(L"OEBPS/images/none.png"));
    // Chapters out of range, and a spine document that is not in the package.
    EXPECT_FALSE(book.LoadChapter(1, chapter));
    EXPECT_FALSE(book.LoadChapter(-1, chapter));
    // The chapter was filled by the load of chapter 0, so this shows that a failed load empties
    // it.
    EXPECT_TRUE(chapter.root.children.empty());
}

TEST(EpubCover, CoverEntryElseTheFirstPictureOfChapterZero) {
    testutil::TempDir dir(L"epv");
    const std::string a = Png(0xFF102030u), b = Png(0xFF405060u), c = Png(0xFF708090u);
    // The three pictures differ in colour, so each case can tell which one became the cover.
    ASSERT_NE(a, b);
    const epubtest::Files pictures = {{"OEBPS/a.png", a}, {"OEBPS/b.png", b}, {"OEBPS/c.png", c}};
    auto book = [&](const std::string& metadata, const std::string& items, const std::string& first,
                    const std::string& second) {
        epubtest::Files files = pictures;
        files.push_back({"OEBPS/c1.xhtml", Xhtml(first)});
        files.push_back({"OEBPS/c2.xhtml", Xhtml(second)});
        return epubtest::Book(Package(metadata, items + kChapters, kSpine), files);
    };
    // Without cover metadata the cover is the first picture of chapter 0 in document order that
    // loads: gone.png is skipped and b.png, nested in divs, is chosen.
    const std::string withPictures = "<p>text</p><div><p><img src=\"gone.png\"/></p><div><img src=\"b.png\"/></div></div>"
                                     "<p><img src=\"c.png\"/></p>";
    struct Case {
        const char* name;
        std::string book;
        const std::string* want; // null: no cover
    } cases[] = {
        {"the cover-image item", book("", Item("p", "a.png", "image/png", "cover-image"), withPictures, ""), &a},
        {"the cover meta", book("<meta name=\"cover\" content=\"m\"/>", Item("m", "a.png", "image/png"), "", ""), &a},
        {"a cover entry that is missing: chapter 0",
         book("", Item("p", "none.png", "image/png", "cover-image"), withPictures, ""), &b},
        {"no cover metadata: chapter 0", book("", "", withPictures, ""), &b},
        {"chapter 0 without a picture", book("", "", "<p>text</p>", "<img src=\"a.png\"/>"), nullptr},
        {"not an EPUB", "PK\x03\x04 not really", nullptr},
    };
    for (const Case& k : cases) {
        // On failure GetEpubCover must leave bytes as they were, which the "untouched" marker
        // shows.
        std::string bytes = "untouched";
        const bool ok = GetEpubCover(dir.Write(L"v.epub", k.book), bytes);
        EXPECT_EQ(ok, k.want != nullptr) << k.name;
        EXPECT_EQ(bytes, k.want ? *k.want : std::string("untouched")) << k.name;
    }
    std::string none;
    EXPECT_FALSE(GetEpubCover(dir.File(L"absent.epub"), none));
}

TEST(EpubCover, FourThreadsWhileAnotherLoadsChapters) {
    testutil::TempDir dir(L"ept");
    const std::string cover = Png(0xFFAA5500u), inside = Png(0xFF0055AAu);
    std::string manifest = Item("p", "images/cover.png", "image/png", "cover-image");
    std::string spine;
    epubtest::Files files = {{"OEBPS/images/cover.png", cover}, {"OEBPS/images/in.png", inside}};
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        manifest += Item("c" + n, "c" + n + ".xhtml");
        spine += Ref("c" + n);
        files.push_back({"OEBPS/c" + n + ".xhtml", Xhtml("<h1>Chapter " + n + "</h1><p><img src=\"images/in.png\"/>" +
                                                            std::string(2000, 'w') + "</p>")});
    }
    const std::wstring withCover = dir.Write(L"a.epub", epubtest::Book(Package("", manifest, spine), files));
    // The first file, cover.png, is removed, and the substr below drops the manifest's first item,
    // the cover-image one. The fallback book therefore has no cover entry, and its cover is
    // chapter 0's picture, in.png.
    files.erase(files.begin());
    const std::wstring fallback = dir.Write(
        L"b.epub", epubtest::Book(Package("", manifest.substr(manifest.find("/>") + 2), spine), files));
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0}, wrong{0};
    std::thread loader([&] {
        Epub book;
        if (!book.Open(withCover)) {
            // A failed open adds 1000, so it cannot pass for a few bad loads.
            wrong += 1000;
            return;
        }
        // The loader keeps reading all 20 chapters of one Epub until the cover threads are done.
        while (!stop)
            for (int i = 0; i < 20; ++i) {
                BookChapter chapter;
                if (!book.LoadChapter(i, chapter)) ++wrong;
                ++loads;
            }
    });
    std::vector<std::thread> covers;
    for (int t = 0; t < 4; ++t)
        covers.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                std::string bytes;
                // (i + t) % 2 alternates between the two books on each pass, and neighbouring
                // threads start on different books.
                const bool first = (i + t) % 2 == 0;
                if (!GetEpubCover(first ? withCover : fallback, bytes) || bytes != (first ? cover : inside)) ++wrong;
            }
        });
    for (std::thread& t : covers) t.join();
    // stop is set only after every cover thread has joined, so chapter loads overlap all cover
    // reads.
    stop = true;
    loader.join();
    EXPECT_EQ(wrong.load(), 0);
    // At least one load must have run, or the overlap was never tried.
    EXPECT_GT(loads.load(), 0);
}

} // namespace
