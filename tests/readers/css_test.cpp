// The CSS subset: declarations, style sheets, matching and element styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/parser.h"
#include "readers/css.h"

namespace {

// "set/clear/align/display" of a style, in decimal.
std::wstring Describe(const CssStyle& s) {
    // Joins the four fields in the order set, clear, align, display, each in decimal. A style with
    // only italic set reads "2/0/0/0", and every expected string in the tables below depends on
    // this order.
    return std::to_wstring(s.setBits) + L"/" + std::to_wstring(s.clearBits) + L"/" + std::to_wstring(s.align) + L"/" +
           std::to_wstring(s.display);
}

// "body=N" and then each rule as "tag.class.class:set/clear/align/display", separated by spaces.
std::wstring Describe(const StyleSheet& sheet) {
    // Body alignment comes first because a selector naming body or html adds no rule: "body {
    // text-align: justify }" gives "body=4" and nothing else, so this field is the only place it
    // shows.
    std::wstring out = L"body=" + std::to_wstring(sheet.bodyAlign);
    for (const CssRule& r : sheet.rules) {
        out += L' ' + r.tag;
        for (const std::wstring& c : r.classes) out += L'.' + c;
        // A rule's four style fields are copied into a CssStyle so the one-style description can
        // be reused. A rule "p.x" with italic set prints as " p.x:2/0/0/0", and a rule with an
        // empty tag prints as ".y:…".
        CssStyle s;
        s.setBits = r.setBits;
        s.clearBits = r.clearBits;
        s.align = r.align;
        s.display = r.display;
        out += L':' + Describe(s);
    }
    return out;
}

// Parses into a fresh StyleSheet on each call, so no case sees the rules or body alignment of
// another case.
std::wstring Sheet(const std::wstring& text) {
    StyleSheet sheet;
    ParseStyleSheet(sheet, text);
    return Describe(sheet);
}

} // namespace

// Each declaration list is parsed on its own. The last declaration of a property decides it, and
// values such as inherit, flex, 0 or a negative weight leave the property unset. A font-weight is
// read by its leading integer, so "900px" counts as bold. Weights from 600 up set bold, and 1 to
// 599 clear it. "bold; normal" gives set 0 and clear 1, but "underline; none" keeps set 8 and adds
// clear 12.
TEST(Css, Declarations) {
    // Bits: 1 bold, 2 italic, 4 strike, 8 underline, 64 super, 128 sub, 1024 teletype.
    // Align: 1 centre, 2 right, 3 left, 4 justify. Display: 1 none, 2 block, 3 inline.
    struct Case {
        // The declaration text exactly as it would appear inside a style attribute or a rule's
        // braces.
        const wchar_t* in;
        // The expected result in the set/clear/align/display form of Describe.
        const wchar_t* style;
    } cases[] = {
        {L"text-align: center", L"0/0/1/0"},
        {L"text-align: end", L"0/0/2/0"},
        {L"text-align:start", L"0/0/3/0"},
        {L"text-align: justify", L"0/0/4/0"},
        {L"text-align: center; text-align: inherit", L"0/0/0/0"},
        {L"TEXT-ALIGN: CENTER", L"0/0/1/0"},
        {L"font-weight: bold", L"1/0/0/0"},
        {L"font-weight: bolder", L"1/0/0/0"},
        {L"font-weight: 600", L"1/0/0/0"},
        {L"font-weight: 900px", L"1/0/0/0"},
        {L"font-weight: 599", L"0/1/0/0"},
        {L"font-weight: 100", L"0/1/0/0"},
        {L"font-weight: lighter", L"0/1/0/0"},
        {L"font-weight: 0", L"0/0/0/0"},
        {L"font-weight: -700", L"0/0/0/0"},
        {L"font-weight: inherit", L"0/0/0/0"},
        {L"font-weight: bold; font-weight: normal", L"0/1/0/0"},
        {L"font-style: italic", L"2/0/0/0"},
        {L"font-style: oblique", L"2/0/0/0"},
        {L"font-style: italic; font-style: normal", L"0/2/0/0"},
        {L"font: italic bold 12px serif", L"3/0/0/0"},
        {L"font-weight: normal; font: bold 1em serif", L"1/1/0/0"}, // the shorthand never touches clear bits
        {L"font: normal", L"0/0/0/0"},
        {L"text-decoration: underline", L"8/0/0/0"},
        {L"text-decoration-line: underline line-through", L"12/0/0/0"},
        {L"text-decoration: underline; text-decoration: none", L"8/12/0/0"},
        {L"vertical-align: super", L"64/0/0/0"},
        {L"vertical-align: sub", L"128/0/0/0"},
        {L"vertical-align: baseline", L"0/0/0/0"},
        {L"display: none", L"0/0/0/1"},
        {L"display: block", L"0/0/0/2"},
        {L"display: inline", L"0/0/0/3"},
        {L"display: none; display: flex", L"0/0/0/0"},
        {L"visibility: hidden; display: block", L"0/0/0/2"},
        {L"display: block; visibility: hidden", L"0/0/0/1"},
        {L"visibility: visible", L"0/0/0/0"},
        {L"font-family: 'Courier New', serif", L"1024/0/0/0"},
        {L"font-family: monospace", L"1024/0/0/0"},
        {L"font-family: serif", L"0/0/0/0"},
        {L"color: red !important; font-style: italic", L"2/0/0/0"},
        {L"font-style: italic!important", L"2/0/0/0"},
        {L"font-weight:  bold  !important  ", L"1/0/0/0"},
        {L"font-style: italic !IMPORTANT", L"2/0/0/0"},
        {L"  ;;font-style ; : italic; font-style italic", L"0/0/0/0"},
        {L"font-style: italic;", L"2/0/0/0"},
        {L"", L"0/0/0/0"},
        {L"\tfont-style\f:\r\nitalic\n", L"2/0/0/0"},
    };
    // The input is streamed after the comparison, so a failing row reports its own declaration
    // text.
    for (const Case& c : cases) EXPECT_EQ(Describe(ParseCssDeclarations(c.in)), c.style) << c.in;
}

