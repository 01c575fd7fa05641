// The book notation: every field read and written back in canonical form, the escapes, deep trees
// on a small stack, and malformed text refused with its line number.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/smallstack.h"
#include "tests/support/testutil.h"
#include "tools/booknotation.h"

namespace {

// Every field of the model, in canonical form (image bytes inline).
const char kEveryField[] =
    "refused drm\n"
    "label \"EPUB\"\n"
    "title \"Ti\\\"tle\"\n"
    "authors \"A, B\"\n"
    "meta 5 \"Alice, Bob\"\n"
    "meta 3 \"en\"\n"
    "outline 0 0 open \"One\"\n"
    "outline 1 1 closed \"Two\" anchor=\"sec 2\"\n"
    "outline 2 -1 open \"Three\" y=12.5\n"
    "outline 0 2 closed \"Four\"\n"
    "chapter \"First\"\n"
    "link \"\\13#top\"\n"
    "link \"https://example.org/\"\n"
    "block 0 root anchors=\"start\"\n"
    "span text \"root text\"\n"
    "block 1 heading level=2 align=centre anchors=\"top\\nalso\"\n"
    "span text style=bold+italic link=0 \"Hello\"\n"
    "span break\n"
    "span text style=super+4096 link=1 \"x\"\n"
    "block 1 list ordered tight compact start=3\n"
    "block 2 item check=1\n"
    "span text \"item\"\n"
    "block 2 item\n"
    "block 3 paragraph align=justify\n"
    "span image width=-50 height=20 source=\"a.png\" image-hex=89504e47 \"alt\"\n"
    "span image image-hex=\"\"\n"
    "block 1 table\n"
    "block 2 row\n"
    "block 3 cell header-cell\n"
    "block 1 code language=\"cpp\" code=\"int x;\\n\"\n"
    "block 1 quote level=4 alt-colour index=2\n"
    "block 1 200\n"
    "span 7 style=muted\n"
    "chapter \"\"\n"
    "chapter \"Third\" fails\n";

// The text is read and checked field by field, then written with images inline and compared byte
// for byte. A second read and write must give the same text again, so reading and writing undo
// each other on canonical input.
TEST(Notation, EveryFieldIsReadAndWrittenBackUnchanged) {
    TestBook book;
    std::string error;
    ASSERT_TRUE(ReadTestBook(kEveryField, L"", book, error)) << error;
    EXPECT_TRUE(book.refused);
    EXPECT_TRUE(book.drm);
    EXPECT_EQ(book.kindLabel, L"EPUB");
    EXPECT_EQ(book.title, L"Ti\"tle");
    // Each meta line gives one item, in the order read; the second has field 3 and value en.
    ASSERT_EQ(book.metadata.size(), 2u);
    EXPECT_EQ(book.metadata[1].field, 3);
    EXPECT_EQ(book.metadata[1].value, L"en");
    // Outline depth numbers nest the entries. One and Four are the two roots, Two sits under One,
    // and Three sits under Two, where y=12.5 is read as targetY.
    ASSERT_EQ(book.outline.size(), 2u);
    const OutlineItem& three = book.outline[0].children[0].children[0];
    EXPECT_EQ(three.target, -1);
    EXPECT_EQ(three.targetY, 12.5f);
    EXPECT_TRUE(three.expanded);
    EXPECT_FALSE(book.outline[0].children[0].expanded);
    EXPECT_EQ(book.outline[0].children[0].anchor, L"sec 2");
    // Every chapter line adds a title, including the empty one and the one marked fails.
    ASSERT_EQ(book.chapterTitles.size(), 3u);

    BookChapter c;
    ASSERT_TRUE(book.LoadChapter(0, c));
    // In quoted text \1 stands for unit 0x01, so \13#top reads as 0x01 followed by 3#top, the
    // internal-link form that ParseInternalLink accepts.
    EXPECT_EQ(c.links[0], L"\x01" L"3#top");
    EXPECT_EQ(c.root.kind, BlockRoot);
    EXPECT_EQ(c.root.anchors, L"start");
    // The root has six depth-1 blocks: heading, list, table, code, quote and the block with raw
    // kind 200. "root text" belongs to the root's own spans.
    ASSERT_EQ(c.root.children.size(), 6u);
    const Block& heading = c.root.children[0];
    EXPECT_EQ(heading.kind, BlockHeading);
    EXPECT_EQ(heading.level, 2);
    EXPECT_EQ(heading.align, AlignCentre);
    EXPECT_EQ(heading.anchors, L"top\nalso");
    ASSERT_EQ(heading.spans.size(), 3u);
    // Style words joined by + become OR-ed flags, and a bare number such as 4096 is OR-ed in as it
    // stands.
    EXPECT_EQ(heading.spans[0].style, StyleBold | StyleItalic);
    EXPECT_EQ(heading.spans[1].kind, SpanLineBreak);
    EXPECT_EQ(heading.spans[2].style, StyleSuper | 4096);
    EXPECT_EQ(heading.spans[2].link, 1);
    const Block& list = c.root.children[1];
    EXPECT_TRUE(list.ordered && list.tight && list.compact);
    EXPECT_EQ(list.start, 3);
    EXPECT_EQ(list.children[0].check, 1);
    // This is the list's second item, its paragraph, and that paragraph's first span.
    const Span& picture = list.children[1].children[0].spans[0];
    EXPECT_EQ(picture.width, -50);
    EXPECT_EQ(picture.height, 20);
    EXPECT_EQ(picture.source, L"a.png");
    EXPECT_EQ(picture.text, L"alt");
    ASSERT_TRUE(picture.image);
    EXPECT_EQ(*picture.image, "\x89PNG");
    // image-hex with an empty value still sets image, to an empty string.
    ASSERT_TRUE(list.children[1].children[0].spans[1].image);
    EXPECT_TRUE(list.children[1].children[0].spans[1].image->empty());
    EXPECT_TRUE(c.root.children[2].children[0].children[0].headerCell);
    EXPECT_EQ(c.root.children[3].code, L"int x;\n");
    EXPECT_EQ(c.root.children[3].language, L"cpp");
    EXPECT_EQ(c.root.children[4].index, 2);
    EXPECT_TRUE(c.root.children[4].altColour);
    // Unknown block and span kind numbers are kept as read, and the round trip below writes them
    // back as numbers.
    EXPECT_EQ(c.root.children[5].kind, 200);
    EXPECT_EQ(c.root.children[5].spans[0].kind, 7);
    // Chapter 2 is the one marked fails, so loading it returns false.
    EXPECT_FALSE(book.LoadChapter(2, c));

    EXPECT_EQ(WriteBookNotation(book, true), kEveryField);
    // Read again, written again: the same text.
    TestBook again;
    ASSERT_TRUE(ReadTestBook(WriteBookNotation(book, true), L"", again, error)) << error;
    EXPECT_EQ(WriteBookNotation(again, true), kEveryField);
}

// Without the inline flag, an image is written as size/checksum: 4 bytes here, then the checksum.
TEST(Notation, ImagesAreSummarisedUnlessInlined) {
    BookChapter c;
    std::string error;
    ASSERT_TRUE(ReadChapterNotation("block 1 paragraph\nspan image image-hex=89504e47\n", L"", c, error)) << error;
    // CRC-32 of 89 50 4E 47 (zlib.crc32).
    EXPECT_EQ(WriteChapterNotation(c), "block 1 paragraph\nspan image image=4/5bebbea5\n");
    // The summary carries no bytes, so reading it back is refused, with the error placed at the
    // span's line.
    EXPECT_FALSE(ReadChapterNotation(WriteChapterNotation(c), L"", c, error));
    EXPECT_EQ(error, "line 2: image bytes given by size and checksum only; use image-file or image-hex");
}

// image-file names a file next to the book file. drm starts true to show that OpenTestBook writes
// it.
TEST(Notation, ImageBytesComeFromAFileBesideTheBook) {
    testutil::TempDir dir(L"tbk");
    dir.Write(L"pic.png", std::string("\x89PNG\r\n", 6));
    const std::wstring path = dir.Write(L"b.tbook", "chapter \"c\"\nblock 1 paragraph\nspan image image-file=\"pic.png\"\n");
    bool drm = true;
    std::unique_ptr<Book> book = OpenTestBook(path, drm);
    ASSERT_TRUE(book);
    EXPECT_FALSE(drm);
    BookChapter c;
    ASSERT_TRUE(book->LoadChapter(0, c));
    ASSERT_TRUE(c.root.children[0].spans[0].image);
    EXPECT_EQ(*c.root.children[0].spans[0].image, std::string("\x89PNG\r\n", 6));
}

TEST(Notation, EveryUnitCanBeWritten) {
    struct Case {
        std::wstring text;
        const char* quoted;
    } cases[] = {
        {L"a\\b", "\"a\\\\b\""},
        {L"line\nnext", "\"line\\nnext\""},
        {L"\r\t", "\"\\r\\t\""},
        {L"\x01" L"4#x", "\"\\14#x\""},
        {L"say \"hi\"", "\"say \\\"hi\\\"\""},
        {L"\x1F\x7F", "\"\\u001F\\u007F\""},
        {L"\xD800x", "\"\\uD800x\""},
        {L"x\xDC00", "\"x\\uDC00\""},
        {L"\xDC00\xD800", "\"\\uDC00\\uD800\""},
        {L"\xD83D\xDE00", "\"\xF0\x9F\x98\x80\""},
        {L"\u00FC\u20AC", "\"\xC3\xBC\xE2\x82\xAC\""},
        {L"  ", "\"  \""},
    };
    for (const Case& c : cases) {
        TestBook book;
        book.title = c.text;
        // The expected output is only the title line, so fields left empty add no lines.
        const std::string want = std::string("title ") + c.quoted + "\n";
        EXPECT_EQ(WriteBookNotation(book), want);
        TestBook back;
        std::string error;
        ASSERT_TRUE(ReadTestBook(want, L"", back, error)) << error;
        EXPECT_EQ(back.title, c.text) << want;
    }
    // Four hex digits in either case give one unit, surrogates included.
    TestBook book;
    std::string error;
    ASSERT_TRUE(ReadTestBook("title \"\\ud83d\\uDE00\\u0041\"\n", L"", book, error)) << error;
    EXPECT_EQ(book.title, L"\xD83D\xDE00" L"A");
}

TEST(Notation, DeepTreesOnASmallStack) {
    const int depth = 100000;
    std::string blocks = "chapter \"deep\"\n";
    std::string outline;
    // Each block line is one level deeper than the one before, and so is each outline line, which
    // gives 100000-level trees in both.
    for (int i = 1; i <= depth; ++i) {
        blocks += "block " + std::to_string(i) + " quote\n";
        outline += "outline " + std::to_string(i - 1) + " 0 open \"\"\n";
    }
    blocks += "span text \"bottom\"\n";
    // The outline lines come before the chapter because written text puts the outline first, and
    // the comparison below needs an exact match.
    const std::string text = outline + blocks;
    bool same = false;
    std::wstring chapterText;
    // Reading, writing, flattening, copying the outline and destroying both books all happen
    // inside RunWithStack. A failed read returns early and leaves same false, so the check below
    // fails.
    ASSERT_TRUE(testutil::RunWithStack(testutil::kHostStack, [&] {
        TestBook book;
        std::string error;
        if (!ReadTestBook(text, L"", book, error)) return;
        same = WriteBookNotation(book) == text;
        chapterText = book.ChapterText(0);
        TestBook copy;
        copy.outline = book.outline;
    }));
    EXPECT_TRUE(same);
    // Only the deepest quote holds a span, and the empty quotes above it add nothing, which leaves
    // a single line.
    EXPECT_EQ(chapterText, L"bottom\n");
}

TEST(Notation, MalformedLinesStopTheRead) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"label \"x\"\nfoo 1\n", "line 2: unknown directive 'foo'"},
        {"chapter \"a\"\nblock 1 paragraph\nspan text \"cut", "line 3: a text without its closing quote"},
        {"chapter \"a\"\nblock 2 paragraph\n", "line 2: block depth out of order"},
        {"chapter \"a\"\nspan text \"x\"\n", "line 2: a span before any block"},
        {"block 1 paragraph\n", "line 1: a block outside a chapter"},
        {"chapter \"a\"\nblock 1 paragraph\nblock 0 root\n", "line 3: the root block must come first"},
        {"chapter \"a\" fails\nblock 1 paragraph\n", "line 2: a failing chapter has no content"},
        {"\n# note\ntitle \"\xFF\"\n", "line 3: text that is not UTF-8"},
        {"title \"\xE2\x82\"\n", "line 1: text that is not UTF-8"},
        {"title \"a\\q\"\n", "line 1: unknown escape \\q"},
        {"title \"a\\u12\"\n", "line 1: \\u without four hex digits"},
        {"title \"a\"b\n", "line 1: no space after a token"},
        {"outline 1 0 open \"x\"\n", "line 1: outline depth out of order"},
        {"outline 0 0 half \"x\"\n", "line 1: outline state must be open or closed"},
        {"chapter \"a\"\nblock 1 para\n", "line 2: unknown block kind 'para'"},
        {"chapter \"a\"\nblock 1 list start=1x\n", "line 2: bad block field 'start'"},
        {"chapter \"a\"\nblock 1 list level=256\n", "line 2: bad block field 'level'"},
        {"chapter \"a\"\nblock 1 paragraph\nspan text style=bold+loud\n", "line 3: bad style"},
        {"meta x \"v\"\n", "line 1: meta needs a field number and a quoted value"},
        {"refused now\n", "line 1: refused takes only 'drm'"},
    };
    for (const Case& c : cases) {
        TestBook book;
        // The preset title shows that a failed read leaves the book unchanged, even when the lines
        // before the bad one were valid.
        book.title = L"before";
        std::string error;
        EXPECT_FALSE(ReadTestBook(c.text, L"", book, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // Nothing of a refused text reaches the book.
        EXPECT_EQ(book.title, L"before");
        EXPECT_TRUE(book.chapterTitles.empty());
    }
    // Chapter notation takes no book lines.
    BookChapter chapter;
    std::string error;
    EXPECT_FALSE(ReadChapterNotation("block 1 paragraph\nchapter \"x\"\n", L"", chapter, error));
    // The message names the three directives that chapter notation accepts.
    EXPECT_EQ(error, "line 2: 'chapter' in a chapter (only link, block and span)");
}

TEST(Notation, LooseButCompleteTextIsRead) {
    // CR LF line ends, indentation, comments, and a last line without its line feed.
    TestBook book;
    std::string error;
    ASSERT_TRUE(ReadTestBook("# a book\r\ntitle \"T\"\r\n\r\nchapter \"c\"\r\n  block 1 paragraph\r\n"
                             "    span text \"x\"",
                             L"", book, error))
        << error;
    EXPECT_EQ(book.title, L"T");
    // A paragraph's text ends with a line feed, so the single span x gives "x\n".
    EXPECT_EQ(book.ChapterText(0), L"x\n");
    // A span of ten million characters.
    const std::string big = "chapter \"c\"\nblock 1 paragraph\nspan text \"" + std::string(10000000, 'a') + "\"\n";
    // The same book is read again and chapter 0 is now the large one. Its text is the ten million
    // characters plus the paragraph's line feed, 10000001 units.
    ASSERT_TRUE(ReadTestBook(big, L"", book, error)) << error;
    EXPECT_EQ(book.ChapterText(0).size(), 10000001u);
}

} // namespace
