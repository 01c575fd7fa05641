// The Office package and the shared builders: names without case, list nesting, the link table, field
// instructions, note blocks and the small helpers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "markup/parser.h"
#include "office/package.h"
#include "markup/textutil.h"
#include "tests/office/office_test_util.h"

namespace {

// Builds a one-paragraph Block from a single text span with style 0 and link -1.
Block Para(const std::wstring& text) {
    Block b;
    AppendTextSpan(b.spans, text, 0, -1);
    return b;
}

// Moves every Block out of `blocks` into a fresh chapter root, so the caller's vector is left
// holding moved-from Blocks; `links` becomes the chapter's link table.
std::string Notation(std::vector<Block>& blocks, const std::vector<std::wstring>& links = {}) {
    BookChapter chapter;
    for (Block& b : blocks) chapter.root.children.push_back(std::move(b));
    chapter.links = links;
    return WriteChapterNotation(chapter);
}

// Reads hand-written notation and writes it back, so tests compare two outputs of
// WriteChapterNotation rather than exact spacing; a parse failure reports the reader's error.
std::string Canonical(const std::string& notation) {
    BookChapter chapter;
    std::string error;
    EXPECT_TRUE(ReadChapterNotation(notation, L"", chapter, error)) << error;
    return WriteChapterNotation(chapter);
}

} // namespace

TEST(OfficePackage, NamesWithoutCaseAndTheLaterEntry) {
    // Two entries differ only in letter case; the later one, "second", is the one found by any
    // casing.
    const std::string zip = builders::Zip({{"Word/Document.XML", "first"}, {"word/document.xml", "second"},
                                           {"Media/\xC3\x84.png", "umlaut"}, {"big.bin", std::string(1000, 'b')}});
    OfficePackage package;
    ASSERT_TRUE(package.OpenSource(zip.size(), [&zip](uint64_t offset, void* out, size_t count) {
        // Checks the range without computing offset + count, which could wrap for a large offset.
        if (offset > zip.size() || zip.size() - offset < count) return false;
        std::memcpy(out, zip.data() + offset, count);
        return true;
    }));
    std::string bytes;
    EXPECT_TRUE(package.Has(L"WORD/document.xml"));
    ASSERT_TRUE(package.Read(L"word/DOCUMENT.xml", bytes, UINT64_MAX));
    EXPECT_EQ(bytes, "second");
    // Only A-Z fold: a capital umlaut is another name.
    EXPECT_TRUE(package.Has(L"media/\x00C4.png"));
    EXPECT_FALSE(package.Has(L"media/\x00E4.png"));
    EXPECT_FALSE(package.Read(L"missing", bytes, UINT64_MAX));
    // A limit of 10 still succeeds and yields just the first 10 bytes of the 1000-byte entry.
    ASSERT_TRUE(package.Read(L"big.bin", bytes, 10));
    EXPECT_EQ(bytes, std::string(10, 'b'));
    XNode root;
    // Succeeds even though the entry holds the plain text "umlaut" and no tags.
    ASSERT_TRUE(package.ReadXml(L"media/\x00C4.png", root));

    OfficePackage notZip;
    // Five bytes that cannot be read are not a package, and Read on the unopened package then
    // fails.
    EXPECT_FALSE(notZip.OpenSource(5, [](uint64_t, void*, size_t) { return false; }));
    std::string none;
    EXPECT_FALSE(notZip.Read(L"x", none, 10));
}

