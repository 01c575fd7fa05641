/*
 * Loads the plug-in's interface translations from .lng files in a Languages folder beside it,
 * picks one from the saved setting, the host's configured language or the Windows UI language, and
 * answers lookups keyed by English text. ProcessLanguage builds a single LanguageSystem on first
 * use; EnsureLoaded runs Init once, which lists the files, reads the Language setting and calls
 * Apply. Apply publishes each new table through an atomic pointer and keeps every table it made in
 * kept_, so Translate can hand out string pointers without holding the mutex. The menu functions
 * list the choices, and OnMenuCommand applies a choice and saves it.
 */
#include "settings/language.h"

#include <cwchar>

#include "markup/textutil.h"
#include "settings/settings.h"
#include "shell/handles.h"

namespace {

// Files larger than this are not read at all.
constexpr LONGLONG kMaxLngBytes = 0x3FFFFFF;
// Menu ids: 7000 is automatic, 7001 follows the host, 7002 onwards are the listed language files;
// OnMenuCommand ignores ids outside 7000..7062.
constexpr int kFirstLanguageId = 7000;
constexpr int kLastLanguageId = 7062;
constexpr size_t kMaxMenuLanguages = 60;

// CharLowerBuffW lowers by the user's locale, not only ASCII.
std::wstring LowerCopy(const std::wstring& s) {
    std::wstring out = s;
    if (!out.empty()) CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

bool StartsWith(std::wstring_view s, std::wstring_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

std::wstring DecodeUtf8(const char* p, size_t n) {
    if (n == 0) return std::wstring();
    // The first call measures the wide length and the second fills the string; a failed measure
    // gives an empty string.
    int count = MultiByteToWideChar(CP_UTF8, 0, p, static_cast<int>(n), nullptr, 0);
    if (count <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, p, static_cast<int>(n), out.data(), count);
    return out;
}

// Reads a whole file of at most kMaxLngBytes bytes.
bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size = {};
    // A negative size or one above kMaxLngBytes fails before any read.
    bool ok = GetFileSizeEx(file.get(), &size) && size.QuadPart >= 0 && size.QuadPart <= kMaxLngBytes;
    if (ok) {
        bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
        size_t done = 0;
        // Short reads continue the loop; a zero-byte read fails, so a file that shrank after its
        // size was taken returns false.
        while (ok && done < bytes.size()) {
            DWORD got = 0;
            ok = ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr) && got > 0;
            done += got;
        }
    }
    return ok;
}

struct HostSuffix {
    const wchar_t* suffix;
    const wchar_t* code;
};
// Maps the text after the last underscore of the host's language file name to a language code;
// several suffixes share one code.
const HostSuffix kHostSuffixes[] = {
    {L"deu", L"de"}, {L"fra", L"fr"}, {L"esp", L"es"}, {L"rus", L"ru"}, {L"ukr", L"uk"}, {L"chn", L"zh"},
    {L"cht", L"zh"}, {L"por", L"pt"}, {L"bra", L"pt"}, {L"ita", L"it"}, {L"nld", L"nl"}, {L"hol", L"nl"},
    {L"pol", L"pl"}, {L"cze", L"cs"}, {L"hun", L"hu"}, {L"jpn", L"ja"}, {L"kor", L"ko"}, {L"tur", L"tr"},
    {L"swe", L"sv"}, {L"dan", L"da"}, {L"nor", L"no"}, {L"fin", L"fi"}, {L"rom", L"ro"}, {L"gre", L"el"},
    {L"heb", L"he"}, {L"ara", L"ar"}, {L"per", L"fa"}, {L"far", L"fa"}, {L"hin", L"hi"}, {L"bul", L"bg"},
    {L"slk", L"sk"}, {L"svk", L"sk"}, {L"slv", L"sl"}, {L"hrv", L"hr"}, {L"srb", L"sr"}, {L"cat", L"ca"},
    {L"est", L"et"}, {L"lat", L"lv"}, {L"lit", L"lt"}, {L"vie", L"vi"}, {L"ind", L"id"}, {L"tha", L"th"},
    {L"eng", L"en"}, {L"usa", L"en"}, {L"enu", L"en"},
};

// The language state of this plug-in file, made on first use and freed at unload.
LanguageSystem& ProcessLanguage() {
    // The name is the plug-in file's name after its folder with only the last extension cut, so
    // "x.y.wlx" gives "x.y".
    static LanguageSystem system = [] {
        std::wstring file = PluginFilePath();
        std::wstring folder = FolderOf(file);
        std::wstring name = file.substr(folder.size());
        size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos) name.erase(dot);
        return LanguageSystem(folder, name);
    }();
    return system;
}

} // namespace

