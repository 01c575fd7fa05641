// The window chrome inside this process: reading-position keys and sections, go-to numbers, zoom
// steps, outline rows, and the toolbar laid out for a Viewer with its real windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "shell/history.h"
#include "shell/search.h"
#include "shell/viewer.h"
#include "tests/pageview/pageview_support.h"
#include "tests/shell/outline_pdf.h"
#include "tests/support/smallstack.h"
#include "tests/support/testutil.h"

namespace {

TEST(History, PathKeysFoldOnlyAsciiLetters) {
    struct Case {
        const wchar_t* path;
        const wchar_t* key;
    } cases[] = {
        {L"C:\\docs\\Book.pdf", L"0A4A35AF4771369A"},
        {L"c:\\DOCS\\book.PDF", L"0A4A35AF4771369A"},
        {L"C:\\docs\\Book.pdf ", L"ED4FF2D6655FFE0E"},
        {L"", L"14650FB0739D0383"},
    };
    for (const Case& c : cases) EXPECT_EQ(HistoryPathHash(c.path), c.key) << "path '" << testing::PrintToString(std::wstring(c.path)) << "'";
    // Separators and non-ASCII letters are not folded.
    EXPECT_NE(HistoryPathHash(L"C:/docs/Book.pdf"), HistoryPathHash(L"C:\\docs\\Book.pdf"));
    EXPECT_NE(HistoryPathHash(L"C:\\\u00C4.pdf"), HistoryPathHash(L"C:\\\u00E4.pdf"));
}

TEST(History, SectionUpdates) {
    const std::wstring key = L"0A4A35AF4771369A";
    const std::vector<std::wstring> lines = {L"1111111111111111=3,10", key + L"=9,500", L"2222222222222222=4,20"};
    // Replacing: the old line of the document goes, the new one comes first.
    EXPECT_EQ(UpdateHistoryLines(lines, key, 5, L"600"),
              (std::vector<std::wstring>{key + L"=5,600", L"1111111111111111=3,10", L"2222222222222222=4,20"}));
    // Page 0 removes the line.
    EXPECT_EQ(UpdateHistoryLines(lines, key, 0, L"600"),
              (std::vector<std::wstring>{L"1111111111111111=3,10", L"2222222222222222=4,20"}));
    // 200 lines: a new document drops the oldest (last) line; garbage lines are carried as they are.
    std::vector<std::wstring> full;
    for (int i = 0; i < 200; ++i) full.push_back(i == 7 ? L"garbage without equals" : L"K" + std::to_wstring(i) + L"=1,1");
    auto updated = UpdateHistoryLines(full, key, 2, L"9");
    ASSERT_EQ(updated.size(), 200u);
    EXPECT_EQ(updated.front(), key + L"=2,9");
    EXPECT_EQ(updated[8], L"garbage without equals");
    EXPECT_EQ(updated.back(), L"K198=1,1");

    // Stored values: the size must match exactly; a line without comma or number gives nothing.
    struct Value {
        const wchar_t* value;
        int position;
    } values[] = {{L"5,1234", 5},  {L"5,12345", -1}, {L"5,", -1},  {L"5", -1},
                  {L",1234", -1},  {L"x5,1234", -1}, {L"37,1234", 37}, {L"99999999999,1234", INT_MAX}};
    for (const Value& v : values)
        EXPECT_EQ(HistoryPositionFromValue(v.value, L"1234"), v.position) << testing::PrintToString(std::wstring(v.value));

    // A section that did not fit the buffer loses its cut last line.
    const wchar_t whole[] = L"A=1,1\0B=2,2\0\0";
    EXPECT_EQ(SplitSection(whole, 12, 64), (std::vector<std::wstring>{L"A=1,1", L"B=2,2"}));
    const wchar_t cut[] = L"A=1,1\0B=2,";
    EXPECT_EQ(SplitSection(cut, 10, 12), (std::vector<std::wstring>{L"A=1,1"}));
}

TEST(History, FileLocation) {
    testutil::EnvScope appData(L"APPDATA", L"C:\\Users\\me\\AppData\\Roaming");
    EXPECT_EQ(HistoryFilePathFor(L"C:\\tc\\plugins\\Tavilon.ini", L""), L"C:\\tc\\plugins\\Tavilon_history.ini");
    EXPECT_EQ(HistoryFilePathFor(L"C:\\tc\\plugins\\Tavilon.ini", L"data\\h.ini"), L"C:\\tc\\plugins\\data\\h.ini");
    EXPECT_EQ(HistoryFilePathFor(L"C:\\tc\\plugins\\Tavilon.ini", L"..\\h.ini"), L"C:\\tc\\h.ini");
    EXPECT_EQ(HistoryFilePathFor(L"C:\\tc\\plugins\\Tavilon.ini", L"%APPDATA%\\Tavilon\\h.ini"),
              L"C:\\Users\\me\\AppData\\Roaming\\Tavilon\\h.ini");
    EXPECT_EQ(HistoryFilePathFor(L"C:\\tc\\Tavilon.ini", L"D:\\x.ini"), L"D:\\x.ini");
}

TEST(Commands, ZoomStepsAndGoToNumbers) {
    struct Step {
        int from;
        bool in;
        int to;
    } steps[] = {{110, true, 125}, {110, false, 100}, {10, false, 10},   {800, true, 800},
                 {100, true, 125}, {100, false, 75},  {5, true, 10},     {900, false, 800}};
    for (const Step& s : steps) EXPECT_EQ(NextZoomStep(s.from, s.in), s.to) << s.from << (s.in ? " in" : " out");

    const std::wstring digits200(200, L'9');
    struct Number {
        std::wstring text;
        int value;
    } numbers[] = {{L"1", 1},       {L"12", 12},          {L" +7x", 7},   {L"", 0},          {L"0", 0},
                   {L"abc", 0},     {L"-5", -5},          {digits200, INT_MAX},                {L"-" + digits200, INT_MIN},
                   {L"0012", 12},   {L"2147483647", INT_MAX}, {L"2147483648", INT_MAX}};
    for (const Number& n : numbers) EXPECT_EQ(ParseGoToNumber(n.text.c_str()), n.value) << testing::PrintToString(n.text);
}

OutlineItem Item(const wchar_t* title, int target, bool open, std::vector<OutlineItem> children = {}) {
    OutlineItem item;
    item.title = title;
    item.target = target;
    item.expanded = open;
    item.children = std::move(children);
    return item;
}

TEST(Outline, RowsDepthFirstOnlyUnderOpenEntries) {
    std::vector<OutlineItem> outline;
    outline.push_back(Item(L"A", 0, true, {}));
    outline[0].children.push_back(Item(L"A1", 1, false));
    outline[0].children.push_back(Item(L"A2", 2, false));
    outline[0].children[1].children.push_back(Item(L"A2a", 3, true));
    outline.push_back(Item(L"B", -1, false));
    outline[1].children.push_back(Item(L"B1", 4, true));
    outline.push_back(Item(L"C", 5, true));
    std::vector<OutlineRow> rows;
    FlattenOutline(outline, 2, rows);
    std::vector<std::pair<std::wstring, int>> got;
    for (const OutlineRow& r : rows) got.emplace_back(r.item->title, r.depth);
    EXPECT_EQ(got, (std::vector<std::pair<std::wstring, int>>{{L"A", 2}, {L"A1", 3}, {L"A2", 3}, {L"B", 2}, {L"C", 2}}));
    EXPECT_EQ(rows[2].item, &outline[0].children[1]);
}

// 100,000 nested open entries flattened on a thread with the stack of a host's main thread.
TEST(Outline, HundredThousandLevelsOnASmallStack) {
    std::vector<OutlineItem> outline(1);
    std::vector<OutlineItem>* level = &outline;
    for (int i = 0; i < 100000; ++i) {
        (*level)[0].expanded = true;
        (*level)[0].target = i;
        if (i + 1 < 100000) (*level)[0].children.resize(1);
        level = &(*level)[0].children;
    }
    std::vector<OutlineRow> rows;
    ASSERT_TRUE(testutil::RunWithStack(testutil::kHostStack, [&] { FlattenOutline(outline, 0, rows); }));
    ASSERT_EQ(rows.size(), 100000u);
    level = &outline;
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].depth, static_cast<int>(i));
        ASSERT_EQ(rows[i].item, &(*level)[0]);
        level = &(*level)[0].children;
    }
}

