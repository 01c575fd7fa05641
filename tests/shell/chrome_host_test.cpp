// The window chrome in the test host: tooltips and buttons, the search box, the go-to box, the
// zoom and rotate menus, the guard around modal loops and the reading-position history.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "shell/history.h"
#include "tests/comic/builders.h"
#include "tests/epub/epubbuild.h"
#include "tests/shell/outline_pdf.h"
#include "tests/support/testutil.h"

namespace {

using testutil::Joined;
using testutil::Has;
using testutil::Utf16File;
using testutil::LinesWith;
using testutil::TempDir;

std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += static_cast<char>(c);
    return s;
}

// A folder with a copy of the plug-in, its settings file and two comics of 12 and 3 pages.
struct Chrome {
    TempDir dir{L"chrome"};
    std::wstring plugin, comic, other;

    Chrome() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        plugin = dir.File(L"Tavilon.wlx64");
        CopyFileW(testutil::BuildPath("Tavilon.wlx64").c_str(), plugin.c_str(), FALSE);
        std::vector<std::pair<std::string, std::string>> pages;
        for (int i = 0; i < 12; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%02d.png", i + 1);
            pages.emplace_back(name, builders::SolidPng(300, 400, 0xFF000000u | (0x101010u * (i + 1))));
        }
        comic = dir.Write(L"twelve.cbz", builders::Zip(pages));
        pages.resize(3);
        other = dir.Write(L"three.cbz", builders::Zip(pages));
    }
    void Settings(const std::wstring& lines) {
        testutil::WriteFileBytes(dir.File(L"Tavilon.ini"), Utf16File(L"[Tavilon]\r\n" + lines));
    }
    std::vector<std::string> Run(const std::wstring& steps, const std::wstring& size = L"1000x700") {
        return testutil::RunHostWith(plugin, L"--size " + size + L" --ini \"" + dir.File(L"wincmd.ini") + L"\" load \"" +
                                                 comic + L"\" settle " + steps);
    }
    std::wstring Setting(const wchar_t* key) const {
        wchar_t buf[256] = L"";
        GetPrivateProfileStringW(L"Tavilon", key, L"<missing>", buf, 256, dir.File(L"Tavilon.ini").c_str());
        return buf;
    }
    std::wstring HistoryFile() const { return dir.File(L"Tavilon_history.ini"); }
    std::vector<std::wstring> HistoryLines() const {
        std::vector<wchar_t> buf(65536, L'\0');
        DWORD n = GetPrivateProfileSectionW(L"History", buf.data(), 65536, HistoryFile().c_str());
        std::vector<std::wstring> lines;
        for (const wchar_t* p = buf.data(); p < buf.data() + n && *p; p += wcslen(p) + 1) lines.push_back(p);
        return lines;
    }
    std::string HistoryLine(const std::wstring& path) const {
        std::wstring key, size;
        if (!HistoryKey(path, key, size)) return "";
        return Narrow(key + L"=") + "%d," + Narrow(size);
    }
};

// The tools of the toolbar tooltip: "ID text" in order.
std::vector<std::string> Tools(const std::vector<std::string>& out) {
    std::vector<std::string> tools;
    for (const std::string& l : LinesWith(out, "tool id=")) {
        if (l.find("window=TavilonMain") == std::string::npos) continue;
        const size_t id = l.find("id=") + 3, text = l.find("text=\"");
        tools.push_back(l.substr(id, l.find(' ', id) - id) + " " + l.substr(text + 6, l.size() - text - 7));
    }
    return tools;
}

// The texts drawn for the two text buttons (counter and zoom) since the last trace began.
std::vector<std::string> Drawn(const std::vector<std::string>& out, const std::string& text) {
    std::vector<std::string> hits;
    for (const std::string& l : LinesWith(out, "event DrawTextW"))
        if (l.size() >= text.size() + 7 && l.compare(l.size() - text.size() - 7, text.size() + 7, "text=\"" + text + "\"") == 0)
            hits.push_back(l);
    return hits;
}

