/*
 * Reads a small subset of CSS and computes the style of one element from it. ParseStyleSheet
 * removes comments, walks statements, skips at-rules and turns each simple selector piece of a
 * rule into a CssRule holding set and clear style bits, an alignment and a display. StyleSheet
 * indexes each rule once, by tag or by first class, and Match folds the matching candidates in
 * source order through CssStyle::Merge, so later rules win. ComputeElementStyle layers the sheet,
 * the style attribute, hidden and align, each later one overriding. ChapterStyleText collects
 * linked and inline style pieces and joins them under a size limit.
 */
#include "readers/css.h"

#include <algorithm>
#include <cwctype>
#include <limits>

#include "book/model.h"
#include "markup/parser.h"
#include "markup/textutil.h"

namespace {

// The white space of CSS text and class lists: TAB, LF, FF, CR and space.
bool IsCssSpace(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\f' || c == L'\r' || c == L' '; }

// Skips leading iswspace, reads one optional sign, then digits until the first non-digit, so
// "12px" gives 12. No digits gives 0. On overflow it saturates: "99999999999" as int32 returns the
// maximum instead of wrapping.
template <typename Int>
Int ReadLeading(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    // Accumulate towards the sign, so that the most negative value is reachable.
    Int value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        Int digit = static_cast<Int>(text[i] - L'0');
        if (negative) {
            // Checked before the multiply, so value*10 - digit never goes below the minimum.
            // "-2147483648" reaches exactly INT32_MIN, because the value accumulates on the
            // negative side.
            if (value < (std::numeric_limits<Int>::min() + digit) / 10) return std::numeric_limits<Int>::min();
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<Int>::max() - digit) / 10) return std::numeric_limits<Int>::max();
            value = value * 10 + digit;
        }
    }
    return value;
}

bool Contains(std::wstring_view text, std::wstring_view part) { return text.find(part) != std::wstring_view::npos; }

// A bit lives in only one of the two sets, so within one declaration block the later of two
// conflicting declarations wins.
void SetBit(CssStyle& s, int32_t bit) {
    s.setBits |= bit;
    s.clearBits &= ~bit;
}

void ClearBit(CssStyle& s, int32_t bit) {
    s.clearBits |= bit;
    s.setBits &= ~bit;
}

// One declaration; name and value are lower-cased and trimmed.
void ApplyDeclaration(CssStyle& s, std::wstring_view name, std::wstring_view value) {
    // Any other value, such as "inherit", gives AlignInherit.
    if (name == L"text-align") {
        if (value == L"center") s.align = AlignCentre;
        else if (value == L"right" || value == L"end") s.align = AlignRight;
        else if (value == L"left" || value == L"start") s.align = AlignLeft;
        else if (value == L"justify") s.align = AlignJustify;
        else s.align = AlignInherit;
    } else if (name == L"font-weight") {
        // The words are checked first, then the number: "700" sets bold, "400" clears it, and an
        // unknown word gives 0 and changes nothing.
        int32_t n = LeadingInt(value);
        if (value == L"bold" || value == L"bolder" || n >= 600) SetBit(s, StyleBold);
        else if (value == L"normal" || value == L"lighter" || n >= 1) ClearBit(s, StyleBold);
    } else if (name == L"font-style") {
        if (value == L"italic" || value == L"oblique") SetBit(s, StyleItalic);
        else if (value == L"normal") ClearBit(s, StyleItalic);
    } else if (name == L"font") {
        // The shorthand only ever turns bits on.
        if (Contains(value, L"bold")) s.setBits |= StyleBold;
        if (Contains(value, L"italic")) s.setBits |= StyleItalic;
    } else if (name == L"text-decoration" || name == L"text-decoration-line") {
        // "none" contains neither word, so it only adds clear bits and leaves bits set by earlier
        // declarations as they were.
        if (Contains(value, L"underline")) s.setBits |= StyleUnderline;
        if (Contains(value, L"line-through")) s.setBits |= StyleStrike;
        if (value == L"none") s.clearBits |= StyleStrike | StyleUnderline;
    } else if (name == L"vertical-align") {
        if (value == L"super") s.setBits |= StyleSuper;
        else if (value == L"sub") s.setBits |= StyleSub;
    } else if (name == L"display") {
        if (value == L"none") s.display = DisplayNone;
        else if (value == L"block") s.display = DisplayBlock;
        else if (value == L"inline") s.display = DisplayInline;
        else s.display = DisplayNotGiven;
    } else if (name == L"visibility") {
        // Hidden content is treated as if it were display:none, so it is dropped from the chapter.
        if (value == L"hidden") s.display = DisplayNone;
    } else if (name == L"font-family") {
        if (Contains(value, L"monospace") || Contains(value, L"courier")) s.setBits |= StyleTeletype;
    }
}

