// The book content model: chapters of blocks and spans, the contents outline and
// metadata records shared by books and paged documents, and the `Book` interface.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum BlockKind : uint8_t {
    BlockRoot = 0, BlockParagraph = 1, BlockHeading = 2, BlockCode = 3, BlockQuote = 4, BlockList = 5,
    BlockListItem = 6, BlockTable = 7, BlockTableRow = 8, BlockTableCell = 9, BlockRule = 10,
    BlockContainer = 11, BlockDetails = 12, BlockFrontMatter = 13, BlockSmall = 14, BlockIndented = 15,
};

enum BlockAlign : uint8_t { AlignInherit = 0, AlignCentre = 1, AlignRight = 2, AlignLeft = 3, AlignJustify = 4 };

enum SpanKind : uint8_t { SpanText = 0, SpanImage = 1, SpanLineBreak = 2 };

enum SpanStyle : int32_t {
    StyleBold = 1, StyleItalic = 2, StyleStrike = 4, StyleUnderline = 8, StyleCode = 16, StyleKey = 32,
    StyleSuper = 64, StyleSub = 128, StyleMark = 256, StyleSmall = 512, StyleTeletype = 1024, StyleMuted = 2048,
    StyleMonospaceGroup = StyleCode | StyleKey | StyleTeletype,
};

enum MetadataField : int32_t {
    MetaSeries = 0, MetaPublisher = 1, MetaDate = 2, MetaLanguage = 3, MetaIsbn = 4, MetaSubjects = 5,
    MetaDescription = 6, MetaCreator = 7, MetaProducer = 8,
};

using SharedBytes = std::shared_ptr<const std::string>;

struct Span {
    uint8_t kind = SpanText;
    int32_t style = 0;
    int32_t link = -1; // index into the chapter's links; -1 none
    std::wstring text; // text, or an image's alternative text
    std::wstring source;
    SharedBytes image;
    int32_t width = 0; // negative: percent of the line width
    int32_t height = 0;
};

struct Block {
    uint8_t kind = BlockParagraph;
    uint8_t level = 0;
    uint8_t align = AlignInherit;
    bool ordered = false;
    bool tight = false;
    bool altColour = false;
    bool compact = false;
    bool headerCell = false;
    uint8_t check = 0xFF;
    int32_t start = 1;
    int32_t index = -1;
    std::vector<Span> spans;
    std::vector<Block> children;
    std::wstring code;
    std::wstring language;
    std::wstring anchors; // anchor ids joined by LF

    Block() = default;
    Block(Block&& other) noexcept = default;
    Block& operator=(Block&& other) noexcept = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block();
};

struct BookChapter {
    Block root;
    std::vector<std::wstring> links;

    BookChapter() { root.kind = BlockRoot; }
    BookChapter(BookChapter&&) noexcept = default;
    BookChapter& operator=(BookChapter&&) noexcept = default;
};

struct OutlineItem {
    std::wstring title;
    int32_t target = -1;   // chapter index for books, page index for paged documents; negative: none
    float targetY = -1.0f; // paged documents: position in the target page, points; -1 none
    std::wstring anchor;
    bool expanded = false;
    std::vector<OutlineItem> children;

    // Copying and destroying walk the subtree without recursion: a contents tree from a file
    // may be nested thousands of levels deep.
    OutlineItem() = default;
    OutlineItem(OutlineItem&& other) noexcept = default;
    OutlineItem& operator=(OutlineItem&& other) noexcept = default;
    OutlineItem(const OutlineItem& other);
    OutlineItem& operator=(const OutlineItem& other);
    ~OutlineItem();
};

struct MetadataItem {
    int32_t field = 0;
    std::wstring value;
};

// Cleans value (markup removed, white space folded) and adds it to the list, appending
// to an existing item of the same field after ", ".
void AddMetadata(std::vector<MetadataItem>& list, int field, const std::wstring& value);

// U+0001, the chapter index in decimal and optionally '#' and an anchor id.
bool ParseInternalLink(const std::wstring& target, int& chapter, std::wstring& anchor);

// A block of the same kind and fields, without its Spans, children and anchors.
Block EmptyLike(const Block& block);
// A deep copy of a block tree, made without recursion.
Block CopyBlock(const Block& block);

// Appends the plain text of one block tree.
void FlattenBlockText(const Block& block, std::wstring& text);

// UTF-16 units of the text of all Spans of a Block tree (image alt texts included), with `withCode` also of
// its code blocks; walked without recursion.
uint64_t CountBlockText(const Block& block, bool withCode = false);

class Book {
public:
    virtual ~Book();
    virtual bool LoadChapter(int index, BookChapter& out) = 0;
    virtual std::wstring ChapterText(int index);

    std::wstring kindLabel;
    std::wstring title;
    std::wstring authors;
    std::vector<MetadataItem> metadata;
    std::vector<std::wstring> chapterTitles;
    std::vector<OutlineItem> outline;
};
