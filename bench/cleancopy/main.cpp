// bench_cleancopy SET FILE [SET FILE...]: opens each file and writes its clean copy, three times; prints
// `SET ours_ms bytes peak_MiB` with the best time (open and copy) and the process's peak working set.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "pdf/file.h"

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        double best = 1e300;
        size_t bytes = 0;
        for (int round = 0; round < 3; ++round) {
            LARGE_INTEGER f, a, b;
            QueryPerformanceFrequency(&f);
            QueryPerformanceCounter(&a);
            pdf::File file;
            std::string error, copy;
            if (!file.Open(argv[i + 1], error, L"") || !file.WriteCleanCopy(copy, false, nullptr)) {
                std::fprintf(stderr, "cannot copy %ls (%s)\n", argv[i + 1], error.c_str());
                return 1;
            }
            QueryPerformanceCounter(&b);
            const double ms = 1000.0 * static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
            if (ms < best) best = ms;
            bytes = copy.size();
        }
        PROCESS_MEMORY_COUNTERS pmc = {};
        GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
        std::printf("%ls %.1f %zu %.1f\n", argv[i], best, bytes, static_cast<double>(pmc.PeakWorkingSetSize) / 1048576.0);
        std::fflush(stdout);
    }
    return 0;
}
