/*
 * Computes the NFKC form of one UTF-16 unit: on Windows through NormalizeString, elsewhere only
 * the Latin ligatures U+FB00 to U+FB06 give a result.
 */
#include "pdf/normalize.h"

#ifdef _WIN32
#include <windows.h>

std::wstring NormalizeUnitKC(wchar_t unit)
{
    wchar_t out[8];
    int n = NormalizeString(NormalizationKC, &unit, 1, out, 8);
    return n > 0 ? std::wstring(out, static_cast<size_t>(n)) : std::wstring();
}

#else

std::wstring NormalizeUnitKC(wchar_t unit)
{
    static const wchar_t* const kLigatures[] = {L"ff", L"fi", L"fl", L"ffi", L"ffl", L"st", L"st"};
    if (unit >= 0xFB00 && unit <= 0xFB06) return kLigatures[unit - 0xFB00];
    return std::wstring();
}

#endif
