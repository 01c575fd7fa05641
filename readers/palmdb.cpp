/*
 * Reads Palm database files through a read function given by the caller, and decodes MOBI text,
 * headers and indexes from their records. OpenSource must run first: it sets the reader, the file
 * size, the record offset list and the read budget that every later record read depends on.
 * ReadRecord, ReadRecordHead and RecordWindow charge their bytes against that budget, which is
 * shared across the database's reads. ParseMobiHeader takes record 0's fields and EXTH entries.
 * ReadMobiText then strips each text record's trailing entries and inflates it with PalmDoc or the
 * HUFF/CDIC decoder into one string that grows ahead of its logical length. ReadMobiIndex decodes
 * INDX records from their TAGX tag descriptions, along with the CNCX strings that follow them.
 */
#include "readers/palmdb.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "markup/codepage.h"

namespace {

// Bound on phrases expanding other phrases; Expand turns a phrase nested deeper than this into an
// empty string.
constexpr int kMaxHuffDepth = 32;
// Room made ahead in the text while HUFF phrases are appended, and what a phrase's copy may run past its end.
constexpr size_t kRoomAhead = 64 << 10;
// Spare bytes kept past the end of store_ and of the text, so that Run can copy a phrase in fixed
// 16- or 32-byte pieces.
constexpr size_t kCopySlack = 32;
// Caps on how many index records and CNCX records ReadMobiIndex accepts or reads from a main INDX
// record.
constexpr uint32_t kMaxIndexRecords = 10000;
constexpr uint32_t kMaxCncxRecords = 64;

// Checks position before subtracting, so a pos beyond the string cannot wrap the size difference;
// the tag's fifth char is its terminator.
bool HasTag(const std::string& bytes, uint64_t pos, const char (&tag)[5]) {
    return pos <= bytes.size() && bytes.size() - pos >= 4 && bytes.compare(static_cast<size_t>(pos), 4, tag) == 0;
}

// Takes a 64-bit position so header offset sums cannot wrap before the bounds check; past the end
// it gives 0.
uint32_t U32At(const std::string& bytes, uint64_t pos) {
    if (pos > bytes.size() || bytes.size() - pos < 4) return 0;
    return ReadBigEndian32(bytes, static_cast<size_t>(pos));
}

uint16_t U16At(const std::string& bytes, uint64_t pos) {
    if (pos > bytes.size() || bytes.size() - pos < 2) return 0;
    return ReadBigEndian16(bytes, static_cast<size_t>(pos));
}

// Unaligned 8-byte load through memcpy; the swap puts the first byte into the top 8 bits, as Run's
// bit window expects.
uint64_t LoadBigEndian64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// A record number taken from a header field: an unset field (0xFFFFFFFF) stays -1.
int RecordNumber(uint32_t v) { return static_cast<int>(v); }

// Forward variable-length number of INDX entries and CNCX strings: the byte with bit 7 set is the last; reading
// also stops at the end of the record. Higher bits than 32 fall away.
uint32_t ReadForwardNumber(const std::string& rec, size_t& pos) {
    uint32_t value = 0;
    while (pos < rec.size()) {
        const unsigned char b = static_cast<unsigned char>(rec[pos++]);
        // Example: bytes 0x01 0x85 give (1 << 7) | 5 = 133, and pos stops after the 0x85.
        value = (value << 7) | (b & 0x7F);
        if (b & 0x80) break;
    }
    return value;
}

} // namespace