TEST(ChromeHost, TooltipsInEnglishAndGerman) {
    Chrome c;
    c.Settings(L"Search=2\r\nSearchKey=Ctrl+Shift+G\r\nTheme=1\r\nZoomMode=1\r\n");
    auto out = c.Run(L"tools close");
    EXPECT_EQ(Tools(out), (std::vector<std::string>{
                              "1 Show/hide table of contents", "2 Previous page", "3 Page", "4 Next page",
                              "13 Search (Ctrl+Shift+G)", "18 About (F1)", "11 Rotate pages (Ctrl+R / Ctrl+L)",
                              "12 Continuous scrolling (Ctrl+3)", "9 Fit page", "8 Fit width", "7 Zoom in",
                              "6 Zoom level", "5 Zoom out"}))
        << Joined(out);
    c.Settings(L"Search=1\r\nSearchKey=Ctrl+Shift+G\r\nTheme=2\r\nLanguage=de\r\n");
    out = c.Run(L"tools close");
    EXPECT_EQ(Tools(out), (std::vector<std::string>{
                              "1 Inhaltsverzeichnis ein-/ausblenden", "2 Vorherige Seite", "3 Seite",
                              "4 Nächste Seite", "14 Suchbegriff (Eingabe: weiter, Umschalt+Eingabe: zurück)",
                              "15 Vorheriger Treffer", "16 Nächster Treffer", "17 Regulärer Ausdruck", "18 Info (F1)",
                              "10 Seiten abdunkeln", "11 Seiten drehen (Strg+R / Strg+L)", "9 Ganze Seite",
                              "8 Seitenbreite", "7 Vergrößern", "6 Zoomstufe", "5 Verkleinern"}))
        << Joined(out);
}

TEST(ChromeHost, ButtonsCounterZoomAndReleaseElsewhere) {
    Chrome c;
    c.Settings(L"Theme=1\r\nZoomMode=2\r\nZoom=100\r\n");
    // Pressed on "next page", released over "fit page": nothing; a full click turns the page.
    auto out = c.Run(L"trace drawtext on png \"" + c.dir.File(L"a.png") + L"\" drag 167 20 853 20 settle png \"" +
                     c.dir.File(L"b.png") + L"\" toolclick 4 settle png \"" + c.dir.File(L"c.png") + L"\" close");
    ASSERT_EQ(LinesWith(out, "png written").size(), 3u) << Joined(out);
    EXPECT_FALSE(Drawn(out, "1 / 12").empty()) << Joined(out);
    EXPECT_FALSE(Drawn(out, "100 %").empty()) << Joined(out);
    EXPECT_FALSE(Drawn(out, "2 / 12").empty()) << Joined(out);
    // The page turned only once: one position report, after the click; fit page never ran.
    EXPECT_EQ(LinesWith(out, "event percent").size(), 1u) << Joined(out);
    EXPECT_EQ(c.Setting(L"ZoomMode"), L"2");
}

TEST(ChromeHost, SearchBoxOpensMissesAndClearsItsMark) {
    Chrome c;
    c.Settings(L"Search=2\r\nTheme=1\r\n");
    const std::wstring a = c.dir.File(L"a.png"), b = c.dir.File(L"b.png"), d = c.dir.File(L"d.png");
    // The box takes 200 characters; Ctrl+A selects them all and stays in the box.
    auto out = c.Run(L"toolclick 13 settle tools edit char " + std::wstring(250, L'x') + L" edit key ctrl+a char needle " +
                     L"key enter settle png \"" + a + L"\" char s settle png \"" + b +
                     L"\" key enter settle toolclick 17 settle png \"" + d + L"\" key esc settle edit focus close");
    auto edits = LinesWith(out, "edit parent=TavilonMain");
    ASSERT_EQ(edits.size(), 3u) << Joined(out);
    EXPECT_NE(edits[0].find("text=\"\" sel=0,0 visible=1 focus=1"), std::string::npos) << edits[0];
    EXPECT_NE(edits[1].find("text=\"" + std::string(200, 'x') + "\""), std::string::npos) << edits[1];
    EXPECT_NE(edits[2].find("text=\"needles\""), std::string::npos) << edits[2];
    EXPECT_NE(edits[2].find("visible=0"), std::string::npos) << edits[2];
    EXPECT_TRUE(LinesWith(out, "event keydown").empty()) << Joined(out);
    EXPECT_TRUE(Has(out, "focus TavilonView")) << Joined(out);
    EXPECT_EQ(c.Setting(L"SearchRegex"), L"1");

    // The field's border: red after the miss, not after typing, not after the regex switch.
    std::string field;
    for (const std::string& l : LinesWith(out, "tool id=14 ")) field = l;
    ASSERT_FALSE(field.empty()) << Joined(out);
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(field.c_str() + field.find("rect=") + 5, "%d,%d,%d,%d", &left, &top, &right, &bottom), 4);
    auto redBorder = [&](const std::wstring& png) {
        testutil::Image img;
        if (!testutil::ReadImage(png, img)) return -1;
        int red = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < left + 6; ++x) red += img.At(x, y) == 0xCC4040u;
        return red;
    };
    EXPECT_GT(redBorder(a), 5);
    EXPECT_EQ(redBorder(b), 0);
    EXPECT_EQ(redBorder(d), 0);
}

