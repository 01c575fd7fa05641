// Test stand-in for the host's 7-Zip library: CreateObject gives the 7z handler's archive object,
// which opens 7z archives with an uncompressed header whose folders use the Copy coder, lists their
// items and extracts them through the caller's extract callback, checking CRCs. Tests steer it and
// read its counters through StandinSet/StandinGet:
//   opens, live (archive objects), streams (caller streams held), extracts, items (extracted),
//   bytes (unpacked for extraction), dirty (GetProperty given a PROPVARIANT that was not VT_EMPTY),
//   extra (the caller's callback claimed an interface it does not have) - counters;
//   chunk (bytes per Write), password (every item needs a password), failopen, failextract,
//   nosize (items have no size property), repeat (each item unpacks to its stored bytes this many
//   times over, as a compressed item unpacks to more than the file holds; its size says so, the CRC
//   is the stored bytes'), hold (the n-th item extracted from now waits before its data, with
//   held = 1, until held is set to 0), solid (the items form one solid folder: an item asked for
//   alone is reached by unpacking every item before it, each offered to the callback to skip).
// Like 7-Zip, an extraction ends with the callback's error when SetCompleted or a Write fails.
#include <windows.h>
#include <oleauto.h>
#include <propidl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "comic/hostlibs.h"
#include "zip/crc32.h"