// Of a complex selector, only the last compound becomes a rule: "div > p.note em" gives "em". A
// selector containing a pseudo-class, an id, an attribute or "*" adds nothing. Tags are
// lower-cased while classes keep their case, and at-rules are skipped. A statement without a
// closing brace is also skipped. A rule that ends with nothing set adds no rule, while one with
// only clear bits is kept.
TEST(Css, StyleSheets) {
    struct Case {
        const wchar_t* in;
        // The expected sheet as Describe prints it.
        const wchar_t* sheet;
    } cases[] = {
        {L"p { text-align: center; text-align: inherit }", L"body=0"},
        {L"b { font-weight: normal }", L"body=0 b:0/1/0/0"},
        {L"a:hover, p.x { font-style: italic }", L"body=0 p.x:2/0/0/0"},
        {L"#id { font-style: italic } [lang] { font-style: italic } * { font-style: italic }", L"body=0"},
        {L"div > p.note em { font-weight: bold }", L"body=0 em:1/0/0/0"},
        {L"ul > li, a+b, a~c { font-weight: bold }", L"body=0 li:1/0/0/0 b:1/0/0/0 c:1/0/0/0"},
        {L"P.Note.big { font-weight: bold }", L"body=0 p.Note.big:1/0/0/0"},
        {L"p..x, .y., , DIV { font-weight: bold }", L"body=0 p.x:1/0/0/0 .y:1/0/0/0 div:1/0/0/0"},
        {L"body { text-align: justify; font-weight: bold }", L"body=4"},
        {L"html, p { text-align: right }", L"body=2 p:0/0/2/0"},
        {L"body.x { font-weight: bold } body { text-align: center } html { text-align: left }", L"body=3"},
        {L"@media print { p { display: none } } p { font-style: italic }", L"body=0 p:2/0/0/0"},
        {L"@media a { @supports b { p { display: none } } i { x: y } } em { font-style: italic }",
         L"body=0 em:2/0/0/0"},
        {L"@import url(x.css); @charset \"utf-8\"; p { font-style: italic }", L"body=0 p:2/0/0/0"},
        {L"@font-face { src: url(a;b) } p { font-style: italic }", L"body=0 p:2/0/0/0"},
        {L"p { font-style: italic } em { font-weight: bold", L"body=0 p:2/0/0/0"},
        {L"p { font-style: italic } em", L"body=0 p:2/0/0/0"},
        {L"p { font-style: italic } /* em { font-weight: bold } ", L"body=0 p:2/0/0/0"},
        {L"p /* a */ { font-style: /* b */ italic } /*/ em { font-weight: bold } */ i { font-weight: bold }",
         L"body=0 p:2/0/0/0 i:1/0/0/0"},
        {L"p { font-style: italic { font-weight: bold } em { font-weight: bold }",
         L"body=0 em:1/0/0/0"}, // the rule ends at its first '}': its one value is "italic { font-weight: bold"
        {L"}} p { font-style: italic }", L"body=0 p:2/0/0/0"}, // the selector "}} p" acts as "p"
        {L"\n\t p\n{font-style:italic}\n", L"body=0 p:2/0/0/0"},
        {L"", L"body=0"},
    };
    // Sheet starts from an empty StyleSheet each time, so "body=0" in a row means only that row's
    // text was parsed.
    for (const Case& c : cases) EXPECT_EQ(Sheet(c.in), c.sheet) << c.in;
}

