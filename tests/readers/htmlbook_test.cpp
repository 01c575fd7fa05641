// HtmlBook through files written into a temporary folder: titles, style sheets, pictures,
// links, the script-page notice, the caps, references that must not be opened, hostile files.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "markup/parser.h"
#include "markup/textutil.h"
#include "readers/chapterpictures.h"
#include "readers/convert.h"
#include "readers/htmlbook.h"
#include "tests/comic/builders.h"
#include "tests/readers/readers_test_util.h"
#include "tests/support/allocbudget.h"
#include "tests/support/fileseam.h"
#include "tests/support/languagechild.h"
#include "tests/support/smallstack.h"
#include "tests/support/testutil.h"
#include "tools/booknotation.h"

namespace {

// The exact English notice placed before the content of a page that looks script-driven. It is
// compared as one unstyled span.
const wchar_t kNoticeEnglish[] =
    L"This page loads its content with JavaScript and cannot be shown here. Please open it in a browser.";
// The German notice. The literals are split because a \x escape consumes every following hex
// digit, and the next letters "d" and "f" are hex digits.
const wchar_t kNoticeGerman[] =
    L"Diese Seite l\x00E4" L"dt ihren Inhalt per JavaScript und kann hier nicht angezeigt werden. Bitte im Browser "
    L"\x00F6" L"ffnen.";

// Initialises COM on the current thread for the lifetime of the object and uninitialises it on
// destruction. Tests that load pictures hold one for their whole body.
struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
};

// Converts wide sources to UTF-8 so they can be spliced into the HTML bytes written to disk.
std::string Utf8(const std::wstring& s) { return ToUtf8(s); }

// Opens a file and loads its chapter; the chapter in canonical notation, "" when either fails.
std::string ChapterOf(const std::wstring& path) {
    // Open reads the file once, and LoadChapter(0) reads it again. This is why the file-open
    // recorders below expect the page path twice.
    HtmlBook book;
    if (!book.Open(path)) return "";
    BookChapter chapter;
    if (!book.LoadChapter(0, chapter)) return "";
    return WriteChapterNotation(chapter);
}

// The first image Span of a chapter in document order, or null.
const Span* FirstImage(const Block& root) {
    // Walks the tree depth-first with an explicit stack. A block's own spans are checked before
    // its children, and children are pushed in reverse so the first child is popped first. This
    // yields document order without recursion.
    std::vector<const Block*> pending{&root};
    while (!pending.empty()) {
        const Block* b = pending.back();
        pending.pop_back();
        for (const Span& s : b->spans)
            if (s.kind == SpanImage) return &s;
        for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) pending.push_back(&*it);
    }
    return nullptr;
}

} // namespace

// The first element named exactly "title" anywhere, even inside svg, becomes both the book title
// and the only chapter title. Whitespace runs collapse to one space, and entities are decoded. The
// escaped tag in "a &lt;b&gt; c" is dropped, leaving "a c". A missing or blank title falls back to
// the file name.
TEST(HtmlBook, Titles) {
    testutil::TempDir dir(L"hbt");
    struct Case {
        const wchar_t* file;
        const char* html;
        const wchar_t* title;
    } cases[] = {
        {L"a.html", "<html><head><title>  My\n\t Title </title></head><body>x</body></html>", L"My Title"},
        {L"Report.html", "<p>no title</p>", L"Report.html"},
        {L"blank.htm", "<title> \n </title><p>x</p>", L"blank.htm"},
        {L"svg.xhtml", "<html><body><svg><title>Picture</title></svg><title>Later</title></body></html>",
         L"Picture"},
        {L"markup.html", "<title>a &lt;b&gt; c</title>", L"a c"},
        {L"entity.html", "<title>Caf&eacute; &amp; more</title>", L"Caf\x00E9 & more"},
        {L"case.html", "<TITLE>Upper</TITLE><title>lower</title>", L"lower"},
        {L"nested.html", "<div><section><title>Deep</title></section></div>", L"Deep"},
    };
    for (const Case& c : cases) {
        std::wstring path = dir.Write(c.file, c.html);
        HtmlBook book;
        ASSERT_TRUE(book.Open(path)) << c.file;
        EXPECT_EQ(book.kindLabel, L"HTML");
        EXPECT_EQ(book.title, c.title) << c.file;
        ASSERT_EQ(book.chapterTitles.size(), 1u);
        EXPECT_EQ(book.chapterTitles[0], c.title);
        EXPECT_TRUE(book.authors.empty());
        EXPECT_TRUE(book.metadata.empty());
        EXPECT_TRUE(book.outline.empty());
        // The book's folder is the file's directory with a trailing backslash. Relative references
        // are later resolved against it.
        EXPECT_EQ(book.folder, dir.path() + L"\\");
    }
}

