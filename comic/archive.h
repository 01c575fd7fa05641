// Comic archives: the members of a CBZ (zip), CBR (RAR, through the host's unrar library), CB7 (7z,
// through the host's 7-Zip library) or CBT (tar) file, listed and read one member at a time.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ComicEntry {
    std::wstring name; // path inside the archive, '/' separators
    uint64_t size = 0; // uncompressed size as the archive states it; 0 when unknown
};

constexpr uint64_t kReadWhole = UINT64_MAX; // maxBytes of a whole-member read
constexpr uint64_t kPrefetchBytes = 0x10000; // prefix of each RAR/7z page kept from the open

// What opening a RAR or 7z comic may cost, from the open until DropPrefetch, as a floor plus a
// multiple of the file's size: the page prefixes kept, and the bytes the library unpacks (page tests,
// reads, and skips of solid members). A real comic's pages hardly compress, so keeping 64 KiB of each
// stays below its file size and unpacking it all once or twice stays far below the unpacking share;
// only an archive that unpacks to many times what it holds reaches them. Pages past the kept share
// are listed without a prefix; once the unpacking share is spent, the rest are listed without being
// tested (a RAR by its headers alone, which unpacks nothing, also in a solid archive). Such pages are
// not read again during the open (their size is the page's before them) and are read from the
// archive when shown.
constexpr uint64_t kOpenKeptFloor = uint64_t(16) << 20;
constexpr uint64_t kOpenKeptPerFileByte = 2;
constexpr uint64_t kOpenUnpackFloor = uint64_t(128) << 20;
constexpr uint64_t kOpenUnpackPerFileByte = 16;
// What one read of a RAR or 7z page may unpack after the open, likewise: in a solid archive the members
// before the page are unpacked to pass them (a 7z read always starts at its solid block's start, a RAR
// read from the start when it goes backwards). Twice the
// open's share, so that the pages listed past the open's share are shown as far as that reaches; a
// read that would unpack more fails, and its page shows no picture.
constexpr uint64_t kReadUnpackFloor = 2 * kOpenUnpackFloor;
constexpr uint64_t kReadUnpackPerFileByte = 2 * kOpenUnpackPerFileByte;

class ComicArchive {
public:
    virtual ~ComicArchive();
    // Fills out with the member's bytes, at most maxBytes (kReadWhole: the whole member, up to the
    // size cap of member reads). False for an index outside entries or a failed read.
    virtual bool ReadEntry(size_t index, std::string& out, uint64_t maxBytes) = 0;
    // Frees the page prefixes kept since the open (RAR, 7z); this ends the open, and with it the
    // open's share of work and its stop flag.
    virtual void DropPrefetch();

    std::vector<ComicEntry> entries;
    std::wstring typeLabel; // "CBZ", "CBR", "CB7" or "CBT"
};

// Opens the archive the file's signature names; null when it cannot. errorText receives the
// message of a missing host library and is otherwise left alone. A raised stop flag (may be null)
// ends the open early with null; it is looked at for every member and every block of unpacked data
// until DropPrefetch.
std::unique_ptr<ComicArchive> OpenComicArchive(const std::wstring& path, std::wstring& errorText,
                                               const std::atomic<bool>* stop = nullptr);

// Whether an archive member is a page image (by name).
bool IsComicPageName(const std::wstring& name);

// Folder of the host program (no trailing '\'); empty when unknown.
std::wstring HostFolder();
// Loads a library from the host's folder; it is never freed. Null when missing.
HMODULE LoadHostDll(const wchar_t* name);
// "<name> was not found in Total Commander's folder." in the interface language.
std::wstring MissingDllMessage(const std::wstring& name);

#ifdef _WIN64
constexpr const wchar_t* kUnrarDllName = L"UNRAR64.DLL";
constexpr const wchar_t* kSevenZipDllName = L"TC7Z64.DLL";
#else
constexpr const wchar_t* kUnrarDllName = L"UNRAR.DLL";
constexpr const wchar_t* kSevenZipDllName = L"TC7Z.DLL";
#endif