// Calls f for every token of a class attribute value.
template <typename F>
void ForEachClassToken(std::wstring_view list, F f) {
    // Runs of white space are skipped; an empty or blank list calls f zero times.
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && IsCssSpace(list[i])) ++i;
        size_t start = i;
        while (i < list.size() && !IsCssSpace(list[i])) ++i;
        if (i > start) f(list.substr(start, i - start));
    }
}

std::wstring WithoutComments(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find(L"/*", i);
        if (open == std::wstring_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        size_t close = text.find(L"*/", open + 2);
        if (close == std::wstring_view::npos) break; // an unclosed comment drops the rest
        i = close + 2;
    }
    return out;
}

// Next position of one character at or after a position. The positions asked for only grow,
// so a found position is remembered while it still lies ahead, and a missing character is
// looked for only once: a sheet of many short statements stays linear.
class NextOf {
public:
    // The found_ value of 0 is never read before the first search, because searched_ is false
    // until then.
    NextOf(std::wstring_view text, wchar_t c) : text_(text), c_(c) {}
    size_t From(size_t pos) {
        // A failed search stays failed: positions only grow, so no later position can find the
        // character either.
        if (found_ == std::wstring_view::npos && searched_) return found_;
        // A new search is made only when the remembered hit lies behind pos.
        if (!searched_ || found_ < pos) {
            found_ = text_.find(c_, pos);
            searched_ = true;
        }
        return found_;
    }

private:
    std::wstring_view text_;
    wchar_t c_;
    size_t found_ = 0;
    bool searched_ = false;
};

// One selector piece of a rule statement, already trimmed.
void AddSelector(StyleSheet& sheet, std::wstring_view piece, const CssStyle& style) {
    // Pieces with pseudo-classes, attribute, universal or id selectors are dropped. "div >
    // p.note.big" is cut after its last space to "p.note.big", giving tag "p" and classes note and
    // big. ".x" gives an empty tag and class x. Empty class segments, as in "p..x", are skipped.
    if (piece.empty() || piece.find_first_of(L":[*#") != std::wstring_view::npos) return;
    // Only the last compound selector counts: 'div p.note' acts as 'p.note'.
    size_t cut = piece.find_last_of(L" >+~");
    if (cut != std::wstring_view::npos) piece = piece.substr(cut + 1);
    size_t dot = piece.find(L'.');
    CssRule rule;
    rule.tag = AsciiLower(std::wstring(piece.substr(0, dot)));
    while (dot != std::wstring_view::npos) {
        size_t next = piece.find(L'.', dot + 1);
        std::wstring_view cls = piece.substr(dot + 1, next == std::wstring_view::npos ? next : next - dot - 1);
        if (!cls.empty()) rule.classes.emplace_back(cls);
        dot = next;
    }
    // body and html rules only pass their alignment to sheet.bodyAlign and never become rules.
    if (rule.tag == L"body" || rule.tag == L"html") {
        if (style.align != 0) sheet.bodyAlign = style.align;
        return;
    }
    if (rule.tag.empty() && rule.classes.empty()) return;
    rule.setBits = style.setBits;
    rule.clearBits = style.clearBits;
    rule.align = style.align;
    rule.display = style.display;
    sheet.AddRule(std::move(rule));
}

} // namespace

