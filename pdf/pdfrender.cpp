// PdfRender: pages of a PDF file drawn by the Windows PDF API through Direct2D on a WARP device.
#include "pdf/pdfrender.h"

#include <d2d1_1.h>
#include <d3d11.h>
#include <dxgi.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "paged/bitmaps.h"
#include "pdf/file.h"
#include "pdf/winpdf_api.h"

using namespace winpdf;

namespace {

// RenderTile refuses a tile wider or taller than this many pixels before it creates any bitmap.
constexpr int kMaxTileSide = 0x4000;
// Reload and LoadCleanCopy both check the file size against this before the whole copy is built in
// memory.
constexpr int64_t kMaxCopySource = 0x10000000; // files larger than this get no clean copy
// Passed to SetMaximumTextureMemory on the Direct2D device in CreateDevices.
constexpr UINT64 kTextureMemory = 0x1800000;

// A Windows Runtime error, carried to the guard of the caller.
struct WinRtError {
    HRESULT code;
    // Only GetStatics sets this; CreatePdfRender then rethrows the error instead of trying the
    // clean copy, since no copy can load without the class.
    bool classMissing = false; // the PDF class (or a function of the API) is not on this system
};

// Failed HRESULTs leave this file's helpers as WinRtError with classMissing false, so callers
// catch one type for API failures.
[[noreturn]] void Throw(HRESULT code) { throw WinRtError{code}; }

// Clearing the pointer after the release lets ReleaseDevices and the destructor run over the same
// members without a second Release.
template <typename T> void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The functions of the Windows PDF API and its helpers, found once per process. Libraries come from the system
// folder only; any of them missing leaves the process without a renderer.
struct Api {
    RoGetActivationFactoryFn getFactory = nullptr;
    WindowsCreateStringFn createString = nullptr;
    WindowsDeleteStringFn deleteString = nullptr;
    CreateRandomAccessStreamOverStreamFn wrapStream = nullptr;
    PdfCreateRendererFn createRenderer = nullptr;

