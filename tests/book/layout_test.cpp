// The layout pass at a base size of 16 px (12 pt at 96 dpi): expected positions are worked out
// by hand from the rules; text widths come from GDI in the same fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "book/layout.h"
#include "book/picture.h"
#include "settings/theme.h"
#include "shell/viewer.h"
#include "tests/book/layout_support.h"
#include "tests/comic/builders.h"

using namespace layouttest;

namespace {

// COM is initialised once, at static initialisation, on the thread that runs the tests, so the
// picture tests can create the imaging objects their decoders use.
const HRESULT g_com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

// One LayoutDocument pass into a fresh canvas, run in the constructor so a test can lay out and
// inspect in one line.
struct Laid {
    LayoutCanvas canvas;
    Laid(const BookChapter& chapter, const BookLayoutParams& params) { LayoutDocument(canvas, chapter, params); }
};

// An empty chapter has no height, items or text, but the canvas still reports the column width.
TEST(Layout, EmptyChaptersKeepTheirWidth) {
    BookChapter empty;
    Laid a(empty, Params(600));
    EXPECT_EQ(a.canvas.height, 0);
    EXPECT_EQ(a.canvas.width, 600);
    EXPECT_TRUE(a.canvas.items.empty());
    EXPECT_TRUE(a.canvas.text.empty());

    BookChapter skipped; // every block empty: skipped without spacing
    Add(skipped, P(std::vector<Span>{}));
    Add(skipped, Make(BlockQuote));
    Add(skipped, Make(BlockList));
    Add(skipped, Make(BlockTable));
    Add(skipped, P(std::vector<Span>{T(L"  \n\t ")})); // only white space: laid out, but no line
    // With a column of 0 the canvas still reports a width of 50.
    Laid b(skipped, Params(0));
    EXPECT_EQ(b.canvas.height, 0);
    EXPECT_EQ(b.canvas.width, 50);
    EXPECT_TRUE(b.canvas.lines.empty());
}

// Top of the first line of each block that makes lines.
std::vector<int> LineTops(const LayoutCanvas& c) {
    std::vector<int> tops;
    for (const CanvasLine& l : c.lines) tops.push_back(l.top);
    return tops;
}

// Each case lays out a few blocks and lists the expected line tops. Worked: a paragraph line is 24
// high and round(0.65 x 16) = 10 follows it, so the second paragraph starts at 34.
TEST(Layout, SpacingBetweenBlocks) {
    // Paragraph lines are round(1.5 x 16) = 24 high, level-1 headings round(32 x 1.25) = 40.
    auto chapter = [](std::vector<Block> blocks) {
        BookChapter c;
        for (Block& b : blocks) Add(c, std::move(b));
        return c;
    };
    struct Case {
        const char* what;
        std::function<BookChapter()> make;
        std::vector<int> tops;
    } cases[] = {
        {"paragraph, paragraph: 0.65 x 16", [&] {
             std::vector<Block> v;
             v.push_back(P(L"a"));
             v.push_back(P(L"b"));
             return chapter(std::move(v));
         }, {0, 34}},
        {"heading, paragraph: 16", [&] {
             std::vector<Block> v;
             v.push_back(Heading(1, L"H"));
             v.push_back(P(L"b"));
             return chapter(std::move(v));
         }, {0, 56}},
        {"paragraph, heading: 24, not the sum", [&] {
             std::vector<Block> v;
             v.push_back(P(L"a"));
             v.push_back(Heading(1, L"H"));
             return chapter(std::move(v));
         }, {0, 48}},
        {"heading, heading (level 0 as 1)", [&] {
             std::vector<Block> v;
             v.push_back(Heading(0, L"H"));
             v.push_back(Heading(1, L"I"));
             return chapter(std::move(v));
         }, {0, 64}},
        {"compact paragraph: 0.3 x 16", [&] {
             std::vector<Block> v;
             v.push_back(P(L"a"));
             v.back().compact = true;
             v.push_back(P(L"b"));
             return chapter(std::move(v));
         }, {0, 29}},
        {"small text after a paragraph: 0.75 x 16", [&] {
             std::vector<Block> v;
             v.push_back(P(L"a"));
             Block s = P(L"b");
             s.kind = BlockSmall;
             v.push_back(std::move(s));
             return chapter(std::move(v));
         }, {0, 36}},
        {"an anchor-only paragraph takes its spacing", [&] {
             std::vector<Block> v;
             Block anchor;
             anchor.anchors = L"here";
             v.push_back(std::move(anchor));
             v.push_back(P(L"b"));
             return chapter(std::move(v));
         }, {10}},
        {"rule between paragraphs", [&] {
             std::vector<Block> v;
             v.push_back(P(L"a"));
             v.push_back(Make(BlockRule));
             v.push_back(P(L"b"));
             return chapter(std::move(v));
         }, {0, 76}},
    };
    // The chapter is built afresh for each case, and the case name is printed on a mismatch.
    for (Case& c : cases) {
        BookChapter ch = c.make();
        Laid l(ch, Params());
        EXPECT_EQ(LineTops(l.canvas), c.tops) << c.what;
    }
}

// The heading's anchors are separated by newlines. The empty entry between a and b adds no anchor,
// so there are two, both at the heading's top.
TEST(Layout, HeadingsRulesAndAnchors) {
    BookChapter c;
    Block h = Heading(9, L"six"); // level 9 as level 6: muted, round(16 x 0.85) = 14 px
    h.anchors = L"a\n\nb";
    Add(c, std::move(h));
    Add(c, P(L"x"));
    Add(c, Make(BlockRule));
    Laid l(c, Params());
    const auto texts = LineTexts(l.canvas, 0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->colour, RGB(2, 2, 2));
    EXPECT_EQ(l.canvas.fonts[texts[0]->font].size, 14);
    EXPECT_TRUE(l.canvas.fonts[texts[0]->font].bold);
    // A level-6 heading's line is round(14 x 1.25) = round(17.5) = 18 high.
    EXPECT_EQ(l.canvas.lines[0].bottom, 18); // round(14 x 1.25)
    ASSERT_EQ(l.canvas.anchors.size(), 2u);
    EXPECT_EQ(l.canvas.anchors[1].id, L"b");
    EXPECT_EQ(l.canvas.anchors[1].y, 0);
    // The rule: 18 + 16 + 24 down, max(2, round(0.25 x 16)) = 4 thick, across the column.
    const auto fills = ItemsOf(l.canvas, ItemFill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->top, 18 + 16 + 24 + 24);
    EXPECT_EQ(fills[0]->bottom - fills[0]->top, 4);
    EXPECT_EQ(fills[0]->right, 600);
    EXPECT_EQ(l.canvas.height, fills[0]->bottom);

    // With headingRule set, a heading is followed by its own rule, 7 below its 30 px line. The
    // canvas ends at 38, so that rule is 1 px thick.
    BookLayoutParams ruled = Params();
    ruled.headingRule = 1;
    BookChapter d;
    Add(d, Heading(2, L"two")); // 24 px font, lines round(24 x 1.25) = 30
    Laid m(d, ruled);
    const auto rule = ItemsOf(m.canvas, ItemFill);
    ASSERT_EQ(rule.size(), 1u);
    EXPECT_EQ(rule[0]->top, 30 + 7); // round(1.5 x 0.3 x 16)
    EXPECT_EQ(m.canvas.height, 38);
}

// From the cases: a paragraph keeps the direction of its first words until the other script has
// more than twice as many words. 20 English after 10 Hebrew stays right to left, and 21 turns it
// left to right. The same holds the other way round.
TEST(Layout, TextDirection) {
    std::wstring hebrew, english;
    for (int i = 0; i < 10; ++i) hebrew += L"\u05E9\u05DC\u05D5\u05DD ";
    auto words = [](int n) {
        std::wstring s;
        for (int i = 0; i < n; ++i) s += L"word ";
        return s;
    };
    struct Case {
        const char* what;
        std::wstring text;
        bool rtl;
    } cases[] = {
        {"10 Hebrew, 20 English words", hebrew + words(20), true},
        {"10 Hebrew, 21 English words", hebrew + words(21), false},
        {"English first, 20 Hebrew words", words(10) + hebrew + hebrew, false},
        {"English first, 21 Hebrew words", words(10) + hebrew + hebrew + L"\u05D0", true},
    };
    for (const Case& c : cases) {
        BookChapter ch;
        Add(ch, P(c.text));
        // An 8000 px column keeps each case on one line, so only its alignment is checked: right
        // edge at 8000 for right to left, left edge at 0 otherwise.
        Laid l(ch, Params(8000));
        ASSERT_EQ(l.canvas.lines.size(), 1u) << c.what;
        const CanvasLine& line = l.canvas.lines[0];
        if (c.rtl) EXPECT_EQ(line.right, 8000) << c.what; // right-aligned
        else EXPECT_EQ(line.left, 0) << c.what;
    }

    // The chapter: 10 and 10 words tie, left to right; digits alone take the chapter direction.
    for (int extra : {0, 1}) {
        BookChapter ch;
        Add(ch, P(words(10)));
        Add(ch, P(hebrew + std::wstring(extra, L'\u05D0')));
        Add(ch, P(L"123 456"));
        Laid l(ch, Params(8000));
        ASSERT_EQ(l.canvas.lines.size(), 3u);
        if (extra) EXPECT_EQ(l.canvas.lines[2].right, 8000) << "11 Hebrew words: right to left";
        else EXPECT_EQ(l.canvas.lines[2].left, 0) << "a tie: left to right";
    }
}

// fits is exactly the width of "aaa bbb", without its trailing space. At that column "aaa bbb"
// stays on one line and "ccc" starts at character 8. One pixel less moves "bbb" down, and it
// starts at 4.
TEST(Layout, LinesBreakAtSpacesWhereTheNextWordNoLongerFits) {
    Gdi gdi;
    const int fits = gdi.Width(L"aaa ") + gdi.Width(L"bbb");
    for (int column : {fits, fits - 1}) {
        BookChapter ch;
        // The word "bbb" is split between two spans, so break points come from the text and not
        // from span boundaries.
        Add(ch, P(std::vector<Span>{T(L"aaa b"), T(L"bb ccc")})); // a Span boundary inside a word
        Laid l(ch, Params(column));
        std::vector<int> starts;
        for (const CanvasLine& line : l.canvas.lines) starts.push_back(line.firstChar);
        if (column == fits) EXPECT_EQ(starts, (std::vector<int>{0, 8}));
        else EXPECT_EQ(starts, (std::vector<int>{0, 4})); // "bbb ccc" fits the second line
    }
    // 200 ideographs in a column one pixel wider than ten of them give 10 per line and 200 / 10 =
    // 20 lines.
    const int ideograph = gdi.Width(L"\u4E00");
    if (ideograph > 0) { // the fonts here may lack them
        BookChapter ch;
        Add(ch, P(std::wstring(200, L'\u4E00')));
        Laid l(ch, Params(ideograph * 10 + 1));
        ASSERT_EQ(l.canvas.lines.size(), 20u); // ideographs break anywhere
        EXPECT_EQ(l.canvas.lines[1].firstChar, 10);
    }
}

// The column leaves 7 px spare on the first line (aa bb cc). Its two gaps take 4 and 3, the first
// gap getting the odd pixel. Each word's text item then absorbs the gap after it.
TEST(Layout, JustifiedLinesShareTheFreeSpaceFromTheFirstGap) {
    Gdi gdi;
    const int a = gdi.Width(L"aa "), b = gdi.Width(L"bb "), c = gdi.Width(L"cc");
    BookLayoutParams p = Params(a + b + c + 7);
    p.justify = 1;
    BookChapter ch;
    Add(ch, P(L"aa bb cc dd"));
    Laid l(ch, p);
    ASSERT_EQ(l.canvas.lines.size(), 2u);
    const auto first = LineTexts(l.canvas, 0);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0]->right, a + 4); // 7 = 4 + 3: the first gap takes the odd pixel
    EXPECT_EQ(first[1]->left, a + 4);
    EXPECT_EQ(first[2]->left, a + 4 + b + 3);
    EXPECT_EQ(l.canvas.lines[0].right, a + b + c + 7);
    EXPECT_EQ(l.canvas.lines[1].left, 0); // the last line stays left-aligned
    EXPECT_EQ(l.canvas.lines[1].right, gdi.Width(L"dd"));

    // justify = 2 overrides the block's own AlignJustify: the line stays one text item instead of
    // one per word.
    p.justify = 2; // never
    Block centred = P(L"aa bb cc dd");
    centred.align = AlignJustify;
    BookChapter ch2;
    Add(ch2, std::move(centred));
    Laid m(ch2, p);
    EXPECT_EQ(LineTexts(m.canvas, 0).size(), 1u);
}

