// Our own declarations of the host's archive libraries as the comic reader uses them: the unrar
// library's records, constants and entry points, and the 7-Zip archive interfaces with their ids.
// Only the fields and slots this program touches are named; the records are padded to sizes at
// least as large as the libraries' own, so a library never writes past them.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <cstddef>
#include <cstdint>

namespace unrar {

constexpr unsigned kOpenList = 0;    // open modes: headers only, every operation passes the member
constexpr unsigned kOpenExtract = 1; // list and extract
constexpr int kSkip = 0;             // RARProcessFileW operations
constexpr int kTest = 1;
constexpr unsigned kFlagEncrypted = 0x04; // header flags
constexpr unsigned kFlagSolid = 0x10; // unpacked from the members before it: in extract mode,
                                      // a skip unpacks it too
constexpr unsigned kFlagDirectory = 0x20;
constexpr UINT kMsgProcessData = 1; // callback message: p1 = data, p2 = byte count
constexpr int kSuccess = 0;
constexpr int kEndArchive = 10;

#pragma pack(push, 1)
// Record of RAROpenArchiveEx.
struct OpenRecord {
    char* arcName;
    wchar_t* arcNameW;
    uint32_t openMode;
    uint32_t openResult;
    unsigned char rest[216 - 2 * sizeof(void*) - 8];
};
// Record of RARReadHeaderEx.
struct HeaderRecord {
    char arcName[1024];
    wchar_t arcNameW[1024];
    char fileName[1024];
    wchar_t fileNameW[1024];
    uint32_t flags;
    uint32_t packSize;
    uint32_t packSizeHigh;
    uint32_t unpSize;
    uint32_t unpSizeHigh;
    unsigned char rest[10392 - 6164];
};
#pragma pack(pop)

#ifdef _WIN64
static_assert(offsetof(OpenRecord, arcNameW) == 8 && offsetof(OpenRecord, openMode) == 16 &&
              offsetof(OpenRecord, openResult) == 20);
#else
static_assert(offsetof(OpenRecord, arcNameW) == 4 && offsetof(OpenRecord, openMode) == 8 &&
              offsetof(OpenRecord, openResult) == 12);
#endif
static_assert(sizeof(OpenRecord) == 216);
static_assert(offsetof(HeaderRecord, fileNameW) == 4096 && offsetof(HeaderRecord, flags) == 6144 &&
              offsetof(HeaderRecord, unpSize) == 6156 && offsetof(HeaderRecord, unpSizeHigh) == 6160);
static_assert(sizeof(HeaderRecord) == 10392);

using Callback = int(CALLBACK*)(UINT message, LPARAM userData, LPARAM p1, LPARAM p2);
using OpenArchiveExFn = HANDLE(WINAPI*)(OpenRecord* record);
using CloseArchiveFn = int(WINAPI*)(HANDLE archive);
using ReadHeaderExFn = int(WINAPI*)(HANDLE archive, HeaderRecord* header);
using ProcessFileWFn = int(WINAPI*)(HANDLE archive, int operation, wchar_t* destPath, wchar_t* destName);
using SetCallbackFn = void(WINAPI*)(HANDLE archive, Callback callback, LPARAM userData);

} // namespace unrar

namespace sevenzip {

// {23170F69-40C1-278A-1000-000110070000}: the 7z format handler.
constexpr GUID kClsid7z = {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};
// Interface ids {23170F69-40C1-278A-0000-000GG0SS0000}.
constexpr GUID InterfaceId(unsigned char group, unsigned char sub) {
    return {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, sub, 0x00, 0x00}};
}
constexpr GUID kIidSequentialInStream = InterfaceId(3, 0x01);
constexpr GUID kIidSequentialOutStream = InterfaceId(3, 0x02);
constexpr GUID kIidInStream = InterfaceId(3, 0x03);
constexpr GUID kIidExtractCallback = InterfaceId(6, 0x20);
constexpr GUID kIidInArchive = InterfaceId(6, 0x60);

constexpr PROPID kpidPath = 3;
constexpr PROPID kpidIsDir = 6;
constexpr PROPID kpidSize = 7;
constexpr int32_t kAskExtract = 0;
constexpr int32_t kAskTest = 1;
constexpr int32_t kResultOk = 0;
constexpr int32_t kResultDataError = 2;
constexpr int32_t kResultCrcError = 3;

using CreateObjectFn = HRESULT(WINAPI*)(const GUID* clsid, const GUID* iid, void** object);

} // namespace sevenzip

// The 7-Zip interfaces, in their slot order after IUnknown's three.
struct ISeqIn7 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Read(void* data, UINT32 size, UINT32* processed) = 0;
};
struct IInStream7 : ISeqIn7 {
    virtual HRESULT STDMETHODCALLTYPE Seek(INT64 offset, UINT32 origin, UINT64* newPosition) = 0;
};
struct ISeqOut7 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Write(const void* data, UINT32 size, UINT32* processed) = 0;
};
struct IExtractCb7 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetTotal(UINT64 total) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCompleted(const UINT64* completed) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStream(UINT32 index, ISeqOut7** stream, INT32 askExtractMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE PrepareOperation(INT32 askExtractMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOperationResult(INT32 result) = 0;
};
struct IInArchive7 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Open(IInStream7* stream, const UINT64* maxCheckStartPosition,
                                           IUnknown* openCallback) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNumberOfItems(UINT32* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperty(UINT32 index, PROPID id, PROPVARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extract(const UINT32* indices, UINT32 count, INT32 testMode,
                                              IExtractCb7* callback) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetArchiveProperty(PROPID id, PROPVARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNumberOfProperties(UINT32* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyInfo(UINT32 index, BSTR* name, PROPID* id, VARTYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNumberOfArchiveProperties(UINT32* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetArchivePropertyInfo(UINT32 index, BSTR* name, PROPID* id,
                                                             VARTYPE* type) = 0;
};

// AddRef, Release and a virtual destructor (last slot) over an atomic count starting at 1.
template <class Interface>
class RefCounted : public Interface {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    virtual ~RefCounted() = default;

private:
    LONG refs_ = 1;
};
