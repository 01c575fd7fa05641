// Test helpers: DEFLATE streams written bit by bit, and zip archives assembled field by field, so that each
// fixture shows exactly the fault it exercises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

// Writes bits least significant first, as DEFLATE reads them.
class BitWriter {
  public:
    void Bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
    }
    // A Huffman code, most significant bit first.
    void Code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
    }
    void AlignToByte() {
        while (nbits_ != 0) Bit(0);
    }
    void Byte(uint8_t b) { Bits(b, 8); }
    std::string Take() {
        AlignToByte();
        return bytes_;
    }
    // Fixed-code literal/length symbol.
    void FixedSymbol(int sym) {
        if (sym < 144) Code(0x30 + sym, 8);
        else if (sym < 256) Code(0x190 + (sym - 144), 9);
        else if (sym < 280) Code(sym - 256, 7);
        else Code(0xC0 + (sym - 280), 8);
    }
    void FixedDistanceSymbol(int sym) { Code(uint32_t(sym), 5); }
    // A match in a fixed block: length 3..258, distance 1..32768.
    void FixedMatch(int length, int distance) {
        static const int lbase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83,
                                      99, 115, 131, 163, 195, 227, 258};
        static const int lextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const int dbase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        int ls = 28;
        while (lbase[ls] > length) --ls;
        FixedSymbol(257 + ls);
        Bits(uint32_t(length - lbase[ls]), lextra[ls]);
        int ds = 29;
        while (dbase[ds] > distance) --ds;
        FixedDistanceSymbol(ds);
        Bits(uint32_t(distance - dbase[ds]), ds < 4 ? 0 : (ds - 2) / 2);
    }
    void FixedLiterals(const std::string& s) {
        for (unsigned char c : s) FixedSymbol(c);
    }
    // A stored block header (after BFINAL/BTYPE) with its LEN and NLEN, then the data.
    void Stored(bool final, const std::string& data, uint16_t nlenXor = 0xFFFF) {
        Bits(final ? 1 : 0, 1);
        Bits(0, 2);
        AlignToByte();
        const uint16_t len = uint16_t(data.size());
        Bits(len, 16);
        Bits(uint16_t(len ^ nlenXor), 16);
        for (unsigned char c : data) Byte(c);
    }

  private:
    void Bit(uint32_t b) {
        if (nbits_ == 0) bytes_.push_back('\0');
        bytes_.back() = char(uint8_t(bytes_.back()) | (b << nbits_));
        nbits_ = (nbits_ + 1) & 7;
    }
    std::string bytes_;
    int nbits_ = 0;
};

// One final fixed block holding `s` as literals.
inline std::string FixedLiteralStream(const std::string& s) {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedLiterals(s);
    w.FixedSymbol(256);
    return w.Take();
}

// One final fixed block that inflates to `size` bytes: `prefix`, then zeros (at least one) as a literal and
// matches at distance 1.
inline std::string ZeroStream(uint64_t size, const std::string& prefix = "") {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedLiterals(prefix);
    w.FixedSymbol(0);
    uint64_t left = size - prefix.size() - 1;
    for (; left >= 258 + 3; left -= 258) w.FixedMatch(258, 1);
    if (left > 258) {
        w.FixedMatch(100, 1);
        left -= 100;
    }
    if (left >= 3) w.FixedMatch(int(left), 1);
    else
        for (; left > 0; --left) w.FixedSymbol(0);
    w.FixedSymbol(256);
    return w.Take();
}

