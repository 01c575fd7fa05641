// DEFLATE decoder.
//
// Why it is fast:
//  - Huffman symbols decode with one table lookup (11 bits for literal/length, 8 bits for distances, one level of
//    subtables for longer codes); an entry already holds the literal or the length/distance base, the number of
//    extra bits and how many bits to consume.
//  - The bit buffer is 64 bits wide and refilled with one unaligned 8-byte load, so one refill covers a whole
//    match (at most 48 bits) or up to three literals.
//  - The main loop runs only while the input and the output are far enough from their ends for the worst case of
//    one iteration, so it needs no bounds checks apart from the match distance. Near the ends a checked loop
//    decodes one symbol at a time.
//  - Matches are copied eight bytes at a time into slack that the main loop's margin keeps free.
//
// Reading past the input is a policy, not an accident: after the last input byte the bit buffer is filled with
// zero bytes and counted; the stream fails once more than 8 of them have been supplied (checked after each block
// header, code-length symbol and literal/length symbol), so a stream that ends exactly on its last bit decodes.
#include "zip/inflate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TAV_INFLATE_BMI2 1
#else
#define TAV_INFLATE_BMI2 0
#endif

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Table entries (uint32):
//   bits 31-16  literal byte, length base, distance base, or (subtable pointer) index of the subtable's start
//   bit  15     subtable pointer
//   bit  14     end of block
//   bit  13     invalid (no code has these bits)
//   bit  12     literal
//   bits 11-8   code length within this table level (subtable pointer: number of index bits of the subtable)
//   bits  7-0   bits to consume: code length within this level plus extra bits (subtable pointer: main bits)
constexpr uint32_t kSubtable = 0x8000;
constexpr uint32_t kEndOfBlock = 0x4000;
constexpr uint32_t kInvalid = 0x2000;
constexpr uint32_t kLiteral = 0x1000;

constexpr int kLitlenTableBits = 11;
constexpr int kDistTableBits = 8;
constexpr int kPrecodeTableBits = 7;
constexpr int kMaxCodeLength = 15;
constexpr int kMaxLitlenSymbols = 288;
constexpr int kMaxDistSymbols = 32;

// Main table plus at most one subtable of 2^(15 - tablebits) entries per code longer than the main table.
constexpr int kLitlenEnough = (1 << kLitlenTableBits) + kMaxLitlenSymbols * (1 << (kMaxCodeLength - kLitlenTableBits));
constexpr int kDistEnough = (1 << kDistTableBits) + kMaxDistSymbols * (1 << (kMaxCodeLength - kDistTableBits));

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kPrecodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class Alphabet { Litlen, Dist, Precode };

// The decoded meaning of one symbol, without the code length: value, extra bits and flags.
uint32_t SymbolEntry(Alphabet alphabet, int symbol) {
    switch (alphabet) {
    case Alphabet::Litlen:
        if (symbol < 256) return (uint32_t(symbol) << 16) | kLiteral;
        if (symbol == 256) return kEndOfBlock;
        if (symbol <= 285) return (uint32_t(kLengthBase[symbol - 257]) << 16) | kLengthExtra[symbol - 257];
        return kInvalid; // 286 and 287 have codes in the fixed table but no meaning
    case Alphabet::Dist:
        if (symbol < 30) return (uint32_t(kDistBase[symbol]) << 16) | kDistExtra[symbol];
        return kInvalid;
    case Alphabet::Precode:
        return uint32_t(symbol) << 16;
    }
    return kInvalid;
}

uint32_t ReverseBits(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return r;
}

// Counts the lengths and tests the code space: false when the lengths over-subscribe it.
bool CountLengths(const uint8_t* lengths, int n, uint16_t count[16]) {
    for (int i = 0; i < 16; ++i) count[i] = 0;
    for (int i = 0; i < n; ++i) count[lengths[i] & 15]++;
    count[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
        left = 2 * left - count[len];
        if (left < 0) return false;
    }
    return true;
}