int32_t LeadingInt(std::wstring_view text) { return ReadLeading<int32_t>(text); }
int64_t LeadingInt64(std::wstring_view text) { return ReadLeading<int64_t>(text); }

// The later style's set bits override earlier clears, and its clears override earlier sets. For
// example, earlier set Bold merged with later clear Bold leaves Bold only in clearBits. An align
// or display of 0 means "not given" and keeps the earlier value.
void CssStyle::Merge(const CssStyle& later) {
    setBits = later.setBits | (setBits & ~later.clearBits);
    clearBits = later.clearBits | (clearBits & ~later.setBits);
    if (later.align != 0) align = later.align;
    if (later.display != 0) display = later.display;
}

std::wstring TrimSpace(std::wstring_view text) {
    size_t a = 0, b = text.size();
    while (a < b && IsCssSpace(text[a])) ++a;
    while (b > a && IsCssSpace(text[b - 1])) --b;
    return std::wstring(text.substr(a, b - a));
}

// The whole text is lower-cased first, values included. Pieces without ':' are skipped.
// "!important" is 10 characters long, so shorter values cannot hold it: "red !important" becomes
// "red".
CssStyle ParseCssDeclarations(std::wstring_view text) {
    std::wstring lower = AsciiLower(std::wstring(text));
    std::wstring_view list(lower);
    CssStyle style;
    size_t start = 0;
    // The <= comparison lets a last declaration without ';' be read: for "a:b", end is the size,
    // the piece is read, and start goes past the end. A trailing ';' just yields one empty piece,
    // which is skipped.
    while (start <= list.size()) {
        size_t end = list.find(L';', start);
        if (end == std::wstring_view::npos) end = list.size();
        std::wstring_view piece = list.substr(start, end - start);
        start = end + 1;
        size_t colon = piece.find(L':');
        if (colon == std::wstring_view::npos) continue;
        std::wstring name = TrimSpace(piece.substr(0, colon));
        std::wstring value = TrimSpace(piece.substr(colon + 1));
        if (value.size() >= 10) {
            size_t mark = value.find(L"!important");
            if (mark != std::wstring::npos) value = TrimSpace(std::wstring_view(value).substr(0, mark));
        }
        ApplyDeclaration(style, name, value);
    }
    return style;
}

// kMaxStyleRules is checked only when a statement starts. The selector list of one statement may
// keep adding rules up to kMaxStyleRulesHard.
void ParseStyleSheet(StyleSheet& sheet, std::wstring_view input) {
    const std::wstring text = WithoutComments(input);
    const std::wstring_view t(text);
    NextOf nextOpen(t, L'{'), nextClose(t, L'}'), nextSemicolon(t, L';');
    size_t i = 0;
    while (i < t.size() && sheet.rules.size() < kMaxStyleRules) {
        while (i < t.size() && std::iswspace(t[i])) ++i;
        if (i >= t.size()) break;
        if (t[i] == L'@') {
            // A statement at-rule such as @charset or @import ends at its ';'; imports are not loaded.
            size_t semicolon = nextSemicolon.From(i), open = nextOpen.From(i);
            // When no '{' follows, any later ';' is less than npos, so the at-rule ends there. A
            // '{' before the ';' makes it a block at-rule, handled below.
            if (semicolon != std::wstring_view::npos && semicolon < open) {
                i = semicolon + 1;
                continue;
            }
        }
        size_t open = nextOpen.From(i);
        if (open == std::wstring_view::npos) break;
        std::wstring selector = TrimSpace(t.substr(i, open - i));
        size_t close = nextClose.From(open + 1);
        if (close == std::wstring_view::npos) break; // an unfinished statement is dropped
        if (!selector.empty() && selector[0] == L'@') {
            // A block at-rule (@media, @font-face ...): skip it with its nested blocks.
            size_t depth = 0, j = open;
            for (; j < t.size(); ++j) {
                if (t[j] == L'{') {
                    ++depth;
                } else if (t[j] == L'}') {
                    if (depth == 1) break;
                    --depth;
                }
            }
            i = j + 1;
            continue;
        }
        // A rule ends at its first '}': braces inside a rule are not balanced.
        CssStyle style = ParseCssDeclarations(t.substr(open + 1, close - open - 1));
        i = close + 1;
        // A rule whose declarations set nothing adds no selectors.
        if (style.Empty()) continue;
        std::wstring_view list(selector);
        size_t start = 0;
        // Each comma-separated piece becomes its own rule with the same style.
        while (start <= list.size() && sheet.rules.size() < kMaxStyleRulesHard) {
            size_t comma = list.find(L',', start);
            if (comma == std::wstring_view::npos) comma = list.size();
            AddSelector(sheet, TrimSpace(list.substr(start, comma - start)), style);
            start = comma + 1;
        }
    }
}

