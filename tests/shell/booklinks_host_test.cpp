// The book view's links, context menu, font and picture commands through the test host, on
// one-chapter HTML books written here: what reaches ShellExecuteW, the menus' items, the settings
// the commands save, the saved and copied pictures.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/comic/builders.h"
#include "tests/epub/epubbuild.h"
#include "tests/support/testutil.h"

namespace {

using testutil::Has;
using testutil::Joined;
using testutil::LinesWith;
using testutil::TempDir;
using testutil::Utf16File;

// A paragraph of one link whose text fills the top of the column, wherever it lies.
std::string LinkPage(const std::string& href) {
    std::string words;
    for (int i = 0; i < 150; ++i) words += "linkword ";
    return "<html><body><p><a href=\"" + href + "\">" + words + "</a></p></body></html>";
}

// A picture drawn 600 x 400 at the top of the column.
std::string PicturePage(const std::string& source) {
    return "<html><body><p><img src=\"" + source + "\" width=\"600\" height=\"400\" alt=\"pic\"></p></body></html>";
}

struct Books {
    TempDir dir{L"bookview"};
    std::wstring plugin;
    std::string jpeg;
    Books() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        plugin = dir.File(L"Tavilon.wlx64");
        CopyFileW(testutil::BuildPath("Tavilon.wlx64").c_str(), plugin.c_str(), FALSE);
        std::vector<uint32_t> grey(64 * 48, 0xFF808080u);
        jpeg = builders::EncodeImage(64, 48, grey, GUID_ContainerFormatJpeg);
        dir.Write(L"pic.jpg", jpeg);
        dir.Write(L"pic.tif", builders::EncodeImage(64, 48, grey, GUID_ContainerFormatTiff));
        // Top row: transparent, opaque red; bottom row: opaque green, blue.
        dir.Write(L"small.png", builders::EncodeImage(2, 2, {0x00123456u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}));
    }
    std::wstring Book(const std::wstring& name, const std::string& html) const { return dir.Write(name, html); }
    void Settings(const std::wstring& lines) {
        testutil::WriteFileBytes(dir.File(L"Tavilon.ini"), Utf16File(L"[Tavilon]\r\n" + lines));
    }
    std::wstring Setting(const wchar_t* key) const {
        wchar_t buf[128] = L"";
        GetPrivateProfileStringW(L"Tavilon", key, L"<missing>", buf, 128, dir.File(L"Tavilon.ini").c_str());
        return buf;
    }
    std::vector<std::string> Run(const std::wstring& steps) {
        return testutil::RunHostWith(plugin, L"--ini \"" + dir.File(L"wincmd.ini") + L"\" " + steps);
    }
    static std::wstring Load(const std::wstring& file) { return L"load \"" + file + L"\" settle "; }
};

std::vector<std::string> Items(const std::vector<std::string>& out) { return LinesWith(out, "event menu-item"); }

TEST(BookLinksHost, OnlyWebAndMailLinksOpenAsOneEncodedAddress) {
    Books b;
    b.Settings(L"Theme=1\r\n");
    struct Case {
        const char* href;
        const char* opened; // null: refused with the warning beep
    } cases[] = {
        {"HTTPS://EXAMPLE.COM/A", "HTTPS://EXAMPLE.COM/A"},
        {"https://x.org/a b&quot;c", "https://x.org/a%20b%22c"},
        {"mailto:someone@x.org", "mailto:someone@x.org"},
        {"ftp://x.org/f", nullptr},
        {"file:///C:/Windows/notepad.exe", nullptr},
        {"javascript:alert(1)", nullptr},
    };
    std::wstring steps;
    int n = 0;
    for (const Case& c : cases) steps += Books::Load(b.Book(L"link" + std::to_wstring(n++) + L".html", LinkPage(c.href))) +
                                         L"click 500 150 settle ";
    auto out = b.Run(steps + L"close");
    std::vector<std::string> want;
    for (const Case& c : cases) {
        if (c.opened) want.push_back(std::string("event ShellExecuteW verb=\"open\" file=\"") + c.opened +
                                     "\" params=\"(null)\" show=1");
    }
    EXPECT_EQ(LinesWith(out, "event ShellExecuteW"), want) << Joined(out);
    EXPECT_EQ(LinesWith(out, "event MessageBeep"), std::vector<std::string>(3, "event MessageBeep 0x30")) << Joined(out);
}

