// The string matcher of the page and book searches, and the page search itself.
#include "paged/textsearch.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "paged/pageview.h"
#include "paged/regex.h"

namespace {

// Each code unit lowered (and raised) on its own, as CharLowerW's single-character form does.
struct CaseTables {
    // Indexed by the code unit as an unsigned 16-bit value; each table holds 65536 units, which is
    // why the pair is allocated on the heap in Cases().
    wchar_t lower[65536];
    wchar_t upper[65536];
    CaseTables() {
        for (unsigned c = 0; c < 65536; ++c) {
            // The unit travels in the low word of the pointer argument with a zero high word, so
            // each call converts that one unit and returns it in the low word of the result.
            lower[c] = static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(CharLowerW(reinterpret_cast<LPWSTR>(ULONG_PTR(c)))));
            upper[c] = static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(ULONG_PTR(c)))));
        }
        // Unit 0 would be passed as a null pointer, so its entries are set to 0 afterwards instead
        // of keeping whatever the calls returned.
        lower[0] = upper[0] = 0;
    }
};
const CaseTables& Cases() {
    // The tables are built once, on the first call from any search, and live until the program
    // ends.
    static const std::unique_ptr<CaseTables> tables = std::make_unique<CaseTables>();
    return *tables;
}
// Lower and Upper adapt the tables to the plain function pointers that rx::Fold takes.
wchar_t Lower(wchar_t c) { return Cases().lower[static_cast<unsigned short>(c)]; }
wchar_t Upper(wchar_t c) { return Cases().upper[static_cast<unsigned short>(c)]; }

// Positions before the text or past its end count as non-word, so the text's edges act as word
// boundaries; a signed position lets callers pass p - 1 at p = 0.
bool IsWordUnit(const std::wstring& text, long long at) {
    if (at < 0 || at >= static_cast<long long>(text.size())) return false;
    const wchar_t c = text[static_cast<size_t>(at)];
    return c == L'_' || IsCharAlphaNumericW(c);
}

// Saturates at INT_MAX instead of wrapping when a size_t is narrowed to int.
int Clamp(size_t v) { return static_cast<int>(std::min<size_t>(v, INT_MAX)); }

// The pattern is returned unchanged when either NormalizeString call reports zero or an error; the
// first call only sizes the buffer, and the length of the second call's result trims it.
std::wstring Normalized(NORM_FORM form, const std::wstring& pattern) {
    const int size = static_cast<int>(std::min<size_t>(pattern.size(), INT_MAX / 4));
    const int need = NormalizeString(form, pattern.c_str(), size, nullptr, 0);
    if (need <= 0) return pattern;
    std::wstring out(static_cast<size_t>(need), L'\0');
    const int got = NormalizeString(form, pattern.c_str(), size, out.data(), need);
    if (got <= 0) return pattern;
    out.resize(static_cast<size_t>(got));
    return out;
}

} // namespace

