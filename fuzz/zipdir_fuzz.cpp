// Fuzzer for the zip directory walk, entry extraction and package classification over an in-memory archive.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zip/zipdir.h"
#include "zip/zipkind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint64_t fileSize = size;
    // Reads count bytes at offset from the fuzz input. The bound is written as count > fileSize -
    // offset so that a huge offset or count cannot wrap, and a zero count at the very end succeeds
    // without copying.
    ZipReadFn readAt = [&](uint64_t offset, void* buffer, size_t count) {
        if (offset > fileSize || count > fileSize - offset) return false;
        if (count) std::memcpy(buffer, data + offset, count);
        return true;
    };
    std::vector<ZipEntry> entries;
    const bool ok = ReadZipDirectory(fileSize, readAt, DecodeZipNamePortable, entries);
    // Success must come with at least one entry, and failure with none.
    if (ok != !entries.empty()) abort();

    size_t n = 0;
    for (const ZipEntry& e : entries) {
        if (++n > 64) break;
        // Each of the first 64 entries is extracted twice, under a 100-byte cap and uncapped, and
        // the output size is checked against the cap and the entry's declared sizes.
        for (uint64_t maxBytes : {uint64_t(100), UINT64_MAX}) {
            std::string out;
            const bool got = ExtractZipEntry(fileSize, readAt, e, out, maxBytes);
            if (out.size() > maxBytes) abort();
            if (e.uncompressedSize > 0 && e.method == 8 && out.size() > e.uncompressedSize) abort();
            if (e.method == 0 && out.size() > e.compressedSize) abort();
            if (!got && e.method == 0 && !out.empty()) abort();
        }
    }
    ClassifyZipHead(std::string(reinterpret_cast<const char*>(data), size < 1024 ? size : 1024));
    // The classifiers' results go unchecked; the extractor callback reads from the same in-memory
    // buffer.
    ClassifyZipEntries(entries, [&](const ZipEntry& e, std::string& out, uint64_t max) {
        return ExtractZipEntry(fileSize, readAt, e, out, max);
    });
    return 0;
}
