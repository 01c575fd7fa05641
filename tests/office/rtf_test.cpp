// The RTF importer through OfficeBook: snippets of RTF against the expected chapters in the book notation,
// for the tokenizer, code pages, destinations, formatting, paragraphs, lists, tables, pictures, fields,
// notes and bookmarks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/textutil.h"
#include "tests/office/office_test_util.h"

namespace {

// One importer case: the RTF body is wrapped by Rtf before it is opened, and the expected text
// goes through officetest::Expected before the comparison. On a mismatch, the name and the raw
// body are printed.
struct Snippet {
    const char* name;
    std::string body;     // RTF after the font table and style sheet
    std::string expected; // book notation
};

// A document with a font table (f1 monospace, f2 Cyrillic) and a style sheet of heading names.
std::string Rtf(const std::string& body) {
    // The body goes after the style sheet's closing brace and before the document's final brace.
    // The snippets rely on these definitions: f1 is \fmodern (teletype spans), f2 has charset 204,
    // f3 carries a skipped \*\falt group, and the style names drive the heading levels the tests
    // expect. For example, s2 "Heading 3" gives level 3, s3 "heading 9" gives level 6, and s4
    // "heading 0", s5 and s6 give plain paragraphs.
    return R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman Times New Roman;}{\f1\fmodern\fcharset0 Courier New;})"
           R"({\f2\fswiss\fcharset204 Arial Cyr;}{\f3\fnil\fcharset0 Symbol{\*\falt Sym};}})"
           R"({\colortbl;\red255\green0\blue0;})"
           R"({\stylesheet{\ql Normal;}{\s1\ql heading 1;}{\s2 Heading 3;}{\s3 heading 9;}{\s4 heading 0;})"
           R"({\s5 Heading;}{\s6 Title;}{\s7 heading 2;}{\*\cs10 Default Paragraph Font;}})" +
           body + "}";
}

// Opens the bytes as doc.rtf; the book's content, or "refused".
std::string OpenRtf(const std::string& bytes) {
    // Each call gets a fresh temporary directory, so cases never see each other's files. The file
    // is always named doc.rtf, which is why untitled documents expect a chapter called "doc".
    testutil::TempDir dir(L"rtf");
    std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(L"doc.rtf", bytes));
    // A null book becomes the string "refused". A failed open then shows up as a content mismatch
    // instead of a null dereference.
    return book ? officetest::ContentOf(*book) : "refused";
}

// EXPECT rather than ASSERT is used here, so every case in the list is opened and compared even
// after one fails.
void RunSnippets(const std::vector<Snippet>& cases) {
    for (const Snippet& c : cases)
        EXPECT_EQ(OpenRtf(Rtf(c.body)), officetest::Expected(c.expected)) << c.name << "\n" << c.body;
}

std::string Paragraphs(std::initializer_list<const char*> texts) {
    std::string out = "chapter \"doc\"\n";
    for (const char* t : texts) out += std::string("block 1 paragraph\nspan text \"") + t + "\"\n";
    return out;
}

} // namespace

