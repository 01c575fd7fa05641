/*
 * Finds or creates the plug-in's settings file, reads environment and profile strings through
 * fixed-size buffers, parses the search hotkey and builds the command line that opens the settings
 * file in the host's editor. LocateSettingsFile runs ChooseSettingsFile once and stores the result
 * in g_settingsPath, which SettingsPath returns from then on, so settings can only be read or
 * written after it has run. EditSettingsInHostEditor chains FindHostIniFile, ReadProfileString and
 * MakeEditorLaunch, which is SplitEditorCommand followed by EditorParameters, and hands the result
 * to the shell.
 */
#include "settings/settings.h"

#include <shellapi.h>

#include <vector>

#include "markup/textutil.h"
#include "shell/handles.h"

const wchar_t kSettingsSection[] = L"Tavilon";

namespace {

// Set at most once per process (UI thread), read afterwards.
std::wstring g_settingsPath;
bool g_settingsLocated = false;

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Creates an empty settings file that starts with the UTF-16LE byte-order mark, so that the
// profile functions keep writing it in UTF-16 and names outside the ANSI code page survive.
bool CreateUnicodeProfile(const std::wstring& path) {
    // CREATE_NEW fails when the file already exists, so an existing settings file is never
    // truncated; false means no new file was made.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    static const unsigned char bom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(file.get(), bom, sizeof bom, &written, nullptr);
    return true;
}

void WriteFirstRunValues(const std::wstring& path) {
    // Each value equals the fallback that Viewer::ReadSettings uses for the same key, so a fresh
    // file behaves like a missing one.
    static const wchar_t* const values[][2] = {{L"Theme", L"0"},   {L"ZoomMode", L"0"},  {L"Zoom", L"100"},
                                               {L"Sidebar", L"1"}, {L"DarkPages", L"1"}, {L"Search", L"0"}};
    for (const auto& kv : values) WritePrivateProfileStringW(kSettingsSection, kv[0], kv[1], path.c_str());
}

bool IsBlank(wchar_t c) { return c == L' '; }

// ExpandEnvironmentStringsW returns the size it needs including the terminating null, so n <=
// bufferChars means the expansion fit; otherwise, or on failure (0), the text comes back
// unexpanded and *ok is false.
std::wstring ExpandEnvironment(const std::wstring& text, DWORD bufferChars, bool* ok = nullptr) {
    std::vector<wchar_t> buf(bufferChars, L'\0');
    DWORD n = ExpandEnvironmentStringsW(text.c_str(), buf.data(), bufferChars);
    bool fits = n > 0 && n <= bufferChars;
    if (ok) *ok = fits;
    return fits ? std::wstring(buf.data()) : text;
}

} // namespace

std::wstring FolderOf(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

std::wstring PluginFilePath() {
    HMODULE self = nullptr;
    // Asking by the address of a function in this module yields the plug-in's own handle rather
    // than the host executable's; the unchanged-refcount flag means no FreeLibrary is owed.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&PluginFilePath), &self);
    wchar_t name[520] = L"";
    DWORD n = GetModuleFileNameW(self, name, 520);
    if (n == 0 || n >= 520) return std::wstring();
    return std::wstring(name, n);
}

std::wstring EnvironmentValue(const wchar_t* name, size_t bufferChars) {
    std::vector<wchar_t> buf(bufferChars + 1, L'\0');
    DWORD n = GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(bufferChars));
    if (n == 0 || n >= bufferChars) return std::wstring(); // unset, or too long for the buffer
    return std::wstring(buf.data(), n);
}

std::wstring ReadProfileString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                               const wchar_t* fallback, DWORD bufferChars) {
    std::vector<wchar_t> buf(bufferChars + 1, L'\0');
    DWORD n = GetPrivateProfileStringW(section, key, fallback, buf.data(), bufferChars, file.c_str());
    // A value that does not fit comes back cut to bufferChars - 1 characters; the clamp keeps n
    // inside the buffer, and a zero buffer gives an empty string.
    if (n >= bufferChars) n = bufferChars ? bufferChars - 1 : 0;
    return std::wstring(buf.data(), n);
}

std::wstring ChooseSettingsFile(const std::wstring& pluginFolder, const std::wstring& hostIni) {
    std::wstring candidate = pluginFolder + L"Tavilon.ini";
    if (FileExists(candidate)) return candidate;
    if (CreateUnicodeProfile(candidate)) {
        WriteFirstRunValues(candidate);
        return candidate;
    }
    // With no host INI path there is no second folder to try, so the plug-in folder's path is
    // returned even though the file could not be made there.
    if (hostIni.empty()) return candidate;
    std::wstring fallback = FolderOf(hostIni) + L"Tavilon.ini";
    if (!FileExists(fallback)) {
        CreateUnicodeProfile(fallback);
        WriteFirstRunValues(fallback);
    }
    return fallback;
}

void LocateSettingsFile(const std::wstring& hostIni) {
    if (g_settingsLocated) return;
    g_settingsLocated = true;
    g_settingsPath = ChooseSettingsFile(FolderOf(PluginFilePath()), hostIni);
}

std::wstring SettingsPath() { return g_settingsPath; }