    bool Complete() const { return getFactory && createString && deleteString && wrapStream && createRenderer; }
};

// The full path inside the system directory keeps the loader from searching the application folder
// or the current directory; with a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes dependencies be
// searched from that folder too.
HMODULE LoadSystemLibrary(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // A result of MAX_PATH or more means the buffer was too small, and the library is then not
    // loaded.
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::wstring full(dir, n);
    full += L'\\';
    full += name;
    return LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Gives null both for a module that did not load and for a missing export, so one missing library
// nulls all of its functions and Api::Complete turns false.
template <typename F> F Find(HMODULE module, const char* name) {
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

const Api& GetApi() {
    // The lambda runs once, on the first call, under C++'s thread-safe initialisation of function
    // statics; later calls from any thread see the same table. The module handles are not kept, so
    // the libraries stay loaded for the process.
    static const Api api = [] {
        Api a;
        HMODULE combase = LoadSystemLibrary(L"combase.dll");
        a.getFactory = Find<RoGetActivationFactoryFn>(combase, "RoGetActivationFactory");
        a.createString = Find<WindowsCreateStringFn>(combase, "WindowsCreateString");
        a.deleteString = Find<WindowsDeleteStringFn>(combase, "WindowsDeleteString");
        a.wrapStream = Find<CreateRandomAccessStreamOverStreamFn>(LoadSystemLibrary(L"shcore.dll"),
                                                                  "CreateRandomAccessStreamOverStream");
        a.createRenderer = Find<PdfCreateRendererFn>(LoadSystemLibrary(L"Windows.Data.Pdf.dll"), "PdfCreateRenderer");
        return a;
    }();
    return api;
}

// A Windows Runtime string owned here.
class HString {
public:
    // It is constructed only after GetStatics has checked that the API is complete; a failure
    // throws, so a live HString holds a string made by the runtime.
    explicit HString(const std::wstring& text) {
        const HRESULT hr = GetApi().createString(text.c_str(), static_cast<UINT32>(text.size()), &value_);
        if (FAILED(hr)) Throw(hr);
    }
    ~HString() {
        if (value_) GetApi().deleteString(value_);
    }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    HSTRING get() const { return value_; }

private:
    HSTRING value_ = nullptr;
};

// FileStream: an IStream over a file, read-only. The position is guarded by a small lock, because the loader may
// read from a thread of its own.
class FileStream final : public ComObject<IStream> {
public:
    // Opens with every share mode so other programs may keep reading, writing or deleting the
    // file; the size is read once here and reads never go past it. Returns null on any failure,
    // closing the handle first.
    static FileStream* Create(const std::wstring& path) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h, &size)) {
            CloseHandle(h);
            return nullptr;
        }
        FileStream* s = new (std::nothrow) FileStream();
        if (!s) {
            CloseHandle(h);
            return nullptr;
        }
        // Copying the path may throw bad_alloc; the catch closes the handle and keeps Create from
        // throwing into COM callers.
        try {
            s->path_ = path;
        } catch (...) {
            CloseHandle(h);
            delete s;
            return nullptr;
        }
        s->handle_ = h;
        s->size_ = size.QuadPart;
        return s;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // Answer is given IStream and its base ISequentialStream, the interfaces this object
        // implements.
        return Answer(riid, out, static_cast<IStream*>(this), {IID_IStream, IID_ISequentialStream});
    }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
        // The read and the update of position_ run under one lock, so two threads reading at once
        // get distinct ranges.
        AcquireSRWLockExclusive(&lock_);
        ULONG got = 0;
        HRESULT hr = S_OK;
        if (position_ < size_ && count > 0) {
            // The offset in OVERLAPPED makes ReadFile read at position_ whatever the handle's own
            // file pointer is.
            OVERLAPPED ov = {};
            ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(position_));
            ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position_) >> 32);
            DWORD n = 0;
            if (!ReadFile(handle_, buffer, count, &n, &ov)) {
                const DWORD e = GetLastError();
                // Reaching the end of the file is not an error: n keeps the bytes read, often 0,
                // and the call reports S_FALSE.
                if (e != ERROR_HANDLE_EOF) hr = HRESULT_FROM_WIN32(e);
            }
            if (SUCCEEDED(hr)) {
                got = n;
                position_ += n;
            }
        }
        ReleaseSRWLockExclusive(&lock_);
        // On failure *read is left untouched and position_ does not move.
        if (FAILED(hr)) return hr;
        if (read) *read = got;
        // A short read, including 0 bytes at or past the end, gives S_FALSE as IStream's contract
        // asks; a read of count 0 gives S_OK.
        return got < count ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        AcquireSRWLockExclusive(&lock_);
        // Any origin other than SET and CUR is taken as END. Example: size 1000, END with move -10
        // gives 990; move -1001 gives -1, which fails and leaves the position as it was.
        int64_t base = size_;
        if (origin == STREAM_SEEK_SET)
            base = 0;
        else if (origin == STREAM_SEEK_CUR)
            base = position_;
        HRESULT hr = S_OK;
        int64_t next = 0;
        // Positions past the end are accepted; a Read there returns 0 bytes with S_FALSE.
        if (__builtin_add_overflow(base, static_cast<int64_t>(move.QuadPart), &next) || next < 0) {
            hr = STG_E_INVALIDFUNCTION;
        } else {
            position_ = next;
            if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(next);
        }
        ReleaseSRWLockExclusive(&lock_);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    // Only the type and size are filled; pwcsName stays null whatever flag is passed, so callers
    // have no name to free.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = static_cast<ULONGLONG>(size_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The clone opens its own handle from the path and has its own lock; only the position is
        // carried over, read under this stream's lock.
        FileStream* copy = Create(path_);
        if (!copy) return E_FAIL;
        AcquireSRWLockExclusive(&lock_);
        copy->position_ = position_;
        ReleaseSRWLockExclusive(&lock_);
        *out = copy;
        return S_OK;
    }

