// bench_search DIR: for every row of DIR/rows.tsv, FindText (regular expression, match case, from
// the start) over DIR/NAME.txt, best of three; on the well-behaved rows also std::wregex's
// regex_search on a thread with a large stack. Prints `NAME CHARS ours_ms stdregex_ms|- outcome`.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "bench/clock.h"
#include "paged/textsearch.h"

namespace {

// Reads the whole file as bytes and converts it from UTF-8 in two passes. The first call only
// measures the wide length and the second fills the buffer. A missing or empty file, or bytes the
// conversion rejects (n of 0), give an empty string.
std::wstring ReadUtf8(const std::wstring& path) {
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    const std::string bytes = s.str();
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return w;
}

// Shared between wmain and the regex thread. ms stays -1 until the first timed run ends, so -1
// also means "not measured".
struct StdRun {
    const std::wstring* text;
    const std::wstring* pattern;
    double ms = -1;
};

// Thread entry point for CreateThread. Each run times building the regex together with the search,
// and the fastest of the three is kept.
DWORD WINAPI StdRegex(void* p) {
    auto* run = static_cast<StdRun*>(p);
    for (int i = 0; i < 3; ++i) {
        const double t0 = Now();
        std::wregex re(*run->pattern, std::regex::ECMAScript);
        std::wsmatch m;
        std::regex_search(*run->text, m, re);
        const double ms = (Now() - t0) * 1000;
        if (run->ms < 0 || ms < run->ms) run->ms = ms;
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring dir = argv[1];
    std::wistringstream rows(ReadUtf8(dir + L"\\rows.tsv"));
    std::wstring line;
    while (std::getline(rows, line)) {
        // The second column (kind) only decides whether std::wregex runs as well. A line with
        // fewer than two tabs is skipped.
        const size_t a = line.find(L'\t'), b = line.find(L'\t', a + 1);
        if (a == std::wstring::npos || b == std::wstring::npos) continue;
        const std::wstring name = line.substr(0, a), kind = line.substr(a + 1, b - a - 1), pattern = line.substr(b + 1);
        const std::wstring text = ReadUtf8(dir + L"\\" + name + L".txt");
        double best = -1;
        const char* outcome = "none";
        for (int i = 0; i < 3; ++i) {
            int length = 0;
            bool bad = false;
            const double t0 = Now();
            const int pos = FindText(text, pattern, 0, false, true, false, true, length, bad);
            const double ms = (Now() - t0) * 1000;
            if (best < 0 || ms < best) best = ms;
            // outcome is taken from the last of the three runs; all three search the same text.
            outcome = bad ? "aborted" : (pos >= 0 ? "hit" : "none");
        }
        char stdMs[32] = "-";
        if (kind == L"well") {
            StdRun run{&text, &pattern};
            // The 512 MiB (512 << 20 bytes) is only reserved, not committed, because of
            // STACK_SIZE_PARAM_IS_A_RESERVATION. If the thread cannot be created, the column stays
            // "-".
            HANDLE t = CreateThread(nullptr, 512u << 20, StdRegex, &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
            if (t) {
                WaitForSingleObject(t, INFINITE);
                CloseHandle(t);
                std::snprintf(stdMs, sizeof stdMs, "%.1f", run.ms);
            }
        }
        // CHARS is text.size(), a count of UTF-16 code units, not of bytes in the file.
        std::printf("%ls %zu %.1f %s %s\n", name.c_str(), text.size(), best, stdMs, outcome);
        std::fflush(stdout);
    }
    return 0;
}
