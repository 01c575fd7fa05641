// The reading-position history: Tavilon_history.ini, section [History], one line per document
// (newest first, at most 200): KEY=POSITION,SIZE with KEY a hash of the document's path.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The path hash of a document path as 16 upper-case hexadecimal digits (ASCII letters folded).
std::wstring HistoryPathHash(const std::wstring& path);

// The key and the file size (decimal) of a document; false when its attributes cannot be read.
bool HistoryKey(const std::wstring& path, std::wstring& key, std::wstring& sizeText);

// The history file: the setting HistoryFile (environment references expanded, a relative name
// taken from the settings file's folder), else Tavilon_history.ini beside the settings file.
std::wstring HistoryFilePath();
// The same for a given settings path and HistoryFile value.
std::wstring HistoryFilePathFor(const std::wstring& settingsPath, const std::wstring& historyFile);

// The section's lines after saving position for key: the key's old line removed, the new line in
// front when position > 0, at most 200 lines kept.
std::vector<std::wstring> UpdateHistoryLines(const std::vector<std::wstring>& lines, const std::wstring& key,
                                             int position, const std::wstring& sizeText);

// Splits a section as GetPrivateProfileSectionW returns it (NUL-separated lines) into lines.
// filled is the number of characters returned; when the buffer was filled up (the section was cut),
// the last, cut line is dropped.
std::vector<std::wstring> SplitSection(const wchar_t* buffer, size_t filled, size_t capacity);

// The pending position of a stored value "POSITION,SIZE": POSITION when SIZE equals sizeText, else -1.
int HistoryPositionFromValue(const std::wstring& value, const std::wstring& sizeText);
