// The background worker of one open paged document: opens it on its own thread, publishes the
// outcome and serves render requests one at a time. The UI thread never waits for it.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "paged/document.h"

// State shared by the engine thread and the viewer, guarded by `lock` (except `event`, and
// `path`/`password`, which are read-only once the thread runs).
struct EngineShared {
    CRITICAL_SECTION lock;
    HANDLE event = nullptr; // auto-reset; wakes the render loop
    HWND notifyWindow = nullptr;
    std::atomic<bool> stop{false}; // also read without the lock while the document opens
    bool posted = false;
    std::wstring path;
    std::wstring password;
    std::vector<RenderRequest> queue;
    std::vector<RenderResult> results;
    bool loadReady = false;
    LoadResult load;

    EngineShared();
    ~EngineShared();
    EngineShared(const EngineShared&) = delete;
    EngineShared& operator=(const EngineShared&) = delete;
};

// The outcome of opening a paged document on the engine thread, before it is published. The document and the
// renderer are owned by whoever holds the record.
struct OpenedDocument {
    bool ok = false;
    bool needsPassword = false;
    std::wstring errorText;
    Document* document = nullptr;
    Renderer* renderer = nullptr;
};

// The engine's decision for a PDF file: the own reader's document when the renderer counts the same pages, else a
// PlainDoc with the renderer's page sizes; without a renderer a failure, asking for a password when the renderer
// or the own reader says so. The error text stays empty. Runs on a thread in the multithreaded apartment.
void OpenPdf(const std::wstring& path, const std::wstring& password, OpenedDocument& o);

class Engine {
public:
    // Starts the engine thread for path; null when the thread cannot be started.
    static std::shared_ptr<Engine> Start(HWND window, const std::wstring& path, const std::wstring& password);
    ~Engine();
    // Raises the stop flag, forgets the window and drops pending work; never waits for the thread.
    void Stop();

    // The page view's side, each a short section under the lock.
    // Clears the posted flag and moves the load outcome out once; false when none is ready.
    bool TakeLoadResult(LoadResult& out);
    // Clears the posted flag and moves every finished result out.
    void TakeResults(std::vector<RenderResult>& out);
    // Replaces the queue as a whole and wakes the thread.
    void ReplaceQueue(std::vector<RenderRequest> requests);

    std::shared_ptr<EngineShared> shared;
};