TEST(BookLinksHost, APressMovedTwoPixelsFollowsTheLinkFourDoesNot) {
    Books b;
    b.Settings(L"Theme=1\r\n");
    const std::wstring book = b.Book(L"press.html", LinkPage("https://x.org/"));
    auto out = b.Run(Books::Load(book) + L"drag 500 150 502 150 settle focus drag 500 150 504 150 settle close");
    // The first press opened the link; the second one, past the threshold, opened nothing.
    std::vector<std::string> events;
    for (const std::string& l : out)
        if (l.rfind("event ShellExecuteW", 0) == 0 || l.rfind("focus ", 0) == 0) events.push_back(l);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "event ShellExecuteW verb=\"open\" file=\"https://x.org/\" params=\"(null)\" show=1",
                          "focus TavilonView"}))
        << Joined(out);
}

TEST(BookLinksHost, MenusOverPicturesLinksAndText) {
    Books b;
    b.Settings(L"Theme=7\r\n");
    const std::wstring picture = b.Book(L"picture.html", PicturePage("pic.jpg"));
    const std::wstring web = b.Book(L"web.html", LinkPage("https://x.org/"));
    const std::wstring internal = b.Book(L"internal.html", LinkPage("#end"));
    auto out = b.Run(Books::Load(picture) + L"answer menu 0 rclick 500 200 settle " + Books::Load(web) +
                     L"answer menu 17 rclick 500 150 settle clipboard " + Books::Load(internal) +
                     L"answer menu 0 rclick 500 150 settle close");
    // One menu per right click, each starting at its first item.
    std::vector<std::vector<std::string>> menus;
    for (const std::string& l : out) {
        if (l.rfind("event menu x=", 0) == 0) menus.emplace_back();
        else if (l.rfind("event menu-item", 0) == 0 && !menus.empty()) menus.back().push_back(l);
    }
    ASSERT_EQ(menus.size(), 3u) << Joined(out);
    const std::vector<std::string> pictureHead = {
        "event menu-item depth=0 id=19 text=\"Copy image\"",
        "event menu-item depth=0 id=20 text=\"Save image as…\"",
        "event menu-item depth=0 separator",
        "event menu-item depth=0 id=1 grey text=\"Copy\\tCtrl+C\"",
    };
    EXPECT_EQ(std::vector<std::string>(menus[0].begin(), menus[0].begin() + 4), pictureHead) << Joined(out);
    const std::vector<std::string> webHead = {
        "event menu-item depth=0 id=16 text=\"Open link\"",
        "event menu-item depth=0 id=17 text=\"Copy link address\"",
        "event menu-item depth=0 separator",
        "event menu-item depth=0 id=1 grey text=\"Copy\\tCtrl+C\"",
    };
    EXPECT_EQ(std::vector<std::string>(menus[1].begin(), menus[1].begin() + 4), webHead) << Joined(out);
    const std::vector<std::string> internalHead = {
        "event menu-item depth=0 id=16 text=\"Go to target\"",
        "event menu-item depth=0 separator",
        "event menu-item depth=0 id=1 grey text=\"Copy\\tCtrl+C\"",
    };
    EXPECT_EQ(std::vector<std::string>(menus[2].begin(), menus[2].begin() + 3), internalHead) << Joined(out);
    EXPECT_TRUE(Has(out, "clipboard \"https://x.org/\"")) << Joined(out);
    // The rest of the text menu: greyed and checked items, Theme 7 on "Like Total Commander".
    for (const char* item : {
             "event menu-item depth=0 id=2 text=\"Select all (chapter)\\tCtrl+A\"",
             "event menu-item depth=0 id=18 text=\"Text cursor\\tCtrl+K\"",
             "event menu-item depth=0 id=3 text=\"Go to chapter…\\tCtrl+G\"",
             "event menu-item depth=0 id=4 grey text=\"Back\\tAlt+←\"",
             "event menu-item depth=0 id=6 text=\"Larger text\\tCtrl++\"",
             "event menu-item depth=0 id=7 text=\"Smaller text\\tCtrl+-\"",
             "event menu-item depth=0 id=8 grey text=\"Default font\\tCtrl+0\"",
             "event menu-item depth=0 id=9 text=\"Font…\"",
             "event menu-item depth=0 id=10 checked text=\"Narrow text column\"",
             "event menu-item depth=0 id=21 text=\"Justify text\"",
             "event menu-item depth=0 id=22 text=\"Paragraph indent\"",
             "event menu-item depth=1 id=11 text=\"Automatic (like Windows)\"",
             "event menu-item depth=1 id=14 checked text=\"Like Total Commander\"",
             "event menu-item depth=0 id=0 submenu text=\"Buttons\"",
             "event menu-item depth=1 id=302 text=\"Hidden\"",
             "event menu-item depth=0 id=303 text=\"Reload when the file changes\"",
             "event menu-item depth=0 id=23 text=\"Edit settings (Tavilon.ini)\"",
             "event menu-item depth=0 id=15 text=\"About\\tF1\"",
         }) {
        EXPECT_TRUE(Has(menus[2], item)) << item << "\n" << Joined(out);
    }
    for (const std::string& l : menus[2]) EXPECT_EQ(l.find("id=5 "), std::string::npos) << l; // no outline
}

