// Finding a pattern in one page's or chapter's text: plain or as a regular expression, with or
// without case, whole words, either direction, and a second try with the pattern in the Unicode
// normalization forms C and D.
#pragma once
#include <chrono>
#include <string>

// The time one search command may spend matching; at the deadline it ends as for a bad pattern.
constexpr std::chrono::milliseconds kSearchBudget{1000};

// The position of the hit in text, or -1; matchLength receives its length; badPattern is set
// (never cleared) when the regular expression does not compile or the deadline passed.
int FindText(const std::wstring& text, const std::wstring& pattern, int from, bool backwards, bool matchCase,
             bool wholeWords, bool regex, int& matchLength, bool& badPattern,
             std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kSearchBudget);
// One matching pass, without the normalization retry.
int FindTextOnce(const std::wstring& text, const std::wstring& pattern, int from, bool backwards, bool matchCase,
                 bool wholeWords, bool regex, int& matchLength, bool& badPattern,
                 std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kSearchBudget);
