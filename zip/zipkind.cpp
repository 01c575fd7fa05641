// Zip package classification over a directory; the file-based entry point lives with ZipReader.
#include "zip/zipkind.h"

#include <cstring>

#include "markup/textutil.h"

namespace {

bool Contains(const std::string& s, const char* needle) {
    // Passes the needle's length explicitly, so the whole head is searched even when it contains
    // zero bytes.
    return s.find(needle, 0, std::strlen(needle)) != std::string::npos;
}

bool EndsWith(const std::wstring& s, const wchar_t* suffix) {
    const size_t n = std::wcslen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

} // namespace

FileKind ClassifyZipHead(const std::string& head) {
    // The size tests match the needle lengths, 8 + 20 and 8 + 39 bytes. A needle only matches when
    // the entry name "mimetype" is directly followed by its stored content.
    if (head.size() >= 28 && Contains(head, "mimetypeapplication/epub+zip")) return KindEpub;
    if (head.size() >= 47 && Contains(head, "mimetypeapplication/vnd.oasis.opendocument.text")) return KindOffice;
    return KindNone;
}

FileKind ClassifyZipEntries(const std::vector<ZipEntry>& entries,
                            const std::function<bool(const ZipEntry&, std::string&, uint64_t)>& extract) {
    bool imageSeen = false;
    bool typedPackage = false; // an Office or other typed package, never a comic
    for (const ZipEntry& entry : entries) {
        // Names pass through AsciiLower before comparison, and every literal below is lower case.
        const std::wstring name = AsciiLower(entry.name);
        // The first decisive entry in directory order wins. Spreadsheet and presentation parts
        // only block the comic result.
        if (name == L"word/document.xml") return KindOffice;
        if (name == L"xl/workbook.xml" || name == L"ppt/presentation.xml") {
            typedPackage = true;
        } else if (name == L"mimetype") {
            std::string type;
            // A mimetype entry that cannot be read, or that names another type, still marks the
            // package as typed.
            if (extract(entry, type, 100) && type.size() >= 17 && Contains(type, "opendocument.text"))
                return KindOffice;
            typedPackage = true;
        } else if (name == L"meta-inf/container.xml") {
            return KindEpub;
        } else if (name == L"fb3/body.xml") {
            return KindFb2;
        } else if (name.size() > 4 && EndsWith(name, L".fb2")) {
            return KindFb2;
        } else {
            // The extension is whatever follows the last dot, so "a.tar.png" counts as png and a
            // name without a dot has none.
            const size_t dot = name.rfind(L'.');
            const std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
            if (ext == L"jpg" || ext == L"jpeg" || ext == L"png" || ext == L"gif" || ext == L"webp" || ext == L"bmp")
                imageSeen = true;
        }
    }
    // A comic needs at least one image and no typed-package marker anywhere in the directory.
    return imageSeen && !typedPackage ? KindComic : KindNone;
}
