// The per-window record of the plug-in: one per accepted ListLoadW, living until the main
// window's WM_NCDESTROY. The main, view and panel windows all point to it. Its behaviour is
// spread over several source files (shell/, paged/, book/), each adding the methods of its area.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "book/model.h"
#include "settings/theme.h"
#include "shell/detect.h"

class Document;
class Book;
class Engine;

// Load state of the open file.
enum LoadState { LoadPending = 0, LoadShown = 1, LoadFailed = 2, LoadPassword = 3 };

struct Viewer {
    Viewer();
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // 1. windows
    HWND mainWindow = nullptr;
    HWND hostWindow = nullptr;
    HWND viewWindow = nullptr;
    HWND panelWindow = nullptr;
    HWND inlineEdit = nullptr;
    HWND toolbarTooltip = nullptr;
    HWND linkTooltip = nullptr;

    // 2. theme
    UiTheme theme;

    // 3. host flag
    bool hostDark = false;

    // 4. page settings
    int Theme = 0;
    int ZoomMode = 0;
    int Zoom = 100;
    bool Sidebar = true;
    bool DarkPages = true;
    bool searchKeyShift = false;
    int searchKeyVk = 'F';
    bool DarkInvert = false;
    bool KeepImages = false;
    bool SinglePage = false;

    // 5. document identity
    std::wstring path;
    std::wstring password;

    // 6. engine of the open paged document
    std::shared_ptr<Engine> engine;

    // 7. load outcome
    Document* document = nullptr;
    int loadState = LoadPending;
    bool wrongPassword = false;
    bool showLoading = false;
    std::wstring errorText;

    // 8. page view
    double defaultScale = 1.0;
    int defaultZoomKey = 1000;
    std::vector<uint8_t> rotations;
    std::vector<double> pageScales;
    float defaultPageWidth = 612.0f;
    float defaultPageHeight = 792.0f;
    int scrollX = 0;
    int scrollY = 0;
    bool pressedOnLink = false;
    bool hoverLink = false;
    std::wstring linkTooltipText;
    int hoverLinkPage = -1;
    float hoverLinkY = -1.0f;
    int pressedLinkPage = -1;
    float pressedLinkY = -1.0f;
    // selection: anchor and end as (page, character)
    int selAnchorPage = 0, selAnchorChar = 0, selEndPage = 0, selEndChar = 0;
    // caret
    bool caretOn = false;
    bool caretBlinkVisible = true;
    bool TextCursor = false;
    int caretColumn = -1;

    // 9. back stack
    std::vector<int> backStack;

    // 10. book
    Book* book = nullptr;

    // 11. book view
    int currentChapter = -1;
    int chapterRecordIndex = -1;
    BookChapter chapterRecord;
    int BookFontSize = 12;
    std::wstring BookFont;
    int Justify = 0;
    double ParaIndent = 0.0;
    bool BookNarrow = true;
    bool FootnotePreview = true;

    // 12. contents panel
    int panelScroll = 0;
    int panelHoverRow = -1;
    int panelCurrentRow = -1;

    // 13. history
    bool RememberPage = true;
    int pendingPosition = -1;

    // 14. switches
    bool AutoReload = false;
    bool F2Rename = false;

    // 15. file watch
    HANDLE changeNotification = nullptr;
    HANDLE registeredWait = nullptr;
    uint64_t watchedSize = 0;
    FILETIME watchedTime = {};
    int reloadRetries = 0;
    bool reloading = false;
    int reloadPage = -1;
    int reloadOffset = 0;
    bool badgePending = false;
    bool badgeVisible = false;

    // 16. search
    int Search = 0;
    bool searchBoxOpen = false;
    bool searchNotFound = false;
    bool SearchRegex = false;
    bool searchAbort = false;
    HWND searchEdit = nullptr;
    WNDPROC searchEditProc = nullptr;

    // 17. toolbar
    int toolbarHover = -1;
    int toolbarPressed = -1;
    bool mainMouseTracking = false;

    // 18. layout setting
    int Buttons = 1;

    // 19. edit brush
    HBRUSH editBrush = nullptr;

    // 20. inline edit
    WNDPROC inlineEditProc = nullptr;
    int inlineEditMode = 0;

    bool Initialize(HWND parent, int showFlags);
    bool LoadFile(const std::wstring& path);
    bool IsSinglePageMode() const;
    double PageScale(int page) const;

    // Opens a book kind (3 to 7) synchronously; always true (failures show in the view).
    bool OpenBook(FileKind kind);
    // Starts loading a paged kind (1 or 2).
    void OpenPagedDocument(FileKind kind);
    // Forgets the password, overwriting its characters first.
    void ClearPassword();

    LRESULT HandleMainMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleViewMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleSidebarMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void LayoutMainWindow();
    void PaintView(HDC hdc, const RECT& client);
};

// The Viewer behind one of this plug-in's main windows; null for any other window.
Viewer* FindViewer(HWND window);
