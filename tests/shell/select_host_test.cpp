// Selection, search and the context menu through the test host: a comic and PDFs with text,
// made by the tests' writers, opened through the PDF API stand-in.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/comic/builders.h"
#include "tests/pdf/pdf_test_util.h"
#include "tests/support/testutil.h"

namespace {

using testutil::Has;
using testutil::Joined;
using testutil::LinesWith;
using testutil::TempDir;
using testutil::Utf16File;

// Two pages of text in Helvetica: "Hello world" and "Second page".
std::string TextPdf() {
    pdftest::PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    const std::string resources = "/Resources << /Font << /F1 7 0 R >> >>";
    w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R " + resources + " >>");
    w.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R " + resources + " >>");
    w.Stream(5, "", "BT /F1 24 Tf 72 700 Td (Hello world) Tj ET");
    w.Stream(6, "", "BT /F1 24 Tf 72 700 Td (Second page) Tj ET");
    w.Object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.ClassicXref("/Size 8 /Root 1 0 R");
    return w.data;
}

// Four pages: two lines on page 1, nothing on page 2, one line each on pages 3 and 4. Page 1's left half
// links to a web address, its right half to page 3.
std::string LinkedPdf() {
    pdftest::PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R 7 0 R] /Count 4 >>");
    w.Object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ";
    const std::string resources = "/Resources << /Font << /F1 3 0 R >> >> >>";
    w.Object(4, page + "/Contents 8 0 R /Annots [11 0 R 12 0 R] " + resources);
    w.Object(5, page + ">>");
    w.Object(6, page + "/Contents 9 0 R " + resources);
    w.Object(7, page + "/Contents 10 0 R " + resources);
    w.Stream(8, "", "BT /F1 24 Tf 72 700 Td (First line) Tj 0 -40 Td (Second line) Tj ET");
    w.Stream(9, "", "BT /F1 24 Tf 72 700 Td (Third page) Tj ET");
    w.Stream(10, "", "BT /F1 24 Tf 72 700 Td (Last words) Tj ET");
    w.Object(11, "<< /Type /Annot /Subtype /Link /Rect [0 0 306 792] /A << /S /URI /URI (http://example.org/a b) >> >>");
    w.Object(12, "<< /Type /Annot /Subtype /Link /Rect [306 0 612 792] /Dest [6 0 R /XYZ 0 792 0] >>");
    w.ClassicXref("/Size 13 /Root 1 0 R");
    return w.data;
}

struct Files {
    TempDir dir{L"select"};
    std::wstring plugin, comic, pdf, linked;
    Files() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        plugin = dir.File(L"Tavilon.wlx64");
        CopyFileW(testutil::BuildPath("Tavilon.wlx64").c_str(), plugin.c_str(), FALSE);
        comic = dir.Write(L"three.cbz", builders::Zip({{"1.png", builders::SolidPng(300, 400, 0xFF808080u)},
                                                       {"2.png", builders::SolidPng(300, 400, 0xFF808080u)}}));
        pdf = dir.Write(L"text.pdf", TextPdf());
        linked = dir.Write(L"linked.pdf", LinkedPdf());
    }
    void Settings(const std::wstring& lines) {
        testutil::WriteFileBytes(dir.File(L"Tavilon.ini"), Utf16File(L"[Tavilon]\r\n" + lines));
    }
    std::wstring Setting(const wchar_t* key) const {
        wchar_t buf[64] = L"";
        GetPrivateProfileStringW(L"Tavilon", key, L"<missing>", buf, 64, dir.File(L"Tavilon.ini").c_str());
        return buf;
    }
    std::vector<std::string> Run(const std::wstring& file, const std::wstring& steps) {
        return testutil::RunHostWith(plugin, L"--ini \"" + dir.File(L"wincmd.ini") + L"\" load \"" + file +
                                                 L"\" settle " + steps);
    }
};

std::vector<std::string> Items(const std::vector<std::string>& out) { return LinesWith(out, "event menu-item"); }

// The items of each menu opened, in order.
std::vector<std::vector<std::string>> Menus(const std::vector<std::string>& out) {
    std::vector<std::vector<std::string>> menus;
    for (const std::string& l : out) {
        if (l.rfind("event menu x=", 0) == 0) menus.emplace_back();
        else if (l.rfind("event menu-item", 0) == 0 && !menus.empty()) menus.back().push_back(l);
    }
    return menus;
}

} // namespace

