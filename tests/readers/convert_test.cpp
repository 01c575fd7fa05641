// The HTML-to-Block converter, images and inline SVG: HTML snippets against chapters written in
// the book notation (tests/book/notation.md).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/parser.h"
#include "readers/convert.h"
#include "readers/css.h"
#include "readers/htmlbook.h"
#include "tests/readers/readers_test_util.h"
#include "tests/support/allocbudget.h"
#include "tests/support/languagechild.h"
#include "tests/support/smallstack.h"
#include "tests/support/testutil.h"
#include "tools/booknotation.h"

namespace {

// A link resolver as the HTML reader's: "#id" is an anchor of chapter 0, an address with "://"
// stays, anything else is no link.
std::wstring TestLinks(const std::wstring& href) {
    // The literal is split after "\x01" so that the following "0" is not read as another hex digit
    // of the same escape.
    if (!href.empty() && href[0] == L'#') return L"\x01" L"0#" + href.substr(1);
    if (href.find(L"://") != std::wstring::npos) return href;
    // A relative address such as "other.html" yields an empty string, and the text stays unlinked.
    return std::wstring();
}

// Pictures whose source does not start with "missing" load as the three bytes "PIC".
SharedBytes TestPictures(const std::wstring& source) {
    // rfind at position 0 is a starts-with test. A null result makes the image count as not
    // loaded, so only its alt text remains.
    if (source.rfind(L"missing", 0) == 0) return nullptr;
    // The notation's image-hex field shows these three bytes for every loaded picture.
    return std::make_shared<const std::string>("PIC");
}

std::string Converted(const std::wstring& html, const std::wstring& css = L"") {
    XNode root;
    // EXPECT rather than ASSERT: a failed parse is reported, and conversion still runs on whatever
    // tree came out.
    EXPECT_TRUE(ParseMarkup(html, root));
    StyleSheet sheet;
    ParseStyleSheet(sheet, css);
    ConvertContext context;
    context.linkResolver = TestLinks;
    context.rawImageLoader = TestPictures;
    // With no CSS the context gets no stylesheet at all, not an empty one.
    context.styleSheet = css.empty() ? nullptr : &sheet;
    BookChapter chapter;
    // `false` says the parse was not cut short, so no "rest left out" line is added.
    ConvertHtmlBody(root, context, chapter, false);
    return WriteChapterNotation(chapter, true);
}

struct Case {
    const wchar_t* html;
    const char* chapter;
    // Most cases need no stylesheet, so the CSS defaults to empty.
    const wchar_t* css = L"";
};

void Check(const std::vector<Case>& cases) {
    // The expected text goes through Canonical with the same flag the writer gets, so both sides
    // are compared in the same form.
    for (const Case& c : cases) EXPECT_EQ(Converted(c.html, c.css), Canonical(c.chapter, true)) << c.html;
}

} // namespace

// Loose text and inline elements are gathered into implicit paragraphs. Each tab, CR or LF inside
// text becomes one space, so "\r\n" gives two spaces. A block inside a paragraph or heading
// becomes a break. Trailing breaks and white space vanish. Unknown elements keep their text, while
// head, script, noscript, template and button are dropped, and so is anything after </html>.
TEST(Convert, ImplicitParagraphsAndWhiteSpace) {
    Check({
        {L"<body>Hello <b>world</b><p>x</p>tail</body>", R"(
block 1 paragraph
span text "Hello "
span text style=bold "world"
block 1 paragraph
span text "x"
block 1 paragraph
span text "tail")"},
        {L"<div>\n  <p>a</p>\n  <p>b <i>c</i> <i>d</i></p>\n</div>", R"(
block 1 container
block 2 paragraph
span text "a"
block 2 paragraph
span text "b "
span text style=italic "c"
span text " "
span text style=italic "d")"},
        {L"a<span>b\tc</span>\r\nd", R"(
block 1 paragraph
span text "ab c  d")"},
        {L"<p>a<div>b</div>c</p>", R"(
block 1 paragraph
span text "a"
span break
span text "bc")"},
        {L"<h1>a<div>b<div>c</div></div></h1>", R"(
block 1 heading level=1
span text "a"
span break
span text "b"
span break
span text "c")"},
        {L"<b>a<br>b</b>", R"(
block 1 paragraph
span text style=bold "a"
span break
span text style=bold "b")"},
        {L"<br>", R"(
block 1 paragraph)"},
        {L"<div>x<br><br> \n</div>", R"(
block 1 container
block 2 paragraph
span text "x")"},
        {L"<foo>bar</foo><head><title>t</title></head><script>s()</script><noscript>n</noscript>"
         L"<template>t</template><button>b</button>",
         R"(
block 1 paragraph
span text "bar")"},
        {L"<html><head><title>T</title></head><body><p>in</p></body></html><p>after</p>", R"(
block 1 paragraph
span text "in")"},
    });
}