TEST(RtfTokenizer, SnippetsAgainstChapters) {
    std::string deep = "a";
    // 4998 groups inside the document's group fill the stack of 5000; the next ones share the deepest state.
    for (int i = 0; i < 4998; ++i) deep += "{";
    // Counting the document's own group, the first brace here is group 5000 and the second is
    // group 5001. The 5001st saves no state, so \b set inside it survives its closing brace and y
    // stays bold. Closing group 5000 restores the plain state, so z is plain, matching the
    // expected spans "xy" and "zw".
    deep += R"({{\b x}y}z)";
    // These braces return to the document's own group, so w joins z in one plain span.
    for (int i = 0; i < 4998; ++i) deep += "}";
    deep += R"(w\par)";
    RunSnippets({
        {"a \\u character and one fallback character", R"(\u1046?x\par)", Paragraphs({"\\u0416x"})},
        {"\\uc0 skips nothing", R"(\uc0\u1046 x\par)", Paragraphs({"\\u0416x"})},
        {"\\uc2 skips two, an escape counting as one", R"(\uc2\u1046\'e0?x\par)", Paragraphs({"\\u0416x"})},
        {"fallback characters across a line end", "\\u1046\r\n?x\\par", Paragraphs({"\\u0416x"})},
        {"a brace ends the skipping", R"({\uc3\u1046}xy\par)", Paragraphs({"\\u0416xy"})},
        {"a control word ends the skipping", R"(\uc3\u1046\b xy\par)",
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"\\u0416\"\nspan text style=bold \"xy\""},
        {"negative \\u parameters wrap", R"(\uc0\u-4064 \u-1\par)", Paragraphs({"\\uF020\\uFFFF"})},
        {"a parameter of eleven digits keeps its first nine", R"(\uc0\u12345678901 x\par)",
         Paragraphs({"\\uCD15x"})},
        {"\\bin data with braces is passed over", "{\\b a\\bin4 {}{}b}c\\par",
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=bold \"ab\"\nspan text \"c\""},
        {"\\bin without a parameter is an ordinary word", R"(a\bin b\par)", Paragraphs({"ab"})},
        {"an escape with a non-hex digit is dropped", R"(a\'zzb\'4)", Paragraphs({"azzb4"})},
        {"control symbols", R"(a\~b\_c\{\}\\d\-e\|f\:g)", Paragraphs({"a\\u00A0b-c{}\\\\defg"})},
        {"a lone minus stays text", R"(\b- x\b0 -\par)",
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=bold \"- x\"\nspan text \"-\""},
        {"backslash and a line end end the paragraph", "a\\\nb\\\r\nc", Paragraphs({"a", "b", "c"})},
        {"an unknown group after * is skipped with its groups", R"(a{\*\foo b{c}d}e\par)", Paragraphs({"ae"})},
        {"the same group without * is read", R"(a{\foo b{c}d}e\par)", Paragraphs({"abcde"})},
        {"skipped destinations", R"(a{\header H}{\footer F}{\*\generator G;}{\pict\wmetafile8 0102}b\par)",
         Paragraphs({"ab"})},
        {"fonttbl that is not the first word is no destination", R"({\i\fonttbl{\f0 Times;}}\par)",
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=italic \"Times;\""},
        {"a brace too many is ignored", R"(a\par}}b\par)", Paragraphs({"a", "b"})},
        {"groups past the 5000th share the state of the deepest", deep,
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"a\"\nspan text style=bold \"xy\"\nspan text \"zw\""},
    });
    // A missing final brace still gives every paragraph.
    EXPECT_EQ(OpenRtf(R"({\rtf1\ansi a\par b)"), officetest::Expected(Paragraphs({"a", "b"})));
}