// Out of range gives 0, which cannot be told apart from a stored zero.
uint32_t ReadBigEndian32(const std::string& bytes, size_t pos) {
    if (pos > bytes.size() || bytes.size() - pos < 4) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t ReadBigEndian16(const std::string& bytes, size_t pos) {
    if (pos > bytes.size() || bytes.size() - pos < 2) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Empty input returns at once without calling CodePageToWide.
std::wstring DecodeCodePage(const std::string& bytes, int codePage) {
    if (bytes.empty()) return {};
    return CodePageToWide(static_cast<unsigned>(codePage), bytes.data(), bytes.size());
}

// ---- the database ----

bool PalmDatabase::OpenSource(int64_t size, PalmReadFn readAt) {
    // Close runs first so a failed open leaves no offsets from an earlier file; readAt_ and
    // fileSize are set before any check because ReadAt needs both.
    Close();
    readAt_ = std::move(readAt);
    fileSize = size;
    if (size <= 85) return false;
    const std::string head = ReadAt(0, 78);
    if (head.size() < 78) return false;
    // Type and creator are bytes 60 to 67; the name is the first 32 bytes, cut at the first NUL
    // (npos keeps all 32) with trailing spaces trimmed.
    typeCreator = head.substr(60, 8);
    name = head.substr(0, 32);
    name.resize(std::min(name.find('\0'), name.size()));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Each list entry is 8 bytes with the offset in its first 4; for example a count of 3 reads 24
    // bytes from offset 78.
    const uint16_t count = ReadBigEndian16(head, 76);
    const std::string list = ReadAt(78, int64_t(count) * 8);
    if (list.size() < size_t(count) * 8) return false;
    recordOffsets.reserve(size_t(count) + 1);
    for (size_t i = 0; i < count; ++i) recordOffsets.push_back(ReadBigEndian32(list, 8 * i));
    // Sentinel end offset, so record i spans offsets[i] to offsets[i + 1]; the file size is capped
    // to fit the 32-bit offsets.
    recordOffsets.push_back(size >= 0x100000000LL ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
    RenewReadBudget();
    // A database with no records counts as failed, though its header state stays set.
    return count > 0;
}

// Budget is the file size times kPalmReadBudgetFactor plus kPalmReadBudgetSlack, saturating at
// UINT64_MAX where the product would overflow; a negative size counts as 0.
void PalmDatabase::RenewReadBudget() const {
    const uint64_t size = fileSize > 0 ? uint64_t(fileSize) : 0;
    readBudget_ = size > (UINT64_MAX - kPalmReadBudgetSlack) / kPalmReadBudgetFactor
                      ? UINT64_MAX
                      : size * kPalmReadBudgetFactor + kPalmReadBudgetSlack;
}

// A request larger than what is left empties the budget, so every later nonzero request fails as
// well.
bool PalmDatabase::TakeReadBudget(uint64_t bytes) const {
    if (bytes > readBudget_) {
        readBudget_ = 0;
        return false;
    }
    readBudget_ -= bytes;
    return true;
}

// shrink_to_fit also frees the offset list's memory; the budget is left alone and is renewed only
// by OpenSource.
void PalmDatabase::Close() {
    readAt_ = nullptr;
    recordOffsets.clear();
    recordOffsets.shrink_to_fit();
    name.clear();
    typeCreator.clear();
    fileSize = 0;
}

// A reversed or oversized range gives an empty string, the only sign of failure; the size is
// charged before reading, even if the read then fails.
std::string PalmDatabase::ReadRecord(int index) const {
    if (index < 0 || index >= RecordCount()) return {};
    const uint32_t start = recordOffsets[size_t(index)];
    const uint32_t end = recordOffsets[size_t(index) + 1];
    if (end < start || end - start > kPalmMaxRecordSize || !TakeReadBudget(end - start)) return {};
    return ReadAt(start, end - start);
}

// Only the head is charged: asking for 16 bytes of a 1000-byte record reads and charges 16.
std::string PalmDatabase::ReadRecordHead(int index, uint32_t count) const {
    if (index < 0 || index >= RecordCount()) return {};
    const uint32_t start = recordOffsets[size_t(index)];
    const uint32_t end = recordOffsets[size_t(index) + 1];
    if (end < start || end - start > kPalmMaxRecordSize) return {};
    const uint32_t n = std::min(count, end - start);
    if (!TakeReadBudget(n)) return {};
    return ReadAt(start, n);
}

std::string PalmDatabase::ReadAt(int64_t offset, int64_t count) const {
    std::string out;
    ReadInto(offset, count, out);
    return out;
}

// The count is clipped to the bytes left in the file; an offset at or past the end, or a failing
// readAt_, leaves out empty.
bool PalmDatabase::ReadInto(int64_t offset, int64_t count, std::string& out) const {
    out.clear();
    if (!readAt_ || offset < 0 || offset >= fileSize || count <= 0) return false;
    out.resize(static_cast<size_t>(std::min(count, fileSize - offset)));
    if (readAt_(static_cast<uint64_t>(offset), out.data(), out.size())) return true;
    out.clear();
    return false;
}

// ---- record 0 ----

bool ParseMobiHeader(const std::string& rec, int baseRecord, MobiHeader& out) {
    // The first 16 bytes hold the PalmDoc fields; a record under 132 bytes or without "MOBI" at 16
    // still succeeds with only those.
    if (rec.size() < 16) return false;
    out.baseRecord = baseRecord;
    out.compression = ReadBigEndian16(rec, 0);
    out.textLength = ReadBigEndian32(rec, 4);
    out.textRecordCount = ReadBigEndian16(rec, 8);
    out.encryption = ReadBigEndian16(rec, 12);
    if (rec.size() < 132 || !HasTag(rec, 16, "MOBI")) return true;

    const uint32_t headerLength = ReadBigEndian32(rec, 20);
    // Code page 65001 is kept; any other value becomes 1252.
    out.codePage = ReadBigEndian32(rec, 28) == 65001 ? 65001 : 1252;
    out.version = static_cast<int>(ReadBigEndian32(rec, 36));
    const uint32_t nameOffset = ReadBigEndian32(rec, 84);
    const uint32_t nameLength = ReadBigEndian32(rec, 88);
    // Via RecordNumber, an unset 0xFFFFFFFF record field becomes -1.
    out.firstImageRecord = RecordNumber(ReadBigEndian32(rec, 108));
    out.huffRecord = ReadBigEndian32(rec, 112);
    out.huffRecordCount = ReadBigEndian32(rec, 116);
    const uint32_t exthFlags = ReadBigEndian32(rec, 128);
    // KF8 fields are read only for version 8 and up with a long enough header; past the record's
    // end U32At gives 0.
    const bool kf8Fields = out.version >= 8 && headerLength >= 248;
    if (kf8Fields) {
        out.fdstRecord = RecordNumber(U32At(rec, 192));
        out.fragmentIndexRecord = RecordNumber(U32At(rec, 248));
        out.skeletonIndexRecord = RecordNumber(U32At(rec, 252));
    }
    // headerLength counts from offset 16, so 228 reaches byte 244 and covers the field at 242 to
    // 243, and 232 reaches 248 and covers 244 to 247.
    if (headerLength >= 228) out.extraRecordDataFlags = U16At(rec, 242);
    if (headerLength >= 232) out.ncxIndexRecord = RecordNumber(U32At(rec, 244));

    // Name offset must lie inside the record and its length below 4096; the substring is clipped
    // at the record's end.
    if (nameOffset < rec.size() && nameLength < 4096)
        out.fullName = DecodeCodePage(rec.substr(nameOffset, std::min<size_t>(nameLength, rec.size() - nameOffset)),
                                      out.codePage);

    // EXTH block follows the MOBI header and is read only when flag bit 0x40 is set; its count
    // sits at +8 and its entries start at +12.
    const uint64_t exth = 16 + uint64_t(headerLength);
    if ((exthFlags & 0x40) && HasTag(rec, exth, "EXTH")) {
        const uint32_t count = U32At(rec, exth + 8);
        uint64_t pos = exth + 12;
        for (uint32_t i = 0; i < count; ++i) {
            if (pos > rec.size() || rec.size() - pos < 8) break;
            const uint32_t type = ReadBigEndian32(rec, size_t(pos));
            const uint32_t length = ReadBigEndian32(rec, size_t(pos) + 4);
            // Each length covers the 8-byte type and length head, so length 13 keeps 5 bytes; a
            // length below 8 or past the end stops parsing but keeps earlier entries, and repeated
            // types all go into the list in order.
            if (length < 8 || length > rec.size() - pos) break;
            out.exth[type].push_back(rec.substr(size_t(pos) + 8, length - 8));
            pos += length;
        }
    }
    return true;
}

// Uses only the first entry of a type; absent or under 4 bytes gives 0xFFFFFFFF.
uint32_t MobiHeader::ExthNumber(uint32_t type) const {
    auto it = exth.find(type);
    if (it == exth.end() || it->second.empty() || it->second.front().size() < 4) return 0xFFFFFFFFu;
    return ReadBigEndian32(it->second.front(), 0);
}

// Decodes the first entry of the type with the header's code page; an absent type gives an empty
// string.
std::wstring MobiHeader::ExthString(uint32_t type) const {
    auto it = exth.find(type);
    if (it == exth.end() || it->second.empty()) return {};
    return DecodeCodePage(it->second.front(), codePage);
}

// ---- text records ----

namespace {

// One record's bytes grow at most fivefold (a two-byte back reference gives ten); the copies below run up to 16
// bytes past what they append.
constexpr size_t kPalmDocGrowth = 5;
constexpr size_t kPalmDocSlack = 16;

// Writes the decompressed record into `out` from `at` on, where there is room for all it gives and kPalmDocSlack
// bytes more: literals and back references are copied 8 bytes at a time. Returns the new length.
size_t DecompressPalmDocInto(const unsigned char* p, size_t n, char* out, size_t at) {
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i++];
        // Byte 0 and bytes 0x09 to 0x7F stand for themselves.
        if (c == 0 || (c >= 0x09 && c <= 0x7F)) {
            out[at++] = static_cast<char>(c);
        } else if (c <= 0x08) {
            const size_t take = std::min<size_t>(c, n - i);
            if (n - i >= 8)
                std::memcpy(out + at, p + i, 8);
            else
                std::memcpy(out + at, p + i, take);
            at += take;
            i += take;
        } else if (c <= 0xBF) {
            if (i >= n) break;
            const unsigned v = (c << 8) | p[i++];
            const size_t distance = (v >> 3) & 0x7FF;
            const size_t length = (v & 7) + 3;
            // at counts from the text's start, so a reference may reach into earlier records; one
            // that reaches before the text is dropped, as the sizing pass also does.
            if (distance == 0 || distance > at) continue;
            char* to = out + at;
            const char* from = to - distance;
            if (distance >= 8) {
                // Each 8-byte piece reads only what lies before it.
                std::memcpy(to, from, 8);
                std::memcpy(to + 8, from + 8, 8);
            } else {
                for (size_t k = 0; k < length; ++k) to[k] = from[k];
            }
            at += length;
        } else {
            // Bytes 0xC0 to 0xFF stand for a space and the byte with bit 7 cleared: 0xC1 gives "
            // A".
            out[at] = ' ';
            out[at + 1] = static_cast<char>(c ^ 0x80);
            at += 2;
        }
    }
    return at;
}

} // namespace

void DecompressPalmDoc(const std::string& rec, std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(rec.data());
    const size_t n = rec.size();
    // Two passes over the record: the first finds the size of what it yields, so the second writes straight into
    // the text, without a size check per byte.
    const size_t start = text.size();
    size_t size = start;
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i++];
        if (c == 0 || (c >= 0x09 && c <= 0x7F)) {
            size += 1;
        } else if (c <= 0x08) {
            const size_t take = std::min<size_t>(c, n - i);
            size += take;
            i += take;
        } else if (c <= 0xBF) {
            if (i >= n) break;
            const unsigned v = (c << 8) | p[i++];
            const size_t distance = (v >> 3) & 0x7FF;
            // Same skip rule as the writing pass, so both passes agree on the size.
            if (distance == 0 || distance > size) continue;
            size += (v & 7) + 3;
        } else {
            size += 2;
        }
    }
    // The writing pass runs up to kPalmDocSlack bytes past its end.
    text.resize(size + kPalmDocSlack);
    DecompressPalmDocInto(p, n, text.data(), start);
    // Drops the slack the writing pass may have scribbled on.
    text.resize(size);
}

