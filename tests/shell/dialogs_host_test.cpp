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

} // namespace

// F1 and toolbar button 18 open the window; the Lister is disabled until Esc; Ctrl+C copies the rows.
TEST(InfoHost, OpenCopyAndClose) {
    Host h;
    const std::wstring comic = h.dir.Write(L"three.cbz", Comic(3));
    auto out = h.Run(comic, L"after 700 enabled after 800 windows after 900 key ctrl+c TavilonAbout "
                            L"after 1100 clipboard after 1300 key esc TavilonAbout key f1 settle enabled windows "
                            L"after 700 enabled after 900 key space TavilonAbout toolclick 18 settle enabled close");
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
    auto out = h.Run(failed, L"trace drawtext on after 800 key ctrl+c TavilonAbout after 1000 clipboard "
                            L"after 1200 key enter TavilonAbout key f1 settle close");
    EXPECT_TRUE(Has(out, "load window")) << Joined(out);
    EXPECT_TRUE(Has(LinesWith(out, "clipboard "), "clipboard \"\"")) << Joined(out);
    EXPECT_TRUE(Contains(out, "text=\"The Tavilon developers\"")) << Joined(out);
    EXPECT_TRUE(Contains(out, "text=\"https://tavilon.invalid/\"")) << Joined(out);
    EXPECT_TRUE(Contains(out, "text=\"Version 1.20.0\"")) << Joined(out);
    EXPECT_FALSE(Contains(out, "text=\"Book info\"")) << Joined(out);
    EXPECT_FALSE(Contains(out, "text=\"Copy info\"")) << Joined(out);
}

// A quit message while the window is open closes it and reaches the host's loop; the Lister
// destroyed meanwhile ends the window's loop without a crash.
TEST(InfoHost, QuitAndDestroyedLister) {
    Host h;
    const std::wstring comic = h.dir.Write(L"three.cbz", Comic(3));
    auto out = h.Run(comic, L"after 800 quit 5 key f1 settle windows enabled close");
    EXPECT_TRUE(Has(out, "event quit 5")) << Joined(out);
    EXPECT_FALSE(Contains(out, "class=TavilonAbout")) << Joined(out);
    EXPECT_TRUE(Has(out, "enabled 1")) << Joined(out);
    DWORD code = 1;
    out = h.Run(comic, L"after 800 destroy key f1 settle windows close", &code);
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
        auto out = h.Run(file, L"after 900 windows after 1100 dlgcommand 2 key f2 settle close");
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
                               L"after 900 settext Edit b.cbz after 1100 dlgcommand 1 key f2 settle title " +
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
        return h.Run(h.dir.File(L"a.cbz"), L"after 900 settext Edit \"" + name + L"\" after 1100 dlgcommand 1 " +
                                               (cancelAfter ? L"after 1400 windows after 1500 dlgcommand 2 " : L"") +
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

    // Letter case only: not refused as existing; the Viewer and the host's title take the new name.
    out = h.Run(h.dir.File(L"a.cbz"), L"after 900 settext Edit A.cbz after 1100 dlgcommand 1 key f2 settle title close");
    EXPECT_FALSE(Contains(out, "event MessageBoxW")) << Joined(out);
    const auto titles = LinesWith(out, "title ");
    ASSERT_EQ(titles.size(), 1u) << Joined(out);
    EXPECT_NE(titles[0].find("\\A.cbz]\""), std::string::npos) << titles[0];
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
    out = on.Run(other, L"after 900 destroy key f2 settle windows close", &code);
    EXPECT_TRUE(Has(out, "destroy lister")) << Joined(out);
    EXPECT_FALSE(Contains(out, "#32770")) << Joined(out);
    EXPECT_EQ(code, 0u) << Joined(out);
    EXPECT_NE(GetFileAttributesW(other.c_str()), INVALID_FILE_ATTRIBUTES);
}