// ---- the toolbar of a Viewer with a 1234-page document ----

struct Bar {
    pvtest::Harness h{1200, 600};
    Bar() {
        std::vector<PageSize> sizes(1234, PageSize{300, 400});
        h.Load(new pvtest::FakeDoc(sizes));
        h.Pump();
    }
    std::vector<int> Ids(int buttons, int search, bool dark, int zoomMode) {
        Viewer& v = *h.v;
        v.Buttons = buttons;
        v.Search = search;
        v.theme.dark = dark;
        v.ZoomMode = zoomMode;
        v.LayoutMainWindow();
        std::vector<int> ids;
        for (const ToolbarButton& b : v.toolbarButtons) ids.push_back(b.id);
        return ids;
    }
    int TextWidth(const wchar_t* text) {
        HDC dc = GetDC(h.v->mainWindow);
        HGDIOBJ old = SelectObject(dc, h.v->theme.fonts[FontUi]);
        SIZE s = {};
        GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &s);
        SelectObject(dc, old);
        ReleaseDC(h.v->mainWindow, dc);
        return s.cx;
    }
};

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Toolbar, ButtonsForEverySettingAndTheme) {
    Bar bar;
    ASSERT_NE(bar.h.v, nullptr);
    const std::vector<int> leftBySearch[3] = {{1, 2, 3, 4}, {1, 2, 3, 4, 14, 15, 16, 17}, {1, 2, 3, 4, 13}};
    for (int buttons = 0; buttons <= 2; ++buttons)
        for (int search = 0; search <= 2; ++search)
            for (int dark = 0; dark <= 1; ++dark)
                for (int zoomMode = 0; zoomMode <= 1; ++zoomMode) {
                    std::vector<int> right = dark ? std::vector<int>{10, 11} : std::vector<int>{11};
                    if (zoomMode) right.push_back(12);
                    right = Concat(right, {9, 8, 7, 6, 5});
                    std::vector<int> want;
                    if (buttons == 0) want = {18};
                    else if (buttons == 1) want = Concat(leftBySearch[search], Concat({18}, right));
                    else want = Concat(Concat({18}, leftBySearch[search]), right);
                    EXPECT_EQ(bar.Ids(buttons, search, dark, zoomMode), want)
                        << "Buttons " << buttons << " Search " << search << " dark " << dark << " ZoomMode " << zoomMode;
                }
    // The search box opened with Search = 2 brings the field and its buttons.
    bar.h.v->searchBoxOpen = true;
    EXPECT_EQ(bar.Ids(1, 2, false, 0), (std::vector<int>{1, 2, 3, 4, 13, 14, 15, 16, 17, 18, 11, 9, 8, 7, 6, 5}));
    bar.h.v->searchBoxOpen = false;
    // Bars: 40 high on top, 30 at the bottom; the view between them.
    bar.Ids(1, 0, false, 0);
    EXPECT_EQ(bar.h.Client().cy, 600 - 40);
    bar.Ids(2, 0, false, 0);
    EXPECT_EQ(bar.h.Client().cy, 600 - 30);
    EXPECT_EQ(bar.h.v->statusRect.top, 570);
}