namespace {

// Counters and switches shared by every archive object and by the exported getters and setters.
// They are updated with Interlocked calls because extraction and the setters can run on different
// threads. chunk starts at 65536 and repeat at 1; all others start at 0.
volatile LONG64 g_opens, g_live, g_streams, g_extracts, g_items, g_bytes, g_dirty, g_extra;
volatile LONG64 g_chunk = 65536, g_password, g_failOpen, g_failExtract, g_noSize, g_repeat = 1, g_hold, g_held;
volatile LONG64 g_solid;

// Maps a key to its counter by a linear string search over a fixed table. An unknown key gives
// null, so StandinGet returns -1 and StandinSet does nothing.
volatile LONG64* Slot(const char* key) {
    struct Named { const char* name; volatile LONG64* slot; };
    static const Named kSlots[] = {
        {"opens", &g_opens}, {"live", &g_live}, {"streams", &g_streams}, {"extracts", &g_extracts},
        {"items", &g_items}, {"dirty", &g_dirty}, {"extra", &g_extra}, {"chunk", &g_chunk},
        {"password", &g_password}, {"failopen", &g_failOpen}, {"failextract", &g_failExtract},
        {"nosize", &g_noSize}, {"bytes", &g_bytes}, {"repeat", &g_repeat}, {"hold", &g_hold}, {"held", &g_held},
        {"solid", &g_solid}};
    for (const Named& n : kSlots)
        if (std::strcmp(n.name, key) == 0) return n.slot;
    return nullptr;
}

// Any repeat value of 1 or less, including zero and negatives, acts as 1, so sizes and unpacking
// never shrink below the stored bytes.
uint64_t Repeat() { return g_repeat > 1 ? uint64_t(g_repeat) : 1; }

constexpr GUID kIidPassword = sevenzip::InterfaceId(5, 0x10);          // ICryptoGetTextPassword
constexpr GUID kIidExtractMessage = sevenzip::InterfaceId(6, 0x22);    // IArchiveExtractCallbackMessage2
// Per-item result codes handed to SetOperationResult in place of the success code.
constexpr int32_t kUnsupportedMethod = 1, kWrongPassword = 9;
constexpr int32_t kAskSkip = 2; // an item unpacked on the way to those asked for

// Cursor over a byte range. Reading past the end sets ok to false and yields zero bytes instead of
// faulting, so a parse can run on and check ok once at the end.
struct Bytes {
    const uint8_t* p;
    size_t n;
    size_t pos = 0;
    bool ok = true;
    uint8_t Byte() {
        if (pos >= n) {
            ok = false;
            return 0;
        }
        return p[pos++];
    }
    // Variable-length number: each leading set bit of the first byte adds one little-endian byte,
    // and the first clear bit's lower bits of the first byte supply the top. Example: 0x85 then
    // 0x10 reads 0x10, then hits the clear 0x40 bit and returns 0x10 | (0x05 << 8) = 1296. A first
    // byte under 0x80 is the value itself, and 0xFF takes eight more bytes.
    uint64_t Number() {
        const uint8_t first = Byte();
        uint8_t mask = 0x80;
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) return value | (uint64_t(first & (mask - 1)) << (8 * i));
            value |= uint64_t(Byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    // Compares against the bytes left rather than adding to pos, so a huge k cannot wrap around.
    // It clamps pos to the end and marks failure.
    void Skip(uint64_t k) {
        if (k > n - pos) {
            ok = false;
            pos = n;
        } else {
            pos += size_t(k);
        }
    }
    // Bit vector read most significant bit first, one byte per eight entries. For example, count
    // 10 reads two bytes and uses only the top two bits of the second.
    std::vector<bool> Bits(size_t count) {
        std::vector<bool> v(count);
        uint8_t b = 0;
        for (size_t i = 0; i < count; ++i) {
            if (i % 8 == 0) b = Byte();
            v[i] = (b & (0x80 >> (i % 8))) != 0;
        }
        return v;
    }
    // A leading nonzero byte means every entry is defined and no bit vector follows.
    std::vector<bool> Defined(size_t count) {
        if (Byte()) return std::vector<bool>(count, true);
        return Bits(count);
    }
};

// One folder's packed data: packOffset is counted from the file start, and substreams defaults to
// 1 when no substream record appears.
struct Folder {
    bool copy = true;
    uint64_t packOffset = 0; // absolute
    uint64_t size = 0;
    bool crcDefined = false;
    uint32_t crc = 0;
    uint64_t substreams = 1;
};

// An archive entry. offset and size locate its stored bytes in the file, and copy false makes
// Extract report an unsupported method for it.
struct Item {
    std::wstring name;
    bool dir = false;
    bool hasData = false;
    bool copy = true;
    uint64_t offset = 0, size = 0;
    bool crcDefined = false;
    uint32_t crc = 0;
};

// Parses the signature header and the plain header; false for anything else.
bool ParseArchive(IInStream7* stream, std::vector<Item>& items) {
    // Seeks from the start and loops until all n bytes arrive. A read that returns zero bytes
    // counts as failure, so a short file cannot make the loop spin forever.
    auto readAt = [stream](uint64_t off, void* buf, uint32_t n) {
        UINT32 got = 0;
        if (stream->Seek(int64_t(off), 0, nullptr) != S_OK) return false;
        auto* p = static_cast<uint8_t*>(buf);
        while (n > 0) {
            if (stream->Read(p, n, &got) != S_OK || got == 0) return false;
            p += got;
            n -= got;
        }
        return true;
    };
    UINT64 fileSize = 0;
    // Seeking to the end with origin 2 reports the file size, which bounds every later offset.
    if (stream->Seek(0, 2, &fileSize) != S_OK) return false;
    uint8_t sig[32];
    if (fileSize < 32 || !readAt(0, sig, 32)) return false;
    if (std::memcmp(sig, "7z\xBC\xAF\x27\x1C", 6) != 0) return false;
    // The start-header CRC at bytes 8 to 11 covers bytes 12 to 31, which hold the next-header
    // offset, size and CRC.
    Bytes sh{sig + 8, 24};
    const uint32_t startCrc = sh.U32();
    if (Crc32(sig + 12, 20) != startCrc) return false;
    uint64_t nextOffset = 0, nextSize = 0;
    for (int i = 0; i < 8; ++i) nextOffset |= uint64_t(sig[12 + i]) << (8 * i);
    for (int i = 0; i < 8; ++i) nextSize |= uint64_t(sig[20 + i]) << (8 * i);
    const uint32_t nextCrc = uint32_t(sig[28]) | uint32_t(sig[29]) << 8 | uint32_t(sig[30]) << 16 | uint32_t(sig[31]) << 24;
    // fileSize is at least 32 here, so these subtractions cannot wrap. The header must be
    // nonempty, at most 0x4000000 bytes (64 MiB, which also fits the uint32_t read), and lie
    // wholly after the 32-byte start header. Example: fileSize 100, offset 60, size 8 passes,
    // since 8 ≤ 100 − 32 − 60.
    if (nextSize == 0 || nextSize > 0x4000000 || nextOffset > fileSize - 32 || nextSize > fileSize - 32 - nextOffset)
        return false;
    std::vector<uint8_t> header(static_cast<size_t>(nextSize));
    if (!readAt(32 + nextOffset, header.data(), uint32_t(nextSize))) return false;
    if (Crc32(header.data(), header.size()) != nextCrc) return false;

    Bytes h{header.data(), header.size()};
    if (h.Byte() != 0x01) return false; // an encoded header is not supported here
    std::vector<Folder> folders;
    std::vector<uint64_t> subSizes;
    std::vector<bool> subCrcDefined;
    std::vector<uint32_t> subCrcs;
    bool haveSubstreams = false;
    uint64_t packPos = 0;
    std::vector<uint64_t> packSizes;
    uint64_t numFiles = 0;
    std::vector<bool> emptyStream, emptyFile;
    std::vector<std::wstring> names;

    // Reads section ids until the zero terminator or a read failure. Any id not handled below
    // rejects the whole archive.
    for (uint64_t id = h.Number(); h.ok && id != 0; id = h.Number()) {
        if (id == 0x02) { // archive properties
            // Each archive property is an id followed by a byte size, skipped whole.
            for (uint64_t t = h.Number(); h.ok && t != 0; t = h.Number()) h.Skip(h.Number());
        } else if (id == 0x04) {
            for (uint64_t s = h.Number(); h.ok && s != 0; s = h.Number()) {
                if (s == 0x06) {
                    packPos = h.Number();
                    const uint64_t count = h.Number();
                    // Every entry needs at least one header byte, so a count above the header size
                    // cannot be genuine. Rejecting it here keeps later resizes and loops bounded.
                    if (count > header.size()) return false;
                    for (uint64_t t = h.Number(); h.ok && t != 0; t = h.Number()) {
                        if (t == 0x09) {
                            for (uint64_t i = 0; i < count; ++i) packSizes.push_back(h.Number());
                        } else if (t == 0x0A) {
                            // Pack-stream CRCs are read only to step past them.
                            std::vector<bool> d = h.Defined(size_t(count));
                            for (bool x : d)
                                if (x) h.U32();
                        } else {
                            return false;
                        }
                    }
                } else if (s == 0x07) {
                    if (h.Number() != 0x0B) return false;
                    const uint64_t count = h.Number();
                    // After the folder count, the single byte must be zero or the archive is
                    // rejected.
                    if (count > header.size() || h.Byte() != 0) return false;
                    folders.resize(size_t(count));
                    for (Folder& f : folders) {
                        const uint64_t coders = h.Number();
                        if (coders != 1) f.copy = false;
                        // Copy is kept only for a coder whose id is the single byte 0. The 0x10
                        // flag carries two stream counts and rules out Copy, while 0x20 properties
                        // are skipped without clearing it.
                        for (uint64_t c = 0; c < coders && h.ok; ++c) {
                            const uint8_t flag = h.Byte();
                            const int idSize = flag & 0x0F;
                            uint64_t coderId = 0;
                            for (int i = 0; i < idSize; ++i) coderId = coderId << 8 | h.Byte();
                            if (idSize != 1 || coderId != 0) f.copy = false;
                            if (flag & 0x10) {
                                h.Number();
                                h.Number();
                                f.copy = false;
                            }
                            if (flag & 0x20) h.Skip(h.Number());
                        }
                        if (coders != 1) return false; // bind pairs are not read here
                    }
                    if (h.Number() != 0x0C) return false;
                    // One unpack size per folder, since each folder has exactly one coder.
                    for (Folder& f : folders) f.size = h.Number();
                    for (uint64_t t = h.Number(); h.ok && t != 0; t = h.Number()) {
                        if (t != 0x0A) return false;
                        std::vector<bool> d = h.Defined(folders.size());
                        // A defined folder CRC is read in folder order, and undefined folders
                        // consume no bytes.
                        for (size_t i = 0; i < folders.size(); ++i)
                            if (d[i]) folders[i].crcDefined = true, folders[i].crc = h.U32();
                    }
                } else if (s == 0x08) {
                    haveSubstreams = true;
                    for (uint64_t t = h.Number(); h.ok && t != 0; t = h.Number()) {
                        if (t == 0x0D) {
                            for (Folder& f : folders) {
                                f.substreams = h.Number();
                                if (f.substreams > header.size()) return false;
                            }
                        } else if (t == 0x09) {
                            // A folder lists all but its last substream size, and the last is the
                            // folder size minus the rest. Example: a 100-byte folder with 3
                            // substreams reads 30 and 50 and derives 20. A folder with 0
                            // substreams adds no sizes.
                            for (Folder& f : folders) {
                                uint64_t sum = 0;
                                for (uint64_t i = 1; i < f.substreams; ++i) {
                                    const uint64_t v = h.Number();
                                    subSizes.push_back(v);
                                    sum += v;
                                }
                                if (f.substreams > 0) subSizes.push_back(f.size - sum);
                            }
                        } else if (t == 0x0A) {
                            // A folder with one substream and a known folder CRC needs no
                            // substream CRC. Example: folders with substreams 1 (CRC known), 3 and
                            // 1 (no CRC) give 0 + 3 + 1 = 4 entries.
                            size_t count = 0;
                            for (const Folder& f : folders)
                                count += (f.substreams == 1 && f.crcDefined) ? 0 : size_t(f.substreams);
                            std::vector<bool> d = h.Defined(count);
                            for (bool x : d) {
                                subCrcDefined.push_back(x);
                                subCrcs.push_back(x ? h.U32() : 0);
                            }
                        } else {
                            return false;
                        }
                    }
                } else {
                    return false;
                }
            }
        } else if (id == 0x05) {
            numFiles = h.Number();
            if (numFiles > header.size()) return false;
            for (uint64_t t = h.Number(); h.ok && t != 0; t = h.Number()) {
                // Each file property carries its own size. It is parsed through a separate reader
                // limited to that size, and h then skips the whole size, however much was
                // consumed.
                const uint64_t size = h.Number();
                if (size > h.n - h.pos) return false;
                Bytes p{h.p + h.pos, size_t(size)};
                if (t == 0x0E) {
                    emptyStream = p.Bits(size_t(numFiles));
                } else if (t == 0x0F) {
                    // The file-or-directory bits hold one bit per entry flagged as having no
                    // stream, so the empty-stream bits must come first.
                    size_t empties = size_t(std::count(emptyStream.begin(), emptyStream.end(), true));
                    emptyFile = p.Bits(empties);
                } else if (t == 0x11) {
                    if (p.Byte() != 0) return false;
                    std::wstring cur;
                    // Names are little-endian 16-bit units, each ended by a zero unit. Trailing
                    // units with no terminator never become a name.
                    while (p.pos + 1 < p.n) {
                        const wchar_t c = wchar_t(p.p[p.pos] | p.p[p.pos + 1] << 8);
                        p.pos += 2;
                        if (c == 0) {
                            names.push_back(cur);
                            cur.clear();
                        } else {
                            cur += c;
                        }
                    }
                }
                h.Skip(size);
            }
        } else {
            return false;
        }
    }
    // A read past the end anywhere in the header rejects the archive.
    if (!h.ok) return false;

    // Substreams in folder order, with offsets and CRCs.
    struct Sub { uint64_t offset, size; bool crcDefined; uint32_t crc; bool copy; };
    std::vector<Sub> subs;
    // Pack positions count from the end of the 32-byte start header, and folders take pack streams
    // in order. Example: packPos 0 with pack sizes 40 and 60 puts folder 0 at 32 and folder 1 at
    // 72.
    uint64_t packOffset = 32 + packPos;
    size_t sizeAt = 0, crcAt = 0;
    for (size_t f = 0; f < folders.size(); ++f) {
        Folder& fo = folders[f];
        fo.packOffset = packOffset;
        if (f < packSizes.size()) packOffset += packSizes[f];
        uint64_t within = 0;
        // Without a substream record, each folder is a single item of the folder's full size.
        const uint64_t count = haveSubstreams ? fo.substreams : 1;
        for (uint64_t s = 0; s < count; ++s) {
            Sub sub{};
            sub.size = haveSubstreams && sizeAt < subSizes.size() ? subSizes[sizeAt++] : fo.size;
            sub.offset = fo.packOffset + within;
            within += sub.size;
            sub.copy = fo.copy;
            // A lone substream uses the folder CRC. Otherwise it takes the next substream CRC
            // entry, and it stays undefined once those run out.
            if (count == 1 && fo.crcDefined) {
                sub.crcDefined = true;
                sub.crc = fo.crc;
            } else if (crcAt < subCrcDefined.size()) {
                sub.crcDefined = subCrcDefined[crcAt];
                sub.crc = subCrcs[crcAt];
                ++crcAt;
            }
            subs.push_back(sub);
        }
    }
    size_t subAt = 0, emptyAt = 0;
    for (uint64_t i = 0; i < numFiles; ++i) {
        Item it;
        if (i < names.size()) it.name = names[size_t(i)];
        // Entries without a stream take no substream. A set file bit makes an empty file, and a
        // missing or clear bit makes a directory.
        const bool empty = i < emptyStream.size() && emptyStream[size_t(i)];
        if (empty) {
            const bool file = emptyAt < emptyFile.size() && emptyFile[emptyAt];
            ++emptyAt;
            it.dir = !file;
        } else {
            // More stream-bearing entries than substreams rejects the archive.
            if (subAt >= subs.size()) return false;
            const Sub& s = subs[subAt++];
            it.hasData = true;
            it.offset = s.offset;
            it.size = s.size;
            it.crcDefined = s.crcDefined;
            it.crc = s.crc;
            it.copy = s.copy;
            // A range running past the end of the file is marked non-Copy, so Extract reports an
            // unsupported method instead of reading beyond the file.
            if (s.offset > fileSize || s.size > fileSize - s.offset) it.copy = false;
        }
        items.push_back(it);
    }
    return true;
}

// Starts with one reference that belongs to CreateObject's caller. The destructor closes any held
// stream, so the streams and live counters return to their earlier values.
class InArchive : public IInArchive7 {
public:
    InArchive() { InterlockedIncrement64(&g_live); }
    virtual ~InArchive() {
        Close();
        InterlockedDecrement64(&g_live);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == sevenzip::kIidInArchive) {
            *object = static_cast<IInArchive7*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return ULONG(n);
    }