TEST(BookLinksHost, MenuCommandsSaveTheirSettings) {
    Books b;
    b.Settings(L"Theme=1\r\nJustify=2\r\nParaIndent=7\r\n");
    const std::wstring book = b.Book(L"text.html", LinkPage("#x"));
    auto out = b.Run(Books::Load(book) + L"answer menu 10 rclick 500 150 settle answer menu 21 rclick 500 150 settle "
                                         L"answer menu 22 rclick 500 150 settle answer menu 0 rclick 500 150 settle "
                                         L"answer menu 13 rclick 500 150 settle close");
    EXPECT_EQ(b.Setting(L"BookNarrow"), L"0");
    EXPECT_EQ(b.Setting(L"Justify"), L"1");     // 2 showed unchecked; choosing it sets 1
    EXPECT_EQ(b.Setting(L"ParaIndent"), L"0");  // 0.7 toggles to 0
    EXPECT_EQ(b.Setting(L"Theme"), L"2");
    auto items = Items(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=0 id=10 text=\"Narrow text column\"")) << Joined(out);
    EXPECT_TRUE(Has(items, "event menu-item depth=0 id=21 checked text=\"Justify text\"")) << Joined(out);
    // Indent on from 0: 1.5, kept in tenths.
    b.Run(Books::Load(book) + L"answer menu 22 rclick 500 150 settle close");
    EXPECT_EQ(b.Setting(L"ParaIndent"), L"15");
    // Ctrl+wheel: one point up, saved; the Lister destroyed while the menu is open drops the choice.
    DWORD code = 1;
    out = testutil::RunHostWith(b.plugin, L"--ini \"" + b.dir.File(L"wincmd.ini") + L"\" " + Books::Load(book) +
                                              L"wheel 120 ctrl 500 300 settle answer menu destroy 6 rclick 500 150 settle unload",
                                &code);
    EXPECT_EQ(code, 0u) << Joined(out);
    EXPECT_EQ(b.Setting(L"BookFontSize"), L"13");
}

TEST(BookLinksHost, FontDialogStoresFaceAndSize) {
    Books b;
    b.Settings(L"Theme=1\r\n");
    const std::wstring book = b.Book(L"text.html", LinkPage("#x"));
    auto out = b.Run(Books::Load(book) + L"answer menu 9 answer dialog ok \"DejaVu Sans Mono\" 100 rclick 500 150 "
                                         L"settle close");
    auto dialog = LinesWith(out, "event ChooseFontW");
    ASSERT_EQ(dialog.size(), 2u) << Joined(out);
    // 12 pt at 96 dpi; screen fonts, no vertical fonts, no script choice, sizes limited to 6..40.
    EXPECT_NE(dialog[0].find(" height=-16 charset=1 flags=0x1802041 sizes=6..40"), std::string::npos) << dialog[0];
    EXPECT_EQ(dialog[1], "event ChooseFontW ok");
    EXPECT_EQ(b.Setting(L"BookFont"), L"DejaVu Sans Mono");
    EXPECT_EQ(b.Setting(L"BookFontSize"), L"10");
    // Cancelled: nothing changes.
    b.Run(Books::Load(book) + L"answer menu 9 rclick 500 150 settle close");
    EXPECT_EQ(b.Setting(L"BookFontSize"), L"10");
}

