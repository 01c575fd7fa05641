// The book layout engine: one BookChapter reflowed into one column of a LayoutCanvas. All
// lengths are device pixels derived from the base font size, so the same pass serves the screen
// and the printer.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "book/canvas.h"
#include "book/model.h"

class Picture;
class PictureCache;

struct BookLayoutParams {
    // Colours, in this order (the first 30 fields).
    COLORREF background = RGB(255, 255, 255);
    COLORREF text = 0;
    COLORREF muted = 0;
    COLORREF link = 0;
    COLORREF codeBackground = 0;
    COLORREF codeText = 0;
    COLORREF inlineCode = 0;
    COLORREF border = 0;
    COLORREF tableHeader = 0;
    COLORREF quoteBar = 0;
    COLORREF tableStripe = 0;
    COLORREF markBackground = 0;
    COLORREF selection = 0;
    COLORREF token1 = 0, token2 = 0, token3 = 0, token4 = 0, token5 = 0, token6 = 0, token7 = 0, token8 = 0,
             token9 = 0;
    COLORREF token13 = 0;
    COLORREF token14 = 0;
    COLORREF reserved = 0;
    COLORREF alert1 = 0, alert2 = 0, alert3 = 0, alert4 = 0, alert5 = 0;

    double basePx = 16.0;
    double dpiScale = 1.0;
    double monoScale = 0.85;
    double rtlScale = 1.0;
    int32_t columnWidth = 600;
    int32_t spare = 1;
    std::wstring bodyFamily;
    std::wstring monoFamily;
    std::wstring iconFamily;
    std::wstring rtlFamily;
    std::wstring bookFolder;
    double paraSpacing = 0.65;
    int32_t pageHeight = 0;
    int32_t justify = 0;
    double paraIndent = 0.0;
    uint8_t headingRule = 0;
    std::vector<uint8_t> detailsOpen;
    PictureCache* pictureCache = nullptr;
};

struct LayoutFrame {
    int32_t x = 0;
    int32_t width = 0;
    uint8_t align = 0;
    COLORREF colour = 0;
    double scale = 1.0;
    uint8_t tight = 0;
    uint8_t bold = 0;
    int32_t depth = 0;
};

struct TextStyle {
    double scale = 1.0;
    uint8_t bold = 0;
    COLORREF colour = 0;
    double lineHeight = 1.5;
    int32_t linkOverride = -1;
    int32_t extraStyle = 0;
    uint16_t glyph = 0;
    COLORREF glyphColour = 0;
};

struct DirectionCounter {
    int32_t rtlWords = 0;
    int32_t ltrWords = 0;
    int32_t first = -1; // -1 none yet, 1 right-to-left, 0 left-to-right

    void CountText(std::wstring_view text);
    // The block's own spans and all its descendants (code, front matter and kind 15 count nothing).
    void CountBlock(const Block& block);
    void Add(const DirectionCounter& other);
    // The direction these counts give, or fallback when no letter was counted.
    bool IsRtl(bool fallback) const;
};

// One measured piece of a paragraph: a word with its trailing spaces, a picture or a glyph. There is
// one per word, so it holds no string or shared pointer: pictures are indices into the paragraph's
// pictures, glyphs one character.
struct TextRun {
    int32_t font = 0;
    COLORREF colour = 0;
    int32_t style = 0;
    int32_t link = -1;
    int32_t start = 0;
    int32_t length = 0;
    int32_t width = 0;
    int32_t inkWidth = 0;
    int32_t leftPad = 0;
    int32_t rightPad = 0;
    int32_t shift = 0;
    int32_t picture = -1; // index into ParagraphRuns::pictures; -1 none
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    int32_t percentWidth = 0;
    wchar_t glyph = 0; // a glyph of the icon font; 0 none
    uint8_t level = 0;
    uint8_t canBreak = 0;
    uint8_t forcedBreak = 0;
    // Set on the rest of a split word while it is known only to be wider than a whole line: its
    // widths are then a lower bound, measured once it fits.
    uint8_t unmeasured = 0;

    bool IsText() const { return picture < 0 && glyph == 0; }
};

struct ParagraphRuns {
    std::wstring text;
    std::vector<TextRun> runs;
    std::vector<std::shared_ptr<Picture>> pictures;
    uint8_t rtl = 0;
    int32_t baseFont = 0;
    double lineHeight = 1.5;
    int32_t indent = 0;

    // Empties it for the next paragraph, keeping the buffers.
    void Reset() {
        text.clear();
        runs.clear();
        pictures.clear();
        rtl = 0;
        baseFont = 0;
        lineHeight = 1.5;
        indent = 0;
    }
};

// A run of a line as it is drawn: neighbouring runs of one style merged.
struct LineItem {
    int32_t font = 0;
    COLORREF colour = 0;
    int32_t style = 0;
    int32_t link = -1;
    int32_t start = 0;
    int32_t length = 0;
    int32_t width = 0;
    int32_t leftPad = 0;
    int32_t rightPad = 0;
    int32_t shift = 0;
    int32_t picture = -1; // index into ParagraphRuns::pictures; -1 none
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    int32_t extra = 0;
    wchar_t glyph = 0;
    uint8_t level = 0;

    bool IsText() const { return picture < 0 && glyph == 0; }
};

// A piece of a paragraph's folded text before it is cut into runs.
struct InlineSegment {
    int32_t start = 0;
    int32_t length = 0;
    int32_t style = 0;
    int32_t link = -1;
    uint8_t lineBreak = 0;
    wchar_t glyph = 0;
    COLORREF glyphColour = 0;
    const Span* image = nullptr;
    int32_t picture = -1; // index into ParagraphRuns::pictures
};

// One broken line: a range of the placed runs.
struct BrokenLine {
    size_t begin = 0, end = 0;
    bool justifiable = false;
};