private:
    FileStream() = default;
    ~FileStream() override {
        if (handle_) CloseHandle(handle_);
    }

    std::wstring path_;
    HANDLE handle_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = 0;
    SRWLOCK lock_ = SRWLOCK_INIT;
};

// Completion handler of the asynchronous load: signals an event.
class LoadDone final : public ComObject<IAsyncCompletedHandlerPdfDocument> {
public:
    // A manual-reset event, unsignalled at start: once Invoke sets it, it stays set, so a wait
    // begun after completion still returns. If creation fails the handle is null, which Finish
    // checks.
    LoadDone() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    HANDLE event() const { return event_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // Answering the agile-object interface tells the runtime the handler may be called on any
        // thread without marshalling.
        return Answer(riid, out, static_cast<IAsyncCompletedHandlerPdfDocument*>(this),
                      {kIidAsyncCompletedHandlerPdfDocument, kIidAgileObject});
    }
    // The status argument is ignored; Finish reads status and error code from the operation after
    // the wait.
    HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperationPdfDocument*, int) override {
        SetEvent(event_);
        return S_OK;
    }

private:
    ~LoadDone() override {
        if (event_) CloseHandle(event_);
    }
    HANDLE event_;
};

// Throws with classMissing set both when an API function is missing and when the runtime gives no
// factory; the caller owns the returned reference.
IPdfDocumentStatics* GetStatics() {
    const Api& api = GetApi();
    if (!api.Complete()) throw WinRtError{REGDB_E_CLASSNOTREG, true};
    HString name(kPdfDocumentClass);
    IPdfDocumentStatics* statics = nullptr;
    const HRESULT hr = api.getFactory(name.get(), kIidPdfDocumentStatics, reinterpret_cast<void**>(&statics));
    if (FAILED(hr) || !statics) throw WinRtError{FAILED(hr) ? hr : E_NOINTERFACE, true};
    return statics;
}

// Waits for the load to complete and gives its document, or throws its error.
IPdfDocument* Finish(IAsyncOperationPdfDocument* op) {
    LoadDone* done = new (std::nothrow) LoadDone();
    // A handler without an event could not be waited on, so it is refused like a failed
    // allocation.
    if (!done || !done->event()) {
        if (done) done->Release();
        Throw(E_OUTOFMEMORY);
    }
    HRESULT hr = op->put_Completed(done);
    // Blocks the calling thread with no timeout until Invoke sets the event; the local reference
    // to done is released only after the wait.
    if (SUCCEEDED(hr)) WaitForSingleObject(done->event(), INFINITE);
    done->Release();
    if (FAILED(hr)) Throw(hr);

    IAsyncInfoAbi* info = nullptr;
    hr = op->QueryInterface(kIidAsyncInfo, reinterpret_cast<void**>(&info));
    if (FAILED(hr) || !info) Throw(FAILED(hr) ? hr : E_NOINTERFACE);
    // status starts as an error, so a failing get_Status leads to the error path.
    int status = kAsyncError;
    HRESULT code = E_FAIL;
    info->get_Status(&status);
    if (status != kAsyncCompleted) {
        info->get_ErrorCode(&code);
        // A load that did not complete may still report a success code; replacing it means the
        // throw below always carries a failed HRESULT.
        if (SUCCEEDED(code)) code = status == kAsyncCanceled ? E_ABORT : E_FAIL; // a cancelled load is an error
    }
    info->Release();
    if (status != kAsyncCompleted) Throw(code);
    IPdfDocument* document = nullptr;
    hr = op->GetResults(&document);
    // A success result with a null document is reported as E_FAIL.
    if (FAILED(hr) || !document) Throw(FAILED(hr) ? hr : E_FAIL);
    return document;
}

} // namespace

// Makes FileStream available to other parts of the program; null when the file cannot be opened or
// sized.
IStream* CreateFileStream(const std::wstring& path) { return FileStream::Create(path); }