// Code page selection: the font's \fcharset first, falling back to the document's \ansicpg or
// \mac/\pc/\pca. Unknown or odd code pages read as 1252, and double-byte pairs may be split across
// an escape and a plain byte.
TEST(RtfTokenizer, CodePages) {
    RunSnippets({
        {"charset 204 decodes as 1251", R"({\f2 \'c0\'e1}\par)", Paragraphs({"\\u0410\\u0431"})},
        {"charset 0 takes the document code page", R"(\ansicpg1253{\f1 \'e1}\'e1\par)",
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=teletype \"\\u03B1\"\nspan text \"\\u03B1\""},
        {"a font that is not in the table", R"(\ansicpg1251{\f9 \'c0}\par)", Paragraphs({"\\u0410"})},
        {"code page 42 reads as 1252", R"(\ansicpg42 \'e9\'80\par)", Paragraphs({"\\u00E9\\u20AC"})},
        {"an unknown code page reads as 1252", R"(\ansicpg99999 \'e9\par)", Paragraphs({"\\u00E9"})},
        {"\\mac, \\pc and \\pca", R"(\mac\'8e\pc\'82\pca\'9b\ansi\'e9\par)",
         Paragraphs({"\\u00E9\\u00E9\\u00F8\\u00E9"})},
        {"raw high bytes", "\\ansicpg1251 \xc0\xe1\\par", Paragraphs({"\\u0410\\u0431"})},
        {"a double-byte character from two escapes", R"({\f2 \'c0}\ansicpg932 \'82\'a0\par)",
         Paragraphs({"\\u0410\\u3042"})},
        {"a double-byte character whose second byte is plain text", "\\ansicpg932 \\'82\\'a0\\'83@\\'95\\'5cx\\par",
         Paragraphs({"\\u3042\\u30A1\\u8868x"})},
    });
    // One sample per code page the character-set table selects.
    struct Sample {
        // The value written after \fcharset in the one-font table built below.
        int charset;
        // RTF escapes of one character in that charset's code page.
        const char* bytes;
        const char* text;
    } samples[] = {
        {77, R"(\'8e)", "\\u00E9"},     {128, R"(\'82\'a0)", "\\u3042"}, {129, R"(\'b0\'a1)", "\\uAC00"},
        {134, R"(\'c4\'e3)", "\\u4F60"}, {136, R"(\'a4\'40)", "\\u4E00"}, {161, R"(\'e1)", "\\u03B1"},
        {162, R"(\'fd)", "\\u0131"},     {163, R"(\'fe)", "\\u20AB"},     {177, R"(\'e0)", "\\u05D0"},
        {178, R"(\'c7)", "\\u0627"},     {186, R"(\'e0)", "\\u0105"},     {204, R"(\'c0)", "\\u0410"},
        {222, R"(\'a1)", "\\u0E01"},     {238, R"(\'b9)", "\\u0105"},     {254, R"(\'82)", "\\u00E9"},
        {255, R"(\'9b)", "\\u00F8"},
    };
    // Each sample builds its own minimal document with a single font f5, without the Rtf wrapper.
    // Selecting \f5 before the bytes makes the escapes decode through that charset's code page.
    // Having no \info title keeps the chapter named "doc", as Paragraphs expects.
    for (const Sample& s : samples) {
        const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f5\\fcharset" + std::to_string(s.charset) +
                                " Font;}}\\f5 " + s.bytes + "\\par}";
        // The charset number is streamed so that a failing sample names its table entry.
        EXPECT_EQ(OpenRtf(rtf), officetest::Expected(Paragraphs({s.text}))) << s.charset;
    }
}

// Reads the \info group into book metadata and checks the document kind label.
TEST(RtfTokenizer, DocumentInformation) {
    testutil::TempDir dir(L"rti");
    // The expected content shows how the \info fields are kept. Leading spaces of the title and
    // subject are dropped, and the later \author replaces the earlier one. Subject and keywords
    // are joined with ", " into meta 5, and \doccomm becomes meta 6. \operator, \company and
    // \creatim leave no trace. The title also names the single chapter.
    std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(
        L"info.rtf",
        R"({\rtf1\ansi{\info{\title  Caf\u233 e {\b Title}}{\author A. Writer}{\author B. Writer}{\operator Op})"
        R"({\subject  Sub}{\keywords k1 k2}{\doccomm Describes}{\company Co}{\creatim\yr2020\mo1\dy2}}Body\par})"));
    ASSERT_TRUE(book);
    EXPECT_EQ(officetest::ContentOf(*book),
              officetest::Expected("title \"Cafe Title\"\nauthors \"B. Writer\"\nmeta 5 \"Sub, k1 k2\"\n"
                                   "meta 6 \"Describes\"\nchapter \"Cafe Title\"\nblock 1 paragraph\nspan text \"Body\""));
    // kindLabel identifies the reader that produced the book, here the RTF importer.
    EXPECT_EQ(book->kindLabel, L"RTF");
}

