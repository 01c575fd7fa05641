// PalmDatabase::Open over a Windows file: positional reads through the database's own handle.
#include <windows.h>

#include <memory>

#include "readers/palmdb.h"

// The shared_ptr closes the handle when the last copy of the read function is destroyed, so the
// handle lives as long as the database keeps it; the early return after a failed size query closes
// it too.
bool PalmDatabase::Open(const std::wstring& path) {
    Close();
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::shared_ptr<void> file(h, CloseHandle);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return false;
    auto readAt = [file](uint64_t offset, void* buffer, size_t count) {
        char* out = static_cast<char*>(buffer);
        while (count > 0) {
            OVERLAPPED ov = {};
            // The OVERLAPPED offset makes every ReadFile positional, so reads need no shared file
            // pointer.
            ov.Offset = static_cast<DWORD>(offset);
            ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
            // Each call asks for at most 1 GiB so the count fits a DWORD; short reads loop on, and
            // a zero-byte read (end of file) fails the whole read.
            const DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
            DWORD got = 0;
            if (!ReadFile(file.get(), out, want, &got, &ov) || got == 0) return false;
            out += got;
            offset += got;
            count -= got;
        }
        return true;
    };
    return OpenSource(size.QuadPart, std::move(readAt));
}
