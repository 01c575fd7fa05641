// The command dispatcher shared by toolbar buttons, keyboard shortcuts and menus.
#include "shell/commands.h"

#include <algorithm>

#include "settings/language.h"
#include "settings/settings.h"
#include "shell/search.h"
#include "shell/viewer.h"

namespace {

// Ids of the zoom, font-size and rotate menus.
constexpr int kZoomStepBase = 200, kZoomFitWidth = 103, kZoomFitPage = 104, kFontSizeBase = 200;
// The book font sizes of the font-size menu, in points.
constexpr int kBookFontSizes[] = {8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 24, 28, 32};
// The rotate ids equal the rotate items of the view's context menu (118 to 122), but here they are
// compared only within ShowRotateMenu's own switch.
constexpr int kRotatePageRight = 118, kRotatePageLeft = 119, kRotateAllRight = 120, kRotateAllLeft = 121,
              kRotateReset = 122;

// The lower left corner of a toolbar button on the screen; the main window's origin when it is absent.
POINT BelowButton(const Viewer& v, int id) {
    // The rectangle is treated as client coordinates of the main window, and ClientToScreen turns
    // its lower left corner into the screen point TrackMenu expects.
    const RECT r = v.ToolbarButtonRect(id);
    POINT p = {r.left, r.bottom};
    // Without a main window the point is returned unconverted.
    if (v.mainWindow) ClientToScreen(v.mainWindow, &p);
    return p;
}

// The zoom menu of button 6; false when the window went away while it was open.
bool ShowZoomMenu(Viewer& v) {
    // A menu that cannot be created counts as "window still there", so the caller goes on to
    // repaint.
    HMENU menu = CreatePopupMenu();
    if (!menu) return true;
    // Each step becomes id 200 + percent: step 150 gives id 350, which is turned back into 150
    // below. A step gets the check mark only in ZoomMode 2, the fixed percentage.
    for (int step : kZoomSteps) {
        const std::wstring text = std::to_wstring(step) + L" %";
        AppendMenuW(menu, MF_STRING | (v.ZoomMode == 2 && v.Zoom == step ? MF_CHECKED : 0), kZoomStepBase + step,
                    text.c_str());
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (v.ZoomMode == 0 ? MF_CHECKED : 0), kZoomFitWidth,
                Translate(L"Seitenbreite\tStrg+1", L"Fit width\tCtrl+1"));
    AppendMenuW(menu, MF_STRING | (v.ZoomMode == 1 ? MF_CHECKED : 0), kZoomFitPage,
                Translate(L"Ganze Seite\tStrg+2", L"Fit page\tCtrl+2"));
    // TrackMenu sets gone when the Viewer's window was destroyed during the modal menu loop, and
    // from then on nothing of the Viewer may be touched.
    bool gone = false;
    const int id = TrackMenu(v, menu, BelowButton(v, kCmdZoomLevel), gone);
    // The menu is destroyed before gone is tested, so it is freed on both paths.
    DestroyMenu(menu);
    if (gone) return false;
    // Fit width (103) and fit page (104) lie below 200, so they never reach the step branch. An id
    // of 0 or any other unmatched id changes nothing.
    if (id >= kZoomStepBase) v.SetZoomMode(2, id - kZoomStepBase, nullptr);
    else if (id == kZoomFitWidth) v.SetZoomMode(0, 0, nullptr);
    else if (id == kZoomFitPage) v.SetZoomMode(1, 0, nullptr);
    return true;
}

// The font-size menu of button 6 in book mode; false when the window went away while it was open.
bool ShowFontSizeMenu(Viewer& v) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return true;
    // The ids are 200 + points, so 12 pt is id 212. A BookFontSize that is not in the list leaves
    // every item unchecked.
    for (int size : kBookFontSizes) {
        const std::wstring text = std::to_wstring(size) + L" pt";
        AppendMenuW(menu, MF_STRING | (v.BookFontSize == size ? MF_CHECKED : 0), kFontSizeBase + size, text.c_str());
    }
    bool gone = false;
    const int id = TrackMenu(v, menu, BelowButton(v, kCmdZoomLevel), gone);
    DestroyMenu(menu);
    if (gone) return false;
    // Any id below 200, such as 0, leaves the font size as it is.
    if (id >= kFontSizeBase) v.SetBookFontSize(id - kFontSizeBase);
    return true;
}

} // namespace

