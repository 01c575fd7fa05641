// Fuzzes the RTF importer over a byte buffer and OfficeBook's chapters of the result: every chapter is
// loaded and flattened to text, and the chapters' link tables are checked. The same bytes read in pieces
// must give the same text, notes and links as read at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/office_harness.h"
#include "office/rtf.h"

namespace {

// The text of the body and the notes, and the link targets.
std::wstring Summary(const OfficeContent& content) {
    std::wstring text;
    for (const Block& b : content.body) FlattenBlockText(b, text);
    text += L'\x1';
    for (const Block& b : content.notes) FlattenBlockText(b, text);
    for (const std::wstring& link : content.linkTargets) text += L'\x2' + link;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    OfficeContent pieces;
    {
        RtfReader reader(pieces);
        const size_t piece = 1 + size % 13;
        std::string left;
        for (size_t at = 0; at < size && !reader.cut; at += piece) {
            left.append(bytes.substr(at, piece));
            left.erase(0, reader.ReadPiece(left, at + piece >= size));
        }
        reader.Finish();
    }
    OfficeBook book;
    OfficeContent content;
    RtfReader reader(content);
    if (!reader.Read(bytes)) abort();
    if (Summary(content) != Summary(pieces)) abort();
    fuzzoffice::CheckBook(book, content);
    return 0;
}
