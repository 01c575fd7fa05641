// The per-window record of the plug-in: one per accepted ListLoadW, living until the main
// window's WM_NCDESTROY. The main, view and panel windows all point to it. Its behaviour is
// spread over several source files (shell/, paged/, book/), each adding the methods of its area.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "book/model.h"
#include "book/picture.h"
#include "paged/document.h"
#include "settings/theme.h"
#include "shell/detect.h"
#include "shell/print.h"

class Document;
class Book;
struct BookLayoutParams;
class Engine;
struct LaidOutChapter;

// One shown button of the toolbar or status bar.
struct ToolbarButton {
    int id = 0;         // 1-18: also the tooltip tool id and the command id
    wchar_t glyph = 0;  // code point of the icon font; 0 for text buttons
    std::wstring text;  // ".*" for button 17, else empty
    RECT rect = {};     // client coordinates of the main window
};

// One row of the contents panel: an entry of the outline owned by the Document or the Book.
struct OutlineRow {
    OutlineItem* item = nullptr;
    int depth = 0;
};

// Appends the rows of items at depth, each followed by the rows of its children when it is open
// (depth first). Deep outlines use a stack of their own, not recursion.
void FlattenOutline(const std::vector<OutlineItem>& items, int depth, std::vector<OutlineRow>& rows);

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
    // False while the creator (OpenViewerWindow) builds the windows and opens the first file: a
    // failure there frees the Viewer in the creator. True once handed over: from then on the main
    // window's WM_NCDESTROY frees it.
    bool ownedByWindow = false;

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
    bool passwordTyped = false; // the password was typed in the password box

    // 6. engine of the open paged document
    std::shared_ptr<Engine> engine;

    // 7. load outcome
    Document* document = nullptr;
    int loadState = LoadPending;
    bool wrongPassword = false;
    bool showLoading = false;
    std::wstring errorText;

    // 8. page view
    int shownPage = 0; // the page shown in single-page mode
    double defaultScale = 1.0;
    int defaultZoomKey = 1000;
    std::vector<uint8_t> rotations;  // quarter turns clockwise per page, 0-3
    std::vector<double> pageScales;  // pixels per point per page
    float defaultPageWidth = 612.0f; // the most common page size in points
    float defaultPageHeight = 792.0f;
    std::vector<int> pageTop;        // top of each page in content pixels
    std::vector<SIZE> pagePixelSize; // each page in pixels at its scale, rotation applied
    int contentWidth = 0;
    int contentHeight = 0;
    int scrollX = 0;
    int scrollY = 0;
    bool inScrollBarUpdate = false;
    bool inScrollRelayout = false;
    std::vector<RenderResult> renderCache;
    uint64_t renderCacheBytes = 0;
    int cacheClock = 0;
    std::vector<RenderRequest> pendingRequests;
    std::map<int, PageText> pageTextCache;
    std::vector<int> pageTextOrder;
    std::vector<std::wstring> pageStrings;
    std::vector<uint8_t> pageStringCached;
    // selection: anchor and end as (page, character)
    int selAnchorPage = 0, selAnchorChar = 0, selEndPage = 0, selEndChar = 0;
    // drag state of the view: 0 none, 1 selecting, 2 panning
    int dragMode = 0;
    bool dragMoved = false;
    POINT pressPoint = {};
    POINT pressScroll = {};
    RECT caretInvalidRect = {};
    PageLink pressedLink;
    bool pressedOnLink = false;
    PageLink hoveredLink;
    bool hoverLink = false;
    std::wstring linkTooltipText;
    // caret
    bool caretOn = false;
    bool caretBlinkVisible = true;
    bool TextCursor = false;
    bool caretLineEnd = false; // the book caret stands at the end of a wrapped line
    int caretColumn = -1;      // remembered x of Up/Down (pages: hundredths of a point; books: canvas pixels), -1 none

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
    PictureCache pictureCache; // pictures of the open book; emptied with it
    std::vector<std::unique_ptr<LaidOutChapter>> chapterCache; // consecutive chapters, ascending
    int selectionChapter = -1; // chapter of the selection and caret; -1 none
    int selectionAnchor = 0;   // fixed end of the selection, a character of that chapter's text
    int selectionCaret = 0;    // moving end of the selection and the caret
    int hoveredBookLink = -1;  // link code under the mouse; -1 none
    int pressedBookLink = -1;  // link code under the last left press; -1 none
    int linkChapter = -1;      // chapter whose links the hovered, pressed or menu link indexes
    std::vector<std::pair<int, int>> bookBack; // {chapter, offset}, newest last
    int previewChapterIndex = -1;
    BookChapter previewChapter; // loaded only to build a link preview
    int reportedBookPercent = -1; // the percentage last posted to the host for the book; -1 none
    int savedTimerChapter = -1;   // the chapter the position-saving timer was last started for; -1 none

    // 12. contents panel
    std::vector<OutlineRow> outlineRows;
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
    std::vector<ToolbarButton> toolbarButtons;
    int toolbarHover = -1;
    int toolbarPressed = -1;
    bool mainMouseTracking = false;
    RECT toolbarRect = {};   // the top bar (empty with the status bar)
    RECT statusRect = {};    // the bottom bar (empty with the toolbar)

    // 18. layout setting
    int Buttons = 1;

    // 19. edit brush
    HBRUSH editBrush = nullptr;

    // 20. inline edit
    WNDPROC inlineEditProc = nullptr;
    int inlineEditMode = 0;

    // Modal loops running for this record (ModalScope) and whether its main window has gone.
    int modalDepth = 0;
    bool mainGone = false;
    // Files opened in this window so far, reloads included: a caller that ran a modal loop compares
    // it to learn whether the file it acted on was replaced meanwhile.
    unsigned openCount = 0;

    // Every record comes from shell/viewer_memory.cpp: test plug-in files put it on pages of its
    // own that are decommitted when it is freed, so any later use of a freed record faults at once.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    bool Initialize(HWND parent, int showFlags);
    bool LoadFile(const std::wstring& path);
    bool IsSinglePageMode() const;
    double PageScale(int page) const;

    // Settings: read once when the window opens; all saved keys written after every change.
    void ReadSettings();
    void SaveSettings();
    // Main window: shortcuts, theme changes and commands (UI thread).
    bool HandleShortcutKey(WPARAM virtualKey);
    void ApplyTheme(bool newHostDark);
    // Runs a toolbar, shortcut or menu command. It may run a modal loop during which the window
    // goes away: callers return at once afterwards, touching nothing of the Viewer.
    void ExecuteCommand(int id);

    // Search box, go-to and password boxes (UI thread).
    void FindFromSearchBox(bool backwards);
    bool SearchPages(const wchar_t* text, int flags);
    void OpenInlineEdit(int mode);
    void CloseInlineEdit(bool commit);
    // The rotate menu at a screen point; false when the window went away meanwhile.
    bool ShowRotateMenu(POINT screenPoint);

    // Reading-position history.
    void SaveHistoryPosition();
    void LoadHistoryPosition();

    // Contents panel.
    void RebuildSidebarRows();
    void UpdateSidebarScroll();
    void UpdateSidebarCurrent();
    void PaintSidebar(HDC hdc, const RECT& client);

    // Opens a book kind (3 to 7) synchronously; always true (failures show in the view).
    bool OpenBook(FileKind kind);
    // Shows an opened book (null: the open failed; drm: refused as copy protected) in place of the
    // previous one, at the pending chapter; or the failure's message.
    void InstallBook(std::unique_ptr<Book> opened, bool drm);
    // Book layout parameters from the settings and theme (or fixed paper colours for printing).
    void MakeBookLayoutParams(BookLayoutParams& params, bool forPrinting);
    BookLayoutParams MakeBookLayoutParams(bool forPrinting);
    // The book column's width (out) and left offset in the view (result).
    int BookColumn(int& width) const;
    // Book view: chapter cache and scrolling (UI thread).
    LaidOutChapter* FindChapterLayout(int chapter) const;
    LaidOutChapter* ChapterLayoutAt(int y) const;
    std::unique_ptr<LaidOutChapter> LayOutChapter(int chapter);
    bool ExtendChapterCache();
    // Shows a chapter at offset y (INT_MAX: its end) or at an anchor (empty: none).
    void GoToChapter(int chapter, int y, const std::wstring& anchor);
    void UpdateCurrentChapter();
    void RelayoutBook(bool keepPosition);
    void ScrollBookTo(int x, int y);
    // Drops every laid-out chapter and the book view's selection, links and back history.
    void ClearBookView();
    // Book view: painting and input.
    void PaintBook(HDC hdc, const RECT& paintRect);
    LRESULT HandleBookViewMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool HandleBookKey(WPARAM key);
    // Book view: the text cursor, keeping it in view, copying and selecting a chapter.
    bool HandleBookCaretKey(WPARAM key);
    void ScrollCaretIntoView();
    void PaintBookCaret(HDC hdc);
    void EnsureBookCaretVisible();
    void CopyBookSelection();
    void SelectAllBook();
    // Book view: search over the chapters (flags as ListSearchTextW's) and showing a hit.
    bool SearchBook(const wchar_t* text, int flags);
    void SelectBookHit(int chapter, int start, int length);
    // Book view: links, back history and footnote previews.
    void FollowBookLink(int linkIndex);
    // Follows a link target of the open book: an internal jump, or a web or mail address.
    void FollowBookLinkTarget(const std::wstring& target);
    // A jump that can be undone with GoBackInBook (at most 50 are remembered).
    void FollowToChapter(int chapter, const std::wstring& anchor);
    void GoBackInBook();
    std::wstring LinkTooltipText(int linkChapter, int linkIndex);
    // The first 500 characters at an anchor of a chapter; empty when there is none.
    std::wstring LinkPreviewText(int chapter, const std::wstring& anchor);
    // The mouse over the view (not dragging): hovered link, tooltip and leave tracking.
    void HoverBookLink(POINT viewPoint);
    void EndBookHover();
    // A left release that was no drag: follows the pressed link when the release is still on it.
    void ReleaseBookLink(POINT viewPoint);
    // Book view: context menu, font and picture commands.
    void ShowBookContextMenu(POINT screenPoint);
    void SetBookFontSize(int points);
    void ChooseBookFont();
    // Starts loading a paged kind (1 or 2).
    void OpenPagedDocument(FileKind kind);
    // Forgets the password, overwriting its characters first.
    void ClearPassword();

    LRESULT HandleMainMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleViewMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleSidebarMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void PaintView(HDC hdc, const RECT& client);

    // Toolbar and status bar (UI thread).
    void LayoutMainWindow();
    void PaintToolbar(HDC hdc, const RECT& client);
    bool IsToolbarButtonEnabled(int id) const;
    int HitTestToolbar(POINT point) const;
    const wchar_t* ToolbarTooltipText(int id) const;
    // The rectangle of the last button with this id; empty when it is not shown.
    RECT ToolbarButtonRect(int id) const;
    void AppendLayoutMenu(HMENU menu);
    // Ids 300-302 place the buttons; 303 switches auto-reload.
    void ApplyLayoutCommand(int id);

    // Page view: layout and scrolling (UI thread).
    void OnWorkerNotify();
    void Layout(bool keepPosition);
    void UpdateScrollBars();
    int ContentWidth() const;
    void PageScrollRange(int page, int& low, int& high) const;
    int PageForScrollY(int y) const;
    void ScrollBy(int dy);
    void ScrollTo(int x, int y, bool updateShownPage);
    void ReportPosition();
    void SetPercent(int percent);
    void SetSinglePage(bool on);
    RECT PageRect(int page) const;
    int PageAtY(int contentY) const;
    int CurrentPage() const;
    void VisiblePageRange(int& first, int& last) const;
    int PageCount() const;
    int PageZoomKey(int page) const;

    // Page view: zoom, navigation and rotation.
    void SetZoomMode(int mode, int percent, const POINT* anchor);
    void GoToPage(int page);
    void GoToLinkTarget(int targetPage, float targetY, bool pushBack);
    void GoBack();
    void RotatePages(int quarterTurns, bool allPages);
    void ResetRotation();
    // Rectangle {left, top, right, bottom} in unrotated page points to the shown orientation.
    void RotateRect(int page, float rect[4]) const;
    void PlaceTooltipAtCursor();

    // Page view: render requests, bitmap cache, page text and links.
    void RequestRenders();
    void TakeRenderResults();
    void CacheRenderResult(RenderResult& result);
    void TrimRenderCache();
    void ClearRenderCache();
    const PageText* CachedPageText(int page);
    const std::wstring& PageString(int page);
    bool HitTestText(POINT viewPoint, int& page, int& index, bool strict);
    bool HitTestLink(POINT viewPoint, PageLink& out);
    void ActivateLink(const PageLink& link);
    void ShowLinkTooltip(const PageLink* link);
    void SelectWordAt(int page, int index);

    // Page view: selection, text cursor and clipboard.
    std::wstring SelectedPageText();
    void CopySelection();
    void SelectAll();
    void RestartCaretBlink();
    void BlinkCaret();
    void ToggleTextCursor();
    void EnsureCaretVisible();
    // Where the caret of a text position stands: in page points (displayed orientation, {left, top,
    // right, bottom} with left = right) and in view pixels.
    bool CaretPageBox(int page, int index, float box[4]);
    bool CaretRect(int page, int index, RECT& r);
    bool HandleCaretKey(WPARAM key);
    bool MovePageCaret(WPARAM key);
    void ScrollSelectionIntoView(int fromPage, int fromIndex, int toPage, int toIndex);
    // The view's context menu in page mode at a screen point; the choice runs after it closed.
    void ShowContextMenu(POINT screenPoint);

    // The modal info window (About box and document sheet); returns when it closed. The window may
    // have gone meanwhile: callers return at once afterwards.
    void ShowInfoWindow();

    // The rename dialog (F2 with F2Rename on): renames the open file and reloads it under the new name.
    void ShowRenameDialog();

    // Prints the open document through the print dialog: 0 printed or cancelled, 1 error. Paged
    // documents print on a thread of their own while messages are dispatched; the window may go
    // meanwhile, and callers touch nothing of the Viewer afterwards.
    int Print(const PrintMargins& margins);
    // Lays the book out again for the printer DC (which it deletes) and prints the wanted pages.
    int PrintBook(HDC dc, const PrintMargins& margins, const PrintRanges& ranges);

    // Auto-reload (UI thread; only the wait callback runs on a pool thread and just posts).
    void StartFileWatch();
    void StopFileWatch();
    void RearmFileWatch();
    bool HasFileChanged() const;
    void OnFolderChanged();  // WM_APP+8
    void OnReloadTimer();    // timer 14
    void Reload();
    void ToggleAutoReload();
    void ShowReloadBadge();
    // Draws the "Reloading…" badge over the view's painting while it is visible; the page view and
    // the book view call it last, origin being the view's client top-left in dc.
    void PaintReloadBadge(HDC dc, POINT origin);
    void RegisterFileWait();
    void UnregisterFileWait();
};