// Here at is the text's logical length and the string's size runs ahead of it. A 4096-byte record
// needs up to 5 * 4096 + 16 = 20496 bytes past at; if the size lacks them but the capacity holds
// them, the size grows to at most the capacity, with kRoomAhead more. Returns the new logical
// length.
size_t DecompressPalmDoc(const std::string& rec, std::string& text, size_t at) {
    const size_t most = kPalmDocGrowth * rec.size() + kPalmDocSlack;
    if (text.size() - at < most) {
        if (text.capacity() - at < most) {
            // Past the reserved memory the record is appended at its exact size.
            text.resize(at);
            DecompressPalmDoc(rec, text);
            return text.size();
        }
        text.resize(std::min(text.capacity(), at + most + kRoomAhead));
    }
    return DecompressPalmDocInto(reinterpret_cast<const unsigned char*>(rec.data()), rec.size(), text.data(), at);
}

// For each flag bit from 1 to 15, one trailing entry's size is read backward from the end of what
// remains and added to total; if the entries already reach the whole record it is cleared.
void StripTrailingEntries(std::string& rec, uint16_t flags) {
    const size_t size = rec.size();
    uint64_t total = 0;
    for (int bit = 1; bit <= 15; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (total >= size) {
            rec.clear();
            return;
        }
        // One size, read backward from the end of what remains.
        uint32_t value = 0;
        int shift = 0;
        // The last byte gives the lowest 7 bits. The walk stops at a byte with bit 7 set, after 4
        // bytes, or at the record's start. For example, an ending of 0x81 0x05 gives 5 | (1 << 7)
        // = 133.
        size_t pos = size - size_t(total) - 1;
        for (;;) {
            const unsigned char b = static_cast<unsigned char>(rec[pos]);
            value |= uint32_t(b & 0x7F) << shift;
            shift += 7;
            if ((b & 0x80) || shift >= 28 || pos == 0) break;
            --pos;
        }
        total += value;
    }
    // Bit 0 then removes the low 2 bits plus 1 of the last byte left: 0x02 removes 3 more bytes.
    if ((flags & 1) && total < size) total += (static_cast<unsigned char>(rec[size - size_t(total) - 1]) & 3) + 1;
    rec.resize(size - static_cast<size_t>(std::min<uint64_t>(total, size)));
}

