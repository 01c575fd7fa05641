// bench_html FILE...: for each HTML file, HtmlBook::Open and ChapterText(0) timed in the process
// (best of three runs). Prints "FILE seconds" and writes the chapter text as UTF-8 beside the
// file (FILE.ours.txt) for the word-count comparison.
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench/clock.h"
#include "markup/textutil.h"
#include "readers/htmlbook.h"

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring path = argv[i];
        double best = 1e30;
        std::wstring text;
        for (int run = 0; run < 3; ++run) {
            double start = Now();
            HtmlBook book;
            if (!book.Open(path)) {
                fwprintf(stderr, L"cannot open %ls\n", path.c_str());
                return 1;
            }
            text = book.ChapterText(0);
            double seconds = Now() - start;
            if (seconds < best) best = seconds;
        }
        std::string utf8 = ToUtf8(text);
        FILE* out = _wfopen((path + L".ours.txt").c_str(), L"wb");
        if (out) {
            fwrite(utf8.data(), 1, utf8.size(), out);
            fclose(out);
        }
        wprintf(L"%ls %.4f\n", path.c_str(), best);
    }
    return 0;
}
