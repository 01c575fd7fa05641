// Fonts of the text layer: glyph names, CMaps, base encodings and standard widths.
#include "pdf/font.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <queue>

#include "markup/codepage.h"
#include "pdf/object.h"

namespace pdf {

namespace {

// Names of the printable ASCII characters other than letters (a one-letter name is its own letter).
const char* const kAsciiNames[] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle", "parenleft",
    "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two", "three", "four",
    "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at",
    "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "grave", "braceleft", "bar",
    "braceright", "asciitilde"};
// Parallel to kAsciiNames: entry i is the character that kAsciiNames[i] names, so the two must
// keep the same order and the same count (43). GlyphNames loops over the name count, so the wide
// string's terminating null is never read.
const wchar_t kAsciiValues[] = L" !\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}~";

// U+00A0 to U+00FF in order.
const char* const kLatin1Names[] = {
    "nbspace", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section", "dieresis", "copyright",
    "ordfeminine", "guillemotleft", "logicalnot", "sfthyphen", "registered", "macron", "degree", "plusminus",
    "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered", "cedilla", "onesuperior",
    "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown", "Agrave", "Aacute",
    "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla", "Egrave", "Eacute", "Ecircumflex", "Edieresis",
    "Igrave", "Iacute", "Icircumflex", "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde",
    "Odieresis", "multiply", "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn",
    "germandbls", "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla", "egrave",
    "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis", "eth", "ntilde", "ograve",
    "oacute", "ocircumflex", "otilde", "odieresis", "divide", "oslash", "ugrave", "uacute", "ucircumflex",
    "udieresis", "yacute", "thorn", "ydieresis"};

// Further names as pairs of words: name, then its UTF-16 value in hexadecimal.
const char kMoreNames[] =
    "Euro 20AC bullet 2022 ellipsis 2026 endash 2013 emdash 2014 quotedblleft 201C quotedblright 201D "
    "quotesinglbase 201A quotedblbase 201E quoteleft 2018 quoteright 2019 guilsinglleft 2039 guilsinglright 203A "
    "dagger 2020 daggerdbl 2021 perthousand 2030 trademark 2122 florin 0192 circumflex 02C6 tilde 02DC breve 02D8 "
    "dotaccent 02D9 ring 02DA ogonek 02DB caron 02C7 hungarumlaut 02DD fraction 2044 fi FB01 fl FB02 ff FB00 "
    "ffi FB03 ffl FB04 dotlessi 0131 dotlessj 0237 Lslash 0141 lslash 0142 OE 0152 oe 0153 Scaron 0160 "
    "scaron 0161 Ydieresis 0178 Zcaron 017D zcaron 017E minus 2212 middot 00B7 Delta 2206 Omega 2126 "
    "lozenge 25CA notequal 2260 lessequal 2264 greaterequal 2265 infinity 221E partialdiff 2202 summation 2211 "
    "product 220F pi 03C0 integral 222B radical 221A approxequal 2248 arrowleft 2190 arrowright 2192 "
    "arrowup 2191 arrowdown 2193 arrowboth 2194 checkmark 2713 Amacron 0100 amacron 0101 Abreve 0102 "
    "abreve 0103 Aogonek 0104 aogonek 0105 Cacute 0106 cacute 0107 Ccaron 010C ccaron 010D Dcaron 010E "
    "dcaron 010F Dcroat 0110 dcroat 0111 Emacron 0112 emacron 0113 Edotaccent 0116 edotaccent 0117 "
    "Eogonek 0118 eogonek 0119 Ecaron 011A ecaron 011B Gbreve 011E gbreve 011F Gcommaaccent 0122 "
    "gcommaaccent 0123 Imacron 012A imacron 012B Iogonek 012E iogonek 012F Idotaccent 0130 Kcommaaccent 0136 "
    "kcommaaccent 0137 Lacute 0139 lacute 013A Lcommaaccent 013B lcommaaccent 013C Lcaron 013D lcaron 013E "
    "Nacute 0143 nacute 0144 Ncommaaccent 0145 ncommaaccent 0146 Ncaron 0147 ncaron 0148 Omacron 014C "
    "omacron 014D Ohungarumlaut 0150 ohungarumlaut 0151 Racute 0154 racute 0155 Rcommaaccent 0156 "
    "rcommaaccent 0157 Rcaron 0158 rcaron 0159 Sacute 015A sacute 015B Scedilla 015E scedilla 015F "
    "Tcommaaccent 0162 tcommaaccent 0163 Tcaron 0164 tcaron 0165 Umacron 016A umacron 016B Uring 016E "
    "uring 016F Uhungarumlaut 0170 uhungarumlaut 0171 Uogonek 0172 uogonek 0173 Zacute 0179 zacute 017A "
    "Zdotaccent 017B zdotaccent 017C Scommaaccent 0218 scommaaccent 0219 Alpha 0391 Beta 0392 Gamma 0393 "
    "Epsilon 0395 Zeta 0396 Eta 0397 Theta 0398 Iota 0399 Kappa 039A Lambda 039B Mu 039C Nu 039D Xi 039E "
    "Omicron 039F Pi 03A0 Rho 03A1 Sigma 03A3 Tau 03A4 Upsilon 03A5 Phi 03A6 Chi 03A7 Psi 03A8 alpha 03B1 "
    "beta 03B2 gamma 03B3 delta 03B4 epsilon 03B5 zeta 03B6 eta 03B7 theta 03B8 iota 03B9 kappa 03BA "
    "lambda 03BB nu 03BD xi 03BE omicron 03BF rho 03C1 sigma 03C3 sigma1 03C2 tau 03C4 upsilon 03C5 phi 03C6 "
    "chi 03C7 psi 03C8 omega 03C9 copyrightsans F8E9 registersans F8E8 trademarksans F8EA "
    "nonbreakingspace 00A0 hyphenminus 002D figuredash 2012 horizontalbar 2015 underscoredbl 2017 "
    "quotereversed 201B exclamdbl 203C cent 00A2 franc 20A3 lira 20A4 peseta 20A7 dong 20AB estimated 212E "
    "onethird 2153 twothirds 2154 oneeighth 215B threeeighths 215C fiveeighths 215D seveneighths 215E "
    "afii61352 2116 numero 2116 house 2302 filledbox 25A0 H22073 25A1 square 25A1 triagup 25B2 triagdn 25BC "
    "circle 25CB H18533 25CF blackcircle 25CF smileface 263A spade 2660 club 2663 heart 2665 diamond 2666 "
    "musicalnote 266A openbullet 25E6 whitebullet 25E6 a1 2701 a2 2702 a3 2704 a4 260E a10 2721 a12 261E "
    "a20 2714 a22 2716 a71 25CF a73 25A0 a118 2717 a119 2718";

// The non-ASCII codes of StandardEncoding (161 to 251) and their glyph names.
const struct {
    // Byte value in StandardEncoding. Codes missing from this table (such as 176 or 209 to 224)
    // are left at 0 by BuildSimpleEncoding.
    uint8_t code;
    // Glyph name that BuildSimpleEncoding resolves through GlyphNameToText. Only names that yield
    // exactly one UTF-16 unit are stored.
    const char* name;
} kStandardHigh[] = {
    {161, "exclamdown"}, {162, "cent"}, {163, "sterling"}, {164, "fraction"}, {165, "yen"}, {166, "florin"},
    {167, "section"}, {168, "currency"}, {169, "quotesingle"}, {170, "quotedblleft"}, {171, "guillemotleft"},
    {172, "guilsinglleft"}, {173, "guilsinglright"}, {174, "fi"}, {175, "fl"}, {177, "endash"}, {178, "dagger"},
    {179, "daggerdbl"}, {180, "periodcentered"}, {182, "paragraph"}, {183, "bullet"}, {184, "quotesinglbase"},
    {185, "quotedblbase"}, {186, "quotedblright"}, {187, "guillemotright"}, {188, "ellipsis"},
    {189, "perthousand"}, {191, "questiondown"}, {193, "grave"}, {194, "acute"}, {195, "circumflex"},
    {196, "tilde"}, {197, "macron"}, {198, "breve"}, {199, "dotaccent"}, {200, "dieresis"}, {202, "ring"},
    {203, "cedilla"}, {205, "hungarumlaut"}, {206, "ogonek"}, {207, "caron"}, {208, "emdash"}, {225, "AE"},
    {227, "ordfeminine"}, {232, "Lslash"}, {233, "Oslash"}, {234, "OE"}, {235, "ordmasculine"}, {241, "ae"},
    {245, "dotlessi"}, {248, "lslash"}, {249, "oslash"}, {250, "oe"}, {251, "germandbls"}};

// Advance widths of U+0020 to U+007E in the published metrics of the standard faces (glyph units).
const int16_t kStandardWidths[6][95] = {
    // Helvetica
    {
        278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
        1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
        667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
        333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
        556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,
    },
    // Helvetica-Bold
    {
        278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,
        975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
        667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,
        333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,
        611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584,
    },
    // Times-Roman
    {
        250, 333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 278, 278, 564, 564, 564, 444,
        921, 722, 667, 667, 722, 611, 556, 722, 722, 333, 389, 722, 611, 889, 722, 722,
        556, 722, 667, 556, 611, 722, 722, 944, 722, 722, 611, 333, 278, 333, 469, 500,
        333, 444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500, 278, 778, 500, 500,
        500, 500, 333, 389, 278, 500, 500, 722, 500, 500, 444, 480, 200, 480, 541,
    },
    // Times-Bold
    {
        250, 333, 555, 500, 500, 1000, 833, 278, 333, 333, 500, 570, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 570, 570, 570, 500,
        930, 722, 667, 722, 722, 667, 611, 778, 778, 389, 500, 778, 667, 944, 722, 778,
        611, 778, 722, 556, 667, 722, 722, 1000, 722, 722, 667, 333, 278, 333, 581, 500,
        333, 500, 556, 444, 556, 444, 333, 500, 556, 278, 333, 556, 278, 833, 556, 500,
        556, 556, 444, 389, 333, 556, 500, 722, 500, 500, 444, 394, 220, 394, 520,
    },
    // Times-Italic
    {
        250, 333, 420, 500, 500, 833, 778, 214, 333, 333, 500, 675, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 675, 675, 675, 500,
        920, 611, 611, 667, 722, 611, 611, 722, 722, 333, 444, 667, 556, 833, 667, 722,
        611, 722, 611, 500, 556, 722, 611, 833, 611, 556, 556, 389, 278, 389, 422, 500,
        333, 500, 500, 444, 500, 444, 278, 500, 500, 278, 278, 444, 278, 722, 500, 500,
        500, 500, 389, 389, 278, 500, 444, 667, 444, 444, 389, 400, 275, 400, 541,
    },
    // Times-BoldItalic
    {
        250, 389, 555, 500, 500, 833, 778, 278, 333, 333, 500, 570, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 570, 570, 570, 500,
        832, 667, 667, 667, 722, 667, 667, 722, 778, 389, 500, 667, 611, 889, 722, 722,
        611, 722, 667, 556, 611, 722, 667, 889, 667, 611, 611, 333, 278, 333, 570, 500,
        333, 500, 500, 444, 500, 444, 333, 500, 556, 278, 278, 500, 278, 778, 556, 500,
        500, 500, 389, 389, 278, 556, 444, 667, 500, 444, 389, 348, 220, 348, 570,
    },
};

// For U+00C0 to U+00FF: the ASCII character whose width the accented character takes.
const char kAccentedWidthOf[] = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYPbaaaaaaaceeeeiiiidnooooo+ouuuuypy";

// Value of one hexadecimal digit in either case, or -1 for any other character. SimpleGlyphName
// treats -1 as "not a code point" and returns an empty string.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only a-z and A-Z count. SimpleGlyphName uses this so that a one-letter glyph name maps to itself
// without a table lookup.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

using GlyphTable = std::unordered_map<std::string, wchar_t>;

// Builds the map from glyph name to UTF-16 unit on first use, from three sources in turn: the
// ASCII names, the Latin-1 names, then the pairs in kMoreNames. Assignment with operator[] means a
// later duplicate name replaces an earlier one; for example, "cent" appears in both the Latin-1
// list and kMoreNames.
const GlyphTable& GlyphNames()
{
    // Heap-allocated and published only inside call_once. A caller that arrives while another
    // thread is building waits until the table is complete.
    static GlyphTable* table = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        auto* t = new GlyphTable();
        // Only a hint to avoid rehashing while filling; the table may grow past 512 entries.
        t->reserve(512);
        for (size_t i = 0; i < sizeof kAsciiNames / sizeof kAsciiNames[0]; ++i)
            (*t)[kAsciiNames[i]] = kAsciiValues[i];
        // Position gives the value. For example, "yen" is index 5, so it maps to 0xA0 + 5 = 0xA5.
        for (size_t i = 0; i < sizeof kLatin1Names / sizeof kLatin1Names[0]; ++i)
            (*t)[kLatin1Names[i]] = static_cast<wchar_t>(0xA0 + i);
        // Consumes kMoreNames two space-separated words per step: a name, then its hexadecimal
        // value.
        std::string_view rest(kMoreNames);
        while (!rest.empty()) {
            size_t a = rest.find(' ');
            std::string_view name = rest.substr(0, a);
            // With no further space, the last word takes the rest of the string and the loop ends
            // once rest is empty.
            rest.remove_prefix(a == std::string_view::npos ? rest.size() : a + 1);
            size_t b = rest.find(' ');
            std::string_view hex = rest.substr(0, b);
            rest.remove_prefix(b == std::string_view::npos ? rest.size() : b + 1);
            unsigned v = 0;
            // Accumulates hexadecimal digits. For example, "20AC" gives 0x20AC and "FB01" gives
            // 0xFB01.
            for (char c : hex) v = v * 16 + static_cast<unsigned>(HexDigit(c));
            (*t)[std::string(name)] = static_cast<wchar_t>(v);
        }
        table = t; // lives until the module unloads
    });
    return *table;
}

