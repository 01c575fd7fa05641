// The settings file Tavilon.ini, section [Tavilon], and the host's own configuration file.
// Every access goes through the Windows profile functions; the file is never parsed here.
#pragma once
#include <windows.h>

#include <string>

// Section of every settings key.
extern const wchar_t kSettingsSection[];

// Locates the settings file once per process: beside the plug-in file (created there with the
// first-run values when missing), else beside hostIni, the host's default INI (may be empty).
// Later calls do nothing. UI thread.
void LocateSettingsFile(const std::wstring& hostIni);

// The located settings file; empty until located. The file it names may not exist.
std::wstring SettingsPath();

// The settings file for a plug-in file in pluginFolder (ending in a separator): the file there
// when it exists or can be made (made with a UTF-16 byte-order mark and the first-run values),
// else Tavilon.ini in the folder of hostIni (given the first-run values when it does not exist
// yet), else the file in pluginFolder that could not be made.
std::wstring ChooseSettingsFile(const std::wstring& pluginFolder, const std::wstring& hostIni);

// The search hotkey of the setting SearchKey: whether it needs Shift and its key code (an
// upper-case letter or a digit; 0 for none).
struct SearchHotkey {
    bool shift = false;
    int key = 0;
};
SearchHotkey ParseSearchKey(const std::wstring& text);

// Path of the host's wincmd.ini: COMMANDER_INI, else the registry value IniFileName, else
// %APPDATA%\GHISLER\wincmd.ini.
std::wstring FindHostIniFile();

// An editor command from the host's configuration, split into the program and its arguments.
struct EditorCommand {
    std::wstring program;
    std::wstring arguments;
};
EditorCommand SplitEditorCommand(const std::wstring& command);

// The parameters for the editor: every %1 in arguments replaced by the settings path (quoted
// unless it already stands inside quotes); without any %1 the quoted path is appended.
std::wstring EditorParameters(const std::wstring& arguments, const std::wstring& settingsPath);

// The program and parameters that open settingsPath in the editor configured by editorValue
// (the host's Configuration/Editor; blank means notepad.exe). commanderPath replaces a
// %COMMANDER_PATH% in the program; environment strings in the program are expanded.
EditorCommand MakeEditorLaunch(const std::wstring& editorValue, const std::wstring& settingsPath,
                               const std::wstring& commanderPath);

// Opens the settings file in the host's configured text editor; nothing is reported.
void EditSettingsInHostEditor(HWND owner);

// Small helpers shared with the language and history code.
std::wstring FolderOf(const std::wstring& path);   // up to and including the last '\' or '/'; empty when none
std::wstring PluginFilePath();                      // full name of the plug-in file (this module)
std::wstring EnvironmentValue(const wchar_t* name, size_t maxChars); // empty when unset or longer than maxChars
std::wstring ReadProfileString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                               const wchar_t* fallback, DWORD bufferChars);