// Indexes rules one at a time as they are added.
void StyleSheet::AddRule(CssRule rule) {
    rules.push_back(std::move(rule));
    IndexRules();
}

// Indexes only the rules added since the last call. A rule with classes is filed under its first
// class only; its other classes and its tag are checked later by Match's fold. Each rule is thus
// in at most one list.
void StyleSheet::IndexRules() const {
    for (; indexed_ < rules.size(); ++indexed_) {
        const CssRule& r = rules[indexed_];
        if (r.classes.empty() && r.tag.empty()) continue; // matches nothing that could be indexed
        Index& index = r.classes.empty() ? byTag_ : byClass_;
        const std::wstring& key = r.classes.empty() ? r.tag : r.classes.front();
        index[key].push_back(static_cast<uint32_t>(indexed_));
    }
}

// The candidates are the tag's list plus one list per class token. Up to 16 list pointers sit on
// the stack, and more spill to the heap. Since each rule is in at most one list, a k-way merge by
// rule index folds each candidate once, in source order. For rules 0 "p", 1 ".a", 2 "p.b" and <p
// class="b a">, the lists are [0], [2] and [1], folded in the order 0, 1, 2.
CssStyle StyleSheet::Match(std::wstring_view tag, std::wstring_view classAttribute) const {
    CssStyle result;
    if (rules.empty()) return result;
    IndexRules();
    // Candidates: the rules for the tag, and the rules whose first class the element carries.
    // Each list is in source order; they are merged, and every candidate is folded after the
    // full test of its selector.
    constexpr size_t kInlineLists = 16;
    const std::vector<uint32_t>* inlineLists[kInlineLists];
    std::vector<const std::vector<uint32_t>*> spill; // elements with very many classes
    size_t count = 0;
    auto list = [&](size_t k) { return k < kInlineLists ? inlineLists[k] : spill[k - kInlineLists]; };
    auto addList = [&](const Index& index, std::wstring_view key) {
        auto it = index.find(key);
        if (it == index.end()) return;
        for (size_t k = 0; k < count; ++k)
            if (list(k) == &it->second) return; // a class named twice on the element
        if (count < kInlineLists) inlineLists[count] = &it->second;
        else spill.push_back(&it->second);
        ++count;
    };
    if (!byTag_.empty()) addList(byTag_, tag);
    if (!byClass_.empty()) ForEachClassToken(classAttribute, [&](std::wstring_view c) { addList(byClass_, c); });

    auto fold = [&](uint32_t index) {
        const CssRule& r = rules[index];
        // Tag and class comparisons are exact and case-sensitive, and every class of the rule must
        // appear among the element's tokens.
        if (!r.tag.empty() && r.tag != tag) return;
        for (const std::wstring& c : r.classes) {
            bool found = false;
            ForEachClassToken(classAttribute, [&](std::wstring_view token) { found = found || token == c; });
            if (!found) return;
        }
        CssStyle s;
        s.setBits = r.setBits;
        s.clearBits = r.clearBits;
        s.align = r.align;
        s.display = r.display;
        result.Merge(s);
    };
    // A single list is already in source order, so no merge is needed.
    if (count == 1) {
        for (uint32_t index : *list(0)) fold(index);
        return result;
    }
    size_t posInline[kInlineLists] = {};
    std::vector<size_t> posSpill(count > kInlineLists ? count - kInlineLists : 0, 0);
    auto pos = [&](size_t k) -> size_t& { return k < kInlineLists ? posInline[k] : posSpill[k - kInlineLists]; };
    for (;;) {
        size_t best = count;
        uint32_t bestIndex = 0;
        for (size_t k = 0; k < count; ++k) {
            const std::vector<uint32_t>& l = *list(k);
            if (pos(k) < l.size() && (best == count || l[pos(k)] < bestIndex)) {
                best = k;
                bestIndex = l[pos(k)];
            }
        }
        if (best == count) break;
        ++pos(best);
        fold(bestIndex);
    }
    return result;
}