// Builds a two-level decoding table. Bit patterns that no code uses decode as invalid entries, so incomplete
// codes are accepted and fail only when such a pattern is met. False when the code is over-subscribed.
bool BuildDecodeTable(uint32_t* table, int tableBits, int enough, Alphabet alphabet, const uint8_t* lengths, int n) {
    uint16_t count[16];
    if (!CountLengths(lengths, n, count)) return false;

    // Canonical order: by length, then by symbol; codes are assigned in that order.
    uint16_t offset[17];
    offset[1] = 0;
    for (int len = 1; len < 16; ++len) offset[len + 1] = uint16_t(offset[len] + count[len]);
    uint16_t sorted[kMaxLitlenSymbols];
    for (int sym = 0; sym < n; ++sym)
        if (lengths[sym]) sorted[offset[lengths[sym]]++] = uint16_t(sym);
    const int codes = offset[16];
    uint32_t nextCode[17];
    nextCode[1] = 0;
    for (int len = 1; len < 16; ++len) nextCode[len + 1] = (nextCode[len] + count[len]) << 1;
    // The bit-reversed code (codes are read least significant bit first) and length of each sorted symbol.
    uint16_t reversed[kMaxLitlenSymbols];
    uint8_t codeLength[kMaxLitlenSymbols];
    for (int i = 0; i < codes; ++i) {
        const int len = lengths[sorted[i]];
        codeLength[i] = uint8_t(len);
        reversed[i] = uint16_t(ReverseBits(nextCode[len]++, len));
    }

    const uint32_t mainSize = 1u << tableBits;
    const uint32_t mainMask = mainSize - 1;
    for (uint32_t k = 0; k < mainSize; ++k) table[k] = kInvalid;
    uint32_t next = mainSize; // first free slot for subtables
    uint32_t subStart = 0;
    int subBits = 0;
    for (int i = 0; i < codes; ++i) {
        const int len = codeLength[i];
        const uint32_t meaning = SymbolEntry(alphabet, sorted[i]);
        const uint32_t rev = reversed[i];
        if (len <= tableBits) {
            const uint32_t entry =
                (meaning & 0xFFFFFF00u) | (uint32_t(len) << 8) | (uint32_t(len) + (meaning & 0xFF));
            for (uint32_t k = rev; k < mainSize; k += 1u << len) table[k] = entry;
            continue;
        }
        const uint32_t prefix = rev & mainMask;
        if (i == 0 || codeLength[i - 1] <= tableBits || (reversed[i - 1] & mainMask) != prefix) {
            // A new prefix. Codes sharing it are adjacent in canonical order and their lengths only grow, so
            // the last of them is the longest and decides the subtable's size.
            int last = i;
            while (last + 1 < codes && (reversed[last + 1] & mainMask) == prefix) ++last;
            subBits = codeLength[last] - tableBits;
            if (next + (1u << subBits) > uint32_t(enough)) return false; // beyond the proven bound; never happens
            subStart = next;
            next += 1u << subBits;
            for (uint32_t k = 0; k < (1u << subBits); ++k) table[subStart + k] = kInvalid;
            table[prefix] = (subStart << 16) | kSubtable | (uint32_t(subBits) << 8) | uint32_t(tableBits);
        }
        const int subLen = len - tableBits;
        const uint32_t entry =
            (meaning & 0xFFFFFF00u) | (uint32_t(subLen) << 8) | (uint32_t(subLen) + (meaning & 0xFF));
        for (uint32_t k = rev >> tableBits; k < (1u << subBits); k += 1u << subLen) table[subStart + k] = entry;
    }
    return true;
}

struct FixedTables {
    uint32_t litlen[kLitlenEnough];
    uint32_t dist[kDistEnough];
    FixedTables() {
        uint8_t lengths[kMaxLitlenSymbols];
        for (int i = 0; i < 144; ++i) lengths[i] = 8;
        for (int i = 144; i < 256; ++i) lengths[i] = 9;
        for (int i = 256; i < 280; ++i) lengths[i] = 7;
        for (int i = 280; i < 288; ++i) lengths[i] = 8;
        BuildDecodeTable(litlen, kLitlenTableBits, kLitlenEnough, Alphabet::Litlen, lengths, 288);
        uint8_t distLengths[30];
        for (int i = 0; i < 30; ++i) distLengths[i] = 5;
        BuildDecodeTable(dist, kDistTableBits, kDistEnough, Alphabet::Dist, distLengths, 30);
    }
};

