// Central-directory walk and entry extraction over a read function; no Windows headers here.
#include "zip/zipdir.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "zip/inflate.h"

namespace {

// Record signatures are compared against U32 of a record's first four bytes, so they are written
// here as little-endian values.
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;

constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 65535;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
// A 32-bit field holding 0xFFFFFFFF, or an entry count of 0xFFFF, means the real value lives in a
// ZIP64 structure.
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;

// Little-endian reads. The caller must make sure that the 2, 4 or 8 bytes exist.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t U64(const uint8_t* p) { return uint64_t(U32(p)) | (uint64_t(U32(p + 4)) << 32); }

// True when [offset, offset + count) lies inside a file of fileSize bytes, without wrapping.
bool InFile(uint64_t fileSize, uint64_t offset, uint64_t count) {
    // Written as a subtraction so that offset + count is never formed. For example, offset 10 with
    // count UINT64_MAX in a 100-byte file fails instead of wrapping around.
    return offset <= fileSize && count <= fileSize - offset;
}

// Indexed by byte - 0x80 for name bytes 0x80 to 0xFF. Bytes below 0x80 map to themselves in
// DecodeZipNamePortable.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0};

void PushCodePoint(std::wstring& s, uint32_t cp) {
    // Code points from 0x10000 become a UTF-16 surrogate pair. For example, 0x1F600 - 0x10000 =
    // 0xF600 gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        s.push_back(wchar_t(0xD800 + (cp >> 10)));
        s.push_back(wchar_t(0xDC00 + (cp & 0x3FF)));
    } else {
        s.push_back(wchar_t(cp));
    }
}

// Applies the entry's ZIP64 extra block to the fields whose 32-bit value was 0xFFFFFFFF, in the fixed order
// uncompressed size, compressed size, local header offset.
void ApplyZip64Extra(const uint8_t* extra, size_t extraLength, uint32_t rawUncompressed, uint32_t rawCompressed,
                     uint32_t rawOffset, ZipEntry& entry) {
    size_t pos = 0;
    // pos never passes extraLength, because the walk stops before moving to a blockEnd beyond it.
    // That is why this subtraction cannot wrap.
    while (extraLength - pos >= 4) {
        const uint16_t id = U16(extra + pos);
        const size_t dataSize = U16(extra + pos + 2);
        const size_t blockStart = pos + 4;
        const size_t blockEnd = blockStart + dataSize; // may pass the extra field; every read is tested below
        if (id == kZip64ExtraId) {
            size_t cursor = blockStart;
            // Each marked field takes the next 8 bytes of the block. A field whose 8 bytes would
            // leave the block or the extra field keeps its 32-bit value. For example, when only
            // the compressed size is marked, it comes from the block's first 8 bytes.
            auto take = [&](uint64_t& field) {
                if (cursor + 8 <= blockEnd && cursor + 8 <= extraLength) {
                    field = U64(extra + cursor);
                    cursor += 8;
                }
            };
            if (rawUncompressed == kZip64Marker) take(entry.uncompressedSize);
            if (rawCompressed == kZip64Marker) take(entry.compressedSize);
            if (rawOffset == kZip64Marker) take(entry.localHeaderOffset);
        }
        // A block that declares more data than remains ends the walk. Otherwise the next id/size
        // pair starts right after this block.
        if (dataSize > extraLength - blockStart) break;
        pos = blockEnd;
    }
}