// Appends a code point as UTF-16. Values above 0xFFFF become a surrogate pair; anything else
// becomes one unit.
void AppendCodePoint(std::wstring& out, uint32_t v)
{
    if (v > 0xFFFF) {
        // Worked example for U+1F600: 0x1F600 - 0x10000 = 0xF600, shifted right by 10 gives 0x3D,
        // plus 0xD800 gives 0xD83D.
        out.push_back(static_cast<wchar_t>(((v - 0x10000) >> 10) + 0xD800));
        // Subtracting 0x10000 does not change the low 10 bits, so masking v directly gives the
        // same low surrogate. For U+1F600: 0x200 | 0xDC00 = 0xDE00.
        out.push_back(static_cast<wchar_t>((v & 0x3FF) | 0xDC00));
    } else {
        out.push_back(static_cast<wchar_t>(v));
    }
}

// One glyph name without '.' suffix and without '_' (rules 4 to 8).
std::wstring SimpleGlyphName(std::string_view name)
{
    // Resolves one name component in a fixed order: a single letter, then the glyph table, then
    // the "uniXXXX" form, then the "uXXXX[XX]" form. A name that matches none of these yields an
    // empty string.
    std::wstring out;
    if (name.empty()) return out;
    if (name.size() == 1 && IsAsciiLetter(name[0])) return std::wstring(1, static_cast<wchar_t>(name[0]));
    const GlyphTable& table = GlyphNames();
    // The table is consulted before the uni/u forms, so a listed name is never read as
    // hexadecimal.
    auto it = table.find(std::string(name));
    if (it != table.end()) return std::wstring(1, it->second);
    // The "uni" prefix is followed by one or more groups of exactly four hexadecimal digits, and
    // each group is one UTF-16 unit. For example, "uni00410042" gives "AB". The minimum size of 7
    // guarantees at least one group.
    if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
        for (size_t i = 3; i < name.size(); i += 4) {
            unsigned v = 0;
            for (size_t k = 0; k < 4; ++k) {
                int d = HexDigit(name[i + k]);
                // One bad digit anywhere discards the whole name, including groups that were
                // already decoded.
                if (d < 0) return std::wstring();
                v = v * 16 + static_cast<unsigned>(d);
            }
            out.push_back(static_cast<wchar_t>(v));
        }
        return out;
    }
    // u + 4 to 6 hexadecimal digits; a name such as "ubreve" whose tail is not all hex is no code point.
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        uint32_t v = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            int d = HexDigit(name[i]);
            if (d < 0) return std::wstring();
            v = v * 16 + static_cast<uint32_t>(d);
        }
        // A value of 0, or one above 0x10FFFF, leaves the output empty.
        if (v >= 1 && v <= 0x10FFFF) AppendCodePoint(out, v);
    }
    return out;
}