TEST(Toolbar, GeometryAtTwoDpis) {
    for (int dpi : {96, 144}) {
        Bar bar;
        Viewer& v = *bar.h.v;
        v.theme.dpi = dpi;
        auto S = [&](int n) { return MulDiv(n, dpi, 96); };
        bar.Ids(1, 0, false, 1);
        const int counter = S(20) + bar.TextWidth(L"8888 / 8888");
        const int zoom = S(16) + bar.TextWidth(L"888 %");
        const int top = S(5), H = S(30), W = S(34), CW = 1200;
        auto rect = [&](int id) { return v.ToolbarButtonRect(id); };
        auto expect = [&](int id, int left, int width) {
            RECT r = rect(id);
            EXPECT_EQ(r.left, left) << "button " << id << " at " << dpi << " dpi";
            EXPECT_EQ(r.right, left + width) << "button " << id << " at " << dpi << " dpi";
            EXPECT_EQ(r.top, top);
            EXPECT_EQ(r.bottom, top + H);
        };
        expect(1, S(8), W);
        expect(2, S(8) + W + S(10), W);
        expect(3, S(8) + W + S(10) + W, counter);
        expect(4, S(8) + W + S(10) + W + counter, W);
        expect(18, CW - S(8) - W, W);
        expect(11, CW - S(8) - W - S(10) - W, W);
        expect(12, CW - S(8) - W - S(10) - 2 * W, W);
        expect(9, CW - S(8) - W - S(10) - 3 * W - S(10), W);
        expect(6, CW - S(8) - 6 * W - 3 * S(10) - zoom, zoom);
        // The status bar: buttons 30 x 24 centred in its 30 pixels, Info 26 x 26 at the far left.
        bar.Ids(2, 0, false, 1);
        const int barTop = 600 - S(30);
        RECT info = rect(18), first = rect(1);
        EXPECT_EQ(info.left, S(6));
        EXPECT_EQ(info.right, S(6) + S(26));
        EXPECT_EQ(info.top, barTop + (S(30) - S(26)) / 2);
        EXPECT_EQ(first.left, S(8) + S(26) + S(6));
        EXPECT_EQ(first.right - first.left, S(30));
        EXPECT_EQ(first.top, barTop + (S(30) - S(24)) / 2);
        EXPECT_EQ(first.bottom - first.top, S(24));
    }
}

