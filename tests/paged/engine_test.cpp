// The page engine: the load outcome, render results and the single outstanding notification.
#include <gtest/gtest.h>
#include <objbase.h>

#include "comic/archive.h"
#include "paged/engine.h"
#include "shell/module.h"
#include "tests/comic/builders.h"
#include "tests/support/testutil.h"

namespace {

struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
};

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

struct Sink {
    HWND window = nullptr;
    Sink() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TavPagedTestSink";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }
    ~Sink() { DestroyWindow(window); }
    // Waits for one notification; false after the time-out.
    bool Wait(DWORD ms = 20000) {
        const DWORD until = GetTickCount() + ms;
        MSG msg;
        while (GetTickCount() < until) {
            if (PeekMessageW(&msg, window, kMsgEngineResult, kMsgEngineResult, PM_REMOVE)) return true;
            Sleep(5);
        }
        return false;
    }
    int Count() {
        int n = 0;
        MSG msg;
        while (PeekMessageW(&msg, window, kMsgEngineResult, kMsgEngineResult, PM_REMOVE)) ++n;
        return n;
    }
};

size_t ResultsWaiting(Engine& e) {
    EnterCriticalSection(&e.shared->lock);
    const size_t n = e.shared->results.size();
    LeaveCriticalSection(&e.shared->lock);
    return n;
}

TEST(PageEngine, OneNotificationForFiftyResultsWhileTheWindowIsBusy) {
    Com com;
    testutil::TempDir dir;
    const std::wstring path =
        dir.Write(L"c.cbt", builders::Tar({{"1.png", builders::SolidPng(64, 48, 0xFF336699u)}}));
    Sink sink;
    auto engine = Engine::Start(sink.window, path, L"");
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(sink.Wait());
    LoadResult load;
    ASSERT_TRUE(engine->TakeLoadResult(load));
    ASSERT_TRUE(load.ok);
    ASSERT_NE(load.document, nullptr);
    EXPECT_EQ(load.document->kindLabel, L"CBT");
    EXPECT_EQ(load.document->pageSizes.size(), 1u);
    LoadResult again;
    EXPECT_FALSE(engine->TakeLoadResult(again)); // taken once

    std::vector<RenderRequest> queue;
    for (int i = 0; i < 50; ++i) {
        RenderRequest r;
        r.pageWidth = 64;
        r.pageHeight = 48;
        r.clipLeft = i % 60;
        r.clipRight = r.clipLeft + 4;
        r.clipBottom = 8;
        r.zoomKey = 1000 + i;
        queue.push_back(r);
    }
    engine->ReplaceQueue(queue);
    // The window does not look at its queue until all fifty are done.
    const DWORD until = GetTickCount() + 30000;
    while (ResultsWaiting(*engine) < 50 && GetTickCount() < until) Sleep(10);
    ASSERT_EQ(ResultsWaiting(*engine), 50u);
    EXPECT_EQ(sink.Count(), 1);
    std::vector<RenderResult> results;
    engine->TakeResults(results);
    ASSERT_EQ(results.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(results[i].zoomKey, 1000 + i); // served front first
        ASSERT_NE(results[i].bitmap, nullptr);
        EXPECT_EQ(static_cast<const uint32_t*>(results[i].pixels)[0], 0xFF336699u);
    }

    // A request that cannot be rendered comes back as a marker without a bitmap, in the request's
    // colour mode; and after the results were taken, the next one is notified again.
    RenderRequest bad;
    bad.page = 7;
    bad.zoomKey = 77;
    bad.rotation = 1;
    bad.pageWidth = bad.clipRight = 10;
    bad.pageHeight = bad.clipBottom = 10;
    bad.dark = true;
    bad.keepImages = true;
    engine->ReplaceQueue({bad});
    ASSERT_TRUE(sink.Wait());
    results.clear();
    engine->TakeResults(results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].bitmap, nullptr);
    EXPECT_EQ(results[0].page, 7);
    EXPECT_EQ(results[0].zoomKey, 77);
    EXPECT_EQ(results[0].rotation, 1);
    EXPECT_TRUE(results[0].dark);
    EXPECT_TRUE(results[0].keepImages);
    EXPECT_FALSE(results[0].invert);

    engine->Stop();
    EXPECT_EQ(engine->shared, nullptr);
    engine->Stop(); // twice is harmless
    EXPECT_FALSE(engine->TakeLoadResult(again));
    engine->ReplaceQueue({bad});
}

TEST(PageEngine, FailedOpens) {
    Com com;
    testutil::TempDir dir;
    struct Case { const char* what; std::wstring path; std::wstring error; } cases[] = {
        // A file that stopped being a comic after it was detected.
        {"text", dir.Write(L"t.cbz", "just some text, no signature at all"), L""},
        // PDF files do not open in this build; they fail with the generic text, not a password.
        {"pdf", dir.Write(L"p.pdf", "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"), L""},
        {"no pages", dir.Write(L"n.cbt", builders::Tar({{"readme.txt", "x"}})), L""},
        {"missing file", dir.File(L"gone.cbz"), L""},
        // This test program's folder has no host libraries.
        {"no unrar", dir.Write(L"r.cbr", builders::Rar({{"1.png", builders::SolidPng(4, 4)}})),
         std::wstring(kUnrarDllName) + L" was not found in Total Commander's folder."},
    };
    for (const Case& c : cases) {
        Sink sink;
        auto engine = Engine::Start(sink.window, c.path, L"secret");
        ASSERT_NE(engine, nullptr) << c.what;
        ASSERT_TRUE(sink.Wait()) << c.what;
        LoadResult load;
        ASSERT_TRUE(engine->TakeLoadResult(load)) << c.what;
        EXPECT_FALSE(load.ok) << c.what;
        EXPECT_FALSE(load.needsPassword) << c.what;
        EXPECT_EQ(load.document, nullptr) << c.what;
        EXPECT_EQ(load.errorText, c.error) << c.what;
    }
}

} // namespace
