// The font factory of the text layer: a font dictionary to a pdf::Font, cached by the dictionary's identity.
#include <algorithm>

#include "pdf/file.h"
#include "pdf/filters.h"
#include "pdf/text.h"

namespace pdf {

namespace {

// A CMap stream (ToUnicode or an embedded encoding), read raw, decrypted and decoded; empty when it cannot be read.
void ReadCMapStream(File& file, const Obj& stream, CMap& out, size_t& budget)
{
    std::string data;
    // A stream that cannot be read raw, or that fails to decode within kStreamCap, leaves `out`
    // untouched, so the font keeps whatever defaults it already had.
    if (!file.ReadRawStream(stream, data)) return;
    file.DecryptStreamData(stream, data);
    if (!stream.DecodeStream(&file, data, kStreamCap)) return;
    ParseCMap(data, out, budget);
}

// Any non-number, including the null a missing key resolves to, gives 0.
float NumberOrZero(const Obj& o) { return static_cast<float>(RealOr(o, 0)); }

// /W of a descendant font into a flat table by CID; absent CIDs keep the default width.
void ReadCidWidths(File& file, const Obj& w, Font& font, size_t& budget)
{
    // Reads both /W forms, e.g. [1 [500 600] 10 12 700] sets CID 1 to 500, CID 2 to 600 and CIDs
    // 10 to 12 to 700.
    const size_t count = w.Count();
    auto set = [&](int64_t cid, float width) {
        // CIDs outside 0 to kMaxFontMappings - 1 are dropped, which bounds the flat table at that
        // many entries.
        if (cid < 0 || cid >= static_cast<int64_t>(kMaxFontMappings)) return;
        const size_t c = static_cast<size_t>(cid);
        // Growing fills every skipped CID with defaultWidth, so DW has to be set before /W is
        // read, as ReadComposite does.
        if (c >= font.cidWidths.size()) font.cidWidths.resize(c + 1, font.defaultWidth);
        font.cidWidths[c] = width;
    };
    size_t i = 0;
    // Each width written or rejected takes one off `budget`, which this font's CMaps also draw
    // from, so a long /W leaves fewer mappings for ToUnicode.
    while (i < count && budget > 0) {
        const int64_t first = NumberOr(file.Resolve(w.At(i)), 0);
        // A lone trailing number has no width to go with it and ends the array.
        if (i + 1 >= count) break;
        const Obj next = file.Resolve(w.At(i + 1));
        if (next.type == kArray) {
            const size_t n = std::min<size_t>(next.Count(), 65536);
            for (size_t k = 0; k < n && budget > 0; ++k, --budget)
                set(first + static_cast<int64_t>(k), NumberOrZero(file.Resolve(next.At(k))));
            i += 2;
            continue;
        }
        // The first last width form; a range with last below first sets nothing but still consumes
        // its three elements.
        const int64_t last = NumberOr(next, 0);
        const float width = NumberOrZero(file.Resolve(w.At(i + 2)));
        if (last >= first) {
            // At most 65536 CIDs per run, the same cap as the array form, so one huge range cannot
            // spend the whole budget on its own.
            const int64_t n = std::min<int64_t>(last - first + 1, 65536);
            for (int64_t k = 0; k < n && budget > 0; ++k, --budget) set(first + k, width);
        }
        i += 3;
    }
}

// Reads widths and the descriptor from the first descendant font, then the code space and CID
// mapping from /Encoding: a predefined CMap name gets one fixed two-byte range, an embedded CMap
// stream its own ranges, falling back to two bytes when it declares none.
void ReadComposite(File& file, const Obj& dict, Font& font, Obj& descriptor, size_t& budget)
{
    const Obj descendant = file.Resolve(file.GetResolved(dict, "DescendantFonts").At(0));
    descriptor = file.GetResolved(descendant, "FontDescriptor");
    const Obj dw = file.GetResolved(descendant, "DW");
    font.defaultWidth = dw.IsNumber() ? static_cast<float>(RealOr(dw, 1000)) : 1000.0f;
    const Obj w = file.GetResolved(descendant, "W");
    if (w.type == kArray) ReadCidWidths(file, w, font, budget);

    const CodeSpaceRange twoBytes{2, 0x0000, 0xFFFF};
    const Obj enc = file.GetResolved(dict, "Encoding");
    if (enc.type == kName) {
        const std::string& name = enc.text;
        // A name ending in -V, such as Identity-V, means vertical writing; the size check keeps a
        // bare "-V" out.
        font.vertical = name.size() >= 3 && name.compare(name.size() - 2, 2, "-V") == 0;
        // A name starting with Uni and containing UCS2 or UTF16, such as UniGB-UCS2-H, means each
        // code is a Unicode value.
        if (name.compare(0, 3, "Uni") == 0 &&
            (name.find("UCS2") != std::string::npos || name.find("UTF16") != std::string::npos))
            font.unicodeCodes = true;
        // Any other predefined name without Identity maps codes to CIDs through a table that is
        // not read here, so identityCids is cleared.
        if (name.find("Identity") == std::string::npos && !font.unicodeCodes) font.identityCids = false;
        font.codeSpace = {twoBytes};
    } else if (enc.type == kStream) {
        CMap cmap;
        ReadCMapStream(file, enc, cmap, budget);
        font.codeSpace = std::move(cmap.codeSpace);
        // An embedded CMap without cidchar or cidrange entries is taken as code equals CID.
        font.identityCids = cmap.cidRanges.empty();
        font.cidRanges = FirstMatchRanges(cmap.cidRanges);
        if (font.codeSpace.empty()) font.codeSpace = {twoBytes};
    } else {
        font.codeSpace = {twoBytes};
    }
}

// Fills the 256-entry width and encoding tables of a simple font: widths from /Widths or a
// default, then the base encoding, then /Differences on top, and finally standard width estimates
// when /Widths is absent.
void ReadSimple(File& file, const Obj& dict, const Obj& subtype, Font& font, Obj& descriptor)
{
    descriptor = file.GetResolved(dict, "FontDescriptor");
    const Obj baseFontObj = file.GetResolved(dict, "BaseFont");
    const std::string baseFont = baseFontObj.type == kName ? baseFontObj.text : std::string();
    const int64_t firstChar = std::clamp<int64_t>(NumberOr(file.GetResolved(dict, "FirstChar"), 0), -65536, 65536);
    const float missing = NumberOrZero(file.GetResolved(descriptor, "MissingWidth"));
    // Codes that /Widths does not reach keep MissingWidth, which is 0 when the descriptor has
    // none.
    std::fill(std::begin(font.widths), std::end(font.widths), missing);
    const Obj widths = file.GetResolved(dict, "Widths");
    if (widths.type != kArray) {
        // Without /Widths every code starts at 600 for a Courier base font and 500 otherwise;
        // EstimateStandardWidths at the end may replace these for Helvetica, Arial or Times.
        std::fill(std::begin(font.widths), std::end(font.widths),
                  baseFont.find("Courier") != std::string::npos ? 600.0f : 500.0f);
    } else {
        // Only the elements that land on codes 0 to 255 are looked at.
        const int64_t from = std::max<int64_t>(0, -firstChar);
        // With FirstChar 32 and 300 elements: from is 0 and to is min(300, 224) = 224, so elements
        // 0 to 223 fill codes 32 to 255.
        const int64_t to = std::min<int64_t>(static_cast<int64_t>(widths.Count()), 256 - firstChar);
        for (int64_t i = from; i < to; ++i) {
            const Obj e = file.Resolve(widths.At(static_cast<size_t>(i)));
            font.widths[firstChar + i] = e.IsNumber() ? static_cast<float>(RealOr(e, 0)) : missing;
        }
    }
    if (font.type3) {
        const Obj m = file.GetResolved(dict, "FontMatrix");
        const Obj m0 = file.Resolve(m.At(0));
        // The first FontMatrix element scales glyph units, so [0.01 0 0 0.01 0 0] gives glyphScale
        // 0.01; a short or non-numeric matrix keeps 0.001.
        font.glyphScale = m.Count() >= 4 && m0.IsNumber() ? RealOr(m0, 0.001) : 0.001;
        font.ascent = 0.8f;
        font.descent = -0.2f;
    }
    const Obj enc = file.GetResolved(dict, "Encoding");
    std::string base;
    if (enc.type == kName) {
        base = enc.text;
    } else if (enc.IsDictionary()) {
        const Obj b = file.GetResolved(enc, "BaseEncoding");
        if (b.type == kName) base = b.text;
    }
    // With no base name given, TrueType falls back to WinAnsiEncoding, Symbol and Dingbats fonts
    // to an empty name, and every other font to StandardEncoding.
    if (base.empty()) {
        if (subtype.IsName("TrueType")) base = "WinAnsiEncoding";
        else if (baseFont.find("Symbol") == std::string::npos && baseFont.find("Dingbats") == std::string::npos)
            base = "StandardEncoding";
    }
    BuildSimpleEncoding(base, font.codeToUnicode, base == "StandardEncoding");
    if (enc.IsDictionary()) {
        const Obj diffs = file.GetResolved(enc, "Differences");
        // /Differences is a run of numbers and names: [32 /space /A 65 /B] maps 32 to space, 33 to
        // A and 65 to B.
        int64_t code = 0;
        for (size_t i = 0; i < diffs.Count(); ++i) {
            const Obj& e = diffs.At(i);
            if (e.type == kInt) {
                code = e.intValue;
            } else if (e.type == kName) {
                if (code >= 0 && code < 256) {
                    std::wstring t = GlyphNameToText(e.text);
                    // A one-unit result goes into codeToUnicode, longer text such as a ligature
                    // name into codeText; an unknown name changes nothing but still advances the
                    // code.
                    if (t.size() == 1) font.codeToUnicode[code] = t[0];
                    else if (t.size() >= 2) font.codeText[code] = std::move(t);
                }
                // Stops the increment from overflowing after a huge starting number.
                if (code < INT64_MAX) ++code;
            }
        }
    }
    // Runs last because the estimates are looked up by each code's character, which /Differences
    // may just have changed.
    if (widths.type != kArray && !font.type3) EstimateStandardWidths(baseFont, font.codeToUnicode, font.widths);
}

} // namespace

// Fonts are cached by dictionary address; pinning the dictionary keeps that address from being
// reused by another dictionary while the cache entry exists.
std::shared_ptr<Font> TextExtractor::LoadFont(const Obj& fontRef)
{
    try {
        const Obj dict = file.Resolve(fontRef);
        if (!dict.IsDictionary()) return nullptr;
        auto it = fontCache.find(dict.dict.get());
        if (it != fontCache.end()) return it->second;
        auto font = std::make_shared<Font>();
        // The entry goes into the cache before the font is built.
        fontCache.emplace(dict.dict.get(), font);
        pinned_.push_back(dict.dict);
        BuildFont(dict, *font);
        // Must follow BuildFont, since a ToUnicode CMap there can still replace codeSpace.
        font->PrepareCodeSpace();
        return font;
    } catch (...) {
        // Out of memory for one font: the text it shows is skipped.
        return nullptr;
    }
}

void TextExtractor::BuildFont(const Obj& dict, Font& font)
{
    // One budget covers /W, the embedded encoding CMap and ToUnicode together, bounding the
    // mappings a single font can hold.
    size_t budget = kMaxFontMappings;
    const Obj subtype = file.GetResolved(dict, "Subtype");
    font.composite = subtype.IsName("Type0");
    font.type3 = subtype.IsName("Type3");
    Obj descriptor;
    if (font.composite)
        ReadComposite(file, dict, font, descriptor, budget);
    else
        ReadSimple(file, dict, subtype, font, descriptor);
    if (!font.type3 && descriptor.IsDictionary()) {
        const Obj ascent = file.GetResolved(descriptor, "Ascent");
        const Obj descent = file.GetResolved(descriptor, "Descent");
        const double a = RealOr(ascent, 0), d = RealOr(descent, 0);
        // Values are accepted only in a plausible glyph-unit range and scaled to font size 1, e.g.
        // Ascent 718 gives 0.718; anything else keeps the default.
        if (ascent.IsNumber() && a > 200 && a < 1500) font.ascent = static_cast<float>(a / 1000);
        if (descent.IsNumber() && d > -800 && d < 0) font.descent = static_cast<float>(d / 1000);
    }
    const Obj toUnicode = file.GetResolved(dict, "ToUnicode");
    if (toUnicode.type == kStream) {
        CMap cmap;
        ReadCMapStream(file, toUnicode, cmap, budget);
        font.toUnicode = std::move(cmap.text);
        // A composite font still on the single default two-byte range, and not mapping codes as
        // CIDs directly, takes ToUnicode's code space instead so that NextCode splits strings the
        // way its codes are laid out.
        if (font.composite && font.codeSpace.size() == 1 && font.codeSpace[0].byteCount == 2 &&
            !cmap.codeSpace.empty() && !font.identityCids)
            font.codeSpace = std::move(cmap.codeSpace);
    } else if (toUnicode.type == kName && font.composite && toUnicode.text.find("UCS2") != std::string::npos) {
        font.unicodeCodes = true;
    }
}

} // namespace pdf
