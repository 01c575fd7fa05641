// The contents panel window.
#include "shell/viewer.h"

LRESULT Viewer::HandleSidebarMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        BufferedPaint paint;
        HDC hdc = paint.Begin(panelWindow);
        HBRUSH brush = CreateSolidBrush(theme.colors[ColWindow]);
        FillRect(hdc, &paint.client(), brush);
        DeleteObject(brush);
        paint.End();
        return 0;
    }
    }
    return DefWindowProcW(panelWindow, message, wParam, lParam);
}