// Text directly in a list or table is dropped. Other children of a list become items. A td outside
// a row gets a row of its own. Captions, text inside tr, and paragraphs sitting in tr or table are
// dropped. Rows outside a table vanish with their content, and a nested tr leaves an empty row. A
// start that is not a number becomes 0, and a missing start is left out.
TEST(Convert, ContainerRules) {
    Check({
        {L"<ul>text<p>x</p></ul>", R"(
block 1 list tight
block 2 item
block 3 paragraph
span text "x")"},
        {L"<ul><li>a<ul><li>b</li></ul></li><b>c</b></ul>", R"(
block 1 list tight
block 2 item
block 3 paragraph
span text "a"
block 3 list tight
block 4 item
block 5 paragraph
span text "b"
block 2 item
block 3 paragraph
span text style=bold "c")"},
        {L"<table>t<td>a</td><td>b</td></table>", R"(
block 1 table
block 2 row
block 3 cell
block 4 paragraph
span text "a"
block 2 row
block 3 cell
block 4 paragraph
span text "b")"},
        {L"<table><caption>c</caption><tbody><tr>r<th>h</th><p>no</p></tr></tbody><p>gone</p></table>", R"(
block 1 table
block 2 row
block 3 cell header-cell
block 4 paragraph
span text style=bold "h")"},
        {L"<div><tr><td>x</td></tr></div>y", R"(
block 1 paragraph
span text "y")"},
        {L"<table><tr><tr><td>x</td></tr></tr></table>", R"(
block 1 table
block 2 row)"},
        {L"<div><td>x</td><li>y</li></div>", R"(
block 1 container
block 2 cell
block 3 paragraph
span text "x"
block 2 container
block 3 paragraph
span text "y")"},
        {L"<ol start='5'><li>a</li></ol><ol start='x'><li>b</li></ol><ol><li>c</li></ol>", R"(
block 1 list ordered tight start=5
block 2 item
block 3 paragraph
span text "a"
block 1 list ordered tight start=0
block 2 item
block 3 paragraph
span text "b"
block 1 list ordered tight
block 2 item
block 3 paragraph
span text "c")"},
    });
}