// Plain text folds runs of blanks into one space. Code-styled spans keep their double space but
// turn each tab into a single space, giving "c  d e f".
TEST(Layout, FoldingBreaksAndPlaceholders) {
    BookChapter ch;
    Add(ch, P(std::vector<Span>{T(L"a  b"), T(L" c  d", StyleCode), T(L"\te\tf", StyleCode)}));
    // A paragraph of breaks and words: the leading break, the pair of breaks and the final one
    // show how breaks map to lines (see the counts below).
    Add(ch, P(std::vector<Span>{Break(), T(L"x"), Break(), Break(), T(L"y"), Break()}));
    Span missing;
    missing.kind = SpanImage;
    // The image has a source but no bytes, so it becomes a placeholder made from its file name,
    // which is longer than 40 characters.
    missing.source = L"images/" + std::wstring(45, L'n') + L".png";
    Add(ch, P(std::vector<Span>{missing}));
    Laid l(ch, Params());
    // The 18 characters are "a b c  d e f" (12), the newline ending the first paragraph, and "x y
    // " plus its newline (5).
    EXPECT_EQ(l.canvas.text.substr(0, 18), L"a b c  d e f\nx y \n");
    // The break at the start closes an empty first line; two breaks leave one empty line.
    EXPECT_EQ(l.canvas.lines.size(), 6u);
    EXPECT_EQ(LineTexts(l.canvas, 1).size(), 0u);
    EXPECT_EQ(LineTexts(l.canvas, 3).size(), 0u);
    EXPECT_EQ(l.canvas.lines[3].bottom - l.canvas.lines[3].top, 24);
    // The placeholder: an icon and the first 40 characters of the file name with an ellipsis.
    EXPECT_EQ(l.canvas.text.substr(18), L" " + std::wstring(40, L'n') + L"\u2026 \n");
    const auto literals = ItemsOf(l.canvas, ItemLiteral);
    ASSERT_EQ(literals.size(), 1u);
    EXPECT_EQ(l.canvas.Literal(*literals[0]), L"\uEB9F");
    EXPECT_EQ(literals[0]->colour, RGB(2, 2, 2));
    EXPECT_EQ(LineTexts(l.canvas, 5).back()->colour, RGB(2, 2, 2));

    // A name whose 40th unit is the first half of a surrogate pair is cut before the pair.
    BookChapter pair;
    // 39 units of 'n' and then a pair, so unit 40 is a high surrogate. The name is cut to the 39
    // units before the pair.
    missing.source = std::wstring(39, L'n') + L"\U0001F600" + L"tail.png";
    Add(pair, P(std::vector<Span>{missing}));
    Laid q(pair, Params());
    EXPECT_EQ(q.canvas.text, L" " + std::wstring(39, L'n') + L"\u2026 \n");
}

