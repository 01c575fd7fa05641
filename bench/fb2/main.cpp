// bench_fb2 BOOK: the reader's opening plus the text of every chapter, and the cover, each the best
// of five runs inside the process. Prints "book SECONDS WORDS" and "cover SECONDS BYTES".
#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <functional>
#include <string>

#include "bench/clock.h"
#include "readers/fb2.h"

namespace {

double Best(const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const double t0 = Now();
        work();
        const double t = Now() - t0;
        if (t < best) best = t;
    }
    return best;
}

size_t Words(const std::wstring& text) {
    size_t words = 0;
    bool in = false;
    for (wchar_t c : text) {
        const bool space = std::iswspace(c) != 0;
        if (!space && !in) ++words;
        in = !space;
    }
    return words;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_fb2 BOOK\n");
        return 2;
    }
    const std::wstring path = argv[1];
    size_t words = 0;
    bool ok = true;
    const double book = Best([&] {
        Fb2 reader;
        ok = ok && reader.Open(path);
        words = 0;
        for (size_t i = 0; i < reader.chapterTitles.size(); ++i) words += Words(reader.ChapterText(static_cast<int>(i)));
    });
    std::string bytes;
    const double cover = Best([&] { ok = ok && GetFb2Cover(path, bytes); });
    if (!ok) {
        std::fprintf(stderr, "bench_fb2: the book or its cover did not open\n");
        return 1;
    }
    std::printf("book %.4f %zu\n", book, words);
    std::printf("cover %.4f %zu\n", cover, bytes.size());
    return 0;
}