// HUFF record: code table offset at 8 with one entry per first byte, length table offset at 12
// with 32 pairs. A code entry holds its length in the low 5 bits, terminal in bit 7 and its
// highest code in the top 24 bits. A zero length fails the whole load.
bool HuffDecoder::Load(const PalmDatabase& db, int huffRecord, int recordCount) {
    const std::string huff = db.ReadRecord(huffRecord);
    if (huff.size() < 24 || !HasTag(huff, 0, "HUFF")) return false;
    const uint64_t codeTable = ReadBigEndian32(huff, 8);
    const uint64_t lengthTable = ReadBigEndian32(huff, 12);
    for (int i = 0; i < 256; ++i) {
        const uint32_t v = U32At(huff, codeTable + 4 * uint64_t(i));
        Code& c = codes_[i];
        c.length = static_cast<int>(v & 0x1F);
        c.terminal = (v & 0x80) != 0;
        if (c.length == 0) return false;
        // Left-aligned and filled with ones, computed in 64 bits: length 3 with 5 above bit 8
        // gives (6 << 29) - 1 = 0xBFFFFFFF.
        c.maxCode = static_cast<uint32_t>((((uint64_t(v) >> 8) + 1) << (32 - c.length)) - 1);
    }
    minCode_[0] = maxCode_[0] = 0;
    for (int length = 1; length <= 32; ++length) {
        const uint64_t at = lengthTable + 8 * uint64_t(length - 1);
        const uint64_t m = U32At(huff, at);
        const uint64_t x = U32At(huff, at + 4);
        // Per-length lowest codes are filled with zeros and highest codes with ones; table bytes
        // missing from the record read as 0.
        minCode_[length] = static_cast<uint32_t>(m << (32 - length));
        maxCode_[length] = static_cast<uint32_t>(((x + 1) << (32 - length)) - 1);
    }

    // CDIC records follow the HUFF record within huffRecordCount and the database's end. One
    // without the tag, or with more than 31 bits, is skipped, not fatal.
    const int64_t last = std::min<int64_t>(int64_t(huffRecord) + recordCount - 1, db.RecordCount() - 1);
    for (int64_t r = int64_t(huffRecord) + 1; r <= last; ++r) {
        const std::string cdic = db.ReadRecord(static_cast<int>(r));
        if (cdic.size() < 16 || !HasTag(cdic, 0, "CDIC")) continue;
        const uint32_t bits = ReadBigEndian32(cdic, 12);
        if (bits > 31) continue;
        const uint64_t total = ReadBigEndian32(cdic, 8);
        // Each record adds at most 2^bits phrases and no more than the total still missing: bits
        // 10, total 3000 and 1024 loaded give min(1024, 1976) = 1024.
        uint64_t n = total > dictionary_.size() ? std::min<uint64_t>(uint64_t(1) << bits, total - dictionary_.size())
                                                : 0;
        // No more phrases than this record has offsets for.
        n = std::min<uint64_t>(n, (cdic.size() - 16) / 2);
        if (n == 0) continue;
        // The phrases stay where the record holds them.
        const size_t base = stored_;
        Store(cdic.data(), cdic.size());
        for (uint64_t k = 0; k < n; ++k) {
            const uint64_t p = ReadBigEndian16(cdic, size_t(16 + 2 * k));
            const uint16_t header = U16At(cdic, 16 + p);
            const uint64_t from = 18 + p;
            Phrase phrase;
            if (from < cdic.size()) {
                // A phrase whose data would start past the record keeps Phrase's default offset
                // and length; a length running past the end is clipped.
                phrase.offset = base + size_t(from);
                phrase.length = static_cast<uint32_t>(std::min<uint64_t>(header & 0x7FFF, cdic.size() - from));
            }
            phrase.decoded = (header & 0x8000) != 0;
            dictionary_.push_back(phrase);
        }
    }
    if (dictionary_.empty()) return false;

    // Every code that its first kLookupBits bits settle is looked up at once.
    lookup_.assign(size_t(1) << kLookupBits, Lookup{});
    for (uint32_t prefix = 0; prefix < (1u << kLookupBits); ++prefix) {
        const Lookup hit = Resolve(prefix << (32 - kLookupBits));
        if (hit.length <= kLookupBits) lookup_[prefix] = hit;
    }
    return true;
}

