// PDF stream filters: the decoders behind pdf::Obj::DecodeStream. Builds without Windows headers.
//
// Every decoder takes an output cap: reaching it ends decoding with success and the output may pass the cap by
// less than one decoded unit (one LZW table entry, one run, one ASCII85 group).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pdf {

// Output caps used by the reader.
constexpr size_t kXrefStreamCap = 0x10000000;  // cross-reference streams
constexpr size_t kStreamCap = 0x4000000;       // object streams and every other stream

bool LzwDecode(const std::string& input, std::string& output, int earlyChange, size_t maxOut);
void Ascii85Decode(const std::string& input, std::string& output, size_t maxOut = SIZE_MAX);
void AsciiHexDecode(const std::string& input, std::string& output, size_t maxOut = SIZE_MAX);
void RunLengthDecode(const std::string& input, std::string& output, size_t maxOut = SIZE_MAX);
// PNG (predictor 10-15, any value of 3 or more) and TIFF (2) predictors, in place.
bool ApplyPredictor(std::string& data, int predictor, int colors, int bitsPerComponent, int columns);

} // namespace pdf
