// ZIP reader: random access to the members of a zip file on disk.
//
// Reads the central directory once when the file is opened (ZIP64 included), keeps the entry list in memory and
// extracts single entries on request, stored or deflated, optionally only up to a byte limit. The one zip
// implementation of the program: comics, file-kind detection and the EPUB, FB2/FB3 and Office readers use it.
//
// The directory walk and the extraction work over a read function (zip/zipdir.h) and build without Windows
// headers; ZipReader binds them to a file opened with positioned reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipEntry {
    std::wstring name;          // path inside the archive, UTF-16, every '\' replaced by '/'
    uint64_t localHeaderOffset = 0;
    uint64_t compressedSize = 0;   // from the central directory (ZIP64 value when present)
    uint64_t uncompressedSize = 0; // from the central directory (ZIP64 value when present)
    uint16_t method = 0;           // 0 stored, 8 deflate; others are listed but cannot be extracted
    uint16_t flags = 0;            // bit 0 encrypted, bit 11 UTF-8 name
    // Set when the entry's local record is one that an entry before it (by offset, then directory order)
    // already owns, or lies inside that entry's data: such an entry is listed but never extracted.
    bool overlapping = false;
};

class ZipReader {
  public:
    ZipReader() = default;
    ~ZipReader() { Close(); }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Opens the file (shared for reading, writing and deletion) and reads its central directory into
    // `entries`. True when at least one entry was read, also when the directory is damaged part-way.
    bool Open(const std::wstring& path);
    // Reads exactly `count` bytes at `offset`; false when the range leaves the file or the read comes up short.
    bool ReadAt(int64_t offset, void* buffer, size_t count);
    // Fills `out` with the entry's uncompressed data, at most `maxBytes` bytes (UINT64_MAX: the whole entry).
    // A deflated entry that fails after producing bytes gives true with those bytes; an overlapping entry fails.
    // `entry` must come from this reader.
    bool ExtractEntry(const ZipEntry& entry, std::string& out, uint64_t maxBytes);
    // Closes the file and frees the entry list; also after a failed Open.
    void Close();

    std::vector<ZipEntry> entries; // central-directory order, directories included
    void* file = reinterpret_cast<void*>(intptr_t(-1)); // Windows file handle, INVALID_HANDLE_VALUE when closed
    int64_t fileSize = 0;
};
