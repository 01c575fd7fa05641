// bench_docx FILE: OpenOfficeBook, then LoadChapter (pictures read) and ChapterText of every chapter,
// timed in the process (best of five runs). Prints "FILE seconds chapters" and writes the text of all
// chapters as UTF-8 beside the file (FILE.ours.txt) for the word-count comparison.
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench/clock.h"
#include "markup/textutil.h"
#include "office/officebook.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring path = argv[1];
    std::wstring text;
    size_t chapters = 0;
    bool failed = false;
    const double best = BestOfFive([&] {
        text.clear();
        std::unique_ptr<Book> book = OpenOfficeBook(path);
        if (!book) {
            failed = true;
            return;
        }
        chapters = book->chapterTitles.size();
        for (size_t i = 0; i < chapters; ++i) {
            BookChapter chapter;
            failed = failed || !book->LoadChapter(int(i), chapter);
            text += book->ChapterText(int(i));
        }
    });
    if (failed) {
        fwprintf(stderr, L"cannot open or load %ls\n", path.c_str());
        return 1;
    }
    const std::string utf8 = ToUtf8(text);
    if (FILE* out = _wfopen((path + L".ours.txt").c_str(), L"wb")) {
        fwrite(utf8.data(), 1, utf8.size(), out);
        fclose(out);
    }
    wprintf(L"%ls %.4f %zu\n", path.c_str(), best, chapters);
    return 0;
}
