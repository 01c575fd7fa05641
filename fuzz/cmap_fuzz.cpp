// Fuzzer for the CMap parser and glyph names: the input is parsed as a CMap (ToUnicode or encoding), its CID ranges
// are cut for lookup and checked against a first-match scan, the code space is used to split the input into codes,
// and every line of the input is taken as a glyph name. The sanitizers check the rest.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdf/font.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    pdf::CMap cmap;
    size_t budget = 4096; // small, so that the cap is reached often
    pdf::ParseCMap(bytes, cmap, budget);
    Check(cmap.text.size() + cmap.cidRanges.size() + cmap.codeSpace.size() <= 4096);

    pdf::Font font;
    font.composite = true;
    font.identityCids = cmap.cidRanges.empty();
    font.codeSpace = cmap.codeSpace;
    font.cidRanges = pdf::FirstMatchRanges(cmap.cidRanges);
    font.toUnicode = cmap.text;
    font.PrepareCodeSpace();
    for (size_t i = 1; i < font.cidRanges.size(); ++i) Check(font.cidRanges[i - 1].high < font.cidRanges[i].low);

    size_t pos = 0, codes = 0;
    while (pos < size && codes < 4096) {
        uint32_t code = 0;
        const size_t len = font.NextCode(data + pos, size - pos, code);
        Check(len >= 1 && len <= 4 && pos + len <= size);
        pos += len;
        ++codes;
        int expected = font.identityCids ? -2 : 0;
        if (!font.identityCids)
            for (const pdf::CidRange& r : cmap.cidRanges)
                if (code >= r.low && code <= r.high) {
                    const int64_t cid = static_cast<int64_t>(r.firstCid) + (static_cast<int64_t>(code) - r.low);
                    expected = cid > INT32_MAX || cid < INT32_MIN ? -1 : static_cast<int>(cid);
                    break;
                }
        if (expected != -2) Check(font.CidOf(code) == expected);
        (void)font.Width(code);
        (void)font.Text(code);
    }

    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\n') continue;
        const std::wstring t = pdf::GlyphNameToText(std::string_view(bytes).substr(start, i - start));
        Check(t.size() <= size);
        start = i + 1;
    }
    (void)pdf::CMapStringToText(bytes);
    return 0;
}
