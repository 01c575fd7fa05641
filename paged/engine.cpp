/*
 * Runs the opening of a document and the rendering of its pages on one background thread, and
 * passes the outcomes back to a window. Engine::Start gives the thread its own shared reference to
 * an EngineShared, whose lock guards the load record, the request queue, the results and the stop
 * and posted flags. The worker opens the file and publishes the load result. After that it renders
 * the queued requests each time the event is set, and after each publication it posts a message;
 * the window answers it with TakeLoadResult or TakeResults. ReplaceQueue swaps in new requests,
 * and Stop ends the worker without waiting for it.
 */
#include "paged/engine.h"

#include <objbase.h>

#include <new>
#include <utility>

#include "comic/comicdoc.h"
#include "pdf/pdfdocument.h"
#include "pdf/pdfrender.h"
#include "paged/bitmaps.h"
#include "shell/detect.h"
#include "shell/module.h"

EngineShared::EngineShared() {
    InitializeCriticalSection(&lock);
    // The event is auto-reset, so several SetEvent calls made before the worker waits collapse
    // into one wake. That is enough, because the worker drains the whole queue on each wake.
    event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

EngineShared::~EngineShared() {
    // The results' bitmaps and an untaken document go with their records.
    if (event) CloseHandle(event);
    DeleteCriticalSection(&lock);
}

namespace {

using SharedRef = std::shared_ptr<EngineShared>;

struct Locked {
    explicit Locked(EngineShared& s) : s_(s) { EnterCriticalSection(&s_.lock); }
    ~Locked() { LeaveCriticalSection(&s_.lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    EngineShared& s_;
};

// Under the lock: at most one WM_APP+41 outstanding; a failed post is tried again next time.
void ApplyPostRule(EngineShared& s) {
    if (s.notifyWindow && !s.posted) s.posted = PostMessageW(s.notifyWindow, kMsgEngineResult, 0, 0) != FALSE;
}

void OpenComicFile(const std::wstring& path, const std::atomic<bool>& stop, OpenedDocument& o) {
    Document* doc = nullptr;
    Renderer* render = nullptr;
    std::wstring error;
    if (OpenComic(path, doc, render, error, &stop)) {
        o.ok = true;
        o.document = doc;
        o.renderer = render;
    } else {
        delete doc;
        delete render;
        o.errorText = std::move(error);
    }
}

} // namespace

void OpenPdf(const std::wstring& path, const std::wstring& password, OpenedDocument& o) {
    o.ok = false;
    o.needsPassword = false;
    bool ownNeedsPassword = false;
    std::unique_ptr<Document> own = OpenPdfDocument(path, password, ownNeedsPassword);
    std::vector<PageSize> sizes;
    bool renderNeedsPassword = false;
    // sizes is passed only when the own parser gave no document; otherwise the own sizes are kept
    // or re-read from the renderer below.
    std::unique_ptr<PdfRender> render = CreatePdfRender(path, password, own ? nullptr : &sizes, renderNeedsPassword);
    if (!render) {
        o.needsPassword = renderNeedsPassword || ownNeedsPassword;
        return;
    }
    const int count = PdfRender::PageCount(render.get());
    std::unique_ptr<Document> chosen;
    // The own document is kept only when both agree on the page count. With 10 pages against the
    // renderer's 12, it is dropped and the 12 sizes are read into a PlainDoc. With no match and a
    // count of 0 or less, there is no document and ok stays false.
    if (own && count == static_cast<int>(own->pageSizes.size())) {
        chosen = std::move(own);
    } else if (count > 0) {
        if (own) {
            own.reset();
            sizes.clear();
            sizes.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) sizes.push_back(render->GetPageSize(i));
        }
        auto plain = std::make_unique<PlainDoc>();
        plain->pageSizes = std::move(sizes);
        chosen = std::move(plain);
    }
    o.ok = chosen && !chosen->pageSizes.empty();
    o.document = chosen.release();
    o.renderer = render.release();
}

namespace {

void OpenDocument(const std::wstring& path, const std::wstring& password, const std::atomic<bool>& stop,
                  OpenedDocument& o) {
    try {
        const FileKind kind = DetectFileKind(path);
        if (kind == KindPdf)
            OpenPdf(path, password, o);
        else if (kind == KindComic)
            OpenComicFile(path, stop, o);
        // Any other kind: the file changed since it was detected; a failure with the generic text.
        if (o.ok && (!o.document || o.document->pageSizes.empty())) o.ok = false;
    } catch (...) {
        // An exception also drops any error text, so this failure shows the generic text.
        o.ok = false;
        o.needsPassword = false;
        o.errorText.clear();
    }
    if (!o.ok) {
        delete o.document;
        o.document = nullptr;
        delete o.renderer;
        o.renderer = nullptr;
    }
}

void RunEngineWorker(EngineShared& s) {
    OpenedDocument o;
    OpenDocument(s.path, s.password, s.stop, o);

    {
        Locked lock(s);
        // Stop may have come during the open. Then the document is freed below instead of
        // published, and the renderer enters the loop, where the event set by Stop makes it leave
        // at once.
        if (s.stop) {
            // Nobody waits for this outcome any more.
            o.ok = false;
        } else {
            s.load.ok = o.ok;
            s.load.needsPassword = o.needsPassword;
            s.load.errorText.swap(o.errorText);
            delete s.load.document;
            s.load.document = o.document;
            o.document = nullptr;
            s.loadReady = true;
            ApplyPostRule(s);
        }
    }
    delete o.document;
    o.document = nullptr;

    Renderer* renderer = o.renderer;
    if (renderer) {
        for (bool running = true; running;) {
            // The lock is held only to take a request or to publish a result, never while
            // rendering. Requests are taken oldest first.
            WaitForSingleObject(s.event, INFINITE);
            for (;;) {
                RenderRequest request;
                {
                    Locked lock(s);
                    if (s.stop) {
                        running = false;
                        break;
                    }
                    if (s.queue.empty()) break;
                    try {
                        request = std::move(s.queue.front());
                        s.queue.erase(s.queue.begin());
                    } catch (...) {
                        s.queue.clear();
                        break;
                    }
                }
                RenderResult result;
                bool rendered = false;
                try {
                    rendered = RenderPageRotated(*renderer, request, result);
                } catch (...) {
                    rendered = false;
                }
                if (!rendered || !result.bitmap) {
                    // A marker: the page view learns that this request, in its colour mode, has no bitmap.
                    result.Reset();
                    result.Describe(request);
                }
                result.useStamp = 0;
                Locked lock(s);
                if (s.stop) {
                    running = false;
                    break; // the result's bitmap goes with it
                }
                try {
                    s.results.push_back(std::move(result));
                } catch (...) {
                    // Out of memory: the result is dropped; the page view may ask again.
                }
                ApplyPostRule(s);
            }
        }
        try {
            delete renderer;
        } catch (...) {
        }
    }
}

DWORD WINAPI EngineThreadProc(void* parameter) {
    HMODULE module = nullptr;
    // Only the handle is looked up here. The module reference that Start took is released by
    // FreeLibraryAndExitThread, so the code stays loaded until this thread ends.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&EngineThreadProc), &module);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        SharedRef* ref = static_cast<SharedRef*>(parameter);
        try {
            RunEngineWorker(**ref);
        } catch (...) {
        }
        // Dropping the thread's reference frees the EngineShared if Stop already dropped the
        // Engine's reference. This must happen before the module is freed, since the destructor
        // runs from the module's code.
        delete ref;
    }
    if (SUCCEEDED(com)) CoUninitialize();
    // This call never returns; the return below only satisfies the signature.
    FreeLibraryAndExitThread(module, 0);
    return 0;
}

} // namespace

std::shared_ptr<Engine> Engine::Start(HWND window, const std::wstring& path, const std::wstring& password) {
    std::shared_ptr<Engine> engine;
    SharedRef* threadRef = nullptr;
    try {
        auto shared = std::make_shared<EngineShared>();
        if (!shared->event) return nullptr;
        shared->notifyWindow = window;
        shared->path = path;
        shared->password = password;
        engine = std::make_shared<Engine>();
        engine->shared = shared;
        // The heap copy of the shared pointer, deleted by EngineThreadProc, keeps EngineShared
        // alive for the worker after Stop.
        threadRef = new SharedRef(shared);
    } catch (...) {
        return nullptr;
    }
    HMODULE module = nullptr;
    // Without the UNCHANGED flag this call adds a module reference, so the module cannot be
    // unloaded while the thread runs.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&EngineThreadProc),
                            &module)) {
        // shared is reset so that the Stop run by the destructor, when engine is dropped on
        // return, does nothing.
        delete threadRef;
        engine->shared.reset();
        return nullptr;
    }
    HANDLE thread = CreateThread(nullptr, 0, EngineThreadProc, threadRef, 0, nullptr);
    if (!thread) {
        delete threadRef;
        FreeLibrary(module);
        engine->shared.reset();
        return nullptr;
    }
    // The handle is closed at once because the thread is never joined; Stop only signals it.
    SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
    CloseHandle(thread);
    return engine;
}

