/*
 * Reads a whole disk file into a string through one Win32 handle, which a scope guard closes on
 * every return. Before opening, it passes the path to the observer, if one is set; the observer
 * and its context are process-wide globals that SetFileOpenObserver replaces.
 */
#include "readers/fileread.h"

#include <windows.h>

#include <new>

namespace {

FileOpenObserver g_observer = nullptr;
void* g_observerContext = nullptr;

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

} // namespace

void SetFileOpenObserver(FileOpenObserver observer, void* context) {
    g_observer = observer;
    g_observerContext = context;
}

bool ReadWholeFile(const std::wstring& path, std::string& out, uint64_t cap, bool* larger) {
    out.clear();
    if (larger) *larger = false;
    // The observer is told about the path even when the open then fails.
    if (g_observer) g_observer(path, g_observerContext);
    HandleCloser file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) return false;
    // A name can lead to a pipe, a console or a serial port, whose reads may block for ever.
    if (GetFileType(file.handle) != FILE_TYPE_DISK) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.handle, &size) || size.QuadPart < 0) return false;
    const uint64_t bytes = static_cast<uint64_t>(size.QuadPart);
    if (bytes > cap) {
        if (larger) *larger = true;
        return false;
    }
    // One ReadFile call takes a DWORD count, so larger sizes are refused.
    if (bytes > 0xFFFFFFFEull || bytes > SIZE_MAX / 2) return false;
    // An empty file gives true without a read.
    if (bytes == 0) return true;
    try {
        out.resize(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    DWORD got = 0;
    if (!ReadFile(file.handle, out.data(), static_cast<DWORD>(bytes), &got, nullptr) || got != bytes) {
        // Swapping with an empty string frees the buffer, so a failed read leaves out empty.
        std::string().swap(out);
        return false;
    }
    return true;
}
