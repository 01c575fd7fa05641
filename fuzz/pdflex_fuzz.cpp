// Fuzzer for the PDF lexer and object parser, and for the file layer that runs on it: the input is lexed as a
// buffer of objects (with and without references), decoded as a text string, and opened as a PDF file (from memory)
// whose objects are scanned as page-tree nodes and looked at (scans and shallow reads against whole ones), whose
// objects and streams are all read and whose clean copy is written, with and without the colour repair.
// Checks the lexer's invariants and that every entry of a copy's table points at its object; the sanitizers check
// the rest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf/file.h"
#include "pdf/filters.h"
#include "pdf/object.h"
#include "pdf/pagescan.h"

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

// A value the page-tree scan read against the entry of the whole read: the same type, the same scalar (strings only
// without encryption, the scan does not decrypt), a container without storage.
void SameValue(const pdf::Obj& scanned, const pdf::Obj& whole, bool encrypted)
{
    Check(scanned.type == whole.type);
    if (whole.type == pdf::kArray || whole.type == pdf::kDict) {
        Check(!scanned.array && !scanned.dict);
        return;
    }
    Check(scanned.intValue == whole.intValue && scanned.generation == whole.generation &&
          scanned.boolValue == whole.boolValue && (encrypted || scanned.text == whole.text));
    Check(scanned.realValue == whole.realValue || (scanned.realValue != scanned.realValue && whole.realValue != whole.realValue));
}

void SameArray(const pdf::Obj& scanned, const pdf::ScannedArray& elements, const pdf::Obj& whole, bool encrypted)
{
    if (scanned.type != pdf::kArray) return;
    Check(elements.count == whole.Count());
    for (size_t i = 0; i < 4 && i < elements.count; ++i) SameValue(elements.first[i], whole.At(i), encrypted);
}

// The page-tree scan of object `number` sees what the whole read gives: each entry's first value, every /Kids
// reference, the first elements of the boxes, and a /Resources read whole when the node may have kids.
void CompareScan(pdf::File& file, int64_t number)
{
    pdf::PageNodeScan scan;
    if (!pdf::ScanPageNode(file, number, scan)) return;
    const pdf::Obj whole = file.GetObject(number);
    Check(whole.type == pdf::kDict && whole.dict);
    const bool encrypted = file.encrypted;
    SameValue(scan.type, whole.Get("Type"), encrypted);
    SameValue(scan.kids, whole.Get("Kids"), encrypted);
    SameValue(scan.count, whole.Get("Count"), encrypted);
    SameValue(scan.mediaBox, whole.Get("MediaBox"), encrypted);
    SameValue(scan.cropBox, whole.Get("CropBox"), encrypted);
    SameValue(scan.rotate, whole.Get("Rotate"), encrypted);
    SameArray(scan.mediaBox, scan.mediaArray, whole.Get("MediaBox"), encrypted);
    SameArray(scan.cropBox, scan.cropArray, whole.Get("CropBox"), encrypted);
    const pdf::Obj& kids = whole.Get("Kids");
    if (kids.type == pdf::kArray) {
        bool allReferences = true;
        for (size_t i = 0; i < kids.Count(); ++i) allReferences = allReferences && kids.At(i).type == pdf::kRef;
        Check(scan.kidsAllReferences == allReferences);
        if (allReferences) {
            Check(scan.kidNumbers.size() == kids.Count());
            for (size_t i = 0; i < kids.Count(); ++i)
                Check(scan.kidNumbers[i] == (kids.At(i).intValue > INT32_MAX ? INT32_MAX : kids.At(i).intValue));
        }
    }
    const pdf::Obj& resources = whole.Get("Resources");
    const bool container = resources.type == pdf::kDict || resources.type == pdf::kArray;
    if (container && scan.Inner()) {
        Check(scan.resources.type == resources.type && scan.resources.Count() == resources.Count());
        Check(!resources.dict || (scan.resources.dict && scan.resources.dict->size() == resources.dict->size()));
    } else {
        SameValue(scan.resources, resources, encrypted);
    }
    file.objectCache.erase(number); // as it was: the shallow look below reads the file again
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
        CompareScan(file, static_cast<int64_t>(i));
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