// An empty file, a missing file and a directory all fail to open. The failed open of the directory
// leaves no chapter titles behind.
TEST(HtmlBook, FilesThatDoNotOpen) {
    testutil::TempDir dir(L"hbe");
    HtmlBook empty;
    EXPECT_FALSE(empty.Open(dir.Write(L"empty.html", "")));
    HtmlBook missing;
    EXPECT_FALSE(missing.Open(dir.File(L"missing.html")));
    HtmlBook folder;
    EXPECT_FALSE(folder.Open(dir.path()));
    EXPECT_TRUE(folder.chapterTitles.empty());
}

// LoadChapter clears the chapter it is given before anything else, even for an out-of-range index.
// Each load reads the file as it is at that moment.
TEST(HtmlBook, LoadChapterReadsTheFileAgain) {
    testutil::TempDir dir(L"hbl");
    std::wstring path = dir.Write(L"page.html", "<p>first</p>");
    HtmlBook book;
    ASSERT_TRUE(book.Open(path));

    BookChapter chapter;
    chapter.links.push_back(L"stale");
    chapter.root.children.emplace_back();
    // Index 1 is past the single chapter, yet the stale link and block are still removed.
    EXPECT_FALSE(book.LoadChapter(1, chapter));
    EXPECT_TRUE(chapter.links.empty());
    EXPECT_TRUE(chapter.root.children.empty());
    EXPECT_FALSE(book.LoadChapter(-1, chapter));

    // Each load reads the file as it is now.
    testutil::WriteFileBytes(path, "<p>second</p>");
    EXPECT_EQ(book.ChapterText(0), L"second\n");
    // After the file is deleted, loading fails with an empty root and ChapterText returns an empty
    // string.
    DeleteFileW(path.c_str());
    chapter.root.children.emplace_back();
    EXPECT_FALSE(book.LoadChapter(0, chapter));
    EXPECT_TRUE(chapter.root.children.empty());
    EXPECT_EQ(book.ChapterText(0), L"");
}