TEST(ChromeHost, GoToBox) {
    Chrome c;
    c.Settings(L"Theme=1\r\n");
    auto out = c.Run(L"focus key ctrl+g settle edit char 12 key enter settle trace drawtext on png \"" +
                     c.dir.File(L"a.png") + L"\" trace drawtext off toolclick 3 settle edit char 3 click 500 400 settle " +
                     L"trace drawtext on png \"" + c.dir.File(L"b.png") + L"\" trace drawtext off edit focus toolclick 3 " +
                     L"settle char " + std::wstring(200, L'9') + L" key enter settle trace drawtext on png \"" +
                     c.dir.File(L"c.png") + L"\" close");
    auto edits = LinesWith(out, "edit parent=TavilonMain");
    ASSERT_EQ(edits.size(), 2u) << Joined(out);
    EXPECT_NE(edits[0].find("text=\"1\" sel=0,1 visible=1 focus=1"), std::string::npos) << edits[0];
    EXPECT_NE(edits[1].find("text=\"12\" sel=0,2 visible=1 focus=1"), std::string::npos) << edits[1];
    EXPECT_GE(Drawn(out, "12 / 12").size(), 3u) << Joined(out); // after Enter, the cancelled box, 200 digits
    EXPECT_TRUE(Drawn(out, "3 / 12").empty()) << Joined(out);    // the click elsewhere cancelled
    EXPECT_TRUE(Has(out, "focus TavilonView")) << Joined(out);
}

TEST(ChromeHost, ZoomAndRotateMenus) {
    Chrome c;
    c.Settings(L"Theme=1\r\nZoomMode=1\r\n");
    auto out = c.Run(L"answer menu 500 toolclick 6 settle trace drawtext on png \"" + c.dir.File(L"a.png") +
                     L"\" trace drawtext off toolclick 11 settle answer menu 118 toolclick 11 settle toolclick 11 settle close");
    auto menus = LinesWith(out, "event menu x=");
    ASSERT_EQ(menus.size(), 4u) << Joined(out);
    auto items = LinesWith(out, "event menu-item");
    // The zoom menu: 14 steps, a separator, fit width and fit page (checked in fit-page mode).
    ASSERT_GE(items.size(), 17u) << Joined(out);
    EXPECT_EQ(items[0], "event menu-item depth=0 id=210 text=\"10 %\"");
    EXPECT_EQ(items[13], "event menu-item depth=0 id=1000 text=\"800 %\"");
    EXPECT_EQ(items[14], "event menu-item depth=0 separator");
    EXPECT_EQ(items[15], "event menu-item depth=0 id=103 text=\"Fit width\\tCtrl+1\"");
    EXPECT_EQ(items[16], "event menu-item depth=0 id=104 checked text=\"Fit page\\tCtrl+2\"");
    EXPECT_FALSE(Drawn(out, "300 %").empty()) << Joined(out);
    EXPECT_EQ(c.Setting(L"Zoom"), L"300");
    EXPECT_EQ(c.Setting(L"ZoomMode"), L"2");
    // The rotate menu: "Reset rotation" grey until a page is turned.
    auto resets = std::vector<std::string>();
    for (const std::string& l : items)
        if (l.find("id=122") != std::string::npos) resets.push_back(l);
    ASSERT_EQ(resets.size(), 3u) << Joined(out);
    EXPECT_EQ(resets[0], "event menu-item depth=0 id=122 grey text=\"Reset rotation\"");
    EXPECT_EQ(resets[1], resets[0]);
    EXPECT_EQ(resets[2], "event menu-item depth=0 id=122 text=\"Reset rotation\"");
}