inline void Put16(std::string& s, uint32_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
inline void Put64(std::string& s, uint64_t v) {
    Put32(s, uint32_t(v));
    Put32(s, uint32_t(v >> 32));
}

struct ZipMember {
    std::string name;            // raw name bytes
    std::string data;            // the member's bytes as stored in the file (already compressed for method 8)
    uint16_t method = 0;
    uint16_t flags = 0;
    uint64_t uncompressedSize = 0; // declared; default: data.size() for stored members
    bool declareUncompressed = false;
    // Overrides of the central directory's fields (ZIP64 values go into the extra block).
    bool zip64 = false;
    bool overrideCompressed = false;
    uint64_t compressedSize = 0;
    bool overrideOffset = false;
    uint64_t localOffset = 0;
};

struct ZipOptions {
    std::string comment;
    bool zip64End = false;      // ZIP64 end record and locator, the 32-bit fields set to all ones
    bool countOverride = false; // entry count in the end record
    uint16_t count = 0;
};

// Assembles local headers, data, central directory and end record.
inline std::string BuildZip(const std::vector<ZipMember>& members, const ZipOptions& options = {}) {
    std::string out, dir;
    for (const ZipMember& m : members) {
        const uint64_t offset = out.size();
        const uint64_t usize = m.declareUncompressed ? m.uncompressedSize : (m.method == 0 ? m.data.size() : m.uncompressedSize);
        const uint64_t csize = m.overrideCompressed ? m.compressedSize : m.data.size();
        const uint64_t loff = m.overrideOffset ? m.localOffset : offset;
        Put32(out, 0x04034B50);
        Put16(out, 20);
        Put16(out, m.flags);
        Put16(out, m.method);
        Put32(out, 0);
        Put32(out, 0);
        Put32(out, uint32_t(m.data.size()));
        Put32(out, uint32_t(usize));
        Put16(out, uint16_t(m.name.size()));
        Put16(out, 0);
        out += m.name;
        out += m.data;

        std::string extra;
        if (m.zip64) {
            Put16(extra, 0x0001);
            Put16(extra, 24);
            Put64(extra, usize);
            Put64(extra, csize);
            Put64(extra, loff);
        }
        Put32(dir, 0x02014B50);
        Put16(dir, 45);
        Put16(dir, 45);
        Put16(dir, m.flags);
        Put16(dir, m.method);
        Put32(dir, 0);
        Put32(dir, 0);
        Put32(dir, m.zip64 ? 0xFFFFFFFF : uint32_t(csize));
        Put32(dir, m.zip64 ? 0xFFFFFFFF : uint32_t(usize));
        Put16(dir, uint16_t(m.name.size()));
        Put16(dir, uint16_t(extra.size()));
        Put16(dir, 0);
        Put16(dir, 0);
        Put16(dir, 0);
        Put32(dir, 0);
        Put32(dir, m.zip64 ? 0xFFFFFFFF : uint32_t(loff));
        dir += m.name;
        dir += extra;
    }
    const uint64_t dirOffset = out.size();
    out += dir;
    const uint64_t count = members.size();
    if (options.zip64End) {
        const uint64_t recordOffset = out.size();
        Put32(out, 0x06064B50);
        Put64(out, 44);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, count);
        Put64(out, count);
        Put64(out, dir.size());
        Put64(out, dirOffset);
        Put32(out, 0x07064B50);
        Put32(out, 0);
        Put64(out, recordOffset);
        Put32(out, 1);
    }
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    const uint16_t c16 = options.countOverride ? options.count : (options.zip64End ? 0xFFFF : uint16_t(count));
    Put16(out, c16);
    Put16(out, c16);
    Put32(out, options.zip64End ? 0xFFFFFFFF : uint32_t(dir.size()));
    Put32(out, options.zip64End ? 0xFFFFFFFF : uint32_t(dirOffset));
    Put16(out, uint16_t(options.comment.size()));
    out += options.comment;
    return out;
}

inline ZipMember Stored(const std::string& name, const std::string& data) {
    ZipMember m;
    m.name = name;
    m.data = data;
    return m;
}

inline ZipMember Deflated(const std::string& name, const std::string& stream, uint64_t uncompressedSize) {
    ZipMember m;
    m.name = name;
    m.data = stream;
    m.method = 8;
    m.uncompressedSize = uncompressedSize;
    m.declareUncompressed = true;
    return m;
}

} // namespace ziptest