struct LayoutContext {
    LayoutCanvas* canvas = nullptr;
    const BookLayoutParams* params = nullptr;
    const BookLayoutParams* colours = nullptr;
    int32_t fontSize = 16;
    uint8_t rtl = 0;
    // Size of the chapter's link table: span links at or beyond it count as none.
    int32_t linkCount = INT32_MAX;
    // Runs get their full widths even when wider than a line (table measurement needs them).
    bool exactRuns = false;

    int LayoutBlocks(const std::vector<Block>& blocks, const LayoutFrame& frame, int y);
    int LayoutBlock(const Block& block, const LayoutFrame& frame, int y);
    int LayoutParagraph(const std::vector<Span>& spans, const TextStyle& style, const LayoutFrame& frame, int y,
                        uint8_t align, int indent);
    void BuildRuns(const std::vector<Span>& spans, const TextStyle& style, const LayoutFrame& frame,
                   ParagraphRuns& out);
    int BreakLines(ParagraphRuns& para, const LayoutFrame& frame, uint8_t align, int y, bool countWords);
    void SplitRun(ParagraphRuns& para, size_t index, int maxWidth);
    void MeasureRun(const ParagraphRuns& para, TextRun& run);
    bool IsRtl(const Block& block);

    int LayoutHeading(const Block& block, const LayoutFrame& frame, int y);
    int LayoutCode(const std::wstring& code, const std::wstring& language, const LayoutFrame& frame, int y,
                   bool box, COLORREF colour, double factor);
    int LayoutQuote(const Block& block, const LayoutFrame& frame, int y);
    int LayoutList(const Block& block, const LayoutFrame& frame, int y);
    void MeasureBlocks(const std::vector<Block>& blocks, const LayoutFrame& frame, int& minimum, int& maximum);
    int LayoutTable(const Block& block, const LayoutFrame& frame, int y);
    int LayoutDetails(const Block& block, const LayoutFrame& frame, int y);
    int LayoutFrontMatter(const Block& block, const LayoutFrame& frame, int y);

    // Reserves a display-list item now, to be filled later (so it is drawn below what follows).
    size_t ReserveItem();
    // Makes item `index` a filled rectangle; AddFill appends one.
    void SetFill(size_t index, int64_t left, int64_t top, int64_t right, int64_t bottom, COLORREF colour);
    void AddFill(int64_t left, int64_t top, int64_t right, int64_t bottom, COLORREF colour) {
        SetFill(ReserveItem(), left, top, right, bottom, colour);
    }
    // Minimum and maximum width of a table cell's content, measured once per frame style.
    std::pair<int, int> MeasureCell(const Block& cell, const LayoutFrame& frame);
    int Round(double v) const;

    // Direction counts per block, each subtree counted once per layout.
    std::unordered_map<const Block*, DirectionCounter> directions;
    // Table-cell measurements per (cell, bold, scale), so nested tables are measured once.
    struct MeasureKey {
        const Block* block;
        uint8_t bold;
        double scale;
        bool operator==(const MeasureKey& o) const {
            return block == o.block && bold == o.bold && scale == o.scale;
        }
    };
    struct MeasureKeyHash {
        size_t operator()(const MeasureKey& k) const {
            return std::hash<const void*>()(k.block) ^ (k.bold * 0x9E3779B9u) ^ std::hash<double>()(k.scale);
        }
    };
    std::unordered_map<MeasureKey, std::pair<int, int>, MeasureKeyHash> measured;

    // Buffers reused from paragraph to paragraph, so that a chapter's thousands of paragraphs do not
    // each allocate and free their own. A paragraph is laid out whole before the next one starts.
    ParagraphRuns paragraph;
    std::vector<InlineSegment> segments;
    std::vector<uint8_t> levels;
    std::vector<TextRun> pendingRuns;
    std::vector<TextRun> placedRuns;
    std::vector<BrokenLine> brokenLines;
    std::vector<LineItem> lineItems;
    std::vector<LineItem> lineWords;
    std::vector<uint8_t> itemLevels;
    std::vector<int> visualOrder;
};

// Characters of the right-to-left scripts' blocks.
inline bool InRtlRange(wchar_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// The platform's wide-character classes, decided here for printable ASCII (the bulk of most books)
// without a call: there a character is a letter, a digit, or else a space or punctuation.
inline bool IsPrintableAscii(wchar_t c) { return c >= 0x20 && c < 0x7F; }
inline bool IsLetterChar(wchar_t c) {
    if (IsPrintableAscii(c)) return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    return std::iswalpha(c) != 0;
}
inline bool IsLetterOrDigitChar(wchar_t c) {
    if (IsPrintableAscii(c)) return (c >= L'0' && c <= L'9') || IsLetterChar(c);
    return std::iswalnum(c) != 0;
}
inline bool IsSpaceOrPunctuation(wchar_t c) {
    if (IsPrintableAscii(c)) return !IsLetterOrDigitChar(c);
    return std::iswspace(c) || std::iswpunct(c);
}

// The most columns a table is laid out in (more than the widest table a word processor makes, and more
// than a reader can follow); the cells of a row beyond the last column are stacked in it.
constexpr size_t kMaxTableColumns = 64;

// Lays a chapter out into the canvas (cleared first).
void LayoutDocument(LayoutCanvas& canvas, const BookChapter& chapter, const BookLayoutParams& params);

// CR removed, every TAB replaced by spaces up to the next column that is a multiple of 4.
std::wstring ExpandTabs(const std::wstring& code);

// Rounding half away from zero to 32 bits.
int RoundHalfAway(double v);

// The picture of an image span through the parameters' picture cache; null when there is none.
std::shared_ptr<Picture> ResolvePicture(const LayoutContext& context, const Span& span);