// Covers character formatting, special characters, alignment, blank paragraphs, outline levels,
// heading styles and monospace fonts.
TEST(RtfContent, FormattingAndParagraphs) {
    // 300 characters: a paragraph this long with \outlinelevel0 alone is expected to stay a plain
    // paragraph. With the heading style s7 it becomes a level-2 heading, and in both cases it
    // still titles the chapter.
    std::string longText(300, 'x');
    RunSnippets({
        {"character formatting",
         R"({\b a}{\i b}{\ul c\ulnone d}{\uldb e}{\ulc f}{\strike g}{\striked1 h}{\super i\sub j}{\super k\nosupersub l})"
         R"({\b1 m\b0 n}{\sub o\sub0 p}{\v hidden}q\par)",
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=bold \"a\"\nspan text style=italic \"b\"\n"
         "span text style=underline \"c\"\nspan text \"d\"\nspan text style=underline \"e\"\nspan text \"f\"\n"
         "span text style=strike \"gh\"\nspan text style=super \"i\"\nspan text style=sub \"j\"\n"
         "span text style=super \"k\"\nspan text \"l\"\nspan text style=bold \"m\"\nspan text \"n\"\n"
         "span text style=sub \"o\"\nspan text \"pq\""},
        {"bold ends with its group; \\plain returns to the default font",
         R"(a{\b b}c{\f1\b d\plain e}\par)",
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"a\"\nspan text style=bold \"b\"\nspan text \"c\"\n"
         "span text style=bold+teletype \"d\"\nspan text \"e\""},
        {"special characters",
         R"(a\tab b\emdash\endash\emspace\enspace\qmspace\bullet\lquote\rquote\ldblquote\rdblquote\zwj\zwnj c\par)",
         Paragraphs({"a\\u00A0\\u00A0\\u00A0\\u00A0b\\u2014\\u2013\\u00A0\\u00A0\\u00A0\\u2022\\u2018\\u2019"
                     "\\u201C\\u201D\\u200D\\u200Cc"})},
        {"a line break", R"(a\line b\par)",
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"a\"\nspan break\nspan text \"b\""},
        {"alignment", R"(\pard\qc c\par\pard\qr r\par\pard\qj j\par\pard\ql l\par\pard n\par)",
         "chapter \"doc\"\nblock 1 paragraph align=centre\nspan text \"c\"\nblock 1 paragraph align=right\n"
         "span text \"r\"\nblock 1 paragraph align=justify\nspan text \"j\"\nblock 1 paragraph align=left\n"
         "span text \"l\"\nblock 1 paragraph\nspan text \"n\""},
        {"properties of a group closed before the paragraph ends", R"({\qc a}b\par)", Paragraphs({"ab"})},
        {"a blank paragraph is dropped and passes its bookmark on",
         "a\\par {\\*\\bkmkstart here}{\\*\\bkmkend here} \\tab\\~\\par b\\par",
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"a\"\nblock 1 paragraph anchors=\"here\"\nspan text \"b\""},
        {"outline levels",
         R"(\pard\outlinelevel0 A\par\pard\outlinelevel5 B\par\pard\outlinelevel6 C\par\pard\outlinelevel-1 D\par)",
         "chapter \"A\"\nblock 1 heading level=1 anchors=\"ofh0\"\nspan text \"A\"\n"
         "block 1 heading level=6 anchors=\"ofh1\"\nspan text \"B\"\nblock 1 paragraph\nspan text \"C\"\n"
         "block 1 paragraph\nspan text \"D\""},
        {"a long outline-level paragraph is a heading only by its style",
         "\\pard\\outlinelevel0 " + longText + "\\par\\pard\\s7\\outlinelevel0 " + longText + "\\par",
         "chapter \"" + longText + "\"\nblock 1 paragraph\nspan text \"" + longText +
             "\"\nblock 1 heading level=2 anchors=\"ofh0\"\nspan text \"" + longText + "\""},
        {"heading styles",
         R"(\pard\s2 three\par\pard\s3 nine\par\pard\s4 zero\par\pard\s5 bare\par\pard\s6 title\par\pard\s8 none\par)",
         "chapter \"three\"\nblock 1 heading level=3 anchors=\"ofh0\"\nspan text \"three\"\n"
         "block 1 heading level=6 anchors=\"ofh1\"\nspan text \"nine\"\nblock 1 paragraph\nspan text \"zero\"\n"
         "block 1 paragraph\nspan text \"bare\"\nblock 1 paragraph\nspan text \"title\"\n"
         "block 1 paragraph\nspan text \"none\""},
        {"monospace fonts are teletype", R"({\f1 code}\par)",
         "chapter \"doc\"\nblock 1 paragraph\nspan text style=teletype \"code\""},
    });
}

