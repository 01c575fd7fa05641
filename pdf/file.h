// An open PDF file as the reader sees it: header, cross-reference data (classic tables, cross-reference streams,
// hybrid files, incremental updates), the rebuild scan for damaged files, indirect objects read on demand and
// cached, object streams, raw stream data and the standard security handler.
//
// Every read is bounded (windows, caps, depth limits); a damaged file yields what can be read, never a crash,
// a hang or an unbounded allocation. Nothing throws out of this class; running out of memory is a failure.
// This header holds no Windows types; file access lives in file_io.cpp, the CNG primitives in crypto_cng.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/object.h"

namespace pdf {

struct XrefEntry {
    uint8_t kind = 0;        // 0 none, 1 at a file offset, 2 inside an object stream
    uint16_t generation = 0; // kind 1
    uint32_t index = 0;      // kind 2: position inside the object stream
    int64_t offset = 0;      // kind 1: file offset of the header; kind 2: number of the object stream
};

// The cross-reference table: one entry per object number below 0x800000. Low numbers live in an array indexed by
// number, numbers far beyond the count of entries in an ordered map, so memory follows the entries present rather
// than the highest number a file names.
class XrefTable {
public:
    // One past the highest object number with an entry; 0 when there is none.
    size_t size() const { return end_; }
    bool empty() const { return count_ == 0; }
    // Number of entries present.
    size_t Count() const { return count_; }
    // The entry of `number`; one of kind 0 when there is none.
    const XrefEntry& operator[](size_t number) const;
    // Stores `entry` in an empty slot; false when the slot is filled or the number is out of range.
    bool Add(int64_t number, const XrefEntry& entry);
    // Stores `entry`, replacing what the slot held.
    void Put(int64_t number, const XrefEntry& entry);
    // Room in the array for numbers up to `highest` ahead of adding `listed` entries, where the array would grow to
    // take them one by one as well.
    void Reserve(int64_t highest, size_t listed);
    // Drops every entry of one kind.
    void RemoveKind(uint8_t kind);
    // Bytes held by the table (its arrays and map nodes).
    size_t MemoryBytes() const;
    // Calls f(number, entry) for each entry present, in number order.
    template <class F>
    void ForEach(F&& f) const
    {
        for (size_t n = 0; n < dense_.size(); ++n)
            if (dense_[n].kind != 0) f(static_cast<int64_t>(n), dense_[n]);
        for (const auto& [n, e] : sparse_) f(static_cast<int64_t>(n), e);
    }
    void clear();
    void swap(XrefTable& other) noexcept;

private:
    XrefEntry* Slot(int64_t number);
    void Grow(size_t size); // the array to `size` slots, taking the map's entries below it

    std::vector<XrefEntry> dense_;
    std::map<int32_t, XrefEntry> sparse_; // numbers at or above dense_.size()
    size_t count_ = 0;
    size_t end_ = 0;
};

// Process-wide tallies of the reader's costly steps, read by tests and benchmarks.
struct ReaderCounters {
    std::atomic<int64_t> objectStreamDecodes{0}; // object streams read and decoded
    std::atomic<int64_t> predictorBytes{0};      // bytes walked by the PNG and TIFF predictors
    std::atomic<size_t> xrefStreamPeak{0};       // largest buffer a cross-reference stream was decoded into
};
ReaderCounters& Counters();

struct ObjectStream {
    std::vector<std::pair<int32_t, int32_t>> objects; // (object number, offset in data with /First added)
    std::string data;
    std::unordered_map<int32_t, int32_t> byNumber; // first offset of each number, built when an index is wrong
};

// Kinds of data for decryption.
constexpr int kStreamData = 0;
constexpr int kStringData = 1;

// Digest algorithms of HashBytes.
enum class Hash { Md5, Sha256, Sha384, Sha512 };

// CNG primitives (crypto_cng.cpp). Empty results on failure.
std::string HashBytes(Hash algorithm, const std::string& bytes);
std::string AesCbc(const std::string& key, const std::string& iv, const std::string& input, bool decrypt);
// Password conversions for the security handler: Windows-1252 (revisions 2-4) and UTF-8 (revisions 5-6).
std::string PasswordTo1252(const std::wstring& password);
std::string PasswordToUtf8(const std::wstring& password);

void Rc4Crypt(const std::string& key, std::string& bytes);
// ISO 32000-2 algorithm 2.B; 32 bytes, or empty on failure.
std::string Revision6Hash(const std::string& password, const std::string& salt, const std::string& userKey);
// Overwrites a secret before its memory is released.
void Wipe(std::string& secret);

class File {
public:
    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens and indexes the file. On failure `errorWord` is "open", "size", "no PDF" or "damaged". Success does
    // not mean the password was right: see `encrypted` and `authorised`.
    bool Open(const std::wstring& path, std::string& errorWord, const std::wstring& password);
    // The same for the bytes of a file held in memory; the File keeps them for its reads.
    bool OpenBytes(std::string bytes, std::string& errorWord, const std::wstring& password);