TEST(Layout, SuperscriptAndSubscript) {
    BookChapter ch;
    Add(ch, P(std::vector<Span>{T(L"x"), T(L"2", StyleSuper), T(L"i", StyleSub)}));
    Laid l(ch, Params());
    const auto texts = LineTexts(l.canvas, 0);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1]->baseline, texts[0]->baseline - 6); // round(0.35 x 16)
    EXPECT_EQ(texts[2]->baseline, texts[0]->baseline + 3); // round(0.2 x 16)
    EXPECT_EQ(l.canvas.fonts[texts[1]->font].size, 12);    // 0.75 x 16
    EXPECT_EQ(l.canvas.fonts[texts[2]->font].size, 12);
}

// The PNG is 20 x 10. One shared buffer is used by all six cases, each in its own layout, with the
// same cache.
TEST(Layout, PicturesScaleToTheLineAndThePage) {
    PictureCache cache;
    const SharedBytes png = std::make_shared<const std::string>(builders::SolidPng(20, 10));
    auto picture = [&](int w, int h) {
        Span s;
        s.kind = SpanImage;
        s.image = png;
        s.width = w;
        s.height = h;
        return s;
    };
    struct Case {
        const char* what;
        int w, h, pageHeight;
        double dpiScale;
        int ew, eh;
    } cases[] = {
        {"2000 x 1000 in a 600 px column", 2000, 1000, 0, 1.0, 600, 300},
        {"50 % of the column", -50, 0, 0, 1.0, 300, 150},
        {"a page height of 400 narrows it", 1000, 2000, 400, 1.0, 200, 400},
        {"natural size times the DPI scale", 0, 0, 0, 1.5, 30, 15},
        {"height only", 0, 40, 0, 1.0, 80, 40},
        {"a negative height is ignored", 0, -5, 0, 1.0, 20, 10},
    };
    for (const Case& c : cases) {
        BookLayoutParams p = Params();
        p.pictureCache = &cache;
        p.pageHeight = c.pageHeight;
        p.dpiScale = c.dpiScale;
        BookChapter ch;
        Add(ch, P(std::vector<Span>{picture(c.w, c.h)}));
        Laid l(ch, p);
        const auto pics = ItemsOf(l.canvas, ItemPicture);
        ASSERT_EQ(pics.size(), 1u) << c.what;
        EXPECT_EQ(pics[0]->right - pics[0]->left, c.ew) << c.what;
        EXPECT_EQ(pics[0]->bottom - pics[0]->top, c.eh) << c.what;
        EXPECT_EQ(pics[0]->bottom, l.canvas.lines[0].baseline) << c.what; // on the baseline
    }
    EXPECT_EQ(cache.entries.size(), 1u); // one entry for one shared buffer
}

// A chapter of many distinct tiny pictures: those whose headers give their size open no decoder
// while the chapter is laid out, and the few that need one share one imaging factory.
TEST(Layout, ManyDistinctPicturesOpenNoDecoderForTheirSize) {
    PictureCache cache;
    BookLayoutParams p = Params();
    p.pictureCache = &cache;
    constexpr int kPngs = 400, kTiffs = 3;
    BookChapter ch;
    std::vector<Span> spans;
    auto add = [&](const std::string& bytes, int i) {
        Span s;
        s.kind = SpanImage;
        s.source = L"p/" + std::to_wstring(i);
        s.image = std::make_shared<const std::string>(bytes);
        spans.push_back(std::move(s));
    };
    // i % 3 cycles the widths 1, 2, 3. The colour includes i, so no two PNGs share bytes.
    for (int i = 0; i < kPngs; ++i) add(builders::SolidPng(1 + i % 3, 1, 0xFF000000u | uint32_t(i)), i);
    for (int i = 0; i < kTiffs; ++i) {
        const std::vector<uint32_t> pixels(4, 0xFF000000u | uint32_t(i));
        add(builders::EncodeImage(2, 2, pixels, GUID_ContainerFormatTiff), kPngs + i);
    }
    Add(ch, P(std::move(spans)));
    const int decoders = PictureDecoderCalls().decoders.load();
    const int factories = PictureDecoderCalls().factories.load();
    Laid l(ch, p);
    EXPECT_EQ(PictureDecoderCalls().decoders.load() - decoders, kTiffs);
    EXPECT_EQ(PictureDecoderCalls().factories.load() - factories, 1);
    const auto pics = ItemsOf(l.canvas, ItemPicture);
    ASSERT_EQ(pics.size(), size_t(kPngs + kTiffs));
    for (int i = 0; i < kPngs + kTiffs; ++i) {
        EXPECT_EQ(pics[i]->right - pics[i]->left, i < kPngs ? 1 + i % 3 : 2) << i;
        EXPECT_EQ(pics[i]->bottom - pics[i]->top, i < kPngs ? 1 : 2) << i;
    }
    // Each of the 403 distinct pictures gets its own cache entry.
    EXPECT_EQ(cache.entries.size(), size_t(kPngs + kTiffs));
}

// Pictures that only a decoder can size are bounded per pass: those after the bound show as
// placeholders, and the failure is remembered, so that laying the chapter out again gives the same.
TEST(Layout, DecoderSizedPicturesAreBoundedPerPass) {
    PictureCache cache;
    BookLayoutParams p = Params();
    p.pictureCache = &cache;
    const auto tiff = std::make_shared<const std::string>(
        builders::EncodeImage(2, 2, std::vector<uint32_t>(4, 0xFF000000u), GUID_ContainerFormatTiff));
    constexpr int kOver = 3;
    BookChapter ch;
    std::vector<Span> spans;
    for (int i = 0; i < kMaxDecoderSizedPerPass + kOver; ++i) {
        Span s;
        s.kind = SpanImage;
        // Distinct sources give distinct cache entries even though the bytes are shared. In the
        // earlier test, spans with no source and one buffer gave a single entry.
        s.source = L"p/" + std::to_wstring(i) + L".tif"; // distinct pictures of the same bytes
        s.image = tiff;
        spans.push_back(std::move(s));
    }
    Add(ch, P(std::move(spans)));
    for (int pass = 0; pass < 2; ++pass) {
        const int decoders = PictureDecoderCalls().decoders.load();
        Laid l(ch, p);
        EXPECT_EQ(PictureDecoderCalls().decoders.load() - decoders, pass == 0 ? kMaxDecoderSizedPerPass : 0);
        EXPECT_EQ(ItemsOf(l.canvas, ItemPicture).size(), size_t(kMaxDecoderSizedPerPass)) << pass;
        EXPECT_EQ(ItemsOf(l.canvas, ItemLiteral).size(), size_t(kOver)) << pass;
    }
    // Outside a pass, the bound does not hold: a picture asked for by itself is sized.
    EXPECT_TRUE(cache.GetBytes(L"res:alone.tif", tiff));
}

// Pictures that cannot be decoded show their placeholder: the icon and the alternative text in the
// muted colour. An SVG is measured (under Wine it is never drawn) and keeps its space on the line.
TEST(Layout, BadPicturesBecomePlaceholders) {
    PictureCache cache;
    BookLayoutParams p = Params();
    p.pictureCache = &cache;
    auto image = [](const std::string& bytes) {
        Span s;
        s.kind = SpanImage;
        s.image = std::make_shared<const std::string>(bytes);
        s.text = L"alt";
        return s;
    };
    const std::string bad[] = {
        "not a picture",
        builders::PngHeader(100000, 100000) + std::string(64, '\0'),
        std::string("RIFF\x30\0\0\0WEBPVP8L\x10\0\0\0\x2f\0\0\0\0", 25) + std::string(32, '\0'),
        "<svg xmlns='http://www.w3.org/2000/svg' width='20000' height='10'/>",
    };
    for (const std::string& b : bad) {
        BookChapter ch;
        Add(ch, P(std::vector<Span>{image(b)}));
        Laid l(ch, p);
        EXPECT_TRUE(ItemsOf(l.canvas, ItemPicture).empty()) << b.substr(0, 12);
        const auto lits = ItemsOf(l.canvas, ItemLiteral);
        ASSERT_EQ(lits.size(), 1u) << b.substr(0, 12);
        EXPECT_EQ(l.canvas.Literal(*lits[0]), L"\uEB9F");
        EXPECT_EQ(l.canvas.text, L" alt \n");
        EXPECT_EQ(LineTexts(l.canvas, 0).back()->colour, RGB(2, 2, 2)) << b.substr(0, 12);
    }
    // Each failed picture stays in the cache with a null picture, so a later layout does not try
    // to decode it again.
    for (const auto& [key, entry] : cache.entries) EXPECT_FALSE(entry.picture); // failures remembered as null

    // A 40 x 30 SVG is laid out at its declared size and drawn as a picture with no placeholder.
    BookChapter ch;
    Add(ch, P(std::vector<Span>{image("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'/>")}));
    Laid l(ch, p);
    const auto pics = ItemsOf(l.canvas, ItemPicture);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0]->right - pics[0]->left, 40);
    EXPECT_EQ(pics[0]->bottom - pics[0]->top, 30);
    EXPECT_TRUE(ItemsOf(l.canvas, ItemLiteral).empty());
}