// Anchors come from id and from a name. center stays centred even when its style asks for left. A
// pre keeps one leading newline less, turns br into newlines and drops inline markup. The code
// language is lower-cased from the first "language-" class, and an empty one gives none. A pre
// inside a paragraph becomes plain text, with its newline turned into a space. A figure's image
// paragraph is centred and its caption becomes small text.
TEST(Convert, ElementTable) {
    Check({
        {L"<h2 id=t>Title<br></h2><h6><a name=u>x</a></h6>", R"(
block 1 heading level=2 anchors="t"
span text "Title"
block 1 heading level=6 anchors="u"
span text "x")"},
        {L"<blockquote align=right>q</blockquote><hr id=x><center style='text-align:left'>c</center>", R"(
block 1 quote align=right
block 2 paragraph
span text "q"
block 1 rule
block 1 container align=centre
block 2 paragraph
span text "c")"},
        {L"<pre>\nline1\n  <b>line2</b><br>x</pre><pre>\n\nz</pre>", R"(
block 1 code code="line1\n  line2\nx"
block 1 code code="\nz")"},
        {L"<pre id=p><code class='hljs language-JSON extra'>{}</code></pre><pre><CODE class=language->x</CODE></pre>",
         R"(
block 1 code anchors="p" language="json" code="{}"
block 1 code code="x")"},
        {L"<p>a<pre>x\ny</pre></p>", R"(
block 1 paragraph
span text "a"
span break
span text "x y")"},
        {L"<figure><img src=p.png alt=A><figcaption id=c>cap<br></figcaption></figure>", R"(
block 1 container
block 2 paragraph align=centre
span image source="p.png" image-hex=504943 "A"
block 2 small anchors="c"
span text "cap")"},
        {L"<dl><dt>term</dt><dd>def</dd></dl>", R"(
block 1 container
block 2 container
block 3 paragraph
span text style=bold "term"
block 2 container
block 3 paragraph
span text "def")"},
        {L"<p><code>c</code><kbd>k</kbd><sup>1</sup><sub>2</sub><mark>m</mark><small>s</small><tt>t</tt>"
         L"<s>x</s><u>u</u><dfn>d</dfn></p>",
         R"(
block 1 paragraph
span text style=code "c"
span text style=key "k"
span text style=super "1"
span text style=sub "2"
span text style=mark "m"
span text style=small "s"
span text style=teletype "t"
span text style=strike "x"
span text style=underline "u"
span text style=italic "d")"},
    });
}

// display:block turns an inline element into a container, and display:inline does not turn a div
// into inline text. The innermost link wins, and links are numbered in order of first use. hidden,
// display:none and visibility:hidden drop the element. A paragraph holding only images (and spaces
// or breaks) is centred unless an alignment applies from the element or the stylesheet. Empty divs
// vanish unless they carry anchors. Inline ids join their paragraph's anchors, separated by a
// newline.
TEST(Convert, StylesAnchorsAndLinks) {
    Check({
        {L"<span style='display:block'>a</span><a href='#x' style='display:block'>t</a>", R"(
block 1 container
block 2 paragraph
span text "a"
block 1 container
block 2 paragraph
span text "t")"},
        {L"<a href='#one'>a<a href='#two'>b</a></a><a href='other.html'>c</a><a href='http://e/'>d</a>", R"(
link "\10#one"
link "\10#two"
link "http://e/"
block 1 paragraph
span text link=0 "a"
span text link=1 "b"
span text "c"
span text link=2 "d")"},
        {L"<div hidden id=h>x</div><p style='display:none' id=n>y</p><p style='visibility:hidden'>z</p>"
         L"<div style='display:inline'>w</div>",
         R"(
block 1 container
block 2 paragraph
span text "w")"},
        {L"<strong><b style='font-weight:normal'>x</b>y</strong>", R"(
block 1 paragraph
span text "x"
span text style=bold "y")"},
        {L"<p class=n>a<em class=n>b</em></p>", R"(
block 1 paragraph align=right
span text style=underline "a"
span text style=italic+underline "b")",
         L".n { text-decoration: underline; text-align: right } em.n { font-style: italic }"},
        {L"<b class=plain>x</b>", R"(
block 1 paragraph
span text "x")",
         L"b { font-weight: normal }"},
        {L"<p>t</p><p><img src=p.png></p>", R"(
block 1 paragraph
span text "t"
block 1 paragraph
span image source="p.png" image-hex=504943)",
         L"body { text-align: center }"},
        {L"<p><img src=p.png> <br></p><p><img src=p.png> x</p><p align=left><img src=p.png></p>"
         L"<div style='text-align:justify'><p><img src=p.png></p></div>",
         R"(
block 1 paragraph align=centre
span image source="p.png" image-hex=504943
block 1 paragraph
span image source="p.png" image-hex=504943
span text " x"
block 1 paragraph align=left
span image source="p.png" image-hex=504943
block 1 container align=justify
block 2 paragraph
span image source="p.png" image-hex=504943)"},
        {L"<p> </p><div></div><div id=a></div><div><div></div></div><div><a name=x></a></div>", R"(
block 1 paragraph
block 1 container anchors="a"
block 1 container
block 2 paragraph anchors="x")"},
        {L"<div id=a><p id=b>x<span id=c>y</span></p>z<a name=d></a></div>", R"(
block 1 container anchors="a"
block 2 paragraph anchors="b\nc"
span text "xy"
block 2 paragraph anchors="d"
span text "z")"},
    });
}

