// The book model's helpers: metadata cleaning, internal links, chapter text, and outlines that
// are copied and freed without recursion.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "book/model.h"
#include "tests/support/smallstack.h"
#include "tools/booknotation.h"

namespace {

// Each case starts from an empty list and applies its adds in order, and the result must match
// want item by item. Tags from < to > are dropped, and an unclosed < drops everything after it.
// Runs of blanks, including no-break space, tab, CR and LF, fold to one space and are trimmed. A
// value that cleans to nothing adds no item, and a repeated field joins its existing item with ",
// " and keeps that item's place.
TEST(AddMetadata, CleansAndMergesValues) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::wstring>> adds;
        std::vector<std::pair<int, std::wstring>> want;
    } cases[] = {
        {"markup closes into one space", {{MetaDescription, L"  <p>Hello</p>\n <b>world</b> "}},
         {{MetaDescription, L"Hello world"}}},
        {"same field appends", {{MetaSubjects, L"Alice"}, {MetaSubjects, L"Bob"}}, {{MetaSubjects, L"Alice, Bob"}}},
        {"markup and blanks alone add nothing", {{MetaSeries, L" <br/> \t<i></i>\r\n "}}, {}},
        {"a lone > stays", {{MetaPublisher, L"a > b"}}, {{MetaPublisher, L"a > b"}}},
        {"no-break space and tab fold", {{MetaDate, L"\u00A0x\u00A0\t y\t"}}, {{MetaDate, L"x y"}}},
        {"an unclosed < drops the rest", {{MetaIsbn, L"12 34 <b 56"}}, {{MetaIsbn, L"12 34"}}},
        {"a second field goes to the end",
         {{MetaSubjects, L"A"}, {MetaLanguage, L"en"}, {MetaSubjects, L"B"}},
         {{MetaSubjects, L"A, B"}, {MetaLanguage, L"en"}}},
    };
    for (const Case& c : cases) {
        std::vector<MetadataItem> list;
        for (const auto& [field, value] : c.adds) AddMetadata(list, field, value);
        ASSERT_EQ(list.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].field, c.want[i].first) << c.name;
            EXPECT_EQ(list[i].value, c.want[i].second) << c.name;
        }
    }
}

// A target that starts with unit 0x01 parses into a chapter number and an anchor taken after the
// first #, so later # signs stay in the anchor. Blanks and a sign may come before the number, a
// missing number gives 0, and 99999999999 clamps to 2147483647.
TEST(ParseInternalLink, ReadsChapterAndAnchor) {
    struct Case {
        std::wstring target;
        bool ok;
        int chapter;
        std::wstring anchor;
    } cases[] = {
        {L"\x01" L"3", true, 3, L""},
        {L"\x01#top", true, 0, L"top"},
        {L"\x01" L"12#note3", true, 12, L"note3"},
        {L"\x01  -5#a#b", true, -5, L"a#b"},
        {L"\x01 +7", true, 7, L""},
        {L"\x01" L"99999999999#x", true, 2147483647, L"x"},
        {L"", false, 42, L"keep"},
        {L"https://example.org/#x", false, 42, L"keep"},
    };
    for (const Case& c : cases) {
        // These preset values show that a failed parse, of an empty or unmarked target, leaves
        // both outputs untouched.
        int chapter = 42;
        std::wstring anchor = L"keep";
        EXPECT_EQ(ParseInternalLink(c.target, chapter, anchor), c.ok) << c.target.size();
        EXPECT_EQ(chapter, c.chapter);
        EXPECT_EQ(anchor, c.anchor);
    }
}

// Reads the notation into a fresh TestBook with an empty second argument and returns one chapter's
// text. A failed read is recorded by EXPECT_TRUE, but the text is still returned.
std::wstring TextOf(const std::string& notation, int chapter = 0) {
    TestBook book;
    std::string error;
    EXPECT_TRUE(ReadTestBook(notation, L"", book, error)) << error;
    return book.ChapterText(chapter);
}