// Reads up to the first four bytes as a big-endian number; further bytes are ignored and an empty
// view gives 0. For example, "\x01\x02" gives 0x0102.
uint32_t BigEndian(std::string_view bytes)
{
    uint32_t v = 0;
    for (size_t i = 0; i < bytes.size() && i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[i]);
    return v;
}

} // namespace

// Faces 0 to 5 follow the order of kStandardWidths: Helvetica, Helvetica-Bold, Times-Roman,
// Times-Bold, Times-Italic, Times-BoldItalic. Each row holds 95 widths for U+0020 to U+007E. Any
// other index returns nullptr.
const int16_t* StandardWidthTable(int face) { return face >= 0 && face < 6 ? kStandardWidths[face] : nullptr; }

// Converts a glyph name to text. A '.' suffix is stripped first, then each '_'-separated part is
// converted and the results are concatenated. For example, "f_f_i.alt" gives "ffi". Parts that do
// not resolve contribute nothing.
std::wstring GlyphNameToText(std::string_view name)
{
    if (name.empty()) return std::wstring();
    // The search starts at index 1, so a name whose only dot is its first character (such as
    // ".notdef") is kept whole.
    size_t dot = name.find('.', 1);
    if (dot != std::string_view::npos) name = name.substr(0, name.find('.'));
    if (name.find('_') == std::string_view::npos) return SimpleGlyphName(name);
    std::wstring out;
    size_t start = 0;
    for (;;) {
        size_t u = name.find('_', start);
        out += SimpleGlyphName(name.substr(start, u == std::string_view::npos ? std::string_view::npos : u - start));
        if (u == std::string_view::npos) break;
        start = u + 1;
    }
    return out;
}

