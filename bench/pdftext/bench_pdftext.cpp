// bench_pdftext MODE SET FILE [SET FILE ...]: the own PDF reader's times in milliseconds, best of three, a fresh
// open each time. MODE "text": OpenPdfDocument and every page's text; MODE "open": OpenPdfDocument alone.
// Prints `SET ms pages chars` per file.
#include <windows.h>

#include <cstdio>
#include <string>

#include "pdf/pdfdocument.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4 || (argc - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: bench_pdftext text|open SET FILE [SET FILE ...]\n");
        return 2;
    }
    const bool text = std::wstring(argv[1]) == L"text";
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    for (int i = 2; i + 1 < argc; i += 2) {
        double best = -1;
        size_t pages = 0, chars = 0;
        for (int run = 0; run < 3; ++run) {
            LARGE_INTEGER t0, t1;
            QueryPerformanceCounter(&t0);
            bool needsPassword = false;
            std::unique_ptr<PdfDocument> doc = OpenPdfDocument(argv[i + 1], L"", needsPassword);
            pages = doc ? doc->pageSizes.size() : 0;
            chars = 0;
            if (doc && text) {
                PageText t;
                for (size_t p = 0; p < pages; ++p) {
                    doc->GetPageText(static_cast<int>(p), t);
                    chars += t.text.size();
                }
            }
            doc.reset();
            QueryPerformanceCounter(&t1);
            const double ms = 1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(freq.QuadPart);
            if (best < 0 || ms < best) best = ms;
        }
        std::printf("%ls %.1f %zu %zu\n", argv[i], best, pages, chars);
    }
    return 0;
}
