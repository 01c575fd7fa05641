// Hostile inputs: each one is large enough that a scan with a quadratic corner or a recursion
// on the input depth would blow the test's time limit or the stack; the results are checked too.
#include <gtest/gtest.h>

#include <string>

#include "book/highlight.h"
#include "markup/decode.h"
#include "markup/parser.h"

namespace {

std::wstring Repeat(const std::wstring& s, size_t times) {
    std::wstring out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

size_t CountSpans(const std::wstring& code, const wchar_t* language) { return HighlightCode(code, language).size(); }

} // namespace

TEST(MarkupHostile, ParserScansStayLinear) {
    const size_t mb = 1 << 20;
    XNode root;

    std::wstring amps(mb, L'&');
    ASSERT_TRUE(ParseMarkup(amps, root));
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].text, amps);
    EXPECT_EQ(DecodeEntities(amps), amps);
    std::wstring almost = Repeat(L"&" + std::wstring(40, L'a'), mb / 41);
    EXPECT_EQ(DecodeEntities(almost), almost);

    ASSERT_TRUE(ParseMarkup(Repeat(L"<a", mb / 2), root));
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].name.size(), mb - 1);

    ASSERT_TRUE(ParseMarkup(Repeat(L"<a ", mb / 3), root));
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].attributes.size(), mb / 3 - 1);

    ASSERT_TRUE(ParseMarkup(L"x<!--" + std::wstring(mb, L'-'), root));
    ASSERT_EQ(root.children.size(), 1u);
    ASSERT_TRUE(ParseMarkup(L"<![CDATA[" + Repeat(L"]]", mb / 2), root));
    EXPECT_EQ(root.children.at(0).text.size(), mb);
    ASSERT_TRUE(ParseMarkup(L"<a b='" + std::wstring(mb, L'x'), root));
    EXPECT_EQ(root.children.at(0).attributes.at(0).second.size(), mb);
    ASSERT_TRUE(ParseMarkup(L"<script>" + Repeat(L"</scrip", mb / 7), root));
    EXPECT_EQ(root.children.at(0).Attribute(L"x-length"), std::to_wstring(mb / 7 * 7));
    ASSERT_TRUE(ParseMarkup(Repeat(L"< ", mb / 2), root));
    EXPECT_EQ(root.children.size(), 1u);

    // A full open-element stack and a flood of end tags that match nothing.
    std::wstring deep;
    for (int i = 0; i < 399; ++i) deep += L"<e" + std::to_wstring(i) + L">";
    deep += Repeat(L"</nomatch></E1x>", mb / 16);
    ASSERT_TRUE(ParseMarkup(deep, root));
    EXPECT_NE(root.Find(L"e398"), nullptr);
}

TEST(MarkupHostile, DeepAndWideTreesUseBoundedStack) {
    // Maximum depth with a million leaves at the bottom: query, flatten, move and destroy.
    std::wstring text;
    for (int i = 0; i < 600; ++i) text += L"<d>";
    text += Repeat(L"<i/>", 1000000) + L"t";
    XNode root;
    ASSERT_TRUE(ParseMarkup(text, root));
    EXPECT_EQ(root.Find(L"missing"), nullptr);
    EXPECT_EQ(root.Text(), L"t");
    XNode moved(std::move(root));
    EXPECT_EQ(moved.children.size(), 1u);

    // Trees built by hand are not bounded by the parser: a chain of 200000 levels.
    XNode chain;
    chain.name = L"top";
    XNode* at = &chain;
    for (int i = 0; i < 200000; ++i) {
        at->children.emplace_back();
        at = &at->children.back();
        at->name = L"n";
    }
    at->children.emplace_back().text = L"leaf";
    EXPECT_EQ(chain.Text(), L"leaf");
    EXPECT_EQ(chain.Find(L"zz"), nullptr);
    DestroyXNode(chain);
    EXPECT_TRUE(chain.children.empty());

    XNode chain2;
    at = &chain2;
    for (int i = 0; i < 200000; ++i) at = &at->children.emplace_back();
    // destroyed at the end of the scope without recursion
}

TEST(MarkupHostile, HighlighterScansStayLinear) {
    const size_t big = 1 << 20;
    EXPECT_EQ(CountSpans(Repeat(L"[a", 50000), L"markdown"), 0u);
    EXPECT_EQ(CountSpans(Repeat(L"[a](", 50000), L"markdown"), 0u);
    EXPECT_EQ(CountSpans(L"x " + Repeat(L"* ", 200000), L"markdown"), 0u);
    EXPECT_EQ(CountSpans(L"x " + Repeat(L"** _ __ <a ", 100000), L"markdown"), 0u);
    std::wstring runs = L"x ";
    for (int k = 1500; k > 0; --k) runs += std::wstring(static_cast<size_t>(k), L'`') + L" ";
    EXPECT_EQ(CountSpans(runs, L"markdown"), 750u); // each run closes on the next, shorter one
    // One long unmatched run, alone and before a short run that its last two backticks close on.
    EXPECT_EQ(CountSpans(L"x " + std::wstring(big, L'`'), L"markdown"), 0u);
    EXPECT_EQ(CountSpans(L"x " + std::wstring(big, L'`') + L" a ``", L"markdown"), 1u);
    EXPECT_EQ(CountSpans(L"/*" + std::wstring(big, L'x'), L"c"), 1u);
    EXPECT_EQ(CountSpans(L"\"" + std::wstring(big, L'x'), L"c"), 1u);
    EXPECT_EQ(CountSpans(L"`" + std::wstring(big, L'\n'), L"js"), 1u);
    EXPECT_EQ(CountSpans(L"'''" + Repeat(L"''x", big / 3), L"python"), 1u);
    EXPECT_EQ(CountSpans(std::wstring(big, L'&'), L"html"), 0u);
    EXPECT_EQ(CountSpans(Repeat(L"<a", big / 2), L"html"), 1u);
    EXPECT_EQ(CountSpans(L"<!--" + std::wstring(big, L'-'), L"xml"), 1u);
    EXPECT_EQ(CountSpans(Repeat(L"\"", big), L"json"), big / 2);
    EXPECT_EQ(CountSpans(L"k: " + Repeat(L"'a", big / 2), L"yaml"), 3u);
    EXPECT_EQ(CountSpans(Repeat(L"a b", big / 3), L"yaml"), 0u);
}
