// bench_epub BOOK NOCOVER: Epub::Open plus the text of every chapter of BOOK, and GetEpubCover of
// BOOK (its cover entry) and of NOCOVER (the first picture of chapter 0), each the best of five runs
// inside the process. Prints "book SECONDS WORDS", "cover SECONDS BYTES" and "fallback SECONDS BYTES".
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench/clock.h"
#include "readers/epub.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_epub BOOK NOCOVER\n");
        return 2;
    }
    const std::wstring path = argv[1], plain = argv[2];
    size_t words = 0;
    bool ok = true;
    const double book = BestOfFive([&] {
        Epub reader;
        ok = ok && reader.Open(path);
        words = 0;
        for (size_t i = 0; i < reader.chapterTitles.size(); ++i)
            words += CountWords(reader.ChapterText(static_cast<int>(i)));
    });
    std::string cover, fallback;
    const double coverTime = BestOfFive([&] { ok = ok && GetEpubCover(path, cover); });
    const double fallbackTime = BestOfFive([&] { ok = ok && GetEpubCover(plain, fallback); });
    if (!ok) {
        std::fprintf(stderr, "bench_epub: the book or a cover did not open\n");
        return 1;
    }
    std::printf("book %.4f %zu\n", book, words);
    std::printf("cover %.4f %zu\n", coverTime, cover.size());
    std::printf("fallback %.4f %zu\n", fallbackTime, fallback.size());
    return 0;
}