// Examples: "Ctrl+Shift+f" gives shift and 'F'; "F3" has no '+', so only its first character
// counts and gives 'F'; "Ctrl+" ends in '+', which leaves c at 0 and key 0.
SearchHotkey ParseSearchKey(const std::wstring& text) {
    SearchHotkey out;
    auto startsWith = [&](const wchar_t* prefix) {
        size_t n = wcslen(prefix);
        return text.size() >= n && CompareStringOrdinal(text.c_str(), static_cast<int>(n), prefix,
                                                        static_cast<int>(n), TRUE) == CSTR_EQUAL;
    };
    out.shift = startsWith(L"Ctrl+Shift+") || startsWith(L"Shift+");
    wchar_t c = 0;
    size_t plus = text.rfind(L'+');
    if (plus == std::wstring::npos) c = text.empty() ? 0 : text[0];
    else if (plus + 1 < text.size()) c = text[plus + 1];
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    out.key = IsCharAlphaNumericW(c) && c != 0 ? c : 0;
    return out;
}

std::wstring FindHostIniFile() {
    std::wstring env = EnvironmentValue(L"COMMANDER_INI", 520);
    if (!env.empty()) return env;

    wchar_t value[521] = L"";
    DWORD bytes = 520 * sizeof(wchar_t);
    // RRF_NOEXPAND returns REG_EXPAND_SZ data as stored, so environment strings are expanded here;
    // a value too long to expand is returned unexpanded.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Ghisler\\Total Commander", L"IniFileName",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value, &bytes) == ERROR_SUCCESS &&
        value[0]) {
        value[520] = 0;
        return ExpandEnvironment(value, 520);
    }
    std::wstring appData = EnvironmentValue(L"APPDATA", 260);
    return appData + L"\\GHISLER\\wincmd.ini";
}

EditorCommand SplitEditorCommand(const std::wstring& command) {
    EditorCommand out;
    // For a leading quote the program is the quoted part: "C:\My Ed\ed.exe" -n gives program C:\My
    // Ed\ed.exe and arguments -n. With no closing quote the whole text, quote included, becomes
    // the program.
    if (!command.empty() && command[0] == L'"') {
        size_t close = command.find(L'"', 1);
        if (close == std::wstring::npos) {
            out.program = command;
        } else {
            out.program = command.substr(1, close - 1);
            out.arguments = command.substr(close + 1);
        }
    } else {
        // Unquoted, the program ends after the first ".exe" in any letter case, so C:\Tools\Ed.EXE
        // /x splits before " /x". Without ".exe" everything is the program.
        size_t exe = AsciiLower(command).find(L".exe");
        if (exe == std::wstring::npos) {
            out.program = command;
        } else {
            out.program = command.substr(0, exe + 4);
            out.arguments = command.substr(exe + 4);
        }
    }
    size_t start = 0;
    while (start < out.arguments.size() && IsBlank(out.arguments[start])) ++start;
    out.arguments.erase(0, start);
    return out;
}

std::wstring EditorParameters(const std::wstring& arguments, const std::wstring& settingsPath) {
    const std::wstring quoted = L"\"" + settingsPath + L"\"";
    std::wstring out = arguments;
    bool replaced = false;
    for (size_t at = out.find(L"%1"); at != std::wstring::npos; at = out.find(L"%1", at)) {
        size_t quotes = 0;
        // An odd number of quotes before the placeholder means it already stands inside quotes: in
        // -f "%1" the path goes in bare, while in -f %1 it gets its own quotes.
        for (size_t i = 0; i < at; ++i) quotes += out[i] == L'"';
        const std::wstring& insert = (quotes % 2 == 1) ? settingsPath : quoted;
        out.replace(at, 2, insert);
        at += insert.size();
        replaced = true;
    }
    if (replaced) return out;
    return arguments.empty() ? quoted : arguments + L" " + quoted;
}

EditorCommand MakeEditorLaunch(const std::wstring& editorValue, const std::wstring& settingsPath,
                               const std::wstring& commanderPath) {
    std::wstring command = editorValue;
    while (!command.empty() && IsBlank(command.back())) command.pop_back();
    if (command.empty()) command = L"notepad.exe";
    EditorCommand launch = SplitEditorCommand(command);
    static const wchar_t kCommanderPath[] = L"%COMMANDER_PATH%";
    // 16 is the length of %COMMANDER_PATH%. Only its first occurrence is replaced, and this
    // happens before environment expansion, so the supplied path is used even when no such
    // environment variable exists.
    if (launch.program.size() >= 16) {
        size_t at = launch.program.find(kCommanderPath);
        if (at != std::wstring::npos) launch.program.replace(at, 16, commanderPath);
    }
    launch.program = ExpandEnvironment(launch.program, 520);
    launch.arguments = EditorParameters(launch.arguments, settingsPath);
    return launch;
}

void EditSettingsInHostEditor(HWND owner) {
    std::wstring settings = SettingsPath();
    if (settings.empty()) return;
    std::wstring hostIni = FindHostIniFile();
    std::wstring editor = ReadProfileString(hostIni, L"Configuration", L"Editor", L"", 520);
    std::wstring commanderPath = EnvironmentValue(L"COMMANDER_PATH", 260);
    // Without the environment variable the host INI's folder stands in, with its trailing
    // separator removed so that %COMMANDER_PATH%\x keeps a single separator.
    if (commanderPath.empty()) {
        commanderPath = FolderOf(hostIni);
        if (!commanderPath.empty()) commanderPath.pop_back();
    }
    EditorCommand launch = MakeEditorLaunch(editor, settings, commanderPath);
    ShellExecuteW(owner, L"open", launch.program.c_str(), launch.arguments.c_str(), nullptr, SW_SHOWNORMAL);
}