// Two limits are tested here. The cap on the sheet is checked only before a statement starts, so
// the statement that starts below it adds all of its selectors and may overshoot.
// kMaxStyleRulesHard also stops a single statement.
TEST(Css, RuleCap) {
    // 19,999 rules, then a statement of three selectors: all three are added (20,002), and the
    // statement after it is not read.
    std::wstring text;
    // Each ".cN" is a distinct class-only rule with an empty tag, so each statement adds exactly
    // one rule.
    for (int i = 0; i < 19999; ++i) text += L".c" + std::to_wstring(i) + L"{font-style:italic}";
    text += L"a, b, i {font-weight:bold} em {font-weight:bold}";
    StyleSheet sheet;
    ParseStyleSheet(sheet, text);
    // 19,999 + 3 = 20,002. The three-selector statement began below the cap and added a, b and i,
    // and "em" after it was not read.
    ASSERT_EQ(sheet.rules.size(), 20002u);
    // "i" is last, so the selectors of one statement become rules in source order.
    EXPECT_EQ(sheet.rules.back().tag, L"i");

    // A second call appends, but only while the sheet is below the cap.
    ParseStyleSheet(sheet, L"u {font-weight:bold}");
    // The sheet already holds 20,002 rules, so the new statement is dropped rather than appended.
    EXPECT_EQ(sheet.rules.size(), 20002u);

    // One statement of 50,000 selectors stops at the hard ceiling.
    std::wstring wide;
    // One statement with 50,001 selectors: "a" 50,000 times, then "b".
    for (int i = 0; i < 50000; ++i) wide += L"a,";
    wide += L"b {font-weight:bold}";
    StyleSheet flood;
    ParseStyleSheet(flood, wide);
    // The size equals the hard ceiling exactly, so a single statement stops at it even when the
    // sheet starts empty.
    EXPECT_EQ(flood.rules.size(), kMaxStyleRulesHard);
}

// Match folds every matching rule in source order, with later rules overriding earlier ones. A
// rule matches when its tag is empty or equal to the given tag and each of its classes is among
// the element's whitespace-separated classes. For "p" with "big": rule 1 clears italic (2), rule 2
// sets bold (1), and rule 4 then clears bold. The result is set 0, clear 1 + 2 = 3.
TEST(Css, MatchFoldsRulesInSourceOrder) {
    StyleSheet sheet;
    ParseStyleSheet(sheet, L".Note { font-style: italic }"      // 0
                           L"p { font-style: normal }"          // 1
                           L".big { font-weight: bold }"        // 2
                           L".Note.big { text-align: center }"  // 3
                           L"p.big { font-weight: normal }"     // 4
                           L"div.Note { display: none }");      // 5
    struct Case {
        const wchar_t* tag;
        // The raw class attribute text. Runs of tabs, newlines and spaces separate names, and
        // repeats are harmless.
        const wchar_t* classes;
        const wchar_t* style;
    } cases[] = {
        {L"span", L"Note", L"2/0/0/0"},
        {L"span", L"note", L"0/0/0/0"}, // class names are case-sensitive
        {L"span", L"big", L"1/0/0/0"},
        {L"span", L"Note big", L"3/0/1/0"},
        {L"span", L"\tbig\n Note  Note ", L"3/0/1/0"},
        {L"p", L"", L"0/2/0/0"},
        {L"p", L"Note", L"0/2/0/0"},          // rule 1 comes after rule 0 and wins
        {L"p", L"big", L"0/3/0/0"},           // rule 4 clears the bold of rule 2
        {L"p", L"Note big", L"0/3/1/0"},
        {L"div", L"Note", L"2/0/0/1"},
        {L"div", L"xNote", L"0/0/0/0"},
        {L"P", L"", L"0/0/0/0"},              // the caller lower-cases the tag
    };
    // The tag and classes are streamed so a failing row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(Describe(sheet.Match(c.tag, c.classes)), c.style) << c.tag << L" " << c.classes;

    // Rules pushed without AddRule are still found.
    CssRule late;
    // Pushed straight onto rules, bypassing AddRule. Match still scans it, so span.Note gets
    // italic 2 from rule 0 plus underline 8 = 10.
    late.tag = L"span";
    late.setBits = 8;
    sheet.rules.push_back(late);
    EXPECT_EQ(Describe(sheet.Match(L"span", L"Note")), L"10/0/0/0");
}

