// Fonts of the text layer: how a shown string splits into character codes, which text each code stands for, how
// far it advances and how high its box is. Built from a font dictionary, its encoding, /Differences, /Widths and
// CMaps; glyph outlines and embedded font programs are never read (the pixels come from the system renderer).
// Builds without Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pdf {

// Mappings one font may hold: CMap entries (bfchar, each code of a bfrange, cid ranges, code space ranges) and /W
// widths together. A hostile CMap or /W array stops growing there.
constexpr size_t kMaxFontMappings = 1048576;

struct CodeSpaceRange {
    int byteCount = 0; // 1 to 4
    uint32_t low = 0;
    uint32_t high = 0;
};

struct CidRange {
    uint32_t low = 0;
    uint32_t high = 0;
    int firstCid = 0;
};

// A parsed CMap stream (ToUnicode or an embedded encoding).
struct CMap {
    std::vector<CodeSpaceRange> codeSpace;
    std::unordered_map<uint32_t, std::wstring> text; // bfchar and bfrange
    std::vector<CidRange> cidRanges;                 // cidchar and cidrange, in the order read
};

struct Font {
    bool composite = false;
    bool vertical = false;
    bool type3 = false;
    std::vector<CodeSpaceRange> codeSpace;
    std::unordered_map<uint32_t, std::wstring> toUnicode;
    wchar_t codeToUnicode[256] = {};
    std::wstring codeText[256];
    float widths[256] = {};
    float defaultWidth = 1000;
    // Width by CID, a flat table; CIDs without a /W entry hold defaultWidth, CIDs past its end use defaultWidth.
    std::vector<float> cidWidths;
    // Code to CID ranges as the first-match scan over the CMap's ranges would find them, cut into disjoint pieces
    // sorted by code, so that a lookup is a binary search.
    std::vector<CidRange> cidRanges;
    bool identityCids = true;
    bool unicodeCodes = false;
    double glyphScale = 0.001;
    float ascent = 0.85f;
    float descent = -0.2f;

    // The next code of a shown string at `p` (`n` bytes left, at least 1): its value and its length in bytes.
    size_t NextCode(const uint8_t* p, size_t n, uint32_t& code) const;
    // The advance of a code in glyph units times glyphScale (text-space units at font size 1).
    double Width(uint32_t code) const;
    // The text of a code (empty when it has none).
    std::wstring Text(uint32_t code) const;
    int CidOf(uint32_t code) const;

    // Sorts and merges `codeSpace` per code length for NextCode; called once the font is complete.
    void PrepareCodeSpace();

private:
    // Merged code space ranges per code length 1 to 4, sorted by low.
    std::vector<std::pair<uint32_t, uint32_t>> spaceByLength_[4];
    bool InSpace(int length, uint32_t code) const;
};

// The text of a glyph name; empty when the name is unknown.
std::wstring GlyphNameToText(std::string_view name);
// A CMap destination string as text: one byte is one character, longer strings are UTF-16BE (an odd last byte is
// dropped).
std::wstring CMapStringToText(std::string_view bytes);
// Parses decoded CMap bytes into `out` (which starts empty). At most `budget` mappings are stored; the count used is
// taken off `budget`.
void ParseCMap(const std::string& bytes, CMap& out, size_t& budget);
inline void ParseCMap(const std::string& bytes, CMap& out)
{
    size_t budget = kMaxFontMappings;
    ParseCMap(bytes, out, budget);
}
// Cuts CID ranges (in the order read, possibly overlapping) into disjoint pieces sorted by code, each code keeping
// the range that a first-match scan would find.
std::vector<CidRange> FirstMatchRanges(const std::vector<CidRange>& ranges);
// The code to Unicode table of a simple font for a base encoding name.
void BuildSimpleEncoding(const std::string& baseName, wchar_t table[256], bool standard);
// Widths of a simple font without /Widths from the standard metrics of its base font; false when the base font
// is none of Helvetica, Arial or Times.
bool EstimateStandardWidths(const std::string& baseFont, const wchar_t codeToUnicode[256], float widths[256]);

// Standard widths of U+0020 to U+007E (95 entries) for 0 Helvetica, 1 Helvetica-Bold, 2 Times-Roman, 3 Times-Bold,
// 4 Times-Italic, 5 Times-BoldItalic.
const int16_t* StandardWidthTable(int face);

} // namespace pdf
