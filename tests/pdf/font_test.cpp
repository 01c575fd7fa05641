// Fonts of the text layer: glyph names, base encodings, standard widths, CMaps, CID ranges and the font factory.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "pdf/font.h"
#include "pdf/text.h"
#include "tests/pdf/pdf_test_util.h"

using namespace pdftest;

namespace {

std::wstring W(std::initializer_list<unsigned> units)
{
    std::wstring s;
    for (unsigned u : units) s.push_back(static_cast<wchar_t>(u));
    return s;
}

// Glyph names map by several rules: underscores join parts (f_f_i), a dot suffix is dropped
// (a.sc), uni takes groups of four hex digits, and u takes one code point up to 0x10FFFF. Code
// points above U+FFFF become a surrogate pair. For example, 0x1F600 minus 0x10000 is 0xF600;
// 0xD800 + (0xF600 >> 10) gives 0xD83D, and 0xDC00 + (0xF600 & 0x3FF) gives 0xDE00. A non-hex
// digit (uni00G1), a digit count that is not a multiple of four (uni004), or a value past 0x10FFFF
// gives empty text.
TEST(GlyphNames, Rules)
{
    const struct {
        const char* name;
        std::wstring text;
    } cases[] = {
        {"A", L"A"},
        {"z", L"z"},
        {"space", L" "},
        {"quotesingle", L"'"},
        {"Agrave", W({0xC0})},
        {"ydieresis", W({0xFF})},
        {"Euro", W({0x20AC})},
        {"cent", W({0xA2})},
        {"fi", W({0xFB01})},
        {"a119", W({0x2718})},
        {"f_f_i", L"ffi"},
        {"a.sc", L"a"},
        {"a_b.sc", L"ab"},
        {"uni00410042", L"AB"},
        {"uniFB01", W({0xFB01})},
        {"uni00G1", L""},
        {"uni004", L""},
        {"u0041", L"A"},
        {"u1F600", W({0xD83D, 0xDE00})},
        {"u10FFFF", W({0xDBFF, 0xDFFF})},
        {"u110000", L""},
        {"ubreve", L""}, // not hex after the 'u': no U+000B
        {"g123", L""},
        {".notdef", L""},
        {"", L""},
        {"Aacute_", L"\u00C1"},
    };
    // Each failure is tagged with its glyph name, so one bad row in the table is easy to find.
    for (const auto& c : cases) EXPECT_EQ(pdf::GlyphNameToText(c.name), c.text) << c.name;
}

TEST(Encodings, BaseTables)
{
    // BuildSimpleEncoding overwrites all 256 entries of t. Each block below reads it right after
    // the call that filled it.
    wchar_t t[256];
    pdf::BuildSimpleEncoding("WinAnsiEncoding", t, false);
    EXPECT_EQ(t[0x41], L'A');
    EXPECT_EQ(t[0x80], 0x20AC);
    EXPECT_EQ(t[0x93], 0x201C);
    EXPECT_EQ(t[0xE9], 0xE9);
    // These six WinAnsi codes have no character of their own and are expected to read as the
    // bullet U+2022. Control codes such as 0x1F read as 0.
    for (int c : {127, 129, 141, 143, 144, 157}) EXPECT_EQ(t[c], 0x2022) << c;
    EXPECT_EQ(t[0x1F], 0);

    pdf::BuildSimpleEncoding("MacRomanEncoding", t, false);
    EXPECT_EQ(t[0x80], 0xC4);
    EXPECT_EQ(t[0xD2], 0x201C);
    EXPECT_EQ(t[127], 0);

    // StandardEncoding moves several ASCII positions away from ASCII. For example, 39 reads as a
    // right single quote, 96 as a left one, and 169 as the plain apostrophe 0x27. The unassigned
    // codes 160 and 176 read as 0.
    pdf::BuildSimpleEncoding("StandardEncoding", t, true);
    EXPECT_EQ(t[39], 0x2019);
    EXPECT_EQ(t[96], 0x2018);
    EXPECT_EQ(t[164], 0x2044);
    EXPECT_EQ(t[166], 0x0192);
    EXPECT_EQ(t[169], 0x27);
    EXPECT_EQ(t[174], 0xFB01);
    EXPECT_EQ(t[194], 0xB4);
    EXPECT_EQ(t[233], 0xD8);
    EXPECT_EQ(t[245], 0x131);
    EXPECT_EQ(t[251], 0xDF);
    EXPECT_EQ(t[160], 0);
    EXPECT_EQ(t[176], 0);

    // No name (Symbol, Dingbats): 32-126 and 160-255 stand for themselves, the rest for nothing.
    pdf::BuildSimpleEncoding("", t, false);
    EXPECT_EQ(t[32], L' ');
    EXPECT_EQ(t[126], L'~');
    EXPECT_EQ(t[160], 160);
    EXPECT_EQ(t[255], 255);
    EXPECT_EQ(t[127], 0);
    EXPECT_EQ(t[128], 0);
    EXPECT_EQ(t[31], 0);
}

TEST(StandardWidths, Estimates)
{
    // Codes 1 to 9 get one character each. Code 0 stays unmapped, so w[0] must keep the fill value
    // 7. This shows that codes without a character are left alone.
    wchar_t map[256] = {};
    map[1] = L'A';
    map[2] = L'i';
    map[3] = 0xE9;   // e acute: the width of e
    map[4] = 0x2014;
    map[5] = 0x2019;
    map[6] = 0x201C;
    map[7] = 0x2022;
    map[8] = 0x20AC; // anything else
    map[9] = 0xA0;
    float w[256];
    std::fill(std::begin(w), std::end(w), 7.0f);
    // A base name with a ",BoldItalic" style suffix is expected to use the bold sans row. For
    // example, 'A' is 722, and the Euro at code 8 falls back to 556.
    ASSERT_TRUE(pdf::EstimateStandardWidths("Arial,BoldItalic", map, w));
    const float helvBold[] = {7, 722, 278, 556, 1000, 222, 333, 350, 556, 278};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(w[c], helvBold[c]) << c;

    std::fill(std::begin(w), std::end(w), 7.0f);
    ASSERT_TRUE(pdf::EstimateStandardWidths("Times-Italic", map, w));
    const float timesItalic[] = {7, 611, 278, 444, 1000, 333, 444, 350, 500, 250};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(w[c], timesItalic[c]) << c;

    std::fill(std::begin(w), std::end(w), 600.0f);
    // Courier is refused with false. Here w[1] is read back as 600, the value it was filled with.
    EXPECT_FALSE(pdf::EstimateStandardWidths("Courier", map, w));
    EXPECT_EQ(w[1], 600);
}

// The width tables agree with the metrics files of the URW base fonts (same widths as the standard faces).
TEST(StandardWidths, MatchUrwMetrics)
{
    // The loop index picks the StandardWidthTable row, so the order of these six faces must match
    // the order of the rows.
    const char* files[] = {"NimbusSans-Regular", "NimbusSans-Bold", "NimbusRoman-Regular", "NimbusRoman-Bold",
                           "NimbusRoman-Italic", "NimbusRoman-BoldItalic"};
    // These are the 95 printable ASCII glyphs in code order, space (32) through asciitilde (126).
    // So row[i] is the width of code 32 + i.
    const char* names =
        "space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft parenright asterisk plus "
        "comma hyphen period slash zero one two three four five six seven eight nine colon semicolon less equal "
        "greater question at A B C D E F G H I J K L M N O P Q R S T U V W X Y Z bracketleft backslash "
        "bracketright asciicircum underscore grave a b c d e f g h i j k l m n o p q r s t u v w x y z braceleft "
        "bar braceright asciitilde";
    std::vector<std::string> glyphs;
    std::istringstream ns(names);
    for (std::string g; ns >> g;) glyphs.push_back(g);
    ASSERT_EQ(glyphs.size(), 95u);
    for (int face = 0; face < 6; ++face) {
        // The test needs the URW base-35 Type 1 metrics installed. A missing file stops the test
        // for that face.
        std::ifstream afm(HostPath(std::string("/usr/share/fonts/type1/urw-base35/") + files[face] + ".afm"));
        ASSERT_TRUE(afm.good()) << files[face];
        std::map<std::string, int> wx;
        for (std::string line; std::getline(afm, line);) {
            // Only AFM character-metric lines, which start with "C ", are read. For example, "C 65
            // ; WX 667 ; N A ; ..." gives wx["A"] = 667, because atoi stops at the space after the
            // digits.
            if (line.rfind("C ", 0) != 0) continue;
            size_t w = line.find("WX "), n = line.find("N ");
            if (w == std::string::npos || n == std::string::npos) continue;
            std::string name = line.substr(n + 2, line.find(' ', n + 2) - n - 2);
            wx[name] = std::atoi(line.c_str() + w + 3);
        }
        const int16_t* row = pdf::StandardWidthTable(face);
        // A glyph absent from the AFM reads 0 through map::operator[], so the comparison would
        // fail.
        for (size_t i = 0; i < 95; ++i) EXPECT_EQ(row[i], wx[glyphs[i]]) << files[face] << " " << glyphs[i];
    }
}

TEST(CMaps, Sections)
{
    const std::string text =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange\n"
        "3 beginbfchar <0001> <0041> <0002> /fi <03> <00410042> endbfchar\n"
        "4 beginbfrange <0020> <0022> <0041> <0030> <0031> [<0061> (x) <0062>] <0040> <003F> <0041>\n"
        "<00000000> <00010000> <0041> endbfrange\n"
        "1 beginbfrange <0050> <0051> <0041FFFF> endbfrange\n"
        "1 begincidrange <8140> <817E> 633 endcidrange 1 begincidchar <21> 5 endcidchar\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    pdf::CMap m;
    // The byte count of each code-space entry comes from the length of its hex string: <00> is one
    // byte and <8140> is two. A bfchar destination may be a glyph name (/fi gives U+FB01). A
    // bfrange with one destination counts up from it (0x20, 0x21, 0x22 give A, B, C). An array
    // destination takes one element per code, so (x) serves 0x31.
    pdf::ParseCMap(text, m);
    ASSERT_EQ(m.codeSpace.size(), 2u);
    EXPECT_EQ(m.codeSpace[0].byteCount, 1);
    EXPECT_EQ(m.codeSpace[0].high, 0x80u);
    EXPECT_EQ(m.codeSpace[1].byteCount, 2);
    EXPECT_EQ(m.codeSpace[1].low, 0x8140u);
    EXPECT_EQ(m.codeSpace[1].high, 0xFEFEu);
    EXPECT_EQ(m.text[1], L"A");
    EXPECT_EQ(m.text[2], W({0xFB01}));
    EXPECT_EQ(m.text[3], L"AB");
    EXPECT_EQ(m.text[0x20], L"A");
    EXPECT_EQ(m.text[0x21], L"B");
    EXPECT_EQ(m.text[0x22], L"C");
    EXPECT_EQ(m.text[0x30], L"a");
    EXPECT_EQ(m.text[0x31], L"x");
    EXPECT_EQ(m.text.count(0x32), 0u) << "the array walk stops at hi";
    EXPECT_EQ(m.text.count(0x3F) + m.text.count(0x40), 0u) << "hi below lo maps nothing";
    // <00000000> to <00010000> spans 65,537 codes, one past the limit, so the whole range is
    // skipped.
    EXPECT_EQ(m.text.count(0), 0u) << "a range over 65,536 codes maps nothing";
    // Range 0x50 to 0x51 counts up only the last UTF-16 unit. 0xFFFF plus one wraps to 0x0000, and
    // the 0x41 before it stays unchanged.
    EXPECT_EQ(m.text[0x50], W({0x41, 0xFFFF}));
    EXPECT_EQ(m.text[0x51], W({0x41, 0x0000})) << "no carry into the unit before";
    // A cidchar is stored as a range whose low and high are the same code. It follows the cidrange
    // in file order.
    ASSERT_EQ(m.cidRanges.size(), 2u);
    EXPECT_EQ(m.cidRanges[0].low, 0x8140u);
    EXPECT_EQ(m.cidRanges[0].high, 0x817Eu);
    EXPECT_EQ(m.cidRanges[0].firstCid, 633);
    EXPECT_EQ(m.cidRanges[1].low, 0x21u);
    EXPECT_EQ(m.cidRanges[1].firstCid, 5);
}

TEST(CMaps, DestinationStrings)
{
    // A lone byte is taken as one code. Three bytes give the pair 0x0041 ("A") and drop the odd
    // last byte. Four bytes give two UTF-16 units, kept as a surrogate pair.
    EXPECT_EQ(pdf::CMapStringToText(std::string("\x41", 1)), L"A");
    EXPECT_EQ(pdf::CMapStringToText(std::string("\x00\x41\x00", 3)), L"A");
    EXPECT_EQ(pdf::CMapStringToText(std::string("\xD8\x3D\xDE\x00", 4)), W({0xD83D, 0xDE00}));
    EXPECT_EQ(pdf::CMapStringToText(""), L"");
}

// A CMap of many full-size ranges stops at the mapping cap instead of growing without bound.
TEST(CMaps, MappingCap)
{
    std::string text = "100 beginbfrange\n";
    for (int i = 0; i < 100; ++i) {
        char line[64];
        // Each line is a full three-byte range, for example <050000> to <05FFFF>, which is exactly
        // 65,536 codes and allowed. One hundred such lines would give 6,553,600 mappings, so the
        // map must stop at kMaxFontMappings.
        std::snprintf(line, sizeof line, "<%02X0000> <%02XFFFF> <0041>\n", i, i);
        text += line;
    }
    text += "endbfrange";
    pdf::CMap m;
    pdf::ParseCMap(text, m);
    EXPECT_EQ(m.text.size(), pdf::kMaxFontMappings);
}

// The cut CID ranges give what a first-match scan over the ranges in file order gives.
TEST(CMaps, CidRangesFirstMatch)
{
    pdf::Font f;
    f.composite = true;
    f.identityCids = false;
    // The inputs overlap. For example, code 12 lies in both {10,20} and {0,12}; the first wins,
    // giving 100 + 2 = 102. Code 21 falls only in {15,30}, giving 200 + 6 = 206. Code 9 falls only
    // in {0,12}, giving 309. {40,39} has high below low and covers nothing, so 39 and 40 give 0.
    f.cidRanges = pdf::FirstMatchRanges({{10, 20, 100}, {15, 30, 200}, {0, 12, 300}, {40, 39, 9}});
    const struct {
        uint32_t code;
        int cid;
    } cases[] = {{0, 300}, {9, 309}, {10, 100}, {12, 102}, {15, 105}, {20, 110}, {21, 206}, {30, 215}, {31, 0},
                 {39, 0},  {40, 0}};
    for (const auto& c : cases) EXPECT_EQ(f.CidOf(c.code), c.cid) << c.code;

    // The fixed seed makes the random ranges repeat on every run. Ranges end by code 2198, so
    // scanning to 2299 also checks codes past every range.
    std::mt19937 rng(7);
    std::vector<pdf::CidRange> ranges;
    for (int i = 0; i < 300; ++i) {
        uint32_t lo = rng() % 2000, len = rng() % 200;
        ranges.push_back({lo, lo + len, static_cast<int>(rng() % 10000)});
    }
    f.cidRanges = pdf::FirstMatchRanges(ranges);
    for (uint32_t code = 0; code < 2300; ++code) {
        // This is the reference answer: the first range in file order that contains the code,
        // offset from its low end, or 0 if no range does.
        int expected = 0;
        for (const pdf::CidRange& r : ranges)
            if (code >= r.low && code <= r.high) {
                expected = r.firstCid + static_cast<int>(code - r.low);
                break;
            }
        ASSERT_EQ(f.CidOf(code), expected) << code;
    }
}

// Fonts built from dictionaries of a small file.
struct FontFile {
    // Members are destroyed in reverse order, so extractor, which was built from opened->file,
    // goes before the file it reads.
    std::unique_ptr<Opened> opened;
    std::unique_ptr<pdf::TextExtractor> extractor;