// The length comes from the table of the first 8 bits, or for a longer code from the lowest code of each length.
// Both tables' codes end in ones, lowest codes in zeros: a length and the index depend only on as many of the
// code's first bits as the length counts.
HuffDecoder::Lookup HuffDecoder::Resolve(uint32_t code) const {
    // Without the terminal bit, the length grows while the code lies below that length's lowest
    // code. Codes count downward from the highest: for length 3 with highest 0xBFFFFFFF, code
    // 0x80000000 gives 0x3FFFFFFF >> 29 = index 1.
    const Code& entry = codes_[code >> 24];
    int length = entry.length;
    uint32_t max;
    if (entry.terminal) {
        max = entry.maxCode;
    } else {
        while (length < 32 && code < minCode_[length]) ++length;
        max = maxCode_[length];
    }
    return {static_cast<uint32_t>(max - code) >> (32 - length), static_cast<uint32_t>(length)};
}

void HuffDecoder::Store(const char* bytes, size_t count) {
    // Keeps kCopySlack bytes past stored_ so a fixed-size copy from the last phrase stays in the
    // buffer; the resize may move store_, so pointers into it are taken only after any Store.
    store_.resize(stored_ + count + kCopySlack);
    if (count) std::memcpy(store_.data() + stored_, bytes, count);
    stored_ += count;
}

bool HuffDecoder::Expand(Phrase& phrase, int depth) {
    // busy marks a phrase in progress, so a phrase reaching itself ends the Run instead of
    // recursing.
    phrase.busy = true;
    std::string expanded;
    // Past the nesting bound a phrase expands to nothing.
    if (depth <= kMaxHuffDepth) {
        // Copied into a string of its own, padded for Run's 8-byte loads, because nested
        // expansions call Store and may move store_.
        std::string padded(store_.data() + phrase.offset, phrase.length);
        padded.append(kPadding, '\0');
        expanded.resize(Run(reinterpret_cast<const unsigned char*>(padded.data()), phrase.length, expanded, 0, depth));
    }
    phrase.busy = false;
    // decodedTotal_ counts every expansion; past kHuffMaxPhraseTotal, exhausted stops Decode and
    // ReadMobiText's loop.
    decodedTotal_ += expanded.size();
    if (decodedTotal_ > kHuffMaxPhraseTotal) {
        exhausted = true;
        return false;
    }
    // The expanded bytes are appended and the phrase repointed at them, so later uses copy without
    // decoding again.
    phrase.offset = stored_;
    phrase.length = static_cast<uint32_t>(expanded.size());
    phrase.decoded = true;
    Store(expanded.data(), expanded.size());
    return true;
}

