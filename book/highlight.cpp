/*
 * Colours the text of code blocks. GetLanguageProfile lowers a fence language name and maps it to
 * a scanning mode and the lexical settings of that mode, and HighlightCode sends the text to the
 * scanner for that mode. Each scanner walks the text once, left to right, and appends
 * HighlightSpan entries of start, length and token class in text order; text that matches no token
 * gets no span. The Markdown scanner works line by line, keeping front-matter and fence state
 * between lines; it passes front matter to the YAML scanner and ordinary text to
 * HighlightMarkdownInline, whose ForwardFinder and BacktickRuns helpers keep each line linear in
 * its length.
 */
#include "book/highlight.h"

#include <cwctype>
#include <string_view>

#include "book/keywords.h"

namespace {

constexpr size_t npos = std::wstring::npos;

// Character classes. ASCII is decided here; everything above it goes to the platform's
// wide-character classification, so that letters of every script count as letters.
inline bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
inline bool IsLetter(wchar_t c) {
    if (static_cast<unsigned>(c) < 0x80) return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    return std::iswalpha(static_cast<wint_t>(c)) != 0;
}
inline bool IsLetterOrDigit(wchar_t c) {
    if (static_cast<unsigned>(c) < 0x80) return IsLetter(c) || IsDigit(c);
    return std::iswalnum(static_cast<wint_t>(c)) != 0;
}
inline bool IsWhite(wchar_t c) {
    if (static_cast<unsigned>(c) < 0x80) return c == L' ' || (c >= 9 && c <= 13);
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}
// A character that continues a word of the code scanner.
inline bool IsWordChar(wchar_t c) {
    // Every non-ASCII unit counts as a word character, and so does '-'. In HighlightCodeTokens
    // this means a digit or '#' directly after a hyphen starts neither a number nor a comment.
    return static_cast<unsigned>(c) >= 0x80 || IsLetterOrDigit(c) || c == L'$' || c == L'-' || c == L'_';
}
inline wchar_t Lower(wchar_t c) {
    if (static_cast<unsigned>(c) < 0x80) return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

// Drops empty and inverted ranges, so callers can pass a zero-length token without checking it
// first.
inline void Add(std::vector<HighlightSpan>& spans, size_t start, size_t end, TokenClass cls) {
    if (end > start) spans.push_back({start, end - start, static_cast<uint8_t>(cls)});
}

// False when the literal would run past the end of s, so callers can probe near the end of the
// text without a bounds check of their own.
inline bool At(const std::wstring& s, size_t at, std::wstring_view lit) {
    return at + lit.size() <= s.size() && std::wstring_view(s).substr(at, lit.size()) == lit;
}

// ---------------------------------------------------------------------------------------------
// Language names

const wchar_t* const kCLikeNames[] = {
    L"c", L"h", L"cpp", L"c++", L"cc", L"cxx", L"hpp", L"cs", L"csharp", L"c#", L"java", L"js", L"javascript",
    L"jsx", L"mjs", L"ts", L"typescript", L"tsx", L"go", L"golang", L"rust", L"rs", L"swift", L"kotlin", L"kt",
    L"php", L"scala", L"dart", L"groovy", L"objc", L"objective-c", L"css", L"scss", L"less", L"json5", L"jsonc",
    L"glsl", L"hlsl", L"zig", L"v", L"d", L"fsharp", L"f#", L"vb", L"solidity", L"proto", L"protobuf", nullptr};
// Each list ends with nullptr, which Lists uses to stop. Names are compared whole and exactly, so
// they are kept in lower case to match the lowered name.
const wchar_t* const kYamlNames[] = {L"yaml", L"yml", nullptr};
const wchar_t* const kHashNames[] = {
    L"python", L"py", L"ruby", L"rb", L"r", L"perl", L"pl", L"toml", L"ini", L"cfg", L"conf", L"makefile",
    L"make", L"dockerfile", L"docker", L"cmake", L"nim", L"elixir", L"ex", L"julia", L"jl", L"coffee",
    L"properties", L"gitignore", L"editorconfig", L"nginx", L"tcl", nullptr};
const wchar_t* const kShellNames[] = {
    L"sh", L"bash", L"shell", L"zsh", L"fish", L"console", L"shellsession", L"powershell", L"ps1", L"pwsh",
    L"ps", L"bat", L"cmd", L"batch", nullptr};
const wchar_t* const kSqlNames[] = {L"sql", L"mysql", L"postgresql", L"psql", L"tsql", L"sqlite", nullptr};
const wchar_t* const kLuaNames[] = {L"lua", nullptr};
const wchar_t* const kMarkupNames[] = {
    L"xml", L"html", L"htm", L"xhtml", L"svg", L"xaml", L"vue", L"svelte", L"xsl", L"xslt", L"plist",
    L"csproj", L"msbuild", nullptr};
const wchar_t* const kJsonNames[] = {L"json", L"geojson", L"ipynb", nullptr};
const wchar_t* const kDiffNames[] = {L"diff", L"patch", nullptr};
const wchar_t* const kMarkdownNames[] = {L"markdown", L"md", L"rmd", L"qmd", L"mdx", L"gemtext", L"gmi", nullptr};

// A linear scan. GetLanguageProfile tries the lists in a fixed order, and the first list that
// holds the name decides the profile.
bool Lists(const wchar_t* const* names, const std::wstring& name) {
    for (; *names; ++names)
        if (name == *names) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Markdown helpers

// Finds the next occurrence of a fixed pattern that starts before `to`. Queries come with
// non-decreasing start positions, and a remembered answer is reused while it is still ahead,
// so every position of a line is compared at most once per pattern: a line full of unclosed
// delimiters stays linear.
class ForwardFinder {
public:
    // The pattern must not be empty, because Find reads pattern_[0]. The text must outlive the
    // finder. A match may start anywhere before `to` and run past it.
    ForwardFinder(const std::wstring& text, std::wstring_view pattern, size_t to)
        : text_(text), pattern_(pattern), to_(to) {}

    size_t Find(size_t from) {
        // A remembered answer stays valid for a later start when it is still at or after that
        // start, or when it was npos: no match after the earlier start means none after a later
        // one. Example with "*" in "a*b*c": Find(0) scans and returns 1, and Find(1) reuses it.
        // Find(2) rescans from 2 and returns 3.
        if (valid_ && from >= from_ && (found_ == npos || found_ >= from)) return found_;
        found_ = npos;
        for (size_t q = from; q < to_; ++q) {
            if (text_[q] == pattern_[0] && At(text_, q, pattern_)) {
                found_ = q;
                break;
            }
        }
        from_ = from;
        valid_ = true;
        return found_;
    }

private:
    const std::wstring& text_;
    std::wstring_view pattern_;
    size_t to_;
    size_t from_ = 0;
    size_t found_ = npos;
    bool valid_ = false;
};

// The backtick runs of one line, to find "the next run at least k long" quickly: a failed
// search is answered from the suffix maxima, a successful one skips the runs it walked over.
class BacktickRuns {
public:
    // Collects the maximal backtick runs in [from, to). suffixMax_[r] is the longest run from
    // index r onward, and the extra last entry is 0. Run lengths 1, 3, 2 give suffixMax_ 3, 3, 2,
    // 0.
    BacktickRuns(const std::wstring& text, size_t from, size_t to) {
        for (size_t i = from; i < to;) {
            if (text[i] != L'`') { ++i; continue; }
            size_t j = i;
            while (j < to && text[j] == L'`') ++j;
            runs_.push_back({i, j - i});
            i = j;
        }
        suffixMax_.resize(runs_.size() + 1, 0);
        for (size_t r = runs_.size(); r-- > 0;)
            suffixMax_[r] = runs_[r].length > suffixMax_[r + 1] ? runs_[r].length : suffixMax_[r + 1];
    }

    // End of the run holding `at` (a backtick of the line).
    size_t RunEnd(size_t at) {
        Advance(at);
        // When no recorded run holds `at`, the position is treated as a single backtick.
        return current_ < runs_.size() ? runs_[current_].start + runs_[current_].length : at + 1;
    }

    // Start of the first run after the one holding `at` that is at least k long, or npos.
    size_t NextRun(size_t at, size_t k) {
        Advance(at);
        // A run can only close on a later run. If the suffix maximum shows that no later run is
        // long enough, the answer is npos without walking. Otherwise the loop below is sure to
        // stop inside runs_.
        size_t r = current_ + 1;
        if (r >= runs_.size() || suffixMax_[r] < k) return npos;
        while (runs_[r].length < k) ++r;
        return runs_[r].start;
    }

private:
    // Queries come with non-decreasing positions: the run holding `at` is at or after the last one.
    void Advance(size_t at) {
        while (current_ < runs_.size() && runs_[current_].start + runs_[current_].length <= at) ++current_;
    }

    struct Run {
        size_t start, length;
    };
    std::vector<Run> runs_;
    std::vector<size_t> suffixMax_;
    // The index of the run that holds the last queried position, or of the next run after it.
    // Advance only ever raises it.
    size_t current_ = 0;
};

// True only when [from, to) is exactly `want`, so a line like "--- x" does not count as a
// front-matter marker. The caller must keep from no greater than to.
bool ContentIs(const std::wstring& code, size_t from, size_t to, std::wstring_view want) {
    return to - from == want.size() && std::wstring_view(code).substr(from, want.size()) == want;
}

// Needs at least three characters, with a first character of '-', '*' or '_'. Spaces may appear
// anywhere. "- * -" passes because dashes and stars may mix, and "_ _ _" passes, but "-_-" does
// not, because underscores may not mix with either.
bool IsThematicBreak(const std::wstring& code, size_t from, size_t to) {
    if (to - from < 3) return false;
    wchar_t f = code[from];
    if (f != L'-' && f != L'*' && f != L'_') return false;
    bool dashesAndStars = true, underscores = true;
    for (size_t i = from; i < to; ++i) {
        wchar_t c = code[i];
        if (c != L'-' && c != L'*' && c != L' ') dashesAndStars = false;
        if (c != L'_' && c != L' ') underscores = false;
    }
    return dashesAndStars || underscores;
}

// ---------------------------------------------------------------------------------------------
// YAML

bool IsYamlLiteralWord(std::wstring_view w) {
    // Matched exactly and with case, so "TRUE" or "Yes" is not coloured as a keyword.
    static const wchar_t* const kWords[] = {L"true", L"false", L"null", L"~", L"True", L"False",
                                            L"yes",  L"no",    L"on",   L"off"};
    for (const wchar_t* k : kWords)
        if (w == k) return true;
    return false;
}

// Index just after a quoted run starting at `at` (backslash escapes), at most `end`.
size_t SkipQuoted(const std::wstring& code, size_t at, size_t end) {
    // A backslash skips the character after it, whichever quote opened the run. An unterminated
    // run ends at `end`, and the check j < end also covers a step of 2 that jumps past end.
    wchar_t q = code[at];
    size_t j = at + 1;
    while (j < end && code[j] != q) j += code[j] == L'\\' ? 2 : 1;
    return j < end ? j + 1 : end;
}

// Colours one YAML line [s, e), which excludes the newline and the carriage return. The steps run
// in order: indentation, document markers, sequence dashes, a whole-line comment, the key, the
// class of the value, and a trailing comment.
void YamlLine(const std::wstring& code, size_t s, size_t e, std::vector<HighlightSpan>& spans) {
    size_t i = s;
    while (i < e && code[i] == L' ') ++i;
    // The document markers "---" and "..." only need to begin the content, and the whole line is
    // then coloured as punctuation.
    if (i + 3 <= e && (At(code, i, L"---") || At(code, i, L"..."))) {
        Add(spans, i, e, TokenClass::Punctuation);
        return;
    }
    // Each "- " marker on the line is coloured in turn, so "- - a" marks both dashes before the
    // key scan starts at "a".
    while (i + 1 < e && code[i] == L'-' && code[i + 1] == L' ') {
        Add(spans, i, i + 1, TokenClass::Punctuation);
        i += 2;
        while (i < e && code[i] == L' ') ++i;
    }
    if (i < e && code[i] == L'#') {
        Add(spans, i, e, TokenClass::Comment);
        return;
    }
    size_t valueFrom = i;
    if (i < e && (code[i] == L'"' || code[i] == L'\'')) {
        size_t keyEnd = SkipQuoted(code, i, e);
        // A quoted text counts as a key only when a colon comes right after its closing quote.
        // Otherwise the quoted text is left to the value scan as a string.
        if (keyEnd < e && code[keyEnd] == L':') {
            Add(spans, i, keyEnd, TokenClass::Attribute);
            Add(spans, keyEnd, keyEnd + 1, TokenClass::Punctuation);
            valueFrom = keyEnd + 1;
        }
    } else {
        for (size_t j = i; j < e; ++j) {
            if (code[j] == L' ' && j + 1 < e && code[j + 1] == L'#') break;
            if (code[j] == L':' && (j + 1 == e || code[j + 1] == L' ')) {
                // A colon at the very start of the content gives no key, but it still ends the
                // search.
                if (j > i) {
                    Add(spans, i, j, TokenClass::Attribute);
                    Add(spans, j, j + 1, TokenClass::Punctuation);
                    valueFrom = j + 1;
                }
                break;
            }
        }
    }
    size_t v = valueFrom;
    while (v < e && code[v] == L' ') ++v;
    size_t comment = npos;
    // A '#' starts a trailing comment only after a space and not as the first character of the
    // value. Quoted runs are skipped so that a '#' inside quotes stays part of the value.
    for (size_t j = v; j < e;) {
        wchar_t c = code[j];
        if (c == L'"' || c == L'\'') {
            j = SkipQuoted(code, j, e);
            continue;
        }
        if (c == L'#' && j > v && code[j - 1] == L' ') {
            comment = j;
            break;
        }
        ++j;
    }
    size_t ve = comment == npos ? e : comment;
    while (ve > v && code[ve - 1] == L' ') --ve;
    // The class follows the value's first character. For '>', '|', '[' and '{' only that one
    // indicator is coloured, and the rest of the block or flow value stays plain.
    if (ve > v) {
        wchar_t f = code[v];
        std::wstring_view value(code.data() + v, ve - v);
        if (f == L'"' || f == L'\'') {
            Add(spans, v, ve, TokenClass::String);
        } else if (f == L'!' || f == L'&' || f == L'*') {
            Add(spans, v, ve, TokenClass::TypeName);
        } else if (f == L'>' || f == L'[' || f == L'{' || f == L'|') {
            Add(spans, v, v + 1, TokenClass::Punctuation);
        } else if (IsYamlLiteralWord(value)) {
            Add(spans, v, ve, TokenClass::Keyword);
        } else if (IsDigit(f) || ((f == L'+' || f == L'-' || f == L'.') && value.size() > 1 && IsDigit(value[1]))) {
            bool number = true;
            for (wchar_t c : value)
                if (!(IsLetterOrDigit(c) || c == L'+' || c == L'-' || c == L'.' || c == L':' || c == L'_')) {
                    number = false;
                    break;
                }
            if (number) Add(spans, v, ve, TokenClass::Number);
        }
    }
    if (comment != npos) Add(spans, comment, e, TokenClass::Comment);
}

} // namespace

// ---------------------------------------------------------------------------------------------

LanguageProfile GetLanguageProfile(std::wstring name) {
    // Lowers the whole name, so "Python" and "PY" find the same profile.
    for (wchar_t& c : name) c = Lower(c);
    // The brace form keeps only the word up to the first space, comma or closing brace. "{r
    // echo=false}" gives end 2 and substr(1, 1), which is "r".
    if (!name.empty() && name[0] == L'{') {
        size_t end = name.find_first_of(L" ,}", 1);
        name = name.substr(1, end == npos ? npos : end - 1);
    }
    LanguageProfile p;
    // The first list that holds the name decides the profile. Fields not set in a branch keep
    // their LanguageProfile defaults. An unknown name keeps the default mode, which HighlightCode
    // treats as no highlighting.
    if (Lists(kCLikeNames, name)) {
        p.mode = HighlightCodeMode;
        p.lineComment = L"//";
        p.blockCommentStart = L"/*";
        p.blockCommentEnd = L"*/";
        // PHP keeps the C-style comments and also accepts '#' line comments.
        p.hashComments = name == L"php";
        p.backtickStrings = true;
        p.singleQuotedStrings = true;
        p.keywords = &CodeKeywords;
        p.types = &CodeTypeNames;
    } else if (Lists(kYamlNames, name)) {
        p.mode = HighlightYamlMode;
    } else if (Lists(kHashNames, name)) {
        p.mode = HighlightCodeMode;
        p.hashComments = true;
        p.singleQuotedStrings = true;
        p.tripleQuotedStrings = name == L"python" || name == L"py";
        p.keywords = &ScriptKeywords;
    } else if (Lists(kShellNames, name)) {
        p.mode = HighlightCodeMode;
        p.singleQuotedStrings = true;
        p.keywords = &ShellKeywords;
        // Batch files get two line-comment prefixes. At compares them as written, so a lower-case
        // "rem " is not taken as a comment.
        if (name == L"bat" || name == L"cmd" || name == L"batch") {
            p.lineComment = L"::";
            p.lineComment2 = L"REM ";
        } else if (name == L"powershell" || name == L"ps1" || name == L"pwsh" || name == L"ps") {
            p.hashComments = true;
            p.blockCommentStart = L"<#";
            p.blockCommentEnd = L"#>";
            p.caseInsensitiveKeywords = true;
        } else {
            p.hashComments = true;
        }
    } else if (Lists(kSqlNames, name)) {
        p.mode = HighlightCodeMode;
        p.lineComment = L"--";
        p.blockCommentStart = L"/*";
        p.blockCommentEnd = L"*/";
        p.caseInsensitiveKeywords = true;
        p.singleQuotedStrings = true;
        p.keywords = &SqlKeywords;
        p.types = &SqlTypeNames;
    } else if (Lists(kLuaNames, name)) {
        p.mode = HighlightCodeMode;
        p.lineComment = L"--";
        p.blockCommentStart = L"--[[";
        p.blockCommentEnd = L"]]";
        p.singleQuotedStrings = true;
        p.keywords = &LuaKeywords;
    } else if (Lists(kMarkupNames, name)) {
        p.mode = HighlightMarkupMode;
    } else if (Lists(kJsonNames, name)) {
        p.mode = HighlightJsonMode;
    } else if (Lists(kDiffNames, name)) {
        p.mode = HighlightDiffMode;
    } else if (Lists(kMarkdownNames, name)) {
        p.mode = HighlightMarkdownMode;
    }
    return p;
}

// The reserve estimate saves repeated growth of spans on long blocks. An exception from any
// scanner empties the spans, so the block is drawn plain instead of half coloured.
std::vector<HighlightSpan> HighlightCode(const std::wstring& code, const std::wstring& language) {
    std::vector<HighlightSpan> spans;
    try {
        LanguageProfile profile = GetLanguageProfile(language);
        if (profile.mode != HighlightNone) spans.reserve(code.size() / 16 + 8); // about one token per 16 units
        switch (profile.mode) {
        case HighlightCodeMode: HighlightCodeTokens(code, profile, spans); break;
        case HighlightMarkupMode: HighlightMarkup(code, spans); break;
        case HighlightJsonMode: HighlightJson(code, spans); break;
        case HighlightDiffMode: HighlightDiff(code, spans); break;
        case HighlightMarkdownMode: HighlightMarkdown(code, spans); break;
        case HighlightYamlMode: HighlightYaml(code, spans, 0, code.size()); break;
        default: break;
        }
    } catch (const std::exception&) {
        spans.clear(); // out of memory: the code is drawn plain
    }
    return spans;
}

// A single pass in which the first matching rule wins at each position: block comment, line
// comment, triple-quoted string, quoted string, number, then word. Any other unit is stepped over
// one at a time.
void HighlightCodeTokens(const std::wstring& code, const LanguageProfile& profile, std::vector<HighlightSpan>& spans) {
    const size_t n = code.size();
    const std::wstring_view lc1 = profile.lineComment ? profile.lineComment : L"";
    const std::wstring_view lc2 = profile.lineComment2 ? profile.lineComment2 : L"";
    const std::wstring_view bcs = profile.blockCommentStart ? profile.blockCommentStart : L"";
    const std::wstring_view bce = profile.blockCommentEnd ? profile.blockCommentEnd : L"";
    // The identity of the keyword set turns on two behaviours. The C-like set lets a '#' start a
    // word, so "#include" is looked up whole, and the shell set lets words run on over hyphens.
    const bool codeSet = profile.keywords == &CodeKeywords;
    const bool shellSet = profile.keywords == &ShellKeywords;
    std::wstring lowered;
    size_t a = 0;
    while (a < n) {
        const wchar_t c = code[a];
        if (!bcs.empty() && c == bcs[0] && At(code, a, bcs)) {
            size_t e = bce.empty() ? npos : code.find(bce.data(), a + bcs.size(), bce.size());
            size_t end = e == npos ? n : e + bce.size();
            Add(spans, a, end, TokenClass::Comment);
            a = end;
            continue;
        }
        // '#' opens a comment only at a word start and not before '{', so "a#b" and "#{x}" are not
        // comments. A line comment stops before the newline.
        if ((!lc1.empty() && c == lc1[0] && At(code, a, lc1)) || (!lc2.empty() && c == lc2[0] && At(code, a, lc2)) ||
            (profile.hashComments && c == L'#' && (a == 0 || !IsWordChar(code[a - 1])) &&
             (a + 1 >= n || code[a + 1] != L'{'))) {
            size_t e = code.find(L'\n', a);
            size_t end = e == npos ? n : e;
            Add(spans, a, end, TokenClass::Comment);
            a = end;
            continue;
        }
        if (profile.tripleQuotedStrings && (At(code, a, L"\"\"\"") || At(code, a, L"'''"))) {
            // Searches for the same three quote characters that opened the string, starting after
            // them. An unclosed triple-quoted string colours everything to the end.
            size_t e = code.find(code.data() + a, a + 3, 3);
            size_t end = e == npos ? n : e + 3;
            Add(spans, a, end, TokenClass::String);
            a = end;
            continue;
        }
        // Backslash escapes skip two units, which can step past n, so end is clamped. Double- and
        // single-quoted strings stop unclosed at a newline, which stays outside the span. Backtick
        // strings may span lines.
        if (c == L'"' || (c == L'\'' && profile.singleQuotedStrings) || (c == L'`' && profile.backtickStrings)) {
            size_t i = a + 1;
            while (i < n) {
                wchar_t d = code[i];
                if (d == c) { ++i; break; }
                if (d == L'\\') { i += 2; continue; }
                if (d == L'\n' && c != L'`') break;
                ++i;
            }
            size_t end = i < n ? i : n;
            Add(spans, a, end, TokenClass::String);
            a = end;
            continue;
        }
        // A number starts only at a word start and then takes letters, digits, '.' and '_', so
        // "0x1F", "1.5" and "1_000" are each one token.
        if (IsDigit(c) && (a == 0 || !IsWordChar(code[a - 1]))) {
            size_t i = a + 1;
            while (i < n && (IsLetterOrDigit(code[i]) || code[i] == L'.' || code[i] == L'_')) ++i;
            Add(spans, a, i, TokenClass::Number);
            a = i;
            continue;
        }
        // Words end at '-' except in the shell set, where the second loop continues over hyphens.
        // "Get-Item" is then one word there and two words elsewhere.
        if (IsLetter(c) || c == L'$' || c == L'@' || c == L'_' || static_cast<unsigned>(c) >= 0x80 ||
            (c == L'#' && codeSet && a + 1 < n && IsLetter(code[a + 1]))) {
            size_t i = a + 1;
            while (i < n && code[i] != L'-' && IsWordChar(code[i])) ++i;
            if (shellSet)
                while (i < n && IsWordChar(code[i])) ++i;
            std::wstring_view word(code.data() + a, i - a);
            // lowered is reused from word to word, so matching without case costs no allocation
            // once the buffer has grown.
            if (profile.caseInsensitiveKeywords) {
                lowered.assign(word);
                for (wchar_t& w : lowered) w = Lower(w);
                word = lowered;
            }
            // Keywords win over type names. Words that start with '@' or '$' and are in neither
            // set become attributes, and other words get no span.
            if (profile.keywords && profile.keywords->Contains(word)) Add(spans, a, i, TokenClass::Keyword);
            else if (profile.types && profile.types->Contains(word)) Add(spans, a, i, TokenClass::TypeName);
            else if (c == L'@' || c == L'$') Add(spans, a, i, TokenClass::Attribute);
            a = i;
            continue;
        }
        ++a;
    }
}

// Scans markup for comments, tags with their attributes and quoted values, and character
// references. Text between tags gets no span apart from references.
void HighlightMarkup(const std::wstring& code, std::vector<HighlightSpan>& spans) {
    const size_t n = code.size();
    size_t a = 0;
    while (a < n) {
        const wchar_t c = code[a];
        if (c == L'<' && At(code, a, L"<!--")) {
            size_t e = code.find(L"-->", a + 4);
            size_t end = e == npos ? n : e + 3;
            Add(spans, a, end, TokenClass::Comment);
            a = end;
            continue;
        }
        // The name runs to whitespace, '>' or a '/' that is not first. "</div" takes the slash
        // into its name, while "<br/>" ends the name at "<br" and leaves "/>" to the closing span.
        if (c == L'<' && a + 1 < n &&
            (IsLetter(code[a + 1]) || code[a + 1] == L'/' || code[a + 1] == L'?' || code[a + 1] == L'!')) {
            size_t i = a + 1;
            while (i < n) {
                wchar_t d = code[i];
                if (IsWhite(d) || d == L'>' || (d == L'/' && i != a + 1)) break;
                ++i;
            }
            Add(spans, a, i, TokenClass::Tag);
            const size_t nameEnd = i;
            bool closed = false;
            // Inside a tag, quoted values skip backslash escapes and are coloured as strings,
            // attribute names are coloured, and other characters such as '=' are stepped over.
            while (i < n) {
                wchar_t d = code[i];
                if (d == L'>') {
                    // A '/' directly before the '>' belongs to it, unless the name already took it ("</>").
                    size_t s = (i > nameEnd && code[i - 1] == L'/') ? i - 1 : i;
                    Add(spans, s, i + 1, TokenClass::Tag);
                    ++i;
                    closed = true;
                    break;
                }
                if (d == L'"' || d == L'\'') {
                    size_t j = i + 1;
                    while (j < n && code[j] != d) j += code[j] == L'\\' ? 2 : 1;
                    size_t end = j < n ? j + 1 : n;
                    Add(spans, i, end, TokenClass::String);
                    i = end;
                    continue;
                }
                if (IsLetter(d) || d == L'_' || d == L':') {
                    size_t j = i + 1;
                    while (j < n && (IsLetterOrDigit(code[j]) || code[j] == L'-' || code[j] == L'_' ||
                                     code[j] == L':' || code[j] == L'.'))
                        ++j;
                    Add(spans, i, j, TokenClass::Attribute);
                    i = j;
                    continue;
                }
                ++i;
            }
            // A tag with no closing '>' ends the whole scan, so nothing after it is coloured.
            if (!closed) return;
            a = i;
            continue;
        }
        // A reference is '&', at most 11 letters, digits or '#', and then ';', as in "&amp;" or
        // "&#39;". Without the ';' the '&' is stepped over as plain text.
        if (c == L'&') {
            size_t j = a + 1;
            while (j < n && j - a - 1 < 11 && (IsLetterOrDigit(code[j]) || code[j] == L'#')) ++j;
            if (j < n && code[j] == L';') {
                Add(spans, a, j + 1, TokenClass::Number);
                a = j + 1;
                continue;
            }
        }
        ++a;
    }
}

// A string is a key when the next non-white character after it is ':', even across a newline.
// "\"a\" : 1" gives an attribute for "a" and a number for 1. Any bare letter word, not only true,
// false and null, is coloured as a keyword.
void HighlightJson(const std::wstring& code, std::vector<HighlightSpan>& spans) {
    const size_t n = code.size();
    size_t a = 0;
    while (a < n) {
        const wchar_t c = code[a];
        if (c == L'"') {
            size_t i = a + 1;
            while (i < n) {
                wchar_t d = code[i];
                if (d == L'"') { ++i; break; }
                if (d == L'\\') { i += 2; continue; }
                if (d == L'\n') break;
                ++i;
            }
            size_t end = i < n ? i : n;
            size_t k = end;
            while (k < n && IsWhite(code[k])) ++k;
            Add(spans, a, end, (k < n && code[k] == L':') ? TokenClass::Attribute : TokenClass::String);
            a = end;
            continue;
        }
        if (c == L'-' || IsDigit(c)) {
            size_t i = a + 1;
            while (i < n && (IsLetterOrDigit(code[i]) || code[i] == L'.' || code[i] == L'+' || code[i] == L'-')) ++i;
            Add(spans, a, i, TokenClass::Number);
            a = i;
            continue;
        }
        if (IsLetter(c)) {
            size_t i = a + 1;
            while (i < n && IsLetter(code[i])) ++i;
            Add(spans, a, i, TokenClass::Keyword);
            a = i;
            continue;
        }
        // Accepts "//" line comments, as in JSON with comments.
        if (c == L'/' && a + 1 < n && code[a + 1] == L'/') {
            size_t e = code.find(L'\n', a);
            size_t end = e == npos ? n : e;
            Add(spans, a, end, TokenClass::Comment);
            a = end;
            continue;
        }
        ++a;
    }
}

// Classifies whole lines by their prefix. The file header prefixes "+++" and "---" are tested
// before single '+' and '-', so they are not taken as inserted or deleted lines. Hunk headers
// starting with "@@" get the type-name colour.
void HighlightDiff(const std::wstring& code, std::vector<HighlightSpan>& spans) {
    const size_t n = code.size();
    size_t ls = 0;
    while (ls < n) {
        size_t lf = code.find(L'\n', ls);
        size_t le = lf == npos ? n : lf;
        if (At(code, ls, L"+++") || At(code, ls, L"---") || At(code, ls, L"diff ") || At(code, ls, L"index ")) {
            Add(spans, ls, le, TokenClass::Comment);
        } else if (code[ls] == L'+') {
            Add(spans, ls, le, TokenClass::Inserted);
        } else if (code[ls] == L'-') {
            Add(spans, ls, le, TokenClass::Deleted);
        } else if (At(code, ls, L"@@")) {
            Add(spans, ls, le, TokenClass::TypeName);
        }
        if (lf == npos) break;
        ls = lf + 1;
    }
}

// Colours the YAML lines of [from, to), with `to` clamped to the text. The carriage return of a
// CRLF line is kept outside the line given to YamlLine.
void HighlightYaml(const std::wstring& code, std::vector<HighlightSpan>& spans, size_t from, size_t to) {
    if (to > code.size()) to = code.size();
    size_t ls = from;
    while (ls < to) {
        size_t lf = code.find(L'\n', ls);
        size_t le = lf == npos ? to : lf;
        size_t end = le;
        if (end > ls && code[end - 1] == L'\r') --end;
        YamlLine(code, ls, end, spans);
        if (lf == npos) break;
        ls = lf + 1;
    }
}

// The finders are built once per line with `to` as their bound. Their reuse needs queries with
// non-decreasing starts, which holds because `a` only moves forward.
void HighlightMarkdownInline(const std::wstring& code, size_t from, size_t to, std::vector<HighlightSpan>& spans) {
    const size_t n = code.size();
    if (to > n) to = n;
    ForwardFinder star(code, L"*", to), stars(code, L"**", to), under(code, L"_", to), unders(code, L"__", to);
    ForwardFinder linkMiddle(code, L"](", to), linkEnd(code, L")", to), tagEnd(code, L">", to);
    BacktickRuns* runs = nullptr;
    std::vector<BacktickRuns> runsStore; // built on the first backtick of the line
    size_t a = from;
    while (a < to) {
        const wchar_t c = code[a];
        if ((c == L'*' || c == L'_') && a + 1 < n) {
            // A doubled marker gives strong text and a single marker gives emphasis. The opening
            // marker must be followed by a non-white character, and the closing marker must not
            // come right after it. "**b**" at 0 finds the closing pair at 3 and spans 0 to 5.
            const size_t m = code[a + 1] == c ? 2 : 1;
            ForwardFinder& finder = c == L'*' ? (m == 2 ? stars : star) : (m == 2 ? unders : under);
            size_t q = finder.Find(a + m);
            if (q != npos && q > a + m && !IsWhite(code[a + m])) {
                Add(spans, a, q + m, m == 2 ? TokenClass::Keyword : TokenClass::Emphasis);
                a = q + m;
                continue;
            }
            ++a;
            continue;
        }
        // The link text becomes a Link span and the parenthesised target a String span. "[a](b)"
        // gives mid 2 and close 5, so the spans are 0 to 3 and 3 to 6. A leading '!' for an image
        // joins the link span.
        if (c == L'[' || (c == L'!' && a + 1 < n && code[a + 1] == L'[')) {
            size_t mid = linkMiddle.Find(a + 1);
            size_t close = mid == npos ? npos : linkEnd.Find(mid + 2);
            if (close != npos) {
                Add(spans, a, mid + 1, TokenClass::Link);
                Add(spans, mid + 1, close + 1, TokenClass::String);
                a = close + 1;
                continue;
            }
            ++a;
            continue;
        }
        if (c == L'<' && a + 1 < n && (IsLetter(code[a + 1]) || code[a + 1] == L'/')) {
            size_t gt = tagEnd.Find(a + 1);
            if (gt != npos) {
                Add(spans, a, gt + 1, TokenClass::Tag);
                a = gt + 1;
                continue;
            }
            ++a;
            continue;
        }
        // The run index is built only on the first backtick of a line. The vector just holds it,
        // so lines without backticks build none.
        if (c == L'`') {
            if (!runs) {
                runsStore.emplace_back(code, from, to);
                runs = &runsStore.back();
            }
            // An unmatched run is tried again from its next backtick; its end comes from the index.
            const size_t r = runs->RunEnd(a);
            // The closing run must be at least as long as the opening run, and the span ends after
            // that many of its backticks. For "``a`b``" the opening run has length 2, the single
            // backtick is skipped, and the code span covers 0 to 7.
            size_t q = runs->NextRun(a, r - a);
            if (q != npos) {
                Add(spans, a, q + (r - a), TokenClass::Code);
                a = q + (r - a);
                continue;
            }
            ++a;
            continue;
        }
        ++a;
    }
}

// A line-by-line state machine. Front matter opens only when the first line is exactly "---", and
// fenced code stays open until a closing fence. Otherwise the first non-space character of a line
// picks the block colour, and inline scanning covers the rest.
void HighlightMarkdown(const std::wstring& code, std::vector<HighlightSpan>& spans) {
    const size_t n = code.size();
    bool inFront = false, inFence = false;
    wchar_t fenceChar = 0;
    size_t fenceRun = 0;
    std::vector<HighlightSpan> inline_;
    size_t ls = 0;
    for (size_t lineNo = 0;; ++lineNo) {
        const size_t lf = code.find(L'\n', ls);
        const size_t rawEnd = lf == npos ? n : lf;
        size_t le = rawEnd;
        // Content starts after leading spaces only. The carriage return is dropped from the line
        // end only when a newline follows it.
        if (lf != npos && le > ls && code[le - 1] == L'\r') --le;
        size_t cs = ls;
        while (cs < le && code[cs] == L' ') ++cs;

        // A "---" or "..." line after the first ends the front matter. The lines between go to the
        // YAML scanner with rawEnd, so it strips the carriage return itself.
        if (lineNo == 0 && ContentIs(code, cs, le, L"---")) inFront = true;
        if (inFront) {
            if (ContentIs(code, cs, le, L"---") || ContentIs(code, cs, le, L"...")) {
                Add(spans, ls, le, TokenClass::Punctuation);
                if (lineNo > 0) inFront = false;
            } else {
                HighlightYaml(code, spans, ls, rawEnd);
            }
        } else if (inFence) {
            Add(spans, ls, le, TokenClass::Code);
            // A fence closes on a line made only of the fence character that is at least as long
            // as the opening run. A fence opened with four backticks is not closed by three.
            if (le - cs >= fenceRun) {
                bool only = true;
                for (size_t i = cs; i < le; ++i)
                    if (code[i] != fenceChar) { only = false; break; }
                if (only) inFence = false;
            }
        } else if (At(code, cs, L"```") || At(code, cs, L"~~~")) {
            if (cs + 3 <= le) {
                inFence = true;
                fenceChar = code[cs];
                fenceRun = 0;
                while (cs + fenceRun < le && code[cs + fenceRun] == fenceChar) ++fenceRun;
            }
            Add(spans, ls, le, TokenClass::Code);
        } else if (cs < le && At(code, cs, L"=>") && cs + 2 <= le) {
            Add(spans, ls, le, TokenClass::Link);
        } else if (cs < le && code[cs] == L'#') {
            Add(spans, ls, le, TokenClass::Heading);
        } else if (cs < le && code[cs] == L'>') {
            Add(spans, ls, le, TokenClass::Comment);
        } else if (IsThematicBreak(code, cs, le)) {
            Add(spans, ls, le, TokenClass::Punctuation);
        } else if (cs + 1 < le && (code[cs] == L'-' || code[cs] == L'*' || code[cs] == L'+') && code[cs + 1] == L' ') {
            Add(spans, cs, cs + 1, TokenClass::Punctuation);
            HighlightMarkdownInline(code, cs + 2, le, spans);
        } else if (cs < le && code[cs] == L'|') {
            // Pipes and inline spans are merged in text order; a pipe inside an inline span
            // (code, link, emphasis) stays part of that span.
            inline_.clear();
            HighlightMarkdownInline(code, cs, le, inline_);
            size_t k = 0;
            for (size_t i = ls; i < le; ++i) {
                if (code[i] != L'|') continue;
                while (k < inline_.size() && inline_[k].start + inline_[k].length <= i) spans.push_back(inline_[k++]);
                if (k < inline_.size() && inline_[k].start <= i) continue;
                Add(spans, i, i + 1, TokenClass::Punctuation);
            }
            while (k < inline_.size()) spans.push_back(inline_[k++]);
        } else {
            size_t d = cs;
            while (d < le && IsDigit(code[d])) ++d;
            // An ordered-list marker is one or more digits, then '.' or ')', then a space, as in
            // "12. " or "3) ". The digits and the delimiter form the punctuation span.
            if (d > cs && d + 1 < le && (code[d] == L'.' || code[d] == L')') && code[d + 1] == L' ') {
                Add(spans, cs, d + 1, TokenClass::Punctuation);
                HighlightMarkdownInline(code, d + 2, le, spans);
            } else {
                HighlightMarkdownInline(code, cs, le, spans);
            }
        }
        if (lf == npos) break;
        ls = lf + 1;
    }
}