// Returns false only when the window was destroyed while the menu ran. ExecuteCommand then returns
// at once, without its repaint.
bool Viewer::ShowRotateMenu(POINT pt) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return true;
    AppendMenuW(menu, MF_STRING, kRotatePageRight,
                Translate(L"Aktuelle Seite nach rechts drehen\tStrg+R", L"Rotate current page clockwise\tCtrl+R"));
    AppendMenuW(menu, MF_STRING, kRotatePageLeft,
                Translate(L"Aktuelle Seite nach links drehen\tStrg+L",
                          L"Rotate current page counter-clockwise\tCtrl+L"));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kRotateAllRight,
                Translate(L"Alle Seiten nach rechts drehen\tStrg+Umschalt+R", L"Rotate all pages clockwise\tCtrl+Shift+R"));
    AppendMenuW(menu, MF_STRING, kRotateAllLeft,
                Translate(L"Alle Seiten nach links drehen\tStrg+Umschalt+L",
                          L"Rotate all pages counter-clockwise\tCtrl+Shift+L"));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // Reset is greyed unless some page has a nonzero rotation entry.
    const bool rotated = std::any_of(rotations.begin(), rotations.end(), [](uint8_t r) { return r != 0; });
    AppendMenuW(menu, MF_STRING | (rotated ? 0 : MF_GRAYED), kRotateReset,
                Translate(L"Drehung zurücksetzen", L"Reset rotation"));
    bool gone = false;
    // pt is in screen coordinates, as BelowButton supplies it.
    const int id = TrackMenu(*this, menu, pt, gone);
    DestroyMenu(menu);
    if (gone) return false;
    // +1 turns clockwise and -1 counter-clockwise; true applies the turn to all pages instead of
    // the current one. An id of 0 or any unknown id matches no case.
    switch (id) {
    case kRotatePageRight: RotatePages(+1, false); break;
    case kRotatePageLeft: RotatePages(-1, false); break;
    case kRotateAllRight: RotatePages(+1, true); break;
    case kRotateAllLeft: RotatePages(-1, true); break;
    case kRotateReset: ResetRotation(); break;
    }
    return true;
}