TEST(BookLinksHost, PicturesSavedAndCopied) {
    Books b;
    b.Settings(L"Theme=1\r\n");
    const std::wstring jpegBook = b.Book(L"jpeg.html", PicturePage("pic.jpg"));
    const std::wstring tiffBook = b.Book(L"tiff.html", PicturePage("pic.tif"));
    const std::wstring smallBook = b.Book(L"small.html", PicturePage("small.png"));
    const std::wstring savedJpeg = b.dir.File(L"saved.jpg"), savedPng = b.dir.File(L"saved.png");
    auto out = b.Run(Books::Load(jpegBook) + L"answer menu 20 answer save \"" + savedJpeg + L"\" rclick 500 200 settle " +
                     Books::Load(tiffBook) + L"answer menu 20 answer save \"" + savedPng + L"\" rclick 500 200 settle " +
                     Books::Load(smallBook) + L"answer menu 19 rclick 500 200 settle clipboard close");
    auto dialogs = LinesWith(out, "event GetSaveFileNameW file=");
    ASSERT_EQ(dialogs.size(), 2u) << Joined(out);
    // Path must exist, the folder is not changed, overwriting asks.
    EXPECT_EQ(dialogs[0], "event GetSaveFileNameW file=\"image.jpg\" filter=\"*.jpg|*.jpg\" ext=\"jpg\" flags=0x80a")
        << Joined(out);
    EXPECT_EQ(dialogs[1], "event GetSaveFileNameW file=\"image.png\" filter=\"*.png|*.png\" ext=\"png\" flags=0x80a")
        << Joined(out);
    EXPECT_EQ(testutil::ReadFileBytes(savedJpeg), b.jpeg);
    testutil::Image png;
    ASSERT_TRUE(testutil::ReadImage(savedPng, png));
    EXPECT_EQ(testutil::ReadFileBytes(savedPng).substr(0, 4), "\x89PNG");
    EXPECT_EQ(png.width, 64);
    EXPECT_EQ(png.height, 48);
    // The copied picture: its natural 2 x 2, bottom row first, the transparent pixel white.
    EXPECT_TRUE(Has(out, "clipboard-dib 2x2 bits=32 compression=0 pixels=0000ff00,000000ff,00ffffff,00ff0000"))
        << Joined(out);
}

// The book menu's reload switch, checked from the setting, stops the watch and saves it; About
// opens the info window of the book (its rows copied with Ctrl+C inside its own loop).
TEST(BookLinksHost, MenuReloadSwitchAndAbout) {
    Books b;
    b.Settings(L"Theme=1\r\nAutoReload=1\r\n");
    const std::wstring book = b.Book(L"text.html", LinkPage("#x"));
    const std::wstring other = b.Book(L"other.src", "<html><body><p>Other words.</p></body></html>");
    auto out = b.Run(L"trace drawtext on " + Books::Load(book) +
                     L"answer menu 303 rclick 500 150 settle answer menu 0 rclick 500 150 settle copy \"" +
                     other + L"\" \"" + book +
                     L"\" wait 1500 settle when TavilonAbout windows then key ctrl+c TavilonAbout "
                     L"then clipboard then key esc TavilonAbout answer menu 15 rclick 500 150 settle "
                     L"windows close");
    const auto reload = LinesWith(out, "event menu-item depth=0 id=303");
    EXPECT_EQ(reload, (std::vector<std::string>{
                          "event menu-item depth=0 id=303 checked text=\"Reload when the file changes\"",
                          "event menu-item depth=0 id=303 text=\"Reload when the file changes\"",
                          "event menu-item depth=0 id=303 text=\"Reload when the file changes\""}))
        << Joined(out);
    EXPECT_EQ(b.Setting(L"AutoReload"), L"0");
    EXPECT_TRUE(Has(out, "copy 1")) << Joined(out);
    for (const std::string& l : out) EXPECT_EQ(l.find("Reloading"), std::string::npos) << l;
    // About: the info window over the book, gone after Esc.
    EXPECT_EQ(LinesWith(out, "toplevel class=TavilonAbout").size(), 1u) << Joined(out);
    const auto clip = LinesWith(out, "clipboard ");
    ASSERT_EQ(clip.size(), 1u) << Joined(out);
    // The chapter's 150 link words, as its layout counted them.
    EXPECT_EQ(clip[0].rfind("clipboard \"Title: text.html\\r\\nFormat: HTML  ·  1 chapter  ·  150 words in this "
                            "chapter\\r\\nFile: text.html",
                            0),
              0u)
        << clip[0];
}