TEST(OfficeBuilders, ListNesting) {
    // One list paragraph: its nesting level, the list it belongs to, whether that list is ordered,
    // and its number.
    struct Item {
        int level;
        int list;
        bool ordered;
        int number;
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        const char* expected;
    } cases[] = {
        {"levels 0, 1, 1, 0",
         {{0, 1, true, 1}, {1, 1, false, 5}, {1, 1, true, 6}, {0, 1, true, 2}},
         "block 1 list ordered tight\nblock 2 item\nblock 3 paragraph\nspan text \"0\"\nblock 3 list tight start=5\n"
         "block 4 item\nblock 5 paragraph\nspan text \"1\"\nblock 4 item\nblock 5 paragraph\nspan text \"2\"\n"
         "block 2 item\nblock 3 paragraph\nspan text \"3\""},
        {"levels 1, 0 side by side",
         {{1, 1, true, 1}, {0, 1, false, 1}},
         "block 1 list ordered tight\nblock 2 item\nblock 3 paragraph\nspan text \"0\"\nblock 1 list tight\n"
         "block 2 item\nblock 3 paragraph\nspan text \"1\""},
        {"an outermost item of another list flushes; a deeper one joins",
         {{0, 1, true, 1}, {1, 2, false, 1}, {0, 3, true, 7}},
         "block 1 list ordered tight\nblock 2 item\nblock 3 paragraph\nspan text \"0\"\nblock 3 list tight\n"
         "block 4 item\nblock 5 paragraph\nspan text \"1\"\nblock 1 list ordered tight start=7\nblock 2 item\n"
         "block 3 paragraph\nspan text \"2\""},
        {"levels 0, 2, 1",
         {{0, 1, true, 1}, {2, 1, true, 1}, {1, 1, true, 1}},
         "block 1 list ordered tight\nblock 2 item\nblock 3 paragraph\nspan text \"0\"\nblock 3 list ordered tight\n"
         "block 4 item\nblock 5 paragraph\nspan text \"1\"\nblock 3 list ordered tight\nblock 4 item\n"
         "block 5 paragraph\nspan text \"2\""},
    };
    // In case one, the nested list takes ordered and start from its first item, so the second
    // level-1 item's ordered flag and number 6 are ignored. In case four, level 2 nests only one
    // deeper, and the later level-1 item opens a second sublist in the same item.
    for (const Case& c : cases) {
        std::vector<Block> out;
        {
            BlockWriter writer(&out);
            for (size_t i = 0; i < c.items.size(); ++i) {
                Block b = Para(std::to_wstring(i));
                writer.AddListItem(std::move(b), c.items[i].level, c.items[i].list, c.items[i].ordered, c.items[i].number);
                // AddListItem takes the Block by move, leaving the local one without spans.
                EXPECT_TRUE(b.spans.empty());
            }
        } // the writer's end flushes
        EXPECT_EQ(Notation(out), Canonical(c.expected)) << c.name;
    }
    // Append flushes pending items first.
    std::vector<Block> out;
    BlockWriter writer(&out);
    writer.AddListItem(Para(L"i"), 0, 1, false, 1);
    writer.Append(Para(L"p"));
    // The writer is still alive here, so the trailing item list must be flushed by hand before
    // `out` is read.
    writer.FlushList();
    EXPECT_EQ(Notation(out), Canonical("block 1 list tight\nblock 2 item\nblock 3 paragraph\nspan text \"i\"\n"
                                       "block 1 paragraph\nspan text \"p\""));
}

TEST(OfficeBuilders, FieldInstructions) {
    struct Case {
        const wchar_t* instruction;
        const wchar_t* target; // null: -1
    } cases[] = {
        {L" \t\r\n HYPERLINK \"http://a.org/\"", L"http://a.org/"},
        {L"hyperlink \"http://b.org/\" \\o \"tip\"", L"http://b.org/"},
        {L"HYPERLINK \\l \"_Toc5\"", L"\x0001?_Toc5"},
        {L"HYPERLINK \"file.docx\" \\l \"part\"", L"file.docx#part"},
        {L"HYPERLINK \\l \"id\" \\o \"tooltip\"", L"\x0001?id"},
        {L"HYPERLINK \\o  \"tip\" \"http://c.org/\"", L"http://c.org/"},
        {L"HYPERLINK \"http://open.org/ rest", L"http://open.org/ rest"},
        {L"HYPERLINK \"x\" \\l", L"x"},
        {L"HYPERLINK \\L \"up\"", L"\x0001?up"},
        {L"HYPERLINK", nullptr},
        {L"HYPERLINK http://unquoted.org/", nullptr},
        {L"PAGEREF _Toc5 \\h", nullptr},
        {L"  ", nullptr},
        {L"", nullptr},
        {L"HYPERLIN", nullptr},
    };
    OfficeContent content;
    for (const Case& c : cases) {
        // The result is an index into content.linkTargets, or -1 when the instruction yields no
        // hyperlink target.
        const int link = content.ParseFieldInstruction(c.instruction);
        if (!c.target) {
            EXPECT_EQ(link, -1) << ToUtf8(c.instruction);
            continue;
        }
        ASSERT_GE(link, 0) << ToUtf8(c.instruction);
        // The cases show that leading whitespace is skipped and the keyword matches in any case. A
        // \l switch alone gives an anchor target with the \x0001? prefix, while a file plus \l
        // joins them with '#'. Any \o and its argument are skipped wherever they stand, and an
        // unclosed quote runs to the end. A bare, unquoted or truncated keyword gives -1.
        EXPECT_EQ(content.linkTargets[size_t(link)], c.target) << ToUtf8(c.instruction);
    }
}

