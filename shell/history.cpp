// Reading positions: saved when a document is left, the window closes or scrolling pauses, and
// looked up when a document is opened.
#include "shell/history.h"

#include <windows.h>

#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "book/model.h"
#include "settings/settings.h"
#include "shell/viewer.h"

namespace {

// The section name shared by the read in LoadHistoryPosition, the read in SaveHistoryPosition and
// the write that replaces the whole section.
const wchar_t kHistorySection[] = L"History";
// The cap used by UpdateHistoryLines; lines are kept newest first, so the oldest ones fall off the
// end.
constexpr size_t kMaxLines = 200;
// The buffer size, in characters, for reading the whole section; a larger section comes back cut,
// and SplitSection then drops its last line.
constexpr size_t kSectionChars = 65536;

} // namespace

// Hashes each UTF-16 unit in turn, with an xor and then a multiply. Only ASCII A–Z are folded to
// lower case first, so paths that differ only in ASCII case share a key, while other letters keep
// their case.
std::wstring HistoryPathHash(const std::wstring& path) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (wchar_t c : path) {
        uint16_t u = static_cast<uint16_t>(c);
        if (u >= L'A' && u <= L'Z') u = static_cast<uint16_t>(u - L'A' + L'a');
        h ^= u;
        h *= 0x100000001B3ull;
    }
    wchar_t text[17];
    // Each %08X prints exactly 8 digits of one 32-bit half, high half first, so the text is always
    // 16 digits plus the NUL, which is 17.
    std::swprintf(text, 17, L"%08X%08X", static_cast<unsigned>(h >> 32), static_cast<unsigned>(h & 0xFFFFFFFFu));
    return text;
}