std::wstring UnescapeLngText(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        // A lone backslash at the very end is kept as it is.
        if (c != L'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        wchar_t next = text[++i];
        switch (next) {
        case L'n': out += L'\n'; break;
        case L'r': out += L'\r'; break;
        case L't': out += L'\t'; break;
        case L's': out += L' '; break;
        // Any other escaped character stands for itself, so "\\" gives one backslash and "\="
        // gives "=".
        default: out += next; break;
        }
    }
    return out;
}

bool ReadLngFile(const std::wstring& path, LanguageTable& out, bool infoOnly) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    size_t pos = 0;
    // A UTF-8 byte order mark is skipped.
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        pos = 3;
    enum Section { None, Info, Strings } section = None;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        size_t len = end - pos;
        // Lines end at '\n', and one '\r' before it is cut, so both line-end styles work.
        if (len > 0 && bytes[pos + len - 1] == '\r') --len;
        std::wstring line = DecodeUtf8(bytes.data() + pos, len);
        pos = end + 1;
        if (line.empty() || line[0] == L';') continue;
        // Section headers match case-insensitively by prefix; an unknown section makes its lines
        // ignored until the next header.
        if (line[0] == L'[') {
            std::wstring header = AsciiLower(line);
            if (StartsWith(header, L"[info]")) {
                section = Info;
            } else if (StartsWith(header, L"[strings]")) {
                // For listing, reading stops at the strings, which keeps enumeration cheap.
                if (infoOnly) return true;
                section = Strings;
            } else {
                section = None;
            }
            continue;
        }
        if (section == None) continue;
        size_t eq = std::wstring::npos;
        // The first '=' not escaped by a backslash splits key from value, so a key may hold "\=".
        // Nothing is trimmed: "a = b" gives key "a " and value " b".
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == L'\\') {
                ++i;
            } else if (line[i] == L'=') {
                eq = i;
                break;
            }
        }
        if (eq == std::wstring::npos) continue;
        std::wstring_view key(line.data(), eq);
        std::wstring_view value(line.data() + eq + 1, line.size() - eq - 1);
        // Info keys are case-insensitive; the code is lowered, and rtl is on only for exactly "1".
        if (section == Info) {
            std::wstring name = AsciiLower(std::wstring(key));
            if (name == L"code") out.code = LowerCopy(std::wstring(value));
            else if (name == L"language") out.name = std::wstring(value);
            else if (name == L"rtl") out.rtl = value == L"1";
        } else if (!value.empty()) {
            out.strings[UnescapeLngText(key)] = UnescapeLngText(value);
        }
    }
    return true;
}

// Example: "C:\tc\Language\WCMD_DEU.LNG" lowers to "wcmd_deu", whose suffix "deu" gives "de". An
// empty name (no setting) gives "en"; no underscore or an unknown suffix gives an empty string.
std::wstring HostLanguageCodeFromIni(const std::wstring& languageIni) {
    std::wstring name = AsciiLower(languageIni);
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    if (name.empty()) return L"en";
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    size_t underscore = name.rfind(L'_');
    if (underscore == std::wstring::npos) return std::wstring();
    std::wstring suffix = name.substr(underscore + 1);
    for (const HostSuffix& s : kHostSuffixes)
        if (suffix == s.suffix) return s.code;
    return std::wstring();
}

