/*
 * Drives a real Viewer in tests without an engine thread. The constructor builds a host window
 * whose procedure records position reports into one global store, then creates the Viewer and
 * gives it a fresh engine share. Load and Serve play the engine's side: they write the document or
 * render results into EngineShared under its lock, then call OnWorkerNotify so the viewer takes
 * them up. Queue copies pending requests under the same lock. Every harness shares the one store,
 * and each constructor clears it.
 */
#include "tests/pageview/pageview_support.h"

#include "paged/bitmaps.h"
#include "shell/module.h"

namespace pvtest {

namespace {

std::vector<Report>* g_reports = nullptr;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only WM_COMMAND with high word 0xFFFE is recorded, and only while g_reports is set; the
    // destructor clears it first, so messages during teardown fall through to DefWindowProcW.
    if (message == WM_COMMAND && HIWORD(wParam) == 0xFFFE && g_reports) {
        g_reports->push_back(Report{wParam, lParam});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::vector<Report> g_reportStore;

} // namespace

bool FakeRenderer::Render(const RenderRequest& q, RenderResult& out) {
    log.push_back(q);
    if (fail) return false;
    const int w = q.clipRight - q.clipLeft, h = q.clipBottom - q.clipTop;
    if (!CreateTopDownDib(w, h, out)) return false;
    auto* p = static_cast<uint32_t*>(out.pixels);
    // Each pixel is 0x00102030 plus the page number, so paint tests can tell pages apart as
    // RGB(0x10, 0x20, 0x30 + p).
    for (size_t i = 0; i < size_t(w) * h; ++i) p[i] = 0x00102030u + static_cast<uint32_t>(q.page);
    out.Describe(q);
    return true;
}

Harness::Harness(int width, int height) {
    g_module = GetModuleHandleW(nullptr);
    RegisterWindowClasses();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostProc;
    wc.hInstance = g_module;
    wc.lpszClassName = L"PageviewTestLister";
    RegisterClassExW(&wc);
    RECT r = {0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    host = CreateWindowExW(0, L"PageviewTestLister", L"lister", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, g_module, nullptr);
    ShowWindow(host, SW_SHOWNOACTIVATE);
    g_reportStore.clear();
    g_reports = &g_reportStore;
    auto made = std::make_unique<Viewer>();
    // On failure v stays null, which the tests' ASSERT_TRUE(h.v) catches, and no engine is set up.
    if (!made->Initialize(host, 0)) {
        if (made->mainWindow) DestroyWindow(made->mainWindow);
        return;
    }
    // v keeps a raw pointer taken before ownership is handed to the window.
    v = made.get();
    HandViewerToWindow(made);
    // Known settings, whatever the settings file beside the test says.
    v->ZoomMode = 0;
    v->Zoom = 100;
    v->SinglePage = false;
    v->DarkPages = true;
    v->KeepImages = false;
    v->DarkInvert = false;
    v->RememberPage = false;
    v->theme.dark = false;
    // A thread-less engine: nothing drains its queue except Serve.
    v->engine = std::make_shared<Engine>();
    v->engine->shared = std::make_shared<EngineShared>();
}

Harness::~Harness() {
    g_reports = nullptr;
    if (host) DestroyWindow(host); // the main window's end frees the Viewer
    Pump();
}

void Harness::Load(FakeDoc* doc) {
    EngineShared& s = *v->engine->shared;
    EnterCriticalSection(&s.lock);
    s.load.ok = true;
    s.load.document = doc;
    s.loadReady = true;
    LeaveCriticalSection(&s.lock);
    v->OnWorkerNotify();
}

std::vector<RenderRequest> Harness::Queue() {
    if (!v->engine) return {};
    EngineShared& s = *v->engine->shared;
    EnterCriticalSection(&s.lock);
    std::vector<RenderRequest> q = s.queue;
    LeaveCriticalSection(&s.lock);
    return q;
}

int Harness::Serve() {
    if (!v->engine) return 0;
    EngineShared& s = *v->engine->shared;
    int n = 0;
    for (;;) {
        EnterCriticalSection(&s.lock);
        if (s.queue.empty()) {
            LeaveCriticalSection(&s.lock);
            break;
        }
        RenderRequest q = s.queue.front();
        // Requests are served front first, and the lock is dropped while rendering, as a worker
        // thread would do.
        s.queue.erase(s.queue.begin());
        LeaveCriticalSection(&s.lock);
        RenderResult r;
        // A failed render still delivers a described result without a bitmap, which the viewer
        // caches as a failure.
        if (!renderer.Render(q, r)) r.Describe(q); // a marker, as the engine makes it
        EnterCriticalSection(&s.lock);
        s.results.push_back(std::move(r));
        LeaveCriticalSection(&s.lock);
        ++n;
    }
    // One notification after the loop, so all results arrive in a single batch; it is sent even
    // when nothing was served.
    v->OnWorkerNotify();
    return n;
}

void Harness::Resize(int width, int height) {
    RECT r = {0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(host, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    // The host window has a minimum size; the plug-in's window takes the exact size asked for.
    MoveWindow(v->mainWindow, 0, 0, width, height, TRUE);
}

SIZE Harness::Client() const {
    RECT rc = {};
    GetClientRect(v->viewWindow, &rc);
    return SIZE{rc.right, rc.bottom};
}

void Harness::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Timer messages are dropped, so delayed viewer work never runs during a pump.
        if (msg.message == WM_TIMER) continue; // timers of the viewer are not under test here
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::vector<Report> Harness::Reports() {
    // Pumping first lets posted reports reach HostProc; the copy returned keeps earlier indices
    // valid across later calls.
    Pump();
    return g_reportStore;
}

std::vector<PageSize> Sizes(std::initializer_list<std::pair<float, float>> list) {
    std::vector<PageSize> out;
    for (auto [w, h] : list) out.push_back(PageSize{w, h});
    return out;
}

} // namespace pvtest
