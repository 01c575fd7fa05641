// The DOCX importer through OfficeBook: snippets of documents against the expected chapters in the book
// notation, for styles and numbering, the block walk, inline content, drawings and notes; the package
// parts and properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/office/office_test_util.h"

using docxtest::Docx;
using docxtest::Li;
using docxtest::Nested;
using docxtest::P;
using docxtest::Rel;

namespace {

// One row of a snippet table: styles and numbering are extras that Styles and Numbering wrap into
// full parts, and body becomes the content of the main part.
struct Snippet {
    const char* name;
    std::string styles;    // extra styles
    std::string numbering; // extra numbering
    std::string body;
    std::string expected;  // book notation
};

// Each case starts from a copy of base but always replaces its styles and numbering parts, so only
// the other parts of base, such as relationships, notes and extra files, carry over. Every case is
// compared in full, with its name in the failure message.
void RunSnippets(const std::vector<Snippet>& cases, const Docx& base) {
    for (const Snippet& c : cases) {
        Docx d = base;
        d.styles = docxtest::Styles(c.styles);
        d.numbering = docxtest::Numbering(c.numbering);
        d.body = c.body;
        EXPECT_EQ(officetest::OpenContent(d.Build()), officetest::Expected(c.expected)) << c.name;
    }
}

// The run properties element is written even when props is empty, and xml:space="preserve" keeps
// the leading and trailing spaces of the text.
std::string RunOf(const std::string& props, const std::string& text) {
    return "<w:r><w:rPr>" + props + "</w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// The pPr element is left out entirely when no properties are given.
std::string Para(const std::string& inner, const std::string& pPr = "") {
    return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + inner + "</w:p>";
}

// Wraps the content in a VML shape text box inside its own run, ready to be placed in a paragraph.
std::string TextBox(const std::string& content) {
    return "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + content +
           "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
}


} // namespace

TEST(DocxStyles, SnippetsAgainstChapters) {
    // The two lines every list item adds: the item at depth 2 and its paragraph at depth 3.
    // Counters run per level: after a return to level 0, the next level-1 list starts again with
    // no start value, and a start element on the level shows up as start=4.
    const char* item = "block 2 item\nblock 3 paragraph\n";
    // The expected chapters pin these rules: heading style names match in any case; an id like
    // Heading3 counts when the name does not; a bare Heading and heading 0 stay plain; heading 9
    // clamps to level 6; outline level n gives heading level n+1, and 9 gives none; basedOn passes
    // headings and run properties on and stops on loops; a heading style drops its numbering; a
    // direct b=0 overrides the bold of a character style.
    std::vector<Snippet> cases = {
        {"a heading name in any case", "<w:style w:styleId=\"Big\"><w:name w:val=\"HEADING 3\"/></w:style>", "",
         P("A", "Big"), "chapter \"A\"\nblock 1 heading level=3 anchors=\"ofh0\"\nspan text \"A\""},
        {"a heading id without a usable name",
         "<w:style w:styleId=\"Heading3\"><w:name w:val=\"Fancy\"/></w:style>", "", P("B", "Heading3"),
         "chapter \"B\"\nblock 1 heading level=3 anchors=\"ofh0\"\nspan text \"B\""},
        {"heading alone and heading 0 are no headings",
         "<w:style w:styleId=\"H\"><w:name w:val=\"Heading\"/></w:style>"
         "<w:style w:styleId=\"H0\"><w:name w:val=\"heading 0\"/></w:style>",
         "", P("x", "H") + P("y", "H0"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"x\"\nblock 1 paragraph\nspan text \"y\""},
        {"heading 9 is level 6", "<w:style w:styleId=\"N\"><w:name w:val=\"heading 9\"/></w:style>", "", P("n", "N"),
         "chapter \"n\"\nblock 1 heading level=6 anchors=\"ofh0\"\nspan text \"n\""},
        {"outline levels of styles",
         "<w:style w:styleId=\"O1\"><w:name w:val=\"Outline\"/><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr></w:style>"
         "<w:style w:styleId=\"O9\"><w:name w:val=\"Nine\"/><w:pPr><w:outlineLvl w:val=\"9\"/></w:pPr></w:style>",
         "", P("x", "O1") + P("y", "O9"),
         "chapter \"x\"\nblock 1 heading level=2 anchors=\"ofh0\"\nspan text \"x\"\nblock 1 paragraph\nspan text \"y\""},
        {"based on a level-2 heading",
         "<w:style w:styleId=\"Sub\"><w:name w:val=\"Sub\"/><w:basedOn w:val=\"Heading2\"/></w:style>", "",
         P("s", "Sub"), "chapter \"s\"\nblock 1 heading level=2 anchors=\"ofh0\"\nspan text \"s\""},
        {"based on itself",
         "<w:style w:styleId=\"Loop\"><w:name w:val=\"Loop\"/><w:basedOn w:val=\"Loop\"/><w:rPr><w:i/></w:rPr></w:style>"
         "<w:style w:styleId=\"A\"><w:name w:val=\"A\"/><w:basedOn w:val=\"B\"/></w:style>"
         "<w:style w:styleId=\"B\"><w:name w:val=\"B\"/><w:basedOn w:val=\"A\"/><w:rPr><w:b/></w:rPr></w:style>",
         "", P("l", "Loop") + P("a", "A"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=italic \"l\"\nblock 1 paragraph\nspan text style=bold \"a\""},
        {"a heading style loses its numbering",
         "<w:style w:styleId=\"NH\"><w:name w:val=\"heading 2\"/><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr>"
         "</w:pPr></w:style>",
         "", P("h", "NH"), "chapter \"h\"\nblock 1 heading level=2 anchors=\"ofh0\"\nspan text \"h\""},
        {"a direct property after the character style",
         "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:name w:val=\"Strong\"/><w:rPr><w:b/></w:rPr></w:style>",
         "",
         Para(RunOf("<w:rStyle w:val=\"Strong\"/><w:b w:val=\"0\"/>", "x") + RunOf("<w:rStyle w:val=\"Strong\"/>", "y")),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"x\"\nspan text style=bold \"y\""},
        {"underline and highlight", "", "",
         Para(RunOf("<w:u w:val=\"single\"/>", "a") + RunOf("<w:u/>", "b") + RunOf("<w:u w:val=\"none\"/>", "c") +
              RunOf("<w:highlight w:val=\"yellow\"/>", "d") + RunOf("<w:highlight w:val=\"none\"/>", "e") +
              RunOf("<w:vertAlign w:val=\"superscript\"/><w:strike/>", "f") + RunOf("<w:vertAlign w:val=\"subscript\"/>", "g")),
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=underline \"ab\"\nspan text \"c\"\nspan text style=mark "
         "\"d\"\nspan text \"e\"\nspan text style=strike+super \"f\"\nspan text style=sub \"g\""},
        {"fonts set and clear teletype", "<w:style w:styleId=\"Pre\"><w:name w:val=\"HTML Preformatted\"/></w:style>",
         "",
         Para("<w:r><w:t>a</w:t></w:r>" + RunOf("<w:rFonts w:ascii=\"Arial\"/>", "b") + RunOf("<w:rFonts/>", "c"),
              "<w:pStyle w:val=\"Pre\"/>") +
             Para(RunOf("<w:rFonts w:hAnsi=\"Consolas\"/>", "d")),
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=teletype \"a\"\nspan text \"b\"\nspan text "
         "style=teletype \"c\"\nblock 1 paragraph\nspan text style=teletype \"d\""},
        {"caption and code styles",
         "<w:style w:styleId=\"Cap\"><w:name w:val=\"caption\"/></w:style><w:style w:styleId=\"C\"><w:name "
         "w:val=\"Code\"/></w:style>",
         "", P("c", "Cap") + P("k", "C"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=italic \"c\"\nblock 1 paragraph\nspan text style=teletype "
         "\"k\""},
        {"number formats",
         "",
         "<w:abstractNum w:abstractNumId=\"30\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"lowerRoman\"/></w:lvl></w:abstractNum>"
         "<w:abstractNum w:abstractNumId=\"40\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"none\"/></w:lvl></w:abstractNum>"
         "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"30\"/></w:num><w:num w:numId=\"5\"><w:abstractNumId "
         "w:val=\"40\"/></w:num>",
         Li("a", 4, 0) + Li("b", 5, 0) + Li("c", 2, 0),
         std::string("chapter \"doc\"\nblock 1 list ordered tight\n") + item + "span text \"a\"\nblock 1 list tight\n" +
             item + "span text \"b\"\nblock 1 list tight\n" + item + "span text \"c\""},
        {"counters per level and a start",
         "",
         "<w:abstractNum w:abstractNumId=\"50\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"4\"/><w:numFmt "
         "w:val=\"decimal\"/></w:lvl></w:abstractNum><w:num w:numId=\"6\"><w:abstractNumId w:val=\"50\"/></w:num>",
         Li("a", 1, 0) + Li("b", 1, 1) + Li("c", 1, 1) + Li("d", 1, 0) + Li("e", 1, 1) + Li("f", 6, 0),
         "chapter \"doc\"\nblock 1 list ordered tight\nblock 2 item\nblock 3 paragraph\nspan text \"a\"\n"
         "block 3 list ordered tight\nblock 4 item\nblock 5 paragraph\nspan text \"b\"\nblock 4 item\nblock 5 paragraph\n"
         "span text \"c\"\nblock 2 item\nblock 3 paragraph\nspan text \"d\"\nblock 3 list ordered tight\nblock 4 item\n"
         "block 5 paragraph\nspan text \"e\"\nblock 1 list ordered tight start=4\n" +
             std::string(item) + "span text \"f\""},
        {"a list that resumes counts on; another instance counts apart", "", "",
         Li("a", 1, 0) + P("x") + Li("b", 1, 0) + Li("c", 3, 0),
         std::string("chapter \"doc\"\nblock 1 list ordered tight\n") + item +
             "span text \"a\"\nblock 1 paragraph\nspan text \"x\"\nblock 1 list ordered tight start=2\n" + item +
             "span text \"b\"\nblock 1 list ordered tight\n" + item + "span text \"c\""},
        {"own numbering instance 0",
         "<w:style w:styleId=\"Listy\"><w:name w:val=\"Listy\"/><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr>"
         "</w:pPr></w:style>",
         "",
         Para("<w:r><w:t>x</w:t></w:r>", "<w:pStyle w:val=\"Listy\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr>") +
             P("y", "Listy") + Li("z", 77, 0),
         std::string("chapter \"doc\"\nblock 1 paragraph\nspan text \"x\"\nblock 1 list ordered tight\n") + item +
             "span text \"y\"\nblock 1 paragraph\nspan text \"z\""},
    };
    // In the default package, instance 1 is ordered, instance 2 unordered, and instance 3 counts
    // apart from 1. A single or bare underline merges into one span, and none clears it. The Pre
    // style sets teletype, the font on b clears it, an empty rFonts keeps it, and the font on d
    // sets it. A numFmt of none gives an unordered list, while instance 0 and the unknown instance
    // 77 give plain paragraphs. The chapter takes its name from the first heading, or doc when
    // there is none.
    RunSnippets(cases, Docx());
}

TEST(DocxBlocks, SnippetsAgainstChapters) {
    // Lengths on both sides of the heading bound: the 250-character heading is kept, and the
    // 251-character one becomes a plain paragraph.
    const std::string a250(250, 'a'), b251(251, 'b');
    // One text box holding a single paragraph, shared by two cases.
    const std::string box = TextBox(P("boxed"));
    // A blank paragraph, whether it holds spaces, a tab or no-break space character, w:tab or
    // w:br, gives no block. It hands its bookmarks, along with one that stands between paragraphs,
    // to the next paragraph. _GoBack bookmarks never become anchors. A direct outline level of 0
    // makes a heading and 9 does not. Title is centred and bold whatever its jc says, both means
    // justify, and each Quote paragraph gets its own quote block.
    std::vector<Snippet> cases = {
        {"blank paragraphs pass their bookmarks on", "", "",
         Para("<w:bookmarkStart w:id=\"0\" w:name=\"mark\"/><w:r><w:t xml:space=\"preserve\"> &#9;&#160;</w:t>"
              "<w:tab/><w:br/></w:r>") +
             "<w:bookmarkStart w:id=\"1\" w:name=\"second\"/>" + P("next"),
         "chapter \"doc\"\nblock 1 paragraph anchors=\"mark\\nsecond\"\nspan text \"next\""},
        {"_GoBack is no anchor", "", "",
         "<w:bookmarkStart w:id=\"1\" w:name=\"_GoBack\"/>" +
             Para("<w:bookmarkStart w:id=\"2\" w:name=\"_GoBack\"/><w:r><w:t>x</w:t></w:r>"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"x\""},
        {"headings of 250 and 251 characters", "", "", P(a250, "Heading1") + P(b251, "Heading1"),
         "chapter \"" + a250 + "\"\nblock 1 heading level=1 anchors=\"ofh0\"\nspan text \"" + a250 +
             "\"\nblock 1 paragraph\nspan text \"" + b251 + "\""},
        {"direct outline levels", "", "",
         Para("<w:r><w:t>x</w:t></w:r>", "<w:outlineLvl w:val=\"9\"/>") +
             Para("<w:r><w:t>y</w:t></w:r>", "<w:outlineLvl w:val=\"0\"/>"),
         "chapter \"y\"\nblock 1 paragraph\nspan text \"x\"\nblock 1 heading level=1 anchors=\"ofh0\"\nspan text \"y\""},
        {"a title is centred and bold", "", "",
         Para("<w:r><w:t>T</w:t></w:r>", "<w:pStyle w:val=\"Title\"/><w:jc w:val=\"right\"/>") +
             Para("<w:r><w:t>R</w:t></w:r>", "<w:jc w:val=\"both\"/>"),
         "chapter \"doc\"\nblock 1 paragraph align=centre\nspan text style=bold \"T\"\nblock 1 paragraph "
         "align=justify\nspan text \"R\""},
        {"two quote paragraphs", "", "", P("a", "Quote") + P("b", "Quote"),
         "chapter \"doc\"\nblock 1 quote\nblock 2 paragraph\nspan text \"a\"\nblock 1 quote\nblock 2 paragraph\nspan "
         "text \"b\""},
        {"a paragraph of only a text box", "", "", Para(box) + P("after"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"boxed\"\nblock 1 paragraph\nspan text \"after\""},
        {"a numbered paragraph with a text box ends its list", "", "",
         Li("a", 1, 0) +
             Para("<w:r><w:t>b</w:t></w:r>" + box, "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>") +
             Li("c", 1, 0),
         "chapter \"doc\"\nblock 1 list ordered tight\nblock 2 item\nblock 3 paragraph\nspan text \"a\"\nblock 2 "
         "item\nblock 3 paragraph\nspan text \"b\"\nblock 1 paragraph\nspan text \"boxed\"\nblock 1 list ordered "
         "tight start=3\nblock 2 item\nblock 3 paragraph\nspan text \"c\""},
        {"tables: header rows, empty cells and rows", "", "",
         "<w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:tcPr/>" + P("a") +
             "</w:tc><w:tc></w:tc></w:tr><w:tr><w:trPr><w:tblHeader w:val=\"0\"/></w:trPr><w:tc>" + P("h") +
             Li("l", 2, 0) + "</w:tc></w:tr><w:tr></w:tr></w:tbl><w:tbl></w:tbl>",
         "chapter \"doc\"\nblock 1 table\nblock 2 row\nblock 3 cell\nblock 4 paragraph\nspan text \"a\"\nblock 3 "
         "cell\nblock 4 paragraph\nblock 2 row\nblock 3 cell header-cell\nblock 4 paragraph\nspan text \"h\"\nblock 4 "
         "list tight\nblock 5 item\nblock 6 paragraph\nspan text \"l\"\nblock 2 row"},
        {"content controls and insertions", "", "",
         "<w:sdt><w:sdtPr/><w:sdtContent>" + P("s") + "</w:sdtContent></w:sdt><w:ins>" + P("i") +
             "</w:ins><w:customXml>" + P("c") + "</w:customXml><w:del>" + P("d") + "</w:del>",
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"s\"\nblock 1 paragraph\nspan text \"i\"\nblock 1 "
         "paragraph\nspan text \"c\""},
    };
    // A paragraph holding only a text box yields just the paragraph of the box. In a numbered
    // paragraph, the box is lifted out after it and ends the list, so the next item opens a new
    // list with start=3. An empty cell still gets an empty paragraph, a row without cells stays,
    // and an empty table leaves nothing. Content controls, insertions and customXml pass their
    // paragraphs through, while deleted paragraphs vanish.
    RunSnippets(cases, Docx());
}

TEST(DocxBlocks, ContainersDeeperThan24YieldNothing) {
    // Tables serve as the container here; 24 and 25 sit on either side of the depth named in the
    // test, and NestedTablesExpected supplies the notation for each depth.
    const std::string row = "<w:tbl><w:tr><w:tc>", end = "</w:tc></w:tr></w:tbl>";
    for (int levels : {24, 25}) {
        Docx d;
        d.body = Nested(levels, row, end, P("deep"));
        EXPECT_EQ(officetest::OpenContent(d.Build()), officetest::NestedTablesExpected(levels, "deep")) << levels;
    }
}

TEST(DocxInline, SnippetsAgainstChapters) {
    Docx base;
    // rId5 is external and rId6 points inside the package; the expected output shows that an
    // internal relationship target alone makes no link.
    base.documentRels = Rel("rId5", "hyperlink", "http://example.com/a", "External") +
                        Rel("rId6", "hyperlink", "other.xml");
    // This note lets the hidden-run case show that a hidden reference adds no Notes chapter.
    base.footnotes = docxtest::Notes("footnote", {{"1", P("note")}});
    // Complex field markers, each in its own run, so the cases can split a field over many runs.
    const std::string begin = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>";
    const std::string separate = "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
    const std::string end = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    // Instruction text in its own run; several such runs read as one joined instruction, as the
    // case split into HYPER and LINK shows.
    auto instr = [](const std::string& text) {
        return "<w:r><w:instrText xml:space=\"preserve\">" + text + "</w:instrText></w:r>";
    };
    // Links are listed once, in order of first use, and spans refer to them by index. An r:id with
    // an anchor joins the two with #, and an anchor alone makes an in-document link. Underlines
    // inside links are dropped. A PAGEREF field inside a TOC hyperlink adds its text to the link,
    // and the TOC field closes in a later paragraph.
    std::vector<Snippet> cases = {
        {"hyperlinks", "", "",
         Para("<w:hyperlink r:id=\"rId5\" w:anchor=\"top\"><w:r><w:t>ext</w:t></w:r></w:hyperlink>"
              "<w:hyperlink w:anchor=\"target\"><w:r><w:t>in</w:t></w:r></w:hyperlink>"
              "<w:hyperlink r:id=\"rId6\"><w:r><w:t>plain</w:t></w:r></w:hyperlink>"
              "<w:hyperlink r:id=\"rId5\"><w:r><w:t>bare</w:t></w:r></w:hyperlink>") +
             Para("<w:bookmarkStart w:id=\"3\" w:name=\"target\"/><w:r><w:t>T</w:t></w:r>"),
         "chapter \"doc\"\nlink \"http://example.com/a#top\"\nlink \"\\10#target\"\nlink \"http://example.com/a\"\n"
         "block 1 paragraph\nspan text link=0 \"ext\"\nspan text link=1 \"in\"\nspan text \"plain\"\nspan text link=2 "
         "\"bare\"\nblock 1 paragraph anchors=\"target\"\nspan text \"T\""},
        {"a complex hyperlink field split over runs", "", "",
         Para(begin + instr(" HYPER") + instr("LINK \"http://x.org/\"") + separate +
              RunOf("<w:u w:val=\"single\"/>", "site") + end + "<w:r><w:t xml:space=\"preserve\"> after</w:t></w:r>"),
         "chapter \"doc\"\nlink \"http://x.org/\"\nblock 1 paragraph\nspan text link=0 \"site\"\nspan text \" after\""},
        {"a table of contents entry", "", "",
         Para(begin + instr(" TOC \\o \"1-3\" \\h ") + separate) +
             Para(begin + instr(" HYPERLINK \\l \"_Toc1\" ") + separate + "<w:r><w:t>Entry</w:t></w:r>" +
                  "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>" + instr(" PAGEREF _Toc1 \\h ") + separate +
                  "<w:r><w:t>7</w:t></w:r>" + end + end) +
             Para(end) + Para("<w:bookmarkStart w:name=\"_Toc1\"/><w:r><w:t>Body</w:t></w:r>"),
         "chapter \"doc\"\nlink \"\\10#_Toc1\"\nblock 1 paragraph\nspan text link=0 \"Entry7\"\nblock 1 paragraph "
         "anchors=\"_Toc1\"\nspan text \"Body\""},
        {"a simple field", "", "",
         Para("<w:fldSimple w:instr=\" HYPERLINK &quot;http://s.org/&quot; \"><w:r><w:t>s</w:t></w:r></w:fldSimple>"
              "<w:fldSimple w:instr=\" PAGE \"><w:r><w:t>3</w:t></w:r></w:fldSimple>"),
         "chapter \"doc\"\nlink \"http://s.org/\"\nblock 1 paragraph\nspan text link=0 \"s\"\nspan text \"3\""},
        {"a hidden run adds neither text nor note", "", "",
         Para("<w:r><w:t>seen</w:t></w:r><w:r><w:rPr><w:vanish/></w:rPr><w:t>hidden</w:t><w:footnoteReference "
              "w:id=\"1\"/></w:r>"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"seen\""},
        {"breaks", "", "",
         Para("<w:r><w:t>a</w:t><w:br w:type=\"page\"/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:t>d</w:t>"
              "<w:br w:type=\"textWrapping\"/><w:noBreakHyphen/><w:tab/><w:t>e</w:t></w:r>"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"ab\"\nspan break\nspan text \"c\"\nspan break\nspan text "
         "\"d\"\nspan break\nspan text \"-\\u00a0\\u00a0\\u00a0\\u00a0e\""},
        {"equal runs merge; links carry no underline", "", "",
         Para(RunOf("<w:b/>", "one ") + RunOf("<w:b/>", "two") +
              "<w:hyperlink r:id=\"rId5\">" + RunOf("<w:u w:val=\"single\"/>", "link") + "</w:hyperlink>"),
         "chapter \"doc\"\nlink \"http://example.com/a\"\nblock 1 paragraph\nspan text style=bold \"one two\"\nspan "
         "text link=0 \"link\""},
        {"tracked changes", "", "",
         Para("<w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins><w:r><w:t xml:space=\"preserve\">in "
              "</w:t></w:r></w:ins><w:moveFrom><w:r><w:t>away</w:t></w:r></w:moveFrom><w:moveTo><w:r><w:t>here</w:t>"
              "</w:r></w:moveTo><w:smartTag><w:r><w:t>!</w:t></w:r></w:smartTag>"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"in here!\""},
        {"math text", "", "",
         Para("<w:r><w:t xml:space=\"preserve\">so </w:t></w:r><m:oMath><m:r><m:t>x</m:t></m:r><m:r><m:t "
              "xml:space=\"preserve\"> =  y</m:t></m:r></m:oMath>"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"so x = y\""},
    };
    // A page break adds nothing between texts, while w:br, w:cr and text-wrapping breaks each give
    // a break span. noBreakHyphen gives a hyphen and w:tab four no-break spaces. Deleted and
    // moved-from text is dropped; inserted, moved-to and smart-tag text is kept. Math text is read
    // as plain text with runs of spaces collapsed, so " =  y" becomes " = y".
    RunSnippets(cases, base);
}

TEST(DocxDrawings, SnippetsAgainstChapters) {
    Docx base;
    // rId8 is external and rId10 points to a metafile; rId99, used below, has no relationship at
    // all.
    base.documentRels = Rel("rId7", "image", "media/a.png") + Rel("rId8", "image", "http://e.org/x.png", "External") +
                        Rel("rId9", "image", "media/b.png") + Rel("rId10", "image", "media/c.emf");
    // The image-hex values in imageA and imageB are these four stored bytes written in hex.
    base.extra = {{"word/media/a.png", "PNGa"}, {"word/media/b.png", "PNGb"}, {"word/media/c.emf", "EMF!"}};
    // Note 3 holds a table whose cell references note 4, and note 5 ends with a bookmark after its
    // paragraph.
    base.footnotes = docxtest::Notes(
        "footnote", {{"1", P("Note one")},
                     {"2", P("F")},
                     {"3", "<w:tbl><w:tr><w:tc>" +
                               Para("<w:r><w:t>cell</w:t><w:footnoteReference w:id=\"4\"/></w:r>") +
                               "</w:tc></w:tr></w:tbl>"},
                     {"4", P("inner")},
                     {"5", P("N") + "<w:bookmarkStart w:id=\"9\" w:name=\"tail\"/>"}});
    // Footnotes and endnotes share one number sequence: in the expected output the footnote is 1
    // and the endnote 2.
    base.endnotes = docxtest::Notes("endnote", {{"1", P("E")}});
    // cx is the width in EMU and varies by case, while cy is fixed; descr becomes the quoted alt
    // text in the expected spans.
    auto drawingElement = [](const std::string& cx, const std::string& blips) {
        return "<w:drawing><wp:inline><wp:extent cx=\"" + cx +
               "\" cy=\"9525\"/><wp:docPr id=\"1\" name=\"P\" descr=\"alt\"/><a:graphic><a:graphicData>" + blips +
               "</a:graphicData></a:graphic></wp:inline></w:drawing>";
    };
    auto drawing = [&](const std::string& cx, const std::string& blips) {
        return "<w:r>" + drawingElement(cx, blips) + "</w:r>";
    };
    const std::string blipA = "<pic:pic><pic:blipFill><a:blip r:embed=\"rId7\"/></pic:blipFill></pic:pic>";
    const std::string blipB = "<pic:pic><pic:blipFill><a:blip r:embed=\"rId9\"/></pic:blipFill></pic:pic>";
    const std::string imageA = "source=\"word/media/a.png\" image-hex=504e4761";
    const std::string imageB = "source=\"word/media/b.png\" image-hex=504e4762";
    // A VML picture of b.png; unlike drawings, it carries no alt text in the expected spans.
    const std::string vmlElementB = "<w:pict><v:shape><v:imagedata r:id=\"rId9\" o:title=\"\"/></v:shape></w:pict>";
    const std::string vmlB = "<w:r>" + vmlElementB + "</w:r>";
    const std::string box = TextBox(P("inside"));
    // Widths are cx divided by 9525 EMU per pixel, then capped: 1905000 gives 200, 95250000 would
    // give 10000 and is held at 4000, and 2^63, past the int64 range, also gives 4000. A group
    // gives each picture without a width, and a cx of 0 gives none. In VML, an external or unknown
    // relationship adds nothing, and a metafile keeps its source but no data. AlternateContent
    // takes its Choice, falls back to a lone Fallback, and gives nothing when empty.
    std::vector<Snippet> cases = {
        {"extents", "", "",
         Para(drawing("1905000", blipA)) + Para(drawing("95250000", blipA)) + Para(drawing("9223372036854775808", blipB)),
         "chapter \"doc\"\nblock 1 paragraph\nspan image width=200 " + imageA +
             " \"alt\"\nblock 1 paragraph\nspan image width=4000 " + imageA +
             " \"alt\"\nblock 1 paragraph\nspan image width=4000 " + imageB + " \"alt\""},
        {"a group of two pictures", "", "", Para(drawing("1905000", blipA + blipB)),
         "chapter \"doc\"\nblock 1 paragraph\nspan image " + imageA + " \"alt\"\nspan image " + imageB + " \"alt\""},
        {"VML, linked and metafile pictures", "", "",
         Para(vmlB + "<w:r><w:pict><v:shape><v:imagedata r:id=\"rId8\"/></v:shape></w:pict></w:r>" +
              "<w:r><w:pict><v:shape><v:imagedata r:id=\"rId10\"/></v:shape></w:pict></w:r>" +
              "<w:r><w:pict><v:shape><v:imagedata r:id=\"rId99\"/></v:shape></w:pict></w:r>"),
         "chapter \"doc\"\nblock 1 paragraph\nspan image " + imageB +
             "\nspan image source=\"word/media/c.emf\""},
        {"alternate content takes its choice", "", "",
         Para("<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">" + drawingElement("0", blipA) +
              "</mc:Choice><mc:Fallback>" + vmlElementB + "</mc:Fallback></mc:AlternateContent></w:r>" +
              "<w:r><mc:AlternateContent><mc:Fallback>" + vmlElementB +
              "</mc:Fallback></mc:AlternateContent></w:r><w:r><mc:AlternateContent/></w:r>"),
         "chapter \"doc\"\nblock 1 paragraph\nspan image " + imageA + " \"alt\"\nspan image " + imageB},
        {"a text box follows its paragraph", "", "", Para("<w:r><w:t>anchor</w:t></w:r>" + box) + P("next"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"anchor\"\nblock 1 paragraph\nspan text \"inside\"\nblock 1 "
         "paragraph\nspan text \"next\""},
        {"a text box at depth 12",
         "", "", Nested(12, "<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", Para("<w:r><w:t>a</w:t></w:r>" + box)),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"a\"\nblock 1 paragraph\nspan text \"inside\""},
        {"a text box at depth 13 is dropped",
         "", "", Nested(13, "<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", Para("<w:r><w:t>a</w:t></w:r>" + box)),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"a\""},
        {"a note referenced twice", "", "",
         Para("<w:r><w:t>a</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r><w:t>b</w:t></w:r>"
              "<w:r><w:footnoteReference w:id=\"1\"/></w:r>"),
         "chapter \"doc\"\nlink \"\\11#fn1\"\nblock 1 paragraph\nspan text \"a\"\nspan text style=super link=0 "
         "\"1\"\nspan text \"b\"\nspan text style=super link=0 \"1\"\nchapter \"Notes\"\nblock 1 container "
         "anchors=\"fn1\"\nblock 2 paragraph\nspan text style=super \"1\"\nspan text \" \"\nspan text \"Note one\""},
        {"a footnote and an endnote", "", "",
         Para("<w:r><w:t>x</w:t><w:footnoteReference w:id=\"2\"/><w:endnoteReference w:id=\"1\"/></w:r>"),
         "chapter \"doc\"\nlink \"\\11#fn2\"\nlink \"\\11#en1\"\nblock 1 paragraph\nspan text \"x\"\nspan text "
         "style=super link=0 \"1\"\nspan text style=super link=1 \"2\"\nchapter \"Notes\"\nblock 1 container "
         "anchors=\"fn2\"\nblock 2 paragraph\nspan text style=super \"1\"\nspan text \" \"\nspan text \"F\"\nblock 1 "
         "container anchors=\"en1\"\nblock 2 paragraph\nspan text style=super \"2\"\nspan text \" \"\nspan text \"E\""},
        {"a reference in a table of a note is dropped; missing notes add nothing", "", "",
         Para("<w:r><w:t>x</w:t><w:footnoteReference w:id=\"3\"/><w:footnoteReference w:id=\"99\"/></w:r>"),
         "chapter \"doc\"\nlink \"\\11#fn3\"\nblock 1 paragraph\nspan text \"x\"\nspan text style=super link=0 "
         "\"1\"\nchapter \"Notes\"\nblock 1 container anchors=\"fn3\"\nblock 2 paragraph\nspan text style=super "
         "\"1\"\nspan text \" \"\nblock 2 table\nblock 3 row\nblock 4 cell\nblock 5 paragraph\nspan text \"cell\""},
        {"bookmarks of a note stay in the note", "", "",
         Para("<w:r><w:t>x</w:t><w:footnoteReference w:id=\"5\"/></w:r>") + P("after"),
         "chapter \"doc\"\nlink \"\\11#fn5\"\nblock 1 paragraph\nspan text \"x\"\nspan text style=super link=0 "
         "\"1\"\nblock 1 paragraph\nspan text \"after\"\nchapter \"Notes\"\nblock 1 container anchors=\"fn5\"\nblock "
         "2 paragraph\nspan text style=super \"1\"\nspan text \" \"\nspan text \"N\""},
    };
    // Text boxes are kept twelve content controls deep and dropped at thirteen. A note referenced
    // twice is listed once, with the same number on both references. A reference inside the table
    // of a note and a missing note add nothing. The bookmark at the end of note 5 does not anchor
    // the paragraph that follows in the body.
    RunSnippets(cases, base);
}

TEST(DocxPackage, PartsAndProperties) {
    struct Case {
        const char* name;
        Docx docx;
        const char* expected;
    };
    // Without package relationships, the main part is still found and read.
    Docx noRels;
    noRels.packageRels = false;
    noRels.body = P("plain");
    Docx rooted;
    // A main path with a leading slash still resolves from the package root.
    rooted.mainPath = "/content/main.xml";
    rooted.styles = docxtest::Styles();
    rooted.body = P("R", "Heading1");
    Docx atRoot;
    atRoot.mainPath = "main.xml";
    atRoot.styles = docxtest::Styles();
    // The fourth argument written in capitals still yields the external link.
    atRoot.documentRels = Rel("rId1", "hyperlink", "http://r.org/", "EXTERNAL");
    atRoot.body = "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:hyperlink r:id=\"rId1\"><w:r><w:t>Top</w:t>"
                  "</w:r></w:hyperlink></w:p>";
    Docx props;
    props.body = P("x");
    // When the title repeats, the last one is kept and its double space collapsed. Subject and
    // keywords join into one meta entry, the created time keeps only its date, and lastModifiedBy
    // does not appear.
    props.core = "<dc:title>First</dc:title><dc:title>Second  title</dc:title><dc:creator>Ann Author</dc:creator>"
                 "<dc:subject>Sub</dc:subject><cp:keywords>k1, k2</cp:keywords><dc:description>About</dc:description>"
                 "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-03-05T10:11:12Z</dcterms:created>"
                 "<dc:language>de-DE</dc:language><cp:lastModifiedBy>Nobody</cp:lastModifiedBy>";
    // The application name becomes meta 7; with no heading, the chapter is named after the title.
    props.extra = {{"docProps/app.xml", "<Properties><Application>Writer 1.0</Application></Properties>"}};
    std::vector<Case> cases = {
        {"no package relationships", noRels, "chapter \"doc\"\nblock 1 paragraph\nspan text \"plain\""},
        {"a main part from the package root", rooted,
         "chapter \"R\"\nblock 1 heading level=1 anchors=\"ofh0\"\nspan text \"R\""},
        {"a main part at the root", atRoot,
         "chapter \"Top\"\nlink \"http://r.org/\"\nblock 1 heading level=2 anchors=\"ofh0\"\nspan text link=0 \"Top\""},
        {"core and application properties", props,
         "title \"Second title\"\nauthors \"Ann Author\"\nmeta 5 \"Sub, k1, k2\"\nmeta 6 \"About\"\nmeta 2 "
         "\"2024-03-05\"\nmeta 3 \"de-DE\"\nmeta 7 \"Writer 1.0\"\nchapter \"Second title\"\nblock 1 paragraph\nspan "
         "text \"x\""},
    };
    for (const Case& c : cases) EXPECT_EQ(officetest::OpenContent(c.docx.Build()), officetest::Expected(c.expected)) << c.name;
}
