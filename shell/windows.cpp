// Window classes, window procedures and the binding of the three plug-in windows to their Viewer.
#include <windows.h>

#include <cwchar>
#include <memory>
#include <string>

#include "paged/engine.h"
#include "shell/infowindow.h"
#include "shell/module.h"
#include "shell/search.h"
#include "shell/viewer.h"

HINSTANCE g_module = nullptr;

const wchar_t kMainClass[] = L"TavilonMain";
const wchar_t kViewClass[] = L"TavilonView";
const wchar_t kSideClass[] = L"TavilonSide";
const wchar_t kAboutClass[] = L"TavilonAbout";

namespace {

bool g_classesRegistered = false;

// Binds the Viewer at WM_NCCREATE; returns the Viewer bound to the window (null when none).
Viewer* BindViewer(HWND window, UINT message, LPARAM lParam, HWND Viewer::*slot) {
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* viewer = static_cast<Viewer*>(cs->lpCreateParams);
        if (viewer) {
            viewer->*slot = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(viewer));
        }
        return viewer;
    }
    return reinterpret_cast<Viewer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The end of the main window: it unbinds the Viewer and lets go of what only a live window
// needs. The Viewer itself is freed here only once its creator has handed it over.
void EndMainWindow(HWND window, Viewer& viewer) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    viewer.mainWindow = nullptr;
    // Popups owned by a child window belong to the host's top-level window, which outlives this
    // one: the two tooltips go with the main window.
    for (HWND* tip : {&viewer.toolbarTooltip, &viewer.linkTooltip}) {
        if (*tip) DestroyWindow(*tip);
        *tip = nullptr;
    }
    if (viewer.engine) viewer.engine->Stop();
    viewer.engine.reset();
    viewer.ClearRenderCache();
    if (viewer.editBrush) DeleteObject(viewer.editBrush);
    viewer.editBrush = nullptr;
    viewer.mainGone = true;
    ReleaseViewerIfDone(viewer);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        Viewer* viewer = BindViewer(window, message, lParam, &Viewer::mainWindow);
        if (!viewer) return DefWindowProcW(window, message, wParam, lParam);
        if (message == WM_NCDESTROY) {
            EndMainWindow(window, *viewer);
            return DefWindowProcW(window, message, wParam, lParam);
        }
        return viewer->HandleMainMessage(message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The view and the panel: bound like the main window, but they never free the Viewer.
template <HWND Viewer::*Slot, LRESULT (Viewer::*Handler)(UINT, WPARAM, LPARAM)>
LRESULT CALLBACK ChildWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        Viewer* viewer = BindViewer(window, message, lParam, Slot);
        if (!viewer || message == WM_NCDESTROY) {
            if (viewer && message == WM_NCDESTROY) {
                SetWindowLongPtrW(window, GWLP_USERDATA, 0);
                viewer->*Slot = nullptr;
            }
            return DefWindowProcW(window, message, wParam, lParam);
        }
        return (viewer->*Handler)(message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

const WNDPROC ViewWindowProc = ChildWindowProc<&Viewer::viewWindow, &Viewer::HandleViewMessage>;
const WNDPROC SidebarWindowProc = ChildWindowProc<&Viewer::panelWindow, &Viewer::HandleSidebarMessage>;

} // namespace

bool WindowClassesRegistered() { return g_classesRegistered; }

void RegisterWindowClasses() {
    if (g_classesRegistered) return;
    g_classesRegistered = true;
    struct ClassDef {
        const wchar_t* name;
        UINT style;
        WNDPROC proc;
        LPCWSTR cursor;
    } defs[] = {
        {kMainClass, 0, MainWindowProc, IDC_ARROW},
        {kViewClass, CS_DBLCLKS, ViewWindowProc, nullptr},
        {kSideClass, CS_DBLCLKS, SidebarWindowProc, IDC_ARROW},
        {kAboutClass, 0, InfoWindowProc, IDC_ARROW},
    };
    for (const ClassDef& d : defs) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = d.style;
        wc.lpfnWndProc = d.proc;
        wc.hInstance = g_module;
        wc.hCursor = d.cursor ? LoadCursorW(nullptr, d.cursor) : nullptr;
        wc.lpszClassName = d.name;
        RegisterClassExW(&wc);
    }
}

void UnregisterWindowClasses() {
    for (const wchar_t* name : {kMainClass, kViewClass, kSideClass, kAboutClass}) UnregisterClassW(name, g_module);
}

void ReleaseViewerIfDone(Viewer& viewer) {
    // The one place a Viewer handed to its window is freed: once the window has gone and no
    // modal loop runs for it any more (the outermost loop's ModalScope calls again).
    if (viewer.ownedByWindow && viewer.mainGone && viewer.modalDepth == 0) delete &viewer;
}

HWND OpenViewerWindow(HWND parent, const std::wstring& path, int showFlags) {
    std::unique_ptr<Viewer> viewer(new Viewer());
    try {
        if (viewer->Initialize(parent, showFlags) && viewer->LoadFile(path)) return HandViewerToWindow(viewer);
    } catch (...) {
    }
    // Whatever exists of the window tree goes; the Viewer is freed here, after its windows.
    if (viewer->mainWindow) DestroyWindow(viewer->mainWindow);
    return nullptr;
}

HWND HandViewerToWindow(std::unique_ptr<Viewer>& viewer) {
    HWND main = viewer->mainWindow;
    if (!main) return nullptr;
    viewer->ownedByWindow = true;
    viewer.release();
    return main;
}

Viewer* FindViewer(HWND window) {
    if (!window) return nullptr;
    wchar_t name[32];
    if (!GetClassNameW(window, name, 32)) return nullptr;
    if (wcscmp(name, kMainClass) != 0) return nullptr;
    return reinterpret_cast<Viewer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}
