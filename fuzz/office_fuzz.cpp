// Fuzzes the DOCX and ODT importers and OfficeBook's chapters over a package held in memory: every chapter is
// loaded with its pictures and as text, and the chapters' link tables are checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/office_harness.h"
#include "office/docx.h"
#include "office/odt.h"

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
    fuzzoffice::CheckBook(book, content);
    return 0;
}