TEST(OfficeBuilders, LinkTable) {
    OfficeContent content;
    EXPECT_EQ(content.AddLink(L"http://a/"), 0);
    EXPECT_EQ(content.AddLink(L"http://A/"), 1);
    EXPECT_EQ(content.AddLink(L"http://a/"), 0);
    // Anchor links share the same table, so "x" takes index 2 after the two URLs, is stored with
    // the \x0001? prefix and is deduplicated like URLs; even an empty anchor gets an entry.
    EXPECT_EQ(content.AddAnchorLink(L"x"), 2);
    EXPECT_EQ(content.AddAnchorLink(L"x"), 2);
    EXPECT_EQ(content.AddAnchorLink(L""), 3);
    EXPECT_EQ(content.linkTargets[2], L"\x0001?x");
    EXPECT_EQ(content.linkTargets[3], L"\x0001?");
}

TEST(OfficeBuilders, SpansTextAndAnchors) {
    Block b;
    AppendTextSpan(b.spans, L" a", 0, -1);
    AppendLineBreak(b.spans);
    AppendTextSpan(b.spans, L"b \x00A0 c ", 0, -1);
    AppendTextSpan(b.spans, L"", 0, -1);
    // BlockPlainText trims the ends and turns the line break, the spaces and the no-break space
    // into single spaces; the empty text added no span, leaving three.
    EXPECT_EQ(BlockPlainText(b), L"a b c");
    EXPECT_EQ(b.spans.size(), 3u);
    AppendTextSpan(b.spans, L"d", 0, -1);
    AppendTextSpan(b.spans, L"e", 1, -1);
    AppendTextSpan(b.spans, L"f", 1, 2);
    ASSERT_EQ(b.spans.size(), 5u);
    // "d" had the same style and link as the span before it, so it merged there; "e" (style 1) and
    // "f" (link 2) each started a new span. Merged span text stays raw.
    EXPECT_EQ(b.spans[2].text, L"b \x00A0 c d");
    Span picture;
    picture.kind = SpanImage;
    picture.text = L"alt";
    b.spans.push_back(picture);
    // Adjacent text spans join with no space between them, and the image's alt text is left out.
    EXPECT_EQ(BlockPlainText(b), L"a b c def");
    Block lines;
    AppendTextSpan(lines.spans, L"\t x\ny ", 0, -1);
    // A newline inside span text survives in the plain text, unlike a line-break span, while the
    // tab and spaces around it are trimmed.
    EXPECT_EQ(BlockPlainText(lines), L"x\ny");

    // An empty id is ignored; later ids are joined to earlier ones by a newline.
    AddAnchorId(b, L"");
    EXPECT_EQ(b.anchors, L"");
    AddAnchorId(b, L"one");
    AddAnchorId(b, L"two");
    EXPECT_EQ(b.anchors, L"one\ntwo");
}

TEST(OfficeBuilders, NoteBlocks) {
    OfficeContent content;
    std::vector<Span> ref;
    AppendTextSpan(ref, L"1", StyleSuper, -1);

    Block tableFirst;
    tableFirst.anchors = L"old";
    tableFirst.children.emplace_back().kind = BlockTable;
    // Each call appends a container to content.notes whose anchors become the id, replacing "old",
    // and appends a linked number mark to `ref`. A table first child gets a new paragraph holding
    // the mark and a space inserted before it.
    BuildNoteBlock(content, std::move(tableFirst), 1, L"fn1", ref);
    Block headingFirst;
    headingFirst.children.push_back(Para(L"H"));
    headingFirst.children[0].kind = BlockHeading;
    headingFirst.children[0].level = 2;
    // A heading first child takes the mark and space at the front of its own spans and keeps its
    // level.
    BuildNoteBlock(content, std::move(headingFirst), 2, L"en1", ref);
    // An empty Block still yields a paragraph holding just the mark and a space.
    BuildNoteBlock(content, Block(), 3, L"fn9", ref);

    EXPECT_EQ(Notation(content.notes),
              Canonical("block 1 container anchors=\"fn1\"\nblock 2 paragraph\nspan text style=super \"1\"\n"
                        "span text \" \"\nblock 2 table\nblock 1 container anchors=\"en1\"\nblock 2 heading level=2\n"
                        "span text style=super \"2\"\nspan text \" \"\nspan text \"H\"\nblock 1 container anchors=\"fn9\"\n"
                        "block 2 paragraph\nspan text style=super \"3\"\nspan text \" \""));
    // The marks are never merged, not even into an equal Span before them.
    ASSERT_EQ(ref.size(), 4u);
    // ref[0] is the original "1"; ref[1] is note 1's mark, equal in text and style yet a separate
    // span.
    EXPECT_EQ(ref[1].text, L"1");
    EXPECT_EQ(ref[1].style, StyleSuper);
    EXPECT_EQ(content.linkTargets[size_t(ref[1].link)], L"\x0001?fn1");
    EXPECT_EQ(content.linkTargets[size_t(ref[3].link)], L"\x0001?fn9");
}

