// One laid-out chapter: the display list that the layout fills and painting replays, the line
// table and the chapter's plain text on which selection, caret, search and copying work, anchor
// positions, and the fonts and text widths shared by layout and painting. Coordinates are
// chapter-local pixels; painting adds an offset.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Picture;
struct BookLayoutParams;

enum DrawItemKind : uint8_t {
    ItemText = 0,     // count characters of the canvas text from firstChar
    ItemLiteral = 1,  // the literal string (glyphs, list markers)
    ItemFill = 2,     // filled rectangle, drawn only when left < right
    ItemRoundBox = 3, // rounded box: colour fill, colour2 border
    ItemPicture = 4,
    ItemCheckBox = 5, // task box: colour border, colour2 ticked fill, colour3 unticked fill
};

// One entry of the display list. Kept small (there is one per run of a line), so that its text,
// glyphs and pictures live in the canvas's tables and the item holds their positions.
struct DrawItem {
    uint8_t kind = ItemText;
    uint8_t decoration = 0; // bit 0 underline, bit 1 strike-through
    uint8_t rtl = 0;
    uint8_t checked = 0;
    int16_t font = 0;
    int16_t radius = 0;
    COLORREF colour = 0;
    COLORREF colour2 = 0;
    COLORREF colour3 = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t baseline = 0;
    // Text: count characters of the canvas text from firstChar. Literal: count characters of the
    // canvas's literals from firstChar. Picture: firstChar is the index into the canvas's pictures.
    int32_t firstChar = 0;
    int32_t count = 0;
    int32_t link = -1; // -1 none; 0 or more a link index; -2 - n the header of details or front matter n
};

// A destroyed canvas leaves its largest tables, emptied, to the next canvas made (one set, at most 64
// MiB): memory the heap hands out fresh costs a page fault per page at first use, and it gives large
// freed blocks back at once, so a chapter laid out after another would pay that again in full. The
// book view lets go of them when it closes or loads another file.
void ReleaseSpareCanvasTables();

// A radius or other small length stored in 16 bits.
inline int16_t SmallLength(int v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

struct CanvasLine {
    int32_t top = 0, bottom = 0, left = 0, right = 0, baseline = 0;
    int32_t firstText = 0; // first entry of the line in textItems
    int32_t textCount = 0;
    int32_t firstChar = 0;
};

struct AnchorPosition {
    std::wstring id;
    int32_t y = 0;
};

struct FontEntry {
    int32_t family = 0; // 0 body, 1 monospace, 2 icons, 3 right-to-left
    int32_t size = 0;   // em height in pixels
    uint8_t bold = 0;
    uint8_t italic = 0;
    HFONT handle = nullptr;
    int32_t ascent = 0, descent = 0, height = 0;
};

// Widths of short texts per font: an open-addressing table whose keys are the font and the text,
// the texts kept one after the other in one buffer, so that a lookup allocates nothing and an
// entry costs no allocation of its own.
class TextWidthCache {
public:
    // The cached width, or -1.
    int Find(int font, const wchar_t* chars, int count) const;
    void Add(int font, const wchar_t* chars, int count, int width);
    void Clear();
    size_t Size() const { return used_; }

private:
    struct Slot {
        uint32_t hash = 0;
        int32_t width = 0;
        uint32_t offset = 0;
        uint16_t count = 0; // 0: empty
        int16_t font = 0;
    };
    static uint32_t Hash(int font, const wchar_t* chars, int count);
    size_t SlotOf(uint32_t hash, int font, const wchar_t* chars, int count) const;

    std::vector<Slot> slots_; // a power of two in size, at most half used
    std::wstring chars_;
    size_t used_ = 0;
};

class LayoutCanvas {
public:
    LayoutCanvas();
    ~LayoutCanvas();
    LayoutCanvas(const LayoutCanvas&) = delete;
    LayoutCanvas& operator=(const LayoutCanvas&) = delete;

    // Frees the fonts and empties every table; the families stay.
    void Clear();
    void SetFamilies(const BookLayoutParams& params);
    int GetFont(int family, int size, bool bold, bool italic);
    int TextWidth(int font, const wchar_t* chars, int count);
    // Selects a font into the measuring DC (lazily) and returns the DC.
    HDC MeasureDc(int font);
    // How many of count characters fit within maxExtent pixels (GetTextExtentExPointW), measuring
    // only a prefix that grows until it no longer fits; extent receives the width of those that fit.
    int FitCount(int font, const wchar_t* chars, int count, int maxExtent, int* extent = nullptr);

    void Paint(HDC hdc, int dx, int dy, const RECT& clip, int selA, int selB, int hoveredLink,
               COLORREF selectionColour);

    int CharAtPoint(int x, int y);
    int CharInLine(const CanvasLine& line, int x);
    int LinkAtPoint(int x, int y) const;
    std::wstring TextRange(int a, int b) const;
    void WordAt(int pos, int& start, int& end) const;
    int LineOfChar(int pos, bool endAffinity) const;
    RECT CaretRect(int pos, bool endAffinity);
    int MoveCaretVertically(int pos, bool endAffinity, int direction, int caretX, bool& newEndAffinity);

    // The literal string of an ItemLiteral and the picture of an ItemPicture (empty and null for other kinds).
    std::wstring_view Literal(const DrawItem& item) const;
    const std::shared_ptr<Picture>& PictureOf(const DrawItem& item) const;
    // Make item an ItemLiteral of the string, or an ItemPicture of the picture.
    void SetLiteral(DrawItem& item, std::wstring_view literal);
    void SetPicture(DrawItem& item, std::shared_ptr<Picture> picture);

    std::vector<DrawItem> items;
    std::wstring literals;
    std::vector<std::shared_ptr<Picture>> pictures;
    std::vector<int32_t> textItems;
    std::vector<CanvasLine> lines;
    std::wstring text;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<AnchorPosition> anchors;
    uint64_t wordCount = 0;
    std::vector<FontEntry> fonts;
    std::wstring families[4];
    HDC measureDc = nullptr;
    int32_t selectedFont = -1;
    TextWidthCache widthCache;

private:
    // The tables of a destroyed canvas are kept for the next one (see ReleaseSpareCanvasTables).
    void TakeSpareTables();
    void GiveSpareTables();

    std::vector<INT> extents_; // reused by FitCount and Advances
    // The advance of each of count characters as GetTextExtentExPointW measures them, for
    // ExtTextOutW: without them the rasteriser may place the glyphs by advances of its own (Wine
    // does for some hinted faces and sizes) and the text drifts away from its measured positions,
    // where selections, the caret and hit tests are. Null when the text cannot be measured.
    const INT* Advances(int font, const wchar_t* chars, int count);
    // Width of the first n characters of a text item.
    int ItemPrefixWidth(const DrawItem& item, int n);
    // The line's lowest firstChar and highest end over its text items.
    void LineRange(const CanvasLine& line, int& lo, int& hi) const;
};