// Writes img\a b.png into a folder under the temporary directory and sets that folder as
// bookFolder. ResolvePicture is then asked about various sources.
TEST(Layout, PicturePathsStayInsideTheBookFolder) {
    PictureCache cache;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"tavlayout-pictures";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\img").c_str(), nullptr);
    const std::string png = builders::SolidPng(4, 4);
    HANDLE f = CreateFileW((folder + L"\\img\\a b.png").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, png.data(), static_cast<DWORD>(png.size()), &written, nullptr);
    CloseHandle(f);
    BookLayoutParams p = Params();
    p.pictureCache = &cache;
    p.bookFolder = folder;
    LayoutContext context;
    context.params = &p;
    auto resolve = [&](const std::wstring& source) {
        Span s;
        s.kind = SpanImage;
        s.source = source;
        return ResolvePicture(context, s) != nullptr;
    };
    // Percent escapes are decoded, and a fragment or query is dropped. A leading slash is taken as
    // relative to the book folder.
    EXPECT_TRUE(resolve(L"img/a%20b.png#frag"));
    EXPECT_TRUE(resolve(L"/img/a b.png?x=1"));
    // Sources that climb out of the folder, UNC paths, drive paths and http URLs all fail to
    // resolve.
    EXPECT_FALSE(resolve(L"../tavlayout-pictures/../x.png"));
    EXPECT_FALSE(resolve(L"\\\\server\\share\\a.png"));
    EXPECT_FALSE(resolve(L"C:\\windows\\win.ini"));
    EXPECT_FALSE(resolve(L"http://example.com/a.png"));
    // data: URIs resolve also without a book folder.
    p.bookFolder.clear();
    // Standard base64 of the PNG: three bytes become four characters. One leftover byte gives two
    // characters and "==", and two leftover bytes give three characters and "=".
    std::string b64;
    {
        static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        size_t i = 0;
        for (; i + 2 < png.size(); i += 3) {
            uint32_t v = uint8_t(png[i]) << 16 | uint8_t(png[i + 1]) << 8 | uint8_t(png[i + 2]);
            for (int k = 3; k >= 0; --k) b64 += abc[(v >> (6 * k)) & 63];
        }
        if (i < png.size()) {
            uint32_t v = uint8_t(png[i]) << 16 | (i + 1 < png.size() ? uint8_t(png[i + 1]) << 8 : 0);
            b64 += abc[(v >> 18) & 63];
            b64 += abc[(v >> 12) & 63];
            b64 += i + 1 < png.size() ? abc[(v >> 6) & 63] : '=';
            b64 += '=';
        }
    }
    EXPECT_TRUE(resolve(L"data:image/png;base64," + std::wstring(b64.begin(), b64.end())));
    // A data: URI without base64, whose payload is not a picture, does not resolve.
    EXPECT_FALSE(resolve(L"data:image/png,plain"));
    // With bookFolder cleared, even the file that resolved above gives nothing.
    EXPECT_FALSE(resolve(L"img/a b.png")); // no folder: no path pictures
    // The file is removed before its folders, since RemoveDirectoryW only removes empty folders.
    DeleteFileW((folder + L"\\img\\a b.png").c_str());
    RemoveDirectoryW((folder + L"\\img").c_str());
    RemoveDirectoryW(folder.c_str());
}

// Tab stops fall every 4 columns: at column 3 a tab adds 1 space, at column 4 it adds 4. A newline
// resets the column. "\r\n" becomes "\n", and a lone '\r' is dropped without resetting the column,
// so "a\r\tb" pads from column 1.
TEST(Layout, ExpandTabsCases) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"abc\td", L"abc d"},       {L"abcd\te", L"abcd    e"}, {L"\tx", L"    x"},
        {L"ab\r\n\tc", L"ab\n    c"}, {L"a\tb\tc", L"a   b   c"}, {L"a\r\tb", L"a   b"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandTabs(c.in), c.out) << c.in;
}

TEST(Layout, CodeBlocksKeepLinesAndWrap) {
    // Monospace at round(0.85 x 16) = 14 px, lines round(14 x 1.45) = 20 high, padding 16.
    BookChapter ch;
    // The first block lays out three lines (a, an empty line, b), because its trailing newlines
    // add none: 16 + 3 x 20 + 16 = 92. The empty second block still gets one line, and 16
    // separates the boxes.
    Add(ch, Code(L"a\n\nb\n\n"));
    Add(ch, Code(L""));
    Laid l(ch, Params());
    const auto boxes = ItemsOf(l.canvas, ItemRoundBox);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]->top, 0);
    EXPECT_EQ(boxes[0]->bottom, 16 + 3 * 20 + 16);
    EXPECT_EQ(boxes[0]->colour, RGB(4, 4, 4));
    EXPECT_EQ(boxes[0]->colour2, RGB(7, 7, 7));
    EXPECT_EQ(boxes[1]->top, 92 + 16);
    EXPECT_EQ(boxes[1]->bottom - boxes[1]->top, 16 + 20 + 16); // an empty block is one line
    EXPECT_EQ(l.canvas.text, L"a\n\nb\n\n");
    EXPECT_EQ(l.canvas.lines.size(), 4u);
    for (const DrawItem* t : ItemsOf(l.canvas, ItemText)) EXPECT_EQ(t->colour, RGB(5, 5, 5));

    Gdi gdi;
    const int cw = gdi.Width(L"x", 14, kMono);
    // The content width is column - 32 (16 padding on each side), with room for 20 characters plus
    // half of one.
    const int column = 32 + 20 * cw + cw / 2; // 20 characters fit a line
    // With f = 20 characters fitting, a space at position 10 (exactly half) is not used and the
    // line is cut hard at 20. A space at 11 is used, and the first line keeps 11 characters
    // including the space.
    for (int space : {10, 11}) {               // 1-based: f / 2 and f / 2 + 1
        std::wstring line(40, L'x');
        line[space - 1] = L' ';
        BookChapter c2;
        Add(c2, Code(line));
        Laid m(c2, Params(column));
        ASSERT_GE(m.canvas.lines.size(), 2u);
        EXPECT_EQ(LineTexts(m.canvas, 0)[0]->count, space == 11 ? 11 : 20) << space;
        EXPECT_EQ(m.canvas.lines[1].firstChar, space == 11 ? 11 : 20) << space;
    }

    // Narrower than round(2 x 16) + 2 x 16: still wraps at 32 px and the canvas grows.
    BookChapter narrow;
    Add(narrow, Code(std::wstring(12, L'y')));
    Laid n(narrow, Params(40));
    EXPECT_EQ(LineTexts(n.canvas, 0)[0]->count, 32 / cw);
    EXPECT_EQ(n.canvas.width, 16 + (32 / cw) * cw + 16);
}

