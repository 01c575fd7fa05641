// The markup parser and XNode queries.
#include <gtest/gtest.h>

#include <string>

#include "markup/parser.h"
#include "markup/textutil.h"

namespace {

// Compact form of a tree: elements as name{attr=value,...}[children], text nodes quoted.
void Dump(const XNode& n, std::wstring& out) {
    if (n.name.empty()) {
        out += L'"' + n.text + L'"';
    } else {
        out += n.name;
    }
    if (!n.attributes.empty()) {
        out += L'{';
        for (size_t i = 0; i < n.attributes.size(); ++i) {
            if (i) out += L',';
            out += n.attributes[i].first + L'=' + n.attributes[i].second;
        }
        out += L'}';
    }
    if (!n.children.empty()) {
        out += L'[';
        for (size_t i = 0; i < n.children.size(); ++i) {
            if (i) out += L' ';
            Dump(n.children[i], out);
        }
        out += L']';
    }
}

std::wstring Parse(const std::wstring& text) {
    XNode root;
    EXPECT_TRUE(ParseMarkup(text, root));
    EXPECT_EQ(root.name, L"#document");
    std::wstring out;
    for (size_t i = 0; i < root.children.size(); ++i) {
        if (i) out += L' ';
        Dump(root.children[i], out);
    }
    return out;
}

} // namespace

TEST(MarkupParser, TreeShapes) {
    struct Case {
        const wchar_t* in;
        const wchar_t* tree;
    } cases[] = {
        {L"<P Class=x>A</p>", L"P{Class=x}[\"A\"]"},
        {L"<w:p><w:r><w:t>x</w:t></w:r></w:p>", L"p[r[t[\"x\"]]]"},
        {L"<svg:style>a<b>c</b></svg:style>", L"style[\"a\" b[\"c\"]]"},
        {L"<style>a<b></style>", L"style[\"a<b>\"]"},
        {L"<STYLE>x</style>y", L"STYLE[\"x\"] \"y\""},
        {L"<style></style>", L"style[\"\"]"},
        {L"<style/>x", L"style \"x\""},
        {L"a < b", L"\"a < b\""},
        {L"x <3 y", L"\"x \" 3{y=}"},
        {L"<div><p>one<p>two</div>after", L"div[p[\"one\" p[\"two\"]]] \"after\""},
        {L"<b>x</i>y</b>", L"b[\"xy\"]"},
        {L"<br>text", L"br \"text\""},
        {L"<br/>text", L"br \"text\""},
        {L"<BR>text", L"BR \"text\""},
        {L"<br></br>", L"br"},
        {L"<p/>x", L"p \"x\""},
        {L"<p / x=1>y", L"p{x=1} \"y\""},
        {L"<img src=a.png/>x", L"img{src=a.png/} \"x\""},
        {L"<x:img>y", L"img[\"y\"]"},
        {L"<a href='x&amp;y'>", L"a{href=x&y}"},
        {L"<a href=x&amp;y>", L"a{href=x&y}"},
        {L"<a href=\"&#x41;&bogus;\">", L"a{href=A&bogus;}"},
        {L"<input disabled>", L"input{disabled=}"},
        {L"<a x = \"1\" y= 2 z =3>", L"a{x=1,y=2,z=3}"},
        {L"<a x=1 x=2>", L"a{x=1,x=2}"},
        {L"<a epub:type=\"note\" xmlns:opf=\"u\" xmlns:=\"v\" xml:lang=de>", L"a{type=note,opf=u,lang=de}"},
        {L"<a =b c>", L"a{c=}"},
        {L"<a x=>", L"a{x=}"},
        {L"<a x=   ", L"a{x=}"},
        {L"<a title='x>y</a>", L"a{title=x>y</a>}"},
        {L"<a\ttitle=\"t\"\n>z", L"a{title=t}[\"z\"]"},
        {L"<script>if (a<b) x();</script>", L"script{x-length=13}"},
        {L"<script src=x>a</SCRIPTx>b", L"script{src=x,x-length=1} \"b\""},
        {L"<script>abc", L"script{x-length=3}"},
        {L"<script>abc</script", L"script{x-length=3}"},
        {L"<script/>a", L"script \"a\""},
        {L"<s:script>a<b/></s:script>", L"script[\"a\" b]"},
        {L"<style>p{}</STYLE>x", L"style[\"p{}\"] \"x\""},
        {L"a<!--c-->b", L"\"ab\""},
        {L"a<![CDATA[<x>]]>b", L"\"a\" \"<x>b\""},
        {L"<![CDATA[&amp;", L"\"&amp;\""},
        {L"a<!--unterminated", L"\"a\""},
        {L"a<!-->b-->c", L"\"ac\""},
        {L"<!-->", L""},
        {L"<?xml version=\"1.0\"?><!DOCTYPE html>", L""},
        {L"<!DOCTYPE x [<!ENTITY a \"b\">]>t", L"\"]>t\""},
        {L"<?pi unterminated", L""},
        {L"< >", L"\"< >\""},
        {L"<>", L"\"<>\""},
        {L"</>", L"\"</>\""},
        {L"x<", L"\"x<\""},
        {L"</b>x", L"\"x\""},
        {L"<a:>", L"\"\""},
        {L"a&amp;b&lt;c&gt", L"\"a&b<c&gt\""},
        {L"<p>\n  </p>", L"p[\"\n  \"]"},
        {L"<p>a</p  junk>b", L"p[\"a\"] \"b\""},
        {L"<a b>c", L"a{b=}[\"c\"]"},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.in), c.tree) << ToUtf8(c.in);
}

