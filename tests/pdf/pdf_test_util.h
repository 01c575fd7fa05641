// Helpers of the PDF tests: a compact text form of objects, temporary files and a small PDF writer that keeps
// the offsets of the objects it writes, so that tests can build classic, stream, hybrid, incremental and damaged
// files byte by byte.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pdf/file.h"
#include "pdf/object.h"

namespace pdftest {

inline std::string Describe(const pdf::Obj& o)
{
    char buf[64];
    switch (o.type) {
    case pdf::kNull: return "null";
    case pdf::kBool: return o.boolValue ? "true" : "false";
    case pdf::kInt: return std::to_string(o.intValue);
    case pdf::kReal:
        std::snprintf(buf, sizeof buf, "r%g", o.realValue);
        return buf;
    case pdf::kString: {
        std::string s = "(";
        for (unsigned char c : o.text) {
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                s.push_back(static_cast<char>(c));
            } else {
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                s += buf;
            }
        }
        return s + ")";
    }
    case pdf::kName: return "/" + o.text;
    case pdf::kArray: {
        std::string s = "[";
        for (size_t i = 0; i < o.Count(); ++i) s += (i ? " " : "") + Describe(o.At(i));
        return s + "]";
    }
    case pdf::kDict:
    case pdf::kStream: {
        std::string s = o.type == pdf::kStream ? "stream<<" : "<<";
        bool first = true;
        if (o.dict)
            for (const auto& e : *o.dict) {
                s += (first ? "/" : " /") + e.key + " " + Describe(e.value);
                first = false;
            }
        return s + ">>";
    }
    case pdf::kRef: return std::to_string(o.intValue) + " " + std::to_string(o.generation) + " R";
    case pdf::kKeyword: return "kw:" + o.text;
    }
    return "?";
}

inline pdf::Obj Parse(const std::string& text, bool refs = true)
{
    pdf::Lexer lexer(text.data(), text.size());
    pdf::Obj o;
    lexer.ReadObject(o, refs);
    return o;
}

// One folder per test process (ctest runs test cases in parallel processes).
inline std::filesystem::path TempDir()
{
    static std::filesystem::path dir = [] {
        std::random_device rd;
        std::filesystem::path d =
            std::filesystem::temp_directory_path() / ("tavilon-pdf-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline std::wstring WriteTemp(const std::string& name, const std::string& bytes)
{
    std::filesystem::path p = TempDir() / name;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.wstring();
}

// A path of the build folder (a Linux path) as the test program sees it.
inline std::wstring BuildPath(const std::string& relative)
{
    std::string p = std::string(TAV_BINARY_DIR) + "/" + relative;
#ifdef _WIN32
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
#endif
    return std::filesystem::path(p).wstring();
}

// An absolute path of the machine (a Linux path) as the test program sees it.
inline std::filesystem::path HostPath(const std::string& absolute)
{
#ifdef _WIN32
    return std::filesystem::path("Z:" + absolute);
#else
    return std::filesystem::path(absolute);
#endif
}

// Writes a PDF piece by piece and remembers where each object starts.
struct PdfWriter {
    std::string data = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, int64_t> offsets;

    int64_t Object(int number, const std::string& body, int generation = 0)
    {
        int64_t at = static_cast<int64_t>(data.size());
        offsets[number] = at;
        data += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
        return at;
    }

    // A stream object; /Length is added (as written, or `lengthText` when given).
    int64_t Stream(int number, const std::string& dictEntries, const std::string& bytes,
                   const std::string& lengthText = "")
    {
        std::string len = lengthText.empty() ? std::to_string(bytes.size()) : lengthText;
        return Object(number, "<< " + dictEntries + " /Length " + len + " >>\nstream\n" + bytes + "\nendstream");
    }

    // A classic table listing `numbers` (all of them when empty) in one subsection per run, then a trailer.
    int64_t ClassicXref(const std::string& trailerEntries, std::vector<int> numbers = {})
    {
        if (numbers.empty()) {
            numbers.push_back(0);
            for (const auto& [n, off] : offsets) numbers.push_back(n);
        }
        int64_t at = static_cast<int64_t>(data.size());
        data += "xref\n";
        size_t i = 0;
        while (i < numbers.size()) {
            size_t j = i;
            while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
            data += std::to_string(numbers[i]) + " " + std::to_string(j - i + 1) + "\n";
            for (size_t k = i; k <= j; ++k) {
                char line[32];
                if (numbers[k] == 0 || !offsets.count(numbers[k]))
                    std::snprintf(line, sizeof line, "%010d %05d f\r\n", 0, numbers[k] == 0 ? 65535 : 1);
                else
                    std::snprintf(line, sizeof line, "%010lld %05d n\r\n", static_cast<long long>(offsets[numbers[k]]), 0);
                data += line;
            }
            i = j + 1;
        }
        data += "trailer\n<< " + trailerEntries + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        return at;
    }

    // Big-endian field of a cross-reference stream row.
    static std::string Field(uint64_t v, int width)
    {
        std::string s;
        for (int k = width - 1; k >= 0; --k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
        return s;
    }

    void StartXref(int64_t at) { data += "startxref\n" + std::to_string(at) + "\n%%EOF\n"; }
};

// A zlib stream of `bytes` in one fixed-Huffman block: literals, and runs of one byte as matches of 258 bytes at
// distance 1, so that a run of megabytes takes a few kilobytes (enough for the tests' large decoded streams).
inline std::string Deflate(const std::string& bytes)
{
    std::string out = "\x78\x01";
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](uint32_t value, int n) {
        bits |= value << count;
        count += n;
        for (; count >= 8; count -= 8, bits >>= 8) out.push_back(static_cast<char>(bits & 0xFF));
    };
    auto code = [&](uint32_t c, int n) { // Huffman codes go most significant bit first
        uint32_t reversed = 0;
        for (int i = 0; i < n; ++i) reversed |= ((c >> i) & 1u) << (n - 1 - i);
        put(reversed, n);
    };
    auto literal = [&](uint8_t v) { v < 144 ? code(0x30u + v, 8) : code(0x190u + (v - 144u), 9); };
    put(1, 1); // final block
    put(1, 2); // fixed codes
    for (size_t i = 0; i < bytes.size();) {
        size_t run = 1;
        while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
        literal(static_cast<uint8_t>(bytes[i]));
        size_t left = run - 1;
        for (; left >= 258; left -= 258) {
            code(0xC5, 8); // length code 285: 258 bytes
            code(0, 5);    // distance code 0: 1 byte back
        }
        for (; left > 0; --left) literal(static_cast<uint8_t>(bytes[i]));
        i += run;
    }
    code(0, 7); // end of block
    if (count > 0) put(0, 8 - count);
    uint32_t a = 1, b = 0;
    for (unsigned char c : bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return out + PdfWriter::Field((static_cast<uint64_t>(b) << 16) | a, 4);
}

// The body of a minimal document: catalog 1, pages 2, page 3, content 4, info 5.
inline void WriteBasicBody(PdfWriter& w)
{
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    w.Stream(4, "", "BT (Hello) Tj ET");
    w.Object(5, "<< /Title (Basic) >>");
}

struct Opened {
    pdf::File file;
    bool ok = false;
    std::string error;
};

inline std::unique_ptr<Opened> OpenBytes(const std::string& name, const std::string& bytes,
                                         const std::wstring& password = L"")
{
    auto o = std::make_unique<Opened>();
    std::wstring path = WriteTemp(name, bytes);
    o->ok = o->file.Open(path, o->error, password);
    return o;
}

} // namespace pdftest
