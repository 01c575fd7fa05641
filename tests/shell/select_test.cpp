// Text selection, the text cursor, the clipboard and the text search of the page view, with a
// document whose page texts are made here; the regular-expression matcher on its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "paged/regex.h"
#include "paged/textsearch.h"
#include "shell/viewer.h"
#include "tests/pageview/pageview_support.h"
#include "tests/support/smallstack.h"

namespace {

// A page text laid out in lines: unit k of line r at x = 50 + 10 k, y = 100 + 20 r (10 x 12
// points); a line feed has an empty box at the end of its line.
PageText Lines(const std::wstring& text) {
    PageText t;
    t.text = text;
    int row = 0, col = 0;
    for (wchar_t c : text) {
        const float left = 50.0f + 10 * col, top = 100.0f + 20 * row;
        if (c == L'\n') {
            t.boxes.insert(t.boxes.end(), {left, top, left, top + 12});
            ++row;
            col = 0;
        } else {
            t.boxes.insert(t.boxes.end(), {left, top, left + 10, top + 12});
            ++col;
        }
    }
    return t;
}

pvtest::FakeDoc* TextDoc(const std::vector<std::wstring>& pages) {
    auto* doc = new pvtest::FakeDoc(std::vector<PageSize>(pages.size(), PageSize{400, 1000}));
    for (const std::wstring& p : pages) doc->texts.push_back(Lines(p));
    return doc;
}

std::wstring Clipboard() {
    std::wstring text;
    if (OpenClipboard(nullptr)) {
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
            if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
                text = p;
                GlobalUnlock(h);
            }
        }
        CloseClipboard();
    }
    return text;
}

void SetClipboard(const std::wstring& text) {
    if (!OpenClipboard(nullptr)) return;
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * 2);
    GlobalUnlock(h);
    SetClipboardData(CF_UNICODETEXT, h);
    CloseClipboard();
}

void Select(Viewer& v, int ap, int ai, int ep, int ei) {
    v.selAnchorPage = ap, v.selAnchorChar = ai, v.selEndPage = ep, v.selEndChar = ei;
}

// Presses a key in the view with the modifiers held for this thread.
void Press(Viewer& v, WPARAM key, bool ctrl = false, bool shift = false) {
    BYTE state[256], saved[256];
    GetKeyboardState(saved);
    memcpy(state, saved, sizeof state);
    state[VK_CONTROL] = ctrl ? 0x80 : 0;
    state[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(state);
    SendMessageW(v.viewWindow, WM_KEYDOWN, key, 1);
    SetKeyboardState(saved);
}

} // namespace

TEST(Selection, WordBoundaries) {
    const std::wstring t = L"foo, bar";
    EXPECT_EQ(FindWordBoundary(t, 0, 1), 3);
    EXPECT_EQ(FindWordBoundary(t, 3, 1), 5);
    EXPECT_EQ(FindWordBoundary(t, 5, 1), 8);
    EXPECT_EQ(FindWordBoundary(t, 8, 1), 8);
    EXPECT_EQ(FindWordBoundary(t, 8, -1), 5);
    EXPECT_EQ(FindWordBoundary(t, 5, -1), 3);
    EXPECT_EQ(FindWordBoundary(t, 3, -1), 0);
    EXPECT_EQ(FindWordBoundary(t, -7, 1), 3);
    EXPECT_EQ(FindWordBoundary(t, 99, -1), 5);
    EXPECT_EQ(FindWordBoundary(L"", 0, 1), 0);
}

