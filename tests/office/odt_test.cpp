// The ODT importer through OfficeBook: snippets of documents against the expected chapters in the book
// notation, for styles, metadata, the block walk and inline content, frames and notes, lists and tables;
// the label, the parts that refuse a package, and the thumbnail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/comic/builders.h"
#include "tests/office/odtbuild.h"
#include "tests/office/office_test_util.h"

using odttest::H;
using odttest::List;
using odttest::Nested;
using odttest::Odt;
using odttest::P;
using odttest::Span;
using odttest::Style;

namespace {

// Writes the package as doc.odt and opens it; the book's content, or "refused".
std::string OpenOdt(const std::string& bytes) {
    testutil::TempDir dir(L"odt");
    std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(L"doc.odt", bytes));
    return book ? officetest::ContentOf(*book) : "refused";
}

// One case for RunSnippets: extra automatic styles, the body markup, and the chapters expected
// from it.
struct Snippet {
    const char* name;
    std::string automatic; // automatic styles of the content part
    std::string body;
    std::string expected;  // book notation
};

// Each case starts from a copy of base. Its automatic styles are appended after those of base, so
// a case can redefine a base style name, and its body replaces that of base.
void RunSnippets(const std::vector<Snippet>& cases, const Odt& base) {
    for (const Snippet& c : cases) {
        Odt d = base;
        d.automatic += c.automatic;
        d.body = c.body;
        EXPECT_EQ(OpenOdt(d.Build()), officetest::Expected(c.expected)) << c.name;
    }
}

// A style:style element of the paragraph family named name; attributes are spliced into the
// opening tag and must start with a space.
std::string ParagraphStyle(const std::string& name, const std::string& inner, const std::string& attributes = "") {
    return "<style:style style:name=\"" + name + "\" style:family=\"paragraph\"" + attributes + ">" + inner +
           "</style:style>";
}

std::string Align(const std::string& value) {
    return "<style:paragraph-properties fo:text-align=\"" + value + "\"/>";
}

// Every note uses the same id "n" and citation "*". The expected notes are numbered by their order
// (fn1, en2), not by these values.
std::string Note(const std::string& body, const std::string& noteClass = "footnote") {
    return "<text:note text:id=\"n\" text:note-class=\"" + noteClass + "\"><text:note-citation>*</text:note-citation>"
           "<text:note-body>" + body + "</text:note-body></text:note>";
}

std::string Link(const std::string& href, const std::string& inner) {
    return "<text:a xlink:type=\"simple\" xlink:href=\"" + href + "\">" + inner + "</text:a>";
}

// An empty string in cells becomes a covered cell, which the tables test expects to produce no
// cell at all.
std::string Row(const std::vector<std::string>& cells) {
    std::string s = "<table:table-row>";
    for (const std::string& c : cells) s += c.empty() ? "<table:covered-table-cell/>" : "<table:table-cell>" + c + "</table:table-cell>";
    return s + "</table:table-row>";
}

std::string Nbsp(size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += "\\u00a0";
    return s;
}

// A PNG from the imaging component, which needs COM on this thread.
std::string Png(int width, int height) {
    // The result is not checked. The call is made before every picture is built, so tests may call
    // Png more than once on the same thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return builders::SolidPng(width, height, 0xFF2040C0u);
}

// Lowercase hex, high nibble first, two digits per byte: a byte 0x89 becomes "89". It matches the
// image-hex field of the expected notation.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

} // namespace