TEST(OfficeBuilders, SmallHelpers) {
    struct Length {
        const wchar_t* text;
        int pixels;
    } lengths[] = {{L"2cm", 75},  {L"12pt", 16},   {L"1in", 96},    {L"10mm", 37}, {L"1pc", 16}, {L"5000px", 4000},
                   {L"0.5px", 0}, {L"2 cm", 0},    {L"50%", 0},     {L"-2cm", 0},  {L"", 0},     {L"cm", 0},
                   {L"3CM", 113}, {L"1e1px", 10},  {L" 4px", 4},    {L"2em", 0},   {L"2c", 0},   {L"infpx", 0},
                   {L"0x10px", 0}, {L"1e400px", 4000}};
    for (const Length& l : lengths) EXPECT_EQ(ParseOdfLength(l.text), l.pixels) << ToUtf8(l.text);
    {
        // The decimal point of a length is '.' whatever the process's locale says.
        const std::string saved = std::setlocale(LC_ALL, nullptr);
        // This locale uses a comma as its decimal mark; if it cannot be set the test stops before
        // anything is changed.
        ASSERT_NE(std::setlocale(LC_ALL, "German_Germany.1252"), nullptr);
        const int pixels = ParseOdfLength(L"2.5cm"), comma = ParseOdfLength(L"2,5cm");
        // Restored before any expectation runs, so the rest of the process keeps its locale. 2.5cm
        // is 94.49, giving 94.
        std::setlocale(LC_ALL, saved.c_str());
        EXPECT_EQ(pixels, 94);
        EXPECT_EQ(comma, 0);
    }

    struct Name {
        const wchar_t* text;
        bool yes;
    } metafiles[] = {{L"a.EMF", true}, {L"x/b.wmz", true}, {L"c.emf.png", false}, {L"emf", false}, {L"", false},
                     {L"d.emz", true}, {L"e.wmf", true}, {L"f.", false}},
      fonts[] = {{L"Courier New", true}, {L"DejaVu Sans MONO", true}, {L"lucida console", true}, {L"Monaco", true},
                 {L"Consolas", true},    {L"Cascadia Code", true},    {L"Arial", false},         {L"", false}};
    for (const Name& n : metafiles) EXPECT_EQ(IsMetafileName(n.text), n.yes) << ToUtf8(n.text);
    for (const Name& n : fonts) EXPECT_EQ(IsMonospaceFont(n.text), n.yes) << ToUtf8(n.text);

    XNode root;
    ASSERT_TRUE(ParseMarkup(L"<b/><b val=\"false\"/><b val=\"False\"/><b val=\"0\"/><b val=\"off\"/><b val=\"on\"/>", root));
    std::vector<bool> onOff;
    for (const XNode& c : root.children) onOff.push_back(ReadOnOff(c));
    // A missing val reads as on; only the exact "false", "0" and "off" read as off, so "False" is
    // on.
    EXPECT_EQ(onOff, (std::vector<bool>{true, false, true, false, false, true}));

    struct Number {
        const wchar_t* text;
        int64_t value;
    } numbers[] = {{L" 42", 42},  {L"-7", -7}, {L"+3x", 3}, {L"x3", 0}, {L"", 0},
                   {L"99999999999999999999", INT64_MAX}, {L"-99999999999999999999", INT64_MIN}};
    for (const Number& n : numbers) EXPECT_EQ(ParseAttributeInt64(n.text), n.value) << ToUtf8(n.text);
    // The int variant clamps to the int32 limits the same way.
    EXPECT_EQ(ParseAttributeInt(L"99999999999"), INT32_MAX);
    EXPECT_EQ(ParseAttributeInt(L"-99999999999"), INT32_MIN);
}

TEST(OfficeBuilders, TextBoxContentAndPictures) {
    XNode root;
    ASSERT_TRUE(ParseMarkup(L"<r><a><blip id=\"1\"><blip id=\"inner\"/></blip></a><txbxContent><blip id=\"boxed\"/>"
                            L"</txbxContent><v><imagedata id=\"2\"/><txbxContent/></v></r>",
                            root));
    std::vector<const XNode*> images, boxes;
    // Images are collected outside text boxes only and without descending into a found picture, so
    // "inner" and "boxed" are skipped. Both txbxContent nodes, including the empty one inside v,
    // are collected as boxes.
    FindTextBoxContent(*root.Child(L"r"), images, boxes);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->Attribute(L"id"), L"1");
    EXPECT_EQ(images[1]->Attribute(L"id"), L"2");
    EXPECT_EQ(boxes.size(), 2u);
}