TEST(Selection, CopyJoinsPagesAndSelectAllTakesEverything) {
    pvtest::Harness h(800, 600);
    Viewer& v = *h.v;
    h.Load(TextDoc({L"one", L"alpha beta", L"gamma\n", L"delta", L"", L"x\ny"}));
    h.Pump();
    struct Case {
        int ap, ai, ep, ei;
        const wchar_t* want;
    } cases[] = {
        {1, 6, 3, 2, L"beta\r\ngamma\r\nde"},  // a page ending in LF gets no second line break
        {3, 2, 1, 6, L"beta\r\ngamma\r\nde"},  // the anchor after the end
        {0, 1, 1, 0, L"ne\r\n"},               // up to index 0 of the next page
        {3, 2, 3, 99, L"lta"},                 // past the text's end
        {3, 5, 5, 3, L"x\r\ny"},               // nothing collected yet: no line break; LF gets its CR
    };
    for (const Case& c : cases) {
        SetClipboard(L"before");
        Select(v, c.ap, c.ai, c.ep, c.ei);
        v.CopySelection();
        EXPECT_EQ(Clipboard(), c.want) << c.ap << "," << c.ai << " " << c.ep << "," << c.ei;
    }
    // An empty selection leaves the clipboard alone.
    SetClipboard(L"before");
    Select(v, 2, 1, 2, 1);
    v.CopySelection();
    EXPECT_EQ(Clipboard(), L"before");
    // Ctrl+A, then Ctrl+C in the view; nothing of it reaches the host.
    h.Reports();
    Press(v, 'A', true);
    EXPECT_EQ(v.selAnchorPage, 0);
    EXPECT_EQ(v.selAnchorChar, 0);
    EXPECT_EQ(v.selEndPage, 5);
    EXPECT_EQ(v.selEndChar, 3);
    Press(v, 'C', true);
    EXPECT_EQ(Clipboard(), L"one\r\nalpha beta\r\ngamma\r\ndelta\r\nx\r\ny");
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, h.host, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
}

TEST(Selection, CaretKeys) {
    pvtest::Harness h(800, 600);
    Viewer& v = *h.v;
    h.Load(TextDoc({L"foo, bar\nsecond line", L"", L"third\nfourth page"}));
    h.Pump();
    // Without the text cursor the keys scroll as before; Ctrl+K turns it on (and saves it).
    Press(v, 'K', true);
    ASSERT_TRUE(v.caretOn);
    EXPECT_TRUE(v.TextCursor);
    Select(v, 0, 0, 0, 0);
    Press(v, VK_RIGHT, true);
    EXPECT_EQ(v.selEndChar, 3);
    Press(v, VK_RIGHT, true);
    EXPECT_EQ(v.selEndChar, 5);
    EXPECT_EQ(v.selAnchorChar, 5);
    // Shift extends; Left without Shift collapses to the start without moving on.
    Press(v, VK_RIGHT, false, true);
    Press(v, VK_RIGHT, false, true);
    EXPECT_EQ(v.selAnchorChar, 5);
    EXPECT_EQ(v.selEndChar, 7);
    Press(v, VK_LEFT, false, true);
    EXPECT_EQ(v.selEndChar, 6);
    Press(v, VK_LEFT);
    EXPECT_EQ(v.selAnchorChar, 5);
    EXPECT_EQ(v.selEndChar, 5);
    // Down keeps the column: "foo, b|ar" (x = 100) goes to "secon|d" on the next line; then to
    // page 3 (page 2 has no text), first line "third" ends at 5 (x = 100).
    Press(v, VK_DOWN);
    EXPECT_EQ(v.selEndPage, 0);
    EXPECT_EQ(v.selEndChar, 9 + 5);
    Press(v, VK_DOWN);
    EXPECT_EQ(v.selEndPage, 2);
    EXPECT_EQ(v.selEndChar, 5);
    Press(v, VK_DOWN);
    EXPECT_EQ(v.selEndChar, 6 + 5);
    Press(v, VK_UP);
    Press(v, VK_UP);
    EXPECT_EQ(v.selEndPage, 0);
    EXPECT_EQ(v.selEndChar, 9 + 5);
    // Home and End of the line; Ctrl+End goes after the last character of the last page with text.
    Press(v, VK_HOME);
    EXPECT_EQ(v.selEndChar, 9);
    Press(v, VK_END);
    EXPECT_EQ(v.selEndChar, 20);
    Press(v, VK_RIGHT);
    EXPECT_EQ(v.selEndPage, 2); // page 2 has no text
    EXPECT_EQ(v.selEndChar, 0);
    Press(v, VK_END, true);
    EXPECT_EQ(v.selEndPage, 2);
    EXPECT_EQ(v.selEndChar, 17);
    EXPECT_GT(v.scrollY, 0);
    Press(v, VK_RIGHT); // the last position stays
    EXPECT_EQ(v.selEndChar, 17);
    Press(v, VK_HOME, true);
    EXPECT_EQ(v.selEndPage, 0);
    EXPECT_EQ(v.selEndChar, 0);
    EXPECT_EQ(v.scrollY, 0);
    // The caret rectangle: a line 1 pixel wide at the left edge of the unit, 12 points high.
    RECT r = {};
    ASSERT_TRUE(v.CaretRect(0, 1, r));
    const RECT page = v.PageRect(0);
    const double s = v.PageScale(0);
    EXPECT_EQ(r.left, page.left + static_cast<int>(60 * s));
    EXPECT_EQ(r.right, r.left + 1);
    EXPECT_EQ(r.bottom - r.top, static_cast<int>(std::ceil(112 * s)) - static_cast<int>(100 * s));
    Press(v, 'K', true);
    EXPECT_FALSE(v.caretOn);
}