TEST(ChapterText, FlattensBlocksInDocumentOrder) {
    // A, a line break and B; then a paragraph holding only a picture.
    EXPECT_EQ(TextOf("chapter \"\"\n"
                     "block 1 paragraph\nspan text \"A\"\nspan break\nspan text \"B\"\n"
                     "block 1 paragraph\nspan image source=\"a.png\" \"alt\"\n"),
              L"A B\n\n");
    // A code block gives its code and a line feed; a root without spans adds nothing.
    EXPECT_EQ(TextOf("chapter \"\"\nblock 1 code language=\"cpp\" code=\"int x;\\nint y;\"\n"), L"int x;\nint y;\n");
    // Children follow their block's own text, depth first.
    EXPECT_EQ(TextOf("chapter \"\"\n"
                     "block 1 list\nblock 2 item\nspan text \"one\"\nblock 3 paragraph\nspan text \"inner\"\n"
                     "block 2 item\nspan text \"two\"\n"
                     "block 1 quote\nblock 2 paragraph\nspan text \"q\"\n"
                     "block 1 rule\n"
                     "block 1 paragraph\nspan text \"end\"\n"),
              L"one\ninner\ntwo\nq\nend\n");
    // A chapter that fails to load has no text, and so has one outside the book.
    EXPECT_EQ(TextOf("chapter \"a\" fails\n"), L"");
    EXPECT_EQ(TextOf("chapter \"a\"\nblock 1 paragraph\nspan text \"x\"\n", 1), L"");
}

TEST(OutlineItem, DeepTreeIsCopiedAndFreedOnASmallStack) {
    // std::vector moves its elements when it grows only if the move cannot throw; otherwise it
    // copies them, and copying an OutlineItem copies its whole subtree.
    static_assert(std::is_nothrow_move_constructible_v<OutlineItem>);
    static_assert(std::is_nothrow_move_assignable_v<OutlineItem>);
    size_t copiedDepth = 0;
    // Building, copying, reassigning and destroying the chain all happen inside the lambda passed
    // to RunWithStack with kHostStack, and the test requires it to report success.
    ASSERT_TRUE(testutil::RunWithStack(testutil::kHostStack, [&] {
        std::vector<OutlineItem> outline(1);
        OutlineItem* p = &outline[0];
        // Builds a single chain: each pass adds one child and steps into it. The root ends with
        // 100000 descendants, and the node at depth d has target d - 1.
        for (int i = 0; i < 100000; ++i) {
            p->children.emplace_back();
            p = &p->children.back();
            p->target = i;
        }
        std::vector<OutlineItem> copy = outline;
        // Counts the edges from the copied root down to its leaf, which gives 100000, one for each
        // pass of the building loop.
        for (const OutlineItem* q = &copy[0]; !q->children.empty(); q = &q->children[0]) ++copiedDepth;
        // The old 99999-deep subtree under children[0] is destroyed and replaced by the
        // 100001-node copy; copy is a separate vector, so the source never overlaps the target.
        outline[0].children[0] = copy[0]; // copy-assignment over a deep subtree
    }));
    EXPECT_EQ(copiedDepth, 100000u);
}

TEST(OutlineItem, CopyKeepsEveryField) {
    OutlineItem a;
    a.title = L"t";
    a.target = 3;
    a.targetY = 12.5f;
    a.anchor = L"x";
    a.expanded = true;
    a.children.resize(2);
    a.children[1].title = L"second";
    a.children[1].children.resize(1);
    a.children[1].children[0].anchor = L"deep";
    OutlineItem b = a;
    EXPECT_EQ(b.title, L"t");
    EXPECT_EQ(b.target, 3);
    EXPECT_EQ(b.targetY, 12.5f);
    EXPECT_EQ(b.anchor, L"x");
    EXPECT_TRUE(b.expanded);
    ASSERT_EQ(b.children.size(), 2u);
    EXPECT_EQ(b.children[1].title, L"second");
    ASSERT_EQ(b.children[1].children.size(), 1u);
    EXPECT_EQ(b.children[1].children[0].anchor, L"deep");
}

} // namespace