TEST(SelectHost, ContextMenuOfAComic) {
    Files f;
    f.Settings(L"Theme=7\r\n");
    auto out = f.Run(f.comic, L"answer menu 112 rclick 500 300 settle close");
    auto items = Items(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=0 id=100 grey text=\"Copy\\tCtrl+C\"")) << Joined(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=0 id=101 grey text=\"Select all\\tCtrl+A\"")) << Joined(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=0 id=123 grey text=\"Text cursor\\tCtrl+K\"")) << Joined(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=0 id=102 text=\"Go to page…\\tCtrl+G\"")) << Joined(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=0 id=116 grey text=\"Back\\tAlt+←\"")) << Joined(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=1 id=113 checked text=\"Like Total Commander\"")) << Joined(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=1 id=122 grey text=\"Reset\"")) << Joined(out);
    // Light: the dark-page items are grey but keep their marks.
    EXPECT_TRUE(Has(items, "event menu-item depth=1 id=109 grey checked text=\"Darken pages\\tCtrl+D\"")) << Joined(out);
    for (const std::string& l : items) {
        EXPECT_EQ(l.find("id=108 "), std::string::npos) << l; // no outline: no contents item
        EXPECT_EQ(l.find("id=114 "), std::string::npos) << l; // no link under the point
    }
    EXPECT_EQ(f.Setting(L"Theme"), L"2");
    // Dark now: the page items are available; the layout item hides the toolbar.
    out = f.Run(f.comic, L"answer menu 302 rclick 500 300 settle tree close");
    items = Items(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=1 id=112 checked text=\"Dark\"")) << Joined(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=1 id=109 checked text=\"Darken pages\\tCtrl+D\"")) << Joined(out);
    EXPECT_EQ(f.Setting(L"Buttons"), L"0");
    // The Lister destroyed while the menu is open: the choice is dropped, nothing crashes.
    DWORD code = 1;
    out = testutil::RunHostWith(f.plugin, L"--ini \"" + f.dir.File(L"wincmd.ini") + L"\" load \"" + f.comic +
                                              L"\" settle answer menu destroy 111 rclick 500 300 settle unload",
                                &code);
    EXPECT_TRUE(Has(out, "event menu destroys the lister")) << Joined(out);
    EXPECT_EQ(code, 0u) << Joined(out);
    EXPECT_EQ(f.Setting(L"Theme"), L"2");
    // Ctrl+K on a comic beeps and stores nothing.
    out = f.Run(f.comic, L"focus key ctrl+k settle close");
    EXPECT_EQ(LinesWith(out, "event MessageBeep").size(), 1u) << Joined(out);
    EXPECT_EQ(f.Setting(L"TextCursor"), L"0");
}

TEST(SelectHost, TextPdfSearchCopyAndMenu) {
    Files f;
    f.Settings(L"Theme=1\r\n");
    auto out = f.Run(f.pdf, L"drawn \"1 / 2\" command 3 0 command 1 0 clipboard search Second 0 search Second 1 "
                            L"key ctrl+c TavilonView clipboard search nothing 0 search hello 2 search hello 1 focus key ctrl+k settle "
                            L"answer menu 0 rclick 500 300 settle close");
    auto clips = LinesWith(out, "clipboard ");
    ASSERT_EQ(clips.size(), 2u) << Joined(out);
    EXPECT_EQ(clips[0], "clipboard \"Hello world\\r\\nSecond page\"") << Joined(out);
    EXPECT_EQ(clips[1], "clipboard \"Second\"") << Joined(out);
    // After select-all a search goes on from the selection's end; "find first" starts anew.
    EXPECT_EQ(LinesWith(out, "search "), (std::vector<std::string>{"search 1", "search 0", "search 1", "search 1", "search 0"}))
        << Joined(out);
    EXPECT_TRUE(LinesWith(out, "event keydown").empty()) << Joined(out);
    EXPECT_EQ(f.Setting(L"TextCursor"), L"1");
    auto items = Items(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=0 id=100 text=\"Copy\\tCtrl+C\"")) << Joined(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=0 id=123 checked text=\"Text cursor\\tCtrl+K\"")) << Joined(out);
}

