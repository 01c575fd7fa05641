// The main window: hosts the view and the contents panel and passes unused keys to the host.
#include "shell/module.h"
#include "shell/viewer.h"

void Viewer::LayoutMainWindow() {
    if (!mainWindow) return;
    RECT rc = {};
    GetClientRect(mainWindow, &rc);
    if (viewWindow) MoveWindow(viewWindow, 0, 0, rc.right, rc.bottom, TRUE);
    if (panelWindow) ShowWindow(panelWindow, SW_HIDE);
}

LRESULT Viewer::HandleMainMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        LayoutMainWindow();
        return 0;
    case WM_SETFOCUS:
        if (viewWindow) SetFocus(viewWindow);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(mainWindow, &ps);
        HBRUSH brush = CreateSolidBrush(theme.colors[ColWindow]);
        FillRect(hdc, &ps.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(mainWindow, &ps);
        return 0;
    }
    case WM_KEYDOWN:
        if (hostWindow) PostMessageW(hostWindow, WM_KEYDOWN, wParam, lParam);
        return 0;
    case kMsgEngineResult:
        OnWorkerNotify();
        return 0;
    }
    return DefWindowProcW(mainWindow, message, wParam, lParam);
}