// How text and paragraph styles map to the book's styles and alignment. It covers weights,
// underline, strike, position, monospace and quote styles, parent chains and their limits.
TEST(OdtStyles, SnippetsAgainstChapters) {
    Odt base;
    // Common styles shared by all cases. "Auto" here is bold, and the first case redefines it as
    // an automatic style.
    base.styles = Style("Auto", "fo:font-weight=\"bold\"") +
                  ParagraphStyle("Quotations", "") + ParagraphStyle("BQ", "", " style:display-name=\"Block Quote\"") +
                  ParagraphStyle("TITLE", "") + ParagraphStyle("Subtitle", Align("end")) +
                  ParagraphStyle("Heading", Align("end") + "<style:text-properties fo:font-size=\"14pt\"/>") +
                  ParagraphStyle("Preformatted_20_Text", "", " style:display-name=\"Preformatted Text\"") +
                  Style("MySOURCE", "") + Style("T9", "", " style:display-name=\"Inline Code\"") +
                  Style("Underlined", "style:text-underline-style=\"solid\"");
    std::string chain;
    // Builds C1 to C12, each the child of the next; only C12 carries bold.
    for (int i = 1; i <= 12; ++i)
        chain += Style("C" + std::to_string(i), i == 12 ? "fo:font-weight=\"bold\"" : "",
                       i < 12 ? " style:parent-style-name=\"C" + std::to_string(i + 1) + "\"" : "");
    std::vector<Snippet> cases = {
        {"an automatic style replaces a common one", Style("Auto", "fo:font-style=\"italic\""),
         P(Span("Auto", "x")), "chapter \"doc\"\nblock 1 paragraph\nspan text style=italic \"x\""},
        {"quotation styles by name and by display name", "", P("a", "Quotations") + P("b", "BQ"),
         "chapter \"doc\"\nblock 1 quote\nblock 2 paragraph\nspan text \"a\"\nblock 1 quote\nblock 2 paragraph\n"
         "span text \"b\""},
        {"titles are centred and bold; a heading style is neither", "",
         P("T", "TITLE") + P("S", "Subtitle") + P("H", "Heading"),
         "chapter \"doc\"\nblock 1 paragraph align=centre\nspan text style=bold \"T\"\nblock 1 paragraph align=centre\n"
         "span text style=bold \"S\"\nblock 1 paragraph align=right\nspan text \"H\""},
        {"preformatted, source and code styles", "",
         P("p", "Preformatted_20_Text") + P(Span("MySOURCE", "s") + Span("T9", "c")),
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=teletype \"p\"\nblock 1 paragraph\n"
         "span text style=teletype \"sc\""},
        {"font weights",
         Style("W700", "fo:font-weight=\"700\"") + Style("W600", "fo:font-weight=\"600\"") +
             Style("W599", "fo:font-weight=\"599\"") + Style("W500", "fo:font-weight=\"500\"") +
             Style("Wb", "fo:font-weight=\"bold\"") + Style("Wx", "fo:font-weight=\"bolder\""),
         P(Span("W700", "a") + Span("W600", "b") + Span("W599", "c") + Span("W500", "d") + Span("Wb", "e") +
           Span("Wx", "f")),
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=bold \"ab\"\nspan text \"cd\"\nspan text style=bold "
         "\"e\"\nspan text \"f\""},
        {"underline and strike-through; none does not clear an inherited underline",
         Style("U0", "style:text-underline-style=\"none\"") +
             Style("UC", "style:text-underline-style=\"none\"", " style:parent-style-name=\"Underlined\"") +
             Style("S1", "style:text-line-through-style=\"solid\"") + Style("S0", "style:text-line-through-style=\"\""),
         P(Span("Underlined", "a") + Span("U0", "b") + Span("UC", "c") + Span("S1", "d") + Span("S0", "e")),
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=underline \"a\"\nspan text \"b\"\nspan text "
         "style=underline \"c\"\nspan text style=strike \"d\"\nspan text \"e\""},
        {"a normal weight under a bold parent stays bold; slants",
         Style("B", "fo:font-weight=\"bold\" fo:font-style=\"oblique\"") +
             Style("N", "fo:font-weight=\"normal\" fo:font-style=\"normal\"", " style:parent-style-name=\"B\"") +
             Style("I", "fo:font-style=\"italic\" fo:font-weight=\"normal\""),
         P(Span("N", "n") + Span("I", "i")),
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=bold+italic \"n\"\nspan text style=italic \"i\""},
        {"text positions",
         Style("Pa", "style:text-position=\"33% 58%\"") + Style("Pb", "style:text-position=\"-33% 58%\"") +
             Style("Pc", "style:text-position=\"sub 58%\"") + Style("Pd", "style:text-position=\"super 58%\"") +
             Style("Pe", "style:text-position=\"0% 100%\"") + Style("Pf", "style:text-position=\"sup\"") +
             Style("Pg", "style:text-position=\"0.5%\""),
         P(Span("Pa", "a") + Span("Pb", "b") + Span("Pc", "c") + Span("Pd", "d") + Span("Pe", "e") + Span("Pf", "f") +
           Span("Pg", "g")),
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=super \"a\"\nspan text style=sub \"bc\"\nspan text "
         "style=super \"d\"\nspan text \"ef\"\nspan text style=super \"g\""},
        {"monospace fonts by name or family",
         Style("F1", "style:font-name=\"Courier New\"") + Style("F2", "fo:font-family=\"'DejaVu Sans Mono'\"") +
             Style("F3", "style:font-name=\"Liberation Serif\""),
         P(Span("F1", "a") + Span("F2", "b") + Span("F3", "c")),
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=teletype \"ab\"\nspan text \"c\""},
        {"a chain of twelve styles: the first sees ten ancestors", "", P(Span("C1", "a") + Span("C2", "b")),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"a\"\nspan text style=bold \"b\""},
        {"a style that is its own parent",
         Style("Self", "fo:font-style=\"italic\"", " style:parent-style-name=\"Self\"") +
             Style("X", "", " style:parent-style-name=\"Y\"") +
             Style("Y", "fo:font-weight=\"bold\"", " style:parent-style-name=\"X\""),
         P(Span("Self", "s") + Span("X", "x") + Span("Undefined", "u")),
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=italic \"s\"\nspan text style=bold \"x\"\nspan text "
         "\"u\""},
        {"alignment: inherited, and cleared by a later properties element",
         ParagraphStyle("Centre", Align("center")) + ParagraphStyle("Child", "", " style:parent-style-name=\"Centre\"") +
             ParagraphStyle("Cleared", Align("justify") + "<style:paragraph-properties/>") +
             ParagraphStyle("Both", Align("start") + Align("justify")) +
             ParagraphStyle("Own", Align("left"), " style:parent-style-name=\"Centre\""),
         P("c", "Child") + P("x", "Cleared") + P("j", "Both") + P("o", "Own"),
         "chapter \"doc\"\nblock 1 paragraph align=centre\nspan text \"c\"\nblock 1 paragraph\nspan text \"x\"\n"
         "block 1 paragraph align=justify\nspan text \"j\"\nblock 1 paragraph align=left\nspan text \"o\""},
    };
    // Set after the cases are built but before they run, so the chain precedes every case's
    // automatic styles.
    base.automatic = chain;
    RunSnippets(cases, base);
}