// Built on first use; the initialisation of a function-local static runs exactly once, also when several
// threads arrive at the same time.
const FixedTables& GetFixedTables() {
    static const FixedTables* tables = new FixedTables();
    return *tables;
}

inline uint64_t LoadLe64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline uint64_t Mask(unsigned nbits) { return (uint64_t(1) << nbits) - 1; }

enum class BlockEnd { Failed, EndOfBlock, LimitReached };

constexpr size_t kMaxOverread = 8;
// The main loop's margins: one iteration refills once (an 8-byte load) and writes at most 258 bytes plus up to
// 7 bytes of copy slack.
constexpr size_t kFastInMargin = 16;
constexpr size_t kFastOutMargin = 258 + 16;

class Decoder {
  public:
    Decoder(const uint8_t* data, size_t length, std::string& out, size_t maxOut)
        : in_(data), inStart_(data), inEnd_(data + length), out_(out), maxOut_(maxOut) {}

    bool Run();
    size_t Produced() const { return produced_; }

  private:
    // Bit reader ------------------------------------------------------------------------------------------------
    // bitbuf_ holds the next input bits, least significant first; bitsLeft_ of them are valid. Bits above that
    // may hold later input bits (a word refill loads more than it counts), never anything else, so refills OR
    // the same bits in again.
    void Refill() {
        if (size_t(inEnd_ - in_) >= 8) {
            bitbuf_ |= LoadLe64(in_) << bitsLeft_;
            in_ += (63 - bitsLeft_) >> 3;
            bitsLeft_ |= 56;
        } else {
            while (bitsLeft_ <= 56) {
                uint64_t byte = 0;
                if (in_ < inEnd_)
                    byte = *in_++;
                else
                    ++overread_;
                bitbuf_ |= byte << bitsLeft_;
                bitsLeft_ += 8;
            }
        }
    }
    void Need(unsigned nbits) {
        if (bitsLeft_ < nbits) Refill();
    }
    uint32_t Bits(unsigned nbits) {
        Need(nbits);
        uint32_t v = uint32_t(bitbuf_ & Mask(nbits));
        bitbuf_ >>= nbits;
        bitsLeft_ -= nbits;
        return v;
    }
    bool Overread() const { return overread_ > kMaxOverread; }

    // Output ----------------------------------------------------------------------------------------------------
    // out_ is sized ahead (zero-filled) and written through raw pointers; produced_ counts the decoded bytes.
    bool Grow(size_t want);
    uint8_t* Base() { return reinterpret_cast<uint8_t*>(out_.data()); }

    bool ReadDynamicTables();
    bool StoredBlock(bool& limitReached);
    BlockEnd HuffmanBlock(const uint32_t* litlen, const uint32_t* dist);
    // The body of HuffmanBlock, compiled twice: for any x86-64 and for processors with BMI2, whose
    // single-cycle variable shifts shorten the dependency chain from one symbol to the next.
    inline __attribute__((always_inline)) BlockEnd DecodeSymbols(const uint32_t* litlen, const uint32_t* dist);
#if TAV_INFLATE_BMI2
    __attribute__((target("bmi2"))) BlockEnd DecodeSymbolsBmi2(const uint32_t* litlen, const uint32_t* dist);
#endif
    BlockEnd DecodeSymbolsPlain(const uint32_t* litlen, const uint32_t* dist);

    const uint8_t* in_;
    const uint8_t* inStart_;
    const uint8_t* inEnd_;
    uint64_t bitbuf_ = 0;
    unsigned bitsLeft_ = 0;
    size_t overread_ = 0;

    std::string& out_;
    size_t produced_ = 0;
    size_t maxOut_;

    uint32_t litlen_[kLitlenEnough];
    uint32_t dist_[kDistEnough];
};

