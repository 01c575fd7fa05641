// Preview bitmaps for the host's thumbnails: the first page of a PDF or comic, or the cover of an
// e-book or Office document, fitted into a box, made on a thread of its own that is waited for at
// most 20 seconds. A thread given up on finishes by itself and throws its late bitmap away.
#include "shell/preview.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "comic/comicdoc.h"
#include "office/officebook.h"
#include "paged/document.h"
#include "pdf/pdfrender.h"
#include "readers/epub.h"
#include "readers/fb2.h"
#include "readers/mobi.h"
#include "shell/detect.h"

namespace {

constexpr DWORD kPreviewWaitMs = 20000;

// Shared by the export and its thread: each holds one reference; the last to let go frees it. The
// lock decides the bitmap's owner: the export takes it, or the thread deletes it once abandoned.
struct ThumbnailRequest {
    std::wstring path;
    int width = 0;
    int height = 0;
    HBITMAP result = nullptr;
    HMODULE module = nullptr;
    std::mutex lock;
    bool abandoned = false;
    std::atomic<int> references{2};

    void Release() {
        if (references.fetch_sub(1) == 1) delete this;
    }
};

// Detaches the bitmap of a render result.
HBITMAP TakeBitmap(RenderResult& result) {
    HBITMAP bitmap = result.bitmap;
    result.bitmap = nullptr;
    result.pixels = nullptr;
    return bitmap;
}

HBITMAP FirstPage(FileKind kind, const std::wstring& path, int width, int height) {
    std::unique_ptr<Renderer> renderer;
    float w = 0, h = 0;
    if (kind == KindPdf) {
        bool needsPassword = false;
        std::unique_ptr<PdfRender> pdf = CreatePdfRender(path, std::wstring(), nullptr, needsPassword);
        if (!pdf || PdfRender::PageCount(pdf.get()) <= 0) return nullptr;
        const PageSize size = pdf->GetPageSize(0);
        w = size.width;
        h = size.height;
        renderer = std::move(pdf);
    } else {
        Document* doc = nullptr;
        Renderer* render = nullptr;
        std::wstring error;
        w = 612;
        h = 792;
        if (OpenComic(path, doc, render, error) && doc && !doc->pageSizes.empty()) {
            w = doc->pageSizes[0].width;
            h = doc->pageSizes[0].height;
        }
        delete doc; // only the renderer is kept
        renderer.reset(render);
    }
    if (!renderer || !(w > 0) || !(h > 0)) return nullptr;
    const float s = std::min(static_cast<float>(height) / h, static_cast<float>(width) / w);
    const int pw = std::max(1, static_cast<int>(static_cast<double>(w) * s + 0.5));
    const int ph = std::max(1, static_cast<int>(static_cast<double>(h) * s + 0.5));
    RenderResult result;
    if (!renderer->Render(RenderRequest::WholePage(0, pw, ph), result)) return nullptr;
    return TakeBitmap(result); // the renderer goes on this thread, which made it
}

HBITMAP Cover(FileKind kind, const std::wstring& path, int width, int height) {
    std::string bytes;
    RenderResult result;
    if (!ReadCoverBytes(kind, path, bytes) || !DecodeImageFitted(bytes, width, height, result)) return nullptr;
    return TakeBitmap(result);
}

DWORD WINAPI ThumbnailThread(LPVOID parameter) {
    auto* request = static_cast<ThumbnailRequest*>(parameter);
    const HMODULE module = request->module;
    HBITMAP bitmap = nullptr;
    try {
        bitmap = MakePreviewBitmapHere(request->path, request->width, request->height);
    } catch (...) {
        bitmap = nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(request->lock);
        if (request->abandoned) {
            if (bitmap) DeleteObject(bitmap);
        } else {
            request->result = bitmap;
        }
    }
    request->Release();
    FreeLibraryAndExitThread(module, 0);
}

} // namespace

bool ReadCoverBytes(FileKind kind, const std::wstring& path, std::string& bytes) {
    bool found = false;
    try {
        switch (kind) {
        case KindEpub: found = GetEpubCover(path, bytes); break;
        case KindFb2: found = GetFb2Cover(path, bytes); break;
        case KindMobi: found = GetMobiCover(path, bytes); break;
        case KindOffice: found = GetOfficeThumbnail(path, bytes); break;
        default: break;
        }
    } catch (...) {
        return false;
    }
    return found && !bytes.empty();
}

HBITMAP MakePreviewBitmapHere(const std::wstring& path, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    width = std::min(width, kMaxPreviewSide);
    height = std::min(height, kMaxPreviewSide);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com)) return nullptr;
    HBITMAP bitmap = nullptr;
    try {
        const FileKind kind = DetectFileKind(path);
        if (kind == KindPdf || kind == KindComic) bitmap = FirstPage(kind, path, width, height);
        else if (kind >= KindEpub && kind <= KindOffice) bitmap = Cover(kind, path, width, height);
    } catch (...) {
        if (bitmap) DeleteObject(bitmap);
        bitmap = nullptr;
    }
    CoUninitialize();
    return bitmap;
}

HBITMAP MakePreviewBitmap(const std::wstring& path, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* request = new (std::nothrow) ThumbnailRequest;
    if (!request) return nullptr;
    try {
        request->path = path;
    } catch (...) {
        delete request;
        return nullptr;
    }
    request->width = width;
    request->height = height;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThumbnailThread),
                            &request->module)) {
        delete request;
        return nullptr;
    }
    HANDLE thread = CreateThread(nullptr, 0, ThumbnailThread, request, 0, nullptr);
    if (!thread) {
        FreeLibrary(request->module);
        delete request; // neither side holds it any more
        return nullptr;
    }
    const DWORD waited = WaitForSingleObject(thread, kPreviewWaitMs);
    CloseHandle(thread);
    HBITMAP bitmap = nullptr;
    {
        std::lock_guard<std::mutex> hold(request->lock);
        if (waited == WAIT_OBJECT_0) {
            bitmap = request->result;
            request->result = nullptr;
        } else {
            request->abandoned = true; // the thread deletes what it still makes
        }
    }
    request->Release();
    return bitmap;
}
