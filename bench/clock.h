// The benchmarks' clock: seconds from the performance counter; the best of runs; word counts.
#pragma once
#include <windows.h>

#include <cwctype>
#include <functional>
#include <string>

inline double Now() {
    static const LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

// The best time of five runs of work, in seconds.
inline double BestOfFive(const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const double t0 = Now();
        work();
        const double t = Now() - t0;
        if (t < best) best = t;
    }
    return best;
}

// Runs of characters other than white space.
inline size_t CountWords(const std::wstring& text) {
    size_t words = 0;
    bool in = false;
    for (wchar_t c : text) {
        const bool space = std::iswspace(c) != 0;
        if (!space && !in) ++words;
        in = !space;
    }
    return words;
}