// Decodes a CMap destination string. A single byte becomes one character with that value;
// otherwise bytes are read as big-endian pairs and a trailing odd byte is dropped. For example,
// "\x00\x41\x00\x42" gives "AB". Surrogate pairs pass through as two units.
std::wstring CMapStringToText(std::string_view bytes)
{
    std::wstring out;
    if (bytes.size() == 1) return std::wstring(1, static_cast<wchar_t>(static_cast<uint8_t>(bytes[0])));
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<wchar_t>((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1])));
    return out;
}

// Tokenizes a CMap and fills out's code-space ranges, ToUnicode map and CID ranges. Operands
// collect until a complete group arrives: two operands for char entries and code-space ranges,
// three for bf/cid ranges. budget is shared with the caller by reference and drops by one per
// stored entry; every code of a bfrange costs one. When budget runs out it is set to 0 and parsing
// stops.
void ParseCMap(const std::string& bytes, CMap& out, size_t& budget)
{
    enum Section { kNone, kCodeSpace, kBfChar, kBfRange, kCidRange, kCidChar } section = kNone;
    Lexer lexer(bytes.data(), bytes.size());
    std::vector<Obj> operands;
    Obj o;
    // Returns false once fewer than n units remain. It also zeroes budget, which ends the loop at
    // 313.
    auto spend = [&budget](size_t n) {
        if (budget < n) {
            budget = 0;
            return false;
        }
        budget -= n;
        return true;
    };
    while (budget > 0 && lexer.ReadObject(o, false)) {
        if (o.type == kKeyword) {
            // A keyword discards any partial group. For example, the count in "2 beginbfchar" is
            // collected while section is kNone and is then dropped here.
            operands.clear();
            const std::string& k = o.text;
            if (k == "begincodespacerange") section = kCodeSpace;
            else if (k == "beginbfchar") section = kBfChar;
            else if (k == "beginbfrange") section = kBfRange;
            else if (k == "begincidrange") section = kCidRange;
            else if (k == "begincidchar") section = kCidChar;
            else if (k.size() >= 3 && k.compare(0, 3, "end") == 0) section = kNone;
            continue;
        }
        if (section == kNone) {
            // Operands outside a section are never used; keep the pile small.
            if (operands.size() >= 64) operands.clear();
            operands.push_back(std::move(o));
            continue;
        }
        operands.push_back(std::move(o));
        // Ranges need three operands (low, high, destination); single entries need two (code,
        // destination).
        const size_t group = (section == kBfRange || section == kCidRange) ? 3 : 2;
        if (operands.size() < group) continue;
        const Obj& a = operands[0];
        const Obj& b = operands[1];
        switch (section) {
        case kCodeSpace:
            // The byte length of a range comes from the low string and must be 1 to 4. The high
            // string's length is not compared with it.
            if (a.type == kString && b.type == kString && !a.text.empty() && a.text.size() <= 4 && spend(1))
                out.codeSpace.push_back({static_cast<int>(a.text.size()), BigEndian(a.text), BigEndian(b.text)});
            break;
        case kBfChar:
            if (a.type == kString && (b.type == kString || b.type == kName) && spend(1))
                out.text[BigEndian(a.text)] = b.type == kString ? CMapStringToText(b.text) : GlyphNameToText(b.text);
            break;
        case kBfRange: {
            const Obj& d = operands[2];
            if (a.type != kString || b.type != kString) break;
            uint32_t lo = BigEndian(a.text), hi = BigEndian(b.text);
            // A range with high below low, or one spanning more than 65536 codes, is skipped
            // without spending budget.
            if (hi < lo || hi - lo > 0xFFFF) break;
            if (d.type == kString) {
                std::wstring t = CMapStringToText(d.text);
                if (t.empty()) break;
                // c is 64-bit, so a range ending at 0xFFFFFFFF still terminates. Each code takes
                // t, and then t's last unit is incremented modulo 0x10000. For example, <0041>
                // <0043> <0061> maps 0x41 to "a", 0x42 to "b" and 0x43 to "c".
                for (uint64_t c = lo; c <= hi && spend(1); ++c) {
                    out.text[static_cast<uint32_t>(c)] = t;
                    t.back() = static_cast<wchar_t>((static_cast<unsigned>(t.back()) + 1) & 0xFFFF);
                }
            } else if (d.type == kArray) {
                // Element j maps code lo + j, and elements past hi are ignored. A non-string
                // element still uses up its code position, leaving that code unmapped.
                for (size_t j = 0; j < d.Count() && lo + j <= hi; ++j) {
                    const Obj& e = d.At(j);
                    if (e.type != kString) continue;
                    if (!spend(1)) break;
                    out.text[static_cast<uint32_t>(lo + j)] = CMapStringToText(e.text);
                }
            }
            break;
        }
        case kCidRange: {
            const Obj& c = operands[2];
            if (a.type == kString && b.type == kString && c.IsNumber() && spend(1)) {
                uint32_t lo = BigEndian(a.text), hi = BigEndian(b.text);
                // The starting CID is clamped into int range. A range with high below low is
                // dropped even though one unit of budget was already spent.
                if (hi >= lo) out.cidRanges.push_back({lo, hi, static_cast<int>(std::clamp<int64_t>(NumberOr(c, 0), INT32_MIN, INT32_MAX))});
            }
            break;
        }
        case kCidChar:
            if (a.type == kString && b.IsNumber() && spend(1)) {
                uint32_t code = BigEndian(a.text);
                // A single cidchar is stored as a one-code range so that FirstMatchRanges and
                // CidOf handle it like any other range.
                out.cidRanges.push_back({code, code, static_cast<int>(std::clamp<int64_t>(NumberOr(b, 0), INT32_MIN, INT32_MAX))});
            }
            break;
        case kNone: break;
        }
        // A complete group is always consumed here, whether it was stored or rejected, so the next
        // operand starts a new group.
        operands.clear();
    }
}

