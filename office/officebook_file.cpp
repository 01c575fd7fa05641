// OfficeBook on disk: sniffing the file, running the importer of its format, and the package
// thumbnail for the shell.
#include <windows.h>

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
        std::string bytes;
        if (!ReadFileHead(path, bytes, kOfficeMainPartMaxBytes)) return false;
        RtfReader reader(content);
        if (!reader.Read(bytes)) return false;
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