// Makes room for at least `want` more bytes (never beyond maxOut_). Throws std::bad_alloc when memory runs out;
// Inflate catches it.
bool Decoder::Grow(size_t want) {
    const size_t size = out_.size();
    size_t target = produced_ + want;
    if (target > maxOut_) target = maxOut_;
    if (target <= size) return true;
    // Sizing the string zero-fills the new bytes. Small steps keep them in the cache until the decoder writes
    // them, so the fill costs no extra trip to memory; the capacity still grows geometrically. A short output
    // (a page's content, a font's table) grows from 4 KiB, so it never fills and allocates 64 KiB it does not use.
    const size_t step = std::clamp<size_t>(size, 4u << 10, 64u << 10);
    size_t newSize = size + step;
    if (newSize < target) newSize = target;
    if (newSize > maxOut_) newSize = maxOut_;
    if (newSize > out_.capacity()) {
        size_t cap = out_.capacity() * 2;
        if (cap < newSize) cap = newSize;
        if (cap > maxOut_) cap = maxOut_;
        out_.reserve(cap);
    }
    out_.resize(newSize);
    return true;
}

bool Decoder::StoredBlock(bool& limitReached) {
    // Drop the bits up to the byte boundary and give the whole buffered bytes back to the input; bytes that
    // were supplied after the end of the input are not given back.
    bitsLeft_ -= bitsLeft_ & 7;
    size_t buffered = bitsLeft_ >> 3;
    size_t real = buffered > overread_ ? buffered - overread_ : 0;
    if (real > size_t(in_ - inStart_)) real = size_t(in_ - inStart_);
    in_ -= real;
    bitbuf_ = 0;
    bitsLeft_ = 0;
    overread_ = 0;

    if (inEnd_ - in_ < 4) return false;
    const uint32_t len = uint32_t(in_[0]) | (uint32_t(in_[1]) << 8);
    const uint32_t nlen = uint32_t(in_[2]) | (uint32_t(in_[3]) << 8);
    in_ += 4;
    if (nlen != (len ^ 0xFFFF)) return false;

    size_t n = len;
    if (n > size_t(inEnd_ - in_)) n = size_t(inEnd_ - in_);
    const bool cutShort = n < len;
    if (n > maxOut_ - produced_) n = maxOut_ - produced_;
    if (n > 0) {
        // Fill the space already sized ahead, then append the rest: appending copies without zero-filling first,
        // which matters for incompressible data.
        const size_t room = out_.size() - produced_;
        const size_t first = n < room ? n : room;
        std::memcpy(Base() + produced_, in_, first);
        if (n > first) out_.append(reinterpret_cast<const char*>(in_ + first), n - first);
        in_ += n;
        produced_ += n;
    }
    if (produced_ >= maxOut_) {
        limitReached = true;
        return true;
    }
    return !cutShort;
}

