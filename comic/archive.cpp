#include "comic/archive.h"

#include <propidl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <new>
#include <utility>

#include "comic/hostlibs.h"
#include "settings/language.h"
#include "shell/handles.h"
#include "zip/zipdir.h"
#include "zip/zipreader.h"

ComicArchive::~ComicArchive() = default;
void ComicArchive::DropPrefetch() {}

namespace {

// Largest member read whole, as for zip members.
constexpr uint64_t kMaxMemberBytes = kZipMaxMemberSize;

// Reads exactly count bytes at offset of a file opened for synchronous access.
bool ReadAt(HANDLE file, uint64_t offset, void* buffer, size_t count) {
    auto* p = static_cast<char*>(buffer);
    while (count > 0) {
        const DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        OVERLAPPED ov = {};
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(file, p, chunk, &got, &ov) || got == 0) return false;
        p += got;
        offset += got;
        count -= got;
    }
    return true;
}

HANDLE OpenShared(const std::wstring& path, DWORD flags = 0) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

std::wstring Utf8ToWide(const std::string& s) {
    if (s.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

void SlashesForward(std::wstring& name) { std::replace(name.begin(), name.end(), L'\\', L'/'); }

// The unpacking share of a RAR or 7z comic's work: the open's, from the open until DropPrefetch (with the
// open's stop flag), or a read's own, for one read of a page after the open (without one).
struct UnpackBudget {
    bool active = false;
    bool spent = false; // the unpacking share is used up
    const std::atomic<bool>* stop = nullptr;
    uint64_t keepCap = 0, kept = 0;
    uint64_t unpackCap = 0, unpacked = 0;

    void Start(uint64_t fileSize, const std::atomic<bool>* stopFlag, uint64_t unpackFloor = kOpenUnpackFloor,
               uint64_t unpackPerFileByte = kOpenUnpackPerFileByte) {
        const uint64_t limit = UINT64_MAX / std::max(unpackPerFileByte, kOpenKeptPerFileByte);
        const uint64_t size = std::min(fileSize, limit / 2);
        active = true;
        stop = stopFlag;
        keepCap = kOpenKeptFloor + kOpenKeptPerFileByte * size;
        unpackCap = unpackFloor + unpackPerFileByte * size;
    }
    void End() { active = false; }
    bool Stopped() const { return active && stop && stop->load(std::memory_order_relaxed); }
    // Whether the open, or the read, may still go to the archive: its share is not used up and the open was
    // not stopped. Without a share (inactive) it always may.
    bool Open() const { return !active || (!spent && !Stopped()); }
    // Records that the library has unpacked total bytes in all since the share started; false once that
    // is past the share or the open was stopped. Without a share (inactive) it always answers true.
    bool Reach(uint64_t total) {
        if (!active) return true;
        unpacked = std::max(unpacked, total);
        if (unpacked > unpackCap) spent = true;
        return Open();
    }
    bool Charge(uint64_t n) { return Reach(n > UINT64_MAX - unpacked ? UINT64_MAX : unpacked + n); }
    // Whether one more whole prefix may be kept.
    bool MayKeep() const { return kept <= keepCap && keepCap - kept >= kPrefetchBytes; }
};

// Serves a read from a prefix kept since the open, when the prefix covers it.
bool FromPrefix(const std::vector<std::string>& prefixes, size_t index, uint64_t entrySize, uint64_t maxBytes,
                std::string& out) {
    if (index >= prefixes.size()) return false;
    const std::string& p = prefixes[index];
    if (p.size() < maxBytes && p.size() < entrySize) return false;
    out.assign(p, 0, static_cast<size_t>(std::min<uint64_t>(p.size(), maxBytes)));
    return true;
}

// ---- zip ----

class ZipArchive : public ComicArchive {
public:
    bool Open(const std::wstring& path) {
        if (!zip_.Open(path)) return false;
        typeLabel = L"CBZ";
        entries.reserve(zip_.entries.size());
        for (const ZipEntry& e : zip_.entries) entries.push_back({e.name, e.uncompressedSize});
        return true;
    }
    bool ReadEntry(size_t index, std::string& out, uint64_t maxBytes) override {
        if (index >= zip_.entries.size()) return false;
        return zip_.ExtractEntry(zip_.entries[index], out, maxBytes);
    }

private:
    ZipReader zip_;
};

// ---- tar ----

class TarArchive : public ComicArchive {
public:
    bool Open(const std::wstring& path) {
        file_.reset(OpenShared(path));
        if (!file_) return false;
        LARGE_INTEGER li = {};
        if (!GetFileSizeEx(file_.get(), &li) || li.QuadPart < 0) return false;
        typeLabel = L"CBT";
        const uint64_t fileSize = static_cast<uint64_t>(li.QuadPart);
        if (fileSize < 512) return false;

        uint64_t offset = 0;
        std::string longName;
        bool haveLongName = false;
        unsigned char h[512];
        while (offset + 512 <= fileSize) {
            if (!ReadAt(file_.get(), offset, h, sizeof h) || h[0] == 0) break;
            std::string name(reinterpret_cast<const char*>(h), strnlen(reinterpret_cast<const char*>(h), 100));
            if (std::memcmp(h + 257, "ustar", 5) == 0 && h[345] != 0) {
                std::string prefix(reinterpret_cast<const char*>(h + 345),
                                   strnlen(reinterpret_cast<const char*>(h + 345), 155));
                name = prefix + "/" + name;
            }
            uint64_t size = 0;
            if (h[124] & 0x80) {
                for (int i = 128; i < 136; ++i) size = size << 8 | h[i];
            } else {
                for (int i = 124; i < 136 && h[i] >= '0' && h[i] <= '7'; ++i) size = size * 8 + (h[i] - '0');
            }
            const uint64_t dataOffset = offset + 512;
            const char type = static_cast<char>(h[156]);
            if (type == 'L') {
                if (size > 0x10000 || size > fileSize - dataOffset) return false;
                std::string buf(static_cast<size_t>(size), '\0');
                if (size > 0 && !ReadAt(file_.get(), dataOffset, buf.data(), buf.size())) return false;
                buf.resize(strnlen(buf.data(), buf.size()));
                longName.swap(buf);
                haveLongName = true;
            } else {
                // A member whose data would run past the end of the file ends the scan; the check also
                // keeps a huge (base-256) size from wrapping the next header's offset.
                if (size > fileSize - dataOffset) break;
                if (haveLongName) {
                    name.swap(longName);
                    longName.clear();
                    haveLongName = false;
                }
                if (type == '\0' || type == '0' || type == '7') {
                    std::wstring wide = Utf8ToWide(name);
                    SlashesForward(wide);
                    if (IsComicPageName(wide)) {
                        entries.push_back({std::move(wide), size});
                        offsets_.push_back(dataOffset);
                    }
                }
            }
            offset = dataOffset + ((size + 511) & ~uint64_t(511));
        }
        return !entries.empty();
    }

    bool ReadEntry(size_t index, std::string& out, uint64_t maxBytes) override {
        if (index >= entries.size()) return false;
        const uint64_t n = std::min(maxBytes, entries[index].size);
        if (n > kMaxMemberBytes) return false;
        out.clear();
        if (n == 0) return true;
        out.resize(static_cast<size_t>(n));
        if (!ReadAt(file_.get(), offsets_[index], out.data(), out.size())) {
            out.clear();
            return false;
        }
        return true;
    }

private:
    FileHandle file_;
    std::vector<uint64_t> offsets_; // data offset of each entry
};

// ---- RAR, through the host's unrar library ----

// Where the library's data goes while a wanted member is tested; output is null otherwise, so
// data delivered while skipping is dropped.
struct RarContext {
    std::string* output = nullptr;
    uint64_t cap = 0;
    bool stopAtCap = false;
    bool capped = false;
    bool failed = false;
    UnpackBudget* budget = nullptr;
    bool halted = false; // the share (the open's or the read's) was spent, or the open was stopped
};

int CALLBACK RarCallback(UINT message, LPARAM userData, LPARAM p1, LPARAM p2) {
    if (message != unrar::kMsgProcessData) return -1; // volume change, password: cancel
    auto* c = reinterpret_cast<RarContext*>(userData);
    if (!c) return 1;
    if (p2 < 0 || (p2 > 0 && !p1)) return -1;
    if (c->budget && !c->budget->Charge(static_cast<uint64_t>(p2))) {
        c->halted = true;
        return -1;
    }
    if (!c->output) return 1;
    const uint64_t have = c->output->size();
    const uint64_t room = c->cap > have ? c->cap - have : 0;
    const uint64_t n = std::min<uint64_t>(room, static_cast<uint64_t>(p2));
    try {
        c->output->append(reinterpret_cast<const char*>(p1), static_cast<size_t>(n));
    } catch (...) {
        c->failed = true;
        return -1;
    }
    if (n < static_cast<uint64_t>(p2) && c->stopAtCap) {
        c->capped = true;
        return -1;
    }
    return 1;
}

class RarArchive : public ComicArchive {
public:
    ~RarArchive() override { CloseArchive(); }

    bool Open(const std::wstring& path, uint64_t fileSize, const std::atomic<bool>* stop, std::wstring& errorText) {
        HMODULE module = LoadHostDll(kUnrarDllName);
        if (!module) {
            errorText = MissingDllMessage(kUnrarDllName);
            return false;
        }
        open_ = reinterpret_cast<unrar::OpenArchiveExFn>(GetProcAddress(module, "RAROpenArchiveEx"));
        close_ = reinterpret_cast<unrar::CloseArchiveFn>(GetProcAddress(module, "RARCloseArchive"));
        readHeader_ = reinterpret_cast<unrar::ReadHeaderExFn>(GetProcAddress(module, "RARReadHeaderEx"));
        process_ = reinterpret_cast<unrar::ProcessFileWFn>(GetProcAddress(module, "RARProcessFileW"));
        setCallback_ = reinterpret_cast<unrar::SetCallbackFn>(GetProcAddress(module, "RARSetCallback"));
        if (!open_ || !close_ || !readHeader_ || !process_ || !setCallback_) return false;
        path_ = path;
        fileSize_ = fileSize;
        typeLabel = L"CBR";
        budget_.Start(fileSize, stop);
        if (!OpenArchive(unrar::kOpenExtract)) return false;

        // Pages are tested, and their prefixes kept, while the open's share lasts. Once it is spent
        // the archive is opened again in list mode, where members are passed by their headers without
        // unpacking anything, even in a solid archive, and the rest of the pages are listed so.
        while (!budget_.Stopped()) {
            std::memset(&header_, 0, sizeof header_);
            if (readHeader_(handle_, &header_) != unrar::kSuccess) break;
            const int64_t position = headersRead_++;
            std::wstring name = HeaderName();
            const bool page = !(header_.flags & (unrar::kFlagDirectory | unrar::kFlagEncrypted)) &&
                              IsComicPageName(name);
            if (!page || mode_ == unrar::kOpenList) {
                const uint64_t size = HeaderSize();
                // Passing a solid member would unpack it past the share: list from here on.
                if (!MayPass(budget_) && (budget_.Stopped() || !ListFrom(position))) break;
                if (!Skip()) break;
                if (page) AddPage(std::move(name), size, position, std::string(), false);
                continue;
            }
            std::string prefix;
            const bool keep = budget_.MayKeep();
            context_ = RarContext{&prefix, keep ? kPrefetchBytes : 0, false, false, false, &budget_, false};
            const int r = process_(handle_, unrar::kTest, nullptr, nullptr);
            const RarContext done = context_;
            context_ = RarContext{};
            if (done.halted) {
                if (budget_.Stopped()) break;
                // The share ran out inside this page. The library's state after a cancel is not
                // reused: the rest is listed from this member on.
                AddPage(std::move(name), HeaderSize(), position, std::string(), false);
                if (!ListFrom(position) || !Skip()) break;
                continue;
            }
            if (r != unrar::kSuccess || done.failed) break;
            budget_.kept += prefix.size();
            AddPage(std::move(name), HeaderSize(), position, std::move(prefix), keep);
        }
        CloseArchive();
        if (budget_.Stopped()) return false;
        return !entries.empty();
    }

    bool ReadEntry(size_t index, std::string& out, uint64_t maxBytes) override {
        if (index >= entries.size()) return false;
        out.clear();
        if (!prefixes_.empty() && FromPrefix(prefixes_, index, entries[index].size, maxBytes, out)) return true;
        // During the open, a page whose prefix was not kept is not read, nor anything once the
        // open's share is spent.
        if (budget_.active && (!kept_[index] || !budget_.Open())) return false;
        // A whole read never keeps more than the member cap.
        const uint64_t cap = std::min(maxBytes, kMaxMemberBytes);
        if (maxBytes == kReadWhole && entries[index].size > kMaxMemberBytes) return false;
        // After the open, each read has a share of its own.
        UnpackBudget own;
        UnpackBudget& budget = budget_.active ? budget_ : own;
        if (!budget_.active) own.Start(fileSize_, nullptr, kReadUnpackFloor, kReadUnpackPerFileByte);

        const int64_t position = positions_[index];
        if (!handle_ || mode_ != unrar::kOpenExtract || headersRead_ > position) {
            CloseArchive();
            if (!OpenArchive(unrar::kOpenExtract)) return false;
        }
        // A failed seek: the share is spent, or the file changed since it was opened.
        if (!SeekHeader(position, budget) || HeaderName() != entries[index].name) {
            CloseArchive();
            return false;
        }
        context_ = RarContext{&out, cap, true, false, false, &budget, false};
        const int r = process_(handle_, unrar::kTest, nullptr, nullptr);
        const RarContext done = context_;
        context_ = RarContext{};
        if (done.failed || done.halted) {
            CloseArchive();
            out.clear();
            return false;
        }
        if (done.capped) {
            // The library's state after a cancel is not reused.
            CloseArchive();
            if (out.size() >= maxBytes) return true;
            out.clear(); // larger than the member cap
            return false;
        }
        if (r == unrar::kSuccess) return true; // stays open at the next header
        CloseArchive();
        out.clear();
        return false;
    }

    void DropPrefetch() override {
        prefixes_.clear();
        prefixes_.shrink_to_fit();
        kept_.clear();
        kept_.shrink_to_fit();
        budget_.End();
    }

private:
    void AddPage(std::wstring name, uint64_t size, int64_t position, std::string prefix, bool kept) {
        entries.push_back({std::move(name), size});
        positions_.push_back(position);
        prefixes_.push_back(std::move(prefix));
        kept_.push_back(kept);
    }

    // Whether the member whose header was just read may be passed within budget. In extract mode
    // the library unpacks a solid member to pass it, which is charged (as its header states it); in
    // list mode passing costs nothing.
    bool MayPass(UnpackBudget& budget) {
        if (mode_ == unrar::kOpenList || !(header_.flags & unrar::kFlagSolid)) return true;
        return budget.Charge(HeaderSize());
    }
    bool Skip() { return process_(handle_, unrar::kSkip, nullptr, nullptr) == unrar::kSuccess; }

    // Reads headers up to and including the one at position, passing over the members before it.
    // False when a header or a skip fails or the budget is spent; the archive is then left as it is.
    bool SeekHeader(int64_t position, UnpackBudget& budget) {
        while (headersRead_ <= position) {
            std::memset(&header_, 0, sizeof header_);
            if (readHeader_(handle_, &header_) != unrar::kSuccess) return false;
            if (headersRead_++ == position) return true;
            if (!MayPass(budget) || !Skip()) return false;
        }
        return false;
    }

    // Opens the archive again in list mode and reads the headers up to and including the one at
    // position.
    bool ListFrom(int64_t position) {
        CloseArchive();
        return OpenArchive(unrar::kOpenList) && SeekHeader(position, budget_);
    }

    bool OpenArchive(unsigned mode) {
        unrar::OpenRecord record;
        std::memset(&record, 0, sizeof record);
        record.arcNameW = path_.data();
        record.openMode = mode;
        HANDLE h = open_(&record);
        if (!h) return false;
        if (record.openResult != 0) {
            close_(h);
            return false;
        }
        handle_ = h;
        mode_ = mode;
        headersRead_ = 0;
        context_ = RarContext{};
        setCallback_(handle_, RarCallback, reinterpret_cast<LPARAM>(&context_));
        return true;
    }

    void CloseArchive() {
        if (handle_) close_(handle_);
        handle_ = nullptr;
        headersRead_ = 0;
    }

    std::wstring HeaderName() const {
        const size_t n = wcsnlen(header_.fileNameW, sizeof header_.fileNameW / sizeof(wchar_t));
        std::wstring name(header_.fileNameW, n);
        SlashesForward(name);
        return name;
    }
    uint64_t HeaderSize() const { return static_cast<uint64_t>(header_.unpSizeHigh) << 32 | header_.unpSize; }

    unrar::OpenArchiveExFn open_ = nullptr;
    unrar::CloseArchiveFn close_ = nullptr;
    unrar::ReadHeaderExFn readHeader_ = nullptr;
    unrar::ProcessFileWFn process_ = nullptr;
    unrar::SetCallbackFn setCallback_ = nullptr;
    std::wstring path_;
    uint64_t fileSize_ = 0;
    HANDLE handle_ = nullptr;
    unsigned mode_ = unrar::kOpenExtract; // of the open handle
    int64_t headersRead_ = 0;
    std::vector<int64_t> positions_;
    std::vector<std::string> prefixes_;
    std::vector<bool> kept_; // whether the page's prefix was kept (during the open)
    UnpackBudget budget_;
    RarContext context_;
    unrar::HeaderRecord header_;
};

// ---- 7z, through the host's 7-Zip library ----

class FileStream7 : public RefCounted<IInStream7> {
public:
    explicit FileStream7(FileHandle file) : file_(std::move(file)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == sevenzip::kIidSequentialInStream || riid == sevenzip::kIidInStream) {
            *object = static_cast<IInStream7*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Read(void* data, UINT32 size, UINT32* processed) override {
        DWORD got = 0;
        const BOOL ok = ReadFile(file_.get(), data, size, &got, nullptr);
        if (processed) *processed = got;
        return ok ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
    HRESULT STDMETHODCALLTYPE Seek(INT64 offset, UINT32 origin, UINT64* newPosition) override {
        if (origin > 2) return STG_E_INVALIDFUNCTION;
        LARGE_INTEGER move, now = {};
        move.QuadPart = offset;
        if (!SetFilePointerEx(file_.get(), move, &now, origin)) return HRESULT_FROM_WIN32(GetLastError());
        if (newPosition) *newPosition = static_cast<UINT64>(now.QuadPart);
        return S_OK;
    }

private:
    FileHandle file_;
};

// Where one item's bytes go during an extraction, and what became of them.
struct Target7 {
    std::string* out = nullptr;
    uint64_t cap = 0;
    bool prefix = false;   // a prefix kept from the open: it counts against the open's kept share
    bool overflow = false; // the item ran past cap
    bool cut = false;      // the kept share ended the prefix early
    bool finished = false; // the item was unpacked to its end without an error
};

class Collector7 : public RefCounted<ISeqOut7> {
public:
    Collector7(Target7* target, UnpackBudget* budget) : target_(target), budget_(budget) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* data, UINT32 size, UINT32* processed) override {
        if (budget_ && !budget_->Charge(size)) {
            if (processed) *processed = 0;
            return E_ABORT;
        }
        Target7& t = *target_;
        const uint64_t have = t.out->size();
        const uint64_t room = t.cap > have ? t.cap - have : 0;
        uint64_t n = std::min<uint64_t>(room, size);
        if (t.prefix && budget_ && budget_->active) {
            const uint64_t share = budget_->keepCap > budget_->kept ? budget_->keepCap - budget_->kept : 0;
            if (n > share) {
                n = share;
                t.cut = true;
            }
        }
        if (n > 0) {
            try {
                t.out->append(static_cast<const char*>(data), static_cast<size_t>(n));
            } catch (...) {
                if (processed) *processed = 0;
                return E_OUTOFMEMORY;
            }
            if (t.prefix && budget_) budget_->kept += n;
        }
        if (n < size) t.overflow = true;
        if (processed) *processed = size; // the member runs to its end; only cap bytes are kept
        return S_OK;
    }

private:
    Target7* target_;
    UnpackBudget* budget_;
};

class ExtractCb7 : public RefCounted<IExtractCb7> {
public:
    // Targets by item index, added in increasing index order; not resized during an extraction.
    std::vector<std::pair<UINT32, Target7>> targets;
    bool failed = false;
    // The share the extraction counts against (the open's, or a read's own after the open), and what was
    // unpacked within it before the extraction.
    UnpackBudget* budget = nullptr;
    uint64_t unpackedBefore = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == sevenzip::kIidExtractCallback) {
            *object = static_cast<IExtractCb7*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE SetTotal(UINT64) override { return S_OK; }
    // The library's progress counts what it unpacks, also for items that come to no stream.
    HRESULT STDMETHODCALLTYPE SetCompleted(const UINT64* completed) override {
        if (!budget) return S_OK;
        const uint64_t done = completed ? *completed : 0;
        const uint64_t total = done > UINT64_MAX - unpackedBefore ? UINT64_MAX : unpackedBefore + done;
        return budget->Reach(total) ? S_OK : E_ABORT;
    }
    HRESULT STDMETHODCALLTYPE GetStream(UINT32 index, ISeqOut7** stream, INT32 askExtractMode) override {
        if (!stream) return E_POINTER;
        *stream = nullptr;
        current_ = nullptr;
        if (budget && !budget->Open()) return E_ABORT;
        if (askExtractMode != sevenzip::kAskExtract) return S_OK;
        auto it = std::lower_bound(targets.begin(), targets.end(), index,
                                   [](const std::pair<UINT32, Target7>& t, UINT32 i) { return t.first < i; });
        if (it == targets.end() || it->first != index || !it->second.out) return S_OK;
        *stream = new (std::nothrow) Collector7(&it->second, budget);
        if (!*stream) return E_OUTOFMEMORY;
        current_ = &it->second;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PrepareOperation(INT32) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOperationResult(INT32 result) override {
        if (result != sevenzip::kResultOk)
            failed = true;
        else if (current_)
            current_->finished = true;
        current_ = nullptr;
        return S_OK;
    }

private:
    Target7* current_ = nullptr; // the target of the item being unpacked
};

class SevenZipArchive : public ComicArchive {
public:
    ~SevenZipArchive() override {
        if (archive_) {
            archive_->Close();
            archive_->Release();
        }
    }

    bool Open(const std::wstring& path, uint64_t fileSize, const std::atomic<bool>* stop, std::wstring& errorText) {
        HMODULE module = LoadHostDll(kSevenZipDllName);
        if (!module) {
            errorText = MissingDllMessage(kSevenZipDllName);
            return false;
        }
        auto create = reinterpret_cast<sevenzip::CreateObjectFn>(GetProcAddress(module, "CreateObject"));
        if (!create) return false;
        void* object = nullptr;
        if (FAILED(create(&sevenzip::kClsid7z, &sevenzip::kIidInArchive, &object)) || !object) return false;
        archive_ = static_cast<IInArchive7*>(object);
        typeLabel = L"CB7";
        fileSize_ = fileSize;
        budget_.Start(fileSize, stop);

        FileHandle file(OpenShared(path, FILE_FLAG_RANDOM_ACCESS));
        if (!file) return false;
        auto* stream = new (std::nothrow) FileStream7(std::move(file));
        if (!stream) return false;
        const UINT64 maxCheck = 0x400000;
        const HRESULT opened = archive_->Open(stream, &maxCheck, nullptr);
        stream->Release();
        // S_FALSE is the library's "not an archive of this format".
        if (opened != S_OK) return false;
        if (archive_->GetNumberOfItems(&itemCount_) != S_OK) return false;

        for (UINT32 i = 0; i < itemCount_; ++i) {
            if (budget_.Stopped()) return false;
            std::wstring name;
            bool directory = false;
            uint64_t size = 0;
            PROPVARIANT v;
            PropVariantInit(&v); // the library may clear what it is given
            if (SUCCEEDED(archive_->GetProperty(i, sevenzip::kpidPath, &v)) && v.vt == VT_BSTR && v.bstrVal) {
                name.assign(v.bstrVal, wcsnlen(v.bstrVal, SysStringLen(v.bstrVal)));
                SlashesForward(name);
            }
            PropVariantClear(&v);
            PropVariantInit(&v);
            if (SUCCEEDED(archive_->GetProperty(i, sevenzip::kpidIsDir, &v)) && v.vt == VT_BOOL)
                directory = v.boolVal != VARIANT_FALSE;
            PropVariantClear(&v);
            if (directory || !IsComicPageName(name)) continue;
            PropVariantInit(&v);
            if (SUCCEEDED(archive_->GetProperty(i, sevenzip::kpidSize, &v))) {
                if (v.vt == VT_UI8)
                    size = v.uhVal.QuadPart;
                else if (v.vt == VT_UI4)
                    size = v.ulVal;
            }
            PropVariantClear(&v);
            entries.push_back({std::move(name), size});
            items_.push_back(i);
        }
        if (entries.empty()) return false;

        // One pass over the whole archive keeps the first 64 KiB of every page, within the open's
        // shares: the pass ends when the unpacking share is spent, and prefixes past the kept share
        // are not kept.
        prefixes_.assign(entries.size(), std::string());
        kept_.assign(entries.size(), false);
        auto* callback = new (std::nothrow) ExtractCb7;
        if (!callback) return false;
        try {
            // Pages were listed in increasing item order, so target p is page p.
            callback->targets.reserve(entries.size());
            for (size_t p = 0; p < entries.size(); ++p) {
                Target7 t;
                t.out = &prefixes_[p];
                t.cap = kPrefetchBytes;
                t.prefix = true;
                callback->targets.push_back({items_[p], t});
            }
        } catch (...) {
            callback->Release();
            return false;
        }
        callback->budget = &budget_;
        callback->unpackedBefore = budget_.unpacked;
        archive_->Extract(nullptr, 0xFFFFFFFFu, 0, callback);
        for (size_t p = 0; p < entries.size(); ++p) {
            const Target7& t = callback->targets[p].second;
            kept_[p] = t.finished && !t.cut;
            if (!kept_[p]) {
                budget_.kept -= std::min(budget_.kept, static_cast<uint64_t>(prefixes_[p].size()));
                std::string().swap(prefixes_[p]);
            }
        }
        callback->Release();
        return !budget_.Stopped();
    }

    bool ReadEntry(size_t index, std::string& out, uint64_t maxBytes) override {
        if (index >= entries.size()) return false;
        out.clear();
        if (!prefixes_.empty() && FromPrefix(prefixes_, index, entries[index].size, maxBytes, out)) return true;
        // During the open, a page whose prefix was not kept is not read, nor anything once the
        // open's share is spent.
        if (budget_.active && (!kept_[index] || !budget_.Open())) return false;
        const uint64_t cap = std::min(maxBytes, kMaxMemberBytes);
        if (maxBytes == kReadWhole && entries[index].size > kMaxMemberBytes) return false;
        auto* callback = new (std::nothrow) ExtractCb7;
        if (!callback) return false;
        UnpackBudget own;
        bool overflow = false;
        bool ok = false;
        try {
            Target7 t;
            t.out = &out;
            t.cap = cap;
            callback->targets.push_back({items_[index], t});
            // After the open, each read has a share of its own: a page of a solid archive is reached by
            // unpacking every member before it.
            if (!budget_.active) own.Start(fileSize_, nullptr, kReadUnpackFloor, kReadUnpackPerFileByte);
            UnpackBudget& budget = budget_.active ? budget_ : own;
            callback->budget = &budget;
            callback->unpackedBefore = budget.unpacked;
            const UINT32 item = items_[index];
            ok = archive_->Extract(&item, 1, 0, callback) == S_OK && !callback->failed;
            overflow = callback->targets[0].second.overflow;
        } catch (...) {
            ok = false;
        }
        callback->Release();
        if (overflow && cap < maxBytes) ok = false; // larger than the member cap
        if (!ok) out.clear();
        return ok;
    }

    void DropPrefetch() override {
        prefixes_.clear();
        prefixes_.shrink_to_fit();
        kept_.clear();
        kept_.shrink_to_fit();
        budget_.End();
    }

private:
    IInArchive7* archive_ = nullptr;
    std::vector<UINT32> items_; // item index of each entry
    UINT32 itemCount_ = 0;
    uint64_t fileSize_ = 0;
    std::vector<std::string> prefixes_;
    std::vector<bool> kept_; // whether the page's prefix was kept (during the open)
    UnpackBudget budget_;
};

template <class T>
std::unique_ptr<ComicArchive> Opened(std::unique_ptr<T> archive, bool ok) {
    if (!ok) return nullptr;
    return archive;
}

} // namespace

bool IsComicPageName(const std::wstring& name) {
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    const size_t slash = name.rfind(L'/');
    if (slash != std::wstring::npos && dot < slash) return false;
    const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    if (start >= name.size() || name[start] == L'.') return false;
    if (name.compare(0, 9, L"__MACOSX/") == 0) return false;
    std::wstring ext = name.substr(dot + 1);
    for (wchar_t& c : ext) c = static_cast<wchar_t>(towlower(c));
    static const wchar_t* const kExtensions[] = {L"jpg", L"jpeg", L"jpe", L"png", L"gif", L"bmp",
                                                 L"webp", L"tif", L"tiff", L"jxr", L"heic", L"avif"};
    for (const wchar_t* e : kExtensions)
        if (ext == e) return true;
    return false;
}

std::wstring HostFolder() {
    wchar_t buffer[520];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 520);
    if (n == 0 || n >= 520) return std::wstring();
    std::wstring path(buffer, n);
    const size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) return std::wstring();
    return path.substr(0, slash);
}

HMODULE LoadHostDll(const wchar_t* name) {
    const std::wstring folder = HostFolder();
    if (folder.empty()) return nullptr;
    const std::wstring path = folder + L"\\" + name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::wstring MissingDllMessage(const std::wstring& name) {
    return name + Translate(L" wurde im Ordner von Total Commander nicht gefunden.",
                            L" was not found in Total Commander's folder.");
}

std::unique_ptr<ComicArchive> OpenComicArchive(const std::wstring& path, std::wstring& errorText,
                                               const std::atomic<bool>* stop) {
    try {
        unsigned char head[512];
        DWORD got = 0;
        uint64_t fileSize = 0;
        {
            FileHandle file(OpenShared(path));
            if (!file || !ReadFile(file.get(), head, sizeof head, &got, nullptr)) return nullptr;
            LARGE_INTEGER li = {};
            if (GetFileSizeEx(file.get(), &li) && li.QuadPart > 0) fileSize = static_cast<uint64_t>(li.QuadPart);
        }
        if (got >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0) {
            auto a = std::make_unique<ZipArchive>();
            const bool ok = a->Open(path);
            return Opened(std::move(a), ok);
        }
        if (got >= 7 && std::memcmp(head, "Rar!\x1A\x07", 6) == 0) {
            auto a = std::make_unique<RarArchive>();
            const bool ok = a->Open(path, fileSize, stop, errorText);
            return Opened(std::move(a), ok);
        }
        if (got < 6) return nullptr;
        if (std::memcmp(head, "7z\xBC\xAF\x27\x1C", 6) == 0) {
            auto a = std::make_unique<SevenZipArchive>();
            const bool ok = a->Open(path, fileSize, stop, errorText);
            return Opened(std::move(a), ok);
        }
        if (got >= 262 && std::memcmp(head + 257, "ustar", 5) == 0) {
            auto a = std::make_unique<TarArchive>();
            const bool ok = a->Open(path);
            return Opened(std::move(a), ok);
        }
    } catch (...) {
    }
    return nullptr;
}
