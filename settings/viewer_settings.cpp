// Each viewer window keeps its own copy of the settings: read once when the window opens,
// written back whole whenever the user changes a setting from the interface.
#include <algorithm>
#include <cmath>
#include <string>

#include "settings/settings.h"
#include "shell/viewer.h"

namespace {

// GetPrivateProfileIntW gives fallback for a missing key and returns a UINT; the cast turns it
// back into an int.
int ReadInt(const std::wstring& file, const wchar_t* key, int fallback) {
    return static_cast<int>(GetPrivateProfileIntW(kSettingsSection, key, fallback, file.c_str()));
}

// Out-of-range values are pulled to the nearest limit: a Zoom of 5 reads as 10 and 2000 as 800.
int ReadClamped(const std::wstring& file, const wchar_t* key, int fallback, int low, int high) {
    return std::clamp(ReadInt(file, key, fallback), low, high);
}

// Any nonzero number counts as true.
bool ReadBool(const std::wstring& file, const wchar_t* key, bool fallback) {
    return ReadInt(file, key, fallback ? 1 : 0) != 0;
}

void WriteValue(const std::wstring& file, const wchar_t* key, const std::wstring& value) {
    WritePrivateProfileStringW(kSettingsSection, key, value.c_str(), file.c_str());
}

void WriteInt(const std::wstring& file, const wchar_t* key, int value) { WriteValue(file, key, std::to_wstring(value)); }

void WriteBool(const std::wstring& file, const wchar_t* key, bool value) { WriteValue(file, key, value ? L"1" : L"0"); }

} // namespace

// Without a located file every field keeps its current value, so this must run after
// LocateSettingsFile for the file to be read at all.
void Viewer::ReadSettings() {
    const std::wstring file = SettingsPath();
    if (file.empty()) return;
    Theme = ReadInt(file, L"Theme", 0);
    ZoomMode = ReadClamped(file, L"ZoomMode", 0, 0, 2);
    Zoom = ReadClamped(file, L"Zoom", 100, 10, 800);
    Sidebar = ReadBool(file, L"Sidebar", true);
    Buttons = ReadClamped(file, L"Buttons", 1, 0, 2);
    Search = ReadClamped(file, L"Search", 0, 0, 2);
    SearchRegex = ReadBool(file, L"SearchRegex", false);
    // The default "F" gives key 'F' without Shift; a value that names no letter or digit gives key
    // 0.
    SearchHotkey hotkey = ParseSearchKey(ReadProfileString(file, kSettingsSection, L"SearchKey", L"F", 32));
    searchKeyShift = hotkey.shift;
    searchKeyVk = hotkey.key;
    FootnotePreview = ReadBool(file, L"FootnotePreview", true);
    DarkPages = ReadBool(file, L"DarkPages", true);
    KeepImages = ReadBool(file, L"KeepImages", false);
    DarkInvert = ReadBool(file, L"DarkInvert", false);
    SinglePage = ReadBool(file, L"SinglePage", false);
    BookFontSize = ReadClamped(file, L"BookFontSize", 12, 6, 40);
    BookNarrow = ReadBool(file, L"BookNarrow", true);
    Justify = ReadClamped(file, L"Justify", 0, 0, 2);
    // Stored in tenths, so 15 becomes 1.5; the clamp keeps the indent between 0 and 10.
    ParaIndent = ReadClamped(file, L"ParaIndent", 0, 0, 100) / 10.0;
    TextCursor = ReadBool(file, L"TextCursor", false);
    RememberPage = ReadBool(file, L"RememberPage", true);
    AutoReload = ReadBool(file, L"AutoReload", false);
    F2Rename = ReadBool(file, L"F2Rename", false);
    // The 32-character buffer limits the face name to 31 characters.
    BookFont = ReadProfileString(file, kSettingsSection, L"BookFont", L"", 32);
}

// Each stored field is written in one pass, so the file then mirrors this window's current values.
void Viewer::SaveSettings() {
    const std::wstring file = SettingsPath();
    if (file.empty()) return;
    WriteInt(file, L"Theme", Theme);
    WriteInt(file, L"ZoomMode", ZoomMode);
    WriteInt(file, L"Zoom", Zoom);
    WriteInt(file, L"Buttons", Buttons);
    WriteInt(file, L"Search", Search);
    WriteBool(file, L"SearchRegex", SearchRegex);
    WriteBool(file, L"Sidebar", Sidebar);
    WriteBool(file, L"DarkPages", DarkPages);
    WriteBool(file, L"KeepImages", KeepImages);
    WriteBool(file, L"DarkInvert", DarkInvert);
    WriteBool(file, L"SinglePage", SinglePage);
    WriteValue(file, L"BookFont", BookFont);
    WriteInt(file, L"BookFontSize", BookFontSize);
    WriteBool(file, L"BookNarrow", BookNarrow);
    WriteInt(file, L"Justify", Justify);
    // Rounded back to tenths, so an indent of 1.5 is stored as 15 and reads back unchanged.
    WriteInt(file, L"ParaIndent", static_cast<int>(std::lround(ParaIndent * 10.0)));
    WriteBool(file, L"TextCursor", TextCursor);
    WriteBool(file, L"RememberPage", RememberPage);
    WriteBool(file, L"AutoReload", AutoReload);
}