// Every entry owns its local record and the data after it; a central entry whose local record an entry
// before it (by offset, then in directory order) already owns, or that starts inside that entry's data, is
// marked overlapping. An entry's data reaches at least 30 + its compressed size past its local header;
// an entry whose data cannot lie in the file claims only its header.
void MarkOverlappingEntries(uint64_t fileSize, std::vector<ZipEntry>& entries) {
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Entries are visited by local header offset. stable_sort keeps directory order among equal
    // offsets, so of two entries sharing a record only the first listed keeps it.
    std::stable_sort(order.begin(), order.end(), [&entries](size_t a, size_t b) {
        return entries[a].localHeaderOffset < entries[b].localHeaderOffset;
    });
    uint64_t reach = 0;
    bool owned = false;
    for (size_t i : order) {
        ZipEntry& e = entries[i];
        // Example: an entry at 0 with compressed size 100 sets reach to 130. A later entry at 50,
        // or a duplicate at 0, is then overlapping, while one at 130 is not. Overlapping entries
        // never extend reach.
        if (owned && e.localHeaderOffset < reach) {
            e.overlapping = true;
            continue;
        }
        // Saturates instead of wrapping for offsets within 30 of UINT64_MAX.
        uint64_t end = e.localHeaderOffset > UINT64_MAX - kLocalHeaderSize ? UINT64_MAX
                                                                          : e.localHeaderOffset + kLocalHeaderSize;
        // The declared size only counts when it is under the member cap and inside the file. This
        // way a huge declared size cannot mark every later entry as overlapping.
        if (e.compressedSize <= kZipMaxMemberSize &&
            InFile(fileSize, e.localHeaderOffset, kLocalHeaderSize + e.compressedSize))
            end = e.localHeaderOffset + kLocalHeaderSize + e.compressedSize;
        reach = std::max(reach, end);
        owned = true;
    }
}

bool ReadDirectory(uint64_t fileSize, const ZipReadFn& readAt, const ZipNameFn& decodeName,
                   std::vector<ZipEntry>& entries) {
    // Smaller than a comment-less end record, so there is nothing to search.
    if (fileSize < kEndRecordSize) return false;

    // The end record sits in the last 22 bytes plus at most a 65535-byte comment.
    const size_t window = size_t(fileSize < kEndRecordSize + kMaxCommentSize ? fileSize : kEndRecordSize + kMaxCommentSize);
    const uint64_t windowStart = fileSize - window;
    std::vector<uint8_t> tail(window);
    if (!readAt(windowStart, tail.data(), window)) return false;
    // The scan runs backwards from the last position where a whole 22-byte record fits, so the
    // match closest to the end of the file is taken.
    size_t end = window - kEndRecordSize + 1;
    bool found = false;
    while (end-- > 0) {
        if (U32(tail.data() + end) == kEndSignature) {
            found = true;
            break;
        }
    }
    if (!found) return false;

    // The end record holds the total entry count, directory size and directory offset at bytes 10,
    // 12 and 16.
    uint64_t count = U16(tail.data() + end + 10);
    uint64_t dirSize = U32(tail.data() + end + 12);
    uint64_t dirOffset = U32(tail.data() + end + 16);

    // The ZIP64 locator must sit right before the end record inside the tail buffer, and its byte
    // 8 holds the position of the ZIP64 end record. If that record cannot be read or lacks its
    // signature, the 32-bit values stay in use.
    if ((count == 0xFFFF || dirSize == kZip64Marker || dirOffset == kZip64Marker) && end >= kZip64LocatorSize &&
        U32(tail.data() + end - kZip64LocatorSize) == kZip64LocatorSignature) {
        const uint64_t recordOffset = U64(tail.data() + end - kZip64LocatorSize + 8);
        uint8_t record[kZip64EndSize];
        if (InFile(fileSize, recordOffset, kZip64EndSize) && readAt(recordOffset, record, kZip64EndSize) &&
            U32(record) == kZip64EndSignature) {
            count = U64(record + 32);
            dirSize = U64(record + 40);
            dirOffset = U64(record + 48);
        }
    }
    // The tail buffer of up to about 64 KiB is released before a directory buffer of up to 256 MiB
    // is allocated.
    tail.clear();
    tail.shrink_to_fit();

    if (dirSize > kZipMaxDirectorySize) return false;
    if (!InFile(fileSize, dirOffset, dirSize)) return false;

    std::vector<uint8_t> dir(static_cast<size_t>(dirSize));
    if (dirSize > 0 && !readAt(dirOffset, dir.data(), size_t(dirSize))) return false;

    const size_t size = dir.size();
    // count comes from the file, so reserving no more than the number of 46-byte headers that fit
    // keeps a corrupt count from reserving memory. For example, count 0xFFFF with a 4600-byte
    // directory reserves 100.
    entries.reserve(size_t(count < size / kCentralHeaderSize ? count : size / kCentralHeaderSize));
    size_t pos = 0;
    // Any malformed header stops the walk but keeps the entries read so far, so a directory cut
    // short still yields them.
    for (uint64_t i = 0; i < count; ++i) {
        if (pos > size || size - pos < kCentralHeaderSize) break;
        const uint8_t* h = dir.data() + pos;
        if (U32(h) != kCentralSignature) break;
        const size_t nameLength = U16(h + 28);
        const size_t extraLength = U16(h + 30);
        const size_t commentLength = U16(h + 32);
        // The name and extra field must fit in the directory. The comment need not, because the
        // pos test of the next round stops the walk if it overran.
        if (nameLength + extraLength > size - pos - kCentralHeaderSize) break;

        ZipEntry entry;
        entry.flags = U16(h + 8);
        entry.method = U16(h + 10);
        const uint32_t rawCompressed = U32(h + 20);
        const uint32_t rawUncompressed = U32(h + 24);
        const uint32_t rawOffset = U32(h + 42);
        entry.compressedSize = rawCompressed;
        entry.uncompressedSize = rawUncompressed;
        entry.localHeaderOffset = rawOffset;
        const char* name = reinterpret_cast<const char*>(h + kCentralHeaderSize);
        // Bit 11 of the flags selects UTF-8 rather than code page 437 for the name.
        entry.name = decodeName(name, nameLength, (entry.flags & 0x0800) != 0);
        for (wchar_t& c : entry.name)
            if (c == L'\\') c = L'/';
        // The ZIP64 block is searched for in the extra field after the name. Fewer than 4 bytes
        // cannot hold even one block header.
        if (extraLength >= 4)
            ApplyZip64Extra(h + kCentralHeaderSize + nameLength, extraLength, rawUncompressed, rawCompressed,
                            rawOffset, entry);
        entries.push_back(std::move(entry));
        pos += kCentralHeaderSize + nameLength + extraLength + commentLength;
    }
    // Overlap marking runs after the whole walk because it needs every entry's offset.
    MarkOverlappingEntries(fileSize, entries);
    return !entries.empty();
}