// The meta part's fields as they appear in the book: the title, the authors and the numbered meta
// entries.
TEST(OdtMetadata, MetaPart) {
    struct Case {
        const char* name;
        std::string meta;
        std::string expected;
    } cases[] = {
        {"every field",
         "<meta:generator>Writer/7.4</meta:generator><dc:title>First</dc:title><dc:title>Second  title</dc:title>"
         "<meta:initial-creator>Ann Author</meta:initial-creator><dc:creator>Bob</dc:creator><dc:subject>Sub</dc:subject>"
         "<meta:keyword>k1</meta:keyword><meta:keyword>k2</meta:keyword><dc:description>About</dc:description>"
         "<meta:creation-date>2024-03-05T10:11:12.5</meta:creation-date><dc:date>2025-01-01</dc:date>"
         "<dc:language>de-DE</dc:language><meta:document-statistic meta:page-count=\"1\"/>",
         "title \"Second title\"\nauthors \"Ann Author\"\nmeta 7 \"Writer/7.4\"\nmeta 5 \"Sub, k1, k2\"\nmeta 6 "
         "\"About\"\nmeta 2 \"2024-03-05\"\nmeta 3 \"de-DE\"\nchapter \"Second title\"\nblock 1 paragraph\nspan text "
         "\"x\""},
        {"the last creator when there is no initial creator; a short date",
         "<dc:creator>Bob</dc:creator><dc:creator>Carl</dc:creator><meta:creation-date>2024</meta:creation-date>",
         "authors \"Carl\"\nmeta 2 \"2024\"\nchapter \"doc\"\nblock 1 paragraph\nspan text \"x\""},
    };
    for (const Case& c : cases) {
        Odt d;
        d.body = P("x");
        d.meta = c.meta;
        EXPECT_EQ(OpenOdt(d.Build()), officetest::Expected(c.expected)) << c.name;
    }
    // A meta part that is not XML is ignored. The book still opens, with no metadata and the
    // chapter named after the file, "doc".
    Odt broken;
    broken.body = P("x");
    broken.extra = {{"meta.xml", "not a meta part"}};
    EXPECT_EQ(OpenOdt(broken.Build()), officetest::Expected("chapter \"doc\"\nblock 1 paragraph\nspan text \"x\""));
}

