// The program's name, version and maker as the info window shows them.
#pragma once

inline constexpr wchar_t kProductName[] = L"Tavilon";
inline constexpr wchar_t kProductVersion[] = L"1.20.0";
inline constexpr wchar_t kDeveloperName[] = L"The Tavilon developers";
// The maker's web site; the info window's link opens it.
inline constexpr wchar_t kDeveloperWebsite[] = L"https://tavilon.invalid/";