int FindTextOnce(const std::wstring& text, const std::wstring& pattern, int from, bool backwards, bool matchCase,
                 bool wholeWords, bool regex, int& matchLength, bool& badPattern,
                 std::chrono::steady_clock::time_point deadline) {
    const long long n = static_cast<long long>(text.size());
    if (!regex) {
        // Plain search: a hit is L units that are equal one by one, so its length is always the
        // pattern's length.
        const long long L = static_cast<long long>(pattern.size());
        // Set before searching, so matchLength holds the pattern length even when -1 is returned.
        matchLength = Clamp(pattern.size());
        const CaseTables& cases = Cases();
        auto matchesAt = [&](long long p) {
            for (long long k = 0; k < L; ++k) {
                const wchar_t a = text[static_cast<size_t>(p + k)], b = pattern[static_cast<size_t>(k)];
                // Without matchCase both units go through the lowering table, so a match compares
                // single lowered units and never maps one unit to several.
                if (matchCase ? a != b : cases.lower[static_cast<unsigned short>(a)] != cases.lower[static_cast<unsigned short>(b)])
                    return false;
            }
            // With wholeWords the units just before and just after the candidate must both be
            // non-word units.
            return !wholeWords || (!IsWordUnit(text, p - 1) && !IsWordUnit(text, p + L));
        };
        if (!backwards) {
            // Forward: the first candidate starting at or after from; for example n = 10 and L = 3
            // make p = 7 the last start tried.
            for (long long p = std::max(from, 0); p + L <= n; ++p)
                if (matchesAt(p)) return static_cast<int>(p);
        } else {
            // Backwards: the hit must end at or before from, so the first start tried is min(n,
            // from) - L; from = 8 and L = 3 try p = 5 first.
            for (long long p = std::min<long long>(n, from) - L; p >= 0; --p)
                if (matchesAt(p)) return static_cast<int>(p);
        }
        return -1;
    }
    matchLength = 0;
    rx::Fold fold;
    fold.lower = &Lower;
    fold.upper = &Upper;
    // The regular expression is compiled again on every call; !matchCase turns on case folding
    // through the tables.
    const rx::Regex re(pattern, !matchCase, fold);
    if (!re.ok()) {
        badPattern = true;
        return -1;
    }
    long long foundAt = -1, foundLength = 0;
    // ForEachMatch visits matches from the start of the text, so regex hits do not depend on where
    // a scan starts, only on which visited match is kept.
    const rx::Regex::Result r = rx::ForEachMatch(re, text, deadline, [&](size_t s, size_t e) {
        if (s == e) return true; // empty matches are skipped
        if (!backwards) {
            // Forward keeps the first non-empty match starting at or after from and stops the
            // walk.
            if (static_cast<long long>(s) < from) return true;
            foundAt = static_cast<long long>(s), foundLength = static_cast<long long>(e - s);
            return false;
        }
        // Each search resumes at the previous match's end, so match ends never decrease; once one
        // ends past from all later ones do, and the last match kept before that is the backward
        // hit.
        if (static_cast<long long>(e) > from) return false;
        foundAt = static_cast<long long>(s), foundLength = static_cast<long long>(e - s);
        return true;
    });
    // A timed-out search reports through badPattern, exactly like a pattern that did not compile.
    if (r == rx::Regex::kTimedOut) {
        badPattern = true;
        return -1;
    }
    if (foundAt < 0) return -1;
    matchLength = static_cast<int>(std::min<long long>(foundLength, INT_MAX));
    return static_cast<int>(std::min<long long>(foundAt, INT_MAX));
}

int FindText(const std::wstring& text, const std::wstring& pattern, int from, bool backwards, bool matchCase,
             bool wholeWords, bool regex, int& matchLength, bool& badPattern,
             std::chrono::steady_clock::time_point deadline) {
    int r = FindTextOnce(text, pattern, from, backwards, matchCase, wholeWords, regex, matchLength, badPattern, deadline);
    // The normalization retry applies only to plain searches, and only while badPattern is still
    // clear.
    if (regex || badPattern) return r;
    for (NORM_FORM form : {NormalizationC, NormalizationD}) {
        const std::wstring q = Normalized(form, pattern);
        // A form that comes out empty or identical to the pattern would only repeat the first
        // search, so it is skipped.
        if (q.empty() || q == pattern) continue;
        int length2 = 0;
        const int m = FindTextOnce(text, q, from, backwards, matchCase, wholeWords, false, length2, badPattern, deadline);
        // The hit nearest in the search direction wins: forward, r = 12 and m = 5 make 5 the
        // result; backwards, the larger start wins.
        if (m >= 0 && (r < 0 || (backwards && m > r) || (!backwards && m < r))) {
            r = m;
            matchLength = length2;
        }
    }
    return r;
}