TEST(ChromeHost, ListerDestroyedDuringAMenu) {
    Chrome c;
    c.Settings(L"Theme=1\r\n");
    DWORD code = 1;
    auto out = testutil::RunHostWith(c.plugin, L"--ini \"" + c.dir.File(L"wincmd.ini") + L"\" load \"" + c.comic +
                                                   L"\" settle answer menu destroy 500 toolclick 6 settle tree unload",
                                     &code);
    EXPECT_TRUE(Has(out, "event menu destroys the lister")) << Joined(out);
    EXPECT_TRUE(Has(out, "unload 1")) << Joined(out);
    EXPECT_EQ(code, 0u) << Joined(out);
    // The chosen zoom was never applied: the record was gone.
    EXPECT_NE(c.Setting(L"Zoom"), L"300");
}

TEST(ChromeHost, ReadingPositionHistory) {
    Chrome c;
    c.Settings(L"Theme=1\r\n");
    const std::string line = c.HistoryLine(c.comic);
    char want[128];
    std::snprintf(want, sizeof want, line.c_str(), 5);
    // Page 6 and close: written at once.
    auto out = c.Run(L"focus key ctrl+g char 6 key enter settle close");
    auto lines = c.HistoryLines();
    ASSERT_FALSE(lines.empty()) << Joined(out);
    EXPECT_EQ(Narrow(lines[0]), want);
    // Reopened on page 6, also after going to another file and back.
    out = c.Run(L"trace drawtext on png \"" + c.dir.File(L"a.png") + L"\" next \"" + c.other + L"\" settle next \"" +
                c.comic + L"\" settle png \"" + c.dir.File(L"b.png") + L"\" close");
    const auto nexts = LinesWith(out, "next ");
    ASSERT_EQ(nexts, (std::vector<std::string>{"next 0", "next 0"})) << Joined(out);
    // Counters drawn before the first "next", between the two and after the second.
    std::vector<std::string> counters[3];
    int part = 0;
    for (const std::string& l : out) {
        if (l == "next 0") ++part;
        else if (l.rfind("event DrawTextW rect=86,", 0) == 0) counters[part].push_back(l.substr(l.find("text=")));
    }
    for (int i : {0, 2}) {
        ASSERT_FALSE(counters[i].empty()) << Joined(out);
        EXPECT_EQ(counters[i].back(), "text=\"6 / 12\"") << i << "\n" << Joined(out);
    }
    ASSERT_FALSE(counters[1].empty()) << Joined(out);
    EXPECT_EQ(counters[1].back(), "text=\"1 / 3\"") << Joined(out); // the other file has no position
    // The write comes about 2 s after the last move, not at once.
    const std::string before = want;
    std::snprintf(want, sizeof want, line.c_str(), 8);
    out = c.Run(L"focus key ctrl+g char 9 key enter settle cat \"" + c.HistoryFile() + L"\" filehas \"" +
                c.HistoryFile() + L"\" " + std::wstring(want, want + std::strlen(want)) + L" cat \"" + c.HistoryFile() +
                L"\" close");
    auto cats = LinesWith(out, "cat ");
    auto inFile = [&](const std::string& l) {
        for (const auto& x : cats)
            if (x.find(l) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(inFile(before)) << Joined(out);
    EXPECT_TRUE(inFile(want)) << Joined(out);
    EXPECT_EQ(Narrow(c.HistoryLines()[0]), want);
    // Page 1 and close remove the line; with RememberPage=0 the file is left alone.
    out = c.Run(L"key home settle close");
    for (const auto& l : c.HistoryLines()) EXPECT_NE(Narrow(l).substr(0, 17), std::string(want).substr(0, 17));
    testutil::WriteFileBytes(c.HistoryFile(), "[History]\r\nGARBAGE\r\n=\r\n" + std::string(want) + "\r\n");
    c.Settings(L"Theme=1\r\nRememberPage=0\r\n");
    out = c.Run(L"trace drawtext on png \"" + c.dir.File(L"c.png") + L"\" key end settle close");
    EXPECT_FALSE(Drawn(out, "1 / 12").empty()) << Joined(out);
    EXPECT_EQ(testutil::ReadFileBytes(c.HistoryFile()), "[History]\r\nGARBAGE\r\n=\r\n" + std::string(want) + "\r\n");
}

TEST(ChromeHost, DamagedHistoryFiles) {
    Chrome c;
    // A folder, then a foreign INI far larger than the section buffer.
    c.Settings(L"Theme=1\r\nHistoryFile=" + c.dir.path() + L"\r\n");
    auto out = c.Run(L"focus key ctrl+g char 6 key enter settle close");
    EXPECT_TRUE(Has(out, "close gone")) << Joined(out);
    // 150 lines of 600 characters: the section does not fit the 65,536 characters read.
    std::string huge = "[Other]\r\nx=1\r\n[History]\r\n";
    for (int i = 0; i < 150; ++i) huge += "GARBAGE" + std::to_string(1000 + i) + "=" + std::string(585, 'x') + "END\r\n";
    huge += "[After]\r\ny=2\r\n";
    const std::wstring foreign = c.dir.Write(L"foreign.ini", huge);
    c.Settings(L"Theme=1\r\nHistoryFile=foreign.ini\r\n");
    out = c.Run(L"focus key ctrl+g char 6 key enter settle close");
    EXPECT_TRUE(Has(out, "close gone")) << Joined(out);
    std::vector<wchar_t> buf(1 << 20, L'\0');
    const DWORD n = GetPrivateProfileSectionW(L"History", buf.data(), 1 << 20, foreign.c_str());
    std::vector<std::wstring> lines;
    for (const wchar_t* p = buf.data(); p < buf.data() + n && *p; p += wcslen(p) + 1) lines.push_back(p);
    ASSERT_GT(lines.size(), 50u);
    ASSERT_LT(lines.size(), 150u);
    char want[128];
    std::snprintf(want, sizeof want, c.HistoryLine(c.comic).c_str(), 5);
    EXPECT_EQ(Narrow(lines[0]), want);
    // Every line written back is whole: none was cut at the end of the buffer.
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), 11u + 1 + 585 + 3) << i;
        EXPECT_EQ(lines[i].substr(lines[i].size() - 3), L"END") << i;
    }
    wchar_t other[8] = L"";
    GetPrivateProfileStringW(L"After", L"y", L"", other, 8, foreign.c_str());
    EXPECT_STREQ(other, L"2");
}

