// Test stand-in for the Windows PDF API (Windows.Data.Pdf.dll), which Wine lacks. It serves the PdfDocument statics
// (loads complete on a pool thread), documents with page count and sizes, and a renderer that draws a pattern: the
// background colour and, in each 36-point cell of the page, a centred 18-point square of red = column x 16,
// green = row x 16, blue = page x 32 (mod 256). Files are read with the plug-in's own reader from memory; a file the
// reader had to rebuild is refused, as a strict loader would.
//
// Comment markers in a file change its behaviour (a clean copy drops them):
//   %StandIn-Reject                  the load fails
//   %StandIn-Password: X             password X is needed (0x8007052B otherwise)
//   %StandIn-PasswordInvalid: X      the same, answering 0x80070056
//   %StandIn-Pages: 612x792 842x595  the page sizes in points, instead of the file's
//   %StandIn-White                   pages render white
//   %StandIn-RenderFail: N           rendering page N fails
//   %StandIn-Delay: MS               the load takes MS milliseconds longer
// Exports StandInCounters (loads, renders, stream wraps) and StandInReset; the environment variable
// TAV_STANDIN_DUMP names a file that receives the bytes of each load.
//
// Wine's CreateRandomAccessStreamOverStream is a stub that ends the process; before the first factory is handed out,
// its entry is redirected to this DLL's wrapper.
#include <windows.h>
#include <winstring.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "pdf/file.h"
#include "pdf/winpdf_api.h"

using namespace winpdf;

namespace {

std::atomic<long> g_loads{0}, g_renders{0}, g_wraps{0};

// Private interface id that only WrappedStream answers. Start asks each incoming stream for it to
// recover the IStream, so any stream not made by WrapStream is refused with E_INVALIDARG.
constexpr GUID kIidStandInStream = {0x5e1f7a10, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}};
// Private interface id that only StandInPage answers. The renderer uses it to get the page's
// index, size and document data back from the IUnknown it is handed.
constexpr GUID kIidStandInPage = {0x5e1f7a11, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}};
// Result for every document Load will not take: a Reject marker, a file the reader could not open
// or had to rebuild, or one with no pages.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80004005);

// IInspectable's three methods for the objects below.
template <typename Base> class Object : public ComObject<Base> {
public:
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) {
        if (level) *level = BaseTrust;
        return S_OK;
    }
};

// The random-access stream the redirected bridge hands out: it only carries the IStream to the loader.
class WrappedStream final : public Object<IRandomAccessStream> {
public:
    // The wrapper holds its own reference on the IStream and drops it in the destructor, so
    // whoever keeps the inner pointer must AddRef it before releasing the wrapper.
    explicit WrappedStream(IStream* s) : inner(s) { inner->AddRef(); }
    ~WrappedStream() override { inner->Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return this->Answer(riid, out, static_cast<IRandomAccessStream*>(this),
                            {kIidInspectable, kIidRandomAccessStream, kIidStandInStream});
    }
    IStream* inner;
};

// The int argument is ignored. GetPage returns new objects without an AddRef, so construction
// gives one reference; the Release after QueryInterface drops it, leaving only the caller's
// reference, or freeing the wrapper when the query fails.
HRESULT WINAPI WrapStream(IStream* stream, int, REFIID riid, void** out) {
    // Counted before the argument checks, so calls with null pointers are counted too.
    ++g_wraps;
    if (!stream || !out) return E_POINTER;
    WrappedStream* w = new (std::nothrow) WrappedStream(stream);
    if (!w) return E_OUTOFMEMORY;
    const HRESULT hr = w->QueryInterface(riid, out);
    w->Release();
    return hr;
}

// What Load found and the markers asked for. StandInDocument owns it, and its pages point into it.
struct DocData {
    // Page sizes in DIPs (points × 4/3). The vector's length is the page count, and a successful
    // Load never leaves it empty.
    std::vector<PageSizeDips> sizes;
    bool white = false;
    // Zero-based index of the page whose rendering fails; -1 means no page fails.
    long renderFail = -1;
};

