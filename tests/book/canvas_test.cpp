// LayoutCanvas queries and painting on a canvas built by hand: hit tests, caret, words, text
// ranges, links, selection painting, and a canvas far taller than 2,147 pixels; selections of laid
// out text under the glyphs they select.
#include <gtest/gtest.h>

#include <algorithm>

#include "book/canvas.h"
#include "book/layout.h"
#include "book/picture.h"
#include "tests/book/layout_support.h"

namespace {

int GdiWidth(const wchar_t* face, int size, const std::wstring& s) {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf = {};
    lf.lfHeight = -size;
    lf.lfWeight = 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    SIZE sz = {};
    GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &sz);
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
    return sz.cx;
}

// Adds a text item for text[first, first + count) at x on the last line.
void AddRun(LayoutCanvas& c, int font, int first, int count, int x, bool rtl = false, int link = -1) {
    DrawItem it;
    it.kind = ItemText;
    it.font = static_cast<int16_t>(font);
    it.colour = RGB(0, 0, 0);
    it.firstChar = first;
    it.count = count;
    it.left = x;
    it.right = x + c.TextWidth(font, c.text.data() + first, count);
    CanvasLine& line = c.lines.back();
    it.top = line.top;
    it.bottom = line.bottom;
    it.baseline = line.baseline;
    it.rtl = rtl;
    it.link = link;
    c.items.push_back(it);
    c.textItems.push_back(static_cast<int32_t>(c.items.size() - 1));
    ++line.textCount;
    line.right = std::max(line.right, it.right);
}

void AddLine(LayoutCanvas& c, int top, int bottom, int left, int firstChar) {
    CanvasLine line;
    line.top = top;
    line.bottom = bottom;
    line.left = line.right = left;
    line.baseline = top + (bottom - top) * 3 / 4;
    line.firstText = static_cast<int32_t>(c.textItems.size());
    line.firstChar = firstChar;
    c.lines.push_back(line);
}

const wchar_t* kFace = L"DejaVu Sans";

// "abc " | "def" wrapped into two lines of one paragraph, "ghi", and a right-to-left line.
struct SampleCanvas {
    LayoutCanvas c;
    int font;
    SampleCanvas() {
        c.families[0] = kFace;
        font = c.GetFont(0, 16, false, false);
        c.text = L"abc def\nghi\n\u05D0\u05D1\u05D2\u05D3\n";
        AddLine(c, 0, 20, 10, 0);
        AddRun(c, font, 0, 4, 10);
        AddLine(c, 20, 40, 10, 4);
        AddRun(c, font, 4, 3, 10);
        AddLine(c, 40, 60, 10, 8);
        AddRun(c, font, 8, 3, 10);
        AddLine(c, 60, 80, 10, 12);
        AddRun(c, font, 12, 4, 10, true);
    }
};