// ---- PDFs through the PDF API stand-in ----

// One "scroll" line of a window class: min, max, page and position (all -1 when missing).
struct ScrollLine {
    int min = -1, max = -1, page = -1, pos = -1;
};
ScrollLine LastScroll(const std::vector<std::string>& out, const std::string& cls) {
    ScrollLine s;
    for (const std::string& l : LinesWith(out, "scroll " + cls + " "))
        std::sscanf(l.c_str() + cls.size() + 8, "min=%d max=%d page=%d pos=%d", &s.min, &s.max, &s.page, &s.pos);
    return s;
}

// The outlined PDF (tests/shell/outline_pdf.h): "Chapter", " A", " B", "  C", "End". At a fixed 100 %
// a point is 96 / 72 pixels, so A, B and C lie 133, 533 and 933 pixels below the top of page 1.
TEST(ChromeHost, ContentsPanelOfAPdf) {
    Chrome c;
    c.Settings(L"Theme=1\r\nSidebar=1\r\nZoomMode=2\r\nZoom=100\r\n");
    const std::wstring pdf = c.dir.Write(L"outlined.pdf", chrometest::OutlinedPdf());
    auto run = [&](const std::wstring& steps) {
        return testutil::RunHostWith(c.plugin, L"--size 1000x700 --ini \"" + c.dir.File(L"wincmd.ini") +
                                                   L"\" trace drawtext on load \"" + pdf + L"\" drawn \"1 / 3\" " + steps);
    };
    // Shown left of the view at min(1000 / 3, 270) pixels, below the 40-pixel toolbar, titles drawn.
    auto out = run(L"tree scroll key f5 TavilonSide settle close");
    EXPECT_TRUE(Has(out, "window depth=1 class=TavilonSide parent=TavilonMain x=0 y=40 w=270 h=660 visible=1"))
        << Joined(out);
    for (const char* title : {"Chapter", "A", "B", "C", "End"})
        EXPECT_FALSE(Drawn(out, title).empty()) << title << "\n" << Joined(out);
    // 8 above the rows, 8 below, five rows: the row height follows from the range.
    const ScrollLine side = LastScroll(out, "TavilonSide");
    EXPECT_EQ(side.min, 0);
    EXPECT_EQ(side.page, side.max + 1); // the system caps the page at the range
    ASSERT_EQ((side.max + 1 - 16) % 5, 0) << side.max;
    const int row = (side.max + 1 - 16) / 5;
    ASSERT_GT(row, 10);
    // F5 is no key of the panel's: it reaches the host's Lister window.
    EXPECT_EQ(LinesWith(out, "event keydown wparam=0x74").size(), 1u) << Joined(out);

    // The current row carries the accent bar at x 6-9 on its fill (a hovered row has the fill alone);
    // the rows' centres in the Lister window.
    auto rowY = [&](int i) { return 40 + 8 + i * row + row / 2; };
    auto current = [&](const std::wstring& png) {
        testutil::Image img;
        if (!testutil::ReadImage(png, img)) return -2;
        int found = -1;
        for (int i = 0; i < 5; ++i)
            if (img.At(7, rowY(i)) != img.At(12, rowY(i))) found = found == -1 ? i : -3;
        return found;
    };
    // The view's scroll line: position and client height; "line" is the height read at one third.
    auto expectedRow = [&](const ScrollLine& view, int pageTop, double scale) {
        const double line = view.pos + view.page / 3.0 + 1;
        int r = -1;
        const double ys[] = {100, 400, 700};
        for (int i = 0; i < 3; ++i)
            if (line >= pageTop + ys[i] * scale) r = i + 1;
        return r;
    };

    // A click on "A" goes to it, 8 pixels above its target; wheel notches move the line past B,
    // then C; a click on "End" turns to page 3; the chevron of "B" closes it.
    std::wstring steps = L"click 150 " + std::to_wstring(rowY(1)) + L" settle scroll png \"" + c.dir.File(L"p0.png") +
                         L"\" ";
    for (int i = 1; i <= 4; ++i)
        steps += L"wheel -240 600 300 settle scroll png \"" + c.dir.File(L"p" + std::to_wstring(i) + L".png") + L"\" ";
    steps += L"click 150 " + std::to_wstring(rowY(4)) + L" settle png \"" + c.dir.File(L"p5.png") + L"\" click 36 " +
             std::to_wstring(rowY(2)) + L" settle scroll focus close";
    out = run(steps);
    std::vector<ScrollLine> views;
    for (const std::string& l : LinesWith(out, "scroll TavilonView ")) {
        ScrollLine s;
        std::sscanf(l.c_str() + 19, "min=%d max=%d page=%d pos=%d", &s.min, &s.max, &s.page, &s.pos);
        views.push_back(s);
    }
    ASSERT_EQ(views.size(), 6u) << Joined(out);
    // The click on A put its target 8 pixels below the top: page 1 begins 133 - 8 above that.
    const int pageTop = views[0].pos - (133 - 8);
    EXPECT_GT(pageTop, 0);
    EXPECT_LT(pageTop, 40);
    EXPECT_EQ(current(c.dir.File(L"p0.png")), 1);
    std::vector<int> seen;
    for (int i = 1; i <= 4; ++i) {
        const int want = expectedRow(views[static_cast<size_t>(i)], pageTop, 96.0 / 72);
        EXPECT_EQ(current(c.dir.File(L"p" + std::to_wstring(i) + L".png")), want)
            << i << "\n" << Joined(LinesWith(out, "scroll TavilonView"));
        seen.push_back(want);
    }
    EXPECT_GT(views[4].pos, views[0].pos);
    EXPECT_EQ(seen.back(), 3) << "the wheel did not move the line past C";
    EXPECT_NE(std::find(seen.begin(), seen.end(), 2), seen.end()) << "the line never stopped between B and C";
    EXPECT_EQ(current(c.dir.File(L"p5.png")), 4);
    EXPECT_FALSE(Drawn(out, "3 / 3").empty()) << Joined(out);
    // Four rows after the chevron: C went; the view has the focus.
    EXPECT_EQ(LastScroll(out, "TavilonSide").max, 16 + 4 * row - 1) << Joined(out);
    EXPECT_TRUE(Has(out, "focus TavilonView")) << Joined(out);

    // Zoom: at the top of page 1, at 100 % only A has passed the line; at 25 % (A, B and C 33, 133
    // and 233 pixels below the page's top) the line passes B too.
    out = run(L"key home settle scroll png \"" + c.dir.File(L"z0.png") + L"\" answer menu 225 toolclick 6 settle scroll png \"" +
              c.dir.File(L"z1.png") + L"\" close");
    views.clear();
    for (const std::string& l : LinesWith(out, "scroll TavilonView ")) {
        ScrollLine s;
        std::sscanf(l.c_str() + 19, "min=%d max=%d page=%d pos=%d", &s.min, &s.max, &s.page, &s.pos);
        views.push_back(s);
    }
    ASSERT_EQ(views.size(), 2u) << Joined(out);
    EXPECT_EQ(views[0].pos, 0);
    EXPECT_EQ(current(c.dir.File(L"z0.png")), expectedRow(views[0], pageTop, 96.0 / 72));
    EXPECT_EQ(current(c.dir.File(L"z0.png")), 1);
    EXPECT_FALSE(Drawn(out, "25 %").empty()) << Joined(out);
    const int z1 = expectedRow(views[1], pageTop, 0.25 * 96 / 72);
    EXPECT_GT(z1, 1) << Joined(LinesWith(out, "scroll TavilonView"));
    EXPECT_EQ(current(c.dir.File(L"z1.png")), z1);
}