// Covers list nesting and numbering by \ls and \ilvl, list text groups, out-of-range levels, and
// tables built from \intbl, \cell and \row, including rows and cells left open at the end.
TEST(RtfContent, ListsAndTables) {
    // A list item at the top level: the item block sits at depth 2 with its paragraph at depth 3.
    // A sublist under it therefore appears at depths 3, 4 and 5.
    const char* item = "block 2 item\nblock 3 paragraph\n";
    // In the first case, the level-0 items a and c are numbers 1 and 2. After the plain paragraph
    // x, list 1 resumes with d, so the new list carries start=3. In the second case, going up to
    // level 0 for c makes the later level-1 item d start again.
    RunSnippets({
        {"counters per list and level, continued after other paragraphs",
         R"(\pard\ls1\ilvl0 a\par\pard\ls1\ilvl1 b\par\pard\ls1\ilvl0 c\par\pard x\par\pard\ls1 d\par)",
         std::string("chapter \"doc\"\nblock 1 list tight\n") + item + "span text \"a\"\nblock 3 list tight\n"
             "block 4 item\nblock 5 paragraph\nspan text \"b\"\n" + item + "span text \"c\"\nblock 1 paragraph\n"
             "span text \"x\"\nblock 1 list tight start=3\n" + item + "span text \"d\""},
        {"a deeper level restarts below a higher one",
         R"(\pard\ls2\ilvl1 a\par\pard\ls2\ilvl1 b\par\pard\ls2\ilvl0 c\par\pard\ls2\ilvl1 d\par)",
         "chapter \"doc\"\nblock 1 list tight\nblock 2 item\nblock 3 paragraph\nspan text \"a\"\n"
         "block 2 item\nblock 3 paragraph\nspan text \"b\"\nblock 1 list tight\n" + std::string(item) +
             "span text \"c\"\nblock 3 list tight\nblock 4 item\nblock 5 paragraph\nspan text \"d\""},
        {"list text of a number and of a bullet",
         R"({\listtext 1.\tab}one\par{\listtext 2.\tab}two\par\pard x\par{\pntext\f3 \'b7\tab}dot\par)",
         std::string("chapter \"doc\"\nblock 1 list ordered tight\n") + item + "span text \"one\"\n" + item +
             "span text \"two\"\nblock 1 paragraph\nspan text \"x\"\nblock 1 list tight start=3\n" + item +
             "span text \"dot\""},
        {"list levels out of range", R"(\pard\ls3\ilvl200 a\par\pard\ls3\ilvl-4 b\par)",
         "chapter \"doc\"\nblock 1 list tight\nblock 2 item\nblock 3 paragraph\nspan text \"a\"\n"
         "block 1 list tight\n" + std::string(item) + "span text \"b\""},
        {"a heading is no list item", R"(\pard\ls1\outlinelevel1 H\par)",
         "chapter \"H\"\nblock 1 heading level=2 anchors=\"ofh0\"\nspan text \"H\""},
        {"a table of one row and two cells, then a paragraph",
         R"(\trowd\cellx1000\cellx2000\pard\intbl a\par b\cell\pard\intbl c\cell\row\pard d\par)",
         "chapter \"doc\"\nblock 1 table\nblock 2 row\nblock 3 cell\nblock 4 paragraph\nspan text \"a\"\n"
         "block 4 paragraph\nspan text \"b\"\nblock 3 cell\nblock 4 paragraph\nspan text \"c\"\n"
         "block 1 paragraph\nspan text \"d\""},
        {"a cell right after a cell, and a row without cells",
         R"(\intbl a\cell\cell\row\row\pard\intbl b\cell\row)",
         "chapter \"doc\"\nblock 1 table\nblock 2 row\nblock 3 cell\nblock 4 paragraph\nspan text \"a\"\n"
         "block 3 cell\nblock 4 paragraph\nblock 2 row\nblock 3 cell\nblock 4 paragraph\nspan text \"b\""},
        {"a row that no \\row ends, at the end of the document", R"(\intbl a\cell b\cell)",
         "chapter \"doc\"\nblock 1 table\nblock 2 row\nblock 3 cell\nblock 4 paragraph\nspan text \"a\"\n"
         "block 3 cell\nblock 4 paragraph\nspan text \"b\""},
        {"a cell that no \\cell ends, at the end of the document", R"(\intbl a\cell\pard\intbl b\par)",
         "chapter \"doc\"\nblock 1 table\nblock 2 row\nblock 3 cell\nblock 4 paragraph\nspan text \"a\"\n"
         "block 3 cell\nblock 4 paragraph\nspan text \"b\""},
        {"an open row ends its table, not merged into the next one",
         R"(\intbl a\cell\pard p\par\pard\intbl b\cell\row)",
         "chapter \"doc\"\nblock 1 table\nblock 2 row\nblock 3 cell\nblock 4 paragraph\nspan text \"a\"\n"
         "block 1 paragraph\nspan text \"p\"\n"
         "block 1 table\nblock 2 row\nblock 3 cell\nblock 4 paragraph\nspan text \"b\""},
        {"a heading and a list item inside a cell stay plain blocks", R"(\intbl\outlinelevel0 H\par\pard\intbl\ls1 i\cell\row)",
         "chapter \"doc\"\nblock 1 table\nblock 2 row\nblock 3 cell\nblock 4 heading level=1\nspan text \"H\"\n"
         "block 4 paragraph\nspan text \"i\""},
    });
}