// The lambda builds a list of items, each holding one "item" paragraph. markers gathers the
// literal text of each marker in canvas order.
TEST(Layout, ListsNumbersBulletsAndTaskBoxes) {
    auto list = [](bool ordered, int start, int items) {
        Block l = Make(BlockList);
        l.ordered = ordered;
        l.start = start;
        for (int i = 0; i < items; ++i) l.children.push_back(With(Make(BlockListItem), P(L"item")));
        return l;
    };
    auto markers = [](const LayoutCanvas& c) {
        std::vector<std::wstring> out;
        for (const DrawItem* it : ItemsOf(c, ItemLiteral)) out.push_back(std::wstring(c.Literal(*it)));
        return out;
    };
    {
        BookChapter ch;
        Add(ch, list(true, 0, 2));
        Add(ch, list(true, -1, 2));
        Laid l(ch, Params());
        // Numbers count from start, and negative starts are kept: start 0 gives 0 and 1, start -1
        // gives -1 and 0.
        EXPECT_EQ(markers(l.canvas), (std::vector<std::wstring>{L"0.", L"1.", L"-1.", L"0."}));
        // Loose: round(16) between items; the marker ends at 32 - round(0.4 x 16) = 26.
        EXPECT_EQ(l.canvas.lines[1].top, 24 + 16);
        const auto lits = ItemsOf(l.canvas, ItemLiteral);
        EXPECT_EQ(lits[0]->right, 26);
        EXPECT_EQ(lits[0]->baseline, l.canvas.lines[0].baseline);
        EXPECT_EQ(l.canvas.lines[0].left, 32);
    }
    {
        // Builds lists nested four deep, one item each, by wrapping the previous list in a new
        // outer one three times.
        Block deep = list(false, 1, 1);
        for (int i = 0; i < 3; ++i) {
            Block outer = list(false, 1, 1);
            outer.children[0].children.push_back(std::move(deep));
            deep = std::move(outer);
        }
        BookChapter ch;
        Add(ch, std::move(deep));
        Laid l(ch, Params());
        // Markers follow their item's content: the deepest (depth 3) comes first.
        EXPECT_EQ(markers(l.canvas), (std::vector<std::wstring>{L"\u2022", L"\u25AA", L"\u25E6", L"\u2022"}));
    }
    {
        Block tight = list(false, 1, 2);
        tight.tight = true;
        tight.children[0].check = 1;
        tight.children[1].check = 0;
        BookChapter ch;
        Add(ch, std::move(tight));
        Laid l(ch, Params());
        // A tight list separates items by round(0.25 x 16) = 4 instead of 16.
        EXPECT_EQ(l.canvas.lines[1].top, 24 + 4); // round(0.25 x 16)
        const auto boxes = ItemsOf(l.canvas, ItemCheckBox);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_TRUE(boxes[0]->checked);
        EXPECT_FALSE(boxes[1]->checked);
        // The box ends where a marker would (26) and is 14 wide. Its second colour is the link
        // colour and its third the background.
        EXPECT_EQ(boxes[0]->right, 26);
        EXPECT_EQ(boxes[0]->right - boxes[0]->left, 14); // round(0.9 x 16)
        EXPECT_EQ(boxes[0]->colour2, RGB(3, 3, 3));
        EXPECT_EQ(boxes[0]->colour3, RGB(255, 255, 255));
        EXPECT_TRUE(ItemsOf(l.canvas, ItemLiteral).empty()); // task items use no number or bullet
    }
    {
        // A Hebrew item mirrors the marker: the text runs up to 600 - 32 = 568, and the marker
        // starts 6 px to its right, matching the 32 - 26 gap on the left side.
        std::wstring hebrew = L"\u05E9\u05DC\u05D5\u05DD";
        Block l = Make(BlockList);
        l.children.push_back(With(Make(BlockListItem), P(hebrew)));
        l.children.push_back(With(Make(BlockListItem), Code(L"code")));
        BookChapter ch;
        Add(ch, std::move(l));
        Laid r(ch, Params());
        const auto lits = ItemsOf(r.canvas, ItemLiteral);
        ASSERT_EQ(lits.size(), 2u);
        EXPECT_EQ(lits[0]->left, 600 - 32 + 6); // right of the text
        EXPECT_EQ(lits[1]->baseline, r.canvas.lines[1].baseline); // aligned with the code's first line
    }
}

// A plain quote with one paragraph, then alerts at levels 1 and 2. The level picks the alert's
// colour (alert1 for level 1), its icon and its title.
TEST(Layout, QuotesAndAlerts) {
    BookChapter ch;
    Add(ch, With(Make(BlockQuote), P(L"quoted")));
    Block alert = Make(BlockQuote);
    alert.level = 1;
    Add(ch, std::move(alert));
    Block tip = Make(BlockQuote);
    tip.level = 2;
    tip.children.push_back(P(L"body"));
    Add(ch, std::move(tip));
    Laid l(ch, Params());
    const auto fills = ItemsOf(l.canvas, ItemFill);
    ASSERT_EQ(fills.size(), 3u);
    // Plain: a bar of max(2, round(4)) = 4 px, text round(16) further in, muted.
    EXPECT_EQ(fills[0]->colour, RGB(9, 9, 9));
    EXPECT_EQ(fills[0]->right - fills[0]->left, 4);
    EXPECT_EQ(fills[0]->bottom, 24);
    // The text starts after the 4 px bar and round(16) more: 4 + 16 = 20.
    EXPECT_EQ(LineTexts(l.canvas, 0)[0]->left, 20);
    EXPECT_EQ(LineTexts(l.canvas, 0)[0]->colour, RGB(2, 2, 2));
    // An alert without children: its title line and bar.
    EXPECT_EQ(fills[1]->colour, RGB(21, 0, 0));
    // The alert starts 16 below the quote's 24 px line. With no children it is just its title
    // line, so its bar ends at 24 + 16 + 24.
    EXPECT_EQ(fills[1]->top, 24 + 16);
    EXPECT_EQ(fills[1]->bottom, 24 + 16 + 24);
    const auto lits = ItemsOf(l.canvas, ItemLiteral);
    ASSERT_EQ(lits.size(), 2u);
    EXPECT_EQ(l.canvas.Literal(*lits[0]), L"\uE946");
    EXPECT_EQ(l.canvas.Literal(*lits[1]), L"\uE82F");
    EXPECT_NE(l.canvas.text.find(L" Note\n"), std::wstring::npos);
    // With children: the body round(0.5 x 16) below the title.
    EXPECT_EQ(l.canvas.lines[3].top, l.canvas.lines[2].bottom + 8);
    // Unlike a plain quote's text, an alert's body uses the normal text colour.
    EXPECT_EQ(LineTexts(l.canvas, 3)[0]->colour, RGB(1, 1, 1));
}

// One row of cells, each marked as a header or not. An empty string gives a cell with no children
// at all rather than an empty paragraph.
Block Row(std::vector<std::wstring> cells, bool header = false) {
    Block row = Make(BlockTableRow);
    for (const std::wstring& text : cells) {
        Block cell = Make(BlockTableCell);
        cell.headerCell = header;
        if (!text.empty()) cell.children.push_back(P(text));
        row.children.push_back(std::move(cell));
    }
    return row;
}

