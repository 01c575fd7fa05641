// The Pike machine behind the text search's regular expressions (see regex.h).
#include "paged/regex.h"

#include <algorithm>
#include <utility>

namespace rx {

// kChar, kAny and kClass consume one unit. kSplit, kJmp and the four assertions are followed
// inside Search's add without consuming. kMatch ends a thread.
enum Op : uint8_t { kChar, kAny, kClass, kSplit, kJmp, kBol, kEol, kWordB, kNotWordB, kMatch };

// One instruction; jump targets are relative to the instruction, so fragments can be copied.
struct Inst {
    Op op = kMatch;
    // The unit for kChar, stored lowered when the search ignores case.
    wchar_t c = 0;
    int x = 0, y = 0; // kSplit: x preferred, y the other; kJmp: x; kClass: x = class index
};

struct Regex::Class {
    std::vector<std::pair<wchar_t, wchar_t>> ranges; // sorted, disjoint
    // Negation is applied at lookup time; the ranges are kept as written.
    bool negated = false;
};

namespace {

// kMaxProgram caps the instruction count and the number of ranges in a class. kMaxDepth caps group
// nesting, and kMaxCount caps repetition bounds.
constexpr size_t kMaxProgram = 100000;
constexpr int kMaxDepth = 200;
constexpr int kMaxCount = 1000;

using Ranges = std::vector<std::pair<wchar_t, wchar_t>>;

// Sorts by lower end, then merges ranges that overlap or touch; for example {d-f}, {a-c} becomes
// {a-f}. The test is done in uint32_t so that hi + 1 cannot wrap at 0xFFFF.
Ranges Normalized(Ranges r) {
    std::sort(r.begin(), r.end());
    Ranges out;
    for (const auto& [lo, hi] : r) {
        if (!out.empty() && static_cast<uint32_t>(lo) <= static_cast<uint32_t>(out.back().second) + 1) {
            out.back().second = std::max(out.back().second, hi);
        } else {
            out.emplace_back(lo, hi);
        }
    }
    return out;
}

// The input must be sorted and disjoint. The output covers the gaps across 0 to 0xFFFF; for
// example {'0'-'9'} gives {0-'/'} and {':'-0xFFFF}. A range ending at 0xFFFF leaves next at
// 0x10000, so no tail is added.
Ranges Complement(const Ranges& sorted) {
    Ranges out;
    uint32_t next = 0;
    for (const auto& [lo, hi] : sorted) {
        if (static_cast<uint32_t>(lo) > next) out.emplace_back(static_cast<wchar_t>(next), static_cast<wchar_t>(lo - 1));
        next = static_cast<uint32_t>(hi) + 1;
    }
    if (next <= 0xFFFF) out.emplace_back(static_cast<wchar_t>(next), static_cast<wchar_t>(0xFFFF));
    return out;
}

const Ranges& Digits() {
    static const Ranges r = {{L'0', L'9'}};
    return r;
}
const Ranges& WordUnits() {
    static const Ranges r = {{L'0', L'9'}, {L'A', L'Z'}, {L'_', L'_'}, {L'a', L'z'}};
    return r;
}
const Ranges& Spaces() {
    static const Ranges r = Normalized({{0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A},
                                        {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
                                        {0xFEFF, 0xFEFF}});
    return r;
}

// ASCII only, the same set as WordUnits; this is what \b and \B test in Search.
bool IsWordUnit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_';
}
// The set of units that '.' refuses.
bool IsLineEnd(wchar_t c) { return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029; }

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

using Frag = std::vector<Inst>;

} // namespace

// Parses the pattern straight into fragments of instructions.
struct Compiler {
    // Reads p from index i and adds classes straight into the Regex being built. failed lets the
    // constructor reject the pattern even where a caller keeps going.
    const std::wstring& p;
    size_t i = 0;
    bool failed = false;
    int depth = 0;
    Regex& re;

    Compiler(const std::wstring& pattern, Regex& r) : p(pattern), re(r) {}

    bool Fail() {
        failed = true;
        return false;
    }
    bool Room(size_t more, size_t have) {
        if (have + more > kMaxProgram) return Fail();
        return true;
    }
    bool More() const { return i < p.size(); }
    // Valid only when More() is true.
    wchar_t Peek() const { return p[i]; }

    static Inst Make(Op op, wchar_t c = 0, int x = 0, int y = 0) {
        Inst in;
        in.op = op;
        in.c = c;
        in.x = x;
        in.y = y;
        return in;
    }

