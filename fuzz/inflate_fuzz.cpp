// Differential fuzzer for Inflate: the fast decoder against a plain bit-at-a-time decoder built on
// BuildHuffmanTable. Both see the same bits (input followed by zero bytes), so their outputs must always be
// prefixes of one another, equal when both succeed, and the limit must only ever cut the output.
#include "zip/inflate.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A plain reference inflater that reads the same bits as Inflate, one at a time, and stops at the
// same output cap, so the two results can be compared.
struct Reference {
    const uint8_t* data;
    size_t length;
    size_t bitPos = 0;
    size_t maxOut;
    std::string out;
    // Stays false while every bit read lies inside the input; a mismatch in success is only
    // tolerated once it is true.
    bool pastEnd = false; // a bit after the end of the input was consumed

    // Returns bits least significant first within each byte; past the end it returns 0, as if the
    // input were followed by zero bytes.
    unsigned Bit() {
        size_t byte = bitPos >> 3;
        unsigned v = 0;
        if (byte < length)
            v = (data[byte] >> (bitPos & 7)) & 1;
        else
            pastEnd = true;
        ++bitPos;
        return v;
    }
    unsigned Bits(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i) v |= Bit() << i;
        return v;
    }
    // Allows up to 16 zero bytes to be read past the end before giving up, so a stream that needs
    // a few padding bits can still finish.
    bool TooFar() const { return bitPos > (length + 16) * 8; }
    // Canonical Huffman decode, one bit per step: `first` is the first code of length len and
    // `index` the position of its symbols. For example, with count[1] = 2, bit 0 or 1 gives
    // symbol[0] or symbol[1]. Returns -1 when no code of up to 15 bits matches.
    int Decode(const HuffmanTable& t) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 15; ++len) {
            code |= int(Bit());
            int count = t.count[len];
            if (code - count < first) return t.symbol[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }
    // 0 fail, 1 end of block, 2 limit
    int Block(const HuffmanTable& lit, const HuffmanTable& dist) {
        // Length symbols 257 to 285 index these tables at sym - 257; symbol 285 is 258 with no
        // extra bits.
        static const uint16_t lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const uint16_t dbase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                           33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        for (;;) {
            if (TooFar()) return 0;
            int sym = Decode(lit);
            if (sym < 0) return 0;
            if (sym < 256) {
                out.push_back(char(sym));
                if (out.size() >= maxOut) return 2;
                continue;
            }
            if (sym == 256) return 1;
            // Symbols 286 and 287 exist only in the fixed code and are rejected.
            if (sym > 285) return 0;
            size_t len = lbase[sym - 257] + Bits(lextra[sym - 257]);
            int ds = Decode(dist);
            if (ds < 0 || ds > 29) return 0;
            // Distance extra bits: none for codes 0 to 3, then one more every two codes, so code 4
            // takes 1 bit and code 29 takes 13, reaching at most 24577 + 8191 = 32768.
            int dextra = ds < 4 ? 0 : (ds - 2) / 2;
            size_t d = dbase[ds] + Bits(dextra);
            if (d > out.size()) return 0;
            // The copy goes byte by byte, so an overlapping copy works: d = 1 with len = 5 repeats
            // the last byte five times.
            for (size_t k = 0; k < len; ++k) {
                out.push_back(out[out.size() - d]);
                if (out.size() >= maxOut) return 2;
            }
        }
    }
    bool Run() {
        // A zero cap succeeds with empty output without reading anything.
        if (maxOut == 0) return true;
        static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        for (;;) {
            if (TooFar()) return false;
            unsigned final = Bit();
            unsigned type = Bits(2);
            if (type == 0) {
                // A stored block starts at the next byte boundary, after LEN and its complement
                // NLEN.
                bitPos = (bitPos + 7) & ~size_t(7);
                size_t byte = bitPos >> 3;
                if (byte > length || length - byte < 4) return false;
                unsigned len = data[byte] | (data[byte + 1] << 8);
                unsigned nlen = data[byte + 2] | (data[byte + 3] << 8);
                if (nlen != (len ^ 0xFFFF)) return false;
                byte += 4;
                // Copies what is present and fits under the cap; reaching the cap counts as
                // success even when the block is cut short.
                size_t n = len < length - byte ? len : length - byte;
                if (n > maxOut - out.size()) n = maxOut - out.size();
                out.append(reinterpret_cast<const char*>(data + byte), n);
                bitPos = (byte + n) * 8;
                if (out.size() >= maxOut) return true;
                if (n < len) return false;
            } else if (type == 1 || type == 2) {
                HuffmanTable lit, dist;
                uint8_t lengths[320] = {};
                if (type == 1) {
                    // The fixed literal/length code (8, 9, 7 and 8 bits by range) and 30 distance
                    // codes of 5 bits.
                    for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
                    BuildHuffmanTable(lit, lengths, 288);
                    for (int i = 0; i < 30; ++i) lengths[i] = 5;
                    BuildHuffmanTable(dist, lengths, 30);
                } else {
                    // HLIT is 257 to 288 and HDIST 1 to 32 as encoded, but only 286 and 30 are
                    // accepted, so `lengths` never needs more than 316 entries.
                    unsigned hlit = Bits(5) + 257, hdist = Bits(5) + 1, hclen = Bits(4) + 4;
                    if (hlit > 286 || hdist > 30) return false;
                    uint8_t cl[19] = {};
                    for (unsigned i = 0; i < hclen; ++i) cl[order[i]] = uint8_t(Bits(3));
                    HuffmanTable pre;
                    if (!BuildHuffmanTable(pre, cl, 19)) return false;
                    unsigned i = 0;
                    while (i < hlit + hdist) {
                        if (TooFar()) return false;
                        int s = Decode(pre);
                        if (s < 0) return false;
                        if (s < 16) {
                            lengths[i++] = uint8_t(s);
                            continue;
                        }
                        unsigned rep;
                        uint8_t v = 0;
                        // Code 16 repeats the previous length 3 to 6 times; 17 and 18 write runs
                        // of zeros of 3 to 10 and 11 to 138.
                        if (s == 16) {
                            if (i == 0) return false;
                            v = lengths[i - 1];
                            rep = 3 + Bits(2);
                        } else if (s == 17) {
                            rep = 3 + Bits(3);
                        } else {
                            rep = 11 + Bits(7);
                        }
                        if (rep > hlit + hdist - i) return false;
                        for (unsigned k = 0; k < rep; ++k) lengths[i++] = v;
                    }
                    if (!BuildHuffmanTable(lit, lengths, int(hlit))) return false;
                    // The distance lengths follow the literal lengths in the same array.
                    if (!BuildHuffmanTable(dist, lengths + hlit, int(hdist))) return false;
                }
                int r = Block(lit, dist);
                if (r == 0) return false;
                if (r == 2) return true;
            } else {
                return false;
            }
            if (final) return true;
        }
    }
};