// In the canvas text, cells are joined by tabs and rows end in newlines. A short row is padded
// with tabs to the widest row, and an empty first cell gives a row that starts with a tab.
TEST(Layout, TablesTextColumnsAndStripes) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::wstring>> rows;
        const wchar_t* text;
    } cases[] = {
        {"full", {{L"a", L"b"}, {L"c", L"d"}}, L"a\tb\nc\td\n"},
        {"ragged", {{L"a", L"b"}, {L"c"}}, L"a\tb\nc\t\n"},
        {"an empty first cell keeps the row before it", {{L"a", L"b"}, {L"", L"x"}}, L"a\tb\n\tx\n"},
    };
    for (const Case& c : cases) {
        Block table = Make(BlockTable);
        for (const auto& r : c.rows) table.children.push_back(Row(r));
        BookChapter ch;
        Add(ch, std::move(table));
        Laid l(ch, Params());
        EXPECT_EQ(l.canvas.text, c.text) << c.what;
        // Grid: per row its top line and three edges, whatever cells it has, then the bottom line.
        int grid = 0;
        for (const DrawItem* f : ItemsOf(l.canvas, ItemFill)) grid += f->colour == RGB(7, 7, 7);
        EXPECT_EQ(grid, 2 * 4 + 1) << c.what;
    }
    {
        Block table = Make(BlockTable);
        table.children.push_back(Row({L"a", L"b"}));
        table.children.push_back(Row({L"c", L"d"}));
        BookChapter ch;
        Add(ch, std::move(table));
        Laid l(ch, Params());
        // TextRange returns the text with each row ending in "\r\n".
        EXPECT_EQ(l.canvas.TextRange(0, 1000), L"a\tb\r\nc\td\r\n");
        // Column width: 2 x round(12) + text + 1, at least round(32); rows 2 x round(6.4) + 24.
        Gdi gdi;
        const int col0 = std::max(32, 24 + gdi.Width(L"a") + 1);
        const int col1 = std::max(32, 24 + gdi.Width(L"b") + 1);
        // The second row's text starts after the 1 px grid line, the first column and 12 px of
        // padding.
        EXPECT_EQ(LineTexts(l.canvas, 1)[0]->left, col0 + 1 + 12);
        EXPECT_EQ(l.canvas.lines[0].top, 6);
        // Each row is 36 high (6 + 24 + 6), so the second row's line is at 36 + 6. The height adds
        // the final 1 px grid line. The canvas keeps the 600 px column although the table is
        // narrower.
        EXPECT_EQ(l.canvas.lines[2].top, 36 + 6);
        EXPECT_EQ(l.canvas.height, 36 + 36 + 1);
        EXPECT_EQ(l.canvas.width, 600);
        const auto fills = ItemsOf(l.canvas, ItemFill);
        EXPECT_EQ(fills.back()->right, 1 + col0 + col1);
    }
    {
        // Two header rows, each followed by body rows. The expected fills show header rows in the
        // header colour, and body rows with a stripe fill that starts empty after each header.
        Block table = Make(BlockTable);
        table.children.push_back(Row({L"h"}, true));
        table.children.push_back(Row({L"1"}));
        table.children.push_back(Row({L"2"}));
        table.children.push_back(Row({L"h"}, true));
        table.children.push_back(Row({L"3"}));
        BookChapter ch;
        Add(ch, std::move(table));
        Laid l(ch, Params());
        std::vector<COLORREF> backgrounds;
        std::vector<bool> filled;
        for (const DrawItem* f : ItemsOf(l.canvas, ItemFill)) {
            if (f->colour == RGB(7, 7, 7)) continue;
            backgrounds.push_back(f->colour);
            filled.push_back(f->left < f->right);
        }
        EXPECT_EQ(backgrounds, (std::vector<COLORREF>{RGB(8, 8, 8), RGB(10, 10, 10), RGB(10, 10, 10),
                                                      RGB(8, 8, 8), RGB(10, 10, 10)}));
        // A zero-width fill (left == right) is an unfilled stripe. The first body row after each
        // header gets one, so striping restarts after every header.
        EXPECT_EQ(filled, (std::vector<bool>{true, false, true, true, false}));
        EXPECT_TRUE(l.canvas.fonts[LineTexts(l.canvas, 0)[0]->font].bold);
    }
    {
        // Cells are centred vertically: two lines beside one move the one down by (60 - 36) / 2.
        Block table = Make(BlockTable);
        Block row = Row({L"x", L"y"});
        row.children[0].children.push_back(P(L"second"));
        table.children.push_back(std::move(row));
        BookChapter ch;
        Add(ch, std::move(table));
        Laid l(ch, Params());
        ASSERT_EQ(l.canvas.lines.size(), 3u);
        EXPECT_EQ(l.canvas.lines[1].top, 6 + 24); // tight: no space between the paragraphs
        EXPECT_EQ(l.canvas.lines[2].top, 6 + 12);
        // Paragraphs within a cell are joined by a newline, before the tab that starts the next
        // cell.
        EXPECT_EQ(l.canvas.text, L"x\nsecond\ty\n");
    }
}

// Rows with fewer cells than the widest one: the grid still runs down every column edge, the text still
// pads them with TABs, but what a row costs follows the cells it has (the display list and the text are
// counted); the cells beyond the last of the 64 columns are stacked in it.
TEST(Layout, RaggedTablesCostTheCellsTheyHave) {
    {
        Block table = Make(BlockTable);
        table.children.push_back(Row({L"a", L"b", L"c"}));
        table.children.push_back(Row({L"d"}));
        table.children.push_back(Make(BlockTableRow));
        BookChapter ch;
        Add(ch, std::move(table));
        Laid l(ch, Params());
        EXPECT_EQ(l.canvas.text, L"a\tb\tc\nd\t\t\n\t\t\n");
        // Every column edge is drawn from the table's top to its bottom line.
        std::vector<const DrawItem*> edges;
        for (const DrawItem* f : ItemsOf(l.canvas, ItemFill))
            if (f->colour == RGB(7, 7, 7) && f->right - f->left == 1 && f->bottom - f->top > 1) edges.push_back(f);
        std::vector<int> xs;
        for (const DrawItem* f : edges) xs.push_back(f->left);
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        ASSERT_EQ(xs.size(), 4u);
        const int bottom = l.canvas.height - 1;
        for (int x : xs) {
            for (int y = 0; y < bottom; ++y) {
                bool covered = false;
                for (const DrawItem* f : edges) covered = covered || (f->left == x && f->top <= y && y < f->bottom);
                ASSERT_TRUE(covered) << "edge " << x << " at " << y;
            }
        }
    }
    {
        // One row of 1000 empty cells, then 1000 one-cell rows. Both the item count and the text
        // length must grow with the cells that exist and the capped column count, not with 1000 x
        // 1000.
        const size_t many = 1000;
        Block table = Make(BlockTable);
        table.children.push_back(Row(std::vector<std::wstring>(many, std::wstring())));
        for (size_t i = 0; i < many; ++i) table.children.push_back(Row({L""}));
        BookChapter ch;
        Add(ch, std::move(table));
        Laid l(ch, Params());
        EXPECT_LT(l.canvas.items.size(), 6 * (many + 1) + 2 * kMaxTableColumns);
        EXPECT_LE(l.canvas.text.size(), many + many * kMaxTableColumns);
        // The first row's text is only the tabs between its empty cells and its newline.
        EXPECT_EQ(l.canvas.text.substr(0, many), std::wstring(many - 1, L'\t') + L"\n");
    }
    {
        // 70 cells in one row give 70 lines. Cells 64 to 69 share the left edge of the last column
        // (index 63) and are stacked, each starting at or below the one before.
        std::vector<std::wstring> cells;
        for (int i = 0; i < 70; ++i) cells.push_back(L"c" + std::to_wstring(i));
        Block table = Make(BlockTable);
        table.children.push_back(Row(cells));
        BookChapter ch;
        Add(ch, std::move(table));
        Laid l(ch, Params());
        std::wstring expected;
        for (size_t i = 0; i < cells.size(); ++i) expected += cells[i] + (i + 1 < cells.size() ? L"\t" : L"\n");
        EXPECT_EQ(l.canvas.text, expected);
        ASSERT_EQ(l.canvas.lines.size(), 70u);
        for (size_t i = 64; i < 70; ++i) {
            EXPECT_EQ(l.canvas.lines[i].left, l.canvas.lines[63].left) << i;
            EXPECT_GE(l.canvas.lines[i].top, l.canvas.lines[i - 1].bottom) << i;
        }
        EXPECT_LT(l.canvas.lines[62].left, l.canvas.lines[63].left);
    }
}