    int AddClass(Ranges ranges, bool negated) {
        Regex::Class c;
        c.ranges = Normalized(std::move(ranges));
        c.negated = negated;
        re.classes_.push_back(std::move(c));
        return static_cast<int>(re.classes_.size() - 1);
    }

    // Case-insensitive literals are stored lowered, and Search compares them against the lowered
    // text unit.
    Frag Literal(wchar_t c) {
        if (re.icase_ && re.fold_.lower) c = re.fold_.lower(c);
        return Frag{Make(kChar, c)};
    }

    // alt := seq ('|' seq)*
    bool Alternation(Frag& out) {
        // depth counts the nested Alternation calls: the top level plus one per group. It is
        // restored only on success, because after a failure the compiler is abandoned.
        if (++depth > kMaxDepth) return Fail();
        Frag left;
        if (!Sequence(left)) return false;
        while (More() && Peek() == L'|') {
            ++i;
            Frag right;
            if (!Sequence(right)) return false;
            if (!Room(left.size() + right.size() + 2, 0)) return false;
            Frag both;
            both.reserve(left.size() + right.size() + 2);
            // The layout is split(+1, +left+2), left, jmp(+right+1), right. For example a|b gives
            // [split 1,3][a][jmp 2][b], and the jmp lands just past b. Each further alternative
            // wraps the result so far, so the first-listed branch stays preferred.
            both.push_back(Make(kSplit, 0, 1, static_cast<int>(left.size()) + 2));
            both.insert(both.end(), left.begin(), left.end());
            both.push_back(Make(kJmp, 0, static_cast<int>(right.size()) + 1));
            both.insert(both.end(), right.begin(), right.end());
            left = std::move(both);
        }
        out = std::move(left);
        --depth;
        return true;
    }

    // seq := (atom quantifier?)*
    bool Sequence(Frag& out) {
        // Stops at '|' or ')' and leaves them to Alternation or Atom. An empty sequence yields an
        // empty fragment, which matches the empty string.
        while (More() && Peek() != L'|' && Peek() != L')') {
            Frag atom;
            bool assertion = false;
            if (!Atom(atom, assertion)) return false;
            if (More() && (Peek() == L'*' || Peek() == L'+' || Peek() == L'?' || Peek() == L'{')) {
                // A quantifier after ^, $, \b or \B is refused.
                if (assertion) return Fail();
                if (!Quantified(atom)) return false;
            }
            if (!Room(atom.size(), out.size())) return false;
            out.insert(out.end(), atom.begin(), atom.end());
        }
        return true;
    }

    static Frag Star(const Frag& f, bool greedy) {
        const int n = static_cast<int>(f.size());
        Frag out;
        out.reserve(f.size() + 2);
        // A greedy split prefers entering the body, and a lazy one swaps the targets. For example
        // a* gives [split 1,3][a][jmp -2], and the jmp returns to the split.
        out.push_back(greedy ? Make(kSplit, 0, 1, n + 2) : Make(kSplit, 0, n + 2, 1));
        out.insert(out.end(), f.begin(), f.end());
        out.push_back(Make(kJmp, 0, -(n + 1)));
        return out;
    }
    static Frag Quest(const Frag& f, bool greedy) {
        const int n = static_cast<int>(f.size());
        Frag out;
        out.reserve(f.size() + 1);
        // The second target, n+1, skips past the body.
        out.push_back(greedy ? Make(kSplit, 0, 1, n + 1) : Make(kSplit, 0, n + 1, 1));
        out.insert(out.end(), f.begin(), f.end());
        return out;
    }

    bool Number(int& n) {
        if (!More() || Peek() < L'0' || Peek() > L'9') return false;
        n = 0;
        while (More() && Peek() >= L'0' && Peek() <= L'9') {
            // Clamps at kMaxCount + 1 so long digit strings cannot overflow; Quantified then
            // refuses anything above kMaxCount.
            n = std::min(n * 10 + (Peek() - L'0'), kMaxCount + 1);
            ++i;
        }
        return true;
    }

