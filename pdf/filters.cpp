// PDF stream filters: Flate, LZW, ASCIIHex, ASCII85 and RunLength, with the PNG and TIFF predictors.
// Image filters are not decoded here: page pixels come from the Windows renderer.
#include "pdf/filters.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "pdf/file.h"
#include "pdf/object.h"
#include "zip/inflate.h"

namespace pdf {

namespace {

// The value of one hex digit in either case, or -1 for any other byte, which the callers skip.
int HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A reference is resolved only when a File is given; without one it is returned unresolved.
Obj ResolveWith(File* file, const Obj& o)
{
    if (file && o.type == kRef) return file->Resolve(o);
    return o;
}

// The parameter is clamped to the int range, so a huge number in the file cannot wrap when
// narrowed; for example, 5000000000 becomes INT32_MAX.
int NumberParam(File* file, const Obj& params, const char* key, int fallback)
{
    Obj v = ResolveWith(file, params.Get(key));
    int64_t n = NumberOr(v, fallback);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int>(n);
}

// Matches the full filter name, or the short form when one is given, as PDF allows in inline
// images.
bool NameIs(const Obj& o, const char* full, const char* abbreviation)
{
    return o.IsName(full) || (abbreviation && o.IsName(abbreviation));
}

} // namespace

// LZW codes are 9 to 12 bits, read most significant bit first; 256 clears the table and 257 ends
// the data. The result is true at the end code, at the end of input or on reaching maxOut; it is
// false for a code past the next free slot. The output can pass maxOut by at most one entry's
// length.
bool LzwDecode(const std::string& input, std::string& output, int earlyChange, size_t maxOut)
{
    output.clear();
    // Table entries are kept as (prefix code, last byte, length, first byte); an entry is written out by walking
    // its prefixes backwards.
    struct Entry {
        int32_t prefix;
        uint8_t last;
        uint8_t first;
        uint32_t length;
    };
    std::vector<Entry> table;
    table.reserve(4096);
    auto reset = [&table] {
        table.clear();
        // Codes 0 to 255 are single bytes. The two length-0 placeholders make the first learned
        // entry code 258.
        for (int i = 0; i < 256; ++i) table.push_back(Entry{-1, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1});
        table.push_back(Entry{-1, 0, 0, 0}); // 256 clear
        table.push_back(Entry{-1, 0, 0, 0}); // 257 end of data
    };
    reset();
    int width = 9;
    int previous = -1;
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    size_t inPos = 0;
    const size_t inSize = input.size();
    for (;;) {
        // Bits already used stay high in the buffer and fall off the top of the 32 bits; the mask
        // below takes just the next code.
        while (bitCount < width && inPos < inSize) {
            bitBuffer = (bitBuffer << 8) | static_cast<uint8_t>(input[inPos++]);
            bitCount += 8;
        }
        // If the input runs out without an end code, what was decoded is kept and counts as
        // success.
        if (bitCount < width) return true;
        int code = static_cast<int>((bitBuffer >> (bitCount - width)) & ((1u << width) - 1));
        bitCount -= width;
        if (code == 256) {
            reset();
            width = 9;
            previous = -1;
            continue;
        }
        if (code == 257) return true;
        int size = static_cast<int>(table.size());
        Entry current;
        int emitCode;
        uint8_t extra = 0;
        bool appendFirst = false;
        if (code < size) {
            current = table[static_cast<size_t>(code)];
            emitCode = code;
        } else if (code == size && previous >= 0) {
            emitCode = previous;
            current = table[static_cast<size_t>(previous)];
            appendFirst = true;
            extra = current.first;
        } else {
            // A code further ahead, or the slot code straight after a clear (no previous code),
            // cannot be decoded.
            return false;
        }
        // Write the entry (and, for the code not yet in the table, its first byte again).
        size_t start = output.size();
        size_t len = table[static_cast<size_t>(emitCode)].length;
        output.resize(start + len + (appendFirst ? 1 : 0));
        int c = emitCode;
        // The bytes are filled back to front by following the prefix chain, so no entry stores a
        // string of its own.
        for (size_t k = len; k > 0; --k) {
            output[start + k - 1] = static_cast<char>(table[static_cast<size_t>(c)].last);
            c = table[static_cast<size_t>(c)].prefix;
        }
        if (appendFirst) output[start + len] = static_cast<char>(extra);
        uint8_t firstOfCurrent = table[static_cast<size_t>(emitCode)].first;
        if (output.size() >= maxOut) return true;
        // The new entry is the previous string plus the first byte of the current one. Once the
        // table holds 4096 entries, codes are still read at 12 bits until a clear.
        if (previous >= 0 && table.size() < 4096) {
            const Entry& p = table[static_cast<size_t>(previous)];
            table.push_back(Entry{previous, firstOfCurrent, p.first, p.length + 1});
        }
        previous = code; // for a code equal to the table size, the entry just added has that code
        // With EarlyChange 1 (the default), a table of 511 entries gives n = 512 and 10-bit codes,
        // one code early; with 0 the switch waits for 512 entries. The 64-bit sum keeps any file
        // value from overflowing.
        const int64_t n = int64_t{earlyChange} + static_cast<int64_t>(table.size()); // any /EarlyChange a file holds
        width = n >= 2048 ? 12 : n >= 1024 ? 11 : n >= 512 ? 10 : 9;
    }
}

// Skips an opening "<~", whitespace and bytes outside '!'..'u', and stops at '~'. 'z' adds four
// zero bytes only when it starts a group, and each five digits give four bytes, high byte first.
void Ascii85Decode(const std::string& input, std::string& output, size_t maxOut)
{
    output.clear();
    size_t i = 0;
    const size_t n = input.size();
    if (n >= 2 && input[0] == '<' && input[1] == '~') i = 2;
    uint64_t value = 0;
    int count = 0;
    for (; i < n && output.size() < maxOut; ++i) {
        uint8_t c = static_cast<uint8_t>(input[i]);
        if (c == '~') break;
        if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32) continue;
        if (c == 'z') {
            if (count == 0) output.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u') continue;
        value = value * 85 + (c - '!');
        if (++count == 5) {
            // A group whose value is beyond 32 bits keeps only its low 32 bits.
            uint32_t v = static_cast<uint32_t>(value);
            output.push_back(static_cast<char>(v >> 24));
            output.push_back(static_cast<char>(v >> 16));
            output.push_back(static_cast<char>(v >> 8));
            output.push_back(static_cast<char>(v));
            value = 0;
            count = 0;
        }
    }
    // A last group of 2 to 4 digits is padded with 'u' digits (84) and gives one byte fewer than
    // its digits; for example, 3 digits give 2 bytes. A lone digit gives nothing.
    if (count >= 2 && output.size() < maxOut) {
        for (int k = count; k < 5; ++k) value = value * 85 + 84;
        uint32_t v = static_cast<uint32_t>(value);
        for (int k = 0; k < count - 1; ++k) output.push_back(static_cast<char>(v >> (24 - 8 * k)));
    }
}

// Hex digits pair up high then low; other bytes are skipped and '>' ends the data. An odd last
// digit gets a low half of 0, so "A" gives 0xA0.
void AsciiHexDecode(const std::string& input, std::string& output, size_t maxOut)
{
    output.clear();
    int high = -1;
    for (size_t i = 0; i < input.size() && output.size() < maxOut; ++i) {
        uint8_t c = static_cast<uint8_t>(input[i]);
        if (c == '>') break;
        int v = HexValue(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            output.push_back(static_cast<char>((high << 4) | v));
            high = -1;
        }
    }
    if (high >= 0 && output.size() < maxOut) output.push_back(static_cast<char>(high << 4));
}

// Length bytes 0 to 127 copy the next length+1 bytes, cut at the end of input; 129 to 255 repeat
// the next byte 257-length times, so 254 gives 3 copies; 128 ends. Output can pass maxOut by up to
// 128 bytes.
void RunLengthDecode(const std::string& input, std::string& output, size_t maxOut)
{
    output.clear();
    size_t i = 0;
    const size_t n = input.size();
    while (i < n && output.size() < maxOut) {
        uint8_t length = static_cast<uint8_t>(input[i++]);
        if (length == 128) break;
        if (length < 128) {
            size_t take = length + 1u;
            if (take > n - i) take = n - i;
            output.append(input, i, take);
            i += take;
        } else {
            if (i >= n) break;
            output.append(257u - length, input[i++]);
        }
    }
}

// Predictors of 1 or below change nothing. 2 is TIFF, and every other value is decoded as PNG,
// with a tag byte on each row. Parameters out of range return false with the data untouched.
bool ApplyPredictor(std::string& data, int predictor, int colors, int bitsPerComponent, int columns)
{
    if (predictor <= 1) return true;
    if (colors < 1 || colors > 32 || bitsPerComponent < 1 || bitsPerComponent > 16 || columns < 1 ||
        columns > 0x100000)
        return false;
    // Example: 3 colours of 8 bits over 100 columns give rows of 300 bytes with 3 bytes per pixel.
    // Components under 8 bits still use 1 byte per pixel.
    const size_t rowLength = (static_cast<size_t>(colors) * bitsPerComponent * columns + 7) / 8;
    size_t bpp = (static_cast<size_t>(colors) * bitsPerComponent + 7) / 8;
    if (bpp < 1) bpp = 1;
    auto* bytes = reinterpret_cast<uint8_t*>(data.data());
    const size_t n = data.size();
    if (predictor == 2) {
        // TIFF prediction of component widths other than 8 bits is left undone but still reported
        // as success.
        if (bitsPerComponent != 8) return true;
        size_t walked = 0;
        // Only whole rows are decoded; a trailing partial row stays as it was. Each byte adds the
        // byte one pixel to its left.
        for (size_t row = 0; row + rowLength <= n; row += rowLength) {
            uint8_t* p = bytes + row;
            for (size_t i = bpp; i < rowLength; ++i) p[i] = static_cast<uint8_t>(p[i] + p[i - bpp]);
            walked += rowLength;
        }
        Counters().predictorBytes += static_cast<int64_t>(walked);
        return true;
    }
    // PNG rows decode in place: each decoded row lands one tag byte per earlier row ahead of its raw bytes, so it
    // never overwrites a byte still to be read, and the previous decoded row stays just before it. Only the bytes
    // present are walked, whatever row length the parameters declare.
    size_t in = 0, out = 0;
    bool firstRow = true;
    while (in < n) {
        // Tags 1 to 4 are Sub, Up, Average and Paeth; any other tag copies the row unchanged.
        const int tag = bytes[in++];
        // Only the last row can be short; it is decoded for the bytes it has.
        const size_t have = n - in < rowLength ? n - in : rowLength;
        uint8_t* row = bytes + out;
        // The first row uses zeros for the row above.
        const uint8_t* prior = firstRow ? nullptr : row - rowLength;
        for (size_t i = 0; i < have; ++i) {
            const int x = bytes[in + i];
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = prior ? prior[i] : 0;
            const int c = prior && i >= bpp ? prior[i - bpp] : 0;
            int v = x;
            switch (tag) {
            case 1: v = x + a; break;
            case 2: v = x + b; break;
            case 3: v = x + (a + b) / 2; break;
            case 4: {
                // Paeth picks the left, upper or upper-left byte closest to a+b-c, with ties going
                // in that order.
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                v = x + ((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
                break;
            }
            default: break;
            }
            row[i] = static_cast<uint8_t>(v);
        }
        in += have;
        out += have;
        firstRow = false;
    }
    Counters().predictorBytes += static_cast<int64_t>(n);
    // The tag bytes are dropped: two full rows of 300 bytes take 602 bytes in and leave 600.
    data.resize(out);
    return true;
}

// The stages run in order, each stage's output feeding the next. The result is false for a
// non-name stage, an unknown filter, or a Flate or LZW failure with no output; partial output from
// a failing Flate or LZW stage is kept.
bool Obj::DecodeStream(File* file, std::string& data, size_t maxOut) const
{
    try {
        Obj filter = ResolveWith(file, Get("Filter"));
        // The short keys are the inline-image forms; their values are used without resolving.
        if (filter.type == kNull) filter = Get("F");
        Obj params = ResolveWith(file, Get("DecodeParms"));
        if (params.type == kNull) params = Get("DP");

        struct Stage {
            Obj name;
            Obj params;
        };
        std::vector<Stage> chain;
        // With Filter absent or of another type the chain is empty, and the data comes back
        // unchanged with true.
        if (filter.type == kName) {
            chain.push_back(Stage{filter, params});
        } else if (filter.type == kArray) {
            for (size_t i = 0; i < filter.Count(); ++i) {
                // Each stage gets its parameters from the matching element only when DecodeParms
                // is an array; a single dictionary beside a filter array gives no parameters.
                Obj p = params.type == kArray ? ResolveWith(file, params.At(i)) : Obj();
                chain.push_back(Stage{ResolveWith(file, filter.At(i)), p});
            }
        }

        std::string out;
        for (const Stage& stage : chain) {
            const Obj& name = stage.name;
            if (name.type != kName) return false;
            bool predicted = false;
            if (NameIs(name, "FlateDecode", "Fl")) {
                bool ok = Inflate(reinterpret_cast<const uint8_t*>(data.data()), data.size(), out, true, maxOut);
                if (!ok && out.empty()) return false;
                predicted = true;
            } else if (NameIs(name, "LZWDecode", "LZW")) {
                int early = stage.params.IsDictionary() ? NumberParam(file, stage.params, "EarlyChange", 1) : 1;
                bool ok = LzwDecode(data, out, early, maxOut);
                if (!ok && out.empty()) return false;
                predicted = true;
            } else if (NameIs(name, "ASCIIHexDecode", "AHx")) {
                AsciiHexDecode(data, out, maxOut);
            } else if (NameIs(name, "ASCII85Decode", "A85")) {
                Ascii85Decode(data, out, maxOut);
            } else if (NameIs(name, "RunLengthDecode", "RL")) {
                RunLengthDecode(data, out, maxOut);
            } else if (name.IsName("Crypt")) {
                // A Crypt stage passes its input on unchanged to the next stage.
                continue; // decryption happens before decoding
            } else {
                return false;
            }
            // After the swap, data holds this stage's output and out's buffer serves the next
            // stage.
            data.swap(out);
            out.clear();
            // Predictors apply only after Flate and LZW stages.
            if (predicted && stage.params.IsDictionary()) {
                const Obj& p = stage.params;
                Obj predictor = ResolveWith(file, p.Get("Predictor"));
                if (predictor.IsNumber() && NumberOr(predictor, 0) >= 2) {
                    // Values above 1000 are clamped. ApplyPredictor's result is ignored, so bad
                    // parameters leave the data as the filter gave it.
                    int pred = static_cast<int>(NumberOr(predictor, 0) > 1000 ? 1000 : NumberOr(predictor, 0));
                    ApplyPredictor(data, pred, NumberParam(file, p, "Colors", 1),
                                   NumberParam(file, p, "BitsPerComponent", 8), NumberParam(file, p, "Columns", 1));
                }
            }
        }
        return true;
    } catch (...) {
        // Any exception, such as a failed allocation, makes the result false.
        return false; // out of memory
    }
}

} // namespace pdf