// An img without src is dropped. A data: address is kept as the source with no bytes loaded. A
// missing picture keeps only its alt text. A percentage width is stored negated, while the
// percentage height vanishes. "120px" and " 30" give numbers, "abc" gives nothing, and -4 is kept.
// An image element's href and a recindex attribute also name pictures. An svg image becomes a
// picture, and an empty svg gives nothing.
TEST(Convert, ImagesAndSvg) {
    Check({
        {L"<img alt='no source'><img src='data:image/png;base64,iVBO' alt=d><img src='missing.png' alt=m>", R"(
block 1 paragraph align=centre
span image source="data:image/png;base64,iVBO" "d"
span image "m")"},
        {L"<p><img src=a.png width='50%' height='50%'><img src=a.png width=120px height=' 30'>"
         L"<img src=a.png width=abc height=-4></p>",
         R"(
block 1 paragraph align=centre
span image width=-50 source="a.png" image-hex=504943
span image width=120 height=30 source="a.png" image-hex=504943
span image height=-4 source="a.png" image-hex=504943)"},
        {L"<p><a href='#t'><img src=a.png></a>x</p><image href=b.png /><img recindex=00007>", R"(
link "\10#t"
block 1 paragraph
span image link=0 source="a.png" image-hex=504943
span text "x"
block 1 paragraph align=centre
span image source="b.png" image-hex=504943
span image source="recindex:00007" image-hex=504943)"},
        {L"<svg><g><svg:image xlink:href='c.png'/></g></svg><svg></svg>", R"(
block 1 paragraph align=centre
span image source="c.png" image-hex=504943)"},
    });
}