    bool Quantified(Frag& atom) {
        int low = 0, high = -1; // -1: no upper bound
        // Sequence has already checked that p[i] is a quantifier character.
        const wchar_t q = p[i++];
        if (q == L'*') {
            low = 0;
        } else if (q == L'+') {
            low = 1;
        } else if (q == L'?') {
            low = 0, high = 1;
        } else {
            if (!Number(low)) return Fail();
            high = low;
            if (More() && Peek() == L',') {
                ++i;
                high = -1;
                // {n,} leaves high at -1 and {n,m} reads m. {,m} fails because Number needs a
                // digit for low.
                if (More() && Peek() != L'}' && !Number(high)) return Fail();
            }
            if (!More() || Peek() != L'}') return Fail();
            ++i;
            // For example {3,2} fails, and so does {2000}.
            if (low > kMaxCount || high > kMaxCount || (high >= 0 && high < low)) return Fail();
        }
        bool greedy = true;
        if (More() && Peek() == L'?') {
            greedy = false;
            ++i;
        }
        const size_t n = atom.size();
        // Bounds the expansion before building it: low copies, plus either a star (one body and 2
        // instructions) or high - low optional copies of one more instruction each. Charging n + 2
        // per copy covers both cases.
        const size_t copies = static_cast<size_t>(low) + (high < 0 ? 1 : static_cast<size_t>(high - low));
        if (!Room(copies * (n + 2), 0)) return false;
        Frag out;
        for (int k = 0; k < low; ++k) out.insert(out.end(), atom.begin(), atom.end());
        if (high < 0) {
            Frag star = Star(atom, greedy);
            out.insert(out.end(), star.begin(), star.end());
        } else if (high > low) {
            // (atom (atom (...)?)?)? from the inside out
            Frag tail = Quest(atom, greedy);
            for (int k = low + 1; k < high; ++k) {
                Frag inner = atom;
                inner.insert(inner.end(), tail.begin(), tail.end());
                tail = Quest(inner, greedy);
            }
            out.insert(out.end(), tail.begin(), tail.end());
        }
        atom = std::move(out);
        return true;
    }

    // An escape after '\': a unit (c), or a class (ranges), or, outside classes, \b and \B.
    enum EscapeKind { kUnit, kRanges, kBoundary, kNotBoundary };
    bool Escape(bool inClass, EscapeKind& kind, wchar_t& c, Ranges& ranges) {
        if (!More()) return Fail();
        const wchar_t e = p[i++];
        kind = kUnit;
        switch (e) {
        case L'd': kind = kRanges, ranges = Digits(); return true;
        case L'D': kind = kRanges, ranges = Complement(Digits()); return true;
        case L'w': kind = kRanges, ranges = WordUnits(); return true;
        case L'W': kind = kRanges, ranges = Complement(WordUnits()); return true;
        case L's': kind = kRanges, ranges = Spaces(); return true;
        case L'S': kind = kRanges, ranges = Complement(Spaces()); return true;
        case L'b':
            // Inside a class, \b stands for backspace.
            if (inClass) return c = L'\b', true;
            kind = kBoundary;
            return true;
        case L'B':
            if (inClass) return Fail();
            kind = kNotBoundary;
            return true;
        case L't': return c = L'\t', true;
        case L'n': return c = L'\n', true;
        case L'v': return c = L'\v', true;
        case L'f': return c = L'\f', true;
        case L'r': return c = L'\r', true;
        case L'0':
            // \0 followed by a digit is refused.
            if (More() && Peek() >= L'0' && Peek() <= L'9') return Fail();
            return c = 0, true;
        case L'c':
            if (!More() || !((Peek() >= L'a' && Peek() <= L'z') || (Peek() >= L'A' && Peek() <= L'Z'))) return Fail();
            // For example \cJ and \cj both give 10.
            c = static_cast<wchar_t>(p[i++] % 32);
            return true;
        case L'x':
        case L'u': {
            const int digits = e == L'x' ? 2 : 4;
            if (i + digits > p.size()) return Fail();
            int v = 0;
            for (int k = 0; k < digits; ++k) {
                const int h = HexValue(p[i + k]);
                if (h < 0) return Fail();
                v = v * 16 + h;
            }
            i += digits;
            return c = static_cast<wchar_t>(v), true;
        }
        default:
            // Back-references and unknown letter escapes are refused; punctuation stands for itself.
            if ((e >= L'0' && e <= L'9') || (e >= L'a' && e <= L'z') || (e >= L'A' && e <= L'Z')) return Fail();
            return c = e, true;
        }
    }

    bool ClassAtom(Ranges& ranges, bool& single, wchar_t& c) {
        single = false;
        // ParseClass has checked More() before calling. A class escape such as \d adds its ranges
        // and leaves single false.
        if (p[i] == L'\\') {
            ++i;
            EscapeKind kind;
            Ranges r;
            if (!Escape(true, kind, c, r)) return false;
            if (kind == kRanges) {
                ranges.insert(ranges.end(), r.begin(), r.end());
                return true;
            }
            single = true;
            return true;
        }
        c = p[i++];
        single = true;
        return true;
    }

