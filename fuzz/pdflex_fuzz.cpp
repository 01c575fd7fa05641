// Fuzzer for the PDF lexer and object parser, and for the file layer that runs on it: the input is lexed as a
// buffer of objects (with and without references), decoded as a text string, and opened as a PDF file (from memory)
// whose objects are looked at (shallow reads against whole ones), whose objects and streams are all read and whose
// clean copy is written, with and without the colour repair.
// Checks the lexer's invariants and that every entry of a copy's table points at its object; the sanitizers check
// the rest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf/file.h"
#include "pdf/filters.h"
#include "pdf/object.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

void Lex(const uint8_t* data, size_t size, bool refs)
{
    pdf::Lexer lexer(data, size);
    pdf::Obj o;
    int guard = 0;
    while (lexer.ReadObject(o, refs)) {
        Check(lexer.pos >= lexer.begin && lexer.pos <= lexer.end);
        Check(lexer.depth == 0);
        if (++guard > 1000000) std::abort(); // every call consumes input
    }
    Check(lexer.pos >= lexer.begin && lexer.pos <= lexer.end);
}

// The clean copy of `file`: its table has one 20-byte line per object number and every entry in use points at
// the header of its object. The copy is opened again.
void CleanCopy(pdf::File& file, bool repair)
{
    std::string copy;
    int fixed = 0;
    if (!file.WriteCleanCopy(copy, repair, &fixed)) return;
    Check(fixed >= 0 && (repair || fixed == 0));
    const size_t table = copy.rfind("\nxref\n0 ");
    Check(table != std::string::npos);
    size_t line = copy.find('\n', table + 6) + 1;
    const long entries = std::atol(copy.c_str() + table + 8);
    for (long n = 0; n < entries; ++n, line += 20) {
        Check(line + 20 <= copy.size() && copy[line + 19] == '\n');
        if (copy[line + 17] != 'n') continue;
        const size_t at = static_cast<size_t>(std::atoll(copy.c_str() + line));
        const std::string header = std::to_string(n) + " " + std::to_string(std::atoi(copy.c_str() + line + 11)) + " obj\n";
        Check(copy.compare(at, header.size(), header) == 0);
    }
    Check(copy.compare(line, 8, "trailer\n") == 0);
    pdf::File again;
    std::string error;
    again.OpenBytes(copy, error, L"");
}

void OpenAsFile(const uint8_t* data, size_t size)
{
    pdf::File file;
    std::string error;
    if (!file.OpenBytes(std::string(reinterpret_cast<const char*>(data), size), error, L"")) return;
    size_t count = file.xref.size() < 300 ? file.xref.size() : 300;
    // A shallow look at an object sees the entries the whole read gives, each of the same type, and the same
    // elements of the arrays it keeps.
    for (size_t i = 0; i < count; ++i) {
        bool shallow = false;
        const pdf::Obj peek = file.PeekObject(static_cast<int64_t>(i), shallow);
        if (!shallow) continue;
        const pdf::Obj whole = file.GetObject(static_cast<int64_t>(i));
        Check(whole.type == pdf::kDict && whole.dict && peek.dict->size() == whole.dict->size());
        for (size_t k = 0; k < whole.dict->size(); ++k) {
            const pdf::DictEntry& a = (*peek.dict)[k];
            const pdf::DictEntry& b = (*whole.dict)[k];
            Check(a.key == b.key && a.value.type == b.value.type);
            Check(!a.value.array || a.value.Count() == b.value.Count());
        }
    }
    for (size_t i = 0; i < count; ++i) {
        pdf::Obj o = file.GetObject(static_cast<int64_t>(i));
        if (o.type == pdf::kStream) {
            std::string raw;
            if (file.ReadRawStream(o, raw)) {
                file.DecryptStreamData(o, raw);
                o.DecodeStream(&file, raw, 1 << 20);
            }
        }
        for (size_t k = 0; k < 4; ++k) file.Resolve(o.At(k));
    }
    file.Resolve(file.catalog.Get("Pages"));
    CleanCopy(file, false);
    CleanCopy(file, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Lex(data, size, true);
    Lex(data, size, false);
    pdf::DecodePdfTextString(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size >= 16) OpenAsFile(data, size);
    return 0;
}
