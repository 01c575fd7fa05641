// Fuzzer for the PDF stream filters. The first bytes pick a filter chain and its parameters, the rest is the
// stream data; the decoders are also called directly. Every result must stay within the output cap (plus the
// slack of one decoded unit) whatever the input.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "pdf/file.h"
#include "pdf/filters.h"
#include "pdf/object.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

const char* const kFilters[] = {"FlateDecode", "LZWDecode", "ASCIIHexDecode", "ASCII85Decode", "RunLengthDecode",
                                "Crypt", "AHx", "A85", "RL", "Fl", "LZW", "DCTDecode"};

// /EarlyChange values: the two of well-formed files and the extremes a hostile file may write.
const int kEarlyChanges[] = {0, 1, 0, 1, -7, 4096, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const uint8_t chain = data[0], params = data[1], cap8 = data[2], extra = data[3];
    std::string input(reinterpret_cast<const char*>(data + 4), size - 4);
    const size_t cap = 1 + static_cast<size_t>(cap8) * 997;
    const int early = kEarlyChanges[(params & 1) + 2 * ((extra >> 3) & 3)];
    const int earlyInChain = kEarlyChanges[((params >> 7) & 1) + 2 * ((extra >> 3) & 3)];

    // Direct calls.
    std::string out;
    pdf::LzwDecode(input, out, early, cap);
    Check(out.size() < cap + 4096);
    pdf::Ascii85Decode(input, out, cap);
    Check(out.size() <= cap + 4);
    pdf::AsciiHexDecode(input, out, cap);
    Check(out.size() <= cap);
    pdf::RunLengthDecode(input, out, cap);
    Check(out.size() <= cap + 128);
    std::string predicted = input;
    size_t before = predicted.size();
    pdf::ApplyPredictor(predicted, 2 + (params % 14), 1 + (extra % 5), 1 << (extra >> 5 & 3), 1 + (cap8 % 40));
    Check(predicted.size() <= before);

    // A chain of up to three filters with /DecodeParms, as a stream dictionary.
    std::string dict = "<< /Filter [";
    int n = 1 + chain % 3;
    for (int i = 0; i < n; ++i) dict += std::string(" /") + kFilters[(chain >> (2 + 2 * i)) % 12 + (i == 2 ? (params >> 4) % 2 : 0)];
    dict += "] /DecodeParms [";
    for (int i = 0; i < n; ++i)
        dict += "<< /Predictor " + std::to_string(params % 16) + " /Columns " + std::to_string(1 + extra % 64) +
                " /Colors " + std::to_string(1 + (extra >> 6)) + " /BitsPerComponent " +
                std::to_string(1 << ((params >> 4) % 5)) + " /EarlyChange " + std::to_string(earlyInChain) + " >> ";
    dict += "] >>";
    pdf::Lexer lexer(dict.data(), dict.size());
    pdf::Obj stream;
    lexer.ReadObject(stream, true);
    stream.type = pdf::kStream;
    std::string buffer = input;
    stream.DecodeStream(nullptr, buffer, cap);
    // Flate, LZW and the other stages stop within one unit of the cap; a predictor only shrinks.
    Check(buffer.size() <= input.size() || buffer.size() <= cap + 4096 + 258);
    return 0;
}
