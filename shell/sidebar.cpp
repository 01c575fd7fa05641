// The contents panel window.
#include "shell/viewer.h"

LRESULT Viewer::HandleSidebarMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        PaintSolidWindow(panelWindow, theme.colors[ColWindow]);
        return 0;
    }
    return DefWindowProcW(panelWindow, message, wParam, lParam);
}