TEST(Convert, InlineSvgIsSerialised) {
    XNode root;
    ASSERT_TRUE(ParseMarkup(L"<p><svg:svg width=\"10\" xmlns=\"http://www.w3.org/2000/svg\" "
                            L"xmlns:xlink=\"http://www.w3.org/1999/xlink\"><rect x=\"1\" title='a&amp;\"b&lt;'/>"
                            L"<text>1 &lt; 2 'q'</text><use xlink:href=\"#r\"/></svg:svg>"
                            L"<svg width=\"10\"><rect x=\"1\" title='a&amp;\"b&lt;'/><text>1 &lt; 2 'q'</text>"
                            L"<use href=\"#r\"/></svg></p>",
                            root));
    BookChapter chapter;
    ConvertHtmlBody(root, ConvertContext(), chapter, false);
    ASSERT_EQ(chapter.root.children.size(), 1u);
    const std::vector<Span>& spans = chapter.root.children[0].spans;
    ASSERT_EQ(spans.size(), 2u);
    // The namespace declarations of the source arrive as "xmlns" (dropped) and "xlink" (kept
    // under that name); the root gets its own two.
    const std::wstring expected =
        L"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" "
        L"xlink=\"http://www.w3.org/1999/xlink\"><rect x=\"1\" title=\"a&amp;&quot;b&lt;\"></rect>"
        L"<text>1 &lt; 2 'q'</text><use xlink:href=\"#r\"></use></svg>";
    ASSERT_TRUE(spans[0].image);
    // The narrowing copy compares correctly only because the expected markup is ASCII.
    EXPECT_EQ(*spans[0].image, std::string(expected.begin(), expected.end())); // all ASCII
    EXPECT_EQ(spans[0].kind, SpanImage);
    EXPECT_TRUE(spans[0].text.empty());
    EXPECT_EQ(spans[0].width, 0);
    // The source is "svg:", then the FNV-1a hash of the serialised text, ":" and its length in
    // characters. Equal markup therefore always gives an equal source.
    EXPECT_EQ(spans[0].source, L"svg:" + std::to_wstring(Fnv1a64(expected)) + L":" + std::to_wstring(expected.size()));
    EXPECT_EQ(chapter.root.children[0].align, AlignCentre);

    // The second svg differs only in the missing namespace attributes.
    std::wstring second;
    // The second svg, serialised on its own, has to match the bytes stored for the second span.
    SerializeSvg(root.children[0].children[1], second, true);
    EXPECT_EQ(second,
              L"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\">"
              L"<rect x=\"1\" title=\"a&amp;&quot;b&lt;\"></rect><text>1 &lt; 2 'q'</text>"
              L"<use xlink:href=\"#r\"></use></svg>");
    EXPECT_EQ(std::string(*spans[1].image), std::string(second.begin(), second.end()));

    // Two equal pictures share one source; non-ASCII text is stored as UTF-8.
    XNode twice;
    ASSERT_TRUE(ParseMarkup(L"<svg><text>\x00E4</text></svg><svg><text>\x00E4</text></svg>", twice));
    BookChapter c2;
    ConvertHtmlBody(twice, ConvertContext(), c2, false);
    const std::vector<Span>& pair = c2.root.children.at(0).spans;
    ASSERT_EQ(pair.size(), 2u);
    // The same serialised text gives the same hash and length, so the two sources match.
    EXPECT_EQ(pair[0].source, pair[1].source);
    // The UTF-8 bytes C3 A4 are expected for the U+00E4 written in the markup.
    EXPECT_NE(pair[0].image->find("<text>\xC3\xA4</text>"), std::string::npos);
}

TEST(Convert, Fnv1aKnownAnswers) {
    // 64-bit FNV-1a over UTF-16LE: the empty text is the offset basis; "a" continues the published
    // one-byte vector af63dc4c8601ec8c with the zero high byte.
    EXPECT_EQ(Fnv1a64(L""), 14695981039346656037ULL);
    EXPECT_EQ(Fnv1a64(L"a"), 620337896427418084ULL);
    EXPECT_EQ(Fnv1a64(L"<svg/>"), 3870027554252892586ULL);
}