bool Extract(uint64_t fileSize, const ZipReadFn& readAt, const ZipEntry& entry, std::string& out,
             uint64_t maxBytes) {
    if (entry.flags & 1) return false; // encrypted
    if (entry.overlapping) return false; // another entry's record
    uint8_t local[kLocalHeaderSize];
    if (!InFile(fileSize, entry.localHeaderOffset, kLocalHeaderSize)) return false;
    if (!readAt(entry.localHeaderOffset, local, kLocalHeaderSize)) return false;
    if (U32(local) != kLocalSignature) return false;
    // The data starts after the local header's own name and extra lengths, which are read here
    // rather than taken from the central directory.
    const uint64_t dataStart = entry.localHeaderOffset + kLocalHeaderSize + U16(local + 26) + U16(local + 28);
    if (entry.compressedSize > kZipMaxMemberSize || entry.uncompressedSize > kZipMaxMemberSize) return false;

    if (entry.method == 0) {
        // Stored data is copied directly: min(maxBytes, compressedSize) bytes. A count of zero
        // succeeds with an empty out.
        const uint64_t n = maxBytes < entry.compressedSize ? maxBytes : entry.compressedSize;
        if (n == 0) return true;
        // The declared size is checked against the file before any buffer is sized from it.
        if (!InFile(fileSize, dataStart, n)) return false;
        out.resize(size_t(n));
        if (!readAt(dataStart, out.data(), size_t(n))) {
            out.clear();
            return false;
        }
        return true;
    }
    if (entry.method != 8) return false;

    uint64_t toRead = entry.compressedSize;
    // With a caller limit, only maxBytes + 64 KiB of compressed input is read. For example,
    // maxBytes 100 with a compressed size of 1000000 reads 65636 bytes. If Inflate runs out of
    // input first, the bytes decoded so far still count through the final !out.empty() test. The
    // first two tests keep maxBytes + 0x10000 from overflowing.
    if (maxBytes != UINT64_MAX && maxBytes < UINT64_MAX - 0x10000 && maxBytes + 0x10000 < toRead)
        toRead = maxBytes + 0x10000;
    // The whole compressed range must lie in the file before a buffer of that size is allocated.
    if (!InFile(fileSize, dataStart, toRead)) return false;
    std::string compressed;
    compressed.resize(size_t(toRead));
    if (toRead > 0 && !readAt(dataStart, compressed.data(), size_t(toRead))) return false;

    // Every extraction has a hard cap: the caller's limit, the declared size, or, when the declared size is 0,
    // the largest member size. Output that runs into that last cap is a damaged or hostile entry, not data.
    uint64_t limit = maxBytes;
    bool hardCap = false;
    // A declared size caps the output: 5000 declared with maxBytes UINT64_MAX gives a limit of
    // 5000. With a declared size of 0 and no smaller caller limit, the 2 GiB member cap applies
    // and hardCap is set.
    if (entry.uncompressedSize > 0) {
        if (entry.uncompressedSize < limit) limit = entry.uncompressedSize;
    } else if (limit >= kZipMaxMemberSize) {
        limit = kZipMaxMemberSize;
        hardCap = true;
    }
    // Raw deflate, since zip members carry no zlib header. The limit is clamped to fit Inflate's
    // size_t parameter.
    const bool ok = Inflate(reinterpret_cast<const uint8_t*>(compressed.data()), compressed.size(), out, false,
                            limit >= SIZE_MAX ? SIZE_MAX : size_t(limit));
    if (hardCap && out.size() >= limit) {
        out.clear();
        return false;
    }
    // A damaged stream still gives true as long as it produced any bytes.
    return ok || !out.empty();
}

} // namespace

