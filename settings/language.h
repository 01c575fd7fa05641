// Interface language: every user-visible text is a German/English pair passed through Translate.
// English and German are built in; further languages come from Languages\*.lng beside the
// plug-in file. The choice is made once per process on first use and changed only from the
// interface-language menu; it is shared by all windows and threads.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The translation of english in the interface language; german when the language is German;
// else english. Both arguments are literals that live for the whole process. Any thread.
const wchar_t* Translate(const wchar_t* german, const wchar_t* english);

// Chooses and loads the interface language once per process (retried when it failed).
void EnsureLanguageLoaded();
// The interface language is German (numbers are then grouped with '.').
bool IsGermanInterface();
// The right-to-left flag of the loaded language file.
bool IsRightToLeftInterface();
// Current interface language code, such as "en" or "de".
std::wstring CurrentLanguageCode();

// Appends the interface-language submenu (ids 7000 automatic, 7001 like the host, 7002 + i the
// i-th language file, at most 60) to parent under title.
void AppendLanguageMenu(HMENU parent, const wchar_t* title);
// Switches to the language of a menu id and stores the choice; false for ids outside 7000..7062.
bool OnLanguageMenuCommand(int id);

// The host's interface language as a two-letter code: "en" when the host has no language
// file set, empty when it cannot be told.
std::wstring GetHostLanguageCode();
// The code for the LanguageIni value of the host's configuration ("WCMD_DEU.LNG" gives "de"):
// "en" for an empty value, empty when the name carries no known suffix.
std::wstring HostLanguageCodeFromIni(const std::wstring& languageIni);
// %APPDATA%\TCPlugin-<baseName>.ini; empty when APPDATA is unset.
std::wstring AppDataSettingsPath(const std::wstring& baseName);

// Unescapes a text of a language file: \n, \r, \t, \s (blank), \x gives x; a final backslash stays.
std::wstring UnescapeLngText(std::wstring_view text);

struct WideTextHash {
    using is_transparent = void;
    size_t operator()(std::wstring_view s) const noexcept { return std::hash<std::wstring_view>()(s); }
};
using TranslationMap = std::unordered_map<std::wstring, std::wstring, WideTextHash, std::equal_to<>>;

// One parsed language file.
struct LanguageTable {
    std::wstring code;
    std::wstring name;
    bool rtl = false;
    TranslationMap strings;
};

// Reads a language file (UTF-8, [info] and [strings]); with infoOnly it stops at the strings
// section. False when the file cannot be opened, is larger than 64 MiB or cannot be read whole.
bool ReadLngFile(const std::wstring& path, LanguageTable& out, bool infoOnly);

// One language offered by the folder listing.
struct LanguageEntry {
    std::wstring code;
    std::wstring displayName;
    std::wstring baseName;
    std::wstring path;
};

// The language state of one plug-in file: its folder, its base name, the languages beside it
// and the published translation table. The process has one (for this module); tests make
// their own for other folders.
class LanguageSystem {
public:
    // folder ends in a separator; baseName is the plug-in file name without its extension.
    LanguageSystem(std::wstring folder, std::wstring baseName);
    LanguageSystem(const LanguageSystem&) = delete;
    LanguageSystem& operator=(const LanguageSystem&) = delete;

    // Runs Init once (again after a failure). Callable from any thread.
    void EnsureLoaded();
    const wchar_t* Translate(const wchar_t* german, const wchar_t* english);
    bool German() const { return german_.load(std::memory_order_acquire); }
    bool RightToLeft() const { return rtl_.load(std::memory_order_acquire); }
    std::wstring Code();
    std::wstring Setting();
    std::vector<LanguageEntry> Languages();

    void AddMenu(HMENU parent, const wchar_t* title);
    bool OnMenuCommand(int id);

    // Chooses, loads and publishes a language for a setting ("auto", "tc", a code or a file's
    // base name); windowsCode is the Windows display language.
    void Apply(const std::wstring& setting, const std::wstring& windowsCode);

    const std::wstring& folder() const { return folder_; }
    const std::wstring& baseName() const { return baseName_; }

private:
    void Init();
    void Enumerate();
    const LanguageEntry* Find(const std::wstring& codeOrBase) const;

    std::wstring folder_;
    std::wstring baseName_;
    std::vector<LanguageEntry> languages_;
    std::wstring setting_;
    std::wstring code_ = L"en";
    std::atomic<bool> german_{false};
    std::atomic<bool> rtl_{false};
    std::atomic<const TranslationMap*> table_{nullptr};
    std::vector<std::unique_ptr<TranslationMap>> kept_;
    std::mutex mutex_;     // loading and switching
    std::mutex onceMutex_; // the first choice
    std::atomic<bool> loaded_{false};
};

// The ISO 639 code of the user's Windows display language, lower-cased; "en" when unknown.
std::wstring WindowsLanguageCode();
