/*
 * Creates, loads and tears down the per-window Viewer record. Initialize reads the settings and
 * theme, then builds the main window and, inside it, the view and contents-panel windows and two
 * tooltips, each window receiving this record as its creation parameter. LoadFile needs an
 * initialised record: it saves the position of the file being left, drops every piece of state
 * tied to that file, and only then opens the new one as a book or a paged document. The destructor
 * frees the same kinds of state, with users freed before what they point into.
 */
#include "shell/viewer.h"

#include <commctrl.h>
#include <uxtheme.h>

#include "book/bookview.h"
#include "book/model.h"
#include "paged/document.h"
#include "paged/engine.h"
#include "settings/settings.h"
#include "shell/module.h"

Viewer::Viewer() = default;

// Outline rows and laid-out chapters are dropped before the book and document whose outlines and
// pictures they point into.
Viewer::~Viewer() {
    StopFileWatch(); // normally stopped at WM_DESTROY already
    outlineRows.clear();
    toolbarButtons.clear();
    chapterCache.clear(); // before the book and the pictures it draws
    ReleaseSpareCanvasTables();
    delete book;
    book = nullptr;
    delete document;
    document = nullptr;
    engine.reset();
    ClearPassword();
    theme.ReleaseFonts();
}

void Viewer::ClearPassword() {
    // SecureZeroMemory overwrites the characters in a way the compiler does not remove, before the
    // string is emptied.
    if (!password.empty()) SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
    password.clear();
}

// Single-page mode needs the SinglePage setting, a ZoomMode other than 0 and no open book.
bool Viewer::IsSinglePageMode() const { return SinglePage && ZoomMode != 0 && book == nullptr; }

double Viewer::PageScale(int page) const {
    // Pages outside pageScales, such as -1 or one past the end, use defaultScale.
    if (page >= 0 && static_cast<size_t>(page) < pageScales.size()) return pageScales[page];
    return defaultScale;
}

bool Viewer::Initialize(HWND parent, int showFlags) {
    hostWindow = parent;
    // Bit 0x80 of showFlags marks a dark host.
    hostDark = (showFlags & 0x80) != 0;
    LocateSettingsFile(L"");
    ReadSettings();
    theme.Init(parent, Theme, hostDark);

    RECT rc = {};
    GetClientRect(parent, &rc);
    // The handles are checked through the members, not the return values of CreateWindowExW, so
    // the window procedures must store them while their windows are created.
    CreateWindowExW(0, kMainClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, rc.right - rc.left,
                    rc.bottom - rc.top, parent, nullptr, g_module, this);
    if (!mainWindow) return false;
    // The view starts at zero size and the panel hidden; LayoutMainWindow at the end places them.
    CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL, 0, 0, 0,
                    0, mainWindow, nullptr, g_module, this);
    CreateWindowExW(0, kSideClass, L"", WS_CHILD | WS_VSCROLL, 0, 0, 0, 0, mainWindow, nullptr, g_module, this);
    if (!viewWindow || !panelWindow) return false;

    const wchar_t* scrollTheme = theme.dark ? L"DarkMode_Explorer" : L"Explorer";
    SetWindowTheme(viewWindow, scrollTheme, nullptr);
    SetWindowTheme(panelWindow, scrollTheme, nullptr);

    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    for (HWND* tip : {&toolbarTooltip, &linkTooltip}) {
        *tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0,
                               0, 0, 0, mainWindow, nullptr, g_module, nullptr);
    }
    // The link tooltip has one tracking tool (id 1) on the view, placed at absolute positions; its
    // width is capped at 600 pixels at 96 dpi, scaled with the theme's dpi.
    if (linkTooltip) {
        TOOLINFOW ti = {};
        ti.cbSize = sizeof ti;
        ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
        ti.hwnd = viewWindow;
        ti.uId = 1;
        ti.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(linkTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        SendMessageW(linkTooltip, TTM_SETMAXTIPWIDTH, 0, MulDiv(600, theme.dpi, 96));
    }
    LayoutMainWindow();
    return true;
}

bool Viewer::LoadFile(const std::wstring& newPath) {
    // Unknown kinds are refused before any state of the open file is touched.
    FileKind kind = DetectFileKind(newPath);
    if (kind == KindNone) return false;
    ++openCount;

    if (mainWindow) KillTimer(mainWindow, 13);
    // Runs while path still names the file being left.
    SaveHistoryPosition(); // the position of the file being left
    CloseInlineEdit(false);
    // The engine is stopped and released before the document is deleted below.
    if (engine) {
        engine->Stop();
        engine.reset();
    }
    ClearRenderCache();
    outlineRows.clear(); // the rows point into the outline of the document or book freed here
    delete document;
    document = nullptr;
    pageTextCache.clear();
    pageTextOrder.clear();
    pageStrings.clear();
    pageStringCached.clear();
    backStack.clear();
    selAnchorPage = selAnchorChar = selEndPage = selEndChar = 0;
    pressedOnLink = false;
    hoverLink = false;
    linkTooltipText.clear();
    PlaceTooltipAtCursor(); // hides the link tooltip: its link belongs to the file being left
    scrollX = scrollY = 0;
    panelScroll = 0;
    panelCurrentRow = -1;

    path = newPath;
    StartFileWatch();
    // A reload keeps the password and the pending badge; opening another file clears both.
    if (!reloading) {
        ClearPassword();
        badgePending = false; // another file: no reload is waiting for its outcome
    }
    passwordTyped = false;
    wrongPassword = false;
    ClearBookView();
    delete book;
    book = nullptr;
    pictureCache.Clear();
    chapterRecordIndex = -1;
    chapterRecord = BookChapter();
    currentChapter = -1;
    errorText.clear();
    LoadHistoryPosition();
    // Set after LoadHistoryPosition, so a reload's page wins over the remembered position.
    if (reloading && reloadPage >= 0) pendingPosition = reloadPage;

    // Book kinds return OpenBook's result; paged kinds return true once their open has been
    // started.
    if (IsBookKind(kind)) return OpenBook(kind);
    OpenPagedDocument(kind);
    return true;
}
