// Fuzzes the EPUB reader over a package held in memory: the ZIP reader's file binding is replaced by
// one over the input bytes (the directory walk and the extraction are the real ones).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "readers/epub.h"
#include "zip/zipdir.h"

namespace {

std::string input;

bool ReadInput(uint64_t offset, void* out, size_t count) {
    if (offset > input.size() || input.size() - offset < count) return false;
    std::memcpy(out, input.data() + offset, count);
    return true;
}

} // namespace

const wchar_t* Translate(const wchar_t*, const wchar_t* english) { return english; }

bool ZipReader::Open(const std::wstring&) {
    entries.clear();
    file = nullptr;
    fileSize = static_cast<int64_t>(input.size());
    return ReadZipDirectory(input.size(), ReadInput, DecodeZipNamePortable, entries);
}

bool ZipReader::ReadAt(int64_t offset, void* buffer, size_t count) {
    return offset >= 0 && ReadInput(static_cast<uint64_t>(offset), buffer, count);
}

bool ZipReader::ExtractEntry(const ZipEntry& entry, std::string& out, uint64_t maxBytes) {
    out.clear();
    return ExtractZipEntry(input.size(), ReadInput, entry, out, maxBytes);
}

void ZipReader::Close() {
    file = reinterpret_cast<void*>(intptr_t(-1));
    entries.clear();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input.assign(reinterpret_cast<const char*>(data), size);
    {
        Epub book;
        if (book.Open(L"input.epub")) {
            for (int i = 0; i < static_cast<int>(book.spinePaths.size()) && i < 4; ++i) book.ChapterText(i);
            for (const wchar_t* href : {L"#a%20b", L"../x/y.xhtml#z", L"c:d", L"mailto:x"})
                book.MapLink(book.spinePaths[0], href);
        }
    }
    std::string cover;
    GetEpubCover(L"input.epub", cover);
    return 0;
}