bool ReadZipDirectory(uint64_t fileSize, const ZipReadFn& readAt, const ZipNameFn& decodeName,
                      std::vector<ZipEntry>& entries) {
    // Cleared first so that entries from an earlier call never mix with this directory.
    entries.clear();
    bool ok = false;
    // Exceptions from allocation, readAt or decodeName become false. entries is then cleared and
    // its memory released, so a false result always leaves it empty.
    try {
        ok = ReadDirectory(fileSize, readAt, decodeName, entries);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        entries.clear();
        entries.shrink_to_fit();
    }
    return ok;
}

bool ExtractZipEntry(uint64_t fileSize, const ZipReadFn& readAt, const ZipEntry& entry, std::string& out,
                     uint64_t maxBytes) {
    out.clear();
    // Any exception, including running out of memory, becomes false with out emptied.
    try {
        return Extract(fileSize, readAt, entry, out, maxBytes);
    } catch (...) {
        out.clear();
        return false;
    }
}

std::wstring DecodeZipNamePortable(const char* bytes, size_t length, bool utf8) {
    std::wstring s;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    if (!utf8) {
        // Without UTF-8, each byte becomes one UTF-16 unit: ASCII as is, other bytes through
        // kCp437High.
        for (size_t i = 0; i < length; ++i) s.push_back(p[i] < 0x80 ? wchar_t(p[i]) : wchar_t(kCp437High[p[i] - 0x80]));
        return s;
    }
    size_t i = 0;
    while (i < length) {
        const uint8_t b = p[i];
        int more = 0;
        uint32_t cp = 0, min = 0;
        if (b < 0x80) {
            s.push_back(wchar_t(b));
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            more = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3, cp = b & 0x07, min = 0x10000;
        } else {
            // A stray continuation byte or a lead byte of 0xF8 and up becomes one U+FFFD.
            s.push_back(wchar_t(0xFFFD));
            ++i;
            continue;
        }
        size_t j = i + 1;
        int k = 0;
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        for (; k < more && j < length && (p[j] & 0xC0) == 0x80; ++k, ++j) cp = (cp << 6) | (p[j] & 0x3F);
        // A truncated, overlong, out-of-range or surrogate sequence becomes one U+FFFD; for
        // example, C0 80 decodes to 0, which is below the minimum 0x80. Decoding resumes at the
        // first byte not taken as a continuation, so that byte is read again as a lead.
        if (k < more || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            s.push_back(wchar_t(0xFFFD));
            i = j;
            continue;
        }
        PushCodePoint(s, cp);
        i = j;
    }
    return s;
}