// key and sizeText are left untouched when the attributes cannot be read, so a missing file yields
// no key. The size goes into the stored value so that a file replaced by one of a different size
// does not reuse the old position.
bool HistoryKey(const std::wstring& path, std::wstring& key, std::wstring& sizeText) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    key = HistoryPathHash(path);
    sizeText = std::to_wstring((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return true;
}

// The cases are checked in order. An empty setting gives the default name in the settings folder,
// and an absolute name is returned as it is. A relative name is joined to the settings folder and
// then made a full path.
std::wstring HistoryFilePathFor(const std::wstring& settingsPath, const std::wstring& historyFile) {
    const std::wstring folder = FolderOf(settingsPath);
    if (historyFile.empty()) return folder + L"Tavilon_history.ini";
    std::wstring name = historyFile;
    wchar_t expanded[260];
    const DWORD n = ExpandEnvironmentStringsW(historyFile.c_str(), expanded, 260);
    // ExpandEnvironmentStringsW returns the needed size including the NUL. It returns 0 on failure
    // and more than 260 when the buffer is too small; in either case the unexpanded name is kept.
    if (n > 0 && n <= 260) name = expanded;
    if (!PathIsRelativeW(name.c_str())) return name;
    const std::wstring joined = folder + name;
    wchar_t full[260];
    const DWORD m = GetFullPathNameW(joined.c_str(), 260, full, nullptr);
    // On success GetFullPathNameW returns the length without the NUL; a value of 260 or more is
    // the needed size, and then the joined, unnormalised path is returned instead.
    if (m > 0 && m < 260) return full;
    return joined;
}

// Reads the HistoryFile setting, at most 260 characters, on every call, so a changed setting
// applies on the next save or load.
std::wstring HistoryFilePath() {
    const std::wstring settings = SettingsPath();
    return HistoryFilePathFor(settings, ReadProfileString(settings, kSettingsSection, L"HistoryFile", L"", 260));
}

std::vector<std::wstring> SplitSection(const wchar_t* buffer, size_t filled, size_t capacity) {
    std::vector<std::wstring> lines;
    const wchar_t* p = buffer;
    // filled is clamped to capacity. wcsnlen is bounded by end, so a block without a final NUL
    // cannot be overrun, and the loop stops at the first empty string, the block's double NUL.
    // GetPrivateProfileSectionW returns capacity − 2 when the section was cut; with 65536 that is
    // 65534, and the last line is then dropped.
    const wchar_t* end = buffer + std::min(filled, capacity);
    while (p < end && *p) {
        const size_t len = wcsnlen(p, static_cast<size_t>(end - p));
        lines.emplace_back(p, len);
        p += len + 1;
    }
    // A section that did not fit ends in a cut line: drop it rather than write it back cut.
    if (capacity >= 2 && filled >= capacity - 2 && !lines.empty()) lines.pop_back();
    return lines;
}

// Example: with key K, position 12 and size 345, the result starts with "K=12,345", followed by
// every old line not starting with "K=". The '=' in the prefix keeps a key that merely begins with
// K from matching. A position of 0 or less only removes the key's line.
std::vector<std::wstring> UpdateHistoryLines(const std::vector<std::wstring>& lines, const std::wstring& key,
                                             int position, const std::wstring& sizeText) {
    std::vector<std::wstring> out;
    const std::wstring prefix = key + L"=";
    if (position > 0) out.push_back(prefix + std::to_wstring(position) + L"," + sizeText);
    for (const std::wstring& line : lines)
        if (line.compare(0, prefix.size(), prefix) != 0) out.push_back(line);
    // Since the new line sits at index 0, trimming never drops it, only the oldest entries.
    if (out.size() > kMaxLines) out.resize(kMaxLines);
    return out;
}

// Everything after the first comma must equal sizeText exactly; then the leading digits are
// parsed, stopping at the comma. For example, "57,10240" with sizeText "10240" gives 57, and with
// "10241" gives −1. An empty value has no comma and also gives −1.
int HistoryPositionFromValue(const std::wstring& value, const std::wstring& sizeText) {
    const size_t comma = value.find(L',');
    if (comma == std::wstring::npos || value.compare(comma + 1, std::wstring::npos, sizeText) != 0) return -1;
    const wchar_t* p = value.c_str();
    while (*p == L' ' || *p == L'\t') ++p;
    if (*p < L'0' || *p > L'9') return -1;
    long long n = 0;
    // The parse is done in long long and clamped after every digit, so n never passes INT_MAX and
    // the cast to int cannot wrap.
    for (; *p >= L'0' && *p <= L'9'; ++p) n = std::min<long long>(n * 10 + (*p - L'0'), 0x7FFFFFFF);
    return static_cast<int>(n);
}

// Saves only when remembering is on, a settings path exists and the document is fully shown. A
// book stores its chapter index and any other document its page; the whole section is read,
// updated and written back.
void Viewer::SaveHistoryPosition() {
    if (!RememberPage || SettingsPath().empty() || path.empty() || loadState != LoadShown) return;
    const int position = book ? currentChapter : CurrentPage();
    std::wstring key, sizeText;
    if (!HistoryKey(path, key, sizeText)) return;
    const std::wstring file = HistoryFilePath();
    std::vector<wchar_t> buffer(kSectionChars, L'\0');
    const DWORD filled =
        GetPrivateProfileSectionW(kHistorySection, buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
    const std::vector<std::wstring> old = SplitSection(buffer.data(), filled, buffer.size());
    const std::vector<std::wstring> lines = UpdateHistoryLines(old, key, position, sizeText);
    // For example, saving the same position again while the entry is already first leaves the
    // lines equal.
    if (lines == old) return; // nothing to change: the file stays as it is
    std::wstring section;
    // Builds the block that WritePrivateProfileSectionW expects: each line is followed by a NUL,
    // and a final NUL ends the block. std::wstring keeps the embedded NULs, and the new block
    // replaces the whole section.
    for (const std::wstring& line : lines) section += line + L'\0';
    section += L'\0';
    WritePrivateProfileSectionW(kHistorySection, section.c_str(), file.c_str());
}

void Viewer::LoadHistoryPosition() {
    // Set to −1 first, so every early return leaves no pending position.
    pendingPosition = -1;
    if (!RememberPage || SettingsPath().empty()) return;
    std::wstring key, sizeText;
    if (!HistoryKey(path, key, sizeText)) return;
    const std::wstring value = ReadProfileString(HistoryFilePath(), kHistorySection, key.c_str(), L"", 64);
    pendingPosition = HistoryPositionFromValue(value, sizeText);
}
