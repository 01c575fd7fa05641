// Fuzzes the RTF importer over a byte buffer and OfficeBook's chapters of the result: every chapter is
// loaded and flattened to text, and the chapters' link tables are checked.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/office_harness.h"
#include "office/rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OfficeBook book;
    OfficeContent content;
    RtfReader reader(content);
    if (!reader.Read(std::string_view(reinterpret_cast<const char*>(data), size))) abort();
    fuzzoffice::CheckBook(book, content);
    return 0;
}