TEST(SelectHost, InspectFindsEveryHit) {
    Files f;
    auto run = [&](const std::wstring& options) {
        return testutil::RunProgram(L"\"" + testutil::BuildPath("tools/tavinspect.exe") + L"\" \"" + f.pdf + L"\" " +
                                    options);
    };
    std::string out = run(L"--find e");
    EXPECT_NE(out.find("find 1: 1 1 1\nfind 2: 2 1 1\nfind 3: 2 10 1\nfind-end: not-found\n"), std::string::npos) << out;
    out = run(L"--find E --flags 10"); // backwards, match case: none
    EXPECT_NE(out.find("find-end: not-found\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("find 1:"), std::string::npos) << out;
    out = run(L"--find [e] --flags 24"); // backwards, regular expression
    EXPECT_NE(out.find("find 1: 2 10 1\nfind 2: 2 1 1\nfind 3: 1 1 1\nfind-end: not-found\n"), std::string::npos) << out;
    out = run(L"--find ( --flags 16");
    EXPECT_NE(out.find("find-end: aborted\n"), std::string::npos) << out;
    // A comic has no text.
    out = testutil::RunProgram(L"\"" + testutil::BuildPath("tools/tavinspect.exe") + L"\" \"" + f.comic + L"\" --find e");
    EXPECT_NE(out.find("find-end: not-found\n"), std::string::npos) << out;
}

// The search box over the text PDF: Enter goes from hit to hit and wraps to the start, Shift+Enter
// wraps to the end; the counter follows the hits. A bad regular expression marks the box red.
TEST(SelectHost, SearchBoxWrapsBothWays) {
    Files f;
    f.Settings(L"Theme=1\r\nSearch=2\r\nZoomMode=0\r\n");
    auto out = f.Run(f.pdf, L"drawn \"1 / 2\" trace drawtext on toolclick 13 settle char e key enter settle key enter "
                            L"settle key enter settle key enter settle key shift+enter settle close");
    // The counters drawn, repeats folded: page 1 (first hit), 2 (second and third), 1 (wrapped),
    // 2 (backwards, wrapped to the end).
    std::vector<std::string> counters;
    for (const std::string& l : LinesWith(out, "event DrawTextW")) {
        const size_t at = l.find("text=\"");
        const std::string text = l.substr(at + 6, l.size() - at - 7);
        if (text.size() == 5 && text.substr(1) == " / 2" && (counters.empty() || counters.back() != text))
            counters.push_back(text);
    }
    EXPECT_EQ(counters, (std::vector<std::string>{"1 / 2", "2 / 2", "1 / 2", "2 / 2"})) << Joined(out);
    EXPECT_TRUE(LinesWith(out, "event keydown").empty()) << Joined(out);

    f.Settings(L"Theme=1\r\nSearch=2\r\nSearchRegex=1\r\n");
    const std::wstring png = f.dir.File(L"red.png");
    out = f.Run(f.pdf, L"drawn \"1 / 2\" toolclick 13 settle char ( key enter settle tools png \"" + png + L"\" close");
    std::string field;
    for (const std::string& l : LinesWith(out, "tool id=14 ")) field = l;
    ASSERT_FALSE(field.empty()) << Joined(out);
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(field.c_str() + field.find("rect=") + 5, "%d,%d,%d,%d", &left, &top, &right, &bottom), 4);
    testutil::Image img;
    ASSERT_TRUE(testutil::ReadImage(png, img));
    int red = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < left + 6; ++x) red += img.At(x, y) == 0xCC4040u; // RGB 204, 64, 64
    EXPECT_GT(red, 5);
}

// Over a web link the menu starts with "Open link" and "Copy link address", over a link to a page with
// "Go to target" alone; each does what it says.
TEST(SelectHost, ContextMenuOverLinks) {
    Files f;
    f.Settings(L"Theme=1\r\nZoomMode=0\r\n");
    auto out = f.Run(f.linked, L"drawn \"1 / 4\" answer menu 115 rclick 250 300 settle clipboard "
                               L"answer menu 114 rclick 250 300 settle answer menu 114 rclick 750 300 settle "
                               L"drawn \"3 / 4\" close");
    const auto menus = Menus(out);
    ASSERT_EQ(menus.size(), 3u) << Joined(out);
    for (int k : {0, 1}) {
        ASSERT_GE(menus[k].size(), 4u) << Joined(out);
        EXPECT_EQ(menus[k][0], "event menu-item depth=0 id=114 text=\"Open link\"") << Joined(out);
        EXPECT_EQ(menus[k][1], "event menu-item depth=0 id=115 text=\"Copy link address\"") << Joined(out);
        EXPECT_EQ(menus[k][2], "event menu-item depth=0 separator") << Joined(out);
        EXPECT_EQ(menus[k][3], "event menu-item depth=0 id=100 grey text=\"Copy\\tCtrl+C\"") << Joined(out);
    }
    ASSERT_GE(menus[2].size(), 3u) << Joined(out);
    EXPECT_EQ(menus[2][0], "event menu-item depth=0 id=114 text=\"Go to target\"") << Joined(out);
    EXPECT_EQ(menus[2][1], "event menu-item depth=0 separator") << Joined(out);
    EXPECT_EQ(menus[2][2], "event menu-item depth=0 id=100 grey text=\"Copy\\tCtrl+C\"") << Joined(out);
    // 115 copied the address as it stands; 114 opened it as one encoded URL; the page link went to page 3.
    EXPECT_EQ(LinesWith(out, "clipboard "), std::vector<std::string>{"clipboard \"http://example.org/a b\""})
        << Joined(out);
    const auto opened = LinesWith(out, "event ShellExecuteW");
    ASSERT_EQ(opened.size(), 1u) << Joined(out);
    EXPECT_NE(opened[0].find("file=\"http://example.org/a%20b\""), std::string::npos) << opened[0];
    EXPECT_TRUE(Has(out, "drawn yes")) << Joined(out);
    EXPECT_EQ(LinesWith(out, "drawn no").size(), 0u) << Joined(out);
}

