// Declarations of the Windows PDF API (Windows.Data.Pdf and its Direct2D interop) and of the stream bridge in
// shcore.dll, which the installed mingw-w64 headers lack. Layouts, slot orders and identifiers are the documented
// ones; only what the renderer (and the test stand-in of the API) use is declared. Every function here is looked
// up at run time: the plug-in imports nothing newer than Windows 7.
#pragma once
#include <windows.h>
#include <d2d1_1.h>
#include <dxgi.h>
#include <hstring.h>
#include <inspectable.h>
#include <objidl.h>

#include <atomic>
#include <cstddef>
#include <initializer_list>

namespace winpdf {

// Identifiers.
constexpr GUID kIidPdfDocumentStatics = {0x433a0b5f, 0xc007, 0x4788, {0x90, 0xf2, 0x08, 0x14, 0x3d, 0x92, 0x25, 0x99}};
// Each identifier must match the documented value exactly. QueryInterface and activation compare
// them byte for byte, and a mismatch fails with E_NOINTERFACE.
constexpr GUID kIidPdfDocument = {0xac7ebedd, 0x80fa, 0x4089, {0x84, 0x6e, 0x81, 0xb7, 0x7f, 0xf5, 0xa8, 0x6c}};
constexpr GUID kIidPdfPage = {0x9db4b0c8, 0x5320, 0x4cfc, {0xad, 0x76, 0x49, 0x3f, 0xda, 0xd0, 0xe5, 0x94}};
constexpr GUID kIidAsyncOperationPdfDocument = {
    0xd6b166ec, 0x099a, 0x5ee2, {0xad, 0x2e, 0xf4, 0xc8, 0x86, 0x14, 0xaa, 0xbb}};
constexpr GUID kIidAsyncCompletedHandlerPdfDocument = {
    0x8d4950b3, 0x629d, 0x5d7d, {0x84, 0xcc, 0x04, 0xc0, 0xdc, 0xf7, 0x94, 0x2b}};
constexpr GUID kIidAsyncInfo = {0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIidActivationFactory = {0x00000035, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// An object answering this identifier declares that it may be called from any apartment.
constexpr GUID kIidAgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
constexpr GUID kIidInspectable = {0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
constexpr GUID kIidRandomAccessStream = {0x905a0fe1, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
constexpr GUID kIidPdfRendererNative = {0x7d9dcd91, 0xd277, 0x4947, {0x85, 0x27, 0x07, 0xa0, 0xda, 0xed, 0xa9, 0x4a}};

// The runtime class name, turned into an HSTRING for RoGetActivationFactory.
constexpr wchar_t kPdfDocumentClass[] = L"Windows.Data.Pdf.PdfDocument";

// Error codes of the loader for a missing or wrong password.
constexpr HRESULT kWrongPassword = static_cast<HRESULT>(0x8007052B);   // ERROR_WRONG_PASSWORD
// Both are Win32 codes wrapped as HRESULTs: the failure bit and facility 7 give the 0x8007 prefix.
constexpr HRESULT kInvalidPassword = static_cast<HRESULT>(0x80070056); // ERROR_INVALID_PASSWORD

// The values of the status passed to Invoke and returned by get_Status.
enum AsyncState : int { kAsyncStarted = 0, kAsyncCompleted = 1, kAsyncCanceled = 2, kAsyncError = 3 };

// The page size in device-independent pixels, as filled in by get_Size.
struct PageSizeDips {
    FLOAT Width;
    FLOAT Height;
};

// Windows.Storage.Streams.IRandomAccessStream: only handed from the bridge to the loader.
struct IRandomAccessStream : public IInspectable {};

// Declaration order is slot order after IInspectable's methods. Adding or moving a method shifts
// every later slot and calls the wrong function.
struct IPdfPage : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RenderToStreamAsync(IRandomAccessStream* stream, IUnknown** action) = 0;
    virtual HRESULT STDMETHODCALLTYPE RenderWithOptionsToStreamAsync(IRandomAccessStream* stream, IUnknown* options,
                                                                    IUnknown** action) = 0;
    virtual HRESULT STDMETHODCALLTYPE PreparePageAsync(IUnknown** action) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Index(UINT32* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(PageSizeDips* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Dimensions(IUnknown** dimensions) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Rotation(int* rotation) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PreferredZoom(FLOAT* zoom) = 0;
};

// The boolean goes through the ABI as one byte, hence unsigned char.
struct IPdfDocument : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetPage(UINT32 index, IPdfPage** page) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PageCount(UINT32* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsPasswordProtected(unsigned char* value) = 0;
};

// Declared ahead because the handler and the operation refer to each other.
struct IAsyncOperationPdfDocument;

// AsyncOperationCompletedHandler<PdfDocument>: a delegate, derived from IUnknown.
struct IAsyncCompletedHandlerPdfDocument : public IUnknown {
    // The status is one of the AsyncState values.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperationPdfDocument* operation, int status) = 0;
};

struct IAsyncOperationPdfDocument : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IAsyncCompletedHandlerPdfDocument* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IAsyncCompletedHandlerPdfDocument** handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults(IPdfDocument** document) = 0;
};

// IAsyncInfo's slots, reached by QueryInterface on an operation with kIidAsyncInfo. Its status and
// error code explain a failed or canceled load.
struct IAsyncInfoAbi : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(int* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) = 0;
    virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// The factory interface obtained for kPdfDocumentClass. The password variants take the password as
// an HSTRING.
struct IPdfDocumentStatics : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadFromFileAsync(IUnknown* file, IAsyncOperationPdfDocument** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadFromFileWithPasswordAsync(IUnknown* file, HSTRING password,
                                                                    IAsyncOperationPdfDocument** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadFromStreamAsync(IRandomAccessStream* stream,
                                                          IAsyncOperationPdfDocument** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadFromStreamWithPasswordAsync(IRandomAccessStream* stream, HSTRING password,
                                                                      IAsyncOperationPdfDocument** operation) = 0;
};

// One slot after IInspectable's; declared so the factory's layout is complete.
struct IActivationFactoryAbi : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) = 0;
};

// PDF_RENDER_PARAMS: natural alignment, 44 bytes in both builds.
struct PdfRenderParams {
    D2D1_RECT_F SourceRect;
    UINT32 DestinationWidth;
    UINT32 DestinationHeight;
    D2D1_COLOR_F BackgroundColor;
    BOOLEAN IgnoreHighContrast;
};
// The offsets follow from natural alignment. The rectangle is four floats (16 bytes), the two
// UINT32s end at 24, and the colour's four floats end at 40. The one-byte BOOLEAN is then padded
// to the 4-byte alignment, giving 44.
static_assert(offsetof(PdfRenderParams, DestinationWidth) == 16);
static_assert(offsetof(PdfRenderParams, DestinationHeight) == 20);
static_assert(offsetof(PdfRenderParams, BackgroundColor) == 24);
static_assert(offsetof(PdfRenderParams, IgnoreHighContrast) == 40);
static_assert(sizeof(PdfRenderParams) == 44);

// Created by PdfCreateRenderer over a DXGI device. The page is passed as IUnknown, and the
// parameters decide the source rectangle, output size and background.
struct IPdfRendererNative : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RenderPageToSurface(IUnknown* page, IDXGISurface* surface, POINT offset,
                                                          PdfRenderParams* params) = 0;
    virtual HRESULT STDMETHODCALLTYPE RenderPageToDeviceContext(IUnknown* page, ID2D1DeviceContext* context,
                                                                PdfRenderParams* params) = 0;
};

// BSOS_OPTIONS of the stream bridge.
constexpr int kBsosDefault = 0;

// Functions found at run time.
using CreateRandomAccessStreamOverStreamFn = HRESULT(WINAPI*)(IStream* stream, int options, REFIID riid,
                                                               void** out);
using PdfCreateRendererFn = HRESULT(WINAPI*)(IDXGIDevice* device, IPdfRendererNative** renderer);
using RoGetActivationFactoryFn = HRESULT(WINAPI*)(HSTRING classId, REFIID riid, void** factory);
using WindowsCreateStringFn = HRESULT(WINAPI*)(const wchar_t* text, UINT32 length, HSTRING* string);
using WindowsDeleteStringFn = HRESULT(WINAPI*)(HSTRING string);
using WindowsGetStringRawBufferFn = const wchar_t*(WINAPI*)(HSTRING string, UINT32* length);

// Reference counting of a small COM object implementing `Interface`: starts at one, deletes itself at zero.
template <typename Interface> class ComObject : public Interface {
public:
    // An atomic count, so AddRef and Release may run on different threads.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // Returns the value from the decrement rather than reading refs_, because the object may
    // already be deleted.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    // Protected and virtual: deletion happens only through Release, and the derived destructor
    // runs.
    virtual ~ComObject() = default;
    // QueryInterface's answer: `self` (reference added) for IUnknown and each of `iids`, else E_NOINTERFACE.
    HRESULT Answer(REFIID riid, void** out, void* self, std::initializer_list<GUID> iids) {
        // A null out pointer is refused without writing anything.
        if (!out) return E_POINTER;
        bool known = IsEqualIID(riid, IID_IUnknown);
        for (const GUID& iid : iids) known = known || IsEqualIID(riid, iid);
        if (!known) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = self;
        AddRef();
        return S_OK;
    }

private:
    // Starts at one, so the creator owns the first reference and its Release deletes the object.
    std::atomic<ULONG> refs_{1};
};

} // namespace winpdf
