// Highlights arbitrary text; the first byte picks the language. Spans must be non-empty, in
// text order, without overlaps and inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "book/highlight.h"
#include "markup/textutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const wchar_t* const kLanguages[] = {L"cpp", L"python", L"bash", L"powershell", L"bat", L"sql",
                                                L"lua", L"php", L"html", L"json", L"diff", L"markdown",
                                                L"yaml", L"ruby", L"js", L"text"};
    if (size == 0) return 0;
    const wchar_t* language = kLanguages[data[0] % (sizeof(kLanguages) / sizeof(kLanguages[0]))];
    std::wstring code = Utf8ToWide(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    uint64_t end = 0;
    for (const HighlightSpan& s : HighlightCode(code, language)) {
        if (s.length == 0 || s.start < end || s.start + s.length > code.size() || s.tokenClass < 1 ||
            s.tokenClass > 14)
            abort();
        end = s.start + s.length;
    }
    return 0;
}
