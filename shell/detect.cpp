/*
 * Decides how a file is opened, from its first bytes and, failing that, its extension.
 * ReadFileHead fills up to 1024 bytes. DetectFromHead then tests in a fixed order: container
 * signatures at fixed offsets, then marker strings anywhere in the head, then the extension.
 * DetectFileKind chains the two with the zip package classifier, and nothing is kept between
 * calls.
 */
#include "shell/detect.h"

#include <windows.h>

#include <cstring>

#include "markup/textutil.h"
#include "shell/handles.h"
#include "zip/zipkind.h"

namespace {

bool Contains(const std::string& head, const char* needle) {
    // The head is searched as a whole, embedded zero bytes included.
    return head.find(needle, 0, std::strlen(needle)) != std::string::npos;
}

bool StartsWith(const std::string& head, const char* bytes, size_t n) {
    return head.size() >= n && std::memcmp(head.data(), bytes, n) == 0;
}

} // namespace

FileKind DetectFromHead(const std::string& head, const std::wstring& path, ZipClassifier zipClassifier) {
    const size_t n = head.size();
    // Containers recognised by a signature at a fixed offset come first, so that a
    // member or a page that merely mentions "%PDF-" does not turn the whole file into a PDF.
    if (n >= 4 && StartsWith(head, "PK\x03\x04", 4)) return zipClassifier ? zipClassifier(path, &head) : KindNone;
    if (n >= 7 && StartsWith(head, "Rar!\x1A\x07", 6)) return KindComic;
    if (n >= 6 && StartsWith(head, "7z\xBC\xAF\x27\x1C", 6)) return KindComic;
    // The eight bytes at offset 60 hold a type field, so 68 bytes are needed before they are read.
    if (n >= 68) {
        std::string type = head.substr(60, 8);
        if (type == "BOOKMOBI" || type == "TEXtREAd" || type == "PNRdPPrs") return KindMobi;
    }
    if (n >= 262 && head.compare(257, 5, "ustar") == 0) return KindComic;

    // A marker counts anywhere within the head: "%PDF-" at byte 300 still gives a PDF, provided no
    // container signature matched first.
    if (n >= 5 && Contains(head, "%PDF-")) return KindPdf;
    if (n >= 12 && Contains(head, "<FictionBook")) return KindFb2;
    if (n >= 5 && Contains(head, "{\\rtf")) return KindOffice;

    size_t dot = path.rfind(L'.');
    // The extension is lowercased, so "HTM" matches; a name without a dot has no extension.
    std::wstring ext = dot == std::wstring::npos ? std::wstring() : AsciiLower(path.substr(dot + 1));
    if (ext == L"fb2" && n >= 5 && Contains(head, "<?xml")) return KindFb2;
    if (ext == L"html" || ext == L"htm" || ext == L"xhtml") return KindHtml;
    return KindNone;
}

bool ReadFileHead(const std::wstring& path, std::string& head) {
    head.clear();
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    char buf[1024];
    DWORD got = 0;
    // A failed read leaves an empty head but still returns true, so only the extension can decide.
    if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) got = 0;
    head.assign(buf, got);
    return true;
}

FileKind DetectFileKind(const std::wstring& path) {
    std::string head;
    if (!ReadFileHead(path, head)) return KindNone;
    return DetectFromHead(head, path, ClassifyZipPackage);
}
