// Finding a pattern in one page's or chapter's text: plain or as a regular expression, with or
// without case, whole words, either direction, and a second try with the pattern in the Unicode
// normalization forms C and D.
#pragma once
#include <chrono>
#include <functional>
#include <string>

// The time one search command may spend matching (under the one second it is allowed, so the
// command ends within it); at the deadline it ends as for a bad pattern.
constexpr std::chrono::milliseconds kSearchBudget{900};

// The position of the hit in text, or -1; matchLength receives its length; badPattern is set
// (never cleared) when the regular expression does not compile or the deadline passed.
int FindText(const std::wstring& text, const std::wstring& pattern, int from, bool backwards, bool matchCase,
             bool wholeWords, bool regex, int& matchLength, bool& badPattern,
             std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kSearchBudget);
// One matching pass, without the normalization retry.
int FindTextOnce(const std::wstring& text, const std::wstring& pattern, int from, bool backwards, bool matchCase,
                 bool wholeWords, bool regex, int& matchLength, bool& badPattern,
                 std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kSearchBudget);

// The page search without a window: pages [0, pageCount) searched from (startPage, startIndex) one
// after another in the direction of flag 8 (flags as the search takes them: 2 match case, 4 whole
// words, 8 backwards, 16 regular expression), never wrapping, no hit across pages. True with the
// hit; abort is set when the pattern is bad or the deadline passed.
bool SearchPageTexts(const std::function<const std::wstring&(int)>& pageText, int pageCount, const std::wstring& pattern,
                     int flags, int startPage, int startIndex, std::chrono::steady_clock::time_point deadline,
                     int& hitPage, int& hitIndex, int& hitLength, bool& abort);
