// A regular-expression matcher for the text search: the ECMAScript subset that searching needs,
// run as a Pike machine (all threads in step, one pass over the text per search), so no pattern
// and no text can overflow the stack or take more than linear work per search, and every search
// stops at a deadline. No Windows headers: it is also built natively and fuzzed.
//
// Accepted: literals and escapes (\d \D \w \W \s \S \b \B \t \n \v \f \r \0 \cX \xHH \uHHHH and
// escaped punctuation), "." (any unit but a line terminator), classes with ranges and negation,
// groups "( )" and "(?: )", alternation, greedy and lazy * + ? {n} {n,} {n,m}, the anchors ^ and $
// (at the text's ends). Back-references and lookarounds ("\1", "(?=", "(?!", "(?<") are refused as
// bad patterns, as are patterns that nest deeper than 200 groups or grow beyond 100,000
// instructions once counted repetitions are written out.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace rx {

// Case folding of single code units (the search lowers each unit on its own).
struct Fold {
    wchar_t (*lower)(wchar_t) = nullptr;
    wchar_t (*upper)(wchar_t) = nullptr;
};

struct Inst;

class Regex {
public:
    // Compiles pattern; ok() tells whether it compiled. With ignoreCase (and fold.lower), matching
    // ignores case. One Regex serves one thread at a time.
    Regex(const std::wstring& pattern, bool ignoreCase, Fold fold);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    bool ok() const { return ok_; }

    enum Result { kFound, kNone, kTimedOut };
    // The leftmost match in text[start, end of text) (by the ECMAScript priority of alternatives
    // and quantifiers); text before start counts for ^ and \b. With anchored, only a match
    // starting at start; with notEmpty, no empty match. Stops with kTimedOut at the deadline.
    Result Search(const wchar_t* text, size_t length, size_t start, bool anchored, bool notEmpty,
                  std::chrono::steady_clock::time_point deadline, size_t& matchStart, size_t& matchEnd) const;

private:
    struct Class;
    bool ok_ = false;
    bool icase_ = false;
    Fold fold_;
    std::vector<Inst> prog_;
    std::vector<Class> classes_;
    mutable std::vector<uint32_t> mark_; // per instruction: the step that last added it
    mutable uint32_t gen_ = 0;
    friend struct Compiler;
    bool ClassHas(const Class& c, wchar_t ch) const;
};

// Every match in order as the standard iterator visits them (each search starts where the last
// match ended; after an empty match, first a non-empty match at the same place, else the next
// search one unit on). Calls visit(start, end) for each until it returns false. kTimedOut when the
// deadline passed first.
template <class Visit>
Regex::Result ForEachMatch(const Regex& re, const std::wstring& text, std::chrono::steady_clock::time_point deadline,
                           Visit visit) {
    size_t at = 0;
    bool afterEmpty = false;
    while (at <= text.size()) {
        size_t s = 0, e = 0;
        Regex::Result r;
        if (afterEmpty) {
            r = re.Search(text.data(), text.size(), at, true, true, deadline, s, e);
            if (r == Regex::kTimedOut) return r;
            if (r == Regex::kNone) {
                if (at >= text.size()) return Regex::kNone;
                r = re.Search(text.data(), text.size(), at + 1, false, false, deadline, s, e);
            }
        } else {
            r = re.Search(text.data(), text.size(), at, false, false, deadline, s, e);
        }
        if (r != Regex::kFound) return r;
        if (!visit(s, e)) return Regex::kFound;
        afterEmpty = s == e;
        at = e;
    }
    return Regex::kNone;
}

} // namespace rx
