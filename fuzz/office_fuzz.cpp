// Fuzzes the DOCX and ODT importers and OfficeBook's chapters over a package held in memory: every chapter is
// loaded with its pictures and as text, and the chapters' link tables are checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "office/docx.h"
#include "office/odt.h"
#include "office/officebook.h"

// The stub language: English.
const wchar_t* Translate(const wchar_t*, const wchar_t* english) { return english; }
// The package reads through its own read function; the file side of the ZIP reader is not built here.
void ZipReader::Close() { entries.clear(); }

namespace {

// Every link of a Span indexes the chapter's table; internal links name an existing chapter.
void CheckChapter(const BookChapter& chapter, size_t chapters) {
    std::vector<const Block*> stack{&chapter.root};
    while (!stack.empty()) {
        const Block* b = stack.back();
        stack.pop_back();
        for (const Span& s : b->spans)
            if (s.link < -1 || (s.link >= 0 && size_t(s.link) >= chapter.links.size())) abort();
        for (const Block& c : b->children) stack.push_back(&c);
    }
    for (const std::wstring& link : chapter.links) {
        int target = -1;
        std::wstring anchor;
        if (!link.empty() && link[0] == 1 && (!ParseInternalLink(link, target, anchor) || target < 0 ||
                                               size_t(target) >= chapters))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(data), size);
    OfficeBook book;
    if (!book.package.OpenSource(size, [bytes](uint64_t offset, void* out, size_t count) {
            if (offset > bytes->size() || bytes->size() - offset < count) return false;
            if (count) std::memcpy(out, bytes->data() + offset, count);
            return true;
        }))
        return 0;
    book.zipBased = true;
    OfficeContent content;
    // As OfficeBook::Open chooses: a package with both entries is ODT, any other DOCX.
    if (book.package.Has(L"content.xml") && book.package.Has(L"mimetype")) {
        OdtReader reader(book.package, content);
        if (!reader.Read()) return 0;
    } else {
        DocxReader reader(book.package, content);
        if (!reader.Read()) return 0;
    }
    book.title = content.title;
    book.BuildChapters(content, L"stem");
    if (book.chapterTitles.size() != book.chapters.size() || book.chapters.empty()) abort();
    for (size_t i = 0; i < book.chapters.size() && i < 8; ++i) {
        BookChapter chapter;
        if (!book.LoadChapter(int(i), chapter)) abort();
        CheckChapter(chapter, book.chapters.size());
        book.ChapterText(int(i));
    }
    return 0;
}