// Takes over the caller's reference to `stream`. The statics are obtained before the stream is wrapped, so that a
// system without the PDF class fails here, at once.
static IPdfDocument* LoadWindowsPdf(IStream* stream, const std::wstring& password) {
    IPdfDocumentStatics* statics = nullptr;
    try {
        statics = GetStatics();
    } catch (...) {
        stream->Release();
        throw;
    }
    IRandomAccessStream* wrapped = nullptr;
    // The caller's stream reference is dropped right after the wrap, whether or not it succeeded,
    // so every path gives it up exactly once.
    HRESULT hr = GetApi().wrapStream(stream, kBsosDefault, kIidRandomAccessStream, reinterpret_cast<void**>(&wrapped));
    stream->Release();
    if (FAILED(hr) || !wrapped) {
        statics->Release();
        Throw(FAILED(hr) ? hr : E_NOINTERFACE);
    }
    IAsyncOperationPdfDocument* op = nullptr;
    IPdfDocument* document = nullptr;
    try {
        // An empty password takes the plain load, so an empty string is never passed as a
        // password.
        if (!password.empty()) {
            HString pw(password);
            hr = statics->LoadFromStreamWithPasswordAsync(wrapped, pw.get(), &op);
        } else {
            hr = statics->LoadFromStreamAsync(wrapped, &op);
        }
        if (FAILED(hr) || !op) Throw(FAILED(hr) ? hr : E_FAIL);
        // Any throw from HString or Finish is caught so op, wrapped and statics are released
        // before the error goes on.
        document = Finish(op);
    } catch (...) {
        if (op) op->Release();
        wrapped->Release();
        statics->Release();
        throw;
    }
    op->Release();
    wrapped->Release();
    statics->Release();
    return document;
}

// An IStream over a copy of `bytes` in memory; throws `fallback` when none can be made.
static IStream* MemoryStream(const std::string& bytes, HRESULT fallback) {
    // SHCreateMemStream takes a 32-bit size, so larger copies are refused with the caller's error
    // instead of truncated.
    if (bytes.size() > 0xFFFFFFFFu) Throw(fallback);
    IStream* s = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    if (!s) Throw(fallback);
    return s;
}

// Size of the file at `path`, or -1.
static int64_t FileSizeOf(const std::wstring& path) {
    // Opens and closes its own handle only to read the size, so Reload can refuse a large file
    // before reading it.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size;
    const bool ok = GetFileSizeEx(h, &size) != FALSE;
    CloseHandle(h);
    return ok ? size.QuadPart : -1;
}

// The cached page goes before the renderer and devices, and the document last, after everything
// taken from it.
PdfRender::~PdfRender() {
    ReleaseAndClear(cachedPage);
    ReleaseAndClear(targetBitmap);
    ReleaseAndClear(readbackBitmap);
    ReleaseAndClear(pdfRenderer);
    ReleaseAndClear(deviceContext);
    ReleaseAndClear(d2dDevice);
    ReleaseAndClear(d3dDevice);
    ReleaseAndClear(document);
}

// Keeps the document and cached page; resetting bitmapWidth and bitmapHeight to 0 makes RenderTile
// create bitmaps for the next tile.
void PdfRender::ReleaseDevices() {
    ReleaseAndClear(targetBitmap);
    ReleaseAndClear(readbackBitmap);
    bitmapWidth = bitmapHeight = 0;
    ReleaseAndClear(pdfRenderer);
    ReleaseAndClear(deviceContext);
    ReleaseAndClear(d2dDevice);
    ReleaseAndClear(d3dDevice);
}