// Grey items while nothing is shown (the file still loading) and for a PDF the own reader does not read (its
// pages come from the renderer, without text); the menu key opens the menu 40 pixels into the view.
TEST(SelectHost, ContextMenuWithoutDocumentOrText) {
    Files f;
    f.Settings(L"Theme=1\r\nZoomMode=0\r\n");
    const std::wstring slow = f.dir.Write(L"slow.pdf", TextPdf() + "%StandIn-Delay: 5000\n");
    DWORD code = 1;
    auto out = testutil::RunHostWith(f.plugin, L"--ini \"" + f.dir.File(L"wincmd.ini") + L"\" load \"" + slow +
                                                   L"\" answer menu 0 rclick 500 300 settle close",
                                     &code);
    auto menus = Menus(out);
    ASSERT_EQ(menus.size(), 1u) << Joined(out);
    const std::vector<std::string>& pending = menus[0];
    for (const char* item : {"id=100 grey text=\"Copy", "id=101 grey text=\"Select all", "id=123 grey text=\"Text cursor",
                             "id=102 grey text=\"Go to page", "id=124 grey checked text=\"Continuous scrolling",
                             "id=0 grey submenu text=\"Rotate\"", "id=103 checked text=\"Fit width",
                             "id=105 text=\"Zoom in", "id=106 text=\"Zoom out", "id=0 submenu text=\"Theme\"",
                             "id=127 text=\"Edit settings", "id=117 text=\"About"}) {
        bool found = false;
        for (const std::string& l : pending) found |= l.find(item) != std::string::npos;
        EXPECT_TRUE(found) << item << "\n" << Joined(out);
    }
    for (const std::string& l : pending) {
        EXPECT_EQ(l.find("id=108 "), std::string::npos) << l;
        EXPECT_EQ(l.find("id=114 "), std::string::npos) << l;
    }

    // The renderer counts other pages than the own reader: the view shows the renderer's pages, without text.
    const std::wstring plain = f.dir.Write(L"plain.pdf", TextPdf() + "%StandIn-Pages: 300x400\n");
    out = f.Run(plain, L"drawn \"1 / 1\" answer menu 0 rclick 300 200 settle tree answer menu 0 menukey TavilonView "
                       L"settle close");
    menus = Menus(out);
    ASSERT_EQ(menus.size(), 2u) << Joined(out);
    for (const auto& menu : menus) {
        EXPECT_TRUE(Has(menu, "event menu-item depth=0 id=101 grey text=\"Select all\\tCtrl+A\"")) << Joined(out);
        EXPECT_TRUE(Has(menu, "event menu-item depth=0 id=123 grey text=\"Text cursor\\tCtrl+K\"")) << Joined(out);
        EXPECT_TRUE(Has(menu, "event menu-item depth=0 id=102 text=\"Go to page…\\tCtrl+G\"")) << Joined(out);
        // Fit width: continuous scrolling cannot be switched off.
        EXPECT_TRUE(Has(menu, "event menu-item depth=0 id=124 grey checked text=\"Continuous scrolling\\tCtrl+3\""))
            << Joined(out);
    }
    // Where the menus opened: the click's Lister point 300,200 and the view's point 40,40 on the screen.
    const auto opened = LinesWith(out, "event menu x=");
    ASSERT_EQ(opened.size(), 2u);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(std::sscanf(opened[0].c_str(), "event menu x=%d y=%d", &x1, &y1), 2);
    ASSERT_EQ(std::sscanf(opened[1].c_str(), "event menu x=%d y=%d", &x2, &y2), 2);
    int viewX = -1, viewY = -1, mainX = -1, mainY = -1;
    for (const std::string& l : LinesWith(out, "window depth=")) {
        int x = 0, y = 0;
        const size_t at = l.find(" x=");
        if (at == std::string::npos || std::sscanf(l.c_str() + at, " x=%d y=%d", &x, &y) != 2) continue;
        if (l.find("depth=0 ") != std::string::npos && mainX < 0) mainX = x, mainY = y;
        if (l.find("class=TavilonView ") != std::string::npos) viewX = x, viewY = y;
    }
    ASSERT_GE(viewX, 0) << Joined(out);
    EXPECT_EQ(x2 - x1, mainX + viewX + 40 - 300) << Joined(out);
    EXPECT_EQ(y2 - y1, mainY + viewY + 40 - 200) << Joined(out);
}