TEST(Canvas, QueriesAnswerAsTheRulesSay) {
    SampleCanvas s;
    LayoutCanvas& c = s.c;
    const int wAbcSpace = GdiWidth(kFace, 16, L"abc ");
    const int wAb = GdiWidth(kFace, 16, L"ab");
    const int wHebrew = GdiWidth(kFace, 16, L"\u05D0\u05D1\u05D2\u05D3");

    struct PointCase {
        const char* what;
        int x, y, pos;
    } points[] = {
        {"left of a line: its first character", 0, 5, 0},
        {"right of a line: its end", 5000, 25, 7},
        {"just after the second letter", 10 + wAb + 1, 5, 2},
        {"below the last line: the last line (left of a right-to-left run is its end)", 0, 500, 16},
        {"right of a right-to-left run: its start", 10 + wHebrew + 5, 70, 12},
        {"above everything: the first line", 10, -300, 0},
    };
    for (const PointCase& p : points) EXPECT_EQ(c.CharAtPoint(p.x, p.y), p.pos) << p.what;

    // Between two wrapped lines: the end of the first with end affinity, the start of the next without.
    RECT withAffinity = c.CaretRect(4, true);
    EXPECT_EQ(withAffinity.left, 10 + wAbcSpace);
    EXPECT_EQ(withAffinity.top, 0);
    RECT without = c.CaretRect(4, false);
    EXPECT_EQ(without.left, 10);
    EXPECT_EQ(without.top, 20);
    EXPECT_EQ(without.right - without.left, 1);
    EXPECT_EQ(c.LineOfChar(4, true), 0);
    EXPECT_EQ(c.LineOfChar(4, false), 1);
    EXPECT_EQ(c.LineOfChar(500, false), 3); // nearest line

    bool affinity = false;
    EXPECT_EQ(c.MoveCaretVertically(5, false, -1, 10 + wAb, affinity), 2); // up into "abc "
    EXPECT_FALSE(affinity);
    EXPECT_EQ(c.MoveCaretVertically(1, false, +1, 5000, affinity), 7); // down to the end of "def"
    EXPECT_TRUE(affinity);
    EXPECT_EQ(c.MoveCaretVertically(13, false, +1, 20, affinity), -1); // down from the last line
    EXPECT_EQ(c.MoveCaretVertically(1, false, -1, 20, affinity), -1);  // up from the first

    EXPECT_EQ(c.TextRange(0, 11), L"abc def\r\nghi");
    EXPECT_EQ(c.TextRange(11, 0), L"abc def\r\nghi");
    EXPECT_EQ(c.TextRange(-5, 2), L"ab");
    EXPECT_EQ(c.TextRange(14, 1000), L"\u05D2\u05D3\r\n");

    struct WordCase {
        int pos, start, end;
    } words[] = {{3, 3, 4}, {1, 0, 3}, {5, 4, 7}, {7, 7, 8}, {-4, 0, 3}, {13, 12, 16}};
    for (const WordCase& w : words) {
        int a = -1, b = -1;
        c.WordAt(w.pos, a, b);
        EXPECT_EQ(a, w.start) << w.pos;
        EXPECT_EQ(b, w.end) << w.pos;
    }
}

TEST(Canvas, LinksIncludeDetailsHeaders) {
    LayoutCanvas c;
    c.families[0] = kFace;
    const int font = c.GetFont(0, 16, false, false);
    c.text = L"link\n";
    AddLine(c, 0, 20, 30, 0);
    AddRun(c, font, 0, 4, 30, false, 2);
    DrawItem glyph;
    c.SetLiteral(glyph, L"\uE76C");
    glyph.left = 0;
    glyph.right = 20;
    glyph.top = 0;
    glyph.bottom = 20;
    glyph.link = -2 - 3;
    c.items.push_back(glyph);
    EXPECT_EQ(c.LinkAtPoint(31, 0), 2);
    EXPECT_EQ(c.LinkAtPoint(0, 19), -5);
    EXPECT_EQ(c.LinkAtPoint(20, 10), -1); // right edge excluded
    EXPECT_EQ(c.LinkAtPoint(31, 20), -1); // bottom edge excluded
}

TEST(Canvas, EmptyCanvasAnswersNeutrally) {
    LayoutCanvas c;
    EXPECT_EQ(c.CharAtPoint(10, 10), 0);
    EXPECT_EQ(c.LineOfChar(0, false), -1);
    RECT r = c.CaretRect(3, true);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 1);
    bool affinity = false;
    EXPECT_EQ(c.MoveCaretVertically(0, false, 1, 0, affinity), -1);
    EXPECT_EQ(c.LinkAtPoint(0, 0), -1);
    EXPECT_EQ(c.TextRange(0, 10), L"");
    int a = -1, b = -1;
    c.WordAt(0, a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

TEST(Canvas, WordAtTheEndOfTheText) {
    LayoutCanvas c;
    c.text = L"say hello";
    int a = 0, b = 0;
    c.WordAt(9, a, b);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 9);
}

TEST(Canvas, HitTestsStayRightOnAVeryTallCanvas) {
    LayoutCanvas c;
    c.families[0] = kFace;
    const int font = c.GetFont(0, 16, false, false);
    c.text = L"top\nfar\n";
    AddLine(c, 0, 20, 0, 0);
    AddRun(c, font, 0, 3, 0);
    AddLine(c, 99980, 100000, 5000, 4);
    AddRun(c, font, 4, 3, 5000);
    // Far below both and left of the far line: rows count before columns.
    EXPECT_EQ(c.CharAtPoint(0, 100005), 4);
    EXPECT_EQ(c.CharAtPoint(5000, 50), 3); // right of the first line: its end
    bool affinity = false;
    EXPECT_EQ(c.MoveCaretVertically(1, false, 1, 0, affinity), 4);
}