// Ids are tried in groups: language ids, then commands valid in every mode, then the search box,
// then either the book table or the page table. Each early group returns without the final repaint
// of the main window.
void Viewer::ExecuteCommand(int id) {
    // When the id is claimed as a language command, the theme is applied again so that translated
    // texts and their widths take effect.
    if (OnLanguageMenuCommand(id)) {
        ApplyTheme(hostDark); // every text and width is fetched again
        return;
    }
    switch (id) {
    case kCmdThemeAuto:
    case kCmdThemeAuto + 1:
    case kCmdThemeAuto + 2:
    case kCmdThemeHost:
        // Theme becomes 0 to 3: id 112 gives 2, and kCmdThemeHost (113) gives 3.
        Theme = id - kCmdThemeAuto;
        SaveSettings();
        ApplyTheme(hostDark);
        return;
    case kCmdEditSettings:
        EditSettingsInHostEditor(mainWindow);
        return;
    case kCmdTextCursor:
        ToggleTextCursor();
        return;
    case kCmdInfo:
        ShowInfoWindow(); // a modal loop: nothing of the Viewer is touched afterwards
        return;
    }
    switch (id) {
    case kCmdSearchBox:
        // The main window is laid out first so the edit is in place before focus moves to it.
        // Closing the box hands focus back to the view.
        searchBoxOpen = !searchBoxOpen;
        LayoutMainWindow();
        if (searchBoxOpen && searchEdit) SetFocus(searchEdit);
        else if (viewWindow) SetFocus(viewWindow);
        if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
        return;
    case kCmdSearchField:
        if (searchEdit) SetFocus(searchEdit);
        return;
    case kCmdPreviousMatch:
    case kCmdNextMatch:
        // true searches backwards.
        FindFromSearchBox(id == kCmdPreviousMatch);
        return;
    case kCmdRegex:
        // Switching the pattern mode clears the not-found state of the last search and is stored
        // at once.
        SearchRegex = !SearchRegex;
        searchNotFound = false;
        SaveSettings();
        if (searchEdit) SetFocus(searchEdit);
        if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
        return;
    }
    // In book mode only Contents and GoTo fall through to the page table below. Every other id
    // ends here, and ids without a book meaning, such as dark pages, rotate, single page or fit
    // page, only repaint.
    if (book && id != kCmdContents && id != kCmdGoTo && id != kCmdInfo) {
        // The book table: chapters, font size and the column width.
        switch (id) {
        case kCmdPreviousPage:
        case kCmdNextPage:
            // Moves currentChapter by one in either direction.
            GoToChapter(currentChapter + (id == kCmdNextPage ? 1 : -1), 0, std::wstring());
            break;
        case kCmdZoomOut:
        case kCmdZoomIn:
            // The zoom buttons step the book font by one point (12 becomes 13); the menu below
            // offers the listed sizes instead.
            SetBookFontSize(BookFontSize + (id == kCmdZoomIn ? 1 : -1));
            break;
        case kCmdZoomLevel:
            if (!ShowFontSizeMenu(*this)) return; // the window went away meanwhile
            break;
        case kCmdFitWidthButton:
            // In book mode the fit-width button toggles the narrow column, saves it and lays the
            // book out again.
            BookNarrow = !BookNarrow;
            SaveSettings();
            RelayoutBook(true);
            break;
        case kCmdBack:
            GoBackInBook();
            break;
        default:
            break;
        }
        if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
        return;
    }
    switch (id) {
    case kCmdContents:
        // The toggle is saved, then the main window's panes are laid out and after that the pages.
        Sidebar = !Sidebar;
        SaveSettings();
        LayoutMainWindow();
        Layout(true);
        break;
    case kCmdPreviousPage:
        GoToPage(CurrentPage() - 1);
        break;
    case kCmdGoTo:
        OpenInlineEdit(1);
        break;
    case kCmdNextPage:
        GoToPage(CurrentPage() + 1);
        break;
    case kCmdZoomOut:
    case kCmdZoomIn:
        // Zooming in or out leaves the fit modes for a fixed percentage. NextZoomStep picks the
        // neighbouring step of the current percentage in the chosen direction.
        SetZoomMode(2, NextZoomStep(CurrentZoomPercent(*this), id == kCmdZoomIn), nullptr);
        break;
    case kCmdZoomLevel:
        if (!ShowZoomMenu(*this)) return; // the window went away meanwhile
        break;
    case kCmdFitWidthButton:
        SetZoomMode(0, 0, nullptr);
        break;
    case kCmdFitPageButton:
        SetZoomMode(1, 0, nullptr);
        break;
    case kCmdDarkPages:
        // Darkened pages are rendered differently, so new renders are requested and the view is
        // repainted.
        DarkPages = !DarkPages;
        SaveSettings();
        RequestRenders();
        if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
        break;
    case kCmdRotate:
        // The rotate menu opens below its own toolbar button.
        if (!ShowRotateMenu(BelowButton(*this, kCmdRotate))) return;
        break;
    case kCmdSinglePage:
        SetSinglePage(!SinglePage);
        break;
    default:
        break;
    }
    // Every page-mode command that did not return early ends with a repaint of the main window,
    // toolbar included.
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}