// Page Up and Page Down scroll by the view's height less 40 pixels and put the caret on the character
// that then stands where it stood; after Up or Down they keep that key's column.
TEST(Selection, PageKeysMoveTheCaretByAScreen) {
    pvtest::Harness h(800, 600);
    Viewer& v = *h.v;
    // 40 lines a page: lines 10 to 24 are "ab", the others 20 characters.
    auto length = [](int row) { return row >= 10 && row < 25 ? 2 : 20; };
    std::wstring text;
    for (int row = 0; row < 40; ++row) text += std::wstring(static_cast<size_t>(length(row)), L'x') + L"\n";
    auto lineStart = [&](int row) {
        int at = 0;
        for (int i = 0; i < row; ++i) at += length(i) + 1;
        return at;
    };
    // The line nearest to a height in page points (boxes from 100 + 20 r to 112 + 20 r).
    auto lineAt = [](double y) {
        int best = 0;
        double distance = 1e9;
        for (int row = 0; row < 40; ++row) {
            const double top = 100 + 20 * row, bottom = top + 12;
            const double d = y < top ? top - y : (y > bottom ? y - bottom : 0);
            if (d < distance) distance = d, best = row;
        }
        return best;
    };
    h.Load(TextDoc({text, text}));
    h.Pump();
    if (!v.caretOn) Press(v, 'K', true); // on already when an earlier test saved it on
    ASSERT_TRUE(v.caretOn);
    const int step = std::max(48, static_cast<int>(h.Client().cy) - 40);
    const double s = v.PageScale(0);
    // Where the caret's middle lands in page points once the view has scrolled by `by` pixels.
    auto landing = [&](int by) {
        RECT r = {};
        EXPECT_TRUE(v.CaretRect(v.selEndPage, v.selEndChar, r));
        return ((r.top + r.bottom) / 2 - (v.PageRect(0).top - by)) / s;
    };

    // Down from line 2, column 8 remembers x = 130 points.
    Press(v, VK_HOME, true);
    ASSERT_EQ(v.scrollY, 0);
    Select(v, 0, lineStart(2) + 8, 0, lineStart(2) + 8);
    Press(v, VK_DOWN);
    ASSERT_EQ(v.selEndChar, lineStart(3) + 8);
    ASSERT_EQ(v.scrollY, 0);
    // Page Down lands on a short line: the edge nearest x = 130 is its end.
    const int first = lineAt(landing(step));
    ASSERT_TRUE(first >= 10 && first < 25) << first;
    Press(v, VK_NEXT);
    EXPECT_EQ(v.scrollY, step);
    EXPECT_EQ(v.selEndPage, 0);
    EXPECT_EQ(v.selEndChar, lineStart(first) + 2);
    EXPECT_EQ(v.selAnchorChar, v.selEndChar);
    // Again: the remembered column brings the caret back to column 8, not to the short line's end.
    const int second = lineAt(landing(step));
    ASSERT_GE(second, 25);
    Press(v, VK_NEXT);
    EXPECT_EQ(v.scrollY, 2 * step);
    EXPECT_EQ(v.selEndChar, lineStart(second) + 8);
    // Shift+Page Up extends the selection back up by a screen; Page Up goes on to the top.
    const int third = lineAt(landing(-step));
    ASSERT_TRUE(third >= 10 && third < 25) << third;
    Press(v, VK_PRIOR, false, true);
    EXPECT_EQ(v.scrollY, step);
    EXPECT_EQ(v.selEndChar, lineStart(third) + 2);
    EXPECT_EQ(v.selAnchorChar, lineStart(second) + 8);
    const int fourth = lineAt(landing(-step));
    ASSERT_LT(fourth, 10);
    Press(v, VK_PRIOR);
    EXPECT_EQ(v.scrollY, 0);
    EXPECT_EQ(v.selEndChar, lineStart(fourth) + 8);
    EXPECT_EQ(v.selAnchorChar, v.selEndChar);
    // At the top Page Up cannot scroll: the caret stays where it is.
    Press(v, VK_PRIOR);
    EXPECT_EQ(v.scrollY, 0);
    EXPECT_EQ(v.selEndChar, lineStart(fourth) + 8);

    // The blink: timer 12 turns the caret off and on; a key shows it at once.
    ASSERT_TRUE(v.caretBlinkVisible);
    SendMessageW(v.viewWindow, WM_TIMER, 12, 0);
    EXPECT_FALSE(v.caretBlinkVisible);
    Press(v, VK_RIGHT);
    EXPECT_TRUE(v.caretBlinkVisible);
    SendMessageW(v.viewWindow, WM_TIMER, 12, 0);
    SendMessageW(v.viewWindow, WM_TIMER, 12, 0);
    EXPECT_TRUE(v.caretBlinkVisible);
    Press(v, 'K', true);
    EXPECT_FALSE(v.caretOn);
}

