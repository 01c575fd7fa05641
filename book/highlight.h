// The syntax highlighter of code blocks: small one-pass scanners per language family that cut
// code text into coloured token spans. It never fails and keeps no state between calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class KeywordSet;

// What a span is coloured as; the code-block layout maps each class to a colour and font.
enum class TokenClass : uint8_t {
    Keyword = 1,
    String = 2,
    Comment = 3,
    Number = 4,
    TypeName = 5,
    Tag = 6,
    Attribute = 7,
    Heading = 8,
    Emphasis = 9,
    Code = 10,
    Link = 11,
    Punctuation = 12,
    Inserted = 13,
    Deleted = 14,
};

// One coloured run of the code text, in UTF-16 units; length is at least 1.
struct HighlightSpan {
    uint64_t start = 0;
    uint64_t length = 0;
    uint8_t tokenClass = 0;
};

enum HighlightMode : int {
    HighlightNone = 0,
    HighlightCodeMode = 1,
    HighlightMarkupMode = 2,
    HighlightJsonMode = 3,
    HighlightDiffMode = 4,
    HighlightMarkdownMode = 5,
    HighlightYamlMode = 6,
};

struct LanguageProfile {
    int mode = HighlightNone;
    const wchar_t* lineComment = nullptr;
    const wchar_t* lineComment2 = nullptr;
    const wchar_t* blockCommentStart = nullptr;
    const wchar_t* blockCommentEnd = nullptr;
    bool hashComments = false;
    bool caseInsensitiveKeywords = false;
    bool tripleQuotedStrings = false;
    bool backtickStrings = false;
    bool singleQuotedStrings = false;
    const KeywordSet* keywords = nullptr;
    const KeywordSet* types = nullptr;
};

// The spans of code in the named language (empty for languages without highlighting), in
// text order and without overlaps.
std::vector<HighlightSpan> HighlightCode(const std::wstring& code, const std::wstring& language);
LanguageProfile GetLanguageProfile(std::wstring name);

void HighlightCodeTokens(const std::wstring& code, const LanguageProfile& profile, std::vector<HighlightSpan>& spans);
void HighlightMarkup(const std::wstring& code, std::vector<HighlightSpan>& spans);
void HighlightJson(const std::wstring& code, std::vector<HighlightSpan>& spans);
void HighlightDiff(const std::wstring& code, std::vector<HighlightSpan>& spans);
void HighlightMarkdown(const std::wstring& code, std::vector<HighlightSpan>& spans);
// YAML from the line starting at `from` through the lines that start before `to`.
void HighlightYaml(const std::wstring& code, std::vector<HighlightSpan>& spans, size_t from, size_t to);
// The inline rules of one markdown line over [from, to).
void HighlightMarkdownInline(const std::wstring& code, size_t from, size_t to, std::vector<HighlightSpan>& spans);
