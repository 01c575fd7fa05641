// The small input boxes of the main window (the search box on the toolbar, the go-to box over
// the page counter and the password box in the view) and the modal loops run for a Viewer.
#pragma once
#include <windows.h>

#include <string>

struct Viewer;

// The zoom steps of the toolbar and its zoom menu, in percent.
inline constexpr int kZoomSteps[] = {10, 25, 33, 50, 67, 75, 100, 125, 150, 200, 300, 400, 600, 800};

// The zoom of the page view in percent, as the toolbar shows it.
int CurrentZoomPercent(const Viewer& v);

// The next zoom step below (zoomIn false) or above (zoomIn true) percent; percent itself when there is none.
int NextZoomStep(int percent, bool zoomIn);

// A go-to box text as a number: leading blanks and a sign allowed, digits up to the first other
// character, 0 without digits; clamped to the int range instead of overflowing.
int ParseGoToNumber(const wchar_t* text);

// Creates the search box (hidden) as a child of the main window; absent when it cannot be made.
void CreateSearchBox(Viewer& v);

LRESULT CALLBACK SearchEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK InlineEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Marks a modal loop run for a Viewer (popup menus, dialogs). While one runs the host may destroy
// the main window: the Viewer then outlives it until the outermost loop has returned, and
// WindowGone() tells the caller to return at once without touching the Viewer again.
class ModalScope {
public:
    explicit ModalScope(Viewer& v);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
    bool WindowGone() const;

private:
    Viewer& v_;
};

// Frees a Viewer handed to its window once the window has gone and no modal loop runs for it
// (shell/windows.cpp; the outermost loop's ModalScope calls it again on its way out).
void ReleaseViewerIfDone(Viewer& viewer);

// TrackPopupMenu with TPM_RETURNCMD (and extra flags) at a screen point, owned by the main window,
// inside a ModalScope. Returns the chosen id (0 when dismissed); gone is set when the window went away.
int TrackMenu(Viewer& v, HMENU menu, POINT screenPoint, bool& gone, UINT flags = TPM_LEFTALIGN | TPM_TOPALIGN);

// The theme submenu: automatic, light, dark and like the host as ids firstId to firstId + 3, the
// radio mark on the setting (taken as 0..3).
HMENU MakeThemeMenu(int firstId, int theme);

// Appends a text item in the interface language (Translate), greyed or checked as asked.
void AppendMenuText(HMENU menu, int id, const wchar_t* german, const wchar_t* english, bool grey = false,
                    bool checked = false);