// Draws into a white DIB; returns its pixels.
template <class Draw>
std::vector<uint32_t> Pixels(int w, int h, Draw&& draw) {
    BITMAPINFO bi = {};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::fill(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + size_t(w) * h, 0xFFFFFFFFu);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    draw(dc);
    GdiFlush();
    std::vector<uint32_t> out(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + size_t(w) * h);
    for (uint32_t& v : out) v &= 0xFFFFFF;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
    return out;
}

std::vector<uint32_t> PaintPixels(LayoutCanvas& c, int w, int h, int selA, int selB, COLORREF selection) {
    return Pixels(w, h, [&](HDC dc) {
        RECT clip = {0, 0, w, h};
        c.Paint(dc, 0, 0, clip, selA, selB, -1, selection);
    });
}

TEST(Canvas, SelectionCoversTheRightHalfOfARightToLeftRun) {
    SampleCanvas s;
    LayoutCanvas& c = s.c;
    const COLORREF sel = RGB(0, 200, 0);
    for (DrawItem& it : c.items) it.colour = sel; // glyphs in the selection colour leave it readable
    const int w = 200, h = 90;
    std::vector<uint32_t> px = PaintPixels(c, w, h, 12, 14, sel);
    const DrawItem& run = c.items.back();
    const int mid = run.right - GdiWidth(kFace, 16, L"\u05D0\u05D1");
    const int row = 62;
    const uint32_t green = 0x00C800;
    EXPECT_EQ(px[size_t(row) * w + run.right - 2], green);
    EXPECT_EQ(px[size_t(row) * w + mid + 1], green);
    EXPECT_EQ(px[size_t(row) * w + mid - 2], 0xFFFFFFu);
    EXPECT_EQ(px[size_t(row) * w + run.left + 1], 0xFFFFFFu);

    EXPECT_EQ(PaintPixels(c, w, h, 14, 12, sel), px); // either order
    std::vector<uint32_t> none = PaintPixels(c, w, h, 13, 13, sel);
    EXPECT_EQ(none[size_t(row) * w + run.right - 2], 0xFFFFFFu);
}

// A hovered link is underlined in every item that carries it; a details toggle code (below -1) only
// on its text runs, never on its glyph.
TEST(Canvas, HoveredLinksAreUnderlined) {
    const COLORREF red = RGB(200, 0, 0);
    for (int link : {2, -5}) {
        LayoutCanvas c;
        c.families[0] = kFace;
        const int font = c.GetFont(0, 16, false, false);
        c.text = L"--\n"; // marks far from the baseline, so only an underline reaches its row
        AddLine(c, 0, 20, 40, 0);
        AddRun(c, font, 0, 2, 40, false, link);
        c.items.back().colour = red;
        DrawItem glyph;
        c.SetLiteral(glyph, L"--");
        glyph.font = static_cast<int16_t>(font);
        glyph.colour = red;
        glyph.left = 0;
        glyph.right = 30;
        glyph.top = 0;
        glyph.bottom = 20;
        glyph.baseline = c.lines[0].baseline;
        glyph.link = link;
        c.items.push_back(glyph);
        // The underline: from max(1, descent / 3) below the baseline, max(1, 16 / 16) = 1 high.
        const int row = c.lines[0].baseline + std::max(1, c.fonts[font].descent / 3);
        const int w = 80, h = 20;
        for (int hovered : {-1, link}) {
            const std::vector<uint32_t> px = Pixels(w, h, [&](HDC dc) {
                RECT clip = {0, 0, w, h};
                c.Paint(dc, 0, 0, clip, 0, 0, hovered, RGB(0, 0, 255));
            });
            const uint32_t underText = px[row * w + 41], underGlyph = px[row * w + 1];
            const bool on = hovered == link;
            EXPECT_EQ(underText, on ? 0xC80000u : 0xFFFFFFu) << link << " hovered " << hovered;
            EXPECT_EQ(underGlyph, on && link >= 0 ? 0xC80000u : 0xFFFFFFu) << link << " hovered " << hovered;
        }
    }
}

