// The background worker of one open paged document: opens it on its own thread, publishes the
// outcome and serves render requests one at a time. The UI thread never waits for it.
#pragma once
#include <windows.h>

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
    bool stop = false;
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
