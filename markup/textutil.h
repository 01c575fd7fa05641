// Small text helpers shared by the shell, the readers and the layout.
#pragma once
#include <string>

// A copy with the letters A-Z lower-cased and every other character unchanged.
std::wstring AsciiLower(const std::wstring& s);