bool Decoder::ReadDynamicTables() {
    const unsigned hlit = Bits(5) + 257;
    const unsigned hdist = Bits(5) + 1;
    const unsigned hclen = Bits(4) + 4;
    if (hlit > 286 || hdist > 30) return false;

    uint8_t precodeLengths[19] = {};
    for (unsigned i = 0; i < hclen; ++i) precodeLengths[kPrecodeOrder[i]] = uint8_t(Bits(3));
    uint32_t precode[1 << kPrecodeTableBits];
    if (!BuildDecodeTable(precode, kPrecodeTableBits, 1 << kPrecodeTableBits, Alphabet::Precode, precodeLengths, 19))
        return false;

    uint8_t lengths[kMaxLitlenSymbols + kMaxDistSymbols];
    const unsigned total = hlit + hdist;
    unsigned i = 0;
    while (i < total) {
        Need(7 + 7);
        const uint32_t entry = precode[bitbuf_ & Mask(kPrecodeTableBits)];
        if (entry & kInvalid) return false;
        const unsigned len = (entry >> 8) & 15;
        bitbuf_ >>= len;
        bitsLeft_ -= len;
        if (Overread()) return false;
        const unsigned sym = entry >> 16;
        if (sym < 16) {
            lengths[i++] = uint8_t(sym);
            continue;
        }
        unsigned repeat;
        uint8_t value = 0;
        if (sym == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + Bits(2);
        } else if (sym == 17) {
            repeat = 3 + Bits(3);
        } else {
            repeat = 11 + Bits(7);
        }
        if (repeat > total - i) return false;
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    if (!BuildDecodeTable(litlen_, kLitlenTableBits, kLitlenEnough, Alphabet::Litlen, lengths, int(hlit)))
        return false;
    if (!BuildDecodeTable(dist_, kDistTableBits, kDistEnough, Alphabet::Dist, lengths + hlit, int(hdist)))
        return false;
    return true;
}

#if TAV_INFLATE_BMI2
BlockEnd Decoder::DecodeSymbolsBmi2(const uint32_t* litlen, const uint32_t* dist) { return DecodeSymbols(litlen, dist); }
#endif
BlockEnd Decoder::DecodeSymbolsPlain(const uint32_t* litlen, const uint32_t* dist) { return DecodeSymbols(litlen, dist); }

BlockEnd Decoder::HuffmanBlock(const uint32_t* litlen, const uint32_t* dist) {
#if TAV_INFLATE_BMI2
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    if (bmi2) return DecodeSymbolsBmi2(litlen, dist);
#endif
    return DecodeSymbolsPlain(litlen, dist);
}

BlockEnd Decoder::DecodeSymbols(const uint32_t* litlen, const uint32_t* dist) {
    constexpr uint64_t kLitMask = (1u << kLitlenTableBits) - 1;
    constexpr uint64_t kDistMask = (1u << kDistTableBits) - 1;

    uint8_t* base = Base();
    uint8_t* out = base + produced_;
    uint8_t* outEnd = base + out_.size();
    const uint8_t* in = in_;
    uint64_t bitbuf = bitbuf_;
    unsigned bitsLeft = bitsLeft_;

    auto save = [&] {
        in_ = in;
        bitbuf_ = bitbuf;
        bitsLeft_ = bitsLeft;
        produced_ = size_t(out - base);
    };
    auto load = [&] {
        base = Base();
        out = base + produced_;
        outEnd = base + out_.size();
        in = in_;
        bitbuf = bitbuf_;
        bitsLeft = bitsLeft_;
    };

    for (;;) {
        // Main loop: far from both ends, no checks but the match distance.
        if (size_t(outEnd - out) < kFastOutMargin && size_t(outEnd - base) < maxOut_) {
            save();
            if (!Grow(kFastOutMargin)) return BlockEnd::Failed;
            load();
        }
        const uint8_t* const inFastEnd = size_t(inEnd_ - in) >= kFastInMargin ? inEnd_ - kFastInMargin : in;
        uint8_t* const outFastEnd = size_t(outEnd - out) >= kFastOutMargin ? outEnd - kFastOutMargin : out;
        while (in < inFastEnd && out < outFastEnd) {
            bitbuf |= LoadLe64(in) << bitsLeft;
            in += (63 - bitsLeft) >> 3;
            bitsLeft |= 56;

            uint32_t entry = litlen[bitbuf & kLitMask];
            if (entry & kLiteral) {
                // Up to three literals from one refill: 56 bits cover three codes of at most 15 bits.
                bitbuf >>= entry & 0xFF;
                bitsLeft -= entry & 0xFF;
                *out++ = uint8_t(entry >> 16);
                entry = litlen[bitbuf & kLitMask];
                if (entry & kLiteral) {
                    bitbuf >>= entry & 0xFF;
                    bitsLeft -= entry & 0xFF;
                    *out++ = uint8_t(entry >> 16);
                    entry = litlen[bitbuf & kLitMask];
                    if (entry & kLiteral) {
                        bitbuf >>= entry & 0xFF;
                        bitsLeft -= entry & 0xFF;
                        *out++ = uint8_t(entry >> 16);
                    }
                }
                continue;
            }
            if (entry & kSubtable) {
                bitbuf >>= kLitlenTableBits;
                bitsLeft -= kLitlenTableBits;
                entry = litlen[(entry >> 16) + (bitbuf & Mask((entry >> 8) & 15))];
                if (entry & kLiteral) {
                    bitbuf >>= entry & 0xFF;
                    bitsLeft -= entry & 0xFF;
                    *out++ = uint8_t(entry >> 16);
                    continue;
                }
            }
            if (entry & (kEndOfBlock | kInvalid)) {
                if (entry & kInvalid) {
                    save();
                    return BlockEnd::Failed;
                }
                bitbuf >>= entry & 0xFF;
                bitsLeft -= entry & 0xFF;
                save();
                return BlockEnd::EndOfBlock;
            }
            // Length: at most 15 + 5 bits taken, so at least 36 of the 56 remain for the distance (15 + 13).
            uint64_t saved = bitbuf;
            bitbuf >>= entry & 0xFF;
            bitsLeft -= entry & 0xFF;
            const uint32_t length = (entry >> 16) + uint32_t((saved & Mask(entry & 0xFF)) >> ((entry >> 8) & 15));

            entry = dist[bitbuf & kDistMask];
            if (entry & kSubtable) {
                bitbuf >>= kDistTableBits;
                bitsLeft -= kDistTableBits;
                entry = dist[(entry >> 16) + (bitbuf & Mask((entry >> 8) & 15))];
            }
            if (entry & kInvalid) {
                save();
                return BlockEnd::Failed;
            }
            saved = bitbuf;
            bitbuf >>= entry & 0xFF;
            bitsLeft -= entry & 0xFF;
            const size_t distance = (entry >> 16) + size_t((saved & Mask(entry & 0xFF)) >> ((entry >> 8) & 15));

            // The one check that protects memory, needed here too.
            if (distance > size_t(out - base)) {
                save();
                return BlockEnd::Failed;
            }
            const uint8_t* src = out - distance;
            uint8_t* dst = out;
            out += length;
            if (distance >= 8) {
                // Eight bytes at a time; may write up to 7 bytes past the match, inside the margin.
                do {
                    std::memcpy(dst, src, 8);
                    dst += 8;
                    src += 8;
                } while (dst < out);
            } else if (distance == 1) {
                std::memset(dst, *src, length);
            } else {
                do {
                    *dst++ = *src++;
                } while (dst < out);
            }
        }

        // Checked path: one symbol with every test, then back to the main loop.
        save();
        Refill();
        uint32_t entry = litlen[bitbuf_ & kLitMask];
        if (entry & kSubtable) {
            bitbuf_ >>= kLitlenTableBits;
            bitsLeft_ -= kLitlenTableBits;
            entry = litlen[(entry >> 16) + (bitbuf_ & Mask((entry >> 8) & 15))];
        }
        if (entry & kInvalid) {
            save();
            return BlockEnd::Failed;
        }
        uint64_t saved = bitbuf_;
        bitbuf_ >>= entry & 0xFF;
        bitsLeft_ -= entry & 0xFF;
        produced_ = size_t(out - base);
        if (Overread()) return BlockEnd::Failed;
        if (entry & kEndOfBlock) return BlockEnd::EndOfBlock;
        if (entry & kLiteral) {
            if (produced_ >= out_.size() && !Grow(1)) return BlockEnd::Failed;
            Base()[produced_++] = uint8_t(entry >> 16);
            if (produced_ >= maxOut_) return BlockEnd::LimitReached;
            load();
            continue;
        }
        const uint32_t length = (entry >> 16) + uint32_t((saved & Mask(entry & 0xFF)) >> ((entry >> 8) & 15));
        entry = dist[bitbuf_ & kDistMask];
        if (entry & kSubtable) {
            bitbuf_ >>= kDistTableBits;
            bitsLeft_ -= kDistTableBits;
            entry = dist[(entry >> 16) + (bitbuf_ & Mask((entry >> 8) & 15))];
        }
        if (entry & kInvalid) return BlockEnd::Failed;
        saved = bitbuf_;
        bitbuf_ >>= entry & 0xFF;
        bitsLeft_ -= entry & 0xFF;
        const size_t distance = (entry >> 16) + size_t((saved & Mask(entry & 0xFF)) >> ((entry >> 8) & 15));
        if (distance > produced_) return BlockEnd::Failed;
        size_t n = length;
        if (n > maxOut_ - produced_) n = maxOut_ - produced_;
        if (produced_ + n > out_.size() && !Grow(n)) return BlockEnd::Failed;
        uint8_t* dst = Base() + produced_;
        const uint8_t* src = dst - distance;
        for (size_t k = 0; k < n; ++k) dst[k] = src[k];
        produced_ += n;
        if (produced_ >= maxOut_) return BlockEnd::LimitReached;
        load();
    }
}

bool Decoder::Run() {
    if (maxOut_ == 0) return true;
    for (;;) {
        Need(3);
        const uint32_t header = uint32_t(bitbuf_ & 7);
        bitbuf_ >>= 3;
        bitsLeft_ -= 3;
        if (Overread()) return false;
        const bool final = header & 1;
        switch (header >> 1) {
        case 0: {
            bool limitReached = false;
            if (!StoredBlock(limitReached)) return false;
            if (limitReached) return true;
            break;
        }
        case 1: {
            const FixedTables& fixed = GetFixedTables();
            BlockEnd end = HuffmanBlock(fixed.litlen, fixed.dist);
            if (end == BlockEnd::Failed) return false;
            if (end == BlockEnd::LimitReached) return true;
            break;
        }
        case 2: {
            if (!ReadDynamicTables()) return false;
            BlockEnd end = HuffmanBlock(litlen_, dist_);
            if (end == BlockEnd::Failed) return false;
            if (end == BlockEnd::LimitReached) return true;
            break;
        }
        default:
            return false;
        }
        if (final) return true;
    }
}

} // namespace

