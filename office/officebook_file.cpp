// OfficeBook on disk: sniffing the file, running the importer of its format, and the package
// thumbnail for the shell.
#include <windows.h>

#include <algorithm>
#include <new>

#include "office/docx.h"
#include "office/odt.h"
#include "office/officebook.h"
#include "office/rtf.h"

namespace {

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// The file name without its folder and without its last extension.
std::wstring FileStem(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring stem = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = stem.rfind(L'.');
    if (dot != std::wstring::npos) stem.resize(dot);
    return stem;
}

// Runs the RTF importer over the file (at most kOfficeMainPartMaxBytes of it) read in pieces, so that the
// file is never held whole beside what it becomes; false when it cannot be read.
bool ReadRtfFile(const std::wstring& path, RtfReader& reader) {
    HandleCloser file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE || GetFileType(file.handle) != FILE_TYPE_DISK) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.handle, &size) || size.QuadPart <= 0) return false;
    uint64_t left = std::min<uint64_t>(uint64_t(size.QuadPart), kOfficeMainPartMaxBytes);
    constexpr size_t kPiece = size_t(4) << 20;
    std::string bytes; // what the reader left over, then the next piece
    bool any = false;
    while (left > 0 && !reader.cut) {
        // A word longer than a piece makes the next read larger, so that it is scanned a few times only.
        const size_t want = size_t(std::min<uint64_t>(left, std::max(kPiece, bytes.size())));
        const size_t kept = bytes.size();
        bytes.resize(kept + want);
        DWORD got = 0;
        if (!ReadFile(file.handle, bytes.data() + kept, DWORD(want), &got, nullptr)) return false;
        bytes.resize(kept + got);
        if (got == 0) break;
        any = true;
        left -= got;
        const size_t used = reader.ReadPiece(bytes, left == 0);
        bytes.erase(0, used);
    }
    if (!any) return false;
    if (!bytes.empty() && !reader.cut) reader.ReadPiece(bytes, true);
    reader.Finish();
    return true;
}

} // namespace

bool ReadFileHead(const std::wstring& path, std::string& out, uint64_t limit) {
    out.clear();
    HandleCloser file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) return false;
    // A name can lead to a pipe, a console or a serial port, whose reads may block for ever.
    if (GetFileType(file.handle) != FILE_TYPE_DISK) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.handle, &size) || size.QuadPart <= 0) return false;
    uint64_t count = uint64_t(size.QuadPart) < limit ? uint64_t(size.QuadPart) : limit;
    if (count > 0xFFFFFFFEull) count = 0xFFFFFFFEull; // one read call
    out.resize(size_t(count));
    DWORD got = 0;
    const bool ok = ReadFile(file.handle, out.data(), DWORD(count), &got, nullptr) != 0;
    out.resize(ok ? size_t(got) : 0);
    return ok && !out.empty();
}

bool OfficeBook::Open(const std::wstring& path) {
    std::string head;
    if (!ReadFileHead(path, head, 64)) return false;
    OfficeContent content;
    if (head.size() >= 5 && head.find("{\\rtf") != std::string::npos) {
        // RTF, even when the file is also a ZIP; a longer file is read up to the cap.
        RtfReader reader(content);
        if (!ReadRtfFile(path, reader)) return false;
        kindLabel = L"RTF";
    } else {
        if (head.size() < 4 || head.compare(0, 4, "PK\x03\x04", 4) != 0) return false;
        if (!package.Open(path)) return false;
        zipBased = true;
        if (package.Has(L"content.xml") && package.Has(L"mimetype")) {
            OdtReader reader(package, content);
            if (!reader.Read()) return false;
            kindLabel = L"ODT";
        } else {
            DocxReader reader(package, content);
            if (!reader.Read()) return false;
            kindLabel = L"DOCX";
        }
    }
    title = content.title;
    authors = content.author;
    metadata = content.metadata;
    BuildChapters(content, FileStem(path));
    return true;
}

std::unique_ptr<Book> OpenOfficeBook(const std::wstring& path) noexcept {
    try {
        auto book = std::make_unique<OfficeBook>();
        if (!book->Open(path)) return nullptr;
        return book;
    } catch (...) {
        // Out of memory while importing, or any other failure: no book.
        return nullptr;
    }
}

bool GetOfficeThumbnail(const std::wstring& path, std::string& out) noexcept {
    try {
        out.clear();
        OfficePackage package;
        if (!package.Open(path)) return false;
        for (const wchar_t* name : {L"docProps/thumbnail.jpeg", L"docProps/thumbnail.jpg", L"docProps/thumbnail.png",
                                    L"Thumbnails/thumbnail.png"})
            if (package.Read(name, out, kOfficeThumbnailMaxBytes) && !out.empty()) return true;
        out.clear();
        return false;
    } catch (...) {
        std::string().swap(out);
        return false;
    }
}