bool PdfRender::CreateDevices() {
    // Starting from nothing lets a second call replace devices left by an earlier, possibly
    // half-built, set.
    ReleaseDevices();
    const PdfCreateRendererFn createRenderer = GetApi().createRenderer;
    if (!createRenderer) return false;
    // A WARP device renders in software on the CPU; BGRA support is needed for Direct2D to draw on
    // it.
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr,
                                   0, D3D11_SDK_VERSION, &d3dDevice, nullptr, nullptr);
    if (FAILED(hr) || !d3dDevice) return false;
    IDXGIDevice* dxgi = nullptr;
    ID2D1Factory1* factory = nullptr;
    bool ok = SUCCEEDED(d3dDevice->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi))) && dxgi;
    // The chain stops at the first failing step; members made by earlier steps stay set until the
    // next ReleaseDevices or the destructor.
    ok = ok && SUCCEEDED(D2D1CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory1), nullptr,
                                           reinterpret_cast<void**>(&factory))) &&
         factory;
    ok = ok && SUCCEEDED(factory->CreateDevice(dxgi, &d2dDevice)) && d2dDevice;
    if (ok) d2dDevice->SetMaximumTextureMemory(kTextureMemory);
    ok = ok && SUCCEEDED(d2dDevice->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &deviceContext)) &&
         deviceContext;
    // The PDF renderer is created on the same DXGI device as the Direct2D context it later draws
    // into.
    ok = ok && SUCCEEDED(createRenderer(dxgi, &pdfRenderer)) && pdfRenderer;
    // The factory and DXGI interface were needed only to create the devices, so these local
    // references are dropped.
    if (factory) factory->Release();
    if (dxgi) dxgi->Release();
    return ok;
}

// Static so it accepts a null render; a failed query gives 0 and counts beyond an int are clamped
// to its maximum.
int PdfRender::PageCount(const PdfRender* render) {
    if (!render || !render->document) return 0;
    UINT32 count = 0;
    if (FAILED(render->document->get_PageCount(&count))) return 0;
    return count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(count);
}

PageSize PdfRender::GetPageSize(int i) {
    // Returned when there is no document, the index is negative, or the page or its size cannot be
    // read.
    PageSize fallback{612.0f, 792.0f};
    if (!document || i < 0) return fallback;
    IPdfPage* page = nullptr;
    if (FAILED(document->GetPage(static_cast<UINT32>(i), &page)) || !page) return fallback;
    PageSizeDips size = {};
    const HRESULT hr = page->get_Size(&size);
    page->Release();
    if (FAILED(hr)) return fallback;
    // Sizes come in DIPs of 1/96 inch; 0.75 turns them into points of 1/72 inch, as 96 × 0.75 =
    // 72.
    return PageSize{size.Width * 0.75f, size.Height * 0.75f};
}

std::vector<ImageBox> BuildImageBoxes(const RenderRequest& request, int w, int h) {
    std::vector<ImageBox> boxes;
    // Half the page area in request pixels: a placement whose box covers at least this much is
    // marked large.
    const double pageArea = static_cast<double>(request.pageWidth) * request.pageHeight * 0.5;
    // Corners far outside any tile are clamped before they become integers.
    auto toPixel = [](double v, int offset) {
        // Clamping to ±1e9 keeps llround from overflowing, and the clamp to ±0x3FFFFFFF keeps the
        // max minus min products below within int.
        if (!(v > -1e9)) v = -1e9; // also NaN
        if (v > 1e9) v = 1e9;
        return static_cast<int>(std::clamp<long long>(std::llround(v) - offset, -0x3FFFFFFF, 0x3FFFFFFF));
    };
    for (const ImageQuad& q : request.images) {
        ImageBox b;
        for (int k = 0; k < 4; ++k) {
            // Corners are page fractions: with pageWidth 1000, x 0.25 and clipLeft 200, the corner
            // lands on tile pixel 50.
            b.cornerX[k] = toPixel(static_cast<double>(static_cast<float>(request.pageWidth) * q.x[k]),
                                   request.clipLeft);
            b.cornerY[k] = toPixel(static_cast<double>(static_cast<float>(request.pageHeight) * q.y[k]),
                                   request.clipTop);
        }
        int minX = b.cornerX[0], maxX = minX, minY = b.cornerY[0], maxY = minY;
        for (int k = 1; k < 4; ++k) {
            minX = std::min(minX, b.cornerX[k]);
            maxX = std::max(maxX, b.cornerX[k]);
            minY = std::min(minY, b.cornerY[k]);
            maxY = std::max(maxY, b.cornerY[k]);
        }
        // large is decided from the unclipped box, so a big image that only touches this tile
        // still counts as large.
        b.large = static_cast<double>(maxX - minX) * static_cast<double>(maxY - minY) >= pageArea;
        b.left = std::max(minX, 0);
        b.top = std::max(minY, 0);
        b.right = std::min(maxX, w);
        b.bottom = std::min(maxY, h);
        // Boxes wholly outside the tile, or empty after clipping to it, are dropped.
        if (b.left < b.right && b.top < b.bottom) boxes.push_back(b);
    }
    return boxes;
}