// Only head links whose rel contains the token stylesheet are read, in link order. Case and
// surrounding spaces don't matter, so "Alternate StyleSheet" counts. The expected opens leave out
// rel=icon, the https URL and the body's link. The expected style shows that a.css's @charset rule
// and b.css's UTF-8 byte order mark do not stop their rules.
TEST(HtmlBook, StyleSheets) {
    testutil::TempDir dir(L"hbs");
    dir.Write(L"a.css", "@charset \"utf-8\"; .a { font-weight: bold }");
    dir.Write(L"b.css", "\xEF\xBB\xBF.b { font-style: italic }");
    dir.Write(L"c.css", ".c { text-decoration: underline }");
    // More than 2 MiB of comment after the rule. The file is still opened, as the recorder below
    // expects.
    dir.Write(L"big.css", ".d { font-weight: bold } /*" + std::string(2 << 20, 'x') + "*/");
    CreateDirectoryW(dir.File(L"css").c_str(), nullptr);
    // The link's "%20" and "?v=1" must resolve to this file name, with the space decoded and the
    // query dropped.
    dir.Write(L"css\\f g.css", ".f { font-style: italic }");
    std::wstring path = dir.Write(L"page.html", R"(<html><head>
<link rel="Alternate StyleSheet" href="b.css">
<link rel="icon" href="c.css">
<link rel="stylesheet" href="https://127.0.0.1/c.css">
<link rel="stylesheet" href="big.css">
<link rel="stylesheet" href="missing.css">
<link rel="stylesheet" href="css/f%20g.css?v=1">
<link rel=" stylesheet" href="a.css">
<style>.g { text-decoration: line-through }</style>
</head><body>
<style>.e { font-style: italic }</style>
<link rel="stylesheet" href="c.css">
<p class="a b c d e f g">x</p>
</body></html>)");
    // Records each file path opened while it is in scope, in order.
    testutil::FileOpenRecorder opened;
    EXPECT_EQ(ChapterOf(path), Canonical(R"(
block 1 paragraph
span text style=bold+italic+strike "x")"));
    // The https sheet and the link elements of the body are never asked for.
    std::vector<std::wstring> expected = {path,
                                          path, // the chapter reads the file again
                                          dir.File(L"b.css"),
                                          dir.File(L"big.css"),
                                          dir.File(L"missing.css"),
                                          dir.File(L"css\\f g.css"),
                                          dir.File(L"a.css")};
    EXPECT_EQ(opened.paths(), expected);
}

// Relative paths, percent escapes, query and fragment, file URLs, absolute paths and backslashes
// all resolve to the picture file. A loaded span keeps the src text as its source and the file's
// bytes. An http URL or a missing file gives a span with the alt text, an empty source and no
// bytes.
TEST(HtmlBook, Pictures) {
    Com com;
    testutil::TempDir dir(L"hbp");
    const std::string png = builders::SolidPng(3, 2);
    ASSERT_FALSE(png.empty());
    CreateDirectoryW(dir.File(L"pics").c_str(), nullptr);
    dir.Write(L"pics\\a.png", png);
    dir.Write(L"a b.png", png);
    std::wstring absolute = dir.File(L"pics\\a.png");
    std::wstring fileUrl = L"file:///" + absolute;
    for (wchar_t& c : fileUrl)
        if (c == L'\\') c = L'/';
    struct Case {
        std::wstring src;
        bool loads;
    } cases[] = {
        {L"pics/a.png", true},           {fileUrl, true},        {L"a%20b.png?v=2#x", true},
        {L"http://127.0.0.1/a.png", false}, {L"missing.png", false}, {absolute, true},
        {L"pics\\a.png", true},
    };
    for (const Case& c : cases) {
        std::wstring path = dir.Write(L"page.html", "<p><img alt=A src=\"" + Utf8(c.src) + "\"></p>");
        HtmlBook book;
        ASSERT_TRUE(book.Open(path));
        BookChapter chapter;
        ASSERT_TRUE(book.LoadChapter(0, chapter));
        const Span* image = FirstImage(chapter.root);
        ASSERT_TRUE(image) << c.src;
        EXPECT_EQ(image->text, L"A");
        if (c.loads) {
            EXPECT_EQ(image->source, c.src);
            ASSERT_TRUE(image->image) << c.src;
            EXPECT_EQ(*image->image, png);
        } else {
            EXPECT_EQ(image->source, L"") << c.src;
            EXPECT_FALSE(image->image) << c.src;
        }
    }
    // A data URI stays the source, without bytes.
    std::wstring path = dir.Write(L"data.html", "<img src=\"data:image/png;base64,iVBORw0KGgo=\">");
    HtmlBook book;
    ASSERT_TRUE(book.Open(path));
    BookChapter chapter;
    ASSERT_TRUE(book.LoadChapter(0, chapter));
    const Span* image = FirstImage(chapter.root);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->source, L"data:image/png;base64,iVBORw0KGgo=");
    EXPECT_FALSE(image->image);
}