// The order matters: sheet, then style attribute, then hidden, then align, each overriding the one
// before. An align value other than the four known ones is ignored.
CssStyle ComputeElementStyle(const StyleSheet* sheet, const XNode& element, std::wstring_view tag) {
    CssStyle style;
    if (sheet) {
        const std::wstring* cls = element.FindAttribute(L"class");
        style = sheet->Match(tag, cls ? std::wstring_view(*cls) : std::wstring_view());
    }
    if (const std::wstring* inlineStyle = element.FindAttribute(L"style"))
        style.Merge(ParseCssDeclarations(*inlineStyle));
    if (element.FindAttribute(L"hidden")) style.display = DisplayNone;
    if (const std::wstring* align = element.FindAttribute(L"align")) {
        std::wstring a = AsciiLower(*align);
        if (a == L"center") style.align = AlignCentre;
        else if (a == L"right") style.align = AlignRight;
        else if (a == L"left") style.align = AlignLeft;
        else if (a == L"justify") style.align = AlignJustify;
    }
    return style;
}

// Only the key is kept; the sheet is read later in Join.
void ChapterStyleText::Link(const std::wstring& key) {
    Piece piece;
    piece.key = key;
    piece.linked = true;
    pieces_.push_back(std::move(piece));
}

// Keeps a pointer, so the referenced string must outlive Join. The rvalue overload takes ownership
// instead.
void ChapterStyleText::Inline(const std::wstring& text) {
    Piece piece;
    piece.text = &text;
    pieces_.push_back(std::move(piece));
}

void ChapterStyleText::Inline(std::wstring&& text) {
    Piece piece;
    piece.owned = std::move(text);
    pieces_.push_back(std::move(piece));
}

// Each linked key is read only at its last link's position, and a failed read skips the piece.
// Pieces stop at the first one that would not fit with its newline, and everything after it is
// dropped. css never exceeds the limit, so the subtraction in the check cannot wrap: with 10
// characters left, a piece of 10 stops the join.
std::wstring ChapterStyleText::Join(const SheetReader& read) const {
    // The last link of each sheet is the one that counts.
    std::unordered_map<std::wstring, size_t> lastLink;
    for (size_t i = 0; i < pieces_.size(); ++i)
        if (pieces_[i].linked) lastLink[pieces_[i].key] = i;
    std::wstring css;
    std::wstring sheet;
    for (size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& piece = pieces_[i];
        const std::wstring* text = &piece.owned;
        if (piece.linked) {
            if (lastLink[piece.key] != i) continue;
            sheet.clear();
            if (!read(piece.key, sheet)) continue;
            text = &sheet;
        } else if (piece.text) {
            text = piece.text;
        }
        if (text->size() >= kMaxChapterStyleText - css.size()) break;
        css += *text;
        css += L'\n';
    }
    return css;
}