std::wstring GetHostLanguageCode() {
    std::wstring hostFolder = EnvironmentValue(L"COMMANDER_PATH", 520);
    if (hostFolder.empty()) {
        wchar_t exe[520] = L"";
        DWORD n = GetModuleFileNameW(nullptr, exe, 520);
        // A path that filled the whole buffer may be cut short, so it is dropped.
        std::wstring path(exe, n < 520 ? n : 0);
        size_t cut = path.find_last_of(L"\\/");
        hostFolder = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
    }
    std::wstring ini = EnvironmentValue(L"COMMANDER_INI", 520);
    if (ini.empty()) {
        // Without COMMANDER_INI, the IniFileName value is taken from the current user first, then
        // the machine; the first non-empty value wins.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            wchar_t value[261] = L"";
            DWORD bytes = 260 * sizeof(wchar_t);
            if (RegGetValueW(root, L"Software\\Ghisler\\Total Commander", L"IniFileName",
                             RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value,
                             &bytes) != ERROR_SUCCESS)
                continue;
            value[260] = 0;
            std::wstring text = value;
            if (text.empty()) continue;
            // 16 is the length of the placeholder, which is replaced once, found
            // case-insensitively, by the host folder.
            if (text.size() >= 16) {
                size_t at = AsciiLower(text).find(L"%commander_path%");
                if (at != std::wstring::npos) text.replace(at, 16, hostFolder);
            }
            wchar_t expanded[520];
            DWORD n = ExpandEnvironmentStringsW(text.c_str(), expanded, 520);
            // n counts the terminating NUL; a result that does not fit leaves the text unexpanded.
            if (n > 0 && n <= 520) text = expanded;
            // A value with no drive letter that does not start with a backslash is taken relative
            // to the host folder; a one-character value is used as it stands.
            if (text.size() > 1 && text[1] != L':' && text[0] != L'\\') ini = hostFolder + L"\\" + text;
            else ini = text;
            break;
        }
    }
    if (ini.empty()) ini = hostFolder + L"\\wincmd.ini";
    // A missing ini means no host language at all.
    if (GetFileAttributesW(ini.c_str()) == INVALID_FILE_ATTRIBUTES) return std::wstring();
    return HostLanguageCodeFromIni(ReadProfileString(ini, L"Configuration", L"LanguageIni", L"", 260));
}

std::wstring AppDataSettingsPath(const std::wstring& baseName) {
    std::wstring appData = EnvironmentValue(L"APPDATA", 260);
    if (appData.empty()) return std::wstring();
    // Example: base name "view" gives "%APPDATA%\TCPlugin-view.ini"; without APPDATA the result is
    // empty and callers skip it.
    return appData + L"\\TCPlugin-" + baseName + L".ini";
}

std::wstring WindowsLanguageCode() {
    wchar_t name[16] = L"";
    LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    // The ISO 639 name is the short language code such as "de"; failure or an empty name falls
    // back to "en".
    if (GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, name, 16) <= 0 || !name[0]) return L"en";
    name[15] = 0;
    return LowerCopy(name);
}

LanguageSystem::LanguageSystem(std::wstring folder, std::wstring baseName)
    : folder_(std::move(folder)), baseName_(std::move(baseName)) {}

void LanguageSystem::EnsureLoaded() {
    // Double-checked locking: the acquire load pairs with the release store below, so a caller
    // that sees the flag also sees everything Init set.
    if (loaded_.load(std::memory_order_acquire)) return;
    // onceMutex_ differs from mutex_, which Init itself takes.
    std::lock_guard<std::mutex> once(onceMutex_);
    if (loaded_.load(std::memory_order_relaxed)) return;
    Init(); // an exception leaves the flag clear, so the next caller tries again
    loaded_.store(true, std::memory_order_release);
}

void LanguageSystem::Init() {
    std::lock_guard<std::mutex> hold(mutex_);
    Enumerate();
    // The ini beside the plug-in wins; the APPDATA ini is read only when that yields nothing.
    std::wstring value = ReadProfileString(folder_ + baseName_ + L".ini", baseName_.c_str(), L"Language", L"", 64);
    if (value.empty()) {
        std::wstring appData = AppDataSettingsPath(baseName_);
        if (!appData.empty()) value = ReadProfileString(appData, baseName_.c_str(), L"Language", L"", 64);
    }
    Apply(value, WindowsLanguageCode());
}