// Turns possibly overlapping CID ranges into sorted, non-overlapping ones in which each code keeps
// the CID from the earliest input range that covers it. The result is what CidOf's binary search
// expects. Ranges with high below low are dropped. high + 1 is computed in 64 bits so a range
// ending at 0xFFFFFFFF does not wrap.
std::vector<CidRange> FirstMatchRanges(const std::vector<CidRange>& ranges)
{
    std::vector<CidRange> out;
    std::vector<size_t> byLow;
    std::vector<uint64_t> bounds;
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].high < ranges[i].low) continue;
        byLow.push_back(i);
        bounds.push_back(ranges[i].low);
        bounds.push_back(static_cast<uint64_t>(ranges[i].high) + 1);
    }
    // Stable sort by low, so among ranges with equal low the input order is kept for pushing.
    std::stable_sort(byLow.begin(), byLow.end(), [&](size_t x, size_t y) { return ranges[x].low < ranges[y].low; });
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    // Sweep over the elementary segments between bounds; the earliest range covering a segment owns it.
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> active;
    size_t next = 0;
    size_t lastOwner = SIZE_MAX;
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        const uint64_t from = bounds[k], to = bounds[k + 1] - 1;
        while (next < byLow.size() && ranges[byLow[next]].low <= from) active.push(byLow[next++]);
        while (!active.empty() && ranges[active.top()].high < from) active.pop();
        // An uncovered gap resets lastOwner so that segments on either side of it are never
        // merged.
        if (active.empty()) {
            lastOwner = SIZE_MAX;
            continue;
        }
        const size_t owner = active.top();
        // Extends the previous output range when the same owner continues without a gap. For
        // example, A=[0,9]→100 listed first and B=[5,14]→200 give segments [0,4]A, [5,9]A and
        // [10,14]B, so the output is {0,9,100} and {10,14,205}.
        if (owner == lastOwner && !out.empty() && static_cast<uint64_t>(out.back().high) + 1 == from) {
            out.back().high = static_cast<uint32_t>(to);
            continue;
        }
        const CidRange& r = ranges[owner];
        // The CID at the segment start is the owner's first CID plus the offset into the owner.
        // For example, B at 10 gives 200 + (10 - 5) = 205.
        int64_t first = static_cast<int64_t>(r.firstCid) + static_cast<int64_t>(from - r.low);
        out.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to),
                       static_cast<int>(std::clamp<int64_t>(first, INT32_MIN, INT32_MAX))});
        lastOwner = owner;
    }
    return out;
}