TEST(Toolbar, NarrowingDropsTheRightGroupFromItsLeftEnd) {
    Bar bar;
    Viewer& v = *bar.h.v;
    bar.Ids(1, 0, false, 0);
    const int counter = 20 + bar.TextWidth(L"8888 / 8888");
    const int zoom = 16 + bar.TextWidth(L"888 %");
    // Left group ends at 8 + 34 + 10 + 34 + counter + 34; the right group must keep 8 more apart.
    // Button 5's left edge lies at CW - 8 - 34 - 10 - 34 - 10 - 34 - 34 - 10 - 34 - zoom - 34.
    const int keep5 = 128 + counter + 242 + zoom + 1;
    const int keep6 = 128 + counter + 208 + zoom + 1;
    auto idsAt = [&](int width) {
        MoveWindow(v.mainWindow, 0, 0, width, 600, TRUE);
        std::vector<int> ids;
        for (const ToolbarButton& b : v.toolbarButtons) ids.push_back(b.id);
        return ids;
    };
    EXPECT_EQ(idsAt(keep5), (std::vector<int>{1, 2, 3, 4, 18, 11, 9, 8, 7, 6, 5}));
    EXPECT_EQ(idsAt(keep5 - 1), (std::vector<int>{1, 2, 3, 4, 18, 11, 9, 8, 7, 6}));
    EXPECT_EQ(idsAt(keep6), (std::vector<int>{1, 2, 3, 4, 18, 11, 9, 8, 7, 6}));
    EXPECT_EQ(idsAt(keep6 - 1), (std::vector<int>{1, 2, 3, 4, 18, 11, 9, 8, 7}));
    // However narrow, the left group stays; a 1 x 1 window and a very wide one lay out.
    EXPECT_EQ(idsAt(1), (std::vector<int>{1, 2, 3, 4}));
    MoveWindow(v.mainWindow, 0, 0, 1, 1, TRUE);
    EXPECT_EQ(bar.h.Client().cy, 0);
    EXPECT_EQ(idsAt(8000).size(), 11u);
}

TEST(Toolbar, NothingLoadedOnlyInfoCanBeHit) {
    pvtest::Harness h(1200, 600);
    Viewer& v = *h.v;
    v.LayoutMainWindow();
    int hits = 0;
    for (const ToolbarButton& b : v.toolbarButtons) {
        const POINT centre = {(b.rect.left + b.rect.right) / 2, (b.rect.top + b.rect.bottom) / 2};
        const int hit = v.HitTestToolbar(centre);
        if (hit >= 0) {
            ++hits;
            EXPECT_EQ(v.toolbarButtons[static_cast<size_t>(hit)].id, 18);
        }
    }
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(v.HitTestToolbar(POINT{600, 300}), -1);
    // Loaded: the first page cannot go back, the contents button waits for an outline.
    h.Load(new pvtest::FakeDoc(std::vector<PageSize>(12, PageSize{300, 400})));
    EXPECT_FALSE(v.IsToolbarButtonEnabled(2));
    EXPECT_TRUE(v.IsToolbarButtonEnabled(4));
    EXPECT_FALSE(v.IsToolbarButtonEnabled(1));
    EXPECT_TRUE(v.IsToolbarButtonEnabled(6));
}

} // namespace