// The listing order is the order FindFirstFile returns, and it fixes which menu id means which
// language.
void LanguageSystem::Enumerate() {
    languages_.clear();
    std::wstring dir = folder_ + L"Languages\\";
    WIN32_FIND_DATAW found;
    FindHandle find(FindFirstFileW((dir + L"*.lng").c_str(), &found));
    if (!find) return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wstring file = found.cFileName;
        if (file.size() <= 4) continue;
        std::wstring base = LowerCopy(file.substr(0, file.size() - 4));
        // A template file is never offered; files whose info cannot be read are skipped, and a
        // missing code or name falls back to the lowered base name.
        if (base == L"template") continue;
        LanguageTable info;
        if (!ReadLngFile(dir + file, info, true)) continue;
        LanguageEntry entry;
        entry.code = info.code.empty() ? base : info.code;
        entry.displayName = info.name.empty() ? base : info.name;
        entry.baseName = base;
        entry.path = dir + file;
        languages_.push_back(std::move(entry));
    } while (FindNextFileW(find.get(), &found));
}

const LanguageEntry* LanguageSystem::Find(const std::wstring& codeOrBase) const {
    if (codeOrBase.empty()) return nullptr;
    for (const LanguageEntry& e : languages_)
        if (e.code == codeOrBase || e.baseName == codeOrBase) return &e;
    return nullptr;
}

// Callers hold mutex_. Traces: "auto" or empty ends up with the Windows code; "tc" takes the
// host's code, else Windows'; "de" with no de.lng keeps code "de" with an empty table, so German
// texts show.
void LanguageSystem::Apply(const std::wstring& setting, const std::wstring& windowsCode) {
    std::wstring sel = LowerCopy(setting);
    if (sel == L"auto") sel.clear();
    setting_ = sel;
    // A setting that names a built-in language chooses it even without a file; the host's
    // language only selects language files.
    const bool builtIn = sel == L"en" || sel == L"de";
    if (sel == L"tc") {
        sel = GetHostLanguageCode();
        if (sel.empty()) sel = windowsCode;
    }
    std::wstring code;
    const LanguageEntry* entry = Find(sel);
    if (entry || builtIn) {
        code = sel;
    } else {
        code = windowsCode;
        entry = Find(windowsCode);
    }
    auto table = std::make_unique<TranslationMap>();
    bool rtl = false;
    // A file that fails to read leaves an empty table while the chosen code stays.
    if (entry) {
        LanguageTable file;
        if (ReadLngFile(entry->path, file, false)) {
            *table = std::move(file.strings);
            rtl = file.rtl;
            code = entry->code;
        }
    }
    if (code.empty()) code = L"en";
    code_ = code;
    rtl_.exchange(rtl, std::memory_order_acq_rel);
    german_.exchange(code == L"de", std::memory_order_acq_rel);
    // Older tables are never freed, so pointers returned by earlier Translate calls stay valid.
    kept_.push_back(std::move(table));
    table_.exchange(kept_.back().get(), std::memory_order_acq_rel);
}

// A lookup missing from the table gives the German text on a German interface when one is given,
// else the English text.
const wchar_t* LanguageSystem::Translate(const wchar_t* german, const wchar_t* english) {
    if (!english) return german ? german : L"";
    // Loading errors are swallowed; the lookup then runs on whatever table is published.
    try {
        EnsureLoaded();
    } catch (...) {
    }
    if (const TranslationMap* table = table_.load(std::memory_order_acquire)) {
        auto it = table->find(std::wstring_view(english));
        if (it != table->end()) return it->second.c_str();
    }
    return German() && german ? german : english;
}

std::wstring LanguageSystem::Code() {
    std::lock_guard<std::mutex> hold(mutex_);
    return code_;
}

std::wstring LanguageSystem::Setting() {
    std::lock_guard<std::mutex> hold(mutex_);
    return setting_;
}

std::vector<LanguageEntry> LanguageSystem::Languages() {
    std::lock_guard<std::mutex> hold(mutex_);
    return languages_;
}

