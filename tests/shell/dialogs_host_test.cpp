// The info window and the rename dialog in the test host. Both run modal loops of their own, so the
// steps that act inside them are queued on timers ("after MS STEP") before the key opens them.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "tests/comic/builders.h"
#include "tests/epub/epubbuild.h"
#include "tests/shell/plugin_folder.h"
#include "tests/support/testutil.h"

namespace {

using testutil::Has;
using testutil::Joined;
using testutil::LinesWith;

std::string Comic(int pages) { return hosttest::SolidComic(pages, 300, 400); }

struct Host : hosttest::PluginFolder {
    explicit Host(const std::wstring& settings = L"Theme=1\r\n") : PluginFolder(L"dialogs", settings) {}
};

bool Contains(const std::vector<std::string>& out, const std::string& text) {
    for (const std::string& l : out)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// The rectangle of the first traced DrawTextW of exactly text; all -1 when none.
RECT DrawnRect(const std::vector<std::string>& out, const std::string& text) {
    RECT r = {-1, -1, -1, -1};
    for (const std::string& l : LinesWith(out, "event DrawTextW rect="))
        if (l.size() > text.size() + 7 && l.compare(l.size() - text.size() - 7, std::string::npos,
                                                    "text=\"" + text + "\"") == 0) {
            std::sscanf(l.c_str(), "event DrawTextW rect=%ld,%ld,%ld,%ld", &r.left, &r.top, &r.right, &r.bottom);
            break;
        }
    return r;
}

// The rectangle a wndpng step gave for the first control of a class; all -1 when none.
RECT ControlRect(const std::vector<std::string>& out, const std::string& cls) {
    RECT r = {-1, -1, -1, -1};
    const auto lines = LinesWith(out, "wndpng control class=" + cls + " rect=");
    if (!lines.empty())
        std::sscanf(lines[0].c_str() + ("wndpng control class=" + cls + " rect=").size(), "%ld,%ld,%ld,%ld", &r.left,
                    &r.top, &r.right, &r.bottom);
    return r;
}

} // namespace

// F1 and toolbar button 18 open the window; the Lister is disabled until Esc; Ctrl+C copies the rows.
TEST(InfoHost, OpenCopyAndClose) {
    Host h;
    const std::wstring comic = h.dir.Write(L"three.cbz", Comic(3));
    auto out = h.Run(
        comic, L"when TavilonAbout enabled then windows then key ctrl+c TavilonAbout "
               L"then clipboard then key esc TavilonAbout key f1 settle enabled windows "
               L"when TavilonAbout enabled then key space TavilonAbout toolclick 18 settle enabled close");
    const auto enabled = LinesWith(out, "enabled ");
    EXPECT_EQ(enabled, (std::vector<std::string>{"enabled 0", "enabled 1", "enabled 0", "enabled 1"})) << Joined(out);
    EXPECT_TRUE(Has(out, "toplevel class=TavilonAbout text=\"About Tavilon\" enabled=1 visible=1")) << Joined(out);
    const auto clip = LinesWith(out, "clipboard ");
    ASSERT_EQ(clip.size(), 1u) << Joined(out);
    EXPECT_EQ(clip[0].rfind("clipboard \"Format: CBZ  ·  3 pages\\r\\nFile: three.cbz  ·  ", 0), 0u) << clip[0];
    EXPECT_NE(clip[0].find(" KB\\r\\n\""), std::string::npos) << clip[0];
    // Closed: no window left after either run.
    EXPECT_EQ(LinesWith(out, "toplevel class=TavilonAbout").size(), 1u) << Joined(out);
}

// With nothing shown: header, description, maker and OK only; Ctrl+C copies nothing.
TEST(InfoHost, NothingOpenGivesTheAboutBox) {
    Host h;
    // Refused by the PDF loader: shown as a failure.
    const std::wstring failed = h.dir.Write(L"failed.pdf", "%PDF-1.7\n%StandIn-Reject\n");
    auto out = h.Run(failed, L"trace drawtext on when TavilonAbout key ctrl+c TavilonAbout then clipboard "
                             L"then key enter TavilonAbout key f1 settle close");
    EXPECT_TRUE(Has(out, "load window")) << Joined(out);
    EXPECT_TRUE(Has(LinesWith(out, "clipboard "), "clipboard \"\"")) << Joined(out);
    EXPECT_TRUE(Contains(out, "text=\"The Tavilon developers\"")) << Joined(out);
    EXPECT_TRUE(Contains(out, "text=\"https://tavilon.invalid/\"")) << Joined(out);
    EXPECT_TRUE(Contains(out, "text=\"Version 1.20.0\"")) << Joined(out);
    EXPECT_FALSE(Contains(out, "text=\"Book info\"")) << Joined(out);
    EXPECT_FALSE(Contains(out, "text=\"Copy info\"")) << Joined(out);
}

// A book's sheet in the light theme in English and in the dark theme in German: the texts (the
// current chapter's words as its layout counted them), the title bar and the window's colours.
TEST(InfoHost, BothThemesAndLanguages) {
    std::string words;
    for (int i = 0; i < 1200; ++i) words += "word ";
    using namespace epubtest;
    struct Case {
        const wchar_t* settings;
        const char* title;
        const char* format;
        const char* heading;
        const char* copy;
        int dark;
        uint32_t window, button; // window background, button face
    } cases[] = {
        {L"Theme=1\r\n", "About Tavilon",
         "Title: Words\\r\\nFormat: EPUB  ·  1 chapter  ·  1,200 words in this chapter\\r\\nFile: words.epub  ·  ",
         "Book info", "Copy info", 0, 0xF3F3F3, 0xFFFFFF},
        {L"Theme=2\r\nLanguage=de\r\n", "Über Tavilon",
         "Titel: Words\\r\\nFormat: EPUB  ·  1 Kapitel  ·  1.200 Wörter im Kapitel\\r\\nDatei: words.epub  ·  ",
         "Buchinfo", "Info kopieren", 1, 0x202020, 0x373737},
    };
    for (const Case& c : cases) {
        Host h(c.settings);
        const std::wstring book = h.dir.Write(
            L"words.epub", Book(Package("<dc:title>Words</dc:title>", Item("x", "x.xhtml"), Ref("x")),
                                {{"OEBPS/x.xhtml", Xhtml("<p>" + words + "</p>")}}));
        auto out = h.Run(
            book, L"trace theme on trace drawtext on when TavilonAbout windows then wndpng TavilonAbout " +
                      h.Q(L"info.png") + L"then key ctrl+c TavilonAbout then clipboard " +
                      L"then key esc TavilonAbout key f1 settle close");
        EXPECT_TRUE(Has(out, std::string("toplevel class=TavilonAbout text=\"") + c.title + "\" enabled=1 visible=1"))
            << Joined(out);
        const auto clip = LinesWith(out, "clipboard ");
        ASSERT_EQ(clip.size(), 1u) << Joined(out);
        EXPECT_EQ(clip[0].rfind(std::string("clipboard \"") + c.format, 0), 0u) << clip[0];
        EXPECT_TRUE(Contains(out, std::string("text=\"") + c.heading + "\"")) << Joined(out);
        EXPECT_TRUE(Contains(out, std::string("text=\"") + c.copy + "\"")) << Joined(out);
        EXPECT_TRUE(Has(out, "event DwmSetWindowAttribute class=TavilonAbout attribute=20 value=" +
                                 std::to_string(c.dark)))
            << Joined(out);

        testutil::Image png;
        ASSERT_TRUE(testutil::ReadImage(h.dir.File(L"info.png"), png)) << Joined(out);
        EXPECT_EQ(png.At(2, 2), c.window) << c.title;
        const RECT ok = DrawnRect(out, "OK");
        ASSERT_GT(ok.right, ok.left) << Joined(out);
        ASSERT_LT(ok.bottom, png.height);
        EXPECT_EQ(png.At(ok.left + 4, (ok.top + ok.bottom) / 2), c.button) << c.title;
    }
}

// A quit message while the window is open closes it and reaches the host's loop; the Lister
// destroyed meanwhile ends the window's loop without a crash.
TEST(InfoHost, QuitAndDestroyedLister) {
    Host h;
    const std::wstring comic = h.dir.Write(L"three.cbz", Comic(3));
    auto out = h.Run(comic, L"when TavilonAbout quit 5 key f1 settle windows enabled close");
    EXPECT_TRUE(Has(out, "event quit 5")) << Joined(out);
    EXPECT_FALSE(Contains(out, "class=TavilonAbout")) << Joined(out);
    EXPECT_TRUE(Has(out, "enabled 1")) << Joined(out);
    DWORD code = 1;
    out = h.Run(comic, L"when TavilonAbout destroy key f1 settle windows close", &code);
    EXPECT_TRUE(Has(out, "destroy lister")) << Joined(out);
    EXPECT_FALSE(Contains(out, "class=TavilonAbout")) << Joined(out);
    EXPECT_EQ(code, 0u) << Joined(out);
}

// The name without its extension is selected; a dot file all of it.
TEST(RenameHost, SelectionOfTheName) {
    Host h(L"F2Rename=1\r\nTheme=1\r\n");
    for (auto [name, selection] : {std::pair{L"report.final.cbz", "control selection 0,12 focus=1"},
                                   std::pair{L".hidden", "control selection 0,7 focus=1"}}) {
        const std::wstring file = h.dir.Write(name, Comic(3));
        auto out = h.Run(file, L"when #32770 windows then dlgcommand 2 key f2 settle close");
        EXPECT_TRUE(Has(out, "toplevel class=#32770 text=\"Rename\" enabled=1 visible=1")) << Joined(out);
        EXPECT_TRUE(Contains(out, "control class=Static text=\"New name:\"")) << Joined(out);
        EXPECT_TRUE(Contains(out, "control class=Button text=\"Cancel\"")) << Joined(out);
        EXPECT_TRUE(Has(out, selection)) << Joined(out);
    }
}

// A rename updates the host's title (the path in other letter case) and reloads at the same page.
TEST(RenameHost, RenamesUpdatesTheTitleAndKeepsThePage) {
    Host h(L"F2Rename=1\r\nTheme=1\r\n");
    const std::wstring file = h.dir.Write(L"a.cbz", Comic(3));
    std::wstring upper = file;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
    auto out = h.Run(file, L"title \"Lister - [" + upper + L"]\" key ctrl+g settle char 2 key enter settle " +
                               L"when #32770 settext Edit b.cbz then dlgcommand 1 key f2 settle title " +
                               L"trace drawtext on drawn \"2 / 3\" close");
    const std::wstring renamed = h.dir.File(L"b.cbz");
    EXPECT_NE(GetFileAttributesW(renamed.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    std::string expected = "title \"Lister - [";
    for (wchar_t c : renamed) expected += c == L'\\' ? std::string("\\\\") : std::string(1, static_cast<char>(c));
    EXPECT_TRUE(Has(out, expected + "]\"")) << Joined(out);
    EXPECT_TRUE(Has(out, "drawn yes")) << Joined(out);
    EXPECT_FALSE(Contains(out, "event MessageBoxW")) << Joined(out);
}

// Case only, trailing blanks, a colon, an existing name, a name the file system refuses.
TEST(RenameHost, RefusalsAndTheSystemsText) {
    Host h(L"F2Rename=1\r\nTheme=1\r\n");
    const std::wstring file = h.dir.Write(L"a.cbz", Comic(3));
    h.dir.Write(L"other.cbz", "x");
    auto rename = [&](const std::wstring& name, bool cancelAfter) {
        return h.Run(h.dir.File(L"a.cbz"), L"when #32770 settext Edit \"" + name + L"\" then dlgcommand 1 " +
                                               (cancelAfter ? L"then windows then dlgcommand 2 " : L"") +
                                               L"key f2 settle close");
    };
    // Trailing blanks removed: the old name itself, nothing to do.
    auto out = rename(L"a.cbz   ", false);
    EXPECT_FALSE(Contains(out, "event MessageBoxW")) << Joined(out);
    EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);

    out = rename(L"x:y", true);
    EXPECT_TRUE(Has(out, "event MessageBoxW type=0x30 caption=\"Rename\" text=\"The name must not contain any of the "
                         "characters \\ / : * ? \" < > |\" answer=1"))
        << Joined(out);
    EXPECT_TRUE(Contains(out, "control class=Edit text=\"x:y\"")) << Joined(out); // still open, text kept

    out = rename(L"other.cbz", true);
    EXPECT_TRUE(Has(out, "event MessageBoxW type=0x30 caption=\"Rename\" text=\"A file with this name already "
                         "exists.\" answer=1"))
        << Joined(out);

    out = rename(std::wstring(255, L'n') + L".cbz", true); // 259 characters: longer than a name may be
    const auto boxes = LinesWith(out, "event MessageBoxW type=0x10 caption=\"Rename\" text=\"");
    ASSERT_EQ(boxes.size(), 1u) << Joined(out);
    EXPECT_EQ(boxes[0].find("text=\"\""), std::string::npos) << boxes[0]; // the system's text
    EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);

    // The parent folder's name and a device's name: a refusal or the system's text, nothing renamed.
    for (const wchar_t* name : {L"..", L"CON"}) {
        out = rename(name, true);
        EXPECT_EQ(LinesWith(out, "event MessageBoxW ").size(), 1u) << Joined(out);
        EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(Contains(out, "control class=Edit text=\"")) << Joined(out); // still open
    }

    // Letter case only: not refused as existing; the Viewer and the host's title take the new name.
    out = h.Run(h.dir.File(L"a.cbz"),
                L"when #32770 settext Edit A.cbz then dlgcommand 1 key f2 settle title close");
    EXPECT_FALSE(Contains(out, "event MessageBoxW")) << Joined(out);
    const auto titles = LinesWith(out, "title ");
    ASSERT_EQ(titles.size(), 1u) << Joined(out);
    EXPECT_NE(titles[0].find("\\A.cbz]\""), std::string::npos) << titles[0];
}

// The dialog in the light theme in English and in the dark theme in German: its texts and refusal,
// the title bar and control themes, and the colours of the dialog and its edit box.
TEST(RenameHost, BothThemesAndLanguages) {
    struct Case {
        const wchar_t* settings;
        const char* title;
        const char* label;
        const char* cancel;
        const char* refusal;
        int dark;
        const char* controlTheme;
        uint32_t window, edit; // dialog background, edit background
    } cases[] = {
        {L"F2Rename=1\r\nTheme=1\r\n", "Rename", "New name:", "Cancel",
         "The name must not contain any of the characters \\ / : * ? \" < > |", 0, "Explorer", 0xF3F3F3, 0xFFFFFF},
        {L"F2Rename=1\r\nTheme=2\r\nLanguage=de\r\n", "Umbenennen", "Neuer Name:", "Abbrechen",
         "Der Name darf keines der Zeichen \\ / : * ? \" < > | enthalten.", 1, "DarkMode_Explorer", 0x202020, 0x2B2B2B},
    };
    for (const Case& c : cases) {
        Host h(c.settings);
        const std::wstring file = h.dir.Write(L"a.cbz", Comic(3));
        auto out = h.Run(
            file, L"trace theme on when #32770 windows then wndpng #32770 " + h.Q(L"dialog.png") +
                      L"then settext Edit x:y then dlgcommand 1 then dlgcommand 2 " + L"key f2 settle close");
        EXPECT_TRUE(Has(out, std::string("toplevel class=#32770 text=\"") + c.title + "\" enabled=1 visible=1"))
            << Joined(out);
        EXPECT_TRUE(Contains(out, std::string("control class=Static text=\"") + c.label + "\"")) << Joined(out);
        EXPECT_TRUE(Contains(out, std::string("control class=Button text=\"") + c.cancel + "\"")) << Joined(out);
        EXPECT_TRUE(Has(out, std::string("event MessageBoxW type=0x30 caption=\"") + c.title + "\" text=\"" +
                                 c.refusal + "\" answer=1"))
            << Joined(out);
        EXPECT_TRUE(Has(out, "event DwmSetWindowAttribute class=#32770 attribute=20 value=" + std::to_string(c.dark)))
            << Joined(out);
        for (const char* control : {"Edit", "Button"})
            EXPECT_TRUE(Has(out, std::string("event SetWindowTheme class=") + control + " theme=\"" + c.controlTheme +
                                     "\""))
                << Joined(out);
        EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);

        testutil::Image png;
        ASSERT_TRUE(testutil::ReadImage(h.dir.File(L"dialog.png"), png)) << Joined(out);
        EXPECT_EQ(png.At(2, 2), c.window) << c.title;
        // Right of the name, inside the border: the edit box's own background.
        const RECT edit = ControlRect(out, "Edit");
        ASSERT_GT(edit.right, edit.left + 8) << Joined(out);
        ASSERT_LE(edit.right, png.width);
        EXPECT_EQ(png.At(edit.right - 5, (edit.top + edit.bottom) / 2), c.edit) << c.title;
    }
}

// F2Rename off: F2 goes on to the Lister. The Lister destroyed while the dialog is open.
TEST(RenameHost, SwitchedOffAndDestroyedLister) {
    Host off(L"F2Rename=0\r\n");
    const std::wstring file = off.dir.Write(L"a.cbz", Comic(3));
    auto out = off.Run(file, L"key f2 settle windows close");
    EXPECT_TRUE(Contains(out, "event keydown wparam=0x71")) << Joined(out);
    EXPECT_FALSE(Contains(out, "#32770")) << Joined(out);

    Host on(L"F2Rename=1\r\n");
    const std::wstring other = on.dir.Write(L"a.cbz", Comic(3));
    DWORD code = 1;
    out = on.Run(other, L"when #32770 destroy key f2 settle windows close", &code);
    EXPECT_TRUE(Has(out, "destroy lister")) << Joined(out);
    EXPECT_FALSE(Contains(out, "#32770")) << Joined(out);
    EXPECT_EQ(code, 0u) << Joined(out);
    EXPECT_NE(GetFileAttributesW(other.c_str()), INVALID_FILE_ATTRIBUTES);
}