TEST(Convert, ImageLoaders) {
    // Which loader is asked for what, and what becomes the source.
    struct Case {
        const wchar_t* html;
        bool rawLoader;
        const wchar_t* basePath;
        // Each call is written as the loader's prefix followed by the requested string. Calls are
        // joined with '|', so the order of requests is checked too.
        const wchar_t* asked; // loader calls, joined by '|'
        const wchar_t* source;
    } cases[] = {
        {L"<img src='missing.png'>", true, L"", L"raw:missing.png", L""},
        {L"<img src='DATA:x'>", true, L"", L"raw:DATA:x", L"DATA:x"},
        {L"<img src='data:x'>", true, L"", L"", L"data:x"},
        {L"<img src='../img/a.png'>", false, L"OEBPS/text/c.xhtml", L"resource:OEBPS/img/a.png", L"OEBPS/img/a.png"},
        {L"<img src='missing/a.png'>", false, L"", L"resource:missing/a.png", L""},
        {L"<img src='a%20b.png#x'>", false, L"t/c.html", L"resource:t/a b.png", L"t/a b.png"},
    };
    for (const Case& c : cases) {
        std::wstring asked;
        ConvertContext context;
        // Every call goes through here and returns TestPictures' answer, so a "missing" prefix
        // fails in either loader.
        auto record = [&asked](const wchar_t* which, const std::wstring& s) {
            if (!asked.empty()) asked += L'|';
            asked += which + s;
            return TestPictures(s);
        };
        // The raw loader is only set in some cases. Where it is set, the resource loader is not
        // asked in these cases, and a lower-case "data:" address reaches neither loader yet stays
        // the source. Where it is unset, the resource loader gets the path resolved against
        // `basePath`, percent-decoded and without its fragment. A failed load leaves the source
        // empty.
        if (c.rawLoader) context.rawImageLoader = [&](const std::wstring& s) { return record(L"raw:", s); };
        context.resourceLoader = [&](const std::wstring& s) { return record(L"resource:", s); };
        context.basePath = c.basePath;
        XNode root;
        ASSERT_TRUE(ParseMarkup(c.html, root));
        BookChapter chapter;
        ConvertHtmlBody(root, context, chapter, false);
        EXPECT_EQ(asked, c.asked) << c.html;
        ASSERT_EQ(chapter.root.children.size(), 1u) << c.html;
        ASSERT_EQ(chapter.root.children[0].spans.size(), 1u) << c.html;
        EXPECT_EQ(chapter.root.children[0].spans[0].source, c.source) << c.html;
    }
}

