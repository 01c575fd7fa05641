// ZipReader: the byte-level walk and extraction of zip/zipdir.cpp bound to a file with positioned reads.
#include "zip/zipreader.h"

#include <windows.h>

#include "zip/zipdir.h"
#include "zip/zipkind.h"

namespace {

std::wstring DecodeName(const char* bytes, size_t length, bool utf8) {
    if (length == 0) return std::wstring();
    const UINT codePage = utf8 ? CP_UTF8 : 437;
    // The first call measures the UTF-16 length and the second fills the string. When Windows
    // cannot convert the bytes (n <= 0), the portable decoder is used instead.
    const int n = MultiByteToWideChar(codePage, 0, bytes, int(length), nullptr, 0);
    if (n <= 0) return DecodeZipNamePortable(bytes, length, utf8);
    std::wstring name(size_t(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes, int(length), name.data(), n);
    return name;
}

} // namespace

bool ZipReader::Open(const std::wstring& path) {
    entries.clear();
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Stored before the validity check so that Close and the destructor see this handle. A handle
    // left open by a later failure in Open is closed there.
    file = h;
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return false;
    fileSize = size.QuadPart;
    // Below 22 bytes no end record can exist.
    if (fileSize < 22) return false;
    return ReadZipDirectory(
        uint64_t(fileSize),
        [this](uint64_t offset, void* buffer, size_t count) {
            // ReadAt takes a signed offset, so larger offsets are refused instead of turning
            // negative.
            return offset <= uint64_t(INT64_MAX) && ReadAt(int64_t(offset), buffer, count);
        },
        DecodeName, entries);
}

bool ZipReader::ReadAt(int64_t offset, void* buffer, size_t count) {
    // The range is checked against fileSize in 64 bits before any read. A count of 0 then succeeds
    // without touching the file.
    if (file == INVALID_HANDLE_VALUE || offset < 0 || offset > fileSize || uint64_t(count) > uint64_t(fileSize - offset))
        return false;
    if (count == 0) return true;
    if ((uint64_t(count) >> 32) != 0) return false; // one ReadFile reads below 4 GiB
    // Passing the offset through OVERLAPPED makes each read positioned, so it does not depend on
    // the handle's file pointer.
    OVERLAPPED ov = {};
    ov.Offset = DWORD(uint64_t(offset) & 0xFFFFFFFFu);
    ov.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    DWORD got = 0;
    if (!ReadFile(file, buffer, DWORD(count), &got, &ov)) return false;
    // A short read fails, for example when the file shrank after Open.
    return got == count;
}

bool ZipReader::ExtractEntry(const ZipEntry& entry, std::string& out, uint64_t maxBytes) {
    out.clear();
    // After a failed Open, or with no Open at all, the handle here may be INVALID_HANDLE_VALUE.
    if (file == INVALID_HANDLE_VALUE) return false;
    return ExtractZipEntry(
        uint64_t(fileSize),
        [this](uint64_t offset, void* buffer, size_t count) {
            return offset <= uint64_t(INT64_MAX) && ReadAt(int64_t(offset), buffer, count);
        },
        entry, out, maxBytes);
}

void ZipReader::Close() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // Resetting the handle makes a second Close, or the destructor after Close, do nothing.
    file = INVALID_HANDLE_VALUE;
    entries.clear();
    entries.shrink_to_fit();
}

FileKind ClassifyZipPackage(const std::wstring& path, const std::string* head) {
    std::string ownHead;
    if (!head) {
        if (!ReadFileHead(path, ownHead)) return KindNone;
        head = &ownHead;
    }
    try {
        // The head test answers stored-mimetype packages without reading the directory.
        const FileKind fromHead = ClassifyZipHead(*head);
        if (fromHead != KindNone) return fromHead;
        ZipReader zip;
        // The reader's destructor closes the file on every return path, including a failed Open.
        if (!zip.Open(path) || zip.entries.empty()) return KindNone;
        return ClassifyZipEntries(zip.entries, [&zip](const ZipEntry& e, std::string& out, uint64_t max) {
            return zip.ExtractEntry(e, out, max);
        });
    } catch (...) {
        // Exceptions, for example from allocation, yield KindNone.
        return KindNone;
    }
}
