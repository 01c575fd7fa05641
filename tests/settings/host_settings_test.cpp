// Settings, theme, interface language and shortcuts seen from the host: each test copies the
// plug-in file into a fresh folder, so that its settings and language files lie beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "settings/language.h"
#include "settings/theme.h"
#include "tests/support/testutil.h"

namespace {

using testutil::Joined;
using testutil::Has;
using testutil::Utf16File;
using testutil::LinesWith;
using testutil::EnvScope;
using testutil::TempDir;


// A fresh folder holding a copy of the plug-in file, a document and a host configuration folder.
struct PluginFolder {
    TempDir dir{L"plug"};
    std::wstring plugin;
    std::wstring document;

    PluginFolder() {
        plugin = dir.File(L"Tavilon.wlx64");
        CopyFileW(testutil::BuildPath("Tavilon.wlx64").c_str(), plugin.c_str(), FALSE);
        CreateDirectoryW(dir.File(L"host").c_str(), nullptr);
        // An FB2 file without any body: it cannot be shown, so the view shows the generic text.
        document = dir.Write(L"empty.fb2", "<?xml version=\"1.0\"?>\n<nothing/>\n");
    }
    std::wstring Ini() const { return dir.File(L"Tavilon.ini"); }
    void WriteIni(const std::wstring& lines) { testutil::WriteFileBytes(Ini(), Utf16File(L"[Tavilon]\r\n" + lines)); }
    std::vector<std::string> Run(const std::wstring& steps, const std::wstring& options = L"") {
        return testutil::RunHostWith(plugin, L"--ini \"" + dir.File(L"host\\wincmd.ini") + L"\" " + options +
                                                 L" load \"" + document + L"\" settle " + steps);
    }
    std::wstring Value(const wchar_t* key) const {
        wchar_t buf[256] = L"";
        GetPrivateProfileStringW(L"Tavilon", key, L"<missing>", buf, 256, Ini().c_str());
        return buf;
    }
    std::vector<std::wstring> Keys() const {
        std::vector<wchar_t> buf(65536, L'\0');
        DWORD n = GetPrivateProfileSectionW(L"Tavilon", buf.data(), static_cast<DWORD>(buf.size()), Ini().c_str());
        std::vector<std::wstring> keys;
        for (const wchar_t* p = buf.data(); p < buf.data() + n && *p; p += wcslen(p) + 1) {
            std::wstring line = p;
            keys.push_back(line.substr(0, line.find(L'=')));
        }
        return keys;
    }
};

TEST(HostSettings, FreshFolderGetsExactlyTheFirstRunKeys) {
    PluginFolder f;
    auto out = f.Run(L"close");
    ASSERT_TRUE(Has(out, "load window")) << Joined(out);
    std::string bytes = testutil::ReadFileBytes(f.Ini());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE"); // UTF-16 from the start
    std::vector<std::wstring> want = {L"Theme", L"ZoomMode", L"Zoom", L"Sidebar", L"DarkPages", L"Search"};
    EXPECT_EQ(f.Keys(), want);
    EXPECT_EQ(f.Value(L"Zoom"), L"100");
    EXPECT_EQ(f.Value(L"Sidebar"), L"1");
    // Nothing was written beside the host's configuration.
    EXPECT_EQ(GetFileAttributesW(f.dir.File(L"host\\Tavilon.ini").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Ctrl+D in the dark theme toggles the darkened pages and so writes every saved key back.
TEST(HostSettings, ClampedValuesAreWrittenBackAfterAChange) {
    PluginFolder f;
    f.WriteIni(L"Theme=2\r\nZoomMode=9\r\nZoom=5\r\nSidebar=7\r\nButtons=7\r\nSearch=-3\r\nSearchRegex=2\r\n"
               L"SearchKey=Ctrl+Shift+q\r\nFootnotePreview=5\r\nDarkPages=0\r\nKeepImages=9\r\nDarkInvert=x\r\n"
               L"SinglePage=1\r\nBookFont=An overly long font face name that goes on and on\r\nBookFontSize=3\r\n"
               L"BookNarrow=0\r\nJustify=5\r\nParaIndent=250\r\nTextCursor=-1\r\nRememberPage=0\r\n"
               L"AutoReload=4\r\nF2Rename=3\r\nHistoryFile=hist.ini\r\n");
    auto out = f.Run(L"mainkey ctrl+d wait 50 close");
    ASSERT_TRUE(Has(out, "load window")) << Joined(out);
    EXPECT_TRUE(LinesWith(out, "event keydown").empty()) << Joined(out);
    struct Want {
        const wchar_t* key;
        const wchar_t* value;
    } want[] = {
        {L"Theme", L"2"},       {L"ZoomMode", L"2"},     {L"Zoom", L"10"},          {L"Sidebar", L"1"},
        {L"Buttons", L"2"},     {L"Search", L"0"},       {L"SearchRegex", L"1"},    {L"DarkPages", L"1"},
        {L"KeepImages", L"1"},  {L"DarkInvert", L"0"},   {L"SinglePage", L"1"},
        {L"BookFont", L"An overly long font face name t"}, {L"BookFontSize", L"6"},  {L"BookNarrow", L"0"},
        {L"Justify", L"2"},     {L"ParaIndent", L"100"}, {L"TextCursor", L"1"},     {L"RememberPage", L"0"},
        {L"AutoReload", L"1"},
        // Keys that are only read stay as they were.
        {L"SearchKey", L"Ctrl+Shift+q"}, {L"FootnotePreview", L"5"}, {L"F2Rename", L"3"},
        {L"HistoryFile", L"hist.ini"},
    };
    for (const Want& w : want) EXPECT_EQ(f.Value(w.key), w.value) << w.key;
}

TEST(HostSettings, EverySavedKeyRoundTrips) {
    PluginFolder f;
    const std::wstring font = L"\u0160rift \u5B57 \u00c9";
    f.WriteIni(L"Theme=2\r\nZoomMode=1\r\nZoom=150\r\nSidebar=0\r\nButtons=2\r\nSearch=1\r\nSearchRegex=1\r\n"
               L"DarkPages=1\r\nKeepImages=1\r\nDarkInvert=1\r\nSinglePage=1\r\nBookFont=" + font +
               L"\r\nBookFontSize=17\r\nBookNarrow=0\r\nJustify=1\r\nParaIndent=15\r\nTextCursor=1\r\n"
               L"RememberPage=0\r\nAutoReload=1\r\n");
    // Toggled twice: the file ends where it started, rewritten twice in the saving order.
    auto out = f.Run(L"mainkey ctrl+d wait 50 mainkey ctrl+d wait 50 close");
    ASSERT_TRUE(Has(out, "load window")) << Joined(out);
    std::vector<std::wstring> order = {L"Theme",      L"ZoomMode",   L"Zoom",         L"Sidebar",    L"Buttons",
                                       L"Search",     L"SearchRegex", L"DarkPages",   L"KeepImages", L"DarkInvert",
                                       L"SinglePage", L"BookFont",   L"BookFontSize", L"BookNarrow", L"Justify",
                                       L"ParaIndent", L"TextCursor", L"RememberPage", L"AutoReload"};
    EXPECT_EQ(f.Keys(), order);
    EXPECT_EQ(f.Value(L"BookFont"), font);
    EXPECT_EQ(f.Value(L"Zoom"), L"150");
    EXPECT_EQ(f.Value(L"ParaIndent"), L"15");
    EXPECT_EQ(f.Value(L"Buttons"), L"2");
    EXPECT_EQ(f.Value(L"Justify"), L"1");
    EXPECT_EQ(f.Value(L"BookFontSize"), L"17");
    EXPECT_EQ(f.Value(L"DarkPages"), L"1");
}

// A settings file made by the plug-in keeps a book font outside the ANSI code page.
TEST(HostSettings, CreatedFileKeepsUnicodeNames) {
    PluginFolder f;
    f.Run(L"close");
    const std::wstring font = L"\u041C\u043E\u0439 \u5B57\u4F53";
    ASSERT_TRUE(WritePrivateProfileStringW(L"Tavilon", L"BookFont", font.c_str(), f.Ini().c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Tavilon", L"Theme", L"2", f.Ini().c_str()));
    auto out = f.Run(L"mainkey ctrl+d wait 50 close");
    ASSERT_TRUE(Has(out, "load window")) << Joined(out);
    EXPECT_EQ(f.Value(L"DarkPages"), L"0");
    EXPECT_EQ(f.Value(L"BookFont"), font);
}

int Luma(uint32_t rgb) { return (299 * ((rgb >> 16) & 0xFF) + 587 * ((rgb >> 8) & 0xFF) + 114 * (rgb & 0xFF)) / 1000; }

// The view's background for Theme 0 to 3 (and an unknown 7), with and without the host's dark
// flag, also after ListSendCommand's new parameters: every light case paints the same light
// colour and every dark case the same dark colour.
TEST(HostTheme, BackgroundFollowsThemeAndHostFlag) {
    const bool appsDark = WindowsAppsUseDarkTheme();
    std::vector<uint32_t> light, dark;
    for (int setting : {0, 1, 2, 3, 7}) {
        PluginFolder f;
        f.WriteIni(L"Theme=" + std::to_wstring(setting) + L"\r\n");
        std::wstring a = f.dir.File(L"a.png"), b = f.dir.File(L"b.png"), c = f.dir.File(L"c.png");
        auto out = f.Run(L"png \"" + a + L"\" command 2 0 png \"" + b + L"\" command 2 128 png \"" + c + L"\"",
                         L"--size 600x400 --dark");
        ASSERT_EQ(LinesWith(out, "png written").size(), 3u) << Joined(out);
        EXPECT_EQ(LinesWith(out, "command 0").size(), 2u) << Joined(out);
        const std::wstring files[3] = {a, b, c};
        const bool hostDark[3] = {true, false, true};
        for (int i = 0; i < 3; ++i) {
            bool wantDark = setting == 0 ? hostDark[i] || appsDark : setting == 2 || (setting == 3 && hostDark[i]);
            testutil::Image img;
            ASSERT_TRUE(testutil::ReadImage(files[i], img));
            for (POINT p : {POINT{300, 370}, POINT{10, 200}, POINT{590, 60}}) { // in the view, below the toolbar
                uint32_t pixel = img.At(p.x, p.y);
                (wantDark ? dark : light).push_back(pixel);
                EXPECT_EQ(Luma(pixel) < 128, wantDark) << "Theme " << setting << " host dark " << hostDark[i];
            }
        }
    }
    ASSERT_FALSE(light.empty());
    ASSERT_FALSE(dark.empty());
    for (uint32_t p : light) EXPECT_EQ(p, light[0]);
    for (uint32_t p : dark) EXPECT_EQ(p, dark[0]);
    EXPECT_GT(Luma(light[0]), 0xC0);
    EXPECT_LT(Luma(dark[0]), 0x40);
}

// The view with the generic message in the interface language of a plug-in folder.
testutil::Image ShownMessage(PluginFolder& f, const std::string& languageFile = "") {
    if (!languageFile.empty()) {
        CreateDirectoryW(f.dir.File(L"Languages").c_str(), nullptr);
        f.dir.Write(L"Languages\\xx.lng", languageFile);
    }
    std::wstring png = f.dir.File(L"view.png");
    DeleteFileW(png.c_str());
    auto out = f.Run(L"png \"" + png + L"\" close", L"--size 900x500");
    testutil::Image img;
    EXPECT_TRUE(Has(out, "png written")) << Joined(out);
    testutil::ReadImage(png, img);
    return img;
}

bool SameImage(const testutil::Image& a, const testutil::Image& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return false;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if ((a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF)) return false;
    return true;
}

// A language file xx.lng that words the generic message as given (UTF-8).
std::string MessageFile(const std::string& wording) {
    return "\xEF\xBB\xBF[Info]\r\ncode=xx\r\nlanguage=Test\r\n[Strings]\r\nThe file cannot be shown.=" + wording +
           "\r\n";
}

// The images with the English text, the built-in German text and a language file that gives
// exactly the German wording: the last two must be the same picture, unlike the first.
struct MessageImages {
    testutil::Image english, german, germanFromFile, french;
    MessageImages() {
        PluginFolder e, g, gf, fr;
        e.WriteIni(L"Language=en\r\n");
        english = ShownMessage(e);
        g.WriteIni(L"Language=de\r\n");
        german = ShownMessage(g);
        gf.WriteIni(L"Language=xx\r\n");
        germanFromFile = ShownMessage(gf, MessageFile("Die Datei kann nicht angezeigt werden."));
        fr.WriteIni(L"Language=xx\r\n");
        french = ShownMessage(fr, MessageFile("Ce fichier ne peut pas \xC3\xAAtre affich\xC3\xA9."));
    }
};

TEST(HostLanguage, GenericMessageFollowsTheLanguage) {
    MessageImages m;
    EXPECT_TRUE(SameImage(m.german, m.germanFromFile));
    EXPECT_FALSE(SameImage(m.english, m.german));
    EXPECT_FALSE(SameImage(m.french, m.german));
    EXPECT_FALSE(SameImage(m.french, m.english));
    {
        PluginFolder f; // automatic: the Windows display language, English here
        EXPECT_TRUE(SameImage(ShownMessage(f), m.english));
    }
    {
        // A language that no file offers falls back to the Windows language.
        PluginFolder f;
        f.WriteIni(L"Language=fr\r\n");
        EXPECT_TRUE(SameImage(ShownMessage(f, MessageFile("Ce fichier ne peut pas \xC3\xAAtre affich\xC3\xA9.")),
                              m.english));
    }
    {
        // Like the host: the host's language file name selects the file of that code.
        PluginFolder f;
        f.WriteIni(L"Language=tc\r\n");
        std::wstring hostIni = f.dir.Write(L"host\\tc.ini", "[Configuration]\r\nLanguageIni=WCMD_FRA.LNG\r\n");
        EnvScope env(L"COMMANDER_INI", hostIni.c_str());
        std::string french = MessageFile("Ce fichier ne peut pas \xC3\xAAtre affich\xC3\xA9.");
        french.replace(french.find("code=xx"), 7, "code=fr");
        EXPECT_TRUE(SameImage(ShownMessage(f, french), m.french));
    }
}

// Needs a German user locale (Wine takes it from LANG at process start): run by its own ctest
// entry, which sets LANG=de_DE.UTF-8 for this program and so for the host it starts.
TEST(HostLanguage, DISABLED_GermanUserLocale) {
    ASSERT_EQ(WindowsLanguageCode(), L"de");
    MessageImages m;
    ASSERT_TRUE(SameImage(m.german, m.germanFromFile));
    ASSERT_FALSE(SameImage(m.english, m.german));
    PluginFolder f;
    EXPECT_TRUE(SameImage(ShownMessage(f), m.german));
    // A language file changes nothing while the setting is automatic.
    EXPECT_TRUE(SameImage(ShownMessage(f, MessageFile("Ce fichier ne peut pas \xC3\xAAtre affich\xC3\xA9.")),
                          m.german));
}

TEST(HostKeys, UnusedKeysReachTheListerUnchanged) {
    PluginFolder f;
    f.WriteIni(L"Theme=1\r\nZoomMode=0\r\nSearch=0\r\n");
    auto out = f.Run(
        L"mainkey f5 mainkey ctrl+d mainkey ctrl+3 mainkey ctrl+f mainkey back mainkey f12 "
        L"when TavilonAbout key esc TavilonAbout mainkey f1 mainkey ctrl+k mainkey alt+left wait 50 close");
    ASSERT_TRUE(Has(out, "load window")) << Joined(out);
    auto keys = LinesWith(out, "event keydown");
    // F5, Ctrl+D in the light theme, Ctrl+3 in fit-width mode and Ctrl+F without a search box
    // go to the host; Backspace, F12, F1 (the info window, closed by Esc), Ctrl+K and Alt+Left are
    // the plug-in's own.
    ASSERT_EQ(keys.size(), 4u) << Joined(out);
    auto lparam = [](WORD vk) {
        return static_cast<unsigned long long>(1 | (MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) << 16));
    };
    char want[128];
    snprintf(want, sizeof want, "event keydown wparam=0x74 lparam=0x%llx", lparam(VK_F5));
    EXPECT_EQ(keys[0], want);
    snprintf(want, sizeof want, "event keydown wparam=0x44 lparam=0x%llx", lparam('D'));
    EXPECT_EQ(keys[1], want);
    snprintf(want, sizeof want, "event keydown wparam=0x33 lparam=0x%llx", lparam('3'));
    EXPECT_EQ(keys[2], want);
    snprintf(want, sizeof want, "event keydown wparam=0x46 lparam=0x%llx", lparam('F'));
    EXPECT_EQ(keys[3], want);
    EXPECT_TRUE(LinesWith(out, "event syscommand").empty()) << Joined(out);
    // No change was made, so nothing was written.
    EXPECT_EQ(f.Value(L"Buttons"), L"<missing>");
}

TEST(HostKeys, SearchKeyAndZoomModeDecide) {
    struct Case {
        const wchar_t* ini;
        const wchar_t* key;
        bool reachesHost;
    } cases[] = {
        {L"Search=1\r\nButtons=1\r\n", L"ctrl+f", false},
        {L"Search=1\r\nButtons=0\r\n", L"ctrl+f", true},
        {L"Search=2\r\nButtons=1\r\n", L"ctrl+f", false},
        {L"Search=1\r\nSearchKey=Ctrl+Shift+F\r\n", L"ctrl+f", true},
        {L"Search=1\r\nSearchKey=Ctrl+Shift+F\r\n", L"ctrl+shift+f", false},
        {L"Search=1\r\nSearchKey=Ctrl+Shift+F\r\n", L"ctrl+shift+h", true},
        {L"Search=1\r\nSearchKey=\r\n", L"ctrl+f", true},
        {L"ZoomMode=1\r\n", L"ctrl+3", false},
        {L"Theme=2\r\n", L"ctrl+d", false},
        {L"Theme=3\r\n", L"ctrl+d", true},
    };
    for (const Case& c : cases) {
        PluginFolder f;
        f.WriteIni(c.ini);
        auto out = f.Run(L"mainkey " + std::wstring(c.key) + L" wait 50 close");
        ASSERT_TRUE(Has(out, "load window")) << Joined(out);
        EXPECT_EQ(LinesWith(out, "event keydown").size(), c.reachesHost ? 1u : 0u)
            << c.key << " with " << c.ini << Joined(out);
    }
}

TEST(HostKeys, SystemKeysKeepTheirDefaultHandling) {
    PluginFolder f;
    auto out = f.Run(L"mainkey alt+left wait 50 mainkey alt+f5 wait 50 mainkey alt+f4 wait 100");
    ASSERT_TRUE(Has(out, "load window")) << Joined(out);
    // Alt+Left is Back; Alt+F5 and Alt+F4 go on to the default handling, which for Alt+F4 asks
    // the Lister to close.
    EXPECT_TRUE(LinesWith(out, "event keydown").empty()) << Joined(out);
    auto sys = LinesWith(out, "event syscommand");
    ASSERT_EQ(sys.size(), 1u) << Joined(out);
    EXPECT_EQ(sys[0], "event syscommand 0xf060");
}

} // namespace
