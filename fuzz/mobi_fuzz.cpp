// Fuzzes the PalmDB/MOBI record layer with a database held in memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "readers/palmdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    PalmDatabase db;
    bool open = db.OpenSource(int64_t(size), [&bytes](uint64_t offset, void* out, size_t count) {
        if (offset > bytes.size() || bytes.size() - offset < count) return false;
        std::memcpy(out, bytes.data() + offset, count);
        return true;
    });
    if (!open) return 0;
    MobiHeader header;
    if (!ParseMobiHeader(db.ReadRecord(0), 0, header)) return 0;
    header.ExthString(100);
    header.ExthNumber(201);
    std::string text;
    ReadMobiText(db, header, text);
    std::vector<MobiIndexEntry> entries;
    std::map<uint32_t, std::wstring> cncx;
    ReadMobiIndex(db, header.ncxIndexRecord, header.codePage, entries, cncx);
    ReadMobiIndex(db, header.skeletonIndexRecord, header.codePage, entries, cncx);
    return 0;
}