    Obj GetObject(int64_t number);
    // An object for a look at its entries: the cached object when there is one; else, for a dictionary at a file
    // offset, a shallow read of it (see Lexer::shallow) that is not kept, with `shallow` set; else GetObject.
    Obj PeekObject(int64_t number, bool& shallow);
    Obj Resolve(const Obj& object);
    Obj GetResolved(const Obj& dictionary, std::string_view key) { return Resolve(dictionary.Get(key)); }
    // Raw (still encoded, still encrypted) bytes of a stream object.
    bool ReadRawStream(const Obj& stream, std::string& out);
    // Up to `length` bytes at `offset`, cut at the end of the file.
    std::string ReadAt(int64_t offset, int64_t length);
    // The same bytes without a copy of their own: a view into the memory source, or into the block read from the
    // disk that the view keeps alive (reads near each other share one block). Empty when nothing can be read.
    struct ByteView {
        std::string_view bytes;
        std::shared_ptr<const void> keep;
    };
    ByteView View(int64_t offset, int64_t length);

    bool Reconstruct();

    // Writes what the reader sees as a new unencrypted PDF file into `out` (cleancopy.cpp): classic table, flat page
    // tree, no object or cross-reference streams; with `repair`, the colour operators of soft-mask groups rewritten
    // (counted in `fixedCount`; no copy when none can be). False when not authorised, out of memory, beyond 1 GiB.
    bool WriteCleanCopy(std::string& out, bool repair, int* fixedCount);

    // Security handler (security.cpp).
    bool Authenticate(std::string& errorWord);
    std::string ObjectKey(int64_t objectNumber, int32_t generation, bool aes) const;
    bool DecryptBytes(std::string& bytes, int64_t objectNumber, int32_t generation, int kind) const;
    void DecryptObjectStrings(Obj& object, int64_t objectNumber, int32_t generation) const;
    bool DecryptStreamData(const Obj& stream, std::string& bytes) const;

    bool encrypted = false;
    bool authorised = true;
    Obj trailer;
    Obj catalog;
    void* handle = nullptr; // the platform's file handle (file_io.cpp)
    int64_t fileSize = 0;
    int64_t headerOffset = 0;
    XrefTable xref;
    std::unordered_map<int64_t, Obj> objectCache;
    std::unordered_map<int64_t, std::shared_ptr<ObjectStream>> objectStreamCache;
    int loadDepth = 0;
    std::string fileKey;
    int version = 0;
    int revision = 0;
    bool streamAes = false;
    bool stringAes = false;
    bool streamIdentity = false;
    bool stringIdentity = false;
    bool revisionAtLeast5 = false;
    bool encryptMetadata = true;
    std::wstring password;
    int encryptObjectNumber = -1;

    // Beyond the record above: whether the rebuild scan made the table, and the bookkeeping that keeps the
    // cross-reference chain finite.
    bool rebuilt = false;
    std::unordered_set<int64_t> sectionsRead;
    int sectionCount = 0;

private:
    bool OpenHandle(const std::wstring& path);
    void CloseHandle();
    bool ReadFully(int64_t offset, void* buffer, size_t length);
    bool OpenPlatformHandle(const std::wstring& path);
    void ClosePlatformHandle();
    bool ReadPlatform(int64_t offset, void* buffer, size_t length);
    std::string memory; // the file's bytes when opened with OpenBytes
    bool fromMemory = false;
    // The last block read from the disk for View; its buffer is used again once no view holds it.
    struct Block {
        std::unique_ptr<char[]> data; // room for the largest block kept
        size_t size = 0;
    };
    std::shared_ptr<Block> block;
    int64_t blockOffset = 0;
    bool DecryptBytesInner(std::string& bytes, int64_t objectNumber, int32_t generation, int kind) const;

    bool OpenInner(const std::wstring& path, std::string& errorWord);
    bool ReadXref(int64_t offset, int depth);
    bool ReadClassicTable(int64_t offset, int64_t tableStart, int depth);
    bool ParseXrefStream(const Obj& stream);
    Obj ReadObjectAt(int64_t offset, int64_t expectedNumber, bool shallow = false);
    Obj ReadFromObjectStream(int64_t streamNumber, uint32_t index, int64_t objectNumber);
    Obj LoadObject(int64_t number);
    bool MergeEntry(int64_t number, const XrefEntry& entry);
    void ResolveCatalog();
    void DropCaches();
    // The rebuild's object-stream step over `rebuildObjectStreams` (rebuild.cpp).
    void TakeObjectStreams();
    std::shared_ptr<ObjectStream> DecodeObjectStream(int64_t streamNumber);
    // Parses, within one budget per open file, the objects of a freshly decoded stream that the table places there
    // (all but `askedNumber`) into `objectCache`; `complete` tells whether every one of them fitted.
    void ParseAhead(int64_t streamNumber, ObjectStream& os, int64_t askedNumber, bool& complete);

    LexerScratch lexerScratch;                 // shared by the lexers of object reads, one after the other
    std::vector<int64_t> rebuildObjectStreams; // object streams the rebuild scan found, in file order
    std::vector<int64_t> streamsLoading;       // object streams being decoded (a stream is never entered twice)
    size_t objectStreamBytes = 0;              // decoded bytes held by objectStreamCache
    size_t parsedAheadBytes = 0;               // estimated size of the objects parsed ahead of being asked for
    int64_t refusedLoads = 0;                  // re-entries into a stream being decoded, refused so far
};

} // namespace pdf
