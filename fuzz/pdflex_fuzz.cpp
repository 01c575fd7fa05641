// Fuzzer for the PDF lexer and object parser, and for the file layer that runs on it: the input is lexed as a
// buffer of objects (with and without references), decoded as a text string, and opened as a PDF file whose
// objects and streams are all read. Checks the lexer's invariants; the sanitizers check the rest.
#include <unistd.h>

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

std::wstring TempPath()
{
    static std::wstring path = [] {
        std::string p = "/tmp/tav-pdflex-" + std::to_string(getpid()) + ".pdf";
        return std::wstring(p.begin(), p.end());
    }();
    return path;
}

void OpenAsFile(const uint8_t* data, size_t size)
{
    std::wstring path = TempPath();
    std::string narrow(path.begin(), path.end());
    FILE* f = std::fopen(narrow.c_str(), "wb");
    if (!f) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    pdf::File file;
    std::string error;
    if (!file.Open(path, error, L"")) return;
    size_t count = file.xref.size() < 300 ? file.xref.size() : 300;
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
