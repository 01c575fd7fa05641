// Language files, the host's language and the language state of a plug-in folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <iterator>
#include <new>
#include <string>

#include "settings/language.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/testutil.h"

namespace {

using testutil::EnvScope;
using testutil::TempDir;


std::wstring Lookup(const LanguageTable& t, const std::wstring& key) {
    auto it = t.strings.find(key);
    return it == t.strings.end() ? L"<none>" : it->second;
}

TEST(LanguageFile, Unescaping) {
    struct Case {
        const wchar_t* raw;
        const wchar_t* text;
    } cases[] = {
        {L"plain", L"plain"},     {L"a\\nb", L"a\nb"},     {L"a\\rb\\tc", L"a\rb\tc"}, {L"end\\s", L"end "},
        {L"a\\=b", L"a=b"},       {L"back\\\\slash", L"back\\slash"}, {L"x\\", L"x\\"}, {L"\\", L"\\"},
        {L"\\q\\\"", L"q\""},     {L"", L""},              {L"\\\\n", L"\\n"},
    };
    // The case index is streamed so that a failing case names its position in the table.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(UnescapeLngText(cases[i].raw), cases[i].text) << i;
}

TEST(LanguageFile, SectionsKeysAndValues) {
    TempDir dir(L"lng");
    // Each line checks one parsing rule. The BOM is skipped and comment lines are ignored, as is a
    // key before any section. The section name matches in any case and may have trailing text.
    // Code is lowered to "fr". "rtl=1 " with a trailing space is not taken as true. Keys in
    // [other] are ignored. A repeated key keeps its last value. An empty value or a line without
    // '=' stores nothing. Spaces around keys and values are kept. A byte that is not valid UTF-8
    // becomes U+FFFD.
    std::string text =
        "\xEF\xBB\xBF"
        "; a comment\n"
        "Before=ignored\n"
        "[INFO] French\r\n"
        "Code=FR\n"
        "Language=Fran\xC3\xA7" "ais\n"
        "rtl=1 \n"
        "[other]\n"
        "Open=never\n"
        "[Strings]\r\n"
        "Open=Ouvrir\r\n"
        "Trailing\\s=Fin\\s\n"
        "a\\=b=c=d\n"
        "Empty=\n"
        "no equals sign\n"
        " Spaced = Espac\xC3\xA9 \n"
        "Open=Ouvrir encore\n"
        "Lines=un\\ndeux\n"
        "Bad\xFF=x\n";
    std::wstring path = dir.Write(L"fr.lng", text);

    LanguageTable t;
    // With the last argument false, both the info fields and the [Strings] entries are read.
    ASSERT_TRUE(ReadLngFile(path, t, false));
    EXPECT_EQ(t.code, L"fr");
    EXPECT_EQ(t.name, L"Fran\u00e7ais");
    EXPECT_FALSE(t.rtl); // only exactly "1"
    EXPECT_EQ(Lookup(t, L"Open"), L"Ouvrir encore");
    EXPECT_EQ(Lookup(t, L"Trailing "), L"Fin ");
    // An escaped '=' belongs to the key, so the split happens at the first unescaped '=' and later
    // ones stay in the value "c=d".
    EXPECT_EQ(Lookup(t, L"a=b"), L"c=d");
    EXPECT_EQ(Lookup(t, L"Empty"), L"<none>");
    EXPECT_EQ(Lookup(t, L" Spaced "), L" Espac\u00e9 ");
    EXPECT_EQ(Lookup(t, L"Lines"), L"un\ndeux");
    EXPECT_EQ(Lookup(t, L"Before"), L"<none>");
    EXPECT_EQ(Lookup(t, L"Bad\uFFFD"), L"x");
    EXPECT_EQ(t.strings.size(), 6u);

    LanguageTable info;
    // With true, only the info section is filled, so the code is read but strings stays empty.
    ASSERT_TRUE(ReadLngFile(path, info, true));
    EXPECT_EQ(info.code, L"fr");
    EXPECT_TRUE(info.strings.empty());

    LanguageTable rtl;
    ASSERT_TRUE(ReadLngFile(dir.Write(L"he.lng", "[info]\ncode=he\nrtl=1\n"), rtl, false));
    EXPECT_TRUE(rtl.rtl);
}

TEST(LanguageFile, DamagedFiles) {
    TempDir dir(L"lng");
    LanguageTable t;
    // A missing path and a folder both make the read fail, unlike an empty file, which succeeds
    // with nothing in it.
    EXPECT_FALSE(ReadLngFile(dir.File(L"missing.lng"), t, false));
    EXPECT_FALSE(ReadLngFile(dir.path(), t, false)); // a folder

    LanguageTable empty;
    EXPECT_TRUE(ReadLngFile(dir.Write(L"empty.lng", ""), empty, false));
    EXPECT_TRUE(empty.strings.empty());
    EXPECT_TRUE(empty.code.empty());

    std::string binary;
    // 200000 bytes of noise after a [strings] header. The test only requires that the read returns
    // true; what it stores is not checked.
    for (int i = 0; i < 200000; ++i) binary += static_cast<char>((i * 7919 + i / 13) & 0xFF);
    binary = "[strings]\n" + binary;
    LanguageTable noise;
    EXPECT_TRUE(ReadLngFile(dir.Write(L"noise.lng", binary), noise, false));

    // Escapes that run off the end of the key or value.
    LanguageTable broken;
    // "key\=" has no unescaped '=' left, and "last\" has no '=' at all, so both lines are dropped.
    // "x\\=y\" keeps its trailing backslash in the value, which leaves one entry.
    ASSERT_TRUE(ReadLngFile(dir.Write(L"broken.lng", "[strings]\nkey\\=\nx\\\\=y\\\nlast\\"), broken, false));
    EXPECT_EQ(Lookup(broken, L"x\\"), L"y\\");
    EXPECT_EQ(broken.strings.size(), 1u);

    // Larger than 64 MiB: not read at all (the file is sparse, so this is quick).
    std::wstring huge = dir.File(L"huge.lng");
    // The header is written and the file is then extended to 0x4000000 bytes with SetEndOfFile.
    // Even an info-only read of this file must fail, despite the valid section at its start.
    HANDLE h = CreateFileW(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    // 15 is the byte length of "[info]\ncode=hu\n".
    WriteFile(h, "[info]\ncode=hu\n", 15, &n, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 0x4000000;
    SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
    LanguageTable big;
    EXPECT_FALSE(ReadLngFile(huge, big, true));
}

// Running out of memory while reading a language file leaves the file closed: it can be deleted.
TEST(LanguageFile, FailedReadClosesTheFile) {
    TempDir dir(L"lng");
    const std::wstring path = dir.Write(L"de.lng", "[info]\ncode=de\n[strings]\nClose=Schlie\xC3\x9F" "en\n");
    LanguageTable t;
    bool threw = false;
    // While this is on, allocations throw std::bad_alloc, so the reader fails partway through
    // after opening the file.
    testutil::FailAllocations(true);
    try {
        ReadLngFile(path, t, false);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    // Allocations are turned back on before any expectation runs, so gtest's own allocations work
    // again.
    testutil::FailAllocations(false);
    EXPECT_TRUE(threw);
    // A handle left open by the reader would make the deletion fail. Success therefore shows that
    // the file was released on the throwing path.
    EXPECT_TRUE(DeleteFileW(path.c_str())) << "still open: error " << GetLastError();
}

// HostLanguageCodeFromIni takes the three letters after the last underscore of the file name,
// ignoring folders and letter case, and maps them to a two-letter code. "my_deu" shows that no
// "wcmd" prefix is needed. An empty value or a folder alone gives "en". A name with no suffix, an
// unknown suffix, an extra dot or only two letters gives "".
TEST(HostLanguage, NameMapping) {
    struct Case {
        const wchar_t* ini;
        const wchar_t* code;
    } cases[] = {
        {L"WCMD_DEU.LNG", L"de"},
        {L"%COMMANDER_PATH%\\Language\\wcmd_fra.lng", L"fr"},
        {L"C:/TC/LANGUAGE/WCMD_CHT.LNG", L"zh"},
        {L"wcmd_bra.lng", L"pt"},
        {L"wcmd_enu.lng", L"en"},
        {L"WCMD_SVK.LNG", L"sk"},
        {L"wcmd_far.lng", L"fa"},
        {L"", L"en"},
        {L"C:\\TC\\", L"en"},
        {L"WCMD.LNG", L""},
        {L"wcmd_xyz.lng", L""},
        {L"my_deu", L"de"},
        {L"wcmd_deu.x.lng", L""},
        {L"wcmd_de.lng", L""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(HostLanguageCodeFromIni(cases[i].ini), cases[i].code) << i;
}

TEST(HostLanguage, ReadFromTheHostConfiguration) {
    TempDir dir(L"lng");
    // Written with a literal %COMMANDER_PATH% in the LanguageIni value, to be read through either
    // route below.
    std::wstring ini = dir.Write(L"wincmd.ini", "[Configuration]\r\nLanguageIni=%COMMANDER_PATH%\\LANGUAGE\\WCMD_ITA.LNG\r\n");
    {
        EnvScope env(L"COMMANDER_INI", ini.c_str());
        EXPECT_EQ(GetHostLanguageCode(), L"it");
    }
    {
        EnvScope path(L"COMMANDER_PATH", dir.path().c_str());
        // Passing nullptr clears the variable for this block. Without a host registry key, the
        // host configuration is then looked up as wincmd.ini in COMMANDER_PATH, here the temporary
        // folder.
        EnvScope none(L"COMMANDER_INI", nullptr);
        HKEY key = nullptr;
        bool registry = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Ghisler\\Total Commander", 0, KEY_READ,
                                      &key) == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
        // This is a precondition rather than a result. If the registry key existed, it could
        // decide the lookup instead of COMMANDER_PATH.
        ASSERT_FALSE(registry) << "the test prefix has no host registry key";
        EXPECT_EQ(GetHostLanguageCode(), L"it"); // COMMANDER_PATH\wincmd.ini
    }
    {
        std::wstring noLanguage = dir.Write(L"plain.ini", "[Configuration]\r\nEditor=x.exe\r\n");
        EnvScope env(L"COMMANDER_INI", noLanguage.c_str());
        // A readable configuration without LanguageIni counts as English, while an unreadable one
        // below gives "".
        EXPECT_EQ(GetHostLanguageCode(), L"en");
    }
    {
        EnvScope env(L"COMMANDER_INI", dir.File(L"missing.ini").c_str());
        EXPECT_EQ(GetHostLanguageCode(), L"");
    }
    {
        EnvScope appData(L"APPDATA", L"C:\\Users\\me\\AppData\\Roaming");
        // The path is APPDATA plus "\TCPlugin-" plus the given name plus ".ini". Without APPDATA
        // the result is empty.
        EXPECT_EQ(AppDataSettingsPath(L"Tavilon"), L"C:\\Users\\me\\AppData\\Roaming\\TCPlugin-Tavilon.ini");
    }
    {
        EnvScope appData(L"APPDATA", nullptr);
        EXPECT_EQ(AppDataSettingsPath(L"Tavilon"), L"");
    }
}

// A plug-in folder with language files.
struct LanguageFolder {
    TempDir dir{L"lngdir"};
    LanguageFolder() { CreateDirectoryW(dir.File(L"Languages").c_str(), nullptr); }
    void Add(const std::wstring& name, const std::string& text) { dir.Write(L"Languages\\" + name, text); }
    // The section is named [Plug] to match the name passed to LanguageSystem, and the file sits in
    // the folder given to it.
    void Setting(const std::string& value) {
        dir.Write(L"Plug.ini", "[Plug]\r\nLanguage=" + value + "\r\n");
    }
    // The folder is returned with a trailing backslash, the form the LanguageSystem constructor
    // receives here.
    std::wstring folder() const { return dir.path() + L"\\"; }
};

const std::string kFrench = "[info]\ncode=fr\nlanguage=Fran\xC3\xA7" "ais\n[strings]\nOpen=Ouvrir\n";

TEST(LanguageSystem, ChosenLanguageFileAndFallbacks) {
    LanguageFolder f;
    f.Add(L"fr.lng", kFrench);
    f.Add(L"template.lng", "[info]\ncode=tt\n[strings]\nOpen=Template\n");
    // "FR" selects fr.lng by its code regardless of case. Translate takes the German text first
    // and the English text second, and returns the file's entry or else the English one.
    f.Setting("FR");
    LanguageSystem system(f.folder(), L"Plug");
    EXPECT_STREQ(system.Translate(L"\u00d6ffnen", L"Open"), L"Ouvrir");
    EXPECT_STREQ(system.Translate(L"Schlie\u00dfen", L"Close"), L"Close"); // not in the file: English
    EXPECT_EQ(system.Code(), L"fr");
    EXPECT_FALSE(system.German());
    auto languages = system.Languages();
    ASSERT_EQ(languages.size(), 1u); // the template is never offered
    EXPECT_EQ(languages[0].displayName, L"Fran\u00e7ais");
    EXPECT_EQ(languages[0].baseName, L"fr");

    // An unknown choice falls back to the Windows display language (English here).
    LanguageFolder g;
    g.Add(L"fr.lng", kFrench);
    g.Setting("xx");
    LanguageSystem unknown(g.folder(), L"Plug");
    // The expected text depends on the machine's display language, so the test holds on French and
    // non-French systems alike.
    EXPECT_STREQ(unknown.Translate(L"\u00d6ffnen", L"Open"), WindowsLanguageCode() == L"fr" ? L"Ouvrir" : L"Open");
}

TEST(LanguageSystem, GermanUsesItsFileFirstThenTheBuiltInTexts) {
    LanguageFolder f;
    f.Add(L"deutsch.lng", "[info]\ncode=de\nlanguage=Deutsch\n[strings]\nOpen=Aufmachen\n");
    // The setting matches the file's base name, not its code. For German, missing entries fall
    // back to the built-in German text rather than the English one.
    f.Setting("deutsch"); // by base name
    LanguageSystem system(f.folder(), L"Plug");
    EXPECT_STREQ(system.Translate(L"\u00d6ffnen", L"Open"), L"Aufmachen");
    EXPECT_STREQ(system.Translate(L"Schlie\u00dfen", L"Close"), L"Schlie\u00dfen");
    EXPECT_TRUE(system.German());
    EXPECT_EQ(system.Code(), L"de");

    // Naming German without any file gives the built-in texts.
    LanguageFolder g;
    g.Setting("DE");
    LanguageSystem builtIn(g.folder(), L"Plug");
    EXPECT_STREQ(builtIn.Translate(L"Schlie\u00dfen", L"Close"), L"Schlie\u00dfen");
    EXPECT_TRUE(builtIn.German());
    EXPECT_EQ(builtIn.Code(), L"de");
    // Apply takes the setting and then the Windows language code. An explicit "en" switches back
    // to English even though Windows reports German.
    builtIn.Apply(L"en", L"de");
    EXPECT_STREQ(builtIn.Translate(L"Schlie\u00dfen", L"Close"), L"Close");
}

TEST(LanguageSystem, LikeTheHostSelectsOnlyLanguageFiles) {
    LanguageFolder f;
    f.Add(L"fr.lng", kFrench);
    f.Setting("tc");
    std::wstring french = f.dir.Write(L"wincmd.ini", "[Configuration]\r\nLanguageIni=WCMD_FRA.LNG\r\n");
    std::wstring german = f.dir.Write(L"wincmd2.ini", "[Configuration]\r\nLanguageIni=WCMD_DEU.LNG\r\n");
    EnvScope env(L"COMMANDER_INI", french.c_str());
    LanguageSystem system(f.folder(), L"Plug");
    EXPECT_STREQ(system.Translate(L"\u00d6ffnen", L"Open"), L"Ouvrir");
    EXPECT_EQ(system.Setting(), L"tc");
    // A German host without a German file: the Windows display language decides.
    SetEnvironmentVariableW(L"COMMANDER_INI", german.c_str());
    // With a German host and no German file, the Windows code passed to Apply alone decides
    // whether German is used.
    system.Apply(L"tc", L"en");
    EXPECT_FALSE(system.German());
    EXPECT_STREQ(system.Translate(L"\u00d6ffnen", L"Open"), L"Open");
    system.Apply(L"tc", L"de");
    EXPECT_TRUE(system.German());
}

TEST(LanguageSystem, MenuAndSwitching) {
    LanguageFolder f;
    // 61 generated files plus fr.lng make 62 languages, more than the menu's limit of 60.
    for (int i = 0; i < 61; ++i) {
        wchar_t name[32];
        swprintf(name, 32, L"l%02d.lng", i);
        char body[80];
        snprintf(body, sizeof body, "[info]\ncode=c%02d\nlanguage=Lang %02d\n[strings]\nOpen=Open %02d\n", i, i, i);
        f.Add(name, body);
    }
    f.Add(L"fr.lng", kFrench);
    f.Setting("tc");
    LanguageSystem system(f.folder(), L"Plug");
    system.EnsureLoaded();
    auto languages = system.Languages();
    ASSERT_EQ(languages.size(), 62u);

    HMENU bar = CreateMenu();
    system.AddMenu(bar, L"Interface language");
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    HMENU popup = GetSubMenu(bar, 0);
    ASSERT_NE(popup, nullptr);
    // IDs are assigned in order: 7000 is automatic, 7001 follows the host (checked, since the
    // setting is "tc"), and 7002 onwards follow Languages() order. The 60th language therefore
    // sits at position 62 with ID 7061.
    EXPECT_EQ(GetMenuItemCount(popup), 3 + 60); // two choices, a separator and at most 60 languages
    EXPECT_EQ(GetMenuItemID(popup, 0), 7000u);
    EXPECT_EQ(GetMenuItemID(popup, 1), 7001u);
    EXPECT_EQ(GetMenuItemID(popup, 62), 7061u);
    wchar_t text[64] = L"";
    GetMenuStringW(popup, 7002, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(text), languages[0].displayName);
    EXPECT_EQ(GetMenuState(popup, 7001, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(popup, 7000, MF_BYCOMMAND) & MF_CHECKED, 0u);
    DestroyMenu(bar);

    // Choosing a language switches it and stores the choice beside the plug-in.
    size_t index = 0;
    while (index < languages.size() && languages[index].code != L"c07") ++index;
    // The test requires c07 to be among the first 60 languages, so that its menu item actually
    // exists.
    ASSERT_LT(index, 60u);
    const wchar_t* before = system.Translate(L"\u00d6ffnen", L"Open");
    EXPECT_FALSE(system.OnMenuCommand(6999));
    EXPECT_FALSE(system.OnMenuCommand(7063));
    ASSERT_TRUE(system.OnMenuCommand(7002 + static_cast<int>(index)));
    EXPECT_STREQ(system.Translate(L"\u00d6ffnen", L"Open"), L"Open 07");
    // The pointer from before the switch still reads "Open", so earlier texts are kept alive
    // across switches.
    EXPECT_STREQ(before, L"Open"); // texts handed out earlier stay valid
    wchar_t stored[16] = L"";
    GetPrivateProfileStringW(L"Plug", L"Language", L"", stored, 16, f.dir.File(L"Plug.ini").c_str());
    EXPECT_STREQ(stored, L"c07");

    bar = CreateMenu();
    system.AddMenu(bar, L"Interface language");
    popup = GetSubMenu(bar, 0);
    EXPECT_EQ(GetMenuState(popup, 7002 + static_cast<UINT>(index), MF_BYCOMMAND) & MF_CHECKED,
              static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(popup, 7001, MF_BYCOMMAND) & MF_CHECKED, 0u);
    DestroyMenu(bar);

    // 7000 goes back to automatic; 7062 is accepted and takes the 61st language, which the
    // menu does not show.
    ASSERT_TRUE(system.OnMenuCommand(7000));
    GetPrivateProfileStringW(L"Plug", L"Language", L"", stored, 16, f.dir.File(L"Plug.ini").c_str());
    // Automatic is stored as "auto" in the file but reported by Setting() as an empty string.
    EXPECT_STREQ(stored, L"auto");
    EXPECT_EQ(system.Setting(), L"");
    EXPECT_STREQ(system.Translate(L"\u00d6ffnen", L"Open"), before);
    // OnMenuCommand accepts IDs up to 7062, so index 60 is selectable even though the menu stops
    // at 7061. It rejects 6999 and 7063.
    EXPECT_TRUE(system.OnMenuCommand(7062));
    EXPECT_EQ(system.Code(), languages[60].code);
}

TEST(LanguageSystem, DamagedLanguageFolder) {
    LanguageFolder f;
    f.Add(L"empty.lng", "");
    // The explicit length keeps the embedded NUL bytes that a plain literal would cut off.
    f.Add(L"bin.lng", std::string("\0\xFF\xFE[strings]\n\0=\0\n", 16));
    f.Add(L"x.lng", "[info]\ncode=\nlanguage=\n");
    CreateDirectoryW(f.dir.File(L"Languages\\dir.lng").c_str(), nullptr);
    f.Setting("empty");
    LanguageSystem system(f.folder(), L"Plug");
    EXPECT_STREQ(system.Translate(L"\u00d6ffnen", L"Open"), L"Open");
    auto languages = system.Languages();
    // empty.lng, bin.lng and x.lng are listed, but the folder named dir.lng is not. Even x.lng,
    // whose code and name are empty, gets non-empty ones.
    EXPECT_EQ(languages.size(), 3u);
    for (const auto& l : languages) {
        EXPECT_FALSE(l.code.empty());
        EXPECT_FALSE(l.displayName.empty());
    }
    // When either text is null, Translate returns the other one.
    EXPECT_STREQ(system.Translate(nullptr, L"Open"), L"Open");
    EXPECT_STREQ(system.Translate(L"Auf", nullptr), L"Auf");
}

} // namespace