// ".." above the root is dropped, and a leading "/" starts from the root. A backslash in the href
// becomes '/', but the base's backslash stays. The query and fragment are cut off, doubled slashes
// collapse (a scheme gets no special treatment), and a trailing slash is removed. An empty href
// gives the base's directory. "%2E%2E" is decoded before ".." is handled, so "a/b/" with
// "%2E%2E/c" gives "a/c".
TEST(Convert, ResolveRelativePath) {
    struct Case {
        const wchar_t* base;
        const wchar_t* href;
        const wchar_t* path;
    } cases[] = {
        {L"OEBPS/text/ch1.xhtml", L"../img/a%20b.png#f", L"OEBPS/img/a b.png"},
        {L"OEBPS/text/ch1.xhtml", L"./a.png", L"OEBPS/text/a.png"},
        {L"OEBPS/text/ch1.xhtml", L"/img/a.png", L"img/a.png"},
        {L"OEBPS/text/ch1.xhtml", L"sub\\pic.png", L"OEBPS/text/sub/pic.png"},
        {L"ch.xhtml", L"../../x.png", L"x.png"},
        {L"a\\b/c.html", L"d.png?v=1#x", L"a\\b/d.png"},
        {L"a/b.html", L"http://x//a.png", L"a/http:/x/a.png"},
        {L"a/b.html", L"x/", L"a/x"},
        {L"a/b.html", L"", L"a"},
        {L"", L"#only", L""},
        {L"a/b/", L"%2E%2E/c", L"a/c"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveRelativePath(c.base, c.href), c.path) << c.base << L" " << c.href;
}

TEST(Convert, DeepTreesFitInAHostStack) {
    // Nesting at the parser's bound, through lists (two Blocks per element), tables, inline
    // elements, pre and svg, converted on a thread with a 1 MiB stack.
    for (const wchar_t* level : {L"<ul><div>", L"<table><td>", L"<b><span>", L"<div><p>", L"<pre><i>",
                                 L"<svg><g>", L"<blockquote><li>"}) {
        std::wstring html;
        // 199 pairs of elements make 398 levels.
        for (int i = 0; i < 199; ++i) html += level; // 398 levels: the parser's bound
        html += L"x<img src=a.png>";
        XNode root;
        ASSERT_TRUE(ParseMarkup(html, root));
        BookChapter chapter;
        ConvertContext context;
        context.rawImageLoader = TestPictures;
        EXPECT_TRUE(testutil::RunWithStack(testutil::kHostStack, [&] {
            ConvertHtmlBody(root, context, chapter, false);
        })) << level;
        std::wstring text;
        FlattenBlockText(chapter.root, text);
        // Inside an svg the text becomes part of the serialised picture, not block text, so that
        // level has no 'x' to find.
        if (std::wstring(level) != L"<svg><g>") {
            EXPECT_NE(text.find(L'x'), std::wstring::npos) << level;
        }
    }
}

// A document of more elements than the parser is asked to make is cut before the next start tag (the parse
// says so, the tree does not), and its chapter ends with a line saying that the rest is left out (in the
// interface language); a document of exactly that many elements is whole.
TEST(Convert, DocumentsBeyondTheElementBoundAreCut) {
    // The test runs again in a child process in German (see the last line). In the child only the
    // first half runs, so the rerun does not start another.
    const bool german = testutil::InLanguageChild();
    const wchar_t* notice = german
                                ? L"Der Rest dieses Kapitels ist ausgelassen: es besteht aus mehr als 300.000 Elementen."
                                : L"The rest of this chapter is left out: it is made of more than 300,000 elements.";
    XNode root;
    bool cut = false;
    // With a bound of 2 elements the third p is cut. The text nodes between the paragraphs are not
    // elements, so "x" and "y" survive.
    ASSERT_TRUE(ParseMarkupWithin(L"<p>a</p>x<p>b</p>y<p>c</p>", root, 2, &cut));
    EXPECT_TRUE(cut);
    ASSERT_EQ(root.children.size(), 4u); // p, "x", p, "y"
    ConvertContext context;
    BookChapter chapter;
    ConvertHtmlBody(root, context, chapter, cut);
    std::wstring text;
    FlattenBlockText(chapter.root, text);
    // Loose "x" and "y" become paragraphs of their own, so the flattened text has one line per
    // paragraph and then the notice.
    EXPECT_EQ(text, std::wstring(L"a\nx\nb\ny\n") + notice + L"\n");
    EXPECT_EQ(chapter.root.children.back().spans.at(0).style, StyleItalic);
    if (german) return;

    ASSERT_TRUE(ParseMarkupWithin(L"<p>a</p><p>b</p>", root, 2, &cut));
    EXPECT_FALSE(cut);
    EXPECT_EQ(root.children.size(), 2u);
    BookChapter whole;
    ConvertHtmlBody(root, context, whole, cut);
    EXPECT_EQ(whole.root.children.size(), 2u);
    // Reruns this test in a German child, which checks the German notice.
    EXPECT_TRUE(testutil::RunCurrentTestInLanguage(L"de"));
}

// A page of a million tiny paragraphs: the reader makes at most its bound of elements, so that opening
// it and loading its chapter stay within a small budget (the whole page would take several times that).
TEST(Convert, APageOfCountlessParagraphsStaysWithinABudget) {
    testutil::TempDir dir(L"cvp");
    std::string html = "<html><body>";
    for (int i = 0; i < 1000000; ++i) html += "<p>x</p>";
    const std::wstring path = dir.Write(L"many.html", html + "<p>last</p></body></html>");
    // Swapping with an empty string frees the text's memory, which clear() would keep. The million
    // paragraphs built above are then not counted against the budget.
    std::string().swap(html);
    // 300u << 20 is 300 MiB.
    testutil::AllocationBudget budget(300u << 20);
    HtmlBook book;
    ASSERT_TRUE(book.Open(path));
    BookChapter chapter;
    ASSERT_TRUE(book.LoadChapter(0, chapter));
    EXPECT_FALSE(budget.Refused()) << budget.Peak();
    // The paragraphs of the elements after html and body, and the line.
    ASSERT_EQ(chapter.root.children.size(), kMaxChapterElements - 2 + 1);
    EXPECT_EQ(chapter.root.children.back().spans.at(0).text,
              L"The rest of this chapter is left out: it is made of more than 300,000 elements.");
}
