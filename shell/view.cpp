// The view window in page mode: painting of the surround and the state texts.
#include "settings/language.h"
#include "shell/module.h"
#include "shell/viewer.h"

void Viewer::PaintView(HDC hdc, const RECT& client) {
    HBRUSH brush = CreateSolidBrush(theme.colors[ColPage]);
    FillRect(hdc, &client, brush);
    DeleteObject(brush);

    const wchar_t* text = nullptr;
    if (loadState == LoadFailed)
        text = errorText.empty() ? Translate(L"Die Datei kann nicht angezeigt werden.", L"The file cannot be shown.")
                                 : errorText.c_str();
    else if (loadState == LoadPending && showLoading)
        text = Translate(L"Wird geladen…", L"Loading…");
    if (!text) return;
    HGDIOBJ old = SelectObject(hdc, theme.fonts[FontLarge]);
    SetTextColor(hdc, theme.colors[ColTextSecondary]);
    SetBkMode(hdc, TRANSPARENT);
    RECT r = client;
    DrawTextW(hdc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(hdc, old);
}

LRESULT Viewer::HandleViewMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        BufferedPaint paint;
        HDC hdc = paint.Begin(viewWindow);
        PaintView(hdc, paint.client());
        paint.End();
        return 0;
    }
    case WM_SIZE:
        InvalidateRect(viewWindow, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(viewWindow);
        return 0;
    case WM_KEYDOWN:
        if (hostWindow) PostMessageW(hostWindow, WM_KEYDOWN, wParam, lParam);
        return 0;
    }
    return DefWindowProcW(viewWindow, message, wParam, lParam);
}
