// bench_fb2 BOOK: the reader's opening plus the text of every chapter, and the cover, each the best
// of five runs inside the process. Prints "book SECONDS WORDS" and "cover SECONDS BYTES".
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench/clock.h"
#include "readers/fb2.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_fb2 BOOK\n");
        return 2;
    }
    const std::wstring path = argv[1];
    size_t words = 0;
    bool ok = true;
    const double book = BestOfFive([&] {
        Fb2 reader;
        ok = ok && reader.Open(path);
        words = 0;
        for (size_t i = 0; i < reader.chapterTitles.size(); ++i) words += CountWords(reader.ChapterText(static_cast<int>(i)));
    });
    std::string bytes;
    const double cover = BestOfFive([&] { ok = ok && GetFb2Cover(path, bytes); });
    if (!ok) {
        std::fprintf(stderr, "bench_fb2: the book or its cover did not open\n");
        return 1;
    }
    std::printf("book %.4f %zu\n", book, words);
    std::printf("cover %.4f %zu\n", cover, bytes.size());
    return 0;
}
