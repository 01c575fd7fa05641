// Fuzzer for the search's regular-expression matcher: the first byte picks case folding, the rest
// up to a 0xFF byte is the pattern (bytes as units, with two bytes for a unit after 0xFE), the
// rest the text. Every match must lie inside the text, come in order, and respect the flags.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "paged/regex.h"

namespace {

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }
wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

std::wstring Units(const uint8_t* p, size_t n) {
    std::wstring s;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == 0xFE && i + 2 < n) {
            s += static_cast<wchar_t>(p[i + 1] << 8 | p[i + 2]);
            i += 2;
        } else {
            s += static_cast<wchar_t>(p[i]);
        }
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const bool icase = data[0] & 1;
    size_t split = 1;
    while (split < size && data[split] != 0xFF) ++split;
    const std::wstring pattern = Units(data + 1, std::min<size_t>(split - 1, 300));
    const std::wstring text = split < size ? Units(data + split + 1, size - split - 1) : std::wstring();
    rx::Fold fold;
    fold.lower = &Lower;
    fold.upper = &Upper;
    const rx::Regex re(pattern, icase, fold);
    if (!re.ok()) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    size_t last = 0;
    rx::ForEachMatch(re, text, deadline, [&](size_t s, size_t e) {
        if (s > e || e > text.size() || s < last) std::abort();
        last = e;
        return true;
    });
    for (size_t start = 0; start <= text.size() && start < 8; ++start) {
        size_t s = 0, e = 0;
        if (re.Search(text.data(), text.size(), start, true, true, deadline, s, e) == rx::Regex::kFound &&
            (s != start || e <= s || e > text.size()))
            std::abort();
    }
    return 0;
}