// A selected hit lies exactly under its glyphs: each character drawn alone at the offset GDI
// measures for it within its run (GetTextExtentExPointW in the run's font) over the selection
// colour gives the same pixels as the painted canvas across the selection, whose edges are those
// offsets. Liberation Serif at 16 px is a face whose rasteriser here places glyphs by advances
// of its own when ExtTextOutW is given none (6 px narrower over "The note holds the ").
TEST(Canvas, SelectedTextLiesUnderItsGlyphs) {
    using namespace layouttest;
    struct Case {
        const char* what;
        std::wstring paragraph, hit;
        bool justified;
    } cases[] = {
        {"one run", L"The note holds the target word.", L"target", false},
        {"inside a word of a justified line",
         L"Extraordinarily long words of the book stretch this line wide, and so a few more words follow it.",
         L"ordinarily", true},
        {"right to left", L"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D9\u05E4\u05D4",
         L"\u05E2\u05D5\u05DC\u05DD", false},
    };
    const COLORREF sel = RGB(180, 210, 250);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BookLayoutParams p = Params(420);
        p.bodyFamily = L"Liberation Serif";
        p.rtlFamily = p.bodyFamily;
        p.justify = 1;
        BookChapter ch;
        Add(ch, P(k.paragraph));
        LayoutCanvas c;
        LayoutDocument(c, ch, p);
        const int a = static_cast<int>(c.text.find(k.hit)), b = a + static_cast<int>(k.hit.size());
        ASSERT_GE(a, 0);
        const DrawItem* run = nullptr;
        for (const DrawItem& it : c.items)
            if (it.kind == ItemText && it.firstChar <= a && b <= it.firstChar + it.count) run = &it;
        ASSERT_NE(run, nullptr);
        const CanvasLine& line = c.lines[c.LineOfChar(a, false)];
        HFONT font = c.fonts[run->font].handle;

        // Offsets of the run's characters as GDI measures them.
        std::vector<INT> ext(static_cast<size_t>(run->count));
        HDC mdc = CreateCompatibleDC(nullptr);
        HGDIOBJ oldFont = SelectObject(mdc, font);
        SIZE size = {};
        GetTextExtentExPointW(mdc, c.text.data() + run->firstChar, run->count, 0, nullptr, ext.data(), &size);
        SelectObject(mdc, oldFont);
        DeleteDC(mdc);
        if (k.justified) {
            ASSERT_GT(run->right - run->left, size.cx); // widened by the free space
        }
        auto offset = [&](int n) { return n <= 0 ? 0 : ext[static_cast<size_t>(n - 1)]; };
        auto charLeft = [&](int i) { // character i of the run
            return run->rtl ? run->right - offset(i + 1) : run->left + offset(i);
        };
        const int fa = a - run->firstChar, fb = b - run->firstChar;
        const int l = run->rtl ? run->right - offset(fb) : run->left + offset(fa);
        const int r = run->rtl ? run->right - offset(fa) : run->left + offset(fb);

        const int w = 440, h = line.bottom + 4;
        std::vector<uint32_t> painted = PaintPixels(c, w, h, a, b, sel);
        const int row = line.top + 1; // above the glyphs
        const uint32_t selPixel = (GetRValue(sel) << 16) | (GetGValue(sel) << 8) | GetBValue(sel);
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x) {
            if (painted[size_t(row) * w + x] != selPixel) continue;
            if (first < 0) first = x;
            last = x;
        }
        EXPECT_EQ(first, l);
        EXPECT_EQ(last + 1, r);

        // The expected picture: the selection, then every character of the run alone at its offset.
        std::vector<uint32_t> expected = Pixels(w, h, [&](HDC dc) {
            RECT fill = {l, line.top, r, line.bottom};
            HBRUSH brush = CreateSolidBrush(sel);
            FillRect(dc, &fill, brush);
            DeleteObject(brush);
            HGDIOBJ previous = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextAlign(dc, TA_BASELINE);
            SetTextColor(dc, run->colour);
            for (int i = 0; i < run->count; ++i)
                ExtTextOutW(dc, charLeft(i), run->baseline, 0, nullptr, c.text.data() + run->firstChar + i, 1,
                            nullptr);
            SelectObject(dc, previous);
        });
        int differing = 0;
        for (int y = line.top; y < line.bottom; ++y)
            for (int x = l; x < r; ++x)
                if (expected[size_t(y) * w + x] != painted[size_t(y) * w + x]) ++differing;
        EXPECT_EQ(differing, 0);
    }
}