// The next word start (direction > 0) or the start of the current or previous word (direction
// <= 0) from pos; a run of punctuation counts as a word of its own.
int FindWordBoundary(const std::wstring& text, int pos, int direction);
// The URL a link opens with: http, https, mailto (and ftp when allowed) as they are, a bare host
// name with http:// before it (when allowed), control characters, blanks and quotes
// percent-encoded; empty (the caller beeps) for any other scheme, a path, share or device name, or
// over 2,048 characters.
std::wstring LinkToOpen(const std::wstring& uri, bool allowFtp, bool allowBareHost = true);
// Makes Windows recompute the mouse cursor of the window under it (after a wait cursor).
void RefreshMouseCursor();

// Copies one cached page bitmap to dc at (x, y), stretched when width and height differ from its clip.
void DrawPageBitmap(HDC hdc, const RenderResult& entry, int x, int y, int width, int height);

// The Viewer behind one of this plug-in's main windows; null for any other window.
Viewer* FindViewer(HWND window);

// The body of ListLoadW once the file is accepted: makes a Viewer, builds its windows inside parent
// and opens path. Returns the main window, which from then on owns the Viewer; on any failure
// (also an exception) destroys the windows made so far, frees the Viewer and returns null.
HWND OpenViewerWindow(HWND parent, const std::wstring& path, int showFlags);
// Hands an initialised Viewer over to its main window (which frees it at WM_NCDESTROY) and returns
// that window; null, leaving the Viewer with the caller, when it has no main window.
HWND HandViewerToWindow(std::unique_ptr<Viewer>& viewer);