// padded must end with kPadding extra bytes, as ReadMobiText appends; they are left out of the
// size given to Run.
size_t HuffDecoder::Decode(const std::string& padded, std::string& text, size_t at) {
    if (exhausted || padded.size() < kPadding) return at;
    return Run(reinterpret_cast<const unsigned char*>(padded.data()), padded.size() - kPadding, text, at, 0);
}

size_t HuffDecoder::Run(const unsigned char* bits, size_t size, std::string& text, size_t at, int depth) {
    // A phrase expands into a string of its own, cut at kHuffMaxPhraseSize; the book's text at textLimit.
    const size_t limit = depth == 0 ? textLimit : kHuffMaxPhraseSize;
    // Reading stops at the record's real bits, not in the padding.
    const uint64_t total = uint64_t(size) * 8;
    const Lookup* lookup = lookup_.data();
    const size_t phrases = dictionary_.size();
    uint64_t pos = 0; // in bits; the 8 zero bytes after the piece keep each load inside it
    for (;;) {
        // At least 57 bits from pos on: a code takes at most 32, so a second code comes from the same load unless
        // the first was longer than 25 bits.
        const uint64_t window = LoadBigEndian64(bits + (pos >> 3)) << (pos & 7);
        uint32_t used = 0;
        do {
            // The next 32 bits, left-aligned, starting used bits into the window.
            const uint32_t code = static_cast<uint32_t>((window << used) >> 32);
            Lookup hit = lookup[code >> (32 - kLookupBits)];
            if (hit.length == 0) hit = Resolve(code);
            used += hit.length;
            pos += hit.length;
            // A code running into the padding or naming a phrase past the dictionary ends the run.
            if (pos > total || hit.index >= phrases) return at;
            Phrase& phrase = dictionary_[hit.index];
            // An undecoded phrase that is already being expanded, or that fails to expand, ends
            // the run.
            if (!phrase.decoded && (phrase.busy || !Expand(phrase, depth + 1))) return at;
            const size_t count = phrase.length;
            const char* from = store_.data() + phrase.offset;
            // Inside a phrase, output is cut exactly at the limit.
            if (depth > 0 && at + count > limit) {
                text.resize(at);
                text.append(from, limit - at);
                return text.size();
            }
            // Phrases are short: copied in fixed-size pieces into room made ahead in the text.
            if (text.size() - at < count + kCopySlack && text.capacity() - at >= count + kCopySlack)
                text.resize(std::min(text.capacity(), at + count + kCopySlack + kRoomAhead));
            char* to = text.data() + at;
            if (text.size() - at < count + kCopySlack) {
                if (text.size() - at < count) {
                    text.resize(at + count);
                    to = text.data() + at;
                }
                std::memcpy(to, from, count);
            } else if (count <= 16) {
                std::memcpy(to, from, 16);
            } else if (count <= kCopySlack) {
                std::memcpy(to, from, kCopySlack);
            } else {
                std::memcpy(to, from, count);
            }
            at += count;
            // At the top level the returned length may pass textLimit; the caller checks it. The
            // loop goes on while used is at most 25, since 25 + 32 = 57 bits still fit the window.
            if (at > limit) return at;
        } while (used <= 25);
    }
}

namespace {

// The text records lie one after the other: they are read 256 KiB at a time rather than with one read each.
// Gives the same bytes as PalmDatabase::ReadRecord.
class RecordWindow {
public:
    // Holds a reference to the database, which must outlive the window.
    explicit RecordWindow(const PalmDatabase& db) : db_(db) {}

    void Read(int index, std::string& out) {
        out.clear();
        if (index < 0 || index >= db_.RecordCount()) return;
        const uint32_t start = db_.recordOffsets[size_t(index)];
        const uint32_t end = db_.recordOffsets[size_t(index) + 1];
        // Empty, oversized or past-end records give empty output; the end is clipped to the file.
        if (end <= start || end - start > kPalmMaxRecordSize || int64_t(start) >= db_.fileSize) return;
        const uint64_t last = std::min<uint64_t>(end, uint64_t(db_.fileSize));
        // The budget takes the record's bytes, and the bytes of every window read.
        if (!db_.TakeReadBudget(last - start)) return;
        // Reloads when the record is not wholly inside the cached bytes: a 4 KiB record at 1000
        // loads bytes 1000 to 263144 in a large file, so the records after it come from memory.
        if (start < windowStart_ || last > windowStart_ + window_.size()) {
            windowStart_ = start;
            const int64_t want = std::min<int64_t>(std::max<int64_t>(end - start, kWindowSize), db_.fileSize - start);
            if (!db_.TakeReadBudget(uint64_t(want)) || !db_.ReadInto(start, want, window_)) {
                window_.clear();
                return;
            }
        }
        // Copies the record's slice out of the window.
        out.assign(window_, size_t(start - windowStart_), size_t(last - start));
    }

private:
    static constexpr int64_t kWindowSize = 256 << 10;
    const PalmDatabase& db_;
    std::string window_;
    // File offset of window_'s first byte.
    uint64_t windowStart_ = 0;
};

} // namespace

