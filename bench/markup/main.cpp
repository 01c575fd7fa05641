// bench_markup BOOK CPP PY: parser throughput on an XHTML book (bytes to tree and back to
// nothing), highlighter throughput on C++ and Python, and hostile inputs that must stay linear.
// Prints "parse MBps", "highlight LANGUAGE MBps" and "hostile NAME ms" lines.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>

#include "book/highlight.h"
#include "markup/decode.h"
#include "markup/parser.h"
#include "bench/clock.h"
#include "markup/textutil.h"

// Counts the blocks the program allocates; the blocks come from malloc as with the library's
// own operator new, so the figures are those of the plain program.
static size_t g_allocations = 0;

void* operator new(size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

bool ReadFile(const char* path, std::string& out) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    char buf[1 << 16];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    fclose(f);
    return true;
}

double Best(int runs, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        double t0 = Now();
        work();
        double t = Now() - t0;
        if (t < best) best = t;
    }
    return best;
}

std::wstring Repeat(const std::wstring& s, size_t times) {
    std::wstring out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fputs("usage: bench_markup BOOK CPP PY\n", stderr);
        return 2;
    }
    std::string book, cpp, py;
    if (!ReadFile(argv[1], book) || !ReadFile(argv[2], cpp) || !ReadFile(argv[3], py)) {
        fputs("cannot read the inputs\n", stderr);
        return 1;
    }
    const double mb = static_cast<double>(book.size()) / 1e6;

    size_t nodes = 0;
    double parse = Best(5, [&] {
        XNode root;
        ParseMarkupBytes(book, root);
        nodes = root.children.size();
    });
    std::wstring text;
    double decode = Best(3, [&] { text = DecodeMarkupBytes(book); });
    // The phases of the parse: building the tree from text, and destroying it.
    double build = 1e30, destroy = 1e30;
    size_t allocations = 0;
    for (int i = 0; i < 3; ++i) {
        std::optional<XNode> root(std::in_place);
        const size_t before = g_allocations;
        double t0 = Now();
        ParseMarkup(text, *root);
        double t1 = Now();
        allocations = g_allocations - before;
        root.reset();
        double t2 = Now();
        if (t1 - t0 < build) build = t1 - t0;
        if (t2 - t1 < destroy) destroy = t2 - t1;
    }
    printf("parse %.1f\n", mb / parse);
    printf("detail decode %.1f MBps, build %.1f MBps (%zu allocations), destroy %.0f ms, size %.1f MB, top nodes %zu\n",
           mb / decode, mb / build, allocations, destroy * 1000, mb, nodes);

    struct Source {
        const char* language;
        const std::string& bytes;
    } sources[] = {{"cpp", cpp}, {"python", py}};
    for (const Source& s : sources) {
        std::wstring code = Utf8ToWide(s.bytes);
        std::wstring language = Utf8ToWide(s.language);
        size_t spans = 0;
        double t = Best(3, [&] { spans = HighlightCode(code, language).size(); });
        printf("highlight %s %.1f MBps (%zu spans)\n", s.language, static_cast<double>(s.bytes.size()) / 1e6 / t, spans);
    }

    // Hostile inputs of 1 MiB: the times should be of the order of a millisecond or a few.
    const size_t big = 1 << 20;
    struct Hostile {
        const char* name;
        std::function<void()> run;
    } hostile[] = {
        {"amp", [&] { XNode r; ParseMarkup(std::wstring(big, L'&'), r); }},
        {"lt_a", [&] { XNode r; ParseMarkup(Repeat(L"<a", big / 2), r); }},
        {"lt_a_space", [&] { XNode r; ParseMarkup(Repeat(L"<a ", big / 3), r); }},
        {"open_comment", [&] { XNode r; ParseMarkup(L"<!--" + std::wstring(big, L'-'), r); }},
        {"end_tags", [&] {
             std::wstring s;
             for (int i = 0; i < 399; ++i) s += L"<e" + std::to_wstring(i) + L">";
             XNode r;
             ParseMarkup(s + Repeat(L"</x>", big / 4), r);
         }},
        {"deep_wide", [&] { XNode r; ParseMarkup(Repeat(L"<d>", 600) + Repeat(L"<i/>", big / 4), r); }},
        {"md_links", [&] { HighlightCode(Repeat(L"[a", 50000), L"markdown"); }},
        {"md_emphasis", [&] { HighlightCode(L"x " + Repeat(L"** _ <a ", big / 8), L"markdown"); }},
        {"c_comment", [&] { HighlightCode(L"/*" + std::wstring(big, L'x'), L"c"); }},
        {"c_string", [&] { HighlightCode(L"\"" + std::wstring(big, L'x'), L"c"); }},
        {"html_amp", [&] { HighlightCode(std::wstring(big, L'&'), L"html"); }},
    };
    for (const Hostile& h : hostile) printf("hostile %s %.1f ms\n", h.name, Best(1, h.run) * 1000);
    return 0;
}