// An encrypted PDF (qpdf, user password "user"): the password box in the middle of the view, Esc
// on to the host, a wrong password asks again, the right one opens the document, the view focused.
TEST(ChromeHost, PasswordPdf) {
    Chrome c;
    c.Settings(L"Theme=1\r\n");
    const std::wstring locked = testutil::BuildPath("pdf-fixtures/r3.pdf");
    auto out = testutil::RunHostWith(c.plugin, L"--size 1000x700 --ini \"" + c.dir.File(L"wincmd.ini") +
                                                   L"\" trace drawtext on load \"" + locked +
                                                   L"\" drawn password edit focus key esc await 1 \"event keydown wparam=0x1b\" char nope key enter " +
                                                   L"drawn Wrong edit char user key enter drawn \"1 / 1\" edit focus close");
    auto edits = LinesWith(out, "edit parent=TavilonView");
    ASSERT_EQ(edits.size(), 2u) << Joined(out);
    // A box 260 wide, 30 high, in a view of 1000 x 660: (1000 - 260) / 2 = 370, (260 + 1000) / 2 = 630,
    // its top 660 / 2 + 4.
    EXPECT_NE(edits[0].find("text=\"\" sel=0,0 visible=1 focus=1 rect=370,334,630,364"), std::string::npos)
        << edits[0];
    EXPECT_NE(edits[1].find("text=\"\" sel=0,0 visible=1 focus=1 rect=370,334,630,364"), std::string::npos)
        << edits[1];
    EXPECT_EQ(LinesWith(out, "event keydown wparam=0x1b").size(), 1u) << Joined(out);
    auto focus = LinesWith(out, "focus ");
    ASSERT_EQ(focus.size(), 2u) << Joined(out);
    EXPECT_EQ(focus[0], "focus Edit");
    EXPECT_EQ(focus[1], "focus TavilonView");
    EXPECT_EQ(LinesWith(out, "drawn yes").size(), 3u) << Joined(out); // the fixture has one page
}

