// The main window: hosts the view and the contents panel, owns most timers, receives the
// plug-in's private messages and passes the keys it does not use back to the host's Lister.
#include "shell/viewer.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <windowsx.h>

#include "settings/theme.h"
#include "shell/module.h"

namespace {

// Timers of the main window.
constexpr UINT_PTR kTimerShowLoading = 2;
// kTimerSaveHistory, kTimerShowLoading and kTimerReloadBadge are killed by their own WM_TIMER
// handlers when they fire, so each SetTimer gives one run; what kTimerReload does is left to
// OnReloadTimer.
constexpr UINT_PTR kTimerSaveHistory = 13;
constexpr UINT_PTR kTimerReload = 14;
constexpr UINT_PTR kTimerReloadBadge = 15;

} // namespace

// Order matters: theme.Init replaces the colours and fonts first, and only then do the scroll
// bars, the edit fonts, the layout and the repaints pick them up; the main window and panel are
// erased on repaint, the view is not.
void Viewer::ApplyTheme(bool newHostDark) {
    hostDark = newHostDark;
    theme.Init(hostWindow, Theme, hostDark);
    const wchar_t* scrollTheme = theme.dark ? L"DarkMode_Explorer" : L"Explorer";
    if (viewWindow) SetWindowTheme(viewWindow, scrollTheme, nullptr);
    if (panelWindow) SetWindowTheme(panelWindow, scrollTheme, nullptr);
    // The cached edit brush was made in the old background colour, so it is dropped rather than
    // kept.
    if (editBrush) DeleteObject(editBrush);
    editBrush = nullptr; // made again in the new colour by the next WM_CTLCOLOREDIT
    for (HWND edit : {inlineEdit, searchEdit})
        if (edit) SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(theme.fonts[FontUi]), TRUE);
    LayoutMainWindow();
    Layout(true);
    UpdateSidebarScroll();
    if (mainWindow) InvalidateRect(mainWindow, nullptr, TRUE);
    if (panelWindow) InvalidateRect(panelWindow, nullptr, TRUE);
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
}

// Handled messages return their own result; anything that breaks out of the switch, such as a
// notification other than this toolbar's tooltip text or a WM_SETCURSOR outside the client area,
// goes to DefWindowProcW.
LRESULT Viewer::HandleMainMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        StopFileWatch(); // no wait callback runs once this returns
        // The pending delayed history save is cancelled and done at once, so the last reading
        // position is kept even when the window closes before kTimerSaveHistory fires.
        KillTimer(mainWindow, kTimerSaveHistory);
        SaveHistoryPosition();
        return 0;
    case WM_SIZE:
        LayoutMainWindow();
        return 0;
    // Focus moves on to the inline edit while one is open, otherwise to the view, so the frame
    // keeps it only when neither exists.
    case WM_SETFOCUS:
        if (inlineEdit) SetFocus(inlineEdit);
        else if (viewWindow) SetFocus(viewWindow);
        return 0;
    case WM_PAINT: {
        // The toolbar is drawn off-screen and copied in one step; since WM_ERASEBKGND returns 1,
        // nothing is erased first.
        BufferedPaint paint;
        HDC dc = paint.Begin(mainWindow);
        PaintToolbar(dc, paint.client());
        paint.End();
        return 0;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // A null hinst makes the tooltip read lpszText as a string, here the text found for the
        // tool's id.
        if (header && header->code == TTN_GETDISPINFOW && toolbarTooltip && header->hwndFrom == toolbarTooltip) {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            info->lpszText = const_cast<wchar_t*>(ToolbarTooltipText(static_cast<int>(header->idFrom)));
            info->hinst = nullptr;
            return 0;
        }
        break;
    }
    case WM_MOUSEMOVE: {
        const int hit = HitTestToolbar(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (hit != toolbarHover) {
            toolbarHover = hit;
            InvalidateRect(mainWindow, nullptr, FALSE);
        }
        // Leave tracking is requested once per entry; WM_MOUSELEAVE clears the flag so the next
        // move asks again, and it drops the hover highlight.
        if (!mainMouseTracking) {
            TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, mainWindow, 0};
            mainMouseTracking = TrackMouseEvent(&tme) != FALSE;
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
        // Capture is taken only when a button was hit (a negative result means none), so the
        // button-up still arrives here when released outside the window.
        toolbarPressed = HitTestToolbar(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (toolbarPressed >= 0) SetCapture(mainWindow);
        InvalidateRect(mainWindow, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP: {
        const int hit = HitTestToolbar(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        const int pressed = toolbarPressed;
        toolbarPressed = -1;
        if (GetCapture() == mainWindow) ReleaseCapture();
        InvalidateRect(mainWindow, nullptr, FALSE);
        // A command runs only when press and release land on the same button; releasing over
        // another button or outside does nothing.
        if (hit >= 0 && hit == pressed) ExecuteCommand(toolbarButtons[static_cast<size_t>(hit)].id);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            return 1;
        }
        break;
    case WM_KEYDOWN:
        // Keys the viewer does not use are posted to the host window, so its own shortcuts keep
        // working.
        if (!HandleShortcutKey(wParam) && hostWindow) PostMessageW(hostWindow, WM_KEYDOWN, wParam, lParam);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+Left (Back) comes as a system key; every other system key keeps its default handling.
        if (wParam == VK_LEFT && HandleShortcutKey(wParam)) return 0;
        break;
    case WM_COMMAND:
        // Any edit in the search box clears the not-found state and repaints, once per not-found
        // result.
        if (HIWORD(wParam) == EN_CHANGE && searchEdit && reinterpret_cast<HWND>(lParam) == searchEdit &&
            searchNotFound) {
            searchNotFound = false;
            InvalidateRect(mainWindow, nullptr, FALSE);
        }
        return 0;
    case WM_TIMER:
        switch (wParam) {
        case kTimerShowLoading:
            KillTimer(mainWindow, kTimerShowLoading);
            // The loading indicator appears only if loading is still pending when this delay runs
            // out, so a quick load never shows it.
            showLoading = loadState == LoadPending;
            if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
            break;
        case kTimerSaveHistory:
            KillTimer(mainWindow, kTimerSaveHistory);
            SaveHistoryPosition();
            break;
        case kTimerReload:
            OnReloadTimer();
            break;
        case kTimerReloadBadge:
            KillTimer(mainWindow, kTimerReloadBadge);
            badgeVisible = false;
            if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
            break;
        }
        return 0;
    case WM_CTLCOLOREDIT: {
        COLORREF back = theme.dark ? theme.colors[ColRaised] : theme.colors[ColControl];
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, theme.colors[ColText]);
        SetBkColor(dc, back);
        // The brush is made once per theme and reused on every later call; ApplyTheme deletes it
        // so the next call makes it in the new colour.
        if (!editBrush) editBrush = CreateSolidBrush(back);
        return reinterpret_cast<LRESULT>(editBrush);
    }
    case WM_MOUSELEAVE:
        mainMouseTracking = false;
        toolbarHover = -1;
        InvalidateRect(mainWindow, nullptr, FALSE);
        return 0;
    case kMsgGotoFocusLost:
        // Only an inline edit in mode 1 is closed, and only if focus has not come back to it since
        // this message was posted.
        if (inlineEdit && inlineEditMode == 1 && GetFocus() != inlineEdit) CloseInlineEdit(false);
        return 0;
    case kMsgEngineResult:
        OnWorkerNotify();
        return 0;
    case kMsgFolderChanged:
        OnFolderChanged();
        return 0;
    }
    return DefWindowProcW(mainWindow, message, wParam, lParam);
}
