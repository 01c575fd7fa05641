// DEFLATE decoder (raw streams, optionally behind a zlib header).
//
// Used for zip members and for PDF Flate streams. Decodes a whole stream in one call into a byte string, stops
// early at an output limit and keeps whatever it decoded when the stream is damaged. Builds without Windows
// headers. Safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One decoding table for one alphabet, canonical Huffman code.
struct HuffmanTable {
    // Indexed by the next 10 input bits (least significant bit first): (code length << 9) | symbol for codes of
    // 1 to 10 bits, 0 when no code of at most 10 bits starts with these bits.
    uint16_t fast[1024];
    uint16_t count[16];   // number of codes of each length; count[0] is always 0
    uint16_t symbol[320]; // symbols with a code, sorted by code length, then by symbol value
};

// Builds `table` from `n` code lengths (one byte each, 0 = symbol without a code, at most 320 symbols).
// False when the lengths over-subscribe the code space; incomplete codes are accepted.
bool BuildHuffmanTable(HuffmanTable& table, const uint8_t* lengths, int n);

// Decodes `length` bytes at `data` into `out` (emptied first). With `zlibHeader`, a valid two-byte zlib header
// in front of the stream is skipped (a header that fails the check is taken as raw data). `maxOut` limits the
// output (SIZE_MAX for no limit); reaching it ends decoding with success.
// True when the final block ended or the limit was reached; false on any error or when memory runs out, with
// `out` holding everything decoded before the error. Never throws.
bool Inflate(const uint8_t* data, size_t length, std::string& out, bool zlibHeader, size_t maxOut);