// A PDF whose renderer takes 3 s to load: 300 ms after the load began the view shows "Loading…" in
// its middle, and the pages replace it once they arrive.
TEST(ChromeHost, LoadingTextWhileAPdfLoads) {
    Chrome c;
    c.Settings(L"Theme=1\r\n");
    const std::wstring pdf = c.dir.Write(L"slow.pdf", chrometest::OutlinedPdf() + "%StandIn-Delay: 3000\n");
    auto out = testutil::RunHostWith(c.plugin, L"--size 1000x700 --ini \"" + c.dir.File(L"wincmd.ini") +
                                                   L"\" trace timers on trace drawtext on load \"" + pdf +
                                                   L"\" focus drawn Loading… focus drawn \"1 / 3\" focus "
                                                   L"wait 500 close");
    // The load starts timer 2 of 300 ms, which turns the text on.
    EXPECT_EQ(LinesWith(out, "event SetTimer id=2 "), std::vector<std::string>{"event SetTimer id=2 ms=300"})
        << Joined(out);
    // The output in parts, split at the "focus" lines: until "Loading…", until the pages, after them.
    std::vector<std::vector<std::string>> parts(1);
    for (const std::string& l : out) {
        if (l.rfind("focus ", 0) == 0) parts.emplace_back();
        else parts.back().push_back(l);
    }
    ASSERT_EQ(parts.size(), 4u) << Joined(out);
    EXPECT_TRUE(Has(parts[1], "drawn yes")) << Joined(out);
    const auto loading = Drawn(parts[1], "Loading…");
    ASSERT_FALSE(loading.empty()) << Joined(out);
    // Centred in the view below the toolbar (1000 x 660 at y 40): one line across the whole client.
    EXPECT_NE(loading[0].find("rect=0,0,1000,660 "), std::string::npos) << loading[0];
    EXPECT_TRUE(Drawn(parts[1], "1 / 3").empty()) << Joined(out);
    EXPECT_TRUE(Has(parts[2], "drawn yes")) << Joined(out);
    EXPECT_TRUE(Drawn(parts[3], "Loading…").empty()) << Joined(out);
    EXPECT_TRUE(Drawn(parts[2], "Loading…").size() <= 1) << Joined(out); // at most a paint already under way
}