// The budget, chapter-wide picture limit and stop-after-first-miss rule of ChapterPictures must
// hold whichever reader supplies the bytes, so the three readers below differ only in how they
// treat the cap.
TEST(HtmlBook, PicturesAfterOneThatDoesNotFitArePlaceholders) {
    // A chapter's pictures within a budget of 1000 bytes: a picture file of 600 bytes fits, the next one of
    // 600 does not, and from then on no picture is read, not even one of 10 bytes. The picture files are read
    // as an HTML book reads them; the same rule holds for readers that read at most the cap they are given
    // and for readers that read a picture whole whatever the cap.
    testutil::TempDir dir(L"hbf");
    const std::string big(600, 'b');
    const std::string small(10, 's');
    dir.Write(L"a.png", big);
    dir.Write(L"b.png", big);
    dir.Write(L"c.png", small);
    HtmlBook book;
    ASSERT_TRUE(book.Open(dir.Write(L"page.html", "<p>x</p>")));
    const std::map<std::wstring, std::string> files = {{L"a.png", big}, {L"b.png", big}, {L"c.png", small}};
    using Read = std::function<PictureRead(const std::wstring& source, uint64_t cap)>;
    // Each reader returns a PictureRead for a source name and a byte cap.
    const std::pair<const char*, Read> readers[] = {
        {"html file", [&](const std::wstring& source, uint64_t cap) { return book.LoadResource(source, cap); }},
        {"cut at the cap",
         [&](const std::wstring& source, uint64_t cap) {
             // Returns at most cap bytes, so a file larger than the cap arrives cut short. The
             // test expects Get to refuse it anyway.
             return PictureRead(std::make_shared<const std::string>(files.at(source).substr(0, size_t(cap))));
         }},
        {"read whole", [&](const std::wstring& source, uint64_t) {
             // Ignores the cap and returns the whole file. Here the refusal must come from Get's
             // own size check.
             return PictureRead(std::make_shared<const std::string>(files.at(source)));
         }},
    };
    for (const auto& [name, read] : readers) {
        ChapterPictures pictures(1000);
        auto get = [&](const wchar_t* source, uint64_t pictureCap) {
            return pictures.Get(source, pictureCap, [&](uint64_t cap) { return read(source, cap); });
        };
        // 600 of the 1000 bytes go to a.png, leaving 400.
        const SharedBytes first = get(L"a.png", 1000);
        ASSERT_TRUE(first) << name;
        EXPECT_EQ(*first, big) << name;
        EXPECT_EQ(pictures.Left(), 400u) << name;
        // 600 bytes do not fit in the 400 left. From here on every Get fails, even c.png of 10
        // bytes, and Left stays at 400.
        EXPECT_FALSE(get(L"b.png", 1000)) << name;
        EXPECT_FALSE(get(L"c.png", 1000)) << name;
        EXPECT_EQ(pictures.Left(), 400u) << name;
    }
    // A picture file larger than a picture may be is no picture, and the budget stays for the next ones.
    ChapterPictures pictures(1000);
    auto get = [&](const wchar_t* source, uint64_t pictureCap) {
        return pictures.Get(source, pictureCap, [&](uint64_t cap) { return book.LoadResource(source, cap); });
    };
    // A pictureCap of 100 refuses the 600-byte file without spending any budget, so the 10-byte
    // c.png still loads.
    EXPECT_FALSE(get(L"a.png", 100));
    const SharedBytes last = get(L"c.png", 100);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, small);
}

// a.css is linked 2001 times and b.css once between them. Each sheet is read once, and a.css is
// placed where it is linked last. a's bold therefore overrides b's "font-weight: normal", while
// b's italic survives. The 1000 img tags share one read of p.png.
TEST(HtmlBook, SheetsAndPicturesNamedAgainAreReadOnce) {
    Com com;
    testutil::TempDir dir(L"hbo");
    dir.Write(L"a.css", ".x { font-weight: bold }");
    dir.Write(L"b.css", ".x { font-weight: normal; font-style: italic }");
    const std::string png = builders::SolidPng(3, 2);
    dir.Write(L"p.png", png);
    std::string links = "<link rel=stylesheet href=a.css><link rel=stylesheet href=b.css>";
    for (int i = 0; i < 2000; ++i) links += "<link rel=stylesheet href=a.css>";
    std::string body = "<p class=x>x</p>";
    for (int i = 0; i < 1000; ++i) body += "<img src=p.png>";
    const std::wstring path = dir.Write(L"page.html", "<html><head>" + links + "</head><body>" + body + "</body></html>");
    testutil::FileOpenRecorder opened;
    HtmlBook book;
    ASSERT_TRUE(book.Open(path));
    BookChapter chapter;
    ASSERT_TRUE(book.LoadChapter(0, chapter));
    // a.css stands where it is linked last: its bold wins over b.css, whose italic stays.
    ASSERT_EQ(chapter.root.children.size(), 2u);
    EXPECT_EQ(chapter.root.children[0].spans.at(0).style, StyleBold | StyleItalic);
    const std::vector<Span>& pictures = chapter.root.children[1].spans;
    ASSERT_EQ(pictures.size(), 1000u);
    ASSERT_TRUE(pictures[0].image);
    EXPECT_EQ(*pictures[0].image, png);
    // Pointer equality: every picture span shares the same byte buffer rather than holding a copy.
    for (const Span& p : pictures) EXPECT_EQ(p.image.get(), pictures[0].image.get());
    // The page twice (once for Open, once for LoadChapter), b.css before a.css in their final
    // order, and p.png once.
    const std::vector<std::wstring> expected = {path, path, dir.File(L"b.css"), dir.File(L"a.css"), dir.File(L"p.png")};
    EXPECT_EQ(opened.paths(), expected);
}