bool Viewer::SearchPages(const wchar_t* text, int flags) {
    // Book views search their chapters themselves, so this page search returns false for them.
    if (book) return false; // books search their chapters in the book view
    if (!text || !text[0] || loadState != LoadShown || !document || !document->HasTextLayer()) return false;
    const std::wstring pattern = text;
    const int n = PageCount();
    searchAbort = false;
    // Flag bits: 1 searches the whole document from its first or last page, 2 matches case, 4
    // whole words, 8 backwards, 16 regular expression.
    const bool backwards = (flags & 8) != 0;
    int startPage = 0, startIndex = 0;
    // A selection exists when its anchor and end differ in page or in character.
    const bool selection = selAnchorPage != selEndPage || selAnchorChar != selEndChar;
    if (flags & 1) {
        startPage = backwards ? n - 1 : 0;
        // INT_MAX stands for the end of the page; SearchPageTexts clamps it to the page's length.
        startIndex = backwards ? INT_MAX : 0;
    } else if (selection) {
        const bool anchorFirst =
            selAnchorPage != selEndPage ? selAnchorPage < selEndPage : selAnchorChar < selEndChar;
        const bool wantLarger = !backwards;
        // Forward starts at the selection's later end and backwards at its earlier end, so the
        // current hit is not found again; anchor (2,5) and end (2,9) forward give useAnchor false
        // and a start at (2,9).
        const bool useAnchor = anchorFirst != wantLarger;
        startPage = useAnchor ? selAnchorPage : selEndPage;
        startIndex = useAnchor ? selAnchorChar : selEndChar;
    } else {
        startPage = CurrentPage();
        // Without a selection the search covers the whole current page, from its end when going
        // backwards.
        startIndex = backwards ? INT_MAX : 0;
    }
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    int page = 0, pos = 0, matchLength = 0;
    // searchAbort serves as the abort flag and comes back set when the pattern is bad or the time
    // budget ran out.
    const bool found = SearchPageTexts([this](int i) -> const std::wstring& { return PageString(i); }, n, pattern,
                                       flags, startPage, startIndex, std::chrono::steady_clock::now() + kSearchBudget,
                                       page, pos, matchLength, searchAbort);
    RefreshMouseCursor();
    if (!found) return false;
    // The hit becomes the selection, with the anchor at its start and the end just past it on the
    // same page.
    selAnchorPage = selEndPage = page;
    selAnchorChar = pos;
    selEndChar = pos + matchLength;
    ScrollSelectionIntoView(page, pos, page, pos + matchLength);
    return true;
}

bool SearchPageTexts(const std::function<const std::wstring&(int)>& pageText, int pageCount, const std::wstring& pattern,
                     int flags, int startPage, int startIndex, std::chrono::steady_clock::time_point deadline,
                     int& hitPage, int& hitIndex, int& hitLength, bool& abort) {
    const bool backwards = (flags & 8) != 0;
    for (int i = 0; i < pageCount; ++i) {
        // Pages run from startPage in the search direction and the loop stops at the first or last
        // page, never wrapping around.
        const int page = backwards ? startPage - i : startPage + i;
        if (page < 0 || page >= pageCount) break;
        const std::wstring& t = pageText(page);
        const int length = static_cast<int>(std::min<size_t>(t.size(), INT_MAX));
        // Only the start page begins at startIndex, clamped to its length when going backwards;
        // every other page is searched whole, from its start forward or from its end backwards.
        const int from = page == startPage ? (backwards ? std::min(startIndex, length) : startIndex)
                                           : (backwards ? length : 0);
        int matchLength = 0;
        const int pos = FindText(t, pattern, from, backwards, (flags & 2) != 0, (flags & 4) != 0, (flags & 16) != 0,
                                 matchLength, abort, deadline);
        // Set through FindText's badPattern, abort ends the whole search at the first page where
        // it is raised.
        if (abort) return false;
        if (pos >= 0) {
            hitPage = page;
            hitIndex = pos;
            hitLength = matchLength;
            return true;
        }
    }
    return false;
}
