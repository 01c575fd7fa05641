// Test stand-in for the host's unrar library. It lists and tests RAR 4 archives whose members are
// stored (method 0x30), delivering each member's bytes through the callback, and checks header and
// data CRCs. As the real library, an archive opened in list mode only moves from header to header:
// every operation there passes the member without unpacking it, solid or not, and delivers no data;
// in extract mode a skip of a solid member unpacks it. Tests steer it and read its counters through
// StandinSet/StandinGet:
//   opens, live (open handles), tests, skips, bytes (delivered),
//   skipped (unpacked to pass solid members in extract mode) - counters;
//   chunk (bytes per data message), password (ask for a password before data), failopen (the open
//   record reports a bad archive), failtest (the n-th test from now fails), delay (ms per open),
//   fullname (names fill the whole wide-name field, without a terminating NUL when 1024 units long),
//   repeat (each member unpacks to its stored bytes this many times over, as a compressed member
//   unpacks to more than the file holds; the header states that size, the CRC is the stored bytes'),
//   hold (the n-th test from now waits before its data, with held = 1, until held is set to 0).
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comic/hostlibs.h"
#include "zip/crc32.h"

namespace {

constexpr int kEndArchive = 10, kBadData = 12, kBadArchive = 13, kUnknownFormat = 14, kEOpen = 15,
              kUnknown = 21, kMissingPassword = 22;
constexpr UINT kChangeVolumeW = 3, kNeedPasswordW = 4;
constexpr uint32_t kOpenListSplit = 2; // list mode that also lists the parts of split members

volatile LONG64 g_opens, g_live, g_tests, g_skips, g_bytes, g_skipped;
volatile LONG64 g_chunk = 65536, g_password, g_failOpen, g_failTest, g_delay, g_fullName, g_repeat = 1, g_hold,
                g_held;

volatile LONG64* Slot(const char* key) {
    struct Named { const char* name; volatile LONG64* slot; };
    static const Named kSlots[] = {{"opens", &g_opens}, {"live", &g_live}, {"tests", &g_tests},
                                   {"skips", &g_skips}, {"bytes", &g_bytes}, {"chunk", &g_chunk},
                                   {"password", &g_password}, {"failopen", &g_failOpen},
                                   {"failtest", &g_failTest}, {"delay", &g_delay},
                                   {"fullname", &g_fullName}, {"skipped", &g_skipped}, {"repeat", &g_repeat},
                                   {"hold", &g_hold}, {"held", &g_held}};
    for (const Named& n : kSlots)
        if (std::strcmp(n.name, key) == 0) return n.slot;
    return nullptr;
}

uint64_t Repeat() { return g_repeat > 1 ? uint64_t(g_repeat) : 1; }

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct Item {
    std::wstring name;
    std::string ansiName;
    uint32_t flags = 0; // unrar header flags
    uint64_t packSize = 0, unpSize = 0;
    uint64_t dataOffset = 0;
    uint32_t crc = 0;
    uint8_t method = 0;
    bool broken = false; // header CRC mismatch: reading it fails
};

struct Archive {
    std::string bytes;
    std::vector<Item> items;
    size_t next = 0;
    bool pending = false; // a header was read and not yet processed
    bool listing = false; // opened in list mode: nothing is unpacked
    unrar::Callback callback = nullptr;
    LPARAM userData = 0;
};

std::wstring DecodeName(const uint8_t* p, size_t n, bool unicode) {
    // With the unicode flag and no NUL the name is UTF-8; otherwise the part before a NUL, as OEM text.
    size_t len = 0;
    while (len < n && p[len]) ++len;
    const UINT cp = unicode && len == n ? CP_UTF8 : CP_OEMCP;
    int m = MultiByteToWideChar(cp, 0, reinterpret_cast<const char*>(p), int(len), nullptr, 0);
    std::wstring w(size_t(m > 0 ? m : 0), L'\0');
    if (m > 0) MultiByteToWideChar(cp, 0, reinterpret_cast<const char*>(p), int(len), w.data(), m);
    return w;
}

bool Parse(Archive& a) {
    const auto* b = reinterpret_cast<const uint8_t*>(a.bytes.data());
    const size_t size = a.bytes.size();
    if (size < 7 || std::memcmp(b, "Rar!\x1A\x07\x00", 7) != 0) return false;
    size_t pos = 7;
    while (pos + 7 <= size) {
        const uint16_t crc = U16(b + pos);
        const uint8_t type = b[pos + 2];
        const uint16_t flags = U16(b + pos + 3);
        const uint16_t headSize = U16(b + pos + 5);
        if (headSize < 7 || pos + headSize > size) break;
        const bool crcOk = (Crc32(b + pos + 2, headSize - 2) & 0xFFFF) == crc;
        uint64_t addSize = 0;
        if ((flags & 0x8000) && headSize >= 11) addSize = U32(b + pos + 7);
        if (type == 0x7B) break;
        if (type == 0x74) {
            Item it;
            if (headSize < 32 || !crcOk) {
                it.broken = true;
                a.items.push_back(it);
                break;
            }
            it.packSize = U32(b + pos + 7);
            it.unpSize = U32(b + pos + 11);
            it.crc = U32(b + pos + 16);
            it.method = b[pos + 25];
            const uint16_t nameSize = U16(b + pos + 26);
            size_t at = pos + 32;
            if (flags & 0x100) {
                if (headSize < 40) break;
                it.packSize |= uint64_t(U32(b + pos + 32)) << 32;
                it.unpSize |= uint64_t(U32(b + pos + 36)) << 32;
                at = pos + 40;
                addSize = it.packSize;
            }
            if (at + nameSize > pos + headSize) break;
            it.name = DecodeName(b + at, nameSize, (flags & 0x200) != 0);
            it.ansiName.assign(reinterpret_cast<const char*>(b + at), nameSize);
            if ((flags & 0xE0) == 0xE0) it.flags |= unrar::kFlagDirectory;
            if (flags & 0x04) it.flags |= unrar::kFlagEncrypted;
            it.flags |= flags & 0x03; // split before / after
            if (flags & 0x10) it.flags |= 0x10;
            it.dataOffset = pos + headSize;
            a.items.push_back(it);
        } else if (!crcOk) {
            Item it;
            it.broken = true;
            a.items.push_back(it);
            break;
        }
        if (addSize > size - (pos + headSize)) break;
        pos += headSize + size_t(addSize);
    }
    return true;
}

int Test(Archive& a, const Item& it) {
    InterlockedIncrement64(&g_tests);
    if (g_failTest > 0 && InterlockedDecrement64(&g_failTest) == 0) return kBadData;
    if (g_hold > 0 && InterlockedDecrement64(&g_hold) == 0) {
        InterlockedExchange64(&g_held, 1);
        while (g_held) Sleep(1);
    }
    if ((it.flags & unrar::kFlagEncrypted) || g_password) {
        wchar_t password[128] = {};
        if (!a.callback || a.callback(kNeedPasswordW, a.userData, reinterpret_cast<LPARAM>(password), 128) <= 0)
            return kMissingPassword;
        return kBadData; // no decryption here: any password is wrong
    }
    if (it.method != 0x30) return kUnknownFormat;
    if (it.packSize != it.unpSize || it.dataOffset > a.bytes.size() ||
        it.packSize > a.bytes.size() - it.dataOffset)
        return kBadData;
    const auto* data = reinterpret_cast<const uint8_t*>(a.bytes.data()) + it.dataOffset;
    const size_t chunk = g_chunk > 0 ? size_t(g_chunk) : 65536;
    std::vector<uint8_t> buffer(chunk);
    uint32_t crc = 0;
    const uint64_t unpacked = it.unpSize * Repeat();
    for (uint64_t done = 0; done < unpacked;) {
        const uint64_t at = done % it.unpSize;
        const size_t n = size_t(it.unpSize - at < chunk ? it.unpSize - at : chunk);
        std::memcpy(buffer.data(), data + at, n);
        if (done < it.unpSize) crc = Crc32(buffer.data(), n, crc);
        if (a.callback) {
            const int r = a.callback(unrar::kMsgProcessData, a.userData, reinterpret_cast<LPARAM>(buffer.data()),
                                     LPARAM(n));
            std::memset(buffer.data(), 0xCD, n); // a caller that kept the pointer reads garbage
            if (r == -1) return kUnknown;
        }
        InterlockedAdd64(&g_bytes, LONG64(n));
        done += n;
    }
    if (it.flags & 0x02) { // continued in the next volume
        wchar_t next[MAX_PATH] = {};
        if (!a.callback || a.callback(kChangeVolumeW, a.userData, reinterpret_cast<LPARAM>(next), 0) <= 0)
            return kEOpen;
    }
    return crc == it.crc ? 0 : kBadData;
}

} // namespace