    bool ParseClass(Frag& out) {
        bool negated = false;
        if (More() && Peek() == L'^') {
            negated = true;
            ++i;
        }
        Ranges ranges;
        while (true) {
            if (!More()) return Fail();
            if (Peek() == L']') {
                ++i;
                break;
            }
            bool single;
            wchar_t lo;
            if (!ClassAtom(ranges, single, lo)) return false;
            // '-' makes a range only between two single units and not just before ']', so [a-] and
            // [-a] take '-' literally. A class escape cannot be an end of a range.
            if (single && i + 1 < p.size() && p[i] == L'-' && p[i + 1] != L']') {
                ++i;
                bool single2;
                wchar_t hi;
                Ranges extra;
                if (!ClassAtom(extra, single2, hi)) return false;
                if (!single2) return Fail(); // a range to a class such as [a-\d]
                if (hi < lo) return Fail();
                ranges.emplace_back(lo, hi);
            } else if (single) {
                ranges.emplace_back(lo, lo);
            }
            if (ranges.size() > kMaxProgram) return Fail();
        }
        // With no ranges, [] matches nothing and [^] matches any unit.
        out = Frag{Make(kClass, 0, AddClass(std::move(ranges), negated))};
        return true;
    }

    bool Atom(Frag& out, bool& assertion) {
        assertion = false;
        const wchar_t c = p[i++];
        switch (c) {
        case L'(': {
            // Only (?: is accepted. Groups capture nothing, so (x) and (?:x) compile the same.
            if (More() && Peek() == L'?') {
                if (i + 1 < p.size() && p[i + 1] == L':') {
                    i += 2;
                } else {
                    return Fail(); // lookarounds are not searched for
                }
            }
            if (!Alternation(out)) return false;
            if (!More() || Peek() != L')') return Fail();
            ++i;
            return true;
        }
        case L'[': return ParseClass(out);
        case L'.': out = Frag{Make(kAny)}; return true;
        case L'^': out = Frag{Make(kBol)}; assertion = true; return true;
        case L'$': out = Frag{Make(kEol)}; assertion = true; return true;
        case L'*':
        case L'+':
        case L'?':
        case L'{':
        case L'}':
        case L')': return Fail();
        case L'\\': {
            EscapeKind kind;
            wchar_t unit = 0;
            Ranges ranges;
            if (!Escape(false, kind, unit, ranges)) return false;
            if (kind == kRanges) out = Frag{Make(kClass, 0, AddClass(std::move(ranges), false))};
            else if (kind == kBoundary) out = Frag{Make(kWordB)}, assertion = true;
            else if (kind == kNotBoundary) out = Frag{Make(kNotWordB)}, assertion = true;
            else out = Literal(unit);
            return true;
        }
        // Any other unit, including a stray ']', stands for itself.
        default: out = Literal(c); return true;
        }
    }
};

// icase_ is set only when fold.lower exists, because case-insensitive kChar matching calls it.
Regex::Regex(const std::wstring& pattern, bool ignoreCase, Fold fold) : icase_(ignoreCase && fold.lower), fold_(fold) {
    Compiler c(pattern, *this);
    Frag body;
    // c.i != pattern.size() catches an unmatched ')' that ended the top-level alternation. On any
    // failure prog_ stays empty and ok_ is not set here, so Search returns kNone.
    if (!c.Alternation(body) || c.failed || c.i != pattern.size()) return;
    prog_ = std::move(body);
    prog_.push_back(Compiler::Make(kMatch));
    ok_ = true;
}

Regex::~Regex() = default;

bool Regex::ClassHas(const Class& c, wchar_t ch) const {
    auto has = [&](wchar_t u) {
        // upper_bound with (u, 0xFFFF) finds the first range starting after u. The range before it
        // is the only candidate, and it holds u when its upper end reaches u.
        auto it = std::upper_bound(c.ranges.begin(), c.ranges.end(), std::make_pair(u, static_cast<wchar_t>(0xFFFF)));
        return it != c.ranges.begin() && std::prev(it)->second >= u;
    };
    bool in = has(ch);
    // Class ranges are not folded, so when ignoring case the lower and upper forms of the unit are
    // tried too.
    if (!in && icase_) {
        if (fold_.lower) in = has(fold_.lower(ch));
        if (!in && fold_.upper) in = has(fold_.upper(ch));
    }
    return in != c.negated;
}

Regex::Result Regex::Search(const wchar_t* text, size_t length, size_t start, bool anchored, bool notEmpty,
                            std::chrono::steady_clock::time_point deadline, size_t& matchStart,
                            size_t& matchEnd) const {
    // start == length is allowed, so an empty match at the end can still be found.
    if (!ok_ || start > length) return kNone;
    struct Thread {
        int pc;
        size_t start;
    };
    const size_t n = prog_.size();
    // The marks and their numbers carry over from search to search (a match iteration runs many).
    std::vector<uint32_t>& mark = mark_;
    uint32_t& gen = gen_;
    if (mark.size() != n) mark.assign(n, 0), gen = 0;
    std::vector<Thread> clist, nlist;
    std::vector<int> stack;
    auto word = [&](size_t at) { return at < length && IsWordUnit(text[at]); };
    // Adds the thread at pc and everything it reaches without consuming a unit, in priority order.
    auto add = [&](std::vector<Thread>& list, uint32_t g, int pc0, size_t from, size_t pos) {
        stack.clear();
        stack.push_back(pc0);
        while (!stack.empty()) {
            const int pc = stack.back();
            stack.pop_back();
            if (mark[static_cast<size_t>(pc)] == g) continue;
            mark[static_cast<size_t>(pc)] = g;
            const Inst& in = prog_[static_cast<size_t>(pc)];
            switch (in.op) {
            case kJmp: stack.push_back(pc + in.x); break;
            case kSplit:
                stack.push_back(pc + in.y);
                stack.push_back(pc + in.x);
                break;
            case kBol:
                if (pos == 0) stack.push_back(pc + 1);
                break;
            case kEol:
                if (pos == length) stack.push_back(pc + 1);
                break;
            case kWordB:
            case kNotWordB: {
                // A boundary is where the units before and at pos differ in being word units.
                // Positions outside the text count as non-word.
                const bool edge = (pos > 0 && word(pos - 1)) != word(pos);
                if (edge == (in.op == kWordB)) stack.push_back(pc + 1);
                break;
            }
            default: list.push_back(Thread{pc, from}); break;
            }
        }
    };
    bool matched = false;
    uint64_t work = 0;
    uint32_t genC = ++gen;
    for (size_t pos = start;; ++pos) {
        // Until a match is found, a new thread starts at every position (only at start when
        // anchored). It is added last, so it has the lowest priority. Sharing genC with the marks
        // of the list that was just built keeps it from re-adding pcs that earlier-started threads
        // already hold.
        if (!matched && (!anchored || pos == start)) add(clist, genC, 0, pos, pos);
        // When no threads are left: stop if matched, anchored or at the end; otherwise move to the
        // next position under a fresh mark number.
        if (clist.empty()) {
            if (matched || anchored || pos >= length) break;
            genC = ++gen;
            continue;
        }
        const uint32_t genN = ++gen;
        const wchar_t ch = pos < length ? text[pos] : 0;
        for (const Thread& t : clist) {
            const Inst& in = prog_[static_cast<size_t>(t.pc)];
            bool step = false;
            switch (in.op) {
            case kMatch:
                // With notEmpty, a match ending where its thread started is ignored, and that
                // thread simply ends.
                if (notEmpty && t.start == pos) break;
                matched = true;
                matchStart = t.start;
                matchEnd = pos;
                break;
            case kChar: step = pos < length && (icase_ ? fold_.lower(ch) == in.c : ch == in.c); break;
            case kAny: step = pos < length && !IsLineEnd(ch); break;
            case kClass: step = pos < length && ClassHas(classes_[static_cast<size_t>(in.x)], ch); break;
            default: break;
            }
            // Once this thread has matched, the lower-priority threads after it are dropped.
            // Higher-priority threads already stepped into nlist carry on, and a later match of
            // theirs overwrites this one.
            if (in.op == kMatch && matched && matchEnd == pos && matchStart == t.start) break; // lower threads lose
            if (step) add(nlist, genN, t.pc + 1, t.start, pos + 1);
        }
        work += clist.size() + 1;
        // The clock is read only after every 65536 units of thread work.
        if (work > (1u << 16)) {
            work = 0;
            if (std::chrono::steady_clock::now() >= deadline) return kTimedOut;
        }
        // At the end of the text, the kMatch threads have already been checked and no further unit
        // can be consumed.
        if (pos >= length) break;
        std::swap(clist, nlist);
        nlist.clear();
        genC = genN;
        // Gen numbers wrap only after four billion steps; start the marks afresh before that.
        if (gen > 0xFFFFFF00u) {
            std::fill(mark.begin(), mark.end(), 0);
            gen = 1;
            genC = gen;
            // The list built under the old number stays valid: it holds threads, not marks.
        }
    }
    return matched ? kFound : kNone;
}

} // namespace rx
