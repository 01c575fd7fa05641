// Conversion between byte strings in a Windows code page and UTF-16 wide strings.
// On Windows this is the system's conversion without flags (invalid input becomes the
// replacement character). Native builds (fuzzers) get a portable stand-in that knows UTF-8
// and reads every other code page as Latin-1.
#pragma once
#include <cstddef>
#include <string>

constexpr unsigned kCodePageUtf8 = 65001;

// Empty for empty input and for input the code page cannot convert at all.
std::wstring CodePageToWide(unsigned codePage, const char* bytes, size_t size);
std::string WideToCodePage(unsigned codePage, const wchar_t* text, size_t size);
