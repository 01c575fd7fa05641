// The Palm database container of MOBI, AZW3, PalmDOC and PNRd books and the MOBI family's structures inside it:
// the header record (PalmDOC fields, MOBI header, EXTH), the text records (none, PalmDOC LZ77 or HUFF/CDIC
// compression, with their trailing entries) and the INDX indexes. Every number is big-endian; a field beyond the
// end of its record reads as 0. Nothing here uses Windows headers: the file is read through a positional read
// function, so the layer also builds natively for the fuzzers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Reads exactly `count` bytes at `offset`; false when that is not possible.
using PalmReadFn = std::function<bool(uint64_t offset, void* buffer, size_t count)>;

// A record larger than this reads as empty: no record of a real book comes near it.
constexpr uint32_t kPalmMaxRecordSize = 64u << 20;
// The whole text of a book stops growing past this size.
constexpr size_t kMobiMaxTextSize = 0x10000000;
// An index keeps at most this many entries.
constexpr size_t kMobiMaxIndexEntries = 200000;
// Record reads of one task (opening a book, loading a chapter, finding the cover) take at most this many
// times the file's size, plus kPalmReadBudgetSlack: a real book reads each record about once, while a record
// table whose records overlap could make every read cover the file again.
constexpr uint64_t kPalmReadBudgetFactor = 8;
constexpr uint64_t kPalmReadBudgetSlack = 1u << 20;
// One decoded HUFF/CDIC phrase holds at most this much; all decoded phrases together at most kHuffMaxPhraseTotal.
constexpr size_t kHuffMaxPhraseSize = 64u << 10;
constexpr size_t kHuffMaxPhraseTotal = 64u << 20;

class PalmDatabase {
public:
    PalmDatabase() = default;
    ~PalmDatabase() { Close(); }
    PalmDatabase(const PalmDatabase&) = delete;
    PalmDatabase& operator=(const PalmDatabase&) = delete;

    // Opens a file (shared for reading, writing and deleting by others) and reads the header and record list.
    bool Open(const std::wstring& path);
    // The same over any source of `size` bytes (tests, fuzzers); the file-based Open uses it too.
    bool OpenSource(int64_t size, PalmReadFn readAt);
    // Releases the file and forgets the records; runs again harmlessly.
    void Close();

    int RecordCount() const { return recordOffsets.empty() ? 0 : static_cast<int>(recordOffsets.size()) - 1; }
    // Bytes of a record; empty when the index is out of range, the next record starts before this one, the
    // record is larger than kPalmMaxRecordSize, or the read budget is spent.
    std::string ReadRecord(int index) const;
    // The first min(count, record size) bytes of a record, under the same conditions.
    std::string ReadRecordHead(int index, uint32_t count) const;
    // Starts a new task's budget of record reads (OpenSource starts the first).
    void RenewReadBudget() const;
    // Takes `bytes` from the budget; false, and the budget spent, when they are not left.
    bool TakeReadBudget(uint64_t bytes) const;
    // min(count, size - offset) bytes at offset; empty for an offset outside the file or a failed read.
    std::string ReadAt(int64_t offset, int64_t count) const;
    // The same into `out`, whose memory is reused; false (and `out` empty) when nothing was read.
    bool ReadInto(int64_t offset, int64_t count, std::string& out) const;

    std::string typeCreator; // the 8 bytes at offset 60, e.g. "BOOKMOBI"
    std::string name;        // database name: up to the first NUL, trailing spaces removed
    int64_t fileSize = 0;
    // One file offset per record, then the file size (0xFFFFFFFF from 4 GiB on).
    std::vector<uint32_t> recordOffsets;

private:
    PalmReadFn readAt_; // owns the file handle when Open made one
    mutable uint64_t readBudget_ = 0;
};

struct MobiHeader {
    int baseRecord = 0;
    uint16_t compression = 1; // 1 none, 2 PalmDOC, 17480 HUFF/CDIC
    uint16_t textRecordCount = 0;
    uint16_t encryption = 0;
    uint32_t textLength = 0;
    int codePage = 1252;
    int version = 6;
    int firstImageRecord = -1;
    uint32_t huffRecord = 0;
    uint32_t huffRecordCount = 0;
    uint16_t extraRecordDataFlags = 0;
    int ncxIndexRecord = -1;
    int fragmentIndexRecord = -1;
    int skeletonIndexRecord = -1;
    int fdstRecord = -1;
    std::wstring fullName;
    std::map<uint32_t, std::vector<std::string>> exth;