// The next file a PDF whose pages take 5 s to arrive: the previous file's contents panel and buttons
// go at once, before the outcome. After a PDF with an outline, and after a book with a table of
// contents (whose toolbar lacks the page buttons).
TEST(ChromeHost, PreviousPanelAndButtonsGoWhileAPdfLoads) {
    Chrome c;
    c.Settings(L"Theme=1\r\nSidebar=1\r\nZoomMode=1\r\n");
    using namespace epubtest;
    const std::string opf = Package("<dc:title>T</dc:title>",
                                    Item("a", "a.xhtml") + Item("b", "b.xhtml") + Item("ncx", "toc.ncx", "application/x-dtbncx+xml"),
                                    Ref("a") + Ref("b"), " toc=\"ncx\"");
    const std::wstring book = c.dir.Write(
        L"toc.epub", Book(opf, {{"OEBPS/a.xhtml", Xhtml("<p>One.</p>")},
                                {"OEBPS/b.xhtml", Xhtml("<p>Two.</p>")},
                                {"OEBPS/toc.ncx", Ncx(NavPoint("One", "a.xhtml") + NavPoint("Two", "b.xhtml"))}}));
    const std::wstring outlined = c.dir.Write(L"outlined.pdf", chrometest::OutlinedPdf());
    const std::wstring slow = c.dir.Write(L"slow.pdf", chrometest::OutlinedPdf() + "%StandIn-Delay: 5000\n");
    // Each first file is shown until a row of its contents panel is drawn.
    const std::pair<std::wstring, const wchar_t*> firsts[] = {{outlined, L"End"}, {book, L"Two"}};
    for (const auto& [first, row] : firsts) {
        SCOPED_TRACE(first == book ? "book" : "pdf");
        auto out = testutil::RunHostWith(c.plugin, L"--size 1000x700 --ini \"" + c.dir.File(L"wincmd.ini") +
                                                       L"\" load \"" + first + L"\" drawn " + row + L" tree next \"" +
                                                       slow + L"\" tree tools close");
        const auto panels = LinesWith(out, "window depth=1 class=TavilonSide ");
        ASSERT_EQ(panels.size(), 2u) << Joined(out);
        EXPECT_NE(panels[0].find(" visible=1"), std::string::npos) << Joined(out);
        EXPECT_NE(panels[1].find(" visible=0"), std::string::npos) << Joined(out);
        const auto views = LinesWith(out, "window depth=1 class=TavilonView ");
        ASSERT_EQ(views.size(), 2u) << Joined(out);
        EXPECT_NE(views[1].find(" x=0 y=40 w=1000 h=660 "), std::string::npos) << Joined(out);
        const auto tools = Tools(out);
        for (const char* tool : {"9 Fit page", "11 Rotate pages (Ctrl+R / Ctrl+L)", "12 Continuous scrolling (Ctrl+3)"})
            EXPECT_NE(std::find(tools.begin(), tools.end(), tool), tools.end()) << tool << "\n" << Joined(out);
        EXPECT_FALSE(Has(out, "drawn no")) << Joined(out);
    }
}

} // namespace