// A one-column table whose text is wider than the column shares out exactly the width there is:
// 100000 - 1 (the grid line) for the column, so the table is 100000 wide. The share's product
// (maximum - minimum) x (available - minimum) is far beyond 32 bits here.
TEST(Layout, WideTablesShareTheColumnWithoutOverflow) {
    // 4000 words make one cell far wider than the 100000 px column, so the column shares out all
    // the width there is.
    std::wstring words;
    for (int i = 0; i < 4000; ++i) words += L"word ";
    Block table = Make(BlockTable);
    table.children.push_back(Row({words}));
    BookChapter ch;
    Add(ch, std::move(table));
    Laid l(ch, Params(100000));
    const auto fills = ItemsOf(l.canvas, ItemFill);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills.back()->left, 0);
    EXPECT_EQ(fills.back()->right, 100000); // the bottom grid line spans the table
    EXPECT_EQ(l.canvas.width, 100000);
    EXPECT_GE(l.canvas.lines.size(), 2u); // the text wraps inside it
}

TEST(Layout, DetailsAndFrontMatter) {
    // index picks the block's entry in detailsOpen. Index 0 is open when detailsOpen is {1}, and
    // index 5 lies beyond the vector, so it is closed.
    auto details = [](int index) {
        Block d = Make(BlockDetails);
        d.index = index;
        d.spans.push_back(T(L"Sum"));
        d.children.push_back(P(L"hidden"));
        return d;
    };
    for (int open : {0, 1}) {
        BookLayoutParams p = Params();
        if (open) p.detailsOpen = {1};
        BookChapter ch;
        Add(ch, details(0));
        Add(ch, details(5)); // beyond the open states: closed
        Laid l(ch, p);
        const auto lits = ItemsOf(l.canvas, ItemLiteral);
        ASSERT_EQ(lits.size(), 2u);
        EXPECT_EQ(l.canvas.Literal(*lits[0]), open ? L"\uE70D" : L"\uE76C");
        EXPECT_EQ(l.canvas.Literal(*lits[1]), L"\uE76C");
        // The glyph's link is -(index + 2): -2 for index 0 and -7 for index 5. The space after the
        // glyph has -1, and the summary text carries its block's link again.
        EXPECT_EQ(lits[0]->link, -2);
        EXPECT_EQ(lits[1]->link, -7);
        EXPECT_EQ(LineTexts(l.canvas, 0)[0]->link, -1); // the space after the glyph
        EXPECT_EQ(LineTexts(l.canvas, 0).back()->link, -2);
        if (open) {
            EXPECT_EQ(l.canvas.text, L" Sum\nhidden\n Sum\n");
            // The open block's hidden paragraph follows its 24 px summary line after round(0.5 x
            // 16) = 8.
            EXPECT_EQ(l.canvas.lines[1].top, 24 + 8);
        } else {
            EXPECT_EQ(l.canvas.text, L" Sum\n Sum\n");
        }
    }
    // The header counts the code's lines: a trailing newline adds none, and "1 line" is singular.
    struct Case {
        const wchar_t* code;
        const wchar_t* header;
    } cases[] = {
        // The blanks around the dot fold like any text's.
        {L"a: 1\nb: 2\nc: 3\n", L" Front Matter \u00B7 3 lines\n"},
        {L"a: 1", L" Front Matter \u00B7 1 line\n"},
        {L"", L" Front Matter \u00B7 0 lines\n"},
    };
    for (const Case& c : cases) {
        Block fm = Make(BlockFrontMatter);
        fm.code = c.code;
        fm.index = 0;
        BookChapter ch;
        Add(ch, std::move(fm));
        Laid closed(ch, Params());
        EXPECT_EQ(closed.canvas.text, c.header);
        const auto boxes = ItemsOf(closed.canvas, ItemRoundBox);
        ASSERT_EQ(boxes.size(), 1u);
        // round(0.55 x 16) = 9 above and below a header line of round(14 x 1.5) = 21.
        EXPECT_EQ(boxes[0]->bottom, 9 + 21 + 9);
        // The header's first text item is in the link colour and its last in the muted colour.
        EXPECT_EQ(LineTexts(closed.canvas, 0)[0]->colour, RGB(3, 3, 3));
        EXPECT_EQ(LineTexts(closed.canvas, 0).back()->colour, RGB(2, 2, 2));
    }
    // Opened, the two code lines of 20 follow the header after 5, and the same single box grows to
    // 9 + 21 + 5 + 40 + 9 = 84.
    Block fm = Make(BlockFrontMatter);
    fm.code = L"a: 1\nb: 2\n";
    fm.index = 0;
    BookChapter ch;
    Add(ch, std::move(fm));
    BookLayoutParams p = Params();
    p.detailsOpen = {1};
    Laid open(ch, p);
    ASSERT_EQ(open.canvas.lines.size(), 3u);
    EXPECT_EQ(open.canvas.lines[1].top, 9 + 21 + 5); // round(0.3 x 16) below the header
    EXPECT_EQ(ItemsOf(open.canvas, ItemRoundBox).size(), 1u);
    EXPECT_EQ(ItemsOf(open.canvas, ItemRoundBox)[0]->bottom, 9 + 21 + 5 + 2 * 20 + 9);
}

// A 5000-unit word with a surrogate pair at every i % 7 == 3. It cannot break at a space, so it is
// split where the width runs out.
TEST(Layout, LongWordsBreakAsTheWholeRunRuleDoes) {
    std::wstring word;
    for (int i = 0; word.size() < 5000; ++i) {
        if (i % 7 == 3) word += L"\U0001F600";
        else word.push_back(static_cast<wchar_t>(L'a' + i % 26));
    }
    const int column = 333;
    BookChapter ch;
    Add(ch, P(word));
    Laid l(ch, Params(column));

    // Whole-run rule: each split measures the whole rest.
    std::vector<int> expected;
    Gdi gdi;
    // Mirrors the rule: if the rest fits or is one unit, it is the last piece. Otherwise take the
    // count GetTextExtentExPointW fits, clamped to 1 .. len - 1, and step back one unit when the
    // piece would end on a high surrogate, so no pair is split.
    gdi.With(kBody, 16, false, false, [&](HDC dc) {
        size_t at = 0;
        for (;;) {
            const int len = static_cast<int>(word.size() - at);
            SIZE sz = {};
            GetTextExtentPoint32W(dc, word.c_str() + at, len, &sz);
            if (sz.cx <= column || len <= 1) {
                expected.push_back(len);
                break;
            }
            INT fit = 0;
            GetTextExtentExPointW(dc, word.c_str() + at, len, column, &fit, nullptr, &sz);
            int k = std::max(1, std::min(static_cast<int>(fit), len - 1));
            if (k > 1 && word[at + k - 1] >= 0xD800 && word[at + k - 1] <= 0xDBFF) --k;
            expected.push_back(k);
            at += k;
        }
    });
    std::vector<int> got;
    // Each line's first text item count must match the expected piece lengths in order.
    for (size_t i = 0; i < l.canvas.lines.size(); ++i) got.push_back(LineTexts(l.canvas, i).at(0)->count);
    EXPECT_EQ(got, expected);
}

// Nests 400 blocks, cycling quote, container, the raw kind 77 and details, the last opened through
// index 0. ok records whether the innermost "deep" paragraph reached the canvas text. The inner
// scope ends before return, so the tree is also destroyed on this thread's small stack.
DWORD WINAPI LayOutDeepTree(void* arg) {
    auto* ok = static_cast<bool*>(arg);
    {
        BookChapter ch;
        Block inner = P(L"deep");
        for (int i = 0; i < 400; ++i) {
            Block outer = Make(i % 4 == 0 ? BlockQuote : i % 4 == 1 ? BlockContainer : i % 4 == 2 ? 77 : BlockDetails);
            if (outer.kind == BlockDetails) outer.index = 0;
            outer.children.push_back(std::move(inner));
            inner = std::move(outer);
        }
        Add(ch, std::move(inner));
        BookLayoutParams p = Params();
        p.detailsOpen = {1};
        LayoutCanvas canvas;
        LayoutDocument(canvas, ch, p);
        *ok = canvas.text.find(L"deep") != std::wstring::npos;
    }
    return 0;
}

