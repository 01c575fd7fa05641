// The CSS subset of the HTML-based readers: style sheets of simple selectors (a tag, classes,
// or a tag with classes) and the few declarations the converter turns into span styles,
// alignment and hiding. Input is untrusted and nothing here fails or reports: unknown
// properties, values, selectors and at-rules are skipped, an unclosed comment or statement
// ends the sheet. A sheet holds about 20,000 rules at most, so matching one element costs a
// bounded amount of work; matching goes through an index by tag and class, and the matched
// rules are folded in source order. No specificity, no inheritance beyond what the converter
// passes down, no units, colours or sizes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct XNode;

// Display codes of a style.
enum CssDisplay : uint8_t { DisplayNotGiven = 0, DisplayNone = 1, DisplayBlock = 2, DisplayInline = 3 };

// The style of one declaration list or one element. setBits and clearBits are SpanStyle bits;
// align is a BlockAlign code (0 not given), display a CssDisplay code.
struct CssStyle {
    int32_t setBits = 0;
    int32_t clearBits = 0;
    uint8_t align = 0;
    uint8_t display = DisplayNotGiven;

    bool Empty() const { return setBits == 0 && clearBits == 0 && align == 0 && display == 0; }
    // Folds a later style into this one: what the later one gives wins.
    void Merge(const CssStyle& later);
};

// One kept rule: never both an empty tag and no classes, never an empty style.
struct CssRule {
    std::wstring tag;                  // ASCII-lower-cased; empty = any element
    std::vector<std::wstring> classes; // all must be present on the element; case kept
    int32_t setBits = 0;
    int32_t clearBits = 0;
    uint8_t align = 0;
    uint8_t display = DisplayNotGiven;
};

// No further statements are read once a sheet holds this many rules.
constexpr size_t kMaxStyleRules = 20000;
// The selectors of the statement that crosses kMaxStyleRules are still added, but never past
// this many rules, so a single statement of a million selectors cannot flood memory.
constexpr size_t kMaxStyleRulesHard = 2 * kMaxStyleRules;

// The parsed CSS of one chapter. Rules are added through ParseStyleSheet (or AddRule, which
// keeps the match index), in source order.
class StyleSheet {
public:
    uint8_t bodyAlign = 0; // alignment from rules for "body" or "html"; 0 = none
    std::vector<CssRule> rules;

    void AddRule(CssRule rule);
    // Folds every rule that matches an element with this (ASCII-lower-cased) tag and class
    // attribute value, in source order.
    CssStyle Match(std::wstring_view tag, std::wstring_view classAttribute) const;

private:
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(std::wstring_view s) const noexcept { return std::hash<std::wstring_view>()(s); }
    };
    using Index = std::unordered_map<std::wstring, std::vector<uint32_t>, ViewHash, std::equal_to<>>;
    // Rules without classes by their tag; rules with classes by their first class (every
    // element they match carries it). Rules pushed into `rules` directly are indexed on the
    // next Match.
    mutable Index byTag_, byClass_;
    mutable size_t indexed_ = 0;
    void IndexRules() const;
};

// The text without leading and trailing TAB, LF, FF, CR and space.
std::wstring TrimSpace(std::wstring_view text);

// Parses a declaration list: the body of a rule or the value of a style attribute.
CssStyle ParseCssDeclarations(std::wstring_view text);

// Parses style-sheet text and appends its rules to the sheet; may set the body alignment.
void ParseStyleSheet(StyleSheet& sheet, std::wstring_view text);

// Most characters of style-sheet text gathered for one chapter: far more than the rule cap can use.
constexpr size_t kMaxChapterStyleText = 8u << 20;

// The style-sheet text of one chapter, gathered in document order from style elements and linked
// sheets. A sheet linked more than once is read once and stands where it is linked last: its last copy
// overrides whatever an earlier copy set, so the rules come out the same. The text stops before the
// piece that would take it past kMaxChapterStyleText characters; the pieces after it are left out.
class ChapterStyleText {
public:
    // Reads the linked sheet of a key into text; false when it cannot be read.
    using SheetReader = std::function<bool(const std::wstring& key, std::wstring& text)>;

    // A sheet linked by a key that names its source (its resolved path).
    void Link(const std::wstring& key);
    // The text of a style element, which must outlive Join.
    void Inline(const std::wstring& text);
    // The same for text that has no other home.
    void Inline(std::wstring&& text);
    // The pieces joined, each followed by LF; linked sheets read through `read` when their turn comes.
    std::wstring Join(const SheetReader& read) const;

private:
    struct Piece {
        std::wstring key;                // a linked sheet, else empty
        const std::wstring* text = nullptr; // a style element's text
        std::wstring owned;
        bool linked = false;
    };
    std::vector<Piece> pieces_;
};

// The style of one element: the sheet's rules (sheet may be null), then the element's "style",
// "hidden" and "align" attributes. tag is the element name ASCII-lower-cased.
CssStyle ComputeElementStyle(const StyleSheet* sheet, const XNode& element, std::wstring_view tag);

// The integer at the start of text as the C library reads it: optional white space and sign,
// then decimal digits; 0 without digits. Saturates at the limits of the type.
int32_t LeadingInt(std::wstring_view text);
int64_t LeadingInt64(std::wstring_view text);
