// An open PDF file as the reader sees it: header, cross-reference data (classic tables, cross-reference streams,
// hybrid files, incremental updates), the rebuild scan for damaged files, indirect objects read on demand and
// cached, object streams, raw stream data and the standard security handler.
//
// Every read is bounded (windows, caps, depth limits); a damaged file yields what can be read, never a crash,
// a hang or an unbounded allocation. Nothing throws out of this class; running out of memory is a failure.
// This header holds no Windows types; file access lives in file_io.cpp, the CNG primitives in crypto_cng.cpp.
#pragma once

#include <cstdint>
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

    Obj GetObject(int64_t number);
    Obj Resolve(const Obj& object);
    Obj GetResolved(const Obj& dictionary, std::string_view key) { return Resolve(dictionary.Get(key)); }
    // Raw (still encoded, still encrypted) bytes of a stream object.
    bool ReadRawStream(const Obj& stream, std::string& out);
    // Up to `length` bytes at `offset`, cut at the end of the file.
    std::string ReadAt(int64_t offset, int64_t length);

    bool Reconstruct();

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
    std::vector<XrefEntry> xref;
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

    // Highest object number (exclusive) that the table takes for this file.
    int64_t ObjectNumberLimit() const;

private:
    bool OpenHandle(const std::wstring& path);
    void CloseHandle();
    bool ReadFully(int64_t offset, void* buffer, size_t length);
    bool DecryptBytesInner(std::string& bytes, int64_t objectNumber, int32_t generation, int kind) const;

    bool OpenInner(const std::wstring& path, std::string& errorWord);
    bool ReadXref(int64_t offset, int depth);
    bool ReadClassicTable(int64_t offset, int64_t tableStart, int depth);
    bool ParseXrefStream(const Obj& stream);
    Obj ReadObjectAt(int64_t offset, int64_t expectedNumber);
    Obj ReadFromObjectStream(int64_t streamNumber, uint32_t index, int64_t objectNumber);
    Obj LoadObject(int64_t number);
    bool MergeEntry(int64_t number, const XrefEntry& entry);
    void ResolveCatalog();
};

} // namespace pdf
