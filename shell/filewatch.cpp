// Auto-reload: a change notification on the open file's folder, waited for by the thread pool one
// wait at a time, a comparison of the file's size and time, the reload at the same position once
// the writer has let the file go, and the translucent "Reloading…" badge.
#include <windows.h>

#include "book/model.h"
#include "paged/pageview.h"
#include "settings/language.h"
#include "settings/theme.h"
#include "shell/module.h"
#include "shell/viewer.h"

namespace {

constexpr UINT_PTR kTimerReload = 14;
constexpr UINT_PTR kTimerReloadBadge = 15;
constexpr UINT kReloadDelayMs = 500;
constexpr int kReloadAttempts = 20;
constexpr UINT kBadgeMs = 2000;
constexpr COLORREF kBadgeGreen = 0x107C10;

// The thread-pool callback: it only tells the main window; the window handle is read here, and
// the wait is unregistered (waiting for this callback) before the record goes away.
VOID CALLBACK OnFileChangeSignalled(PVOID context, BOOLEAN) {
    auto* viewer = static_cast<Viewer*>(context);
    if (HWND main = viewer->mainWindow) PostMessageW(main, kMsgFolderChanged, 0, 0);
}

bool ReadFileStamp(const std::wstring& path, uint64_t& size, FILETIME& time) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    time = data.ftLastWriteTime;
    return true;
}

} // namespace

void Viewer::UnregisterFileWait() {
    if (!registeredWait) return;
    // INVALID_HANDLE_VALUE: returns only after a running callback has finished.
    UnregisterWaitEx(registeredWait, INVALID_HANDLE_VALUE);
    registeredWait = nullptr;
}

void Viewer::RegisterFileWait() {
    UnregisterFileWait();
    if (!changeNotification) return;
    HANDLE wait = nullptr;
    if (RegisterWaitForSingleObject(&wait, changeNotification, OnFileChangeSignalled, this, INFINITE,
                                    WT_EXECUTEONLYONCE)) {
        registeredWait = wait;
        return;
    }
    FindCloseChangeNotification(changeNotification);
    changeNotification = nullptr;
}

void Viewer::StopFileWatch() {
    UnregisterFileWait();
    if (changeNotification) FindCloseChangeNotification(changeNotification);
    changeNotification = nullptr;
    if (mainWindow) KillTimer(mainWindow, kTimerReload);
}

void Viewer::StartFileWatch() {
    StopFileWatch();
    if (!AutoReload || path.empty()) return;
    if (!ReadFileStamp(path, watchedSize, watchedTime)) return;
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return;
    const std::wstring folder = path.substr(0, slash + 1);
    HANDLE change = FindFirstChangeNotificationW(
        folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_FILE_NAME);
    if (change == INVALID_HANDLE_VALUE || !change) return;
    changeNotification = change;
    RegisterFileWait();
}

void Viewer::RearmFileWatch() { RegisterFileWait(); }

bool Viewer::HasFileChanged() const {
    uint64_t size = 0;
    FILETIME time = {};
    if (!ReadFileStamp(path, size, time)) return false;
    return size != watchedSize || CompareFileTime(&time, &watchedTime) != 0;
}

void Viewer::OnFolderChanged() {
    if (!changeNotification) return;
    FindNextChangeNotification(changeNotification);
    RearmFileWatch();
    if (HasFileChanged() && mainWindow) {
        reloadRetries = 0;
        SetTimer(mainWindow, kTimerReload, kReloadDelayMs, nullptr);
    }
}

void Viewer::OnReloadTimer() {
    if (mainWindow) KillTimer(mainWindow, kTimerReload);
    if (!AutoReload || !HasFileChanged()) return;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The writer still holds it: try again, twenty attempts in all.
        if (++reloadRetries < kReloadAttempts && mainWindow)
            SetTimer(mainWindow, kTimerReload, kReloadDelayMs, nullptr);
        return;
    }
    CloseHandle(file);
    Reload();
}

void Viewer::Reload() {
    reloadPage = -1;
    reloadOffset = 0;
    if (loadState == LoadShown) {
        if (book) {
            reloadPage = currentChapter;
        } else if (!pageTop.empty()) {
            reloadPage = CurrentPage();
            if (!IsSinglePageMode() && reloadPage >= 0 && reloadPage < static_cast<int>(pageTop.size()))
                reloadOffset = scrollY - pageTop[static_cast<size_t>(reloadPage)];
        }
    }
    const std::wstring reopened = path;
    reloading = true;
    bool taken = false;
    try {
        taken = LoadFile(reopened);
    } catch (...) {
        reloading = false;
        throw;
    }
    reloading = false;
    if (!taken) {
        // Refused (the file is no longer of a kind shown here): the open document stays as it
        // was, and no badge claims a reload.
        reloadPage = -1;
        reloadOffset = 0;
        return;
    }
    badgePending = true;
    if (loadState == LoadShown && (book || document)) {
        badgePending = false;
        ShowReloadBadge();
    } else if (loadState != LoadPending) {
        badgePending = false; // a failed book: its message, no badge
    }
}

void Viewer::ShowReloadBadge() {
    badgeVisible = true;
    if (mainWindow) SetTimer(mainWindow, kTimerReloadBadge, kBadgeMs, nullptr);
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
}

void Viewer::ToggleAutoReload() {
    AutoReload = !AutoReload;
    SaveSettings();
    StartFileWatch();
}

void Viewer::PaintReloadBadge(HDC dc, POINT origin) {
    if (!badgeVisible || !dc) return;
    const wchar_t* text = Translate(L"Wird neu geladen…", L"Reloading…");
    HFONT font = theme.fonts[FontLarge];
    HGDIOBJ oldFont = SelectObject(dc, font);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm = {};
    int capital = tm.tmAscent * 7 / 10;
    if (GetGlyphOutlineW(dc, L'H', GGO_METRICS, &gm, 0, nullptr, &identity) != GDI_ERROR) capital = gm.gmptGlyphOrigin.y;
    int descender = tm.tmDescent * 8 / 10;
    if (GetGlyphOutlineW(dc, L'g', GGO_METRICS, &gm, 0, nullptr, &identity) != GDI_ERROR)
        descender = static_cast<int>(gm.gmBlackBoxY) - gm.gmptGlyphOrigin.y;
    SelectObject(dc, oldFont);

    const int w = theme.Scale(180), h = theme.Scale(50);
    const int x = origin.x + theme.Scale(12), y = origin.y + theme.Scale(12);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = mem ? CreateCompatibleBitmap(dc, w, h) : nullptr;
    if (!mem || !bitmap) {
        if (bitmap) DeleteObject(bitmap);
        if (mem) DeleteDC(mem);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    BitBlt(mem, 0, 0, w, h, dc, x, y, SRCCOPY); // the rounded corners keep what lies behind them
    FillRoundRect(mem, RECT{0, 0, w, h}, theme.Scale(4), kBadgeGreen, kBadgeGreen);
    HGDIOBJ memFont = SelectObject(mem, font);
    SetTextColor(mem, RGB(255, 255, 255));
    SetBkMode(mem, TRANSPARENT);
    RECT r = {0, (h - descender - capital) / 2 + capital - tm.tmAscent, w, h};
    DrawTextW(mem, text, -1, &r, DT_CENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    SelectObject(mem, memFont);
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 0xB4, 0};
    AlphaBlend(dc, x, y, w, h, mem, 0, 0, w, h, blend);
    SelectObject(mem, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(mem);
}