class StandInDocument;

class StandInPage final : public Object<IPdfPage> {
public:
    // The page AddRefs its owner, which keeps the DocData that `data` points at alive for as long
    // as the page lives.
    StandInPage(IPdfDocument* owner, UINT32 i, PageSizeDips s, const DocData* d)
        : document(owner), index(i), size(s), data(d) {
        document->AddRef();
    }
    ~StandInPage() override { document->Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return this->Answer(riid, out, static_cast<IPdfPage*>(this),
                            {kIidInspectable, kIidPdfPage, kIidStandInPage});
    }
    // Rendering to a stream and page preparation are not served; only the native renderer below
    // draws.
    HRESULT STDMETHODCALLTYPE RenderToStreamAsync(IRandomAccessStream*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenderWithOptionsToStreamAsync(IRandomAccessStream*, IUnknown*, IUnknown**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PreparePageAsync(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Index(UINT32* v) override {
        if (!v) return E_POINTER;
        *v = index;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Size(PageSizeDips* v) override {
        if (!v) return E_POINTER;
        *v = size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Dimensions(IUnknown**) override { return E_NOTIMPL; }
    // Always 0, because WalkPages has already swapped the sides for /Rotate.
    HRESULT STDMETHODCALLTYPE get_Rotation(int* v) override {
        if (!v) return E_POINTER;
        *v = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PreferredZoom(FLOAT* v) override {
        if (!v) return E_POINTER;
        *v = 1.0f;
        return S_OK;
    }

    IPdfDocument* document;
    UINT32 index;
    PageSizeDips size;
    const DocData* data;
};

class StandInDocument final : public Object<IPdfDocument> {
public:
    explicit StandInDocument(DocData d) : data(std::move(d)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return this->Answer(riid, out, static_cast<IPdfDocument*>(this), {kIidInspectable, kIidPdfDocument});
    }
    // Each call makes a new page object. *page is cleared first, so an out-of-range index returns
    // E_INVALIDARG with a null page.
    HRESULT STDMETHODCALLTYPE GetPage(UINT32 i, IPdfPage** page) override {
        if (!page) return E_POINTER;
        *page = nullptr;
        if (i >= data.sizes.size()) return E_INVALIDARG;
        *page = new (std::nothrow) StandInPage(this, i, data.sizes[i], &data);
        return *page ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_PageCount(UINT32* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<UINT32>(data.sizes.size());
        return S_OK;
    }
    // Reports 0 even for files that needed a Password marker to open.
    HRESULT STDMETHODCALLTYPE get_IsPasswordProtected(unsigned char* v) override {
        if (!v) return E_POINTER;
        *v = 0;
        return S_OK;
    }

    DocData data;
};

// The asynchronous load: IAsyncOperation<PdfDocument> and IAsyncInfo on one object.
class LoadOperation final : public Object<IAsyncOperationPdfDocument>, public IAsyncInfoAbi {
public:
    // lock_ guards status_, error_, result_ and handler_. The pool thread writes them in Complete
    // while callers read them on their own threads.
    LoadOperation() { InitializeCriticalSection(&lock_); }
    // Releases a handler that was stored but never invoked, and the document reference that
    // Complete stored.
    ~LoadOperation() override {
        if (handler_) handler_->Release();
        if (result_) result_->Release();
        DeleteCriticalSection(&lock_);
    }
    // IUnknown and IInspectable of both faces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // Only the IAsyncInfo id gets the IAsyncInfoAbi face; every other id is offered the
        // operation face.
        if (IsEqualIID(riid, kIidAsyncInfo))
            return Answer(riid, out, static_cast<IAsyncInfoAbi*>(this), {kIidAsyncInfo});
        return Answer(riid, out, static_cast<IAsyncOperationPdfDocument*>(this),
                      {kIidInspectable, kIidAsyncOperationPdfDocument});
    }
    // Both bases declare IUnknown and IInspectable. These overrides send both faces to the one
    // Object implementation, so a single reference count covers the whole object.
    ULONG STDMETHODCALLTYPE AddRef() override { return Object::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Object::Release(); }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* c, IID** i) override { return Object::GetIids(c, i); }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* n) override { return Object::GetRuntimeClassName(n); }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* l) override { return Object::GetTrustLevel(l); }

    // If the load has already finished, the handler is not stored and is invoked at once on this
    // thread with the final status. Otherwise it is kept, with its own reference, until Complete
    // takes it. Invoking outside the lock lets the handler call GetResults, which takes the lock
    // again.
    HRESULT STDMETHODCALLTYPE put_Completed(IAsyncCompletedHandlerPdfDocument* handler) override {
        if (!handler) return E_POINTER;
        EnterCriticalSection(&lock_);
        const bool done = status_ != kAsyncStarted;
        if (!done) {
            handler->AddRef();
            handler_ = handler;
        }
        const int status = status_;
        LeaveCriticalSection(&lock_);
        if (done) handler->Invoke(this, status);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Completed(IAsyncCompletedHandlerPdfDocument** handler) override {
        if (!handler) return E_POINTER;
        EnterCriticalSection(&lock_);
        *handler = handler_;
        if (handler_) handler_->AddRef();
        LeaveCriticalSection(&lock_);
        return S_OK;
    }
    // Only a completed load yields a document, with a fresh reference for the caller. While
    // loading, or after an error, the caller gets null.
    HRESULT STDMETHODCALLTYPE GetResults(IPdfDocument** document) override {
        if (!document) return E_POINTER;
        EnterCriticalSection(&lock_);
        *document = status_ == kAsyncCompleted ? result_ : nullptr;
        if (*document) (*document)->AddRef();
        const HRESULT hr = status_ == kAsyncCompleted ? S_OK : static_cast<HRESULT>(0x8000000E); // E_ILLEGAL_METHOD_CALL
        LeaveCriticalSection(&lock_);
        return hr;
    }
    // Every operation reports the same id, 1.
    HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
        if (id) *id = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Status(int* status) override {
        if (!status) return E_POINTER;
        EnterCriticalSection(&lock_);
        *status = status_;
        LeaveCriticalSection(&lock_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override {
        if (!code) return E_POINTER;
        EnterCriticalSection(&lock_);
        *code = error_;
        LeaveCriticalSection(&lock_);
        return S_OK;
    }
    // Neither does anything: a queued load always runs to the end and calls Complete.
    HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

    // Called once per operation, by RunLoad. The status follows FAILED(error): for example,
    // kRefused gives kAsyncError with a null result. The document's construction reference becomes
    // result_. The handler is detached under the lock, invoked outside it, then released; with no
    // handler yet, a later put_Completed sees the finished status and calls its handler directly.
    void Complete(HRESULT error, IPdfDocument* document) {
        EnterCriticalSection(&lock_);
        status_ = FAILED(error) ? kAsyncError : kAsyncCompleted;
        error_ = error;
        result_ = document;
        IAsyncCompletedHandlerPdfDocument* handler = handler_;
        handler_ = nullptr;
        const int status = status_;
        LeaveCriticalSection(&lock_);
        if (handler) {
            handler->Invoke(this, status);
            handler->Release();
        }
    }

private:
    CRITICAL_SECTION lock_;
    int status_ = kAsyncStarted;
    HRESULT error_ = S_OK;
    IPdfDocument* result_ = nullptr;
    IAsyncCompletedHandlerPdfDocument* handler_ = nullptr;
};

// The text after "%StandIn-NAME" up to the end of its line, or null when the marker is absent.
bool Marker(const std::string& bytes, const char* name, std::string* value = nullptr) {
    const std::string key = std::string("%StandIn-") + name;
    size_t at = 0;
    // A match counts only when ':', CR, LF, a space or the end of the bytes follows the key. So
    // asking for "Password" skips "%StandIn-PasswordInvalid", whose next character is 'I'.
    while ((at = bytes.find(key, at)) != std::string::npos) {
        const size_t after = at + key.size();
        const char next = after < bytes.size() ? bytes[after] : '\n';
        if (next == ':' || next == '\r' || next == '\n' || next == ' ') {
            // Skips one colon and any spaces, then takes the rest of the line, trailing spaces
            // included. "%StandIn-Delay: 250\r\n" yields "250".
            if (value) {
                size_t p = after;
                if (p < bytes.size() && bytes[p] == ':') ++p;
                while (p < bytes.size() && bytes[p] == ' ') ++p;
                size_t e = p;
                while (e < bytes.size() && bytes[e] != '\r' && bytes[e] != '\n') ++e;
                *value = bytes.substr(p, e - p);
            }
            return true;
        }
        // The search resumes past the rejected key, so every occurrence is tried once.
        at = after;
    }
    // When no occurrence qualifies, *value is left as it was.
    return false;
}

// Page sizes in DIPs from the page tree (crop box, else media box, inherited; /Rotate swaps the sides).
std::vector<PageSizeDips> WalkPages(pdf::File& file) {
    // A page-tree reference together with the MediaBox, CropBox and Rotate inherited from its
    // ancestors.
    struct Node {
        pdf::Obj ref;
        pdf::Obj media, crop, rotate;
    };
    std::vector<PageSizeDips> sizes;
    std::vector<Node> stack{{file.catalog.Get("Pages"), {}, {}, {}}};
    // Ids of references already visited. A reference reached twice is skipped, so Kids cycles end.
    // Direct objects are not tracked.
    std::unordered_set<int64_t> seen;
    // Stops after a million pages.
    while (!stack.empty() && sizes.size() < 1000000) {
        Node n = stack.back();
        stack.pop_back();
        if (n.ref.type == pdf::kRef && !seen.insert(n.ref.intValue).second) continue;
        const pdf::Obj o = file.Resolve(n.ref);
        if (!o.IsDictionary()) continue;
        // An entry on this node overrides the inherited value; an absent (null) entry keeps the
        // parent's.
        for (auto [key, slot] : {std::pair{"MediaBox", &n.media}, {"CropBox", &n.crop}, {"Rotate", &n.rotate}}) {
            const pdf::Obj v = file.Resolve(o.Get(key));
            if (v.type != pdf::kNull) *slot = v;
        }
        const pdf::Obj kids = file.Resolve(o.Get("Kids"));
        // A node typed Pages, or one with a Kids array, is an inner node. Its kids are pushed in
        // reverse so they pop off the stack in document order.
        if (o.Get("Type").IsName("Pages") || kids.type == pdf::kArray) {
            for (size_t i = kids.Count(); i-- > 0;) stack.push_back({kids.At(i), n.media, n.crop, n.rotate});
            continue;
        }
        // The CropBox is used only when it has four entries, otherwise the MediaBox. If neither
        // does, the size falls back to 612×792 points.
        const pdf::Obj& box = n.crop.Count() == 4 ? n.crop : n.media;
        double w = 612, h = 792;
        if (box.Count() == 4) {
            // abs() lets boxes list their corners in either order.
            w = std::abs(pdf::RealOr(box.At(2), 0) - pdf::RealOr(box.At(0), 0));
            h = std::abs(pdf::RealOr(box.At(3), 0) - pdf::RealOr(box.At(1), 0));
        }
        // Whole quarter turns, normalised to 0..3 even for negative values: -90 gives -1, then (-1
        // + 4) % 4 = 3, an odd count, so the sides swap. 180 gives 2 and no swap; 45 truncates to
        // 0.
        const int64_t turns = ((pdf::NumberOr(n.rotate, 0) / 90) % 4 + 4) % 4;
        if (turns % 2) std::swap(w, h);
        // Points to DIPs: 612×792 points become 816×1056.
        sizes.push_back(PageSizeDips{static_cast<FLOAT>(w * 4 / 3), static_cast<FLOAT>(h * 4 / 3)});
    }
    return sizes;
}

// The job owns one reference on the operation and one on the stream. RunLoad releases both and
// deletes the job.
struct LoadJob {
    LoadOperation* operation;
    IStream* stream;
    std::wstring password;
};

// Reads from the start whatever the stream's position, refuses sizes above 2^30 bytes, and reads
// in pieces of at most 1 MiB. A zero-byte read ends early, and the string shrinks to what arrived.
HRESULT ReadAll(IStream* stream, std::string& bytes) {
    STATSTG st = {};
    HRESULT hr = stream->Stat(&st, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    if (st.cbSize.QuadPart > 0x40000000ULL) return E_OUTOFMEMORY;
    LARGE_INTEGER zero = {};
    hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    bytes.resize(static_cast<size_t>(st.cbSize.QuadPart));
    size_t got = 0;
    while (got < bytes.size()) {
        ULONG n = 0;
        const ULONG want = static_cast<ULONG>(std::min<size_t>(bytes.size() - got, 1 << 20));
        hr = stream->Read(&bytes[got], want, &n);
        if (FAILED(hr)) return hr;
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    return S_OK;
}

HRESULT Load(const std::string& bytes, const std::wstring& password, DocData& data) {
    std::string value;
    // The delay is clamped to 0..60000 ms; a value that is not a number reads as 0.
    if (Marker(bytes, "Delay", &value)) Sleep(static_cast<DWORD>(std::min(60000L, std::max(0L, std::atol(value.c_str())))));
    // Checked before the password markers, so Reject wins when both are present.
    if (Marker(bytes, "Reject")) return kRefused;
    std::wstring wide;
    // The marker value is widened one byte per wchar_t and compared with the given password. A
    // mismatch, including an empty given password, returns before the file is parsed.
    if (Marker(bytes, "Password", &value) && std::wstring(value.begin(), value.end()) != password)
        return kWrongPassword;
    if (Marker(bytes, "PasswordInvalid", &value) && std::wstring(value.begin(), value.end()) != password)
        return kInvalidPassword;
    pdf::File file;
    std::string error;
    // A rebuilt file is refused even though OpenBytes succeeded on it.
    if (!file.OpenBytes(bytes, error, password) || file.rebuilt) return kRefused;
    if (file.encrypted && !file.authorised) return kWrongPassword;
    data.sizes = WalkPages(file);
    // The marker replaces the walked sizes. Pairs are read until one fails to parse, so "612x792
    // 842x595" gives two pages of 816×1056 and about 1122.7×793.3 DIPs. A malformed value gives no
    // pages and is refused just below.
    if (Marker(bytes, "Pages", &value)) {
        data.sizes.clear();
        const char* p = value.c_str();
        double w = 0, h = 0;
        int used = 0;
        while (std::sscanf(p, " %lfx%lf%n", &w, &h, &used) == 2) {
            data.sizes.push_back(PageSizeDips{static_cast<FLOAT>(w * 4 / 3), static_cast<FLOAT>(h * 4 / 3)});
            p += used;
        }
    }
    if (data.sizes.empty()) return kRefused;
    data.white = Marker(bytes, "White");
    // Compared later with the page's zero-based index.
    if (Marker(bytes, "RenderFail", &value)) data.renderFail = std::atol(value.c_str());
    return S_OK;
}

// Runs on a pool thread. Any exception thrown while reading, dumping or parsing becomes
// E_OUTOFMEMORY, and Complete is always called, so every queued load finishes with a status.
DWORD WINAPI RunLoad(void* parameter) {
    LoadJob* job = static_cast<LoadJob*>(parameter);
    ++g_loads;
    HRESULT hr = E_OUTOFMEMORY;
    IPdfDocument* document = nullptr;
    try {
        std::string bytes;
        hr = ReadAll(job->stream, bytes);
        if (SUCCEEDED(hr)) {
            wchar_t dump[MAX_PATH];
            const DWORD n = GetEnvironmentVariableW(L"TAV_STANDIN_DUMP", dump, MAX_PATH);
            // A value that fits gets n < MAX_PATH; a longer one returns the needed size and is
            // skipped. CREATE_ALWAYS means the file holds only the latest load's bytes.
            if (n > 0 && n < MAX_PATH) {
                HANDLE h = CreateFileW(dump, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (h != INVALID_HANDLE_VALUE) {
                    DWORD written = 0;
                    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
                    CloseHandle(h);
                }
            }
            DocData data;
            hr = Load(bytes, job->password, data);
            if (SUCCEEDED(hr)) {
                document = new StandInDocument(std::move(data));
            }
        }
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    // Complete runs before the job releases its operation reference, so the operation is still
    // alive while its handler runs.
    job->operation->Complete(hr, document);
    job->operation->Release();
    job->stream->Release();
    delete job;
    return 0;
}

class Statics final : public Object<IPdfDocumentStatics> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return this->Answer(riid, out, static_cast<IPdfDocumentStatics*>(this),
                            {kIidInspectable, kIidPdfDocumentStatics});
    }
    HRESULT STDMETHODCALLTYPE LoadFromFileAsync(IUnknown*, IAsyncOperationPdfDocument**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LoadFromFileWithPasswordAsync(IUnknown*, HSTRING, IAsyncOperationPdfDocument**) override {
        return E_NOTIMPL;
    }
    // Only stream loads are served; both file loads return E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE LoadFromStreamAsync(IRandomAccessStream* stream, IAsyncOperationPdfDocument** op) override {
        return Start(stream, std::wstring(), op);
    }
    HRESULT STDMETHODCALLTYPE LoadFromStreamWithPasswordAsync(IRandomAccessStream* stream, HSTRING password,
                                                              IAsyncOperationPdfDocument** op) override {
        // A null HSTRING has no buffer and gives an empty password. The explicit length n is used
        // rather than a terminator.
        UINT32 n = 0;
        const wchar_t* text = WindowsGetStringRawBuffer(password, &n);
        return Start(stream, std::wstring(text ? text : L"", text ? n : 0), op);
    }

private:
    HRESULT Start(IRandomAccessStream* stream, std::wstring password, IAsyncOperationPdfDocument** op) {
        if (!stream || !op) return E_POINTER;
        *op = nullptr;
        WrappedStream* wrapped = nullptr;
        // The query returns a reference on the wrapper, and every path below releases it.
        if (FAILED(stream->QueryInterface(kIidStandInStream, reinterpret_cast<void**>(&wrapped))) || !wrapped)
            return E_INVALIDARG;
        LoadOperation* operation = new (std::nothrow) LoadOperation();
        // The job borrows the wrapper's inner pointer. The AddRef below must come before the
        // wrapper is released, since the wrapper's destructor releases that stream.
        LoadJob* job = new (std::nothrow) LoadJob{operation, wrapped->inner, std::move(password)};
        if (!operation || !job) {
            wrapped->Release();
            delete job;
            if (operation) operation->Release();
            return E_OUTOFMEMORY;
        }
        job->stream->AddRef();
        wrapped->Release();
        // The operation now holds two references: the construction one goes to the caller through
        // *op, the other to the job. If queuing fails, both are released along with the stream
        // reference.
        operation->AddRef(); // the job's reference
        if (!QueueUserWorkItem(RunLoad, job, WT_EXECUTEDEFAULT)) {
            job->stream->Release();
            operation->Release();
            operation->Release();
            delete job;
            return E_FAIL;
        }
        *op = operation;
        return S_OK;
    }
};

class Factory final : public Object<IActivationFactoryAbi> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // Each request for the statics interface makes a new Statics object rather than answering
        // with the factory. A null `out` falls through to Answer.
        if (out && IsEqualIID(riid, kIidPdfDocumentStatics)) {
            Statics* s = new (std::nothrow) Statics();
            if (!s) return E_OUTOFMEMORY;
            *out = static_cast<IPdfDocumentStatics*>(s);
            return S_OK;
        }
        return Answer(riid, out, static_cast<IActivationFactoryAbi*>(this), {kIidInspectable, kIidActivationFactory});
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
};

class Renderer final : public ComObject<IPdfRendererNative> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return Answer(riid, out, static_cast<IPdfRendererNative*>(this), {kIidPdfRendererNative});
    }
    HRESULT STDMETHODCALLTYPE RenderPageToSurface(IUnknown*, IDXGISurface*, POINT, PdfRenderParams*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RenderPageToDeviceContext(IUnknown* pageObject, ID2D1DeviceContext* context,
                                                        PdfRenderParams* given) override {
        // Counted before the checks, so failing calls are counted too.
        ++g_renders;
        if (!pageObject || !context) return E_POINTER;
        StandInPage* page = nullptr;
        if (FAILED(pageObject->QueryInterface(kIidStandInPage, reinterpret_cast<void**>(&page))) || !page)
            return E_INVALIDARG;
        // The values are copied before the page reference from QueryInterface is released.
        const UINT32 index = page->index;
        const PageSizeDips size = page->size;
        const bool white = page->data->white;
        const long fail = page->data->renderFail;
        page->Release();
        if (fail >= 0 && static_cast<long>(index) == fail) return E_FAIL;

        // Defaults are a white background, an empty source rectangle and a zero destination size.
        // A given record replaces all of them, background included.
        PdfRenderParams p = {};
        p.BackgroundColor = D2D1::ColorF(1, 1, 1, 1);
        if (given) p = *given;
        D2D1_RECT_F src = p.SourceRect;
        // An empty or inverted source rectangle means the whole page.
        if (src.right <= src.left || src.bottom <= src.top) src = D2D1::RectF(0, 0, size.Width, size.Height);
        // A zero destination side keeps the source size, so one DIP maps to one pixel.
        const float dw = p.DestinationWidth ? static_cast<float>(p.DestinationWidth) : src.right - src.left;
        const float dh = p.DestinationHeight ? static_cast<float>(p.DestinationHeight) : src.bottom - src.top;
        // Scale from source to destination: a whole 816-DIP-wide page drawn 408 wide gives sx =
        // 0.5.
        const float sx = dw / (src.right - src.left), sy = dh / (src.bottom - src.top);

        const D2D1_ANTIALIAS_MODE mode = context->GetAntialiasMode();
        // Aliased drawing gives the squares hard edges; the caller's mode is restored afterwards.
        context->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
        ID2D1SolidColorBrush* brush = nullptr;
        HRESULT hr = context->CreateSolidColorBrush(p.BackgroundColor, &brush);
        if (SUCCEEDED(hr)) {
            context->FillRectangle(D2D1::RectF(0, 0, dw, dh), brush);
            if (!white) {
                // The square spans 12 to 36 DIPs inside each 48-DIP cell: 24 DIPs, or 18 points,
                // centred.
                constexpr float kCell = 48.0f, kInset = 12.0f; // 36 and 9 points in DIPs
                // Covers the source rectangle plus one extra cell per axis, at most 2001 cells per
                // axis. For a whole 816-DIP-wide page, c1 = 816/48 + 1 = 18, so columns 0..18 are
                // drawn, the last one outside the page.
                const long c0 = std::max(0L, static_cast<long>(src.left / kCell));
                const long c1 = std::min(static_cast<long>(src.right / kCell) + 1, c0 + 2000);
                const long r0 = std::max(0L, static_cast<long>(src.top / kCell));
                const long r1 = std::min(static_cast<long>(src.bottom / kCell) + 1, r0 + 2000);
                for (long r = r0; r <= r1; ++r)
                    for (long c = c0; c <= c1; ++c) {
                        // Column 17 gives 272 % 256 = 16 for red; page index 8 gives 256 % 256 = 0
                        // for blue.
                        brush->SetColor(D2D1::ColorF(static_cast<float>((c * 16) % 256) / 255.0f,
                                                     static_cast<float>((r * 16) % 256) / 255.0f,
                                                     static_cast<float>((index * 32) % 256) / 255.0f, 1.0f));
                        const float x = c * kCell + kInset, y = r * kCell + kInset;
                        context->FillRectangle(D2D1::RectF((x - src.left) * sx, (y - src.top) * sy,
                                                           (x + 2 * kInset - src.left) * sx,
                                                           (y + 2 * kInset - src.top) * sy),
                                               brush);
                    }
            }
            brush->Release();
        }
        context->SetAntialiasMode(mode);
        // Returns the brush-creation result; the fills report nothing here.
        return hr;
    }
};

// Points Wine's stub of the stream bridge at WrapStream (an absolute jump written over its first bytes). Factories
// are asked for from several threads at once (previews, printing, the engine): none may go on before the jump is in.
void RedirectStreamBridge() {
    // A function-local static is initialised once, and concurrent callers block until the lambda
    // returns. That blocking is what keeps every factory request waiting until the jump is
    // written.
    static const bool redirected = [] {
        // The library is never freed, so the patched code stays mapped.
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        void* target = shcore ? reinterpret_cast<void*>(GetProcAddress(shcore, "CreateRandomAccessStreamOverStream"))
                              : nullptr;
        // When the export is absent nothing is patched, and the false result is never retried.
        if (!target) return false;
        unsigned char jump[12] = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0}; // mov rax, imm64; jmp rax
        const uint64_t to = reinterpret_cast<uint64_t>(&WrapStream);
        // The target address fills bytes 2..9, the immediate of the mov.
        std::memcpy(jump + 2, &to, 8);
        DWORD old = 0;
        // The bytes are made writable only for the copy, and the previous protection is put back
        // afterwards.
        if (!VirtualProtect(target, sizeof jump, PAGE_EXECUTE_READWRITE, &old)) return false;
        std::memcpy(target, jump, sizeof jump);
        VirtualProtect(target, sizeof jump, old, &old);
        // Makes the processor fetch the new bytes instead of cached old ones.
        FlushInstructionCache(GetCurrentProcess(), target, sizeof jump);
        return true;
    }();
    (void)redirected;
}

} // namespace

extern "C" {

__declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING classId, IActivationFactoryAbi** factory) {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    UINT32 n = 0;
    const wchar_t* name = WindowsGetStringRawBuffer(classId, &n);
    // Any other class id is refused before anything is patched.
    if (!name || std::wstring(name, n) != kPdfDocumentClass) return CLASS_E_CLASSNOTAVAILABLE;
    // Runs before any factory is returned, so stream wraps made through the factory reach
    // WrapStream.
    RedirectStreamBridge();
    *factory = new (std::nothrow) Factory();
    return *factory ? S_OK : E_OUTOFMEMORY;
}

// Never unloaded: the redirected bridge points into this DLL.
__declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

// The device is only checked for null.
__declspec(dllexport) HRESULT WINAPI PdfCreateRenderer(IDXGIDevice* device, IPdfRendererNative** renderer) {
    if (!device || !renderer) return E_POINTER;
    *renderer = new (std::nothrow) Renderer();
    return *renderer ? S_OK : E_OUTOFMEMORY;
}

__declspec(dllexport) void WINAPI StandInCounters(long* loads, long* renders, long* wraps) {
    // Each counter is read separately, so the three values are not one snapshot.
    if (loads) *loads = g_loads;
    if (renders) *renders = g_renders;
    if (wraps) *wraps = g_wraps;
}

__declspec(dllexport) void WINAPI StandInReset() {
    // Loads still running when this is called go on incrementing the counters.
    g_loads = 0;
    g_renders = 0;
    g_wraps = 0;
}

} // extern "C"