// A fragment href is percent-decoded ("#sec%201" becomes "sec 1") and stored in the notation's
// internal-link form. Hrefs with any URL scheme are kept as written. A relative file link
// ("other.html") or an empty href gives no link. Spans refer to the chapter's links by index, in
// order of first use.
TEST(HtmlBook, Links) {
    testutil::TempDir dir(L"hbk");
    std::wstring path = dir.Write(L"page.html", "<p id='sec 1'><a href='#sec%201'>a</a><a href='mailto:x'>b</a>"
                                                "<a href='other.html'>c</a><a href='HTTPS://e.org/x#y'>d</a>"
                                                "<a href=''>e</a><a href='#'>f</a></p>");
    EXPECT_EQ(ChapterOf(path), Canonical(R"(
link "\10#sec 1"
link "mailto:x"
link "HTTPS://e.org/x#y"
link "\10#"
block 1 paragraph anchors="sec 1"
span text link=0 "a"
span text link=1 "b"
span text "c"
span text link=2 "d"
span text "e"
span text link=3 "f")"));
}

// A scheme is 2 to 10 characters of letters, '+', '.' and '-' before a colon. A single letter such
// as a drive ("C:"), a digit, a space or an empty prefix does not count.
TEST(HtmlBook, UrlSchemes) {
    struct Case {
        const wchar_t* text;
        bool scheme;
    } cases[] = {
        {L"http://x", true},    {L"ab:c", true},         {L"abcdefghij:x", true}, {L"abcdefghijk:x", false},
        {L"a:b", false},        {L"C:\\x.png", false},   {L"x1:y", false},        {L"a+b.c-d:", true},
        {L"", false},           {L"no-colon", false},    {L":x", false},          {L"file:///C:/a", true},
        {L"a b:c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(HasUrlScheme(c.text), c.scheme) << c.text;
}

TEST(HtmlBook, FilePathsOfReferences) {
    HtmlBook book;
    book.folder = L"C:\\docs\\";
    HtmlBook shared;
    shared.folder = L"\\\\server\\share\\dir\\";
    struct Case {
        const HtmlBook* book;
        const wchar_t* href;
        const wchar_t* path;
    } cases[] = {
        {&book, L"pics/a.png", L"C:\\docs\\pics\\a.png"},
        {&book, L"a%20b.png?v=2#x", L"C:\\docs\\a b.png"},
        {&book, L"file:///D:/x/a.png", L"D:\\x\\a.png"},
        {&book, L"D:a.png", L"D:a.png"},
        {&book, L"../up.css", L"C:\\docs\\..\\up.css"},
        {&book, L"\\root.png", L"C:\\docs\\\\root.png"},
        {&shared, L"pics/a.png", L"\\\\server\\share\\dir\\pics\\a.png"},
        // Network and device paths give none.
        {&book, L"//127.0.0.1/a.png", L""},
        {&book, L"\\\\127.0.0.1\\s\\a.css", L""},
        {&book, L"\\\\.\\pipe\\x", L""},
        {&book, L"\\\\?\\C:\\a.png", L""},
        {&book, L"file://///127.0.0.1/a.png", L""},
        {&book, L"%2F%2F127.0.0.1/a.png", L""},
        {&book, L"/\\127.0.0.1/a.png", L""},
        {&book, L"CON", L""},
        {&book, L"nul.png", L""},
        {&book, L"pics/Com1.png", L""},
        {&book, L"LPT9.txt", L""},
        {&book, L"CONIN$", L""},
        {&book, L"conout$.x", L""},
        {&book, L"aux .png", L""},
        {&book, L"C:NUL", L""},
        {&book, L"x/prn.tar.gz", L""},
        {&book, L"com10.png", L"C:\\docs\\com10.png"},
        {&book, L"lpt0", L"C:\\docs\\lpt0"},
        {&book, L"console.png", L"C:\\docs\\console.png"},
        {&book, L"nul/x.png", L"C:\\docs\\nul\\x.png"},
    };
    // An empty result means the reference is never opened.
    for (const Case& c : cases) EXPECT_EQ(c.book->ResolveFilePath(c.href), c.path) << c.href;
}

// Only the relative picture may reach the file system. The recorder must list just the page,
// twice, and pics/a.png: no network share, device, pipe or remote URL.
TEST(HtmlBook, NoNetworkOrDevicePathIsOpened) {
    Com com;
    testutil::TempDir dir(L"hbn");
    const std::string png = builders::SolidPng(2, 2);
    CreateDirectoryW(dir.File(L"pics").c_str(), nullptr);
    dir.Write(L"pics\\a.png", png);
    std::string html = "<html><head>"
                       "<link rel=stylesheet href='\\\\127.0.0.1\\s\\a.css'>"
                       "<link rel=stylesheet href='//127.0.0.1/b.css'>"
                       "<link rel=stylesheet href='CON'>"
                       "</head><body>";
    // Twelve sources, of which only "pics/a.png" resolves to a local file.
    for (const char* src : {"//127.0.0.1/a.png", "\\\\127.0.0.1\\s\\a.png", "\\\\.\\pipe\\x", "\\\\?\\C:\\a.png",
                            "file://///127.0.0.1/a.png", "%5C%5C127.0.0.1%5Ca.png", "CON", "nul.png",
                            "pics/COM1.png", "CONIN$", "pics/a.png", "http://127.0.0.1/a.png"})
        html += std::string("<img src=\"") + src + "\">";
    html += "</body></html>";
    std::wstring path = dir.Write(L"page.html", html);

    testutil::FileOpenRecorder opened;
    HtmlBook book;
    ASSERT_TRUE(book.Open(path));
    BookChapter chapter;
    ASSERT_TRUE(book.LoadChapter(0, chapter));
    std::vector<std::wstring> expected = {path, path, dir.File(L"pics\\a.png")};
    EXPECT_EQ(opened.paths(), expected);
    // The relative picture still loads; the others are missing pictures.
    int loaded = 0, missing = 0;
    for (const Span& s : chapter.root.children.at(0).spans) {
        if (s.image) {
            ++loaded;
            EXPECT_EQ(*s.image, png);
        } else {
            ++missing;
        }
    }
    EXPECT_EQ(loaded, 1);
    // All eleven others stay as picture spans without bytes.
    EXPECT_EQ(missing, 11);
}

// The notice appears when the visible text is under 120 characters and the script text, summed
// over every script element in any tag case, exceeds 2000. At 119 characters of text, scripts of
// 1000 + 1001 trigger it but a single script of 2000 does not. 120 characters of text suppresses
// it. The notice is prepended as its own unstyled, unlinked paragraph, and the converted blocks
// follow it.
TEST(HtmlBook, ScriptPageNotice) {
    testutil::TempDir dir(L"hbj");
    struct Case {
        int text;
        int script1, script2;
        bool notice;
    } cases[] = {
        {119, 2001, 0, true}, {119, 1000, 1001, true}, {120, 2001, 0, false}, {119, 2000, 0, false}, {0, 5000, 0, true},
    };
    for (const Case& c : cases) {
        std::string html = "<html><head><script>" + std::string(c.script1, 'x') + "</script></head><body><p>" +
                           std::string(c.text, 'a') + "</p><div><SCRIPT src=x>" + std::string(c.script2, 'y') +
                           "</SCRIPT></div></body></html>";
        std::wstring path = dir.Write(L"page.html", html);
        HtmlBook book;
        ASSERT_TRUE(book.Open(path));
        BookChapter chapter;
        ASSERT_TRUE(book.LoadChapter(0, chapter));
        const std::vector<Block>& blocks = chapter.root.children;
        ASSERT_FALSE(blocks.empty());
        if (c.notice) {
            ASSERT_EQ(blocks[0].kind, BlockParagraph);
            ASSERT_EQ(blocks[0].spans.size(), 1u);
            EXPECT_EQ(blocks[0].spans[0].text, kNoticeEnglish);
            EXPECT_EQ(blocks[0].spans[0].style, 0);
            EXPECT_EQ(blocks[0].spans[0].link, -1);
            EXPECT_EQ(blocks.size(), 2u) << "the converted content stays after the notice";
        } else {
            EXPECT_EQ(blocks.size(), 1u) << c.text << " " << c.script1;
        }
    }
}

// The notice in German: the interface language is chosen once per process, so a child run of
// this case reads it from its own settings file.
TEST(HtmlBook, ScriptPageNoticeInGerman) {
    // In the child process started for German, the body runs against that interface language. The
    // parent only launches the child and checks that it passed.
    if (testutil::InLanguageChild()) {
        testutil::TempDir dir(L"hbg");
        std::wstring path = dir.Write(L"page.html", "<script>" + std::string(3000, 'x') + "</script>");
        HtmlBook book;
        ASSERT_TRUE(book.Open(path));
        BookChapter chapter;
        ASSERT_TRUE(book.LoadChapter(0, chapter));
        ASSERT_EQ(chapter.root.children.size(), 1u);
        EXPECT_EQ(chapter.root.children[0].spans.at(0).text, kNoticeGerman);
        return;
    }
    // Runs this same test again in a child whose settings select German.
    EXPECT_TRUE(testutil::RunCurrentTestInLanguage(L"de"));
}

// A file of exactly 64 MiB opens under a 200 MiB allocation budget. One byte more fails to open
// under a 1 MiB budget without a refused allocation, so the size check happens before the file is
// read.
TEST(HtmlBook, DocumentSizeCap) {
    testutil::TempDir dir(L"hbc");
    // 64 MiB exactly, almost all of it one comment: it opens within a budget of the bytes and
    // their decoded text; one byte more does not open and reads nothing.
    const std::string head = "<title>Big</title><p>start</p><!--";
    const std::string tail = "--><p>end</p>";
    // 64 << 20 = 67,108,864 bytes, with the filler sized so head + filler + tail hit it exactly.
    std::string bytes = head + std::string((64u << 20) - head.size() - tail.size(), 'f') + tail;
    ASSERT_EQ(bytes.size(), 67108864u);
    std::wstring exact = dir.Write(L"exact.html", bytes);
    bytes.push_back('\n');
    std::wstring over = dir.Write(L"over.html", bytes);
    // Releases the test's own 64 MiB copy before the allocation budgets below start.
    std::string().swap(bytes);
    {
        testutil::AllocationBudget budget(200u << 20);
        HtmlBook book;
        ASSERT_TRUE(book.Open(exact));
        EXPECT_EQ(book.title, L"Big");
        EXPECT_EQ(book.ChapterText(0), L"start\nend\n");
        EXPECT_FALSE(budget.Refused()) << budget.Peak();
    }
    {
        testutil::AllocationBudget budget(1u << 20);
        HtmlBook book;
        EXPECT_FALSE(book.Open(over));
        EXPECT_FALSE(budget.Refused());
    }
}

// Under allocation budgets of 1 KiB, 1 MiB and 4 MiB, a refused allocation must show up as a
// failed LoadChapter, an empty chapter and empty ChapterText, not as an exception. The Open of
// another book in the same scope is allowed to go either way.
TEST(HtmlBook, OutOfMemoryIsAFailedRead) {
    testutil::TempDir dir(L"hbm");
    std::string html = "<title>T</title>";
    for (int i = 0; i < 20000; ++i) html += "<p class=x>Some <b>text</b> in a paragraph.</p>";
    std::wstring path = dir.Write(L"page.html", html);
    HtmlBook book;
    ASSERT_TRUE(book.Open(path));
    for (size_t limit : {size_t(1) << 10, size_t(1) << 20, size_t(4) << 20}) {
        testutil::AllocationBudget budget(limit);
        HtmlBook other;
        bool opened = other.Open(path);
        BookChapter chapter;
        EXPECT_FALSE(book.LoadChapter(0, chapter)) << limit;
        EXPECT_TRUE(chapter.root.children.empty());
        EXPECT_EQ(book.ChapterText(0), L"") << limit;
        EXPECT_TRUE(budget.Refused());
        (void)opened; // true or false; no exception
    }
}

TEST(HtmlBook, DeepPagesFitInAHostStack) {
    testutil::TempDir dir(L"hbd");
    auto repeat = [](const char* piece, int times) {
        std::string s;
        for (int i = 0; i < times; ++i) s += piece;
        return s;
    };
    Block cutRoot;
    AppendChapterCutLine(cutRoot);
    // The cut line's text must contain no 'x', so finding 'x' in the chapter text can only mean
    // the content arrived.
    const std::wstring cutLine = cutRoot.children.at(0).spans.at(0).text;
    ASSERT_EQ(cutLine.find(L'x'), std::wstring::npos);
    struct Case {
        std::string html;
        bool showsX;
        bool cut;
    } cases[] = {
        // Nests as deep as the parser keeps them (the rest are siblings of the deepest), with x after them.
        {repeat("<div>", int(kMaxChapterElements) - 1) + "x", true, false},
        {repeat("<div>", 1000000) + "x", false, true}, // x lies beyond the chapter's bound of elements
        {repeat("<table><td><ul><li><b><script>1</script><i>", 66) + "x", true, false}, // 396 levels
        {repeat("<html><head>", 300) + "<style>p{}</style><p>x", false, false}, // x lies inside head
    };
    for (const Case& c : cases) {
        std::wstring path = dir.Write(L"deep.html", c.html);
        std::wstring text;
        bool opened = false;
        // The whole open and read runs on a thread with a stack of kHostStack bytes and must
        // complete there.
        EXPECT_TRUE(testutil::RunWithStack(testutil::kHostStack, [&] {
            HtmlBook book;
            opened = book.Open(path);
            if (opened) text = book.ChapterText(0);
        }));
        EXPECT_TRUE(opened);
        EXPECT_EQ(text.find(L'x') != std::wstring::npos, c.showsX) << c.html.size();
        EXPECT_EQ(text.find(cutLine) != std::wstring::npos, c.cut) << c.html.size();
    }
}

// A hostile file may fail to open. If it opens, its one chapter must load. The cases include huge
// runs of '&' or unclosed tags, malformed, unclosed, deeply braced or selector-flooded style
// sheets, and UTF-16-like bytes.
TEST(HtmlBook, HostileFilesGiveWhatCanBeRead) {
    testutil::TempDir dir(L"hbh");
    std::vector<std::string> files = {
        std::string(5 << 20, '&'),
        [] {
            std::string s;
            for (int i = 0; i < 2000000; ++i) s += "<a";
            return s;
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 2000000; ++i) s += "<a ";
            return s;
        }(),
        "<style>p { font-weight: bold } } } { { em { x </style><p>t</p>",
        "<style>p { font-weight: bold } /* never closed </style><p>t</p>",
        "<style>" + std::string(1 << 20, '{') + "</style><p>t</p>",
        "<style>" + [] {
            std::string s;
            for (int i = 0; i < 300000; ++i) s += "@x;";
            return s;
        }() + "</style><p>t</p>",
        "<style>" + [] {
            std::string s;
            for (int i = 0; i < 100000; ++i) s += ".c" + std::to_string(i) + ",";
            return s;
        }() + "p{font-style:italic}</style>" + [] {
            std::string s;
            for (int i = 0; i < 20000; ++i) s += "<p class='c1 c2 c3'>t</p>";
            return s;
        }(),
        std::string("\x00\xFF\xFE\x01<\x80\x81", 7) + std::string(100000, '\0'),
        std::string("\xFF\xFE<\0p\0>\0x\0", 10),
    };
    // A real-looking page, cut short and with bytes changed at random.
    const std::string page = "<!DOCTYPE html><html><head><meta charset=utf-8><title>T</title><style>p.x{font-weight:"
                             "bold} .y{display:none}</style></head><body><h1 id=a>Head</h1><p class=x>Text <a "
                             "href='#a'>link</a> <img src=p.png width=50%></p><ul><li>one<li>two</ul><table><tr><td>"
                             "c</td></tr></table><pre><code class=language-c>int x;</code></pre><svg><rect/></svg>"
                             "<script>var a = '<p>';</script></body></html>";
    // A fixed seed of 19 makes the mutated pages identical on every run, so a failing index points
    // to the same bytes each time.
    std::mt19937 random(19);
    // Prefixes of the sample page at every seventh length, cutting it mid-tag, mid-attribute and
    // mid-script.
    for (size_t cut = 1; cut < page.size(); cut += 7) files.push_back(page.substr(0, cut));
    for (int i = 0; i < 200; ++i) {
        std::string s = page;
        // Each of the 200 copies has eight random positions overwritten with random bytes.
        for (int k = 0; k < 8; ++k) s[random() % s.size()] = static_cast<char>(random() & 0xFF);
        files.push_back(s);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::wstring path = dir.Write(L"hostile.html", files[i]);
        HtmlBook book;
        if (book.Open(path)) {
            BookChapter chapter;
            EXPECT_TRUE(book.LoadChapter(0, chapter)) << i;
            EXPECT_EQ(book.chapterTitles.size(), 1u);
        }
    }
}