// Fills a code-to-Unicode table for a simple font. It starts from identity for 32 to 126 and 160
// to 255, with 0 elsewhere, then applies the named base encoding. Any name other than the three
// code-page encodings leaves the identity table in place unless standard is set.
void BuildSimpleEncoding(const std::string& baseName, wchar_t table[256], bool standard)
{
    for (int c = 0; c < 256; ++c) table[c] = ((c >= 32 && c <= 126) || c >= 160) ? static_cast<wchar_t>(c) : 0;
    const bool winAnsi = baseName == "WinAnsiEncoding";
    if (winAnsi || baseName == "MacRomanEncoding" || baseName == "PDFDocEncoding") {
        char high[128];
        for (int i = 0; i < 128; ++i) high[i] = static_cast<char>(128 + i);
        // MacRoman uses code page 10000, and both WinAnsi and PDFDoc use 1252. If the conversion
        // does not return exactly 128 characters, the high half keeps its identity values.
        std::wstring w = CodePageToWide(baseName == "MacRomanEncoding" ? 10000 : 1252, high, sizeof high);
        if (w.size() == 128)
            for (int i = 0; i < 128; ++i) table[128 + i] = w[static_cast<size_t>(i)];
        if (winAnsi)
            for (int c : {127, 129, 141, 143, 144, 157}) table[c] = 0x2022;
        return;
    }
    // StandardEncoding: the apostrophe and grave become curly quotes, the whole high half is
    // cleared, and then only the codes listed in kStandardHigh are filled. For example, 174 "fi"
    // becomes U+FB01.
    if (!standard) return;
    table[39] = 0x2019;
    table[96] = 0x2018;
    for (int c = 160; c < 256; ++c) table[c] = 0;
    for (const auto& e : kStandardHigh) {
        std::wstring t = GlyphNameToText(e.name);
        if (t.size() == 1) table[e.code] = t[0];
    }
}