extern "C" {

__declspec(dllexport) LONG64 StandinGet(const char* key) {
    volatile LONG64* s = Slot(key);
    return s ? *s : -1;
}

__declspec(dllexport) void StandinSet(const char* key, LONG64 value) {
    if (volatile LONG64* s = Slot(key)) InterlockedExchange64(s, value);
}

__declspec(dllexport) int WINAPI RARGetDllVersion() { return 9; }

__declspec(dllexport) HANDLE WINAPI RAROpenArchiveEx(unrar::OpenRecord* record) {
    if (!record) return nullptr;
    InterlockedIncrement64(&g_opens);
    const bool listing = record->openMode == unrar::kOpenList || record->openMode == kOpenListSplit;
    if (g_delay > 0) Sleep(DWORD(g_delay));
    record->openResult = kEOpen;
    if (!record->arcNameW) return nullptr;
    HANDLE f = CreateFileW(record->arcNameW, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return nullptr;
    auto* a = new Archive;
    a->listing = listing;
    LARGE_INTEGER li = {};
    GetFileSizeEx(f, &li);
    if (li.QuadPart > 0 && li.QuadPart < 0x10000000) {
        a->bytes.resize(size_t(li.QuadPart));
        DWORD got = 0;
        ReadFile(f, a->bytes.data(), DWORD(a->bytes.size()), &got, nullptr);
        a->bytes.resize(got);
    }
    CloseHandle(f);
    InterlockedIncrement64(&g_live);
    if (!Parse(*a) || g_failOpen) {
        record->openResult = kBadArchive;
        return a; // the caller closes a handle that comes with an error
    }
    record->openResult = 0;
    return a;
}

__declspec(dllexport) int WINAPI RARCloseArchive(HANDLE h) {
    if (!h) return 17;
    delete static_cast<Archive*>(h);
    InterlockedDecrement64(&g_live);
    return 0;
}

__declspec(dllexport) void WINAPI RARSetCallback(HANDLE h, unrar::Callback callback, LPARAM userData) {
    if (!h) return;
    auto* a = static_cast<Archive*>(h);
    a->callback = callback;
    a->userData = userData;
}

__declspec(dllexport) int WINAPI RARReadHeaderEx(HANDLE h, unrar::HeaderRecord* header) {
    if (!h || !header) return kUnknown;
    auto* a = static_cast<Archive*>(h);
    if (a->pending) { // not processed: skipped
        a->pending = false;
        ++a->next;
    }
    if (a->next >= a->items.size()) return kEndArchive;
    const Item& it = a->items[a->next];
    if (it.broken) return kBadData;
    const size_t limit = g_fullName ? 1024 : 1023;
    const size_t n = it.name.size() < limit ? it.name.size() : limit;
    std::memcpy(header->fileNameW, it.name.data(), n * sizeof(wchar_t));
    if (n < 1024) header->fileNameW[n] = 0;
    const size_t m = it.ansiName.size() < 1023 ? it.ansiName.size() : 1023;
    std::memcpy(header->fileName, it.ansiName.data(), m);
    header->fileName[m] = 0;
    header->flags = it.flags;
    header->packSize = uint32_t(it.packSize);
    header->packSizeHigh = uint32_t(it.packSize >> 32);
    const uint64_t unpacked = it.unpSize * Repeat();
    header->unpSize = uint32_t(unpacked);
    header->unpSizeHigh = uint32_t(unpacked >> 32);
    a->pending = true;
    return 0;
}

__declspec(dllexport) int WINAPI RARProcessFileW(HANDLE h, int operation, wchar_t*, wchar_t*) {
    if (!h) return kUnknown;
    auto* a = static_cast<Archive*>(h);
    if (!a->pending || a->next >= a->items.size()) return kBadArchive;
    const Item it = a->items[a->next];
    a->pending = false;
    ++a->next;
    // In list mode a test or an extraction is a skip, and a skip of a solid member is a plain seek.
    if (operation == unrar::kSkip || a->listing) {
        InterlockedIncrement64(&g_skips);
        if ((it.flags & unrar::kFlagSolid) && !a->listing)
            InterlockedAdd64(&g_skipped, LONG64(it.unpSize * Repeat()));
        return 0;
    }
    if (it.flags & unrar::kFlagDirectory) return 0;
    return Test(*a, it);
}

} // extern "C"