bool ReadMobiText(const PalmDatabase& db, const MobiHeader& header, std::string& text) {
    try {
        text.clear();
        HuffDecoder huff;
        // HUFF record numbers count from baseRecord; a record number past the int range fails. Any
        // compression other than none, PalmDoc and HUFF fails too.
        if (header.compression == kMobiCompressionHuff) {
            const int64_t first = int64_t(header.huffRecord) + header.baseRecord;
            if (first > 0x7FFFFFFF ||
                !huff.Load(db, static_cast<int>(first),
                           static_cast<int>(std::min<uint32_t>(header.huffRecordCount, 0x7FFFFFFF))))
                return false;
        } else if (header.compression != kMobiCompressionNone && header.compression != kMobiCompressionPalmDoc) {
            return false;
        }
        // Room for what the records can yield, not for what the header claims.
        const size_t claimed = std::min<size_t>(header.textLength, kMobiMaxTextSize) + 4096;
        const int64_t present = std::max<int64_t>(0, int64_t(db.RecordCount()) - header.baseRecord - 1);
        const size_t yield = size_t(std::min<int64_t>(header.textRecordCount, present)) * 4096 + 4096;
        text.reserve(std::min(claimed, yield));
        RecordWindow records(db);
        std::string rec;
        // The text's length: the string of a compressed text runs ahead with room for the next record.
        size_t length = 0;
        // Text records are baseRecord + 1 up to baseRecord + textRecordCount.
        for (int i = 1; i <= header.textRecordCount; ++i) {
            records.Read(header.baseRecord + i, rec);
            // Trailing entries are stripped before decompression, which would otherwise read them
            // as text.
            StripTrailingEntries(rec, header.extraRecordDataFlags);
            if (header.compression == kMobiCompressionNone) {
                text += rec;
                length = text.size();
            } else if (header.compression == kMobiCompressionPalmDoc) {
                length = DecompressPalmDoc(rec, text, length);
            } else {
                rec.append(HuffDecoder::kPadding, '\0');
                length = huff.Decode(rec, text, length);
                // An exhausted decoder ends the loop, keeping the text decoded so far.
                if (huff.exhausted) break;
            }
            if (length > kMobiMaxTextSize) break;
        }
        // Drops the room made ahead, then clips to the header's length when it is nonzero.
        text.resize(length);
        if (header.textLength != 0 && text.size() > header.textLength) text.resize(header.textLength);
        // Empty text counts as failure.
        return !text.empty();
    } catch (const std::bad_alloc&) {
        // Allocation failure frees the partial text.
        text.clear();
        text.shrink_to_fit();
        return false;
    }
}

// ---- indexes ----