TEST(Layout, ADeepTreeFitsAOneMegabyteStack) {
    bool ok = false;
    // STACK_SIZE_PARAM_IS_A_RESERVATION makes 1 << 20 the reserved stack size, so layout and
    // teardown must both fit in 1 MB.
    HANDLE thread = CreateThread(nullptr, 1 << 20, LayOutDeepTree, &ok, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    // If the wait times out, the thread is still running and its exit code is STILL_ACTIVE, so the
    // check below fails.
    WaitForSingleObject(thread, 60000);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(ok);
}

TEST(Layout, GdiObjectsReturnToZero) {
    // The canvases and the cache live in the inner scope. Every GDI object the layouts made must
    // be gone once they are destroyed.
    const int before = BookGdiObjects().Total();
    {
        PictureCache cache;
        BookLayoutParams p = Params();
        p.pictureCache = &cache;
        std::vector<std::unique_ptr<LayoutCanvas>> canvases;
        for (int i = 0; i < 5; ++i) {
            BookChapter ch;
            Add(ch, Heading(1, L"Title"));
            Add(ch, P(std::vector<Span>{T(L"bold", StyleBold), T(L" italic", StyleItalic), T(L" code", StyleCode)}));
            Add(ch, Code(L"int x = 1;", L"cpp"));
            canvases.push_back(std::make_unique<LayoutCanvas>());
            LayoutDocument(*canvases.back(), ch, p);
            LayoutDocument(*canvases.back(), ch, p); // a second layout frees the first one's fonts
        }
        EXPECT_GT(BookGdiObjects().Total(), before);
    }
    EXPECT_EQ(BookGdiObjects().Total(), before);
}

// Installed families are told apart from missing ones, and the view's three font choices follow
// them: Georgia else Cambria, Cascadia Mono else Consolas, Segoe Fluent Icons else Segoe MDL2 Assets.
TEST(Layout, FontChoicesFollowTheInstalledFamilies) {
    EXPECT_TRUE(IsFontInstalled(kBody));
    EXPECT_TRUE(IsFontInstalled(kMono));
    EXPECT_FALSE(IsFontInstalled(L"Tavilon Missing Face"));
    EXPECT_FALSE(IsFontInstalled(std::wstring(300, L'q'))); // cut to a face name's 31 characters
    Viewer viewer;
    // Each family choice depends on whether its preferred face is installed on this machine, so
    // the expected values are computed the same way.
    const BookLayoutParams p = viewer.MakeBookLayoutParams(false);
    EXPECT_EQ(p.bodyFamily, IsFontInstalled(L"Georgia") ? L"Georgia" : L"Cambria");
    EXPECT_EQ(p.monoFamily, IsFontInstalled(L"Cascadia Mono") ? L"Cascadia Mono" : L"Consolas");
    EXPECT_EQ(p.iconFamily, IsFontInstalled(L"Segoe Fluent Icons") ? L"Segoe Fluent Icons" : L"Segoe MDL2 Assets");
}

TEST(Layout, ViewParametersAndColumn) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TavLayoutTestView";
    RegisterClassW(&wc);
    // A 1000 x 700 window gives the view a known size for the column and page height.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1000, 700, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    {
        Viewer viewer;
        viewer.viewWindow = window;
        viewer.theme.dpi = 96;
        int width = 0;
        // BookColumn returns the column's left offset and writes its width. Narrow: 608 centred,
        // (1000 - 608) / 2 = 196. Wide: a 24 px margin on each side, 1000 - 48 = 952.
        EXPECT_EQ(viewer.BookColumn(width), (1000 - 608) / 2);
        EXPECT_EQ(width, 608); // 16 x 38 at 12 pt
        viewer.BookNarrow = false;
        EXPECT_EQ(viewer.BookColumn(width), 24);
        EXPECT_EQ(width, 1000 - 48);

        viewer.theme.dark = false;
        // Light theme colours. Derived colours are blended from the page towards the text, for
        // example the border: 255 - (255 - 27) x 0.14.
        viewer.theme.colors[ColPage] = RGB(255, 255, 255);
        viewer.theme.colors[ColText] = RGB(0x1B, 0x1B, 0x1B);
        viewer.theme.colors[ColAccent] = RGB(0, 0x5F, 0xB8);
        viewer.theme.colors[ColOnAccent] = RGB(255, 255, 255);
        BookLayoutParams light;
        viewer.MakeBookLayoutParams(light, false);
        EXPECT_EQ(light.text, RGB(0x1B, 0x1B, 0x1B));
        EXPECT_EQ(light.border, RGB(223, 223, 223));       // 255 - 228 x 0.14 = 223.08
        EXPECT_EQ(light.codeBackground, RGB(245, 245, 245)); // 255 - 228 x 0.04 = 245.88
        EXPECT_EQ(light.muted, RGB(0x59, 0x63, 0x6E));
        EXPECT_EQ(light.link, RGB(0, 0x5F, 0xB8));
        EXPECT_EQ(light.token9, light.text);
        EXPECT_EQ(light.alert3, light.muted);
        EXPECT_EQ(light.basePx, 16.0);
        EXPECT_EQ(light.columnWidth, 952);
        // The page height is the window's 700 less 36.
        EXPECT_EQ(light.pageHeight, 700 - 36);
        EXPECT_EQ(light.pictureCache, &viewer.pictureCache);
        EXPECT_TRUE(light.bookFolder.empty());
        EXPECT_EQ(light.rtlFamily, L"Segoe UI");

        // In the dark theme the text itself is blended 0.86 of the way from the page towards
        // white, and a chosen BookFont replaces the body family.
        viewer.theme.dark = true;
        viewer.theme.colors[ColPage] = RGB(0x1C, 0x1C, 0x1C);
        viewer.theme.colors[ColText] = RGB(255, 255, 255);
        viewer.BookFont = L"Some Face";
        BookLayoutParams dark = viewer.MakeBookLayoutParams(false);
        EXPECT_EQ(dark.text, RGB(223, 223, 223));     // 28 + 227 x 0.86 = 223.22
        EXPECT_EQ(dark.border, RGB(73, 73, 73));      // 28 + 227 x 0.2 = 73.4
        EXPECT_EQ(dark.codeBackground, RGB(43, 43, 43)); // 28 + 227 x 0.07 = 43.89
        EXPECT_EQ(dark.inlineCode, RGB(0xFF, 0x7B, 0x72));
        EXPECT_EQ(dark.bodyFamily, L"Some Face");
        EXPECT_TRUE(dark.rtlFamily.empty());

        // For paper the background is white, and text, link, selection and border take fixed light
        // colours even though the theme is dark.
        BookLayoutParams paper = viewer.MakeBookLayoutParams(true); // dark theme, printed on white
        EXPECT_EQ(paper.background, RGB(255, 255, 255));
        EXPECT_EQ(paper.text, RGB(0x1F, 0x23, 0x28));
        EXPECT_EQ(paper.link, RGB(0x09, 0x69, 0xDA));
        EXPECT_EQ(paper.selection, RGB(255, 255, 255));
        EXPECT_EQ(paper.border, RGB(223, 224, 224)); // white to #1F2328 by 0.14
        EXPECT_EQ(paper.inlineCode, RGB(0xCF, 0x22, 0x2E));
        // The window belongs to the test and is destroyed below, after the viewer, so the viewer's
        // reference to it is cleared first.
        viewer.viewWindow = nullptr;
    }
    DestroyWindow(window);
}

} // namespace