// The key message that reaches the host window after a key is sent to a window of the plug-in
// (message 0 when none arrives).
MSG KeyPostedToHost(HWND host, HWND to, WPARAM key, LPARAM lParam) {
    MSG msg = {};
    while (PeekMessageW(&msg, host, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
    }
    SendMessageW(to, WM_KEYDOWN, key, lParam);
    if (!PeekMessageW(&msg, host, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) msg = MSG{};
    return msg;
}

// ---- the contents panel of a Viewer with a document whose outline is made here ----

namespace panel {

// Three pages of 600 x 800 points; "Chapter" (no target, open) holds A (page 1 at 100 pt) and B
// (page 1 at 400 pt, open), which holds C (page 1 at 700 pt); "End" goes to page 3.
pvtest::FakeDoc* OutlinedDoc() {
    auto* doc = new pvtest::FakeDoc(std::vector<PageSize>(3, PageSize{600, 800}));
    OutlineItem c = Item(L"C", 0, false);
    c.targetY = 700;
    OutlineItem b = Item(L"B", 0, true, {});
    b.targetY = 400;
    b.children.push_back(std::move(c));
    OutlineItem a = Item(L"A", 0, false);
    a.targetY = 100;
    OutlineItem chapter = Item(L"Chapter", -1, true, {});
    chapter.children.push_back(std::move(a));
    chapter.children.push_back(std::move(b));
    doc->outline.push_back(std::move(chapter));
    doc->outline.push_back(Item(L"End", 2, false));
    return doc;
}

std::vector<std::wstring> Titles(const Viewer& v) {
    std::vector<std::wstring> t;
    for (const OutlineRow& r : v.outlineRows) t.push_back(std::wstring(r.depth, L' ') + r.item->title);
    return t;
}

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

} // namespace panel

TEST(ContentsPanel, RowsScrollingClicksAndTheCurrentRow) {
    pvtest::Harness h(900, 700);
    Viewer& v = *h.v;
    v.Sidebar = true;
    h.Load(panel::OutlinedDoc());
    h.Pump();
    // Shown at min(900 / 3, 270) pixels left of the view, below the toolbar.
    RECT side = {};
    GetWindowRect(v.panelWindow, &side);
    EXPECT_TRUE(IsWindowVisible(v.panelWindow));
    EXPECT_EQ(side.right - side.left, 270);
    RECT view = {};
    GetWindowRect(v.viewWindow, &view);
    EXPECT_EQ(view.left, side.right);
    EXPECT_EQ(panel::Titles(v), (std::vector<std::wstring>{L"Chapter", L" A", L" B", L"  C", L"End"}));

    // The scroll range: 8 above the rows, 8 below, one row height each.
    RECT pc = {};
    GetClientRect(v.panelWindow, &pc);
    SCROLLINFO si = {sizeof si, SIF_ALL};
    GetScrollInfo(v.panelWindow, SB_VERT, &si);
    EXPECT_EQ(si.nMax, 16 + 5 * v.theme.rowHeight - 1);
    EXPECT_EQ(static_cast<int>(si.nPage), std::min<int>(pc.bottom, si.nMax + 1)); // the system caps the page

    // The current row: the last row whose target lies above one third of the view.
    const int CH = h.Client().cy;
    const double s = v.PageScale(0);
    const int top0 = v.pageTop[0];
    auto rowAtScroll = [&](double targetY) {
        // Scrolls so that the line (scroll + CH / 3 + 1) lies on targetY points of page 1.
        const int y = static_cast<int>(std::ceil(top0 + targetY * s - CH / 3.0 - 1));
        v.ScrollTo(0, y, true);
        return v.panelCurrentRow;
    };
    EXPECT_EQ(rowAtScroll(100), 1); // A
    EXPECT_EQ(rowAtScroll(398), 1);
    EXPECT_EQ(rowAtScroll(400), 2); // B
    EXPECT_EQ(rowAtScroll(700), 3); // C
    EXPECT_EQ(rowAtScroll(650), 2);

    // A click on a title goes there and makes it current; the view takes the focus.
    const int row = v.theme.rowHeight, first = 8;
    SendMessageW(v.panelWindow, WM_LBUTTONDOWN, MK_LBUTTON, panel::At(200, first + 4 * row + row / 2));
    EXPECT_EQ(v.CurrentPage(), 2);
    EXPECT_EQ(v.panelCurrentRow, 4);
    EXPECT_EQ(GetFocus(), v.viewWindow);
    // A click left of B's title closes it (C goes); a click anywhere on "Chapter" (no target) toggles it.
    SendMessageW(v.panelWindow, WM_LBUTTONDOWN, MK_LBUTTON, panel::At(14 + 14 + 10, first + 2 * row + row / 2));
    EXPECT_EQ(panel::Titles(v), (std::vector<std::wstring>{L"Chapter", L" A", L" B", L"End"}));
    EXPECT_EQ(v.CurrentPage(), 2);
    SendMessageW(v.panelWindow, WM_LBUTTONDOWN, MK_LBUTTON, panel::At(200, first + row / 2));
    EXPECT_EQ(panel::Titles(v), (std::vector<std::wstring>{L"Chapter", L"End"}));
    SendMessageW(v.panelWindow, WM_LBUTTONDBLCLK, MK_LBUTTON, panel::At(200, first + row / 2));
    EXPECT_EQ(panel::Titles(v).size(), 4u);

    // On a turned page every entry counts as soon as the page's top passes the line.
    v.GoToPage(0);
    v.RotatePages(1, false);
    v.ScrollTo(0, v.pageTop[0] - CH / 3, true);
    EXPECT_EQ(v.panelCurrentRow, 2); // B, the last row on page 1
    v.ResetRotation();

    // Zoom: the rows follow the new scale (the view is now scrolled sideways too: a lower client).
    v.SetZoomMode(2, 200, nullptr);
    const double s2 = v.PageScale(0);
    const int CH2 = h.Client().cy;
    EXPECT_NE(s2, s);
    v.ScrollTo(0, static_cast<int>(std::ceil(v.pageTop[0] + 400 * s2 - CH2 / 3.0 - 1)), true);
    EXPECT_EQ(v.panelCurrentRow, 2);
    v.ScrollTo(0, static_cast<int>(std::ceil(v.pageTop[0] + 399 * s2 - CH2 / 3.0 - 1)), true);
    EXPECT_EQ(v.panelCurrentRow, 1);

    // Keys the panel does not use go to the host's Lister window.
    MSG msg = KeyPostedToHost(h.host, v.panelWindow, VK_F5, 0x3F0001);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(VK_F5));
    EXPECT_EQ(msg.lParam, 0x3F0001);
}

TEST(ContentsPanel, LongOutlinesScrollWithinTheirRange) {
    pvtest::Harness h(900, 400);
    Viewer& v = *h.v;
    v.Sidebar = true;
    auto* doc = new pvtest::FakeDoc(std::vector<PageSize>(2, PageSize{600, 800}));
    for (int i = 0; i < 20000; ++i) doc->outline.push_back(Item(L"entry", i % 2, false));
    h.Load(doc);
    h.Pump();
    ASSERT_EQ(v.outlineRows.size(), 20000u);
    RECT pc = {};
    GetClientRect(v.panelWindow, &pc);
    const int total = 16 + 20000 * v.theme.rowHeight;
    SCROLLINFO si = {sizeof si, SIF_ALL};
    GetScrollInfo(v.panelWindow, SB_VERT, &si);
    EXPECT_EQ(si.nMax, total - 1);
    EXPECT_EQ(static_cast<int>(si.nPage), pc.bottom);
    // One notch moves three rows; the list stops at its top and at total - client height.
    SendMessageW(v.panelWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(v.panelScroll, 3 * v.theme.rowHeight);
    SendMessageW(v.panelWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, 120 * 5), 0);
    EXPECT_EQ(v.panelScroll, 0);
    SendMessageW(v.panelWindow, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(v.panelScroll, pc.bottom);
    for (int i = 0; i < 200; ++i) SendMessageW(v.panelWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120 * 200)), 0);
    EXPECT_EQ(v.panelScroll, total - pc.bottom);
    RedrawWindow(v.panelWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // Fewer rows (entries closed) keep a panel at its end at its new end.
    doc->outline.resize(100);
    v.RebuildSidebarRows();
    EXPECT_EQ(v.panelScroll, std::max(0, 16 + 100 * v.theme.rowHeight - static_cast<int>(pc.bottom)));
}

// The password box: opened in the middle of the view when the document needs a password; Esc goes
// on to the host; a typed password restarts the load, a wrong one opens the box anew.
TEST(PasswordBox, AsksAgainUntilTheDocumentOpens) {
    pvtest::Harness h(800, 600);
    Viewer& v = *h.v;
    v.path = L"Z:\\no such folder\\locked.pdf";
    auto needsPassword = [&] {
        v.engine = std::make_shared<Engine>();
        v.engine->shared = std::make_shared<EngineShared>();
        EngineShared& s = *v.engine->shared;
        EnterCriticalSection(&s.lock);
        s.load.ok = false;
        s.load.needsPassword = true;
        s.loadReady = true;
        LeaveCriticalSection(&s.lock);
        v.OnWorkerNotify();
    };
    auto type = [&](const wchar_t* text) {
        SetWindowTextW(v.inlineEdit, text);
        SendMessageW(v.inlineEdit, WM_KEYDOWN, VK_RETURN, 0x1C0001);
    };
    needsPassword();
    EXPECT_EQ(v.loadState, LoadPassword);
    EXPECT_FALSE(v.wrongPassword);
    ASSERT_NE(v.inlineEdit, nullptr);
    EXPECT_EQ(v.inlineEditMode, 2);
    EXPECT_EQ(GetParent(v.inlineEdit), v.viewWindow);
    EXPECT_EQ(GetFocus(), v.inlineEdit);
    RECT box = {}, view = {};
    GetWindowRect(v.inlineEdit, &box);
    MapWindowPoints(nullptr, v.viewWindow, reinterpret_cast<POINT*>(&box), 2);
    GetClientRect(v.viewWindow, &view);
    EXPECT_EQ(box.left, (view.right - 260) / 2);
    EXPECT_EQ(box.right, (260 + view.right) / 2);
    EXPECT_EQ(box.top, view.bottom / 2 + 4);
    EXPECT_EQ(box.bottom - box.top, 30);
    EXPECT_NE(GetWindowLongW(v.inlineEdit, GWL_STYLE) & ES_PASSWORD, 0);

    // Esc goes on to the host's Lister window; the box stays.
    MSG msg = KeyPostedToHost(h.host, v.inlineEdit, VK_ESCAPE, 0x10001);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(VK_ESCAPE));
    EXPECT_EQ(msg.lParam, 0x10001);
    ASSERT_NE(v.inlineEdit, nullptr);

    // A wrong password: the load starts again and asks again.
    type(L"wrong");
    EXPECT_EQ(v.inlineEdit, nullptr);
    EXPECT_EQ(v.loadState, LoadPending);
    EXPECT_EQ(v.password, L"wrong");
    EXPECT_TRUE(v.passwordTyped);
    needsPassword();
    EXPECT_TRUE(v.wrongPassword);
    ASSERT_NE(v.inlineEdit, nullptr);
    EXPECT_EQ(GetFocus(), v.inlineEdit);

    // The right one: the document arrives and the view takes the focus.
    type(L"right");
    EXPECT_EQ(v.password, L"right");
    v.engine = std::make_shared<Engine>();
    v.engine->shared = std::make_shared<EngineShared>();
    h.Load(new pvtest::FakeDoc(std::vector<PageSize>(2, PageSize{300, 400})));
    EXPECT_EQ(v.loadState, LoadShown);
    EXPECT_EQ(v.inlineEdit, nullptr);
    EXPECT_EQ(GetFocus(), v.viewWindow);
    EXPECT_FALSE(v.passwordTyped);
}

TEST(InspectChrome, HistoryKeyAndPanelRows) {
    testutil::TempDir dir(L"ich");
    const std::wstring pdf = dir.Write(L"outlined.pdf", chrometest::OutlinedPdf());
    const std::string out =
        testutil::RunProgram(L"\"" + testutil::BuildPath("tools/tavinspect.exe") + L"\" \"" + pdf + L"\"");
    std::wstring key, size;
    ASSERT_TRUE(HistoryKey(pdf, key, size));
    EXPECT_NE(out.find("history-key: " + std::string(key.begin(), key.end()) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("panel-rows: 5\n"
                       "panel-row 1: 0 - Chapter\n"
                       "panel-row 2: 1 1 A\n"
                       "panel-row 3: 1 1 B\n"
                       "panel-row 4: 2 1 C\n"
                       "panel-row 5: 0 3 End\n"),
              std::string::npos)
        << out;
    // A comic has a key but no outline; a file of no known kind has neither.
    const std::wstring text = dir.Write(L"plain.txt", "plain");
    const std::string none = testutil::RunProgram(L"\"" + testutil::BuildPath("tools/tavinspect.exe") + L"\" \"" + text + L"\"");
    EXPECT_EQ(none.find("history-key"), std::string::npos) << none;
}