// Covers picture extraction and width, which pictures are kept or skipped, hyperlink and other
// fields, links around pictures and nested fields, and bookmarks as paragraph anchors.
TEST(RtfObjects, PicturesFieldsNotesAndBookmarks) {
    // Width values in the expectations. picwgoal1440 twips gives width=96, and picwgoal10 gives
    // 10/15 rounded up to 1. picwgoal90000 would give 6000 but is expected as 4000. Without a goal
    // no width is written. The odd digit in ffd8f is dropped, leaving ffd8.
    RunSnippets({
        {"a PNG with a width goal and hex split across lines",
         "{\\pict\\pngblip\\picw10\\pich10\\picwgoal1440\\pichgoal1440 8950\r\n4e47\n0d0a}\\par",
         "chapter \"doc\"\nblock 1 paragraph\nspan image width=96 image-hex=89504e470d0a"},
        {"width goals: 10 twips, very wide, none, an odd digit",
         R"({\pict\jpegblip\picwgoal10 ffd8}{\pict\pngblip\picwgoal90000 ff}{\pict\pngblip ffd8f}\par)",
         "chapter \"doc\"\nblock 1 paragraph\nspan image width=1 image-hex=ffd8\nspan image width=4000 image-hex=ff\n"
         "span image image-hex=ffd8"},
        {"a metafile gives nothing; PNG in shppict with a metafile alternative gives one picture",
         R"(a{\pict\wmetafile8 0102}{\*\shppict{\pict{\*\blipuid 0123}\pngblip 0a0b}}{\nonshppict{\pict\wmetafile8 01}}\par)",
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"a\"\nspan image image-hex=0a0b"},
        {"a picture inside a shape; shape properties are skipped",
         R"({\shp{\*\shpinst{\sp{\sn pib}{\sv {\pict\pngblip 0e}}}{\pict\pngblip 0c}}{\shprslt x}}\par)",
         "chapter \"doc\"\nblock 1 paragraph\nspan image image-hex=0c"},
        {"\\bin picture data is passed over", "{\\pict\\pngblip\\bin2 \xff\xfe" "01}\\par",
         "chapter \"doc\"\nblock 1 paragraph\nspan image image-hex=01"},
        {"a hyperlink field is never underlined",
         R"(see {\field{\*\fldinst {HYPERLINK "http://example.com/" }}{\fldrslt {\ul\b link}}} after\par)",
         "chapter \"doc\"\nlink \"http://example.com/\"\nblock 1 paragraph\nspan text \"see \"\n"
         "span text style=bold link=0 \"link\"\nspan text \" after\""},
        {"PAGE and REF fields keep their result without a link",
         R"({\field{\*\fldinst PAGE}{\fldrslt 3}} {\field{\*\fldinst REF x \\h}{\fldrslt {\ul ref}}}\par)",
         "chapter \"doc\"\nblock 1 paragraph\nspan text \"3 \"\nspan text style=underline \"ref\""},
        {"a picture inside a link has no link",
         R"({\field{\*\fldinst HYPERLINK "http://a/"}{\fldrslt {\pict\pngblip 0d}x}}\par)",
         "chapter \"doc\"\nlink \"http://a/\"\nblock 1 paragraph\nspan image image-hex=0d\nspan text link=0 \"x\""},
        {"the end of a nested field clears the outer link",
         R"({\field{\*\fldinst HYPERLINK "http://a/"}{\fldrslt a{\field{\*\fldinst PAGE}{\fldrslt 1}}b}}\par)",
         "chapter \"doc\"\nlink \"http://a/\"\nblock 1 paragraph\nspan text link=0 \"a\"\nspan text \"1b\""},
        {"a bookmark names its paragraph; a local link leads to it",
         R"(\pard{\*\bkmkstart target}{\*\bkmkend target}Target\par\pard{\field{\*\fldinst HYPERLINK \\l "target"})"
         R"({\fldrslt go}}\par)",
         "chapter \"doc\"\nlink \"\\10#target\"\nblock 1 paragraph anchors=\"target\"\nspan text \"Target\"\n"
         "block 1 paragraph\nspan text link=0 \"go\""},
    });
}