// The label and title of an opened package, then which content parts open and which are refused.
TEST(OdtPackage, LabelAndTheContentElement) {
    Odt d;
    d.body = P("x");
    d.meta = "<dc:title>T</dc:title>";
    testutil::TempDir dir(L"odl");
    std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(L"a.odt", d.Build()));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->kindLabel, L"ODT");
    EXPECT_EQ(book->title, L"T");

    const std::string body = "<office:body><office:text>" + P("deep") + "</office:text></office:body>";
    struct Case {
        const char* name;
        std::string content;
        bool opens;
    } cases[] = {
        {"the content element below another element", "<wrap><office:document-content>" + body +
                                                          "</office:document-content></wrap>", true},
        {"no content element", "<office:document>" + body + "</office:document>", false},
        {"no body", "<office:document-content><office:text>" + P("x") + "</office:text></office:document-content>", false},
        {"a body without text", "<office:document-content><office:body><office:spreadsheet/></office:body>"
                                "<office:body><office:text>" + P("x") + "</office:text></office:body></office:document-content>",
         false},
        {"the body below another element", "<office:document-content><x>" + body + "</x></office:document-content>", false},
        {"an empty content part", "", false},
    };
    for (const Case& c : cases) {
        Odt o;
        o.meta = "<dc:title>T</dc:title>";
        std::vector<ziptest::ZipMember> members = o.Members();
        // Member 1 of Members() is the content part; this replaces its bytes, even with an empty
        // string.
        members[1].data = c.content; // the content part as written, also when empty
        const std::string result = OpenOdt(ziptest::BuildZip(members));
        // The content is printed with the failure so a wrong opening shows what was read.
        EXPECT_EQ(result != "refused", c.opens) << c.name << "\n" << result;
    }
    // Without a mimetype entry the package goes to the DOCX importer, which finds no document in it.
    Odt noType = d;
    noType.mimetype = false;
    EXPECT_EQ(OpenOdt(noType.Build()), "refused");
}

// The block walk: blank paragraphs and their bookmarks, headings and chapters, quotes, titles, and
// which containers are entered.
TEST(OdtBlocks, SnippetsAgainstChapters) {
    Odt base;
    base.styles = ParagraphStyle("Quotations", "") + ParagraphStyle("Title", "");
    std::vector<Snippet> cases = {
        {"blank paragraphs pass their bookmarks on; a bookmark at the end is lost", "",
         "<text:bookmark text:name=\"m1\"/>" +
             P("<text:bookmark-start text:name=\"in\"/> <text:s/><text:tab/><text:line-break/>\xC2\xA0") +
             P("next") + "<text:bookmark text:name=\"\"/>" + P("last") + "<text:bookmark text:name=\"end\"/>",
         "chapter \"doc\"\nblock 1 paragraph anchors=\"m1\\nin\"\nspan text \"next\"\nblock 1 paragraph\n"
         "span text \"last\""},
        {"heading levels and outline anchors; links to them", "",
         H("A", 7) + H("b", 0) + H(" c ", -2) + H("1.2 Scope ", 2) +
             P(Link("#1.2%20Scope%7Coutline", "enc") + " " + Link("#1.2 Scope|outline", "raw")),
         "chapter \"A\"\nblock 1 heading level=6 anchors=\"ofh0\\nA|outline\"\nspan text \"A\"\nchapter \"b\"\n"
         "block 1 heading level=1 anchors=\"ofh1\\nb|outline\"\nspan text \"b\"\nchapter \"c\"\nlink \"\\12#1.2 "
         "Scope|outline\"\nblock 1 heading level=1 anchors=\"ofh2\\nc|outline\"\nspan text \" c \"\n"
         "block 1 heading level=2 anchors=\"ofh3\\n1.2 Scope|outline\"\nspan text \"1.2 Scope \"\nblock 1 paragraph\n"
         "span text link=0 \"enc\"\nspan text \" \"\nspan text link=0 \"raw\""},
        {"quotations one by one; a title", "", P("a", "Quotations") + P("b", "Quotations") + P("t", "Title"),
         "chapter \"doc\"\nblock 1 quote\nblock 2 paragraph\nspan text \"a\"\nblock 1 quote\nblock 2 paragraph\n"
         "span text \"b\"\nblock 1 paragraph align=centre\nspan text style=bold \"t\""},
        {"sections and indexes are walked; loose text and other elements are not", "",
         "<text:section text:name=\"S\">loose" + P("in") +
             "<text:section>" + P("deeper") + "</text:section></text:section>"
             "<text:table-of-content><text:table-of-content-source><text:index-title-template>Tpl"
             "</text:index-title-template></text:table-of-content-source><text:index-body><text:index-title>" +
             P("Contents") + "</text:index-title>" + P("entry") +
             "</text:index-body></text:table-of-content><text:tracked-changes><text:changed-region><text:deletion>" +
             P("gone") + "</text:deletion></text:changed-region></text:tracked-changes>"
             "<text:alphabetical-index><text:index-body>" + P("alpha") + "</text:index-body></text:alphabetical-index>"
             "<office:forms>" + P("form") + "</office:forms>",
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"in\"\nblock 1 paragraph\nspan text \"deeper\"\nblock 1 "
         "paragraph\nspan text \"Contents\"\nblock 1 paragraph\nspan text \"entry\"\nblock 1 paragraph\nspan text "
         "\"alpha\""},
    };
    RunSnippets(cases, base);
}