// Estimates widths for a simple font by substring tests on baseFont. Helvetica or Arial picks face
// 0 or 1 (italic is ignored), and Times picks faces 2 to 5; any other font returns false with
// widths untouched. Only codes with a nonzero Unicode value are written, and the other entries
// keep the caller's values.
bool EstimateStandardWidths(const std::string& baseFont, const wchar_t codeToUnicode[256], float widths[256])
{
    auto has = [&](const char* s) { return baseFont.find(s) != std::string::npos; };
    const bool bold = has("Bold"), italic = has("Italic") || has("Oblique");
    int face;
    bool times = false;
    if (has("Helvetica") || has("Arial")) {
        face = bold ? 1 : 0;
    } else if (has("Times")) {
        times = true;
        face = bold ? (italic ? 5 : 3) : (italic ? 4 : 2);
    } else {
        return false;
    }
    const int16_t* row = kStandardWidths[face];
    for (int c = 0; c < 256; ++c) {
        // Only the low 16 bits of the mapping are used for the lookups below.
        const unsigned u = static_cast<unsigned>(codeToUnicode[c]) & 0xFFFF;
        if (u == 0) continue;
        float w;
        if (u >= 0x20 && u <= 0x7E) w = row[u - 0x20];
        else if (u == 0xA0) w = row[0];
        else if (u >= 0xC0 && u <= 0xFF) w = row[kAccentedWidthOf[u - 0xC0] - 0x20];
        else if (u == 0x2014) w = 1000;
        else if (u == 0x2018 || u == 0x2019) w = times ? 333 : 222;
        else if (u == 0x201C || u == 0x201D) w = times ? 444 : 333;
        else if (u == 0x2022) w = 350;
        else w = times ? 500 : 556;
        // Worked example for é (U+00E9): kAccentedWidthOf[0x29] is 'e', so Helvetica gives row['e'
        // - 0x20] = 556. Characters not covered by any rule fall back to 500 (Times) or 556
        // (Helvetica).
        widths[c] = w;
    }
    return true;
}