// The text-run rule on its own: a decoded run joins a trailing text node, else starts a new one.
TEST(MarkupParser, TextRunsJoinTheTrailingTextNode) {
    XNode parent;
    const std::wstring input = L"a &amp; b&lt;c";
    DecodeTextEntities(parent, input, 0, 9);
    ASSERT_EQ(parent.children.size(), 1u);
    EXPECT_EQ(parent.children[0].text, L"a & b");
    DecodeTextEntities(parent, input, 9, 14);
    ASSERT_EQ(parent.children.size(), 1u);
    EXPECT_EQ(parent.children[0].text, L"a & b<c");
    DecodeTextEntities(parent, input, 3, 3); // an empty run adds nothing
    parent.children.emplace_back().name = L"br";
    DecodeTextEntities(parent, input, 7, 9);
    ASSERT_EQ(parent.children.size(), 3u);
    EXPECT_EQ(parent.children[2].text, L" b");
    EXPECT_TRUE(parent.children[2].name.empty());
}

TEST(MarkupParser, EmptyInputAndRootReset) {
    XNode root;
    EXPECT_TRUE(ParseMarkup(L"<a>x</a>", root));
    EXPECT_FALSE(ParseMarkup(L"", root));
    EXPECT_EQ(root.name, L"#document");
    EXPECT_TRUE(root.children.empty());
    EXPECT_TRUE(ParseMarkup(L"x", root));
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].text, L"x");

    EXPECT_FALSE(ParseMarkupBytes("", root));
    EXPECT_EQ(root.name, L"#document");
    EXPECT_TRUE(root.children.empty());
    EXPECT_TRUE(ParseMarkupBytes("<?xml version='1.0' encoding='iso-8859-1'?><p a='\xE9'>\xE9</p>", root));
    ASSERT_NE(root.Child(L"p"), nullptr);
    EXPECT_EQ(root.Child(L"p")->Text(), L"\xE9");
    EXPECT_EQ(root.Child(L"p")->Attribute(L"a"), L"\xE9");
}