TEST(Canvas, FontsAreMadeOnceAndClearedWithTheCanvas) {
    const int before = BookGdiObjects().Total();
    {
        LayoutCanvas c;
        c.families[1] = L"DejaVu Sans Mono";
        const int a = c.GetFont(1, 14, false, false);
        EXPECT_EQ(c.GetFont(1, 14, false, false), a);
        EXPECT_NE(c.GetFont(1, 14, true, false), a);
        EXPECT_NE(c.GetFont(1, 15, false, false), a);
        EXPECT_EQ(BookGdiObjects().Total(), before + 1 + 3);
        EXPECT_GT(c.fonts[a].ascent, 0);
        c.families[0] = L"kept";
        c.Clear();
        EXPECT_EQ(c.families[0], L"kept");
        EXPECT_TRUE(c.fonts.empty());
        EXPECT_EQ(BookGdiObjects().Total(), before + 1);
    }
    EXPECT_EQ(BookGdiObjects().Total(), before);
}

TEST(Canvas, FitCountMatchesTheWholeText) {
    LayoutCanvas c;
    c.families[0] = kFace;
    const int font = c.GetFont(0, 16, false, false);
    std::wstring text;
    for (int i = 0; i < 3000; ++i) text.push_back(static_cast<wchar_t>(L'a' + i % 26));
    HDC dc = c.MeasureDc(font);
    for (int max : {0, 1, 37, 400, 5000, 100000}) {
        INT fit = 0;
        SIZE size = {};
        GetTextExtentExPointW(dc, text.c_str(), static_cast<int>(text.size()), max, &fit, nullptr, &size);
        EXPECT_EQ(c.FitCount(font, text.c_str(), static_cast<int>(text.size()), max), fit) << max;
    }
    // When all of it fits, the extent is the width of the whole (code lines rely on it).
    SIZE whole = {};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &whole);
    int extent = 0;
    EXPECT_EQ(c.FitCount(font, text.c_str(), static_cast<int>(text.size()), 100000, &extent), 3000);
    EXPECT_EQ(extent, whole.cx);
}

// Thousands of short texts in two fonts: each (font, text) is measured once, answered with its own
// width before and after the table grows, and texts over 24 characters are not kept.
TEST(Canvas, WidthCacheKeepsEveryTextApart) {
    LayoutCanvas c;
    c.families[0] = kFace;
    const int fonts[2] = {c.GetFont(0, 11, false, false), c.GetFont(0, 23, true, false)};
    std::vector<std::wstring> texts;
    for (int i = 0; i < 4000; ++i) {
        std::wstring s;
        for (int v = i; s.empty() || v > 0; v /= 26) s.push_back(static_cast<wchar_t>(L'a' + v % 26));
        s.append(static_cast<size_t>(i % 7), L'Q'); // distinct texts of 1 to 9 characters
        texts.push_back(s);
    }
    auto gdi = [&](int font, const std::wstring& s) {
        SIZE size = {};
        GetTextExtentPoint32W(c.MeasureDc(font), s.c_str(), static_cast<int>(s.size()), &size);
        return static_cast<int>(size.cx);
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < texts.size(); ++i) {
            for (int f : fonts) {
                const int w = c.TextWidth(f, texts[i].c_str(), static_cast<int>(texts[i].size()));
                ASSERT_EQ(w, gdi(f, texts[i])) << "pass " << pass << " font " << f << " text " << i;
            }
        }
        EXPECT_EQ(c.widthCache.Size(), 2 * texts.size());
    }
    const std::wstring longText(25, L'w');
    EXPECT_EQ(c.TextWidth(fonts[0], longText.c_str(), 25), gdi(fonts[0], longText));
    EXPECT_EQ(c.widthCache.Size(), 2 * texts.size());
    c.Clear();
    EXPECT_EQ(c.widthCache.Size(), 0u);
}

} // namespace