TEST(Selection, TextCursorNeedsText) {
    pvtest::Harness h(800, 600);
    Viewer& v = *h.v;
    h.Load(new pvtest::FakeDoc(std::vector<PageSize>(3, PageSize{400, 500})));
    v.ToggleTextCursor();
    EXPECT_FALSE(v.caretOn);
    v.SelectAll();
    EXPECT_EQ(v.selEndPage, 0);
    EXPECT_EQ(v.selEndChar, 0);
    EXPECT_FALSE(v.SearchPages(L"x", 1));
}

// ---- search ----

TEST(Search, PlainAndNormalizedMatching) {
    struct Case {
        const wchar_t* text;
        const wchar_t* pattern;
        int from;
        bool back, matchCase, whole, regex;
        int want, length;
    } cases[] = {
        {L"concat cat_ cat-like", L"cat", 0, false, false, true, false, 12, 3},
        {L"concat cat_ (cat)", L"cat", 0, false, false, true, false, 13, 3},
        {L"ein ÄRGER", L"ärger", 0, false, false, false, false, 4, 5},
        {L"ein ÄRGER", L"ärger", 0, false, true, false, false, -1, 5},
        {L"caf" L"e\u0301 x", L"caf\u00e9", 0, false, false, false, false, 0, 5},
        {L"caf\u00e9 x", L"cafe\u0301", 0, false, false, false, false, 0, 4},
        {L"abcabc", L"abc", 3, true, false, false, false, 0, 3},
        {L"abcabc", L"abc", 6, true, false, false, false, 3, 3},
        {L"abcabc", L"bc", 1, false, false, false, false, 1, 2},
        {L"ab", L"abc", 0, false, false, false, false, -1, 3},
        {L"bab", L"a*", 0, false, false, false, true, 1, 1},
        {L"xa1 ya22 za333", L"[a-z]a\\d+", 5, true, false, false, true, 0, 3},
        {L"xa1 ya22 za333", L"[a-z]a\\d+", 9, true, false, false, true, 4, 4},
        {L"xa1 ya22 za333", L"[a-z]a\\d+", 8, true, false, false, true, 4, 4},
        {L"xa1 ya22 za333", L"[a-z]a\\d+", 7, true, false, false, true, 0, 3}, // 4-8 straddles 7
        {L"Colour color", L"\\bCOLOU?R\\b", 1, false, false, false, true, 7, 5},
        {L"Colour color", L"\\bCOLOU?R\\b", 1, false, true, false, true, -1, 0},
    };
    for (const Case& c : cases) {
        int length = -1;
        bool bad = false;
        EXPECT_EQ(FindText(c.text, c.pattern, c.from, c.back, c.matchCase, c.whole, c.regex, length, bad), c.want)
            << testing::PrintToString(std::wstring(c.pattern)) << " from " << c.from;
        EXPECT_EQ(length, c.length) << testing::PrintToString(std::wstring(c.pattern));
        EXPECT_FALSE(bad);
    }
    for (const wchar_t* broken : {L"(", L"[", L"a{2,1}", L"\\1", L"(?=a)", L"*"}) {
        int length = 0;
        bool bad = false;
        EXPECT_EQ(FindText(L"aaa(", broken, 0, false, false, false, true, length, bad), -1) << broken;
        EXPECT_TRUE(bad) << testing::PrintToString(std::wstring(broken));
    }
}

