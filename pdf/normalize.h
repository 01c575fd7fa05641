// Compatibility normalisation (NFKC) of one UTF-16 unit, for ligatures and presentation forms in page text.
// On Windows this is the system's NormalizeString; native builds (fuzzers) get a stand-in that knows the Latin
// ligatures U+FB00 to U+FB06 and leaves every other unit without a result.
#pragma once
#include <string>

// The NFKC form of `unit`; empty when there is none.
std::wstring NormalizeUnitKC(wchar_t unit);
