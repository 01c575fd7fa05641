// The plug-in window's life in this process: a load that fails at any step after the first window
// exists leaves nothing behind, and the Viewer outlives every window that points to it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "shell/module.h"
#include "shell/viewer.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/testutil.h"

namespace {

using testutil::TempDir;

enum class Fault { None, MainCreateFails, ViewRefused, ThrowAfterMainWindow };

WNDPROC g_mainProc = nullptr;
Fault g_fault;
HFONT g_viewerFont = nullptr;    // a font the Viewer owns: deleted when the Viewer is freed
int g_mainEnds = 0;              // WM_NCDESTROY of main windows with a Viewer bound
bool g_viewerAliveAtEnd = false; // the Viewer still existed right after the main window's end

bool FontExists(HFONT font) { return font && GetObjectType(font) == OBJ_FONT; }

// Stands in for the main window class's procedure, forwarding to the real one.
LRESULT CALLBACK WatchedMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* viewer = static_cast<Viewer*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (viewer) g_viewerFont = viewer->theme.fonts[FontUi];
    }
    if (message == WM_CREATE) {
        if (g_fault == Fault::MainCreateFails) return -1;
        if (g_fault == Fault::ThrowAfterMainWindow) testutil::FailAllocations(true);
    }
    const bool bound = GetWindowLongPtrW(window, GWLP_USERDATA) != 0;
    LRESULT result = CallWindowProcW(g_mainProc, window, message, wParam, lParam);
    if (message == WM_NCDESTROY && bound) {
        ++g_mainEnds;
        g_viewerAliveAtEnd = FontExists(g_viewerFont);
    }
    return result;
}

LRESULT CALLBACK RefuseViewHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        wchar_t name[32] = L"";
        GetClassNameW(reinterpret_cast<HWND>(wParam), name, 32);
        if (std::wstring(name) == kViewClass) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

HWND MakeParent() { return testutil::MakeWindow(L"LifetimeTestParent", nullptr, WS_OVERLAPPEDWINDOW, 640, 480); }

// Windows of this thread owned (directly or through a child) by root, other than root's children.
int OwnedPopups(HWND root) {
    struct Count {
        HWND root;
        int n;
    } count = {root, 0};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            auto* c = reinterpret_cast<Count*>(p);
            HWND owner = GetWindow(w, GW_OWNER);
            if (owner && GetAncestor(owner, GA_ROOT) == c->root) ++c->n;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count.n;
}

// Replaces the procedure of the main window class for the windows made from now on; returns the
// one it replaces. Any window of the class gives access to it.
WNDPROC SwapMainProc(WNDPROC proc) {
    g_fault = Fault::None;
    HWND probe = CreateWindowExW(0, kMainClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, g_module, nullptr);
    if (!probe) return nullptr;
    auto old = reinterpret_cast<WNDPROC>(SetClassLongPtrW(probe, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
    DestroyWindow(probe);
    return old;
}

class Lifetime : public ::testing::TestWithParam<Fault> {
protected:
    void SetUp() override {
        g_module = GetModuleHandleW(nullptr);
        RegisterWindowClasses();
        g_mainProc = SwapMainProc(WatchedMainProc);
        ASSERT_TRUE(g_mainProc);
        g_viewerFont = nullptr;
        g_mainEnds = 0;
        g_viewerAliveAtEnd = false;
    }
    void TearDown() override {
        testutil::FailAllocations(false);
        SwapMainProc(g_mainProc);
    }
};

// Every failure after the main window exists: ListLoadW's body gives null, the host's window has
// no child and no popup left, and the Viewer is freed once, after its main window has ended. Without
// a failure the same holds once the window is closed.
TEST_P(Lifetime, NothingOutlivesTheWindow) {
    TempDir dir(L"life");
    std::wstring pdf = dir.Write(L"a.pdf", "%PDF-1.4\n%%EOF\n");
    HWND parent = MakeParent();
    g_fault = GetParam();
    HHOOK hook = g_fault == Fault::ViewRefused
                     ? SetWindowsHookExW(WH_CBT, RefuseViewHook, nullptr, GetCurrentThreadId())
                     : nullptr;
    HWND made = OpenViewerWindow(parent, pdf, 0);
    testutil::FailAllocations(false);
    if (hook) UnhookWindowsHookEx(hook);

    if (g_fault == Fault::None) {
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(OwnedPopups(parent), 2); // the toolbar and link tooltips
        EXPECT_TRUE(FontExists(g_viewerFont));
        DestroyWindow(made);
    } else {
        EXPECT_EQ(made, nullptr);
    }
    EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
    EXPECT_EQ(OwnedPopups(parent), 0);
    ASSERT_TRUE(g_viewerFont);
    EXPECT_EQ(g_mainEnds, 1);
    EXPECT_TRUE(g_viewerAliveAtEnd || g_fault == Fault::None)
        << "the Viewer was freed while its creator still used it";
    EXPECT_FALSE(FontExists(g_viewerFont)) << "the Viewer was not freed";
    DestroyWindow(parent);
}

INSTANTIATE_TEST_SUITE_P(Faults, Lifetime,
                         ::testing::Values(Fault::None, Fault::MainCreateFails, Fault::ViewRefused, Fault::ThrowAfterMainWindow));

} // namespace