TEST(Search, PagesRepeatedAndInView) {
    pvtest::Harness h(800, 600);
    Viewer& v = *h.v;
    std::wstring tall;
    for (int i = 0; i < 20; ++i) tall += L"line\n";
    h.Load(TextDoc({L"a cat here", L"cat cat", tall + L"cat at the bottom"}));
    h.Pump();
    ASSERT_TRUE(v.SearchPages(L"cat", 0));
    EXPECT_EQ(v.selAnchorPage, 0);
    EXPECT_EQ(v.selAnchorChar, 2);
    EXPECT_EQ(v.selEndChar, 5);
    ASSERT_TRUE(v.SearchPages(L"cat", 0));
    EXPECT_EQ(v.selAnchorPage, 1);
    EXPECT_EQ(v.selAnchorChar, 0);
    ASSERT_TRUE(v.SearchPages(L"cat", 0));
    EXPECT_EQ(v.selAnchorChar, 4);
    // Backwards from that hit: one that ends at or before its start.
    ASSERT_TRUE(v.SearchPages(L"CAT", 8));
    EXPECT_EQ(v.selAnchorChar, 0);
    // The hit below the view: scrolled to one third of the view's height below the top.
    ASSERT_TRUE(v.SearchPages(L"bottom", 2));
    EXPECT_EQ(v.selAnchorPage, 2);
    const RECT page = v.PageRect(2);
    const double s = v.PageScale(2);
    const int top = page.top + static_cast<int>((100 + 20 * 20) * s);
    EXPECT_EQ(top, h.Client().cy / 3);
    // No hit, a bad pattern: the selection stays; a bad pattern sets the abort flag.
    EXPECT_FALSE(v.SearchPages(L"dog", 1));
    EXPECT_FALSE(v.SearchPages(L"(", 17));
    EXPECT_TRUE(v.searchAbort);
    EXPECT_EQ(v.selAnchorPage, 2);
    EXPECT_EQ(v.selEndChar - v.selAnchorChar, 6);
    // ListSearchTextW's flags: find first from the document's end backwards.
    ASSERT_TRUE(v.SearchPages(L"cat", 1 | 8));
    EXPECT_EQ(v.selAnchorPage, 2);
    ASSERT_TRUE(v.SearchPages(L"cat", 1 | 2 | 4));
    EXPECT_EQ(v.selAnchorPage, 0);
}