    // The first 4 bytes of the first EXTH record of `type`; 0xFFFFFFFF when there is none or it is shorter.
    uint32_t ExthNumber(uint32_t type) const;
    // The first EXTH record of `type` in the header's code page; empty when there is none.
    std::wstring ExthString(uint32_t type) const;
};

struct MobiIndexEntry {
    std::string name; // as stored
    std::map<uint32_t, std::vector<uint32_t>> tags;
};

constexpr uint16_t kMobiCompressionNone = 1;
constexpr uint16_t kMobiCompressionPalmDoc = 2;
constexpr uint16_t kMobiCompressionHuff = 17480;

uint32_t ReadBigEndian32(const std::string& bytes, size_t pos);
uint16_t ReadBigEndian16(const std::string& bytes, size_t pos);
std::wstring DecodeCodePage(const std::string& bytes, int codePage);

// False only for a record below 16 bytes; a missing or short MOBI header leaves the defaults.
bool ParseMobiHeader(const std::string& record, int baseRecord, MobiHeader& out);

// Appends the decompressed bytes of one PalmDOC record; back references reach across records.
void DecompressPalmDoc(const std::string& record, std::string& text);
// The same from `at` on (the text's length so far); returns the new length. The text's size may run ahead of
// it, as room for the next record: the caller cuts it at the end.
size_t DecompressPalmDoc(const std::string& record, std::string& text, size_t at);

// Cuts the trailing entries that the extra record data flags announce from the end of a text record.
void StripTrailingEntries(std::string& record, uint16_t flags);

class HuffDecoder {
public:
    // Zero bytes that follow a text record handed to Decode: the bit reader loads 8 bytes at a time.
    static constexpr size_t kPadding = 8;

    bool Load(const PalmDatabase& db, int huffRecord, int recordCount);
    // Decodes the text record in `padded` (its last kPadding bytes are zeros, not part of it) into `text` from
    // `at` on and returns the text's new length; stops where the text passes `textLimit` bytes. The text's size
    // may run ahead of that length, as room for the next record: the caller cuts it at the end.
    size_t Decode(const std::string& padded, std::string& text, size_t at);

    size_t textLimit = kMobiMaxTextSize;
    // Set once the decoded phrases outgrow their budget: the book's text ends there.
    bool exhausted = false;

private:
    struct Code {
        int length = 0;
        bool terminal = false;
        uint32_t maxCode = 0;
    };
    // A code's length and phrase as its first kLookupBits bits fix them; length 0 for longer codes.
    struct Lookup {
        uint32_t index = 0;
        uint32_t length = 0;
    };
    // A phrase's bytes in store_: as the dictionary holds them until it is decoded, then expanded.
    struct Phrase {
        size_t offset = 0;
        uint32_t length = 0;
        bool decoded = false;
        bool busy = false;
    };
    static constexpr int kLookupBits = 12;

    // The phrase index and length of the code in the top bits of `code`.
    Lookup Resolve(uint32_t code) const;
    size_t Run(const unsigned char* bits, size_t size, std::string& text, size_t at, int depth);
    // Decodes a phrase in place; false once the phrases' budget is spent.
    bool Expand(Phrase& phrase, int depth);
    void Store(const char* bytes, size_t count);

    Code codes_[256];
    uint32_t minCode_[33] = {};
    uint32_t maxCode_[33] = {};
    std::vector<Lookup> lookup_;
    std::vector<Phrase> dictionary_;
    // The dictionary records' bytes, then each expanded phrase, then a few spare bytes, so phrases can be copied
    // in fixed-size pieces that run past their ends.
    std::vector<char> store_;
    size_t stored_ = 0;
    size_t decodedTotal_ = 0;
};

// The whole text in the header's code page; false for an unknown compression, an unusable HUFF/CDIC table or
// an empty result.
bool ReadMobiText(const PalmDatabase& db, const MobiHeader& header, std::string& text);

// Appends the entries of an INDX index and its CNCX strings (key: offset in its record + 0x10000 x record).
bool ReadMobiIndex(const PalmDatabase& db, int indexRecord, int codePage, std::vector<MobiIndexEntry>& entries,
                   std::map<uint32_t, std::wstring>& cncx);