TEST(MarkupParser, Queries) {
    XNode root;
    ASSERT_TRUE(ParseMarkup(L"<a><b id=1><c n='1'/>t1</b><C n=\"2\"/><c n=3>  t2 \n\t x </c></a><c n=4/>", root));
    const XNode* a = root.Child(L"a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(root.Child(L"A"), nullptr);
    EXPECT_EQ(root.Child(L"b"), nullptr); // not a direct child
    const XNode* c = root.Find(L"c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Attribute(L"n"), L"1"); // depth first: inside b before later siblings
    EXPECT_EQ(a->Find(L"C")->Attribute(L"n"), L"2");
    EXPECT_EQ(a->Find(L"a"), nullptr); // the node itself is not tested
    EXPECT_EQ(root.Find(L"a"), a);
    EXPECT_EQ(root.Find(L"zz"), nullptr);
    const XNode* b = a->Child(L"b");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->FindAttribute(L"id"), nullptr);
    EXPECT_EQ(b->FindAttribute(L"ID"), nullptr);
    EXPECT_EQ(b->Attribute(L"missing"), L"");
    EXPECT_TRUE(b->NameIsNot(L"B"));
    EXPECT_FALSE(b->NameIsNot(L"b"));

    std::wstring raw;
    a->AppendText(raw);
    EXPECT_EQ(raw, L"t1  t2 \n\t x ");
    EXPECT_EQ(a->Text(), L"t1 t2 x");
    EXPECT_EQ(root.Find(L"c")->Text(), L"");
    EXPECT_EQ(b->children.back().Text(), L"t1");

    XNode p;
    ASSERT_TRUE(ParseMarkup(L"<p>  a \n\t b  </p>", p));
    EXPECT_EQ(p.Child(L"p")->Text(), L"a b");
    ASSERT_TRUE(ParseMarkup(L"<p>\x0B" L"a\x0B</p>", p)); // vertical tab is not white space
    EXPECT_EQ(p.Child(L"p")->Text(), L"\x0B" L"a\x0B");
    // An unquoted value takes the '/', so the element stays open.
    ASSERT_TRUE(ParseMarkup(L"<c n=1/>t", p));
    EXPECT_EQ(p.Child(L"c")->Attribute(L"n"), L"1/");
    EXPECT_EQ(p.Child(L"c")->Text(), L"t");

    EXPECT_EQ(StripNamePrefix(L"a:b:c"), L"b:c");
    EXPECT_EQ(StripNamePrefix(L"a:"), L"");
    EXPECT_EQ(StripNamePrefix(L"abc"), L"abc");
}

TEST(MarkupParser, MovingAndDestroying) {
    XNode root;
    ASSERT_TRUE(ParseMarkup(L"<a x=1><b>t</b></a>", root));
    XNode moved(std::move(root));
    EXPECT_TRUE(root.name.empty());
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(moved.name, L"#document");
    ASSERT_NE(moved.Find(L"b"), nullptr);

    XNode other;
    ASSERT_TRUE(ParseMarkup(L"<z/>", other));
    other = std::move(moved);
    EXPECT_NE(other.Find(L"b"), nullptr);
    EXPECT_EQ(other.Find(L"z"), nullptr);

    DestroyXNode(other);
    EXPECT_TRUE(other.name.empty());
    EXPECT_TRUE(other.children.empty());
    EXPECT_TRUE(other.attributes.empty());
}

TEST(MarkupParser, OpenElementStackIsBounded) {
    std::wstring text;
    for (int i = 0; i < 500; ++i) text += L"<div>";
    text += L"x";
    for (int i = 0; i < 500; ++i) text += L"</div>";
    text += L"after";
    XNode root;
    ASSERT_TRUE(ParseMarkup(text, root));
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[1].text, L"after");
    const XNode* n = &root.children[0];
    int depth = 1;
    while (n->children.size() == 1 && n->children[0].name == L"div") {
        n = &n->children[0];
        ++depth;
    }
    EXPECT_EQ(depth, 399);
    // The 400th to 500th become leaves inside the 399th, followed by the text.
    ASSERT_EQ(n->children.size(), 102u);
    for (size_t i = 0; i < 101; ++i) {
        EXPECT_EQ(n->children[i].name, L"div");
        EXPECT_TRUE(n->children[i].children.empty());
    }
    EXPECT_EQ(n->children[101].text, L"x");
    EXPECT_EQ(root.Find(L"div")->Text(), L"x");
}

TEST(MarkupParser, CaseInsensitiveEndTagsAgainstAnOpenStack) {
    // Unmatched end tags of names that are open further down close down to them.
    EXPECT_EQ(Parse(L"<ul><LI>a<li>b</Ul>c"), L"ul[LI[\"a\" li[\"b\"]]] \"c\"");
    EXPECT_EQ(Parse(L"<x:a><a>in</A>mid</a>out"), L"a[a[\"in\"] \"mid\"] \"out\"");
}

TEST(MarkupParser, KeepingTextOnlyInsideAnElement) {
    // The same elements and attributes; text runs and CDATA only under an open element of that exact name.
    const std::string cases[] = {
        "<a>one<binary id=\"x\">QUJD<i>in</i>&amp;</binary>two</a>",
        "<x:binary>kept</x:binary><Binary>dropped</Binary><binary/>after",
        "<root><![CDATA[out]]><binary><![CDATA[in]]><binary>deeper</binary>still</binary>out</root>",
        "<p>unclosed <binary>runs to the end <b>of the text",
        "<style>s{}</style><binary>1</p>2</binary>3",
    };
    const wchar_t* expected[] = {
        L"a[binary{id=x}[\"QUJD\" i[\"in\"] \"&\"]]",
        L"binary[\"kept\"] Binary binary",
        L"root[binary[\"in\" binary[\"deeper\"] \"still\"]]",
        L"p[binary[\"runs to the end \" b[\"of the text\"]]]",
        L"style[\"s{}\"] binary[\"12\"]",
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        XNode root;
        ASSERT_TRUE(ParseMarkupBytesKeepingText(cases[i], root, L"binary"));
        std::wstring out;
        for (size_t k = 0; k < root.children.size(); ++k) {
            if (k) out += L' ';
            Dump(root.children[k], out);
        }
        EXPECT_EQ(out, expected[i]) << cases[i];
    }
}