// The matcher against the standard library's on random short patterns and texts.
TEST(Regex, AgreesWithTheStandardMatcher) {
    std::mt19937 rng(1234);
    // The first seven are no assertions.
    const std::vector<std::wstring> atoms = {L"a", L"b", L"c", L".", L"[ab]", L"[^a]", L"\\w", L"\\b", L"^", L"$"};
    const std::vector<std::wstring> quants = {L"", L"", L"*", L"+", L"?", L"*?", L"+?", L"{1,2}", L"{2}"};
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        std::wstring pattern;
        const size_t parts = 1 + pick(4);
        for (size_t k = 0; k < parts; ++k) {
            std::wstring atom = atoms[pick(atoms.size())];
            bool assertion = atom == L"\\b" || atom == L"^" || atom == L"$";
            // Groups hold no assertion: libstdc++ stops a loop after an iteration that matched
            // empty, where ECMAScript (and this matcher) tries the iteration's other paths.
            if (!assertion && pick(4) == 0) atom = L"(" + atom + (pick(2) ? L"|" + atoms[pick(7)] : L"") + L")";
            pattern += atom + (assertion ? L"" : quants[pick(quants.size())]);
        }
        std::wstring text;
        const size_t length = pick(12);
        for (size_t k = 0; k < length; ++k) text += L"abc "[pick(4)];
        std::wregex standard;
        try {
            standard.assign(pattern, std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            continue;
        }
        rx::Regex ours(pattern, false, rx::Fold{});
        ASSERT_TRUE(ours.ok()) << testing::PrintToString(pattern);
        std::wsmatch m;
        const bool found = std::regex_search(text, m, standard);
        size_t s = 0, e = 0;
        const auto r = ours.Search(text.data(), text.size(), 0, false, false,
                                   std::chrono::steady_clock::now() + std::chrono::seconds(5), s, e);
        ASSERT_EQ(r == rx::Regex::kFound, found) << testing::PrintToString(pattern) << " " << testing::PrintToString(text);
        if (found) {
            EXPECT_EQ(s, static_cast<size_t>(m.position(0))) << testing::PrintToString(pattern) << " " << testing::PrintToString(text);
            EXPECT_EQ(e - s, static_cast<size_t>(m.length(0))) << testing::PrintToString(pattern) << " " << testing::PrintToString(text);
        }
        ++compared;
    }
    EXPECT_GT(compared, 2000);
}

// Patterns that make a backtracking matcher recurse or run for ever, over a million units, on a
// 1 MiB stack: each ends with a result or at the deadline, and nothing is left running.
TEST(Regex, HostilePatternsOnASmallStack) {
    const std::wstring as(1000000, L'a');
    std::wstring ac;
    for (int i = 0; i < 500000; ++i) ac += L"ac";
    std::wstring nested;
    for (int i = 0; i < 100; ++i) nested += L"(";
    nested += L"a";
    for (int i = 0; i < 100; ++i) nested += L")";
    struct Row {
        std::wstring pattern;
        const std::wstring* text;
    } rows[] = {{L"(a|c)*b", &ac},   {L"a*b", &as},      {L"[\\s\\S]*b", &as},      {L".*x", &as},
                {L"(a+)+$", &as},    {L"(a|aa)*c", &as}, {L"(.*a){20}", &as},       {L"(a{1,20}){1,20}b", &as},
                {L"((a*)*)*b", &as}, {nested + L"b", &as}};
    for (const Row& row : rows) {
        bool done = testutil::RunWithStack(1 << 20, [&] {
            int length = 0;
            bool bad = false;
            const int pos = FindText(*row.text, row.pattern, 0, false, true, false, true, length, bad);
            // Two of them match the whole text; at the deadline a search ends as for a bad pattern.
            const bool hit = row.pattern == L"(a+)+$" || row.pattern == L"(.*a){20}";
            EXPECT_EQ(pos, hit && !bad ? 0 : -1) << testing::PrintToString(row.pattern);
            if (hit && !bad) {
                EXPECT_EQ(length, 1000000);
            }
        });
        EXPECT_TRUE(done) << testing::PrintToString(row.pattern);
    }
}

TEST(Links, OnlyWebAndMailLinksOpenAsOneUrl) {
    struct Case {
        const wchar_t* uri;
        const wchar_t* want; // empty: a beep
    } cases[] = {
        {L"example.org", L"http://example.org"},
        {L"example.org:8080/x", L"http://example.org:8080/x"},
        {L"HTTPS://x.org/a b\"c", L"HTTPS://x.org/a%20b%22c"},
        {L"http://x.org/\x01\x7f", L"http://x.org/%01%7F"},
        {L"mailto:someone@example.org", L"mailto:someone@example.org"},
        {L"ftp://x.org/f", L"ftp://x.org/f"},
        {L"C:\\x.exe", L""},
        {L"\\\\srv\\s\\x.exe", L""},
        {L"file:///c:/x", L""},
        {L"javascript:alert(1).x", L""},
        {L"nodot", L""},
        {L"x.org/a b", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(LinkToOpen(c.uri, true), c.want) << testing::PrintToString(std::wstring(c.uri));
    EXPECT_EQ(LinkToOpen(L"ftp://x.org/f", false), L"");
    EXPECT_EQ(LinkToOpen(L"http://x.org/" + std::wstring(2048, L'a'), true), L"");
}