bool BuildHuffmanTable(HuffmanTable& table, const uint8_t* lengths, int n) {
    if (n < 0 || n > 320) return false;
    std::memset(table.fast, 0, sizeof(table.fast));
    if (!CountLengths(lengths, n, table.count)) return false;

    uint16_t offset[16];
    offset[1] = 0;
    for (int len = 1; len < 15; ++len) offset[len + 1] = uint16_t(offset[len] + table.count[len]);
    for (int sym = 0; sym < n; ++sym) {
        const int len = lengths[sym];
        if (len >= 1 && len <= 15) table.symbol[offset[len]++] = uint16_t(sym);
    }

    uint32_t nextCode[17];
    nextCode[1] = 0;
    for (int len = 1; len < 16; ++len) nextCode[len + 1] = (nextCode[len] + table.count[len]) << 1;
    for (int sym = 0; sym < n; ++sym) {
        const int len = lengths[sym];
        if (len < 1 || len > 15) continue;
        const uint32_t code = nextCode[len]++;
        if (len > 10) continue;
        const uint16_t entry = uint16_t((len << 9) | sym);
        for (uint32_t k = ReverseBits(code, len); k < 1024; k += 1u << len) table.fast[k] = entry;
    }
    return true;
}

bool Inflate(const uint8_t* data, size_t length, std::string& out, bool zlibHeader, size_t maxOut) {
    out.clear();
    if (data == nullptr) length = 0;
    if (zlibHeader && length >= 2 && (data[0] & 0x0F) == 8 && ((unsigned(data[0]) << 8) | data[1]) % 31 == 0) {
        data += 2;
        length -= 2;
    }
    std::unique_ptr<Decoder> decoder(new (std::nothrow) Decoder(data, length, out, maxOut));
    if (!decoder) return false;
    bool ok = false;
    try {
        size_t reserve = maxOut;
        if (maxOut > 0x3FFFFFF) reserve = length > SIZE_MAX / 3 ? SIZE_MAX / 3 : length * 3;
        if (reserve > maxOut) reserve = maxOut;
        out.reserve(reserve);
        GetFixedTables();
        ok = decoder->Run();
    } catch (...) {
        ok = false;
    }
    if (out.size() > decoder->Produced()) out.resize(decoder->Produced());
    return ok;
}