namespace {

// A TAGX entry in its byte order; endFlag 1 closes the tags of one control byte.
struct Tag {
    uint32_t number, valuesPerEntry, mask, endFlag;
};

// A tag found in an entry's control bytes, with how many values follow.
struct Selection {
    uint32_t tag;
    bool byteLength; // count holds a byte length instead of a count of entries
    uint32_t count;
};

void ReadIndexRecord(const std::string& rec, uint32_t controlByteCount, const std::vector<Tag>& tags,
                     std::vector<MobiIndexEntry>& entries) {
    // IDXT offset at 20 and entry count at 24; the entry offsets start 4 bytes into IDXT, and the
    // whole table must fit the record.
    if (rec.size() < 28 || !HasTag(rec, 0, "INDX")) return;
    const uint64_t idxt = ReadBigEndian32(rec, 20);
    const uint64_t count = ReadBigEndian32(rec, 24);
    if (idxt + 2 * count + 4 > rec.size()) return;
    std::vector<size_t> starts(static_cast<size_t>(count));
    for (size_t i = 0; i < starts.size(); ++i) starts[i] = ReadBigEndian16(rec, size_t(idxt) + 4 + 2 * i);
    for (size_t i = 0; i < starts.size() && entries.size() < kMobiMaxIndexEntries; ++i) {
        const size_t start = starts[i];
        // Each entry ends where the next begins, the last at IDXT; an empty or out-of-range span
        // is skipped.
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : size_t(idxt);
        if (!(start < end && end <= rec.size())) continue;
        MobiIndexEntry entry;
        // A length byte, then the name, clipped to the entry, then controlByteCount control bytes.
        const size_t nameLength = std::min<size_t>(static_cast<unsigned char>(rec[start]), end - start - 1);
        entry.name = rec.substr(start + 1, nameLength);
        size_t cursor = start + 1 + nameLength;
        std::vector<unsigned char> controls;
        while (controls.size() < controlByteCount && cursor < end)
            controls.push_back(static_cast<unsigned char>(rec[cursor++]));

        std::vector<Selection> selections;
        size_t j = 0;
        for (const Tag& t : tags) {
            // An end flag moves on to the next control byte.
            if (t.endFlag == 1) {
                ++j;
                continue;
            }
            if (j >= controls.size() || t.mask == 0) continue;
            uint32_t v = controls[j] & t.mask;
            if (v == 0) continue;
            // Full single-bit mask gives one entry; full multi-bit mask gives a byte length read
            // now, before any values; otherwise the masked value shifted down is the count: mask
            // 0x0C and control 0x04 give 1.
            if (v == t.mask) {
                if (std::popcount(t.mask) == 1)
                    selections.push_back({t.number, false, 1});
                else
                    selections.push_back({t.number, true, ReadForwardNumber(rec, cursor)});
            } else {
                selections.push_back({t.number, false, v >> std::countr_zero(t.mask)});
            }
        }
        for (const Selection& s : selections) {
            std::vector<uint32_t>& values = entry.tags[s.tag];
            // Values per entry come from the first Tag with that number; an unknown number gives
            // none.
            const uint32_t perEntry = [&] {
                for (const Tag& t : tags)
                    if (t.number == s.tag) return t.valuesPerEntry;
                return 0u;
            }();
            // A byte length reads numbers until cursor passes that many bytes or the entry's end;
            // a count reads count times perEntry numbers. Repeated tags append to one vector.
            if (s.byteLength) {
                const size_t stop = std::min<uint64_t>(uint64_t(cursor) + s.count, end);
                while (cursor < stop) values.push_back(ReadForwardNumber(rec, cursor));
            } else {
                const uint64_t want = uint64_t(s.count) * perEntry;
                for (uint64_t k = 0; k < want && cursor < end; ++k) values.push_back(ReadForwardNumber(rec, cursor));
            }
        }
        // Entries are kept even when they carry no values.
        entries.push_back(std::move(entry));
    }
}

} // namespace

bool ReadMobiIndex(const PalmDatabase& db, int indexRecord, int codePage, std::vector<MobiIndexEntry>& entries,
                   std::map<uint32_t, std::wstring>& cncx) {
    try {
        const std::string main = db.ReadRecord(indexRecord);
        // Main INDX record: TAGX offset at 4, index record count at 24, CNCX record count at 52.
        if (main.size() < 56 || !HasTag(main, 0, "INDX")) return false;
        const uint32_t recordCount = ReadBigEndian32(main, 24);
        if (recordCount > kMaxIndexRecords) return false;

        // Without TAGX, one control byte and no tags are assumed, so entries keep only names.
        uint32_t controlByteCount = 1;
        std::vector<Tag> tags;
        const uint64_t tagx = ReadBigEndian32(main, 4);
        if (tagx < main.size() && HasTag(main, tagx, "TAGX")) {
            controlByteCount = U32At(main, tagx + 8);
            // The block's length at +4 bounds the 4-byte tag entries starting at +12.
            const uint64_t blockEnd = tagx + U32At(main, tagx + 4);
            for (uint64_t at = tagx + 12; at + 4 <= blockEnd && at + 4 <= main.size(); at += 4) {
                const auto* p = reinterpret_cast<const unsigned char*>(main.data()) + at;
                tags.push_back({p[0], p[1], p[2], p[3]});
            }
        }

        const uint32_t cncxCount = std::min(ReadBigEndian32(main, 52), kMaxCncxRecords);
        for (uint32_t k = 0; k < cncxCount; ++k) {
            // CNCX records follow the index records. Each string is a forward-number length and
            // its bytes, keyed by its offset plus 0x10000 times k: offset 0x20 in the second
            // record gives 0x10020. An overrunning length ends that record.
            const std::string rec = db.ReadRecord(static_cast<int>(int64_t(indexRecord) + recordCount + 1 + k));
            size_t pos = 0;
            while (pos < rec.size()) {
                const size_t at = pos;
                const uint32_t length = ReadForwardNumber(rec, pos);
                if (length > rec.size() - pos) break;
                cncx[uint32_t(at) + 0x10000 * k] = DecodeCodePage(rec.substr(pos, length), codePage);
                pos += length;
            }
        }

        // Index records follow the main record; reading stops once kMobiMaxIndexEntries entries
        // exist, and no entries still returns true.
        for (uint32_t r = 1; r <= recordCount && entries.size() < kMobiMaxIndexEntries; ++r)
            ReadIndexRecord(db.ReadRecord(static_cast<int>(int64_t(indexRecord) + r)), controlByteCount, tags,
                            entries);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