// True when a is a prefix of b, including when the two are equal.
bool IsPrefix(const std::string& a, const std::string& b) {
    return a.size() <= b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Bit 0 of the first byte selects zlib and bits 1 to 3 pick the cap; for example, 0x07 means
    // zlib with a cap of 5 bytes.
    const uint8_t mode = data[0];
    ++data;
    --size;
    const bool zlib = mode & 1;
    static const size_t limits[8] = {SIZE_MAX, 0, 1, 5, 300, 4096, 65536, 1 << 20};
    const size_t maxOut = limits[(mode >> 1) & 7];

    std::string out;
    const bool ok = Inflate(data, size, out, zlib, maxOut);
    if (out.size() > maxOut) abort();

    const uint8_t* raw = data;
    size_t rawSize = size;
    // The reference only skips a two-byte zlib header with method 8 and a valid check value;
    // otherwise it decodes the bytes as raw deflate.
    if (zlib && size >= 2 && (data[0] & 0x0F) == 8 && ((unsigned(data[0]) << 8) | data[1]) % 31 == 0) {
        raw += 2;
        rawSize -= 2;
    }
    Reference ref{raw, rawSize};
    ref.maxOut = maxOut;
    const bool refOk = ref.Run();
    if (!IsPrefix(out, ref.out) && !IsPrefix(ref.out, out)) abort();
    if (ok && refOk && out != ref.out) abort();
    // The decoders may disagree on success only where the stream ran past the end of the input.
    if (ok != refOk && !ref.pastEnd) abort();

    // A smaller limit only cuts the output.
    if (maxOut > 3) {
        std::string cut;
        // Half the output plus one, for example 6 when the output is 10 bytes, so the rerun is cut
        // strictly inside what the full run produced.
        const size_t lim = out.size() / 2 + 1;
        if (lim < maxOut) {
            Inflate(data, size, cut, zlib, lim);
            if (cut.size() > lim || !IsPrefix(cut, out)) abort();
        }
    }
    return 0;
}
