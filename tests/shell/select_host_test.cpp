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

struct Files {
    TempDir dir{L"select"};
    std::wstring plugin, comic, pdf;
    Files() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        plugin = dir.File(L"Tavilon.wlx64");
        CopyFileW(testutil::BuildPath("Tavilon.wlx64").c_str(), plugin.c_str(), FALSE);
        comic = dir.Write(L"three.cbz", builders::Zip({{"1.png", builders::SolidPng(300, 400, 0xFF808080u)},
                                                       {"2.png", builders::SolidPng(300, 400, 0xFF808080u)}}));
        pdf = dir.Write(L"text.pdf", TextPdf());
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
