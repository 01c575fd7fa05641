// Settings file location, SearchKey, the host editor command, colours and number grouping.
#include <gtest/gtest.h>

#include <windows.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings/theme.h"
#include "tests/support/testutil.h"

namespace {

using testutil::EnvScope;
using testutil::TempDir;

// Collects one INI section as a single line for comparison. GetPrivateProfileSectionW fills the
// buffer with key=value entries, each ending in a null. The returned count leaves out the final
// extra null. A missing section gives an empty string. A section longer than the 65536-character
// buffer is cut off.
std::wstring Section(const std::wstring& file, const wchar_t* section = L"Tavilon") {
    std::vector<wchar_t> buf(65536, L'\0');
    DWORD n = GetPrivateProfileSectionW(section, buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
    std::wstring out;
    // Each entry's terminating null becomes '|', so the entries A=1 and B=2 read back as
    // "A=1|B=2|".
    for (DWORD i = 0; i < n; ++i) out += buf[i] ? buf[i] : L'|';
    return out;
}


// With an empty host INI path and no Tavilon.ini yet, the file is made in the plugin folder, whose
// path ends in a backslash. It holds the six first-run keys in the order listed below.
TEST(SettingsFile, FreshPluginFolderGetsTheFirstRunValuesInUnicode) {
    TempDir dir(L"set");
    std::wstring path = ChooseSettingsFile(dir.path() + L"\\", L"");
    EXPECT_EQ(path, dir.File(L"Tavilon.ini"));
    std::string bytes = testutil::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the UTF-16 little-endian byte order mark. A file that starts with it is read and
    // written as Unicode by the profile functions.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
    EXPECT_EQ(Section(path), L"Theme=0|ZoomMode=0|Zoom=100|Sidebar=1|DarkPages=1|Search=0|");

    // A name outside the ANSI code page survives the profile functions.
    const wchar_t* font = L"\u0160rift \u5B57 \u0416";
    // Each of these characters lies outside a single ANSI code page. An exact read-back therefore
    // shows the file really stores UTF-16 rather than narrow text.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Tavilon", L"BookFont", font, path.c_str()));
    wchar_t back[64] = L"";
    GetPrivateProfileStringW(L"Tavilon", L"BookFont", L"", back, 64, path.c_str());
    EXPECT_STREQ(back, font);
}

// The plugin folder's file wins even when a host INI path is given, and its bytes stay untouched:
// no first-run keys are merged in.
TEST(SettingsFile, ExistingFileIsKeptAsItIs) {
    TempDir dir(L"set");
    std::wstring path = dir.Write(L"Tavilon.ini", "[Tavilon]\r\nZoom=150\r\n");
    EXPECT_EQ(ChooseSettingsFile(dir.path() + L"\\", L"C:\\elsewhere\\wincmd.ini"), path);
    EXPECT_EQ(testutil::ReadFileBytes(path), "[Tavilon]\r\nZoom=150\r\n");
}

// The plugin folder here does not exist, so nothing can be written there. The settings then go
// into the folder of the host INI file.
TEST(SettingsFile, UnwritablePluginFolderFallsBackBesideTheHostIni) {
    TempDir dir(L"set");
    std::wstring missing = dir.File(L"no-such-folder") + L"\\";
    CreateDirectoryW(dir.File(L"cfg").c_str(), nullptr);
    CreateDirectoryW(dir.File(L"cfg2").c_str(), nullptr);

    // An existing fallback file keeps its values and gets no first-run values.
    std::wstring kept = dir.Write(L"cfg\\Tavilon.ini", "[Tavilon]\r\nZoom=150\r\n");
    EXPECT_EQ(ChooseSettingsFile(missing, dir.File(L"cfg\\wincmd.ini")), kept);
    EXPECT_EQ(Section(kept), L"Zoom=150|");
    // The fallback never creates anything in the unusable plugin folder.
    EXPECT_EQ(GetFileAttributesW((missing + L"Tavilon.ini").c_str()), INVALID_FILE_ATTRIBUTES);

    // A missing fallback file is made with the first-run values.
    std::wstring made = ChooseSettingsFile(missing, dir.File(L"cfg2/wincmd.ini"));
    // The name replaces whatever follows the last separator. The forward slash is kept as given,
    // so "cfg2/wincmd.ini" becomes "cfg2/Tavilon.ini".
    EXPECT_EQ(made, dir.File(L"cfg2/Tavilon.ini"));
    EXPECT_EQ(Section(made), L"Theme=0|ZoomMode=0|Zoom=100|Sidebar=1|DarkPages=1|Search=0|");

    // Without a host INI the path names the file that could not be made.
    EXPECT_EQ(ChooseSettingsFile(missing, L""), missing + L"Tavilon.ini");
}

// From the table: a "Shift+" prefix in any case sets shift, while Ctrl and Alt are dropped. ASCII
// letters are upper-cased, but é stays 0xE9. "+" and "%" give key 0. "Ctrl+Shift" ends without a
// plus, so "Shift" counts as the key and yields 'S' with no shift.
TEST(SettingsFile, SearchKeyParsing) {
    struct Case {
        const wchar_t* text;
        bool shift;
        int key;
    } cases[] = {
        {L"F", false, 'F'},           {L"f", false, 'F'},           {L"Ctrl+Shift+g", true, 'G'},
        {L"ctrl+shift+G", true, 'G'}, {L"Shift+", true, 0},         {L"shift+7", true, '7'},
        {L"Alt+F", false, 'F'},       {L"", false, 0},              {L"Ctrl+F", false, 'F'},
        {L"Ctrl++", false, 0},        {L"Ctrl+%", false, 0},        {L"Ctrl+Shift", false, 'S'},
        {L"Shift+\u00e9", true, 0xE9}, {L"Ctrl+\u00c9", false, 0xC9}, {L"9", false, '9'},
    };
    // The index in each message identifies the failing row.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SearchHotkey k = ParseSearchKey(cases[i].text);
        EXPECT_EQ(k.shift, cases[i].shift) << "case " << i;
        EXPECT_EQ(k.key, cases[i].key) << "case " << i;
    }
}

// An unquoted program ends right after the first ".exe", matched in any case, even inside a folder
// name. "C:\my.exe.dir\run.exe a" thus splits after "my.exe". A quoted program drops its quotes.
// Spaces before the arguments are skipped. An unclosed quote leaves the whole text, quote
// included, as the program.
TEST(HostConfiguration, EditorCommandSplit) {
    struct Case {
        const wchar_t* command;
        const wchar_t* program;
        const wchar_t* arguments;
    } cases[] = {
        {L"C:\\Ed\\ed.exe -n %1", L"C:\\Ed\\ed.exe", L"-n %1"},
        {L"C:\\Ed\\ED.EXE   -n", L"C:\\Ed\\ED.EXE", L"-n"},
        {L"\"C:\\Program Files\\Ed\\ed.exe\"  \"%1\" -x", L"C:\\Program Files\\Ed\\ed.exe", L"\"%1\" -x"},
        {L"\"C:\\Ed\\ed.exe -n", L"\"C:\\Ed\\ed.exe -n", L""},
        {L"notepad", L"notepad", L""},
        {L"C:\\my.exe.dir\\run.exe a", L"C:\\my.exe", L".dir\\run.exe a"},
        {L"\"\"", L"", L""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EditorCommand e = SplitEditorCommand(cases[i].command);
        EXPECT_EQ(e.program, cases[i].program) << "case " << i;
        EXPECT_EQ(e.arguments, cases[i].arguments) << "case " << i;
    }
}

// Each %1 becomes the INI path in quotes, and an already quoted "%1" is not quoted twice. Without
// any %1, the quoted path is appended after one space. An empty or blank editor falls back to
// notepad.exe. Environment variables in the program are expanded, and %COMMANDER_PATH% gives the
// C:\TC passed as the third argument.
TEST(HostConfiguration, EditorLaunch) {
    const std::wstring ini = L"C:\\TC\\Tavilon.ini";
    // Sets the variable that the ninth case expands to D:\Tools.
    EnvScope env(L"TAV_TEST_EDITOR_DIR", L"D:\\Tools");
    struct Case {
        const wchar_t* editor;
        const wchar_t* program;
        const wchar_t* parameters;
    } cases[] = {
        {L"C:\\Ed\\ed.exe -n %1", L"C:\\Ed\\ed.exe", L"-n \"C:\\TC\\Tavilon.ini\""},
        {L"\"C:\\Ed\\ed.exe\" \"%1\" -x", L"C:\\Ed\\ed.exe", L"\"C:\\TC\\Tavilon.ini\" -x"},
        {L"C:\\Ed\\ed.exe", L"C:\\Ed\\ed.exe", L"\"C:\\TC\\Tavilon.ini\""},
        {L"", L"notepad.exe", L"\"C:\\TC\\Tavilon.ini\""},
        {L"    ", L"notepad.exe", L"\"C:\\TC\\Tavilon.ini\""},
        {L"ed.exe %1 \"%1\" %1", L"ed.exe", L"\"C:\\TC\\Tavilon.ini\" \"C:\\TC\\Tavilon.ini\" \"C:\\TC\\Tavilon.ini\""},
        {L"ed.exe %1%1", L"ed.exe", L"\"C:\\TC\\Tavilon.ini\"\"C:\\TC\\Tavilon.ini\""},
        {L"%COMMANDER_PATH%\\ed.exe /a", L"C:\\TC\\ed.exe", L"/a \"C:\\TC\\Tavilon.ini\""},
        {L"%TAV_TEST_EDITOR_DIR%\\ed.exe", L"D:\\Tools\\ed.exe", L"\"C:\\TC\\Tavilon.ini\""},
        {L"ed.exe  ", L"ed.exe", L"\"C:\\TC\\Tavilon.ini\""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EditorCommand e = MakeEditorLaunch(cases[i].editor, ini, L"C:\\TC");
        EXPECT_EQ(e.program, cases[i].program) << "case " << i;
        EXPECT_EQ(e.arguments, cases[i].parameters) << "case " << i;
    }
}

TEST(HostConfiguration, HostIniLookup) {
    {
        EnvScope ini(L"COMMANDER_INI", L"C:\\Cfg\\wincmd.ini");
        // COMMANDER_INI, when set and short enough, is returned as it is.
        EXPECT_EQ(FindHostIniFile(), L"C:\\Cfg\\wincmd.ini");
    }
    {
        // A value too long for the buffer counts as unset.
        std::wstring longValue(600, L'x');
        EnvScope ini(L"COMMANDER_INI", longValue.c_str());
        EnvScope appData(L"APPDATA", L"C:\\Users\\me\\AppData\\Roaming");
        HKEY key = nullptr;
        // The expected path comes from the APPDATA fallback, so the test stops if a host registry
        // key exists here and could supply another location.
        bool registry = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Ghisler\\Total Commander", 0, KEY_READ,
                                      &key) == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
        ASSERT_FALSE(registry) << "the test prefix has no host registry key";
        EXPECT_EQ(FindHostIniFile(), L"C:\\Users\\me\\AppData\\Roaming\\GHISLER\\wincmd.ini");
    }
}

// COLORREF is 0x00BBGGRR, and each channel is a + (b - a) * t, truncated. For 0x00FF00 toward
// 0xFF0000 at 0.25, green is 255 - 63.75 = 191.25, giving 0xBF, and blue is 63.75, giving 0x3F.
// The result is 0x3FBF00.
TEST(Theme, BlendColor) {
    struct Case {
        COLORREF a, b;
        double t;
        COLORREF want;
    } cases[] = {
        // Each channel is truncated toward zero, so 127.5 gives 127 in both directions.
        {0x000000, 0xFFFFFF, 0.5, 0x7F7F7F},   {0xFFFFFF, 0x000000, 0.5, 0x7F7F7F},
        {0x1C1C1C, 0xFFCD60, 0.35, 0x6B5933},  {0xFFFFFF, 0xB85F00, 0.22, 0xEFDBC6},
        {0x123456, 0x654321, 0.0, 0x123456},    {0x123456, 0x654321, 1.0, 0x654321},
        {0xFFFFFF, 0x1B1B1B, 0.09, 0xEAEAEA},   {0x00FF00, 0xFF0000, 0.25, 0x3FBF00},
    };
    for (const Case& c : cases) EXPECT_EQ(BlendColor(c.a, c.b, c.t), c.want) << std::hex << c.a << " " << c.b;
}

// Digits are grouped in threes from the right, up to the 20 digits of the largest uint64_t.
TEST(Theme, GroupedNumbers) {
    struct Case {
        uint64_t n;
        const wchar_t* comma;
    } cases[] = {
        {0, L"0"}, {7, L"7"}, {999, L"999"}, {1000, L"1,000"}, {1234, L"1,234"}, {999999, L"999,999"},
        {1234567, L"1,234,567"}, {18446744073709551615ull, L"18,446,744,073,709,551,615"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GroupDigits(c.n, L','), c.comma);
        // Swaps every comma for a dot so the same table checks the other separator.
        std::wstring dots = c.comma;
        for (wchar_t& ch : dots)
            if (ch == L',') ch = L'.';
        EXPECT_EQ(GroupDigits(c.n, L'.'), dots);
    }
    // This test program has no German interface (no language files, English Windows here).
    EXPECT_EQ(FormatGroupedNumber(1234567), L"1,234,567");
}

// From the table: setting 0 is dark if either the host or apps are dark, 1 is light, 2 is dark,
// and 3 follows the host only. Other values such as 7 or -1 give light.
TEST(Theme, DarkDecisionAndPalette) {
    struct Case {
        int setting;
        bool hostDark, appsDark, dark;
    } cases[] = {
        {0, false, false, false}, {0, true, false, true},  {0, false, true, true},  {1, true, true, false},
        {2, false, false, true},  {3, true, false, true},  {3, false, true, false}, {7, true, true, false},
        {-1, true, true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ThemeIsDark(c.setting, c.hostDark, c.appsDark), c.dark) << c.setting;

    UiTheme dark, light;
    // The expectations show setting 2 giving dark and setting 1 giving light, whatever the third
    // argument.
    dark.Init(nullptr, 2, false);
    light.Init(nullptr, 1, true);
    EXPECT_TRUE(dark.dark);
    EXPECT_FALSE(light.dark);
    EXPECT_EQ(dark.colors[ColWindow], 0x202020u);
    EXPECT_EQ(dark.colors[ColPage], 0x1C1C1Cu);
    EXPECT_EQ(light.colors[ColPage], 0xFFFFFFu);
    EXPECT_EQ(light.colors[ColText], 0x1B1B1Bu);
    EXPECT_EQ(dark.colors[ColViolet26], 0xF7A6D7u);
    EXPECT_EQ(light.colors[ColViolet26], 0xAA248Eu);
    // The tints, worked out by hand with the default accents (Windows here has no accent palette):
    // light accent R 0 G 95 B 184 over the white page; dark accent R 96 G 205 B 255 over 28, 28, 28.
    // Each channel is a + (b - a) * t, truncated, e.g. light strong red 255 - 255 * 0.22 = 198.9 -> 198.
    struct Tints {
        const UiTheme* theme;
        COLORREF accent, onAccent, strong, faintText, faintAccent;
    } tints[] = {
        {&light, 0xB85F00, 0xFFFFFF, 0xEFDBC6, 0xEAEAEA, 0xF8F0E8}, // luma 0.30: white on the accent
        {&dark, 0xFFCD60, 0x000000, 0x6B5933, 0x3B3B3B, 0x403826},  // luma 0.70: black on the accent
    };
    for (const Tints& x : tints) {
        const UiTheme* t = x.theme;
        SCOPED_TRACE(t->dark ? "dark" : "light");
        // ASSERT rather than EXPECT, because every tint that follows is derived from this accent.
        ASSERT_EQ(t->colors[ColAccent], x.accent);
        EXPECT_EQ(t->colors[ColOnAccent], x.onAccent);
        EXPECT_EQ(t->colors[ColAccentStrong], x.strong);
        EXPECT_EQ(t->colors[ColTextFaint], x.faintText);
        EXPECT_EQ(t->colors[ColAccentFaint], x.faintAccent);
        // Each font slot holds a created font.
        for (HFONT f : t->fonts) EXPECT_NE(f, nullptr);
        // 9 points at 96 dpi are 12 pixels; 7 points are 9.33, rounded to 9.
        ASSERT_EQ(t->dpi, 96);
        LOGFONTW lf = {};
        GetObjectW(t->fonts[FontUi], sizeof lf, &lf);
        EXPECT_EQ(lf.lfHeight, -12);
        EXPECT_EQ(lf.lfWeight, 400);
        GetObjectW(t->fonts[FontSmallBold], sizeof lf, &lf);
        EXPECT_EQ(lf.lfHeight, -9);
        EXPECT_EQ(lf.lfWeight, 700);
    }

    // At 144 dpi the interface font is 18 pixels high.
    HFONT big = CreateUiFont(L"Segoe UI", 90, 400, 144);
    LOGFONTW lf = {};
    GetObjectW(big, sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -18);
    EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
    EXPECT_STREQ(lf.lfFaceName, L"Segoe UI");
    DeleteObject(big);
    // Face names are cut to 31 characters.
    HFONT longFace = CreateUiFont(L"An extremely long font family name that goes on", 90, 400, 96);
    GetObjectW(longFace, sizeof lf, &lf);
    EXPECT_EQ(wcslen(lf.lfFaceName), 31u);
    DeleteObject(longFace);
}

TEST(Theme, ZeroSizedWindowGetsAOnePixelBuffer) {
    WNDPROC proc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_PAINT) {
            BufferedPaint paint;
            HDC dc = paint.Begin(w);
            HBITMAP bmp = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
            BITMAP bm = {};
            GetObjectW(bmp, sizeof bm, &bm);
            // Packs the buffer bitmap's width into the low word and its height into the high word,
            // where the test reads them after the call.
            SetWindowLongPtrW(w, GWLP_USERDATA, MAKELONG(bm.bmWidth, bm.bmHeight));
            paint.End();
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    // The last two arguments 0, 0 leave the window with no client area.
    HWND w = testutil::MakeWindow(L"TavBufferedPaintTest", proc, WS_POPUP | WS_VISIBLE, 0, 0);
    ASSERT_NE(w, nullptr);
    SendMessageW(w, WM_PAINT, 0, 0); // a window without area gets no paint of its own
    LONG_PTR size = GetWindowLongPtrW(w, GWLP_USERDATA);
    DestroyWindow(w);
    EXPECT_EQ(LOWORD(size), 1);
    EXPECT_EQ(HIWORD(size), 1);
}

// A painter that throws leaves no memory DC and no buffer bitmap behind.
TEST(Theme, BufferedPaintFreesItsBufferWhenPaintingThrows) {
    // Static because a lambda converted to WNDPROC cannot capture.
    static HDC buffer = nullptr;
    static HGDIOBJ bitmap = nullptr;
    static bool threw = false;
    WNDPROC proc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_PAINT) {
            try {
                BufferedPaint paint;
                buffer = paint.Begin(w);
                bitmap = GetCurrentObject(buffer, OBJ_BITMAP);
                // The throw skips End, so only the BufferedPaint destructor, run during unwinding,
                // can free the buffer.
                throw std::runtime_error("painting failed");
            } catch (const std::exception&) {
                threw = true;
            }
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    HWND w = testutil::MakeWindow(L"TavBufferedPaintThrows", proc, WS_POPUP | WS_VISIBLE, 40, 30);
    ASSERT_NE(w, nullptr);
    // SendMessageW runs the window procedure before it returns, so the statics are filled when the
    // checks run.
    SendMessageW(w, WM_PAINT, 0, 0);
    DestroyWindow(w);
    ASSERT_TRUE(threw);
    ASSERT_TRUE(buffer);
    ASSERT_TRUE(bitmap);
    // GetObjectType returns 0 for a handle that no longer exists, showing both the memory DC and
    // its bitmap were deleted.
    EXPECT_EQ(GetObjectType(buffer), 0u);
    EXPECT_EQ(GetObjectType(bitmap), 0u);
}

} // namespace