namespace {

std::wstring DumpRoot(const XNode& root) {
    std::wstring out;
    for (size_t i = 0; i < root.children.size(); ++i) {
        if (i) out += L' ';
        Dump(root.children[i], out);
    }
    return out;
}

// The tree, and " cut" when the bound left text out.
std::wstring DumpParse(const XNode& root, bool cut) {
    return DumpRoot(root) + (cut ? L" cut" : L"");
}

// The input read in two parts, the first one partial, cut at `split` (at its end: in one piece).
std::wstring ParseInTwoParts(const std::wstring& input, size_t split, const MarkupBounds& bounds) {
    XNode root;
    MarkupPieces pieces(root, bounds);
    if (split == input.size())
        pieces.Add(input, true);
    else if (pieces.Add(input.substr(0, split), false))
        pieces.Add(input.substr(split), true);
    pieces.Finish();
    return DumpParse(root, pieces.Cut());
}

} // namespace

// Input that arrives in parts gives the tree of the whole, and the same word on whether the bound left text
// out, wherever the first part ends: inside a text run or a character reference, a tag, an attribute value,
// a comment, CDATA, a declaration or raw text, also when the input leaves a construct unterminated, with the
// element bound met before or after the end, and with the elements inside p bounded on their own.
TEST(MarkupParser, InputInPartsGivesTheTreeOfTheWhole) {
    const wchar_t* inputs[] = {
        L"a &amp; b &#x41;&#66; c<p x='1 &lt; 2' y=z k/>t<!-- <c> -->u<![CDATA[<v>]]>w<?pi x?><!DOCTYPE d>"
        L"<script>if(a<b)x();</script><style>p{}</STYLE>end</p><x:q a:b=\"v\">in</Q>",
        L"<ul><LI>a<li>b</Ul>c<br>d<img src=a.png/>e<b>x</i>y</b>x <3 y<a:>z< >&",
        L"<p a='unterminated",
        L"t<!-- open",
        L"<![CDATA[ab",
        L"<script>x<",
        L"<style>x</sty",
        L"a<",
        L"</",
        L"<!-> x",
        L"<!DOCTYPE",
        L"<p>&amp",
        L"<p>&#x41",
    };
    for (const wchar_t* in : inputs) {
        const std::wstring input = in;
        for (size_t bound : {size_t(2), SIZE_MAX}) {
            XNode whole;
            bool cut = false;
            ASSERT_TRUE(ParseMarkupWithin(input, whole, bound, &cut));
            const std::wstring want = DumpParse(whole, cut);
            for (size_t split = 0; split <= input.size(); ++split)
                EXPECT_EQ(ParseInTwoParts(input, split, {bound}), want)
                    << input << " at " << split << " within " << bound;
            MarkupBounds inP{bound, nullptr, L"p", 1};
            const std::wstring wantInP = ParseInTwoParts(input, input.size(), inP);
            for (size_t split = 0; split < input.size(); ++split)
                EXPECT_EQ(ParseInTwoParts(input, split, inP), wantInP)
                    << input << " at " << split << " within " << bound << " and 1 in p";
        }
    }
}