// Covers footnotes: marks in the text, the separate "Notes" chapter of anchored containers,
// formatting kept out of notes, tables inside notes, and notes inside notes.
TEST(RtfObjects, Footnotes) {
    // In the nested case, the inner note gets number 2 and its container comes before fn1 in
    // Notes. The reference to it stays in fn1's text as link 0 of that chapter.
    RunSnippets({
        {"two footnotes",
         R"(a{\super\chftn}{\footnote\pard\plain{\super\chftn} one}b{\*\footnote two\par second}c\par)",
         "chapter \"doc\"\nlink \"\\11#fn1\"\nlink \"\\11#fn2\"\nblock 1 paragraph\nspan text \"a\"\n"
         "span text style=super link=0 \"1\"\nspan text \"b\"\nspan text style=super link=1 \"2\"\nspan text \"c\"\n"
         "chapter \"Notes\"\nblock 1 container anchors=\"fn1\"\nblock 2 paragraph\nspan text style=super \"1\"\n"
         "span text \" \"\nspan text \" one\"\nblock 1 container anchors=\"fn2\"\nblock 2 paragraph\n"
         "span text style=super \"2\"\nspan text \" \"\nspan text \"two\"\nblock 2 paragraph\nspan text \"second\""},
        {"formatting does not reach into the note; a table stays inside it",
         R"(\b a{\footnote\intbl x\cell\row}\par)",
         "chapter \"doc\"\nlink \"\\11#fn1\"\nblock 1 paragraph\nspan text style=bold \"a\"\n"
         "span text style=super link=0 \"1\"\nchapter \"Notes\"\nblock 1 container anchors=\"fn1\"\n"
         "block 2 paragraph\nspan text style=super \"1\"\nspan text \" \"\nblock 2 table\nblock 3 row\n"
         "block 4 cell\nblock 5 paragraph\nspan text \"x\""},
        {"a row that no \\row ends stays inside the note", R"(a{\footnote\intbl x\cell}\par)",
         "chapter \"doc\"\nlink \"\\11#fn1\"\nblock 1 paragraph\nspan text \"a\"\n"
         "span text style=super link=0 \"1\"\nchapter \"Notes\"\nblock 1 container anchors=\"fn1\"\n"
         "block 2 paragraph\nspan text style=super \"1\"\nspan text \" \"\nblock 2 table\nblock 3 row\n"
         "block 4 cell\nblock 5 paragraph\nspan text \"x\""},
        {"a footnote inside a footnote",
         R"(a{\footnote b{\footnote c}}\par)",
         "chapter \"doc\"\nlink \"\\11#fn1\"\nblock 1 paragraph\nspan text \"a\"\nspan text style=super link=0 \"1\"\n"
         "chapter \"Notes\"\nlink \"\\11#fn2\"\nblock 1 container anchors=\"fn2\"\nblock 2 paragraph\nspan text style=super \"2\"\n"
         "span text \" \"\nspan text \"c\"\nblock 1 container anchors=\"fn1\"\nblock 2 paragraph\n"
         "span text style=super \"1\"\nspan text \" \"\nspan text \"b\"\nspan text style=super link=0 \"2\""},
    });
}