// The dark-page items and continuous scrolling: marks and grey states follow the settings each choice
// saves.
TEST(SelectHost, ContextMenuPageItems) {
    Files f;
    f.Settings(L"Theme=2\r\nDarkPages=1\r\nKeepImages=0\r\nDarkInvert=0\r\nZoomMode=1\r\n");
    auto out = f.Run(f.comic, L"answer menu 125 rclick 500 300 settle answer menu 126 rclick 500 300 settle "
                              L"answer menu 124 rclick 500 300 settle answer menu 0 rclick 500 300 settle close");
    const auto menus = Menus(out);
    ASSERT_EQ(menus.size(), 4u) << Joined(out);
    struct Want {
        const char* continuous;
        const char* pictures;
        const char* invert;
    } want[] = {
        {"id=124 checked", "id=125 text", "id=126 text"},
        {"id=124 checked", "id=125 checked text", "id=126 text"},
        {"id=124 checked", "id=125 grey text", "id=126 checked text"}, // inverted: KeepImages is on, unmarked
        {"id=124 text", "id=125 grey text", "id=126 checked text"},
    };
    for (size_t k = 0; k < 4; ++k) {
        for (const char* item : {want[k].continuous, want[k].pictures, want[k].invert}) {
            bool found = false;
            for (const std::string& l : menus[k]) found |= l.find(std::string(" ") + item) != std::string::npos;
            EXPECT_TRUE(found) << "menu " << k << ": " << item << "\n" << Joined(out);
        }
    }
    EXPECT_EQ(f.Setting(L"KeepImages"), L"1");
    EXPECT_EQ(f.Setting(L"DarkInvert"), L"1");
    EXPECT_EQ(f.Setting(L"SinglePage"), L"1");
}

// Text of several pages through the host: select all joins the pages (the empty one adds nothing), Shift
// with the caret keys selects across pages in the column; the caret's blink time follows the system's within
// 300 to 1200 ms.
TEST(SelectHost, MultiPageCopyAndCaretBlink) {
    Files f;
    f.Settings(L"Theme=1\r\nZoomMode=0\r\nTextCursor=1\r\n");
    auto out = f.Run(f.linked, L"drawn \"1 / 4\" command 3 0 command 1 0 clipboard "
                               L"key ctrl+home TavilonView key shift+down TavilonView key shift+down TavilonView "
                               L"key ctrl+c TavilonView clipboard key shift+end TavilonView key ctrl+c TavilonView clipboard "
                               L"trace timers on caretblink 100 key right TavilonView caretblink 0xFFFFFFFF key right "
                               L"TavilonView caretblink 700 key right TavilonView caretblink 5000 key left TavilonView "
                               L"trace timers off close");
    EXPECT_EQ(LinesWith(out, "clipboard "),
              (std::vector<std::string>{"clipboard \"First line\\r\\nSecond line\\r\\nThird page\\r\\nLast words\"",
                                        "clipboard \"First line\\r\\nSecond line\\r\\n\"",
                                        "clipboard \"First line\\r\\nSecond line\\r\\nThird page\""}))
        << Joined(out);
    EXPECT_TRUE(LinesWith(out, "event keydown").empty()) << Joined(out);
    EXPECT_EQ(LinesWith(out, "event SetTimer id=12 "),
              (std::vector<std::string>{"event SetTimer id=12 ms=300", "event SetTimer id=12 ms=1200",
                                        "event SetTimer id=12 ms=700", "event SetTimer id=12 ms=1200"}))
        << Joined(out);
}