void LanguageSystem::AddMenu(HMENU parent, const wchar_t* title) {
    EnsureLoaded();
    HMENU popup = CreatePopupMenu();
    if (!popup) return;
    ::AppendMenuW(popup, MF_STRING, kFirstLanguageId, Translate(L"Automatisch (wie Windows)", L"Automatic (like Windows)"));
    ::AppendMenuW(popup, MF_STRING, kFirstLanguageId + 1, Translate(L"Wie Total Commander", L"Like Total Commander"));
    ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    // Translate may run Init, which locks mutex_, so the lock is taken only after the Translate
    // calls.
    std::lock_guard<std::mutex> hold(mutex_);
    // At most 60 language files are listed; ids run from 7002 up.
    size_t shown = languages_.size() < kMaxMenuLanguages ? languages_.size() : kMaxMenuLanguages;
    for (size_t i = 0; i < shown; ++i)
        ::AppendMenuW(popup, MF_STRING, kFirstLanguageId + 2 + i, languages_[i].displayName.c_str());
    // "tc" marks the host item, a setting matching a listed file marks that file, and anything
    // else, including automatic or an unlisted code, marks the automatic item.
    int mark = kFirstLanguageId;
    if (setting_ == L"tc") {
        mark = kFirstLanguageId + 1;
    } else {
        for (size_t i = 0; i < shown; ++i) {
            if (!setting_.empty() && (languages_[i].code == setting_ || languages_[i].baseName == setting_)) {
                mark = kFirstLanguageId + 2 + static_cast<int>(i);
                break;
            }
        }
    }
    CheckMenuRadioItem(popup, kFirstLanguageId, kFirstLanguageId + 2 + static_cast<int>(shown), mark, MF_BYCOMMAND);
    // Once attached, the popup belongs to the parent; it is destroyed only when attaching fails.
    if (!::AppendMenuW(parent, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title)) DestroyMenu(popup);
}

bool LanguageSystem::OnMenuCommand(int id) {
    if (id < kFirstLanguageId || id > kLastLanguageId) return false;
    EnsureLoaded();
    std::wstring value;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // For ids 7000 and 7001 the index wraps to a huge value, but those ids are handled before
        // it is used; example: id 7005 gives index 3.
        size_t index = static_cast<size_t>(id - kFirstLanguageId - 2);
        if (id == kFirstLanguageId + 1) value = L"tc";
        else if (id >= kFirstLanguageId + 2 && index < languages_.size()) value = languages_[index].code;
        else value = L"auto";
        Apply(value, WindowsLanguageCode());
    }
    // The setting is written beside the plug-in first and to the APPDATA ini only if that write
    // fails, the same order Init reads them in.
    if (!WritePrivateProfileStringW(baseName_.c_str(), L"Language", value.c_str(),
                                    (folder_ + baseName_ + L".ini").c_str())) {
        std::wstring appData = AppDataSettingsPath(baseName_);
        if (!appData.empty()) WritePrivateProfileStringW(baseName_.c_str(), L"Language", value.c_str(), appData.c_str());
    }
    return true;
}

const wchar_t* Translate(const wchar_t* german, const wchar_t* english) {
    try {
        return ProcessLanguage().Translate(german, english);
    } catch (...) {
        // Any failure, including building the language state, falls back to the English text.
        return english ? english : L"";
    }
}

void EnsureLanguageLoaded() { ProcessLanguage().EnsureLoaded(); }
bool IsGermanInterface() {
    try {
        EnsureLanguageLoaded();
    } catch (...) {
    }
    return ProcessLanguage().German();
}
// This does not load the language state first, so until another call has loaded it, it reports the
// unloaded state.
bool IsRightToLeftInterface() { return ProcessLanguage().RightToLeft(); }
std::wstring CurrentLanguageCode() {
    EnsureLanguageLoaded();
    return ProcessLanguage().Code();
}
void AppendLanguageMenu(HMENU parent, const wchar_t* title) { ProcessLanguage().AddMenu(parent, title); }
bool OnLanguageMenuCommand(int id) { return ProcessLanguage().OnMenuCommand(id); }