Engine::~Engine() { Stop(); }

void Engine::Stop() {
    if (!shared) return;
    {
        Locked lock(*shared);
        shared->stop = true;
        // No window is posted to after this, and pending requests and finished results are
        // dropped. The worker sees stop at its next lock.
        shared->notifyWindow = nullptr;
        shared->queue.clear();
        shared->results.clear(); // deletes their bitmaps
    }
    SetEvent(shared->event);
    shared.reset();
}

bool Engine::TakeLoadResult(LoadResult& out) {
    if (!shared) return false;
    Locked lock(*shared);
    // Clearing posted lets the next publication post a new message, even when nothing is ready
    // now.
    shared->posted = false;
    if (!shared->loadReady) return false;
    shared->loadReady = false;
    LoadResult& in = shared->load;
    out.ok = in.ok;
    out.needsPassword = in.needsPassword;
    out.errorText.swap(in.errorText);
    in.errorText.clear();
    delete out.document;
    out.document = in.document;
    in.document = nullptr;
    return true;
}

void Engine::TakeResults(std::vector<RenderResult>& out) {
    if (!shared) return;
    Locked lock(*shared);
    shared->posted = false;
    if (out.empty()) {
        out.swap(shared->results);
    } else {
        try {
            // Reserving first means no push_back below can throw and leave the results half moved.
            out.reserve(out.size() + shared->results.size());
        } catch (...) {
            return; // results stay for the next call
        }
        for (RenderResult& r : shared->results) out.push_back(std::move(r));
    }
    shared->results.clear();
}

void Engine::ReplaceQueue(std::vector<RenderRequest> requests) {
    if (!shared) return;
    {
        Locked lock(*shared);
        // The old pending requests come back in requests and are freed on return, after the lock
        // is released. A request already being rendered still completes.
        shared->queue.swap(requests);
    }
    SetEvent(shared->event);
}