// An EPUB of two chapters: a link filling the top of the first to a note deep in the second.
TEST(BookLinksHost, EpubLinkAndBackThroughTheMenu) {
    Books b;
    b.Settings(L"Theme=1\r\n");
    std::string words, filler;
    for (int i = 0; i < 150; ++i) words += "linkword ";
    for (int i = 0; i < 60; ++i) filler += "<p>" + std::string(40, 'f') + " filler text of the second chapter.</p>";
    using namespace epubtest;
    const std::string opf = Package("<dc:title>Links</dc:title>",
                                    Item("c1", "c1.xhtml") + Item("c2", "c2.xhtml"), Ref("c1") + Ref("c2"));
    const std::wstring epub =
        b.dir.Write(L"links.epub", Book(opf, {{"OEBPS/c1.xhtml", Xhtml("<p><a href=\"c2.xhtml#n1\">" + words + "</a></p>")},
                                              {"OEBPS/c2.xhtml", Xhtml(filler + "<p id=\"n1\">The note.</p>" + filler)}}));
    auto out = b.Run(Books::Load(epub) + L"click 500 150 settle answer menu 4 rclick 500 150 settle close");
    // The jump reports a position inside the book; the menu's Back (not greyed now) returns to its start.
    std::vector<int> percents;
    for (const std::string& l : LinesWith(out, "event percent ")) percents.push_back(std::atoi(l.c_str() + 14));
    ASSERT_GE(percents.size(), 3u) << Joined(out);
    EXPECT_EQ(percents.front(), 0) << Joined(out);
    EXPECT_GT(*std::max_element(percents.begin(), percents.end()), 0) << Joined(out);
    EXPECT_EQ(percents.back(), 0) << Joined(out);
    EXPECT_TRUE(Has(out, "event menu-item depth=0 id=4 text=\"Back\\tAlt+←\"")) << Joined(out);
    EXPECT_TRUE(LinesWith(out, "event ShellExecuteW").empty()) << Joined(out);
}

// A reload while the menu is open replaces the book under it: "Open link" opens the link the menu
// was opened on, not the new book's link at that place; "Go to target" of the old book does nothing.
TEST(BookLinksHost, MenuLinkOfABookReplacedMeanwhile) {
    Books b;
    b.Settings(L"Theme=1\r\nAutoReload=1\r\n");
    b.Book(L"new.html", LinkPage("https://new.example/"));
    struct Case {
        const char* href;
        const char* menuItem;
        const char* opened; // null: nothing
    } cases[] = {
        {"https://old.example/", "event menu-item depth=0 id=16 text=\"Open link\"", "https://old.example/"},
        {"#end", "event menu-item depth=0 id=16 text=\"Go to target\"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        const std::wstring book = b.Book(L"shown.html", LinkPage(c.href));
        // The file is rewritten just before the menu opens; the menu stays open until the reload's
        // badge is drawn, then "Open link" or "Go to target" is chosen.
        auto out = b.Run(Books::Load(book) + L"copy \"" + b.dir.File(L"new.html") + L"\" \"" + book +
                         L"\" answer menu drawn Reloading 16 rclick 500 150 settle close");
        EXPECT_TRUE(Has(out, "event menu loop drawn yes")) << Joined(out);
        EXPECT_TRUE(Has(out, c.menuItem)) << Joined(out);
        std::vector<std::string> want;
        if (c.opened)
            want.push_back(std::string("event ShellExecuteW verb=\"open\" file=\"") + c.opened +
                           "\" params=\"(null)\" show=1");
        EXPECT_EQ(LinesWith(out, "event ShellExecuteW"), want) << Joined(out);
    }
}

// The link tooltip goes with the file whose link it names: hovered in one book, then the next file.
TEST(BookLinksHost, LinkTooltipGoesWithTheFile) {
    Books b;
    b.Settings(L"Theme=1\r\n");
    const std::wstring first = b.Book(L"first.html", LinkPage("https://first.example/"));
    const std::wstring second = b.Book(L"second.html", "<p>No links here.</p>");
    auto out = b.Run(Books::Load(first) + L"cursor 500 150 move 500 150 settle linktip next \"" + second +
                     L"\" settle linktip close");
    const auto tips = LinesWith(out, "linktip ");
    ASSERT_EQ(tips.size(), 2u) << Joined(out);
    EXPECT_EQ(tips[0], "linktip visible=1 text=\"https://first.example/\"") << Joined(out);
    EXPECT_EQ(tips[1].rfind("linktip visible=0 ", 0), 0u) << Joined(out);
}

} // namespace
