// OfficePackage over a file on disk: the ZIP reader's file with positioned reads.
#include "office/package.h"

bool OfficePackage::Open(const std::wstring& path) {
    nameIndex.clear();
    if (!zip.Open(path)) return false;
    Attach(uint64_t(zip.fileSize), [this](uint64_t offset, void* buffer, size_t count) {
        return offset <= uint64_t(INT64_MAX) && zip.ReadAt(int64_t(offset), buffer, count);
    });
    return true;
}