// Tables nested 24 deep and 25 deep, the edge where the test name says content stops, compared to
// the expected chapters NestedTablesExpected builds for each depth.
TEST(OdtBlocks, ContainersDeeperThan24YieldNothing) {
    const std::string open = "<table:table><table:table-row><table:table-cell>";
    const std::string close = "</table:table-cell></table:table-row></table:table>";
    for (int levels : {24, 25}) {
        Odt d;
        d.body = Nested(levels, open, close, P("deep"));
        EXPECT_EQ(OpenOdt(d.Build()), officetest::NestedTablesExpected(levels, "deep")) << levels;
    }
}

// Inline content: space runs, tabs, breaks and white space folding, hidden text, link underlining,
// fields, and bookmarks inside paragraphs.
TEST(OdtInline, SnippetsAgainstChapters) {
    Odt base;
    base.automatic = Style("Hid", "text:display=\"none\"") + Style("U", "style:text-underline-style=\"solid\"") +
                     ParagraphStyle("UP", "<style:text-properties style:text-underline-style=\"wave\"/>");
    std::vector<Snippet> cases = {
        {"spaces", "",
         P("a<text:s/>b<text:s text:c=\"1\"/>c<text:s text:c=\"0\"/>d<text:s text:c=\"-4\"/>e<text:s text:c=\"3\"/>"
           "f<text:s text:c=\"1000\"/>g<text:s text:c=\"1000000000\"/>h<text:s text:c=\"\"/>i"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"a b c d e" + Nbsp(3) + "f" + Nbsp(200) + "g" + Nbsp(200) +
             "h i\""},
        {"tabs, line breaks and folded white space", "",
         P("a<text:tab/>b<text:line-break/>c") + P(" x \n\t y<text:span> \r\nz</text:span> "),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"a" + Nbsp(4) + "b\"\nspan break\nspan text \"c\"\nblock 1 "
         "paragraph\nspan text \" x y z \""},
        {"a hidden span hides spans, links and notes inside it", "",
         P("a" + Span("Hid", "b" + Span("U", "c") + Link("http://x/", "d") + Note(P("n"))) + "e"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"ae\""},
        {"text in a link is not underlined by its paragraph or span style; a span inside keeps it", "",
         P(Link("http://x/", "l" + Span("U", "u")) + Span("U", Link("http://x/", "m")) + "n" +
               "<text:a>z</text:a>" + Link("mailto:a@b", "o"),
           "UP"),
         "chapter \"doc\"\nlink \"http://x/\"\nlink \"mailto:a@b\"\nblock 1 paragraph\nspan text link=0 \"l\"\nspan text "
         "style=underline link=0 \"u\"\nspan text link=0 \"m\"\nspan text style=underline \"n\"\nspan text \"z\"\n"
         "span text link=1 \"o\""},
        {"fields, references and ruby in place; annotations and page breaks left out", "",
         P("a<office:annotation><dc:creator>c</dc:creator>" + P("note") + "</office:annotation><text:annotation-end/>"
           "b<text:soft-page-break/><text:bookmark-ref text:ref-name=\"r\">r</text:bookmark-ref><text:page-number>"
           "7</text:page-number><text:ruby><text:ruby-base>k</text:ruby-base></text:ruby>"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"abr7k\""},
        {"bookmarks inside a paragraph", "",
         P("<text:bookmark text:name=\"one\"/>x<text:bookmark-start text:name=\"two\"/><text:bookmark-end "
           "text:name=\"two\"/><text:bookmark text:name=\"\"/>"),
         "chapter \"doc\"\nblock 1 paragraph anchors=\"one\\ntwo\"\nspan text \"x\""},
    };
    RunSnippets(cases, base);
}

// Frames and pictures: alternative text, width, which sources are shown, linked frames, and text
// boxes with their depth limit.
TEST(OdtFrames, SnippetsAgainstChapters) {
    const std::string png = Png(3, 2);
    Odt base;
    base.extra = {{"Pictures/a.png", png}};
    // The expected image fields: the cleaned source and the picture bytes in hex.
    const std::string a = "source=\"Pictures/a.png\" image-hex=" + Hex(png);
    auto frame = [](const std::string& attributes, const std::string& inner) {
        return "<draw:frame draw:name=\"f\" text:anchor-type=\"as-char\"" + attributes + ">" + inner + "</draw:frame>";
    };
    const std::string image = "<draw:image xlink:href=\"Pictures/a.png\" xlink:type=\"simple\"/>";
    const std::string box = "<draw:text-box>" + P("one") + P("two") + "</draw:text-box>";
    std::vector<Snippet> cases = {
        {"alternative text from desc, else title; the frame's width", "",
         P(frame(" svg:width=\"2cm\"", image + "<svg:title>T</svg:title><svg:desc>D</svg:desc>") +
           frame(" svg:width=\"0.5in\"", image + "<svg:title>T</svg:title>") + frame("", image)),
         "chapter \"doc\"\nblock 1 paragraph\nspan image width=75 " + a + " \"D\"\nspan image width=48 " + a +
             " \"T\"\nspan image " + a},
        {"outside pictures are not shown; a frame of them is a blank paragraph", "",
         P(frame("", "<draw:image xlink:href=\"http://e.org/x.png\"/><draw:image xlink:href=\"#Obj\"/>"
                     "<draw:image/><draw:object xlink:href=\"./Object 1\"/>")) +
             P(frame("", "<draw:image xlink:href=\"./Pictures/a.png\"/>" + image)),
         "chapter \"doc\"\nblock 1 paragraph\nspan image " + a + "\nspan image " + a},
        {"a picture outside a frame, with its own width; a linked frame", "",
         P("<draw:image svg:width=\"1in\" xlink:href=\"Pictures/a.png\"><svg:desc>own</svg:desc></draw:image>"
           "<draw:a xlink:href=\"http://x/\">" + frame(" svg:width=\"1in\"", image) + "</draw:a>"),
         "chapter \"doc\"\nlink \"http://x/\"\nblock 1 paragraph\nspan image width=96 " + a +
             " \"own\"\nspan image link=0 width=96 " + a},
        {"a text box follows its paragraph; alone it replaces it", "",
         P("anchor" + frame("", box)) + P(frame("", box)) + P("next"),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"anchor\"\nblock 1 paragraph\nspan text \"one\"\nblock 1 "
         "paragraph\nspan text \"two\"\nblock 1 paragraph\nspan text \"one\"\nblock 1 paragraph\nspan text \"two\"\n"
         "block 1 paragraph\nspan text \"next\""},
        {"a text box at depth 12 is read, at 13 it is dropped", "",
         Nested(12, "<text:section>", "</text:section>", P("a" + frame("", box))) +
             Nested(13, "<text:section>", "</text:section>", P("b" + frame("", box))),
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"a\"\nblock 1 paragraph\nspan text \"one\"\nblock 1 "
         "paragraph\nspan text \"two\"\nblock 1 paragraph\nspan text \"b\""},
    };
    RunSnippets(cases, base);
}

// Footnotes and endnotes: numbering, the Notes chapter, nesting depth, and bookmarks in notes.
TEST(OdtNotes, SnippetsAgainstChapters) {
    // Every note body shows up in a closing "Notes" chapter as a container anchored by the note's
    // kind and number.
    const std::string note = "chapter \"Notes\"\nblock 1 container anchors=\"";
    std::vector<Snippet> cases = {
        {"a footnote and an endnote share one count", "",
         P("x" + Note(P("F")) + "y" + Note(P("E"), "endnote")),
         "chapter \"doc\"\nlink \"\\11#fn1\"\nlink \"\\11#en2\"\nblock 1 paragraph\nspan text \"x\"\nspan text "
         "style=super link=0 \"1\"\nspan text \"y\"\nspan text style=super link=1 \"2\"\n" + note +
             "fn1\"\nblock 2 paragraph\nspan text style=super \"1\"\nspan text \" \"\nspan text \"F\"\nblock 1 "
             "container anchors=\"en2\"\nblock 2 paragraph\nspan text style=super \"2\"\nspan text \" \"\nspan text \"E\""},
        {"a note in a note is read, one in that is dropped", "",
         P("x" + Note(P("a" + Note(P("b" + Note(P("c"))))))),
         "chapter \"doc\"\nlink \"\\11#fn1\"\nblock 1 paragraph\nspan text \"x\"\nspan text style=super link=0 \"1\"\n" +
             note + "fn2\"\nblock 2 paragraph\nspan text style=super \"2\"\nspan text \" \"\nspan text \"b\"\n"
             "block 1 container anchors=\"fn1\"\nlink \"\\11#fn2\"\nblock 2 paragraph\nspan text style=super \"1\"\n"
             "span text \" \"\nspan text \"a\"\nspan text style=super link=0 \"2\""},
        {"bookmarks of a note stay in it; a note without body is nothing", "",
         "<text:bookmark text:name=\"before\"/>" +
             P("x" + Note("<text:bookmark text:name=\"inside\"/>" + P("n")) +
               "<text:note><text:note-citation>9</text:note-citation></text:note>"),
         "chapter \"doc\"\nlink \"\\11#fn1\"\nblock 1 paragraph anchors=\"before\"\nspan text \"x\"\nspan text "
         "style=super link=0 \"1\"\n" + note + "fn1\"\nblock 2 paragraph anchors=\"inside\"\nspan text style=super "
         "\"1\"\nspan text \" \"\nspan text \"n\""},
    };
    RunSnippets(cases, Odt());
}

// List styles and nesting: start values, kinds per level, blank and stray items, and a style name
// defined twice.
TEST(OdtLists, SnippetsAgainstChapters) {
    Odt base;
    // L3 is also defined among the automatic styles. The expected output takes level 1 from this
    // common part and level 2 from the automatic one.
    base.styles = "<text:list-style style:name=\"L3\"><text:list-level-style-number text:level=\"1\" "
                  "text:start-value=\"2\"/><text:list-level-style-bullet text:level=\"2\"/></text:list-style>";
    base.automatic =
        "<text:list-style style:name=\"L1\"><text:list-level-style-number text:level=\"1\" text:start-value=\"5\"/>"
        "<text:list-level-style-number text:level=\"2\" text:start-value=\"3\"/><text:list-level-style-image "
        "text:level=\"3\"/><text:list-level-style-number text:level=\"4\" text:start-value=\"\"/></text:list-style>"
        "<text:list-style style:name=\"L3\"><text:list-level-style-number text:level=\"2\" text:start-value=\"7\"/>"
        "</text:list-style><text:list-style style:name=\"L2\"><text:list-level-style-bullet text:level=\"1\"/>"
        "</text:list-style>";
    const std::string item = "block 2 item\nblock 3 paragraph\n";
    std::vector<Snippet> cases = {
        {"start values; a nested list takes its list's style one level down", "",
         List({P("a") + List({P("b") + List({P("c") + List({P("d")})})})}, "L1"),
         "chapter \"doc\"\nblock 1 list ordered tight start=5\n" + item +
             "span text \"a\"\nblock 3 list ordered tight start=3\nblock 4 item\nblock 5 paragraph\nspan text \"b\"\n"
             "block 5 list tight\nblock 6 item\nblock 7 paragraph\nspan text \"c\"\nblock 7 list ordered tight\n"
             "block 8 item\nblock 9 paragraph\nspan text \"d\""},
        {"bullets, unknown styles and levels; a list style read twice", "",
         List({P("a")}, "L2") + List({P("b")}, "Missing") + List({P("c")}) +
             List({P("x") + List({P("y")})}, "L3"),
         "chapter \"doc\"\nblock 1 list tight\n" + item + "span text \"a\"\nblock 1 list tight\n" + item +
             "span text \"b\"\nblock 1 list tight\n" + item + "span text \"c\"\nblock 1 list ordered tight start=2\n" +
             item + "span text \"x\"\nblock 3 list ordered tight start=7\nblock 4 item\nblock 5 paragraph\nspan text \"y\""},
        {"blank items are dropped; an empty list still passes its bookmark on", "",
         List({P(" "), P("<text:bookmark text:name=\"bm\"/>")}, "L1") + P("after") +
             List({P(""), P("kept")}, "L1"),
         "chapter \"doc\"\nblock 1 paragraph anchors=\"bm\"\nspan text \"after\"\nblock 1 list ordered tight start=5\n" +
             item + "span text \"kept\""},
        {"a list header is an item; other children are not", "",
         "<text:list text:style-name=\"L1\"><text:list-header>" + P("h") + "</text:list-header>" + P("stray") +
             "<text:list-item>" + P("i") + "</text:list-item></text:list>",
         "chapter \"doc\"\nblock 1 list ordered tight start=5\n" + item + "span text \"h\"\n" + item + "span text \"i\""},
    };
    RunSnippets(cases, base);
}

// Tables: header rows, row groups, blank and covered cells, empty tables, and tables nested in
// lists and cells.
TEST(OdtTables, SnippetsAgainstChapters) {
    std::vector<Snippet> cases = {
        {"header rows, row groups, blank and covered cells", "",
         "<table:table table:name=\"T\"><table:table-column table:number-columns-repeated=\"2\"/>"
         "<table:table-header-rows>" + Row({P("h1"), P("h2")}) + "</table:table-header-rows>" +
             Row({P(" "), ""}) + "<table:table-rows>" + Row({""}) + "</table:table-rows><table:table-row-group>" +
             Row({P("g")}) + "</table:table-row-group></table:table><table:table/>",
         "chapter \"doc\"\nblock 1 table\nblock 2 row\nblock 3 cell header-cell\nblock 4 paragraph\nspan text \"h1\"\n"
         "block 3 cell header-cell\nblock 4 paragraph\nspan text \"h2\"\nblock 2 row\nblock 3 cell\nblock 4 paragraph\n"
         "block 2 row\nblock 2 row\nblock 3 cell\nblock 4 paragraph\nspan text \"g\""},
        {"a table in a list item in a cell; a nested table in a cell", "",
         "<table:table>" + Row({List({P("a") + "<table:table>" + Row({P("b")}) + "</table:table>"})}) +
             Row({"<table:table>" + Row({P("c")}) + "</table:table>"}) + "</table:table>",
         "chapter \"doc\"\nblock 1 table\nblock 2 row\nblock 3 cell\nblock 4 list tight\nblock 5 item\nblock 6 "
         "paragraph\nspan text \"a\"\nblock 6 table\nblock 7 row\nblock 8 cell\nblock 9 paragraph\nspan text \"b\"\n"
         "block 2 row\nblock 3 cell\nblock 4 table\nblock 5 row\nblock 6 cell\nblock 7 paragraph\nspan text \"c\""},
    };
    RunSnippets(cases, Odt());
}

// The thumbnail read from four threads while the chapters load must always match the stored bytes.
TEST(OdtThumbnail, FromFourThreadsWhileChaptersLoad) {
    testutil::TempDir dir(L"odth");
    Odt d;
    std::string thumbnail(300000, 't');
    // A 23-letter cycle, so bytes read from a wrong offset or cut short differ from what is
    // expected.
    for (size_t i = 0; i < thumbnail.size(); ++i) thumbnail[i] = char('a' + i % 23);
    d.extra = {{"Pictures/a.png", Png(300, 200)}, {"Thumbnails/thumbnail.png", thumbnail}};
    // 300 image frames give the chapter load work to do while the thumbnail is read.
    for (int i = 0; i < 300; ++i)
        d.body += P("<draw:frame><draw:image xlink:href=\"Pictures/a.png\"/></draw:frame>");
    EXPECT_EQ(officetest::ThumbnailMisreadsWhileLoading(dir.Write(L"shared.odt", d.Build()), thumbnail), 0);
}

TEST(OdtThumbnail, AsLibreOfficeWritesIt) {
    const std::wstring path = testutil::BuildPath("fixtures/office/thumbnail.odt");
    std::string out;
    ASSERT_TRUE(GetOfficeThumbnail(path, out));
    // The deflated entry's bytes as Python wrote them: a 16 x 8 picture, undecoded.
    EXPECT_EQ(out.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    // The IHDR chunk name follows the signature and the chunk length, and the width and height
    // come after it.
    EXPECT_EQ(out.substr(12, 12), std::string("IHDR\0\0\0\x10\0\0\0\x08", 12));
    std::unique_ptr<Book> book = OpenOfficeBook(path);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->kindLabel, L"ODT");
    // The same package also opens as a book labelled ODT, with one paragraph "x".
    EXPECT_EQ(book->ChapterText(0), L"x\n");
}
