// How the tools write a text as one value of a `key: value` line: UTF-8, LF written \n and the
// backslash \\.
#pragma once
#include <windows.h>

#include <string>

inline std::string InspectText(const std::wstring& w) {
    std::wstring escaped;
    escaped.reserve(w.size());
    for (wchar_t c : w) {
        if (c == L'\n') escaped += L"\\n";
        else if (c == L'\\') escaped += L"\\\\";
        else escaped += c;
    }
    if (escaped.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, escaped.data(), static_cast<int>(escaped.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, escaped.data(), static_cast<int>(escaped.size()), s.data(), n, nullptr,
                            nullptr);
    return s;
}