bool PdfRender::RenderTile(const RenderRequest& request, RenderResult& result, bool& allWhite) {
    allWhite = false;
    if (!document || !deviceContext || !pdfRenderer) return false;
    if (request.page < 0) return false;
    // One page is kept between calls; tiles of the same page reuse it and only a different index
    // fetches a new one.
    if (request.page != cachedPageIndex || !cachedPage) {
        IPdfPage* page = nullptr;
        if (FAILED(document->GetPage(static_cast<UINT32>(request.page), &page)) || !page) return false;
        ReleaseAndClear(cachedPage);
        cachedPage = page;
        cachedPageIndex = request.page;
    }
    PageSizeDips size = {};
    if (FAILED(cachedPage->get_Size(&size))) return false;

    // An empty or inverted clip still gives a 1×1 tile; a side above kMaxTileSide fails before any
    // bitmap exists.
    const int w = std::max(1, request.clipRight - request.clipLeft);
    const int h = std::max(1, request.clipBottom - request.clipTop);
    if (w > kMaxTileSide || h > kMaxTileSide) return false;

    // Both bitmaps are reused while tiles keep the same size; on any change, both are made anew.
    if (!targetBitmap || !readbackBitmap || bitmapWidth != w || bitmapHeight != h) {
        ReleaseAndClear(targetBitmap);
        ReleaseAndClear(readbackBitmap);
        bitmapWidth = bitmapHeight = 0;
        D2D1_BITMAP_PROPERTIES1 props = {};
        props.pixelFormat.format = DXGI_FORMAT_B8G8R8A8_UNORM;
        props.pixelFormat.alphaMode = D2D1_ALPHA_MODE_PREMULTIPLIED;
        props.dpiX = props.dpiY = 96.0f;
        props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
        const D2D1_SIZE_U pixels = {static_cast<UINT32>(w), static_cast<UINT32>(h)};
        if (FAILED(deviceContext->CreateBitmap(pixels, nullptr, 0, &props, &targetBitmap)) || !targetBitmap)
            return false;
        // The drawing target cannot be mapped, so a second bitmap the CPU can read receives a copy
        // of each tile.
        props.bitmapOptions =
            static_cast<D2D1_BITMAP_OPTIONS>(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW);
        if (FAILED(deviceContext->CreateBitmap(pixels, nullptr, 0, &props, &readbackBitmap)) || !readbackBitmap) {
            ReleaseAndClear(targetBitmap);
            return false;
        }
        bitmapWidth = w;
        bitmapHeight = h;
    }

    // Scale from request pixels to DIPs. Example: a page 816 DIPs wide shown 1632 pixels wide
    // gives sx 0.5, so a clip from 400 to 800 pixels renders DIPs 200 to 400.
    const float sx = size.Width / static_cast<float>(std::max(1, request.pageWidth));
    const float sy = size.Height / static_cast<float>(std::max(1, request.pageHeight));
    PdfRenderParams params = {};
    params.SourceRect = D2D1::RectF(request.clipLeft * sx, request.clipTop * sy, request.clipRight * sx,
                                    request.clipBottom * sy);
    params.DestinationWidth = static_cast<UINT32>(w);
    params.DestinationHeight = static_cast<UINT32>(h);
    params.BackgroundColor = D2D1::ColorF(1.0f, 1.0f, 1.0f, 1.0f);
    params.IgnoreHighContrast = TRUE;

    deviceContext->SetTarget(targetBitmap);
    deviceContext->BeginDraw();
    // Clearing to opaque white first makes areas the page leaves unpainted read as white.
    deviceContext->Clear(D2D1::ColorF(1.0f, 1.0f, 1.0f, 1.0f));
    const HRESULT drawn = pdfRenderer->RenderPageToDeviceContext(cachedPage, deviceContext, &params);
    const HRESULT ended = deviceContext->EndDraw();
    deviceContext->SetTarget(nullptr);
    // EndDraw and the target reset run even when the page render failed, so the context is never
    // left mid-draw.
    if (FAILED(drawn) || FAILED(ended)) return false;

    if (FAILED(readbackBitmap->CopyFromBitmap(nullptr, targetBitmap, nullptr))) return false;
    D2D1_MAPPED_RECT mapped = {};
    if (FAILED(readbackBitmap->Map(D2D1_MAP_OPTIONS_READ, &mapped)) || !mapped.bits) return false;
    const bool made = CreateTopDownDib(w, h, result);
    if (made) {
        auto* dst = static_cast<uint8_t*>(result.pixels);
        // Rows are copied one at a time because the mapped pitch may exceed w * 4 bytes.
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + static_cast<size_t>(y) * w * 4, mapped.bits + static_cast<size_t>(y) * mapped.pitch,
                        static_cast<size_t>(w) * 4);
    }
    // Unmap runs on both paths, so a failed DIB does not leave the readback bitmap mapped.
    readbackBitmap->Unmap();
    if (!made) return false;

    result.Describe(request);

    auto* px = static_cast<uint32_t*>(result.pixels);
    const size_t count = static_cast<size_t>(w) * h;
    // Checked only until a reload was tried; the mask drops the alpha byte, so a pixel is white
    // when blue, green and red are all 255. It runs before the recolouring below, so dark mode
    // cannot hide a blank tile.
    if (!repaired) {
        allWhite = true;
        for (size_t i = 0; i < count; ++i)
            if ((px[i] & 0xFFFFFFu) != 0xFFFFFFu) {
                allWhite = false;
                break;
            }
    }
    std::vector<ImageBox> boxes;
    // Image boxes matter only in dark mode; otherwise the list stays empty.
    if (request.dark) {
        try {
            boxes = BuildImageBoxes(request, w, h);
        } catch (...) {
            boxes.clear(); // out of memory: the images are recoloured with the page
        }
    }
    RecolorPageDark(px, w, h, request.dark, request.background, request.text, boxes, request.invert);
    return true;
}