    explicit FontFile(const std::map<int, std::string>& objects, const std::map<int, std::string>& streams = {})
    {
        // Objects 1 and 2 are always the catalog and an empty page tree. Callers must use other
        // numbers. Each stream is written with no extra dictionary entries.
        PdfWriter w;
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        for (const auto& [n, body] : objects) w.Object(n, body);
        for (const auto& [n, bytes] : streams) w.Stream(n, "", bytes);
        w.ClassicXref("/Root 1 0 R /Size 100");
        opened = OpenBytes("fonts.pdf", w.data);
        extractor = std::make_unique<pdf::TextExtractor>(opened->file);
    }
    std::shared_ptr<pdf::Font> Load(int n) { return extractor->LoadFont(pdf::MakeRef(n, 0)); }
};

TEST(FontFactory, SimpleFonts)
{
    // The checks below pin down the factory's defaults. Descriptor ascent and descent are divided
    // by 1000. Values of 2000, -1000 or 0 keep the defaults 0.85 and -0.2. Missing /Widths fall
    // back to a standard face, or to 500 for an unknown base font.
    FontFile ff({
        {10, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>"},
        {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"},
        {12, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
             "/Differences [24 /f_f_i /a.sc /uni00410042 /u1F600 /g123] >> >>"},
        {13, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
        {14, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 65 /Widths [600 (x) 700] "
             "/FontDescriptor << /MissingWidth 250 /Ascent 2000 /Descent -1000 >> >>"},
        {15, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor << /Ascent 700 /Descent -300 >> >>"},
        {16, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /Widths [50] "
             "/FontDescriptor << /Ascent 700 >> >>"},
        {17, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor << /Ascent 0 /Descent 0 >> >>"},
    });
    auto ttf = ff.Load(10);
    ASSERT_TRUE(ttf);
    EXPECT_EQ(ttf->codeToUnicode[0x80], 0x20AC) << "TrueType without /Encoding reads WinAnsiEncoding";
    EXPECT_EQ(ttf->widths['A'], 667) << "Arial without /Widths: Helvetica widths";

    auto sym = ff.Load(11);
    EXPECT_EQ(sym->codeToUnicode[0x41], L'A');
    EXPECT_EQ(sym->codeToUnicode[0xE9], 0xE9);
    EXPECT_EQ(sym->codeToUnicode[0x80], 0);
    EXPECT_EQ(sym->codeToUnicode[0x10], 0);

    auto diff = ff.Load(12);
    EXPECT_EQ(diff->codeText[24], L"ffi");
    EXPECT_EQ(diff->codeToUnicode[25], L'a');
    EXPECT_EQ(diff->codeText[26], L"AB");
    EXPECT_EQ(diff->codeText[27], W({0xD83D, 0xDE00}));
    EXPECT_EQ(diff->codeToUnicode[28], 0);
    EXPECT_EQ(diff->codeText[28], L"");
    EXPECT_EQ(diff->Text(24), L"ffi");
    EXPECT_EQ(diff->Text(0x80), W({0x20AC}));

    auto courier = ff.Load(13);
    for (int c : {0, 65, 255}) EXPECT_EQ(courier->widths[c], 600) << c;

    auto widths = ff.Load(14);
    EXPECT_EQ(widths->widths[64], 250);
    EXPECT_EQ(widths->widths[65], 600);
    EXPECT_EQ(widths->widths[66], 250) << "an element that is no number takes /MissingWidth";
    EXPECT_EQ(widths->widths[67], 700);
    EXPECT_FLOAT_EQ(widths->ascent, 0.85f) << "/Ascent 2000 keeps the default";
    EXPECT_FLOAT_EQ(widths->descent, -0.2f) << "/Descent -1000 keeps the default";
    // Width scales the glyph-space value by 1/1000: 600 becomes 0.6.
    EXPECT_DOUBLE_EQ(widths->Width(65), 0.6);

    auto metrics = ff.Load(15);
    EXPECT_FLOAT_EQ(metrics->ascent, 0.7f);
    EXPECT_FLOAT_EQ(metrics->descent, -0.3f);
    EXPECT_EQ(metrics->widths['A'], 500) << "unknown base font without /Widths";

    auto t3 = ff.Load(16);
    EXPECT_TRUE(t3->type3);
    EXPECT_DOUBLE_EQ(t3->glyphScale, 0.01);
    // A Type 3 font scales by its FontMatrix instead: 50 × 0.01 = 0.5.
    EXPECT_DOUBLE_EQ(t3->Width(65), 0.5);
    EXPECT_FLOAT_EQ(t3->ascent, 0.8f);

    auto zero = ff.Load(17);
    EXPECT_FLOAT_EQ(zero->ascent, 0.85f);
    EXPECT_FLOAT_EQ(zero->descent, -0.2f);

    // A second load of the same reference returns the same shared object, not a rebuilt one.
    EXPECT_EQ(ff.Load(12), diff) << "a font is built once";
    // Object 99 lies inside /Size 100 but was never written, so there is no dictionary to build
    // from.
    EXPECT_FALSE(ff.Load(2 + 97)) << "no dictionary: no font";
}

TEST(FontFactory, CompositeFonts)
{
    // Each composite font uses these widths. CIDs 1 and 2 get 500 and 600 from the array form, and
    // CIDs 10 to 12 get 300 from the range form. Every other CID takes /DW 700, so CID 3 and CID
    // 100000 both give 0.7.
    const std::string desc = "/DescendantFonts [<< /Subtype /CIDFontType2 /DW 700 /W [1 [500 600] 10 12 300] >>]";
    // This ToUnicode has a one-byte code space from 00 to FF and maps code 0x41 to Greek Alpha,
    // U+0391.
    const std::string tounicode = "1 begincodespacerange <00> <FF> endcodespacerange "
                                  "1 beginbfchar <41> <0391> endbfchar";
    FontFile ff(
        {
            {10, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-V " + desc + " >>"},
            {11, "<< /Type /Font /Subtype /Type0 /Encoding /UniGB-UCS2-H " + desc + " /ToUnicode 20 0 R >>"},
            {12, "<< /Type /Font /Subtype /Type0 /Encoding /GBK-EUC-H " + desc + " /ToUnicode 21 0 R >>"},
            {13, "<< /Type /Font /Subtype /Type0 /Encoding 22 0 R " + desc + " >>"},
            {14, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode /Identity-UCS2 " + desc + " >>"},
        },
        {
            {20, "1 beginbfchar <0041> <0042> endbfchar"},
            {21, tounicode},
            {22, "1 begincodespacerange <00> <7F> endcodespacerange 1 begincidrange <20> <7F> 1 endcidrange"},
        });
    // Identity-V marks the font vertical and returns each code unchanged as its CID.
    auto v = ff.Load(10);
    EXPECT_TRUE(v->composite);
    EXPECT_TRUE(v->vertical);
    EXPECT_TRUE(v->identityCids);
    EXPECT_EQ(v->CidOf(0x1234), 0x1234);
    EXPECT_DOUBLE_EQ(v->Width(1), 0.5);
    EXPECT_DOUBLE_EQ(v->Width(2), 0.6);
    EXPECT_DOUBLE_EQ(v->Width(3), 0.7);
    EXPECT_DOUBLE_EQ(v->Width(10), 0.3);
    EXPECT_DOUBLE_EQ(v->Width(12), 0.3);
    EXPECT_DOUBLE_EQ(v->Width(13), 0.7);
    EXPECT_DOUBLE_EQ(v->Width(100000), 0.7);

    // With a UCS2 encoding, a code is its own character unless the ToUnicode stream overrides it.
    // Here stream 20 sends 0x0041 to "B", and code 0 gives no text.
    auto ucs = ff.Load(11);
    EXPECT_TRUE(ucs->unicodeCodes);
    EXPECT_FALSE(ucs->vertical);
    EXPECT_EQ(ucs->Text(0x4E2D), W({0x4E2D})) << "a code without ToUnicode entry is its own character";
    EXPECT_EQ(ucs->Text(0x0041), L"B");
    EXPECT_EQ(ucs->Text(0), L"");

    // For this encoding, the test expects CID 0 for 0x8140. Codes are split by the one-byte code
    // space of ToUnicode stream 21, so 0x41 0x42 yields the code 0x41, which maps to Alpha.
    auto gbk = ff.Load(12);
    EXPECT_FALSE(gbk->identityCids);
    EXPECT_EQ(gbk->CidOf(0x8140), 0);
    uint32_t code = 0;
    const uint8_t bytes[] = {0x41, 0x42};
    EXPECT_EQ(gbk->NextCode(bytes, 2, code), 1u) << "the ToUnicode code space is borrowed";
    EXPECT_EQ(code, 0x41u);
    EXPECT_EQ(gbk->Text(0x41), W({0x391}));

    // Stream 22 is the encoding CMap. Its cidrange starts 0x20 at CID 1, so 0x21 is CID 2, whose
    // width is 600, giving 0.6. The byte 0x90 is outside the code space 00 to 7F, so two bytes are
    // read, giving 0x9001.
    auto embedded = ff.Load(13);
    EXPECT_FALSE(embedded->identityCids);
    EXPECT_EQ(embedded->NextCode(bytes, 2, code), 1u);
    EXPECT_EQ(embedded->CidOf(0x21), 2);
    EXPECT_DOUBLE_EQ(embedded->Width(0x21), 0.6);
    const uint8_t high[] = {0x90, 0x01, 0x02};
    EXPECT_EQ(embedded->NextCode(high, 3, code), 2u) << "outside the code space: two bytes";
    EXPECT_EQ(code, 0x9001u);

    // A /ToUnicode given as the name /Identity-UCS2 makes the codes themselves Unicode, so 0x00E9
    // reads as é.
    auto named = ff.Load(14);
    EXPECT_TRUE(named->unicodeCodes);
    EXPECT_EQ(named->Text(0x00E9), W({0xE9}));
}

} // namespace