// Checks chapter cutting at heading-1 styles, the outline tree, and that a ZIP carrying the RTF
// marker opens as RTF.
TEST(RtfObjects, ChaptersAndOutline) {
    testutil::TempDir dir(L"rto");
    // Expected split: the text before the first s1 heading goes into a chapter named after the
    // \info title. Each s1 heading starts a chapter, the s2 heading nests under it in the outline,
    // and the footnote produces a trailing Notes chapter.
    std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(
        L"cut.rtf", Rtf(R"({\info{\title Book}}intro\par\pard\s1 One\par\pard\s2 Sub\par\pard text{\footnote n}\par)"
                        R"(\pard\s1 Two\par)")));
    ASSERT_TRUE(book);
    std::string titles;
    // Joining the titles with "|" checks their count and order in one comparison.
    for (const std::wstring& t : book->chapterTitles) titles += ToUtf8(t) + "|";
    EXPECT_EQ(titles, "Book|One|Two|Notes|");
    // Three outline entries: One, Two and Notes. "Book" heads a chapter but has no outline entry.
    ASSERT_EQ(book->outline.size(), 3u);
    EXPECT_EQ(book->outline[0].title, L"One");
    ASSERT_EQ(book->outline[0].children.size(), 1u);
    EXPECT_EQ(book->outline[0].children[0].title, L"Sub");
    // The target is the chapter index, and index 1 is the chapter "One" that holds "Sub".
    EXPECT_EQ(book->outline[0].children[0].target, 1);
    EXPECT_EQ(book->outline[2].title, L"Notes");
    // The footnote mark comes out as "1" directly after "text" in the chapter's plain text.
    EXPECT_EQ(book->ChapterText(1), L"One\nSub\ntext1\n");

    // The RTF marker makes a ZIP an RTF document.
    const std::string zip = builders::Zip({{"{\\rtf}.txt", "x"}});
    // Despite the .docx name and the ZIP container, the expected kindLabel is "RTF".
    std::unique_ptr<Book> marked = OpenOfficeBook(dir.Write(L"zip.docx", zip));
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->kindLabel, L"RTF");
}