    // Counts every call, even failed ones. Close runs first, so a failed open leaves no items and
    // no stream. Failure returns S_FALSE, and items are swapped in only after a full parse.
    HRESULT STDMETHODCALLTYPE Open(IInStream7* stream, const UINT64*, IUnknown*) override {
        InterlockedIncrement64(&g_opens);
        Close();
        if (!stream || g_failOpen) return S_FALSE;
        std::vector<Item> items;
        if (!ParseArchive(stream, items)) return S_FALSE;
        items_.swap(items);
        stream_ = stream;
        stream_->AddRef();
        InterlockedIncrement64(&g_streams);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        if (stream_) {
            stream_->Release();
            stream_ = nullptr;
            InterlockedDecrement64(&g_streams);
        }
        items_.clear();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNumberOfItems(UINT32* count) override {
        if (!count) return E_POINTER;
        *count = UINT32(items_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetProperty(UINT32 index, PROPID id, PROPVARIANT* value) override {
        if (!value) return E_POINTER;
        // A non-empty value is counted and then overwritten without being freed.
        if (value->vt != VT_EMPTY) InterlockedIncrement64(&g_dirty); // 7-Zip would free it
        PropVariantInit(value);
        // The value is reset before the index check, so an out-of-range index returns E_INVALIDARG
        // with VT_EMPTY.
        if (index >= items_.size()) return E_INVALIDARG;
        const Item& it = items_[index];
        if (id == sevenzip::kpidPath) {
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocStringLen(it.name.data(), UINT(it.name.size()));
        } else if (id == sevenzip::kpidIsDir) {
            value->vt = VT_BOOL;
            value->boolVal = it.dir ? VARIANT_TRUE : VARIANT_FALSE;
        } else if (id == sevenzip::kpidSize && !it.dir && !g_noSize) {
            value->vt = VT_UI8;
            value->uhVal.QuadPart = it.size * Repeat();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Extract(const UINT32* indices, UINT32 count, INT32 testMode,
                                      IExtractCb7* callback) override {
        InterlockedIncrement64(&g_extracts);
        if (!callback || !stream_) return E_FAIL;
        if (g_failExtract) return E_FAIL;
        void* other = nullptr;
        // Counted when the query succeeds or leaves a pointer behind, and any pointer returned is
        // released.
        if (callback->QueryInterface(kIidExtractMessage, &other) == S_OK || other) InterlockedIncrement64(&g_extra);
        if (other) static_cast<IUnknown*>(other)->Release();

        std::vector<UINT32> list;
        // Null indices with count 0xFFFFFFFF means every item. Null indices with a nonzero count
        // are rejected, while count 0 extracts nothing and returns S_OK.
        if (!indices && count == 0xFFFFFFFFu) {
            for (UINT32 i = 0; i < items_.size(); ++i) list.push_back(i);
        } else {
            if (!indices && count) return E_INVALIDARG;
            list.assign(indices, indices + count);
            // Indices must strictly increase, so duplicates are rejected as well as disorder.
            for (size_t i = 1; i < list.size(); ++i)
                if (list[i] <= list[i - 1]) return E_INVALIDARG; // must be sorted
        }
        // In a solid folder every item up to the last one asked for is unpacked.
        std::vector<bool> asked;
        // The list becomes every index from 0 to the last one asked for. Example: {2, 4} becomes 0
        // to 4, and items 0, 1 and 3 are offered with kAskSkip.
        if (g_solid && !list.empty() && list.back() < items_.size()) {
            asked.assign(list.back() + 1, false);
            for (UINT32 i : list) asked[i] = true;
            list.clear();
            for (UINT32 i = 0; i < asked.size(); ++i) list.push_back(i);
        }
        // The total includes items unpacked only to be skipped and all repeats. Out-of-range
        // indices add nothing here and fail in the loop below.
        uint64_t total = 0;
        for (UINT32 i : list)
            if (i < items_.size()) total += items_[i].size * Repeat();
        callback->SetTotal(total);
        uint64_t completed = 0;
        const size_t chunk = g_chunk > 0 ? size_t(g_chunk) : 65536;
        std::vector<uint8_t> buffer(chunk);
        for (UINT32 index : list) {
            if (index >= items_.size()) return E_INVALIDARG;
            const Item& it = items_[index];
            const int32_t ask = !asked.empty() && !asked[index] ? kAskSkip
                                : testMode                      ? sevenzip::kAskTest
                                                                : sevenzip::kAskExtract;
            ISeqOut7* out = nullptr;
            HRESULT hr = callback->GetStream(index, &out, ask);
            if (hr != S_OK) return hr;
            // A null stream skips an item only when extracting. In test or skip mode the data is
            // still read, counted and checked, just not written.
            if (!out && ask == sevenzip::kAskExtract) continue; // skipped by the caller
            callback->PrepareOperation(ask);
            int32_t result = sevenzip::kResultOk;
            // In password mode every item fails with the wrong-password result before any data is
            // read. The password interface is queried only to count it.
            if (g_password) {
                void* pw = nullptr;
                if (callback->QueryInterface(kIidPassword, &pw) == S_OK || pw) InterlockedIncrement64(&g_extra);
                if (pw) static_cast<IUnknown*>(pw)->Release();
                result = kWrongPassword;
            } else if (it.hasData && !it.copy) {
                result = kUnsupportedMethod;
            } else if (it.hasData) {
                InterlockedIncrement64(&g_items);
                // Only the item that brings hold down to zero waits. With hold 2, the first item
                // leaves it at 1 and the second blocks until held is cleared.
                if (g_hold > 0 && InterlockedDecrement64(&g_hold) == 0) {
                    InterlockedExchange64(&g_held, 1);
                    while (g_held) Sleep(1);
                }
                uint32_t crc = 0;
                const uint64_t unpacked = it.size * Repeat();
                // Each pass over the stored bytes seeks back to the item start. A zero-size item
                // never enters the loop. Example: size 10, chunk 4, repeat 2 reads 4, 4, 2 twice.
                for (uint64_t done = 0; result == sevenzip::kResultOk && done < unpacked;) {
                    const uint64_t at = done % it.size;
                    if (at == 0 && stream_->Seek(int64_t(it.offset), 0, nullptr) != S_OK) {
                        result = sevenzip::kResultDataError;
                        break;
                    }
                    const UINT32 n = UINT32(std::min<uint64_t>(chunk, it.size - at));
                    UINT32 got = 0;
                    if (stream_->Read(buffer.data(), n, &got) != S_OK || got != n) {
                        result = sevenzip::kResultDataError;
                        break;
                    }
                    // Chunks never cross a pass boundary, so the CRC covers exactly the first
                    // pass's bytes.
                    if (done < it.size) crc = Crc32(buffer.data(), n, crc);
                    InterlockedAdd64(&g_bytes, LONG64(n));
                    if (out) {
                        UINT32 written = 0;
                        hr = out->Write(buffer.data(), n, &written);
                        // The bytes just written are overwritten, so anything still reading that
                        // buffer after Write returns sees them change.
                        std::memset(buffer.data(), 0xCD, n);
                        // A failed or short write ends the whole extraction at once, with no
                        // operation result for this item. It returns the stream's error, or E_FAIL
                        // when the write was only short.
                        if (hr != S_OK || written != n) {
                            out->Release();
                            return hr != S_OK ? hr : E_FAIL;
                        }
                    }
                    done += n;
                    completed += n;
                    // completed accumulates across all items, and any result other than S_OK from
                    // the callback ends the extraction with that result.
                    hr = callback->SetCompleted(&completed);
                    if (hr != S_OK) {
                        if (out) out->Release();
                        return hr;
                    }
                }
                if (result == sevenzip::kResultOk && it.crcDefined && crc != it.crc) result = sevenzip::kResultCrcError;
            }
            if (out) out->Release();
            // Every item that reached PrepareOperation gets exactly one result, unless an early
            // return ended the extraction first.
            callback->SetOperationResult(result);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetArchiveProperty(PROPID, PROPVARIANT* value) override {
        // No archive-level properties exist, so every request returns VT_EMPTY with S_OK.
        if (value) PropVariantInit(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNumberOfProperties(UINT32* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyInfo(UINT32, BSTR*, PROPID*, VARTYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNumberOfArchiveProperties(UINT32* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetArchivePropertyInfo(UINT32, BSTR*, PROPID*, VARTYPE*) override { return E_NOTIMPL; }

private:
    LONG refs_ = 1;
    IInStream7* stream_ = nullptr;
    std::vector<Item> items_;
};

} // namespace

extern "C" {

// Reads a switch or counter by name, with -1 for an unknown name.
__declspec(dllexport) LONG64 StandinGet(const char* key) {
    volatile LONG64* s = Slot(key);
    return s ? *s : -1;
}

// Unknown names are ignored, and known ones are replaced atomically.
__declspec(dllexport) void StandinSet(const char* key, LONG64 value) {
    if (volatile LONG64* s = Slot(key)) InterlockedExchange64(s, value);
}

// Only the 7z class id with the archive interface id yields an object, carrying the one reference
// the caller must release. An allocation failure gives E_OUTOFMEMORY with the pointer left null.
__declspec(dllexport) HRESULT WINAPI CreateObject(const GUID* clsid, const GUID* iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!clsid || !iid || *clsid != sevenzip::kClsid7z) return CLASS_E_CLASSNOTAVAILABLE;
    if (*iid != sevenzip::kIidInArchive) return E_NOINTERFACE;
    *object = static_cast<IInArchive7*>(new (std::nothrow) InArchive);
    return *object ? S_OK : E_OUTOFMEMORY;
}

} // extern "C"