// ComputeElementStyle starts from the sheet's match, then applies the style attribute, then align
// and hidden. An align value the code recognises overrides style's text-align ("justify" wins over
// "right"), while "middle" does not. hidden forces display none even over the style attribute.
// Only the first attribute of a name is used, and attribute names must match case exactly.
TEST(Css, ElementStyle) {
    StyleSheet sheet;
    ParseStyleSheet(sheet, L"p { display: block; text-align: left; font-weight: bold } .n { font-style: italic }");
    struct Case {
        const wchar_t* html;
        // When false, a null sheet is passed, so only the element's own attributes count.
        bool withSheet;
        const wchar_t* style;
    } cases[] = {
        {L"<p>", true, L"1/0/3/2"},
        {L"<p class=n>", true, L"3/0/3/2"},
        {L"<p class=n>", false, L"0/0/0/0"},
        {L"<p hidden>", true, L"1/0/3/1"},
        {L"<p style='display:block' hidden=''>", false, L"0/0/0/1"},
        {L"<p align=CENTER>", true, L"1/0/1/2"},
        {L"<p style='text-align:right' align=justify>", true, L"1/0/4/2"},
        {L"<p align=middle style='text-align:right'>", true, L"1/0/2/2"},
        {L"<p style='font-weight:normal' style='font-style:italic'>", true, L"0/1/3/2"},
        {L"<p STYLE='font-style:italic' Hidden>", true, L"1/0/3/2"}, // attribute names are exact
        {L"<p class='n' class='x'>", true, L"3/0/3/2"},
    };
    for (const Case& c : cases) {
        XNode root;
        // The markup parser puts the single p element as the root's first child, and that element
        // is passed on.
        ASSERT_TRUE(ParseMarkup(c.html, root));
        ASSERT_FALSE(root.children.empty());
        // The tag is passed separately as "p", already lower-cased, as a caller would pass it.
        EXPECT_EQ(Describe(ComputeElementStyle(c.withSheet ? &sheet : nullptr, root.children[0], L"p")), c.style)
            << c.html;
    }
}

// LeadingInt skips leading whitespace, takes an optional sign and then digits, and stops at the
// first other character. It returns 0 when no digit follows the sign ("- 1", "x1") and clamps to
// the int32 range: "99999999999" gives 2147483647.
TEST(Css, LeadingInt) {
    struct Case {
        const wchar_t* in;
        int32_t value;
    } cases[] = {
        {L"42px", 42}, {L"  -5", -5}, {L"+7", 7}, {L"x1", 0}, {L"", 0}, {L"- 1", 0},
        {L"99999999999", 2147483647}, {L"-99999999999", -2147483647 - 1}, {L"050%", 50},
    };
    for (const Case& c : cases) EXPECT_EQ(LeadingInt(c.in), c.value) << c.in;
    // The 64-bit variant keeps a value that the int32 version would clamp.
    EXPECT_EQ(LeadingInt64(L"12345678901234"), 12345678901234LL);
}

// Join places each linked sheet where it was linked last and reads it exactly once, in that final
// order. A read that returns false contributes nothing, and every piece is followed by a newline.
// Links a, inline, missing, b, a×2000, inline give p{}, b, a, q{}, with "a" read last.
TEST(Css, ChapterStyleTextReadsEachSheetOnceWhereItIsLinkedLast) {
    std::vector<std::wstring> reads;
    // The reader stands in for a file read. It records each key and reports "missing" as
    // unreadable.
    auto read = [&reads](const std::wstring& key, std::wstring& text) {
        reads.push_back(key);
        if (key == L"missing") return false;
        text = L"." + key + L"{}";
        return true;
    };
    ChapterStyleText sheets;
    const std::wstring inlineText = L"p{}";
    sheets.Link(L"a");
    sheets.Inline(inlineText);
    sheets.Link(L"missing");
    sheets.Link(L"b");
    // The 2000 extra links to "a" move its place to the end, but the reads list shows it is read
    // only once.
    for (int i = 0; i < 2000; ++i) sheets.Link(L"a");
    sheets.Inline(std::wstring(L"q{}"));
    EXPECT_EQ(sheets.Join(read), L"p{}\n.b{}\n.a{}\nq{}\n");
    EXPECT_EQ(reads, (std::vector<std::wstring>{L"missing", L"b", L"a"}));

    // Twelve different sheets of a mebicharacter: the text stops before the piece that passes the cap, and
    // nothing after that piece is read.
    ChapterStyleText big;
    for (int i = 0; i < 12; ++i) big.Link(std::to_wstring(i));
    big.Inline(inlineText);
    int bigReads = 0;
    // Each read yields 2^20 spaces, so each piece adds 2^20 + 1 characters, counting its newline.
    const std::wstring css = big.Join([&bigReads](const std::wstring&, std::wstring& text) {
        ++bigReads;
        text.assign(1 << 20, L' ');
        return true;
    });
    // The number of whole pieces that fit under kMaxChapterStyleText. The piece that would pass
    // the cap is dropped entirely, and the text stops before it.
    const size_t fit = kMaxChapterStyleText / ((1 << 20) + 1);
    EXPECT_EQ(css.size(), fit * ((1 << 20) + 1));
    // One read beyond the pieces kept: the read that returned the piece passing the cap. No later
    // link is read.
    EXPECT_EQ(bigReads, int(fit) + 1);
}