bool PdfRender::Render(const RenderRequest& request, RenderResult& result) {
    bool allWhite = false;
    if (!RenderTile(request, result, allWhite)) return false;
    // A blank render triggers one reload attempt per PdfRender; repaired is set before Reload, so
    // a failing reload is never tried again.
    if (!allWhite || repaired) return true;
    repaired = true;
    // When no other document can be loaded, the white tile stands as the result.
    if (!Reload()) return true;
    // rotation and keepImages are kept from the caller's result; everything else starts fresh for
    // the second render.
    result.Reset();
    const int rotation = result.rotation;
    const bool keepImages = result.keepImages;
    result = RenderResult();
    result.rotation = rotation;
    result.keepImages = keepImages;
    return RenderTile(request, result, allWhite);
}

bool PdfRender::Reload() {
    try {
        const int64_t size = FileSizeOf(path);
        // Files of unknown size or above kMaxCopySource get no copy.
        if (size < 0 || size > kMaxCopySource) return false;
        pdf::File file;
        std::string error;
        if (!file.Open(path, error, password)) return false;
        std::string bytes;
        int fixed = 0;
        // A copy whose count in fixed is 0 is treated as no different from the loaded document, so
        // nothing is replaced.
        if (!file.WriteCleanCopy(bytes, true, &fixed) || fixed == 0) return false;
        IStream* memory = MemoryStream(bytes, E_FAIL);
        bytes.clear();
        bytes.shrink_to_fit();
        // The copy is loaded with an empty password; document and cached page are swapped only
        // after the load returns, so a failure keeps the old document.
        IPdfDocument* reloaded = LoadWindowsPdf(memory, std::wstring());
        ReleaseAndClear(document);
        document = reloaded;
        ReleaseAndClear(cachedPage);
        cachedPageIndex = -1;
        fromCopy = true;
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// The load fallback: a file the Windows loader refused is offered the own reader's clean copy when the reader
// opens it (encrypted files only at revisions 5 and 6 with the right password). Throws `refusal` again when no copy
// is to be tried; null with `needsPassword` set when the own reader rejects the password.
IPdfDocument* LoadCleanCopy(const std::wstring& path, const std::wstring& password, const WinRtError& refusal,
                            bool& needsPassword) {
    pdf::File file;
    std::string error;
    // Rethrowing the original refusal lets CreatePdfRender read its code as if no copy had been
    // tried.
    if (!file.Open(path, error, password)) throw refusal;
    if (file.encrypted && !file.authorised) {
        needsPassword = true;
        return nullptr;
    }
    // Encrypted files below revision 5 keep the Windows loader's refusal.
    if (file.encrypted && !file.revisionAtLeast5) throw refusal;
    if (file.fileSize > kMaxCopySource) throw refusal;
    std::string bytes;
    if (!file.WriteCleanCopy(bytes, false, nullptr)) throw refusal;
    // A copy too large for a memory stream fails with the loader's own error code.
    IStream* memory = MemoryStream(bytes, refusal.code);
    bytes.clear();
    bytes.shrink_to_fit();
    // The copy is not encrypted: it is loaded without the password.
    return LoadWindowsPdf(memory, std::wstring());
}

} // namespace

std::unique_ptr<PdfRender> CreatePdfRender(const std::wstring& path, const std::wstring& password,
                                           std::vector<PageSize>* sizes, bool& needsPassword) {
    // Reset first, so only a password error found below sets it.
    needsPassword = false;
    try {
        auto render = std::make_unique<PdfRender>();
        IStream* stream = FileStream::Create(path);
        // A file that cannot be opened gives null with needsPassword clear.
        if (!stream) return nullptr;
        render->path = path;
        render->password = password;
        try {
            render->document = LoadWindowsPdf(stream, password);
        } catch (const WinRtError& refusal) {
            // A class that is not there at all gets no copy.
            if (refusal.classMissing) throw;
            // LoadCleanCopy returns null only after setting needsPassword; its other failures
            // arrive as a thrown WinRtError.
            render->document = LoadCleanCopy(path, password, refusal, needsPassword);
            if (!render->document) return nullptr;
            render->fromCopy = true;
        }
        // Without devices no tile could be drawn, so the render is not returned.
        if (!render->CreateDevices()) return nullptr;
        // All page sizes are read up front, in points; any page that fails ends the whole open
        // with null.
        if (sizes) {
            sizes->clear();
            UINT32 count = 0;
            HRESULT hr = render->document->get_PageCount(&count);
            if (FAILED(hr)) Throw(hr);
            for (UINT32 i = 0; i < count; ++i) {
                IPdfPage* page = nullptr;
                hr = render->document->GetPage(i, &page);
                if (FAILED(hr) || !page) Throw(FAILED(hr) ? hr : E_FAIL);
                PageSizeDips size = {};
                hr = page->get_Size(&size);
                page->Release();
                if (FAILED(hr)) Throw(hr);
                sizes->push_back(PageSize{size.Width * 0.75f, size.Height * 0.75f});
            }
        }
        return render;
    } catch (const WinRtError& e) {
        // Only the two password codes set needsPassword; any other WinRtError, a missing PDF class
        // included, gives null with it clear.
        if (e.code == kWrongPassword || e.code == kInvalidPassword) needsPassword = true;
        return nullptr;
    } catch (...) {
        // Other exceptions, such as bad_alloc, end here, so the function never throws.
        return nullptr;
    }
}