// Must run after codeSpace is filled and before NextCode. It groups ranges by byte count, sorts
// each group, and merges ranges that overlap or touch, so that InSpace can binary-search them. For
// example, 1-byte ranges [00,7F] and [80,FF] merge into [00,FF]. Ranges with a bad byte count or
// with low above high are dropped.
void Font::PrepareCodeSpace()
{
    for (auto& v : spaceByLength_) v.clear();
    for (const CodeSpaceRange& r : codeSpace)
        if (r.byteCount >= 1 && r.byteCount <= 4 && r.low <= r.high)
            spaceByLength_[r.byteCount - 1].push_back({r.low, r.high});
    for (auto& v : spaceByLength_) {
        std::sort(v.begin(), v.end());
        size_t w = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            // Adds 1 in 64 bits so that a range ending at 0xFFFFFFFF cannot wrap around and match
            // everything.
            if (w > 0 && static_cast<uint64_t>(v[i].first) <= static_cast<uint64_t>(v[w - 1].second) + 1)
                v[w - 1].second = std::max(v[w - 1].second, v[i].second);
            else
                v[w++] = v[i];
        }
        v.resize(w);
    }
}

// length must be 1 to 4 because it indexes spaceByLength_. The search finds the last merged range
// whose start is at or below code, then checks that range's end.
bool Font::InSpace(int length, uint32_t code) const
{
    const auto& v = spaceByLength_[length - 1];
    auto it = std::upper_bound(v.begin(), v.end(), code, [](uint32_t c, const auto& r) { return c < r.first; });
    return it != v.begin() && code <= std::prev(it)->second;
}

// n must be at least 1, since p[0] is always read. A composite font takes the shortest prefix of
// up to four bytes whose value lies in the code space. For example, with ranges <00>-<80> and
// <8140>-<9FFC>, bytes 81 40 fail as 0x81 and succeed as 0x8140, so 2 bytes are consumed.
size_t Font::NextCode(const uint8_t* p, size_t n, uint32_t& code) const
{
    if (!composite) {
        code = p[0];
        return 1;
    }
    uint32_t c = 0;
    for (size_t len = 1; len <= 4 && len <= n; ++len) {
        c = (c << 8) | p[len - 1];
        if (InSpace(static_cast<int>(len), c)) {
            code = c;
            return len;
        }
    }
    // When no length matches, two bytes are taken if available, otherwise one, so decoding always
    // advances.
    if (n >= 2) {
        code = (static_cast<uint32_t>(p[0]) << 8) | p[1];
        return 2;
    }
    code = p[0];
    return 1;
}

int Font::CidOf(uint32_t code) const
{
    // With identity CIDs the code is the CID. Codes above INT32_MAX give -1.
    if (identityCids) return code > INT32_MAX ? -1 : static_cast<int>(code);
    // cidRanges must be sorted by low and must not overlap, as FirstMatchRanges produces. An
    // uncovered code maps to CID 0.
    auto it = std::upper_bound(cidRanges.begin(), cidRanges.end(), code,
                               [](uint32_t c, const CidRange& r) { return c < r.low; });
    if (it == cidRanges.begin() || code > std::prev(it)->high) return 0;
    const CidRange& r = *std::prev(it);
    int64_t cid = static_cast<int64_t>(r.firstCid) + (static_cast<int64_t>(code) - r.low);
    // A CID that does not fit in int gives -1, which Width treats as missing.
    return cid > INT32_MAX || cid < INT32_MIN ? -1 : static_cast<int>(cid);
}

double Font::Width(uint32_t code) const
{
    // Simple fonts index widths by the low byte of the code.
    if (!composite) return static_cast<double>(widths[code & 0xFF]) * glyphScale;
    const int cid = CidOf(code);
    // A negative CID, or one past the end of cidWidths, uses defaultWidth. Either way the result
    // is scaled by glyphScale.
    const float w = cid >= 0 && static_cast<size_t>(cid) < cidWidths.size() ? cidWidths[static_cast<size_t>(cid)]
                                                                              : defaultWidth;
    return static_cast<double>(w) * glyphScale;
}

// Tries the sources in order: the ToUnicode entry, then for composite fonts the code itself (only
// when unicodeCodes is set and the code is nonzero), then for simple fonts the per-code text and
// finally the single mapped character. An empty ToUnicode entry falls through to the later
// sources.
std::wstring Font::Text(uint32_t code) const
{
    if (!toUnicode.empty()) {
        auto it = toUnicode.find(code);
        if (it != toUnicode.end() && !it->second.empty()) return it->second;
    }
    if (composite) {
        if (unicodeCodes && code != 0) return std::wstring(1, static_cast<wchar_t>(code & 0xFFFF));
        return std::wstring();
    }
    if (!codeText[code & 0xFF].empty()) return codeText[code & 0xFF];
    if (codeToUnicode[code & 0xFF] != 0) return std::wstring(1, codeToUnicode[code & 0xFF]);
    return std::wstring();
}

} // namespace pdf