// Bytes read piece by piece (a file of more than one piece, whose pieces end inside a comment or CDATA)
// give the tree of the whole text, in UTF-8 and in UTF-16, and stop at the bound where the whole text does.
TEST(MarkupParser, BytesReadInPiecesWithinABound) {
    std::wstring unit = L"<p a='&amp;\u00E9'>";
    for (int i = 0; i < 20; ++i)
        unit += L"\u00E9 &lt; x \u4E2D ";
    // Most '<' of the text, where a piece may end, lie in a comment or CDATA.
    unit += L"</p><!--";
    for (int i = 0; i < 20; ++i)
        unit += L"<q>";
    unit += L"--><![CDATA[";
    for (int i = 0; i < 20; ++i)
        unit += L"<c>";
    unit += L"]]>";
    std::wstring text = L"<r>";
    size_t units = 0;
    for (; text.size() < (14u << 20); ++units)
        text += unit;
    text += L"</r>";
    std::string utf8 = "\xEF\xBB\xBF", utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
    for (wchar_t c : text) {
        const unsigned u = static_cast<unsigned>(c);
        if (u < 0x80) {
            utf8 += static_cast<char>(u);
        } else if (u < 0x800) {
            utf8 += static_cast<char>(0xC0 | (u >> 6));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (u >> 12));
            utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        }
        utf16le += static_cast<char>(u & 0xFF);
        utf16le += static_cast<char>(u >> 8);
        utf16be += static_cast<char>(u >> 8);
        utf16be += static_cast<char>(u & 0xFF);
    }
    ASSERT_GT(utf8.size(), 16u << 20);
    // One element a unit, after the r: the bound falls in the last piece, and in the first.
    for (size_t bound : {SIZE_MAX, units - 3, size_t(1000)}) {
        XNode whole;
        bool wholeCut = false;
        ASSERT_TRUE(ParseMarkupWithin(text, whole, bound, &wholeCut));
        EXPECT_EQ(wholeCut, bound != SIZE_MAX);
        const std::wstring want = DumpRoot(whole);
        DestroyXNode(whole);
        for (const std::string* bytes : {&utf8, &utf16le, &utf16be}) {
            XNode pieces;
            bool cut = !wholeCut;
            ASSERT_TRUE(ParseMarkupBytesWithin(*bytes, pieces, {bound}, &cut));
            EXPECT_TRUE(DumpRoot(pieces) == want) << bytes->size() << " within " << bound;
            EXPECT_EQ(cut, wholeCut) << bytes->size() << " within " << bound;
        }
    }
}

// Only the bound tells a cut: an element the text names like anything else stays the text's own, and a
// text within its bound is whole.
TEST(MarkupParser, ACutIsToldByTheParseAlone) {
    struct Case {
        const wchar_t* text;
        size_t bound;
        const wchar_t* tree;
        bool cut;
    } cases[] = {
        {L"<r>x</r><#cut/>", SIZE_MAX, L"r[\"x\"] #cut", false},
        {L"<r>x</r><#cut/>", 2, L"r[\"x\"] #cut", false},
        {L"<r>x</r><#cut/>", 1, L"r[\"x\"]", true},
        {L"<r>x</r>y", 1, L"r[\"x\"] \"y\"", false},
    };
    for (const Case& c : cases) {
        XNode root;
        bool cut = !c.cut;
        ASSERT_TRUE(ParseMarkupWithin(c.text, root, c.bound, &cut));
        EXPECT_EQ(DumpRoot(root), c.tree) << c.text << " within " << c.bound;
        EXPECT_EQ(cut, c.cut) << c.text << " within " << c.bound;
        std::string bytes;
        for (const wchar_t* t = c.text; *t; ++t)
            bytes += char(*t);
        cut = !c.cut;
        ASSERT_TRUE(ParseMarkupBytesWithin(bytes, root, {c.bound}, &cut));
        EXPECT_EQ(DumpRoot(root), c.tree) << c.text << " within " << c.bound;
        EXPECT_EQ(cut, c.cut) << c.text << " within " << c.bound;
    }
}

// Inside the elements of one name, at most their own bound of elements is made, all of them together: from
// the next start tag on, what they still hold (start tags, text, CDATA, raw text) is passed over and does not
// count towards the bound of the whole, and what follows them is read as before.
TEST(MarkupParser, AnElementWithinABoundOfItsOwn) {
    const std::wstring text = L"<r><d>a<a/><b>t</b>u<c k='>'/>v<![CDATA[w]]><e>y<style>x</style></e></d>"
                              L"after<d><f/></d><g/></r>";
    struct Case {
        size_t maxIn;
        size_t max;
        const wchar_t* tree;
        bool cut;
    } cases[] = {
        {SIZE_MAX, SIZE_MAX,
         L"r[d[\"a\" a b[\"t\"] \"u\" c{k=>} \"v\" \"w\" e[\"y\" style[\"x\"]]] \"after\" d[f] g]", false},
        {2, SIZE_MAX, L"r[d[\"a\" a b[\"t\"] \"u\"] \"after\" d g]", false},
        {0, SIZE_MAX, L"r[d[\"a\"] \"after\" d g]", false},
        // The elements passed over leave room in the bound of the whole.
        {2, 6, L"r[d[\"a\" a b[\"t\"] \"u\"] \"after\" d g]", false},
        {2, 5, L"r[d[\"a\" a b[\"t\"] \"u\"] \"after\" d]", true},
    };
    for (const Case& c : cases) {
        const MarkupBounds bounds{c.max, nullptr, L"d", c.maxIn};
        EXPECT_EQ(ParseInTwoParts(text, text.size(), bounds), std::wstring(c.tree) + (c.cut ? L" cut" : L""))
            << c.maxIn << " in d, " << c.max;
    }
}
