// The context menu of the view in page mode: rebuilt at every opening from the settings and the
// document, run under the modal-loop guard, and its choice carried out after it closed.
#include <windows.h>

#include <algorithm>

#include "paged/document.h"
#include "settings/language.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "shell/commands.h"
#include "shell/search.h"
#include "shell/viewer.h"

namespace {

// These are the ids of the view menu. 110 to 113, 116, 123 and 127 equal command ids of
// commands.h, and 103, 104 and 118 to 122 equal the ids of the zoom and rotate menus in
// commands.cpp. Ids 300 to 303 are left to the layout menu.
enum : int {
    kCopy = 100, kSelectAll = 101, kGoToPage = 102, kFitWidth = 103, kFitPage = 104, kZoomIn = 105,
    kZoomOut = 106, kActualSize = 107, kContents = 108, kDarkPages = 109, kThemeFirst = 110, kThemeLast = 113,
    kFollowLink = 114, kCopyLink = 115, kBack = 116, kAbout = 117, kRotateRight = 118, kRotateLeft = 119,
    kRotateAllRight = 120, kRotateAllLeft = 121, kRotateReset = 122, kTextCursor = 123, kContinuous = 124,
    kOriginalPictures = 125, kInvert = 126, kEditSettings = 127,
};

void Separator(HMENU menu) { AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); }

} // namespace

// Builds the four-item theme submenu with ids firstId to firstId+3. It returns null when no popup
// can be made, and the caller owns the menu until it is appended as a popup.
HMENU MakeThemeMenu(int firstId, int theme) {
    HMENU themes = CreatePopupMenu();
    if (!themes) return nullptr;
    AppendMenuText(themes, firstId, L"Automatisch (wie Windows)", L"Automatic (like Windows)");
    AppendMenuText(themes, firstId + 1, L"Hell", L"Light");
    AppendMenuText(themes, firstId + 2, L"Dunkel", L"Dark");
    AppendMenuText(themes, firstId + 3, L"Wie Total Commander", L"Like Total Commander");
    // The current theme gets the radio mark. Clamping keeps an out-of-range value inside the menu:
    // 7 marks the last item and -1 the first.
    CheckMenuRadioItem(themes, firstId, firstId + 3, firstId + std::clamp(theme, 0, 3), MF_BYCOMMAND);
    return themes;
}

// Appends one translated string item; grey disables it and checked marks it.
void AppendMenuText(HMENU menu, int id, const wchar_t* german, const wchar_t* english, bool grey, bool checked) {
    AppendMenuW(menu, MF_STRING | (grey ? MF_GRAYED : 0) | (checked ? MF_CHECKED : 0), static_cast<UINT_PTR>(id),
                Translate(german, english));
}

// All menu state is read before the menu is built, and the choice is carried out only after
// TrackMenu has returned and the Viewer is known to still exist.
void Viewer::ShowContextMenu(POINT screenPoint) {
    if (book || !viewWindow) return; // books have their own menu
    // HitTestLink fills link, and it is kept for the follow and copy choices after the menu has
    // closed.
    PageLink link;
    // HitTestLink works in the view's client coordinates, while TrackMenu works in screen
    // coordinates.
    POINT local = screenPoint;
    ScreenToClient(viewWindow, &local);
    // Items that depend on the document are enabled only once a document is shown.
    const bool shown = loadState == LoadShown && document;
    const bool overLink = shown && HitTestLink(local, link);
    const bool text = shown && document->HasTextLayer();
    // A selection exists when its anchor and end differ in page or in character.
    const bool selection = selAnchorPage != selEndPage || selAnchorChar != selEndChar;
    const bool rotated = std::any_of(rotations.begin(), rotations.end(), [](uint8_t r) { return r != 0; });
    const bool dark = theme.dark;

    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    if (overLink) {
        // A link without a URI is an internal target, so it gets "Go to target" and no copy item.
        if (link.uri.empty()) AppendMenuText(menu, kFollowLink, L"Gehe zu Ziel", L"Go to target");
        else AppendMenuText(menu, kFollowLink, L"Link öffnen", L"Open link");
        if (!link.uri.empty()) AppendMenuText(menu, kCopyLink, L"Linkadresse kopieren", L"Copy link address");
        Separator(menu);
    }
    AppendMenuText(menu, kCopy, L"Kopieren\tStrg+C", L"Copy\tCtrl+C", !selection);
    AppendMenuText(menu, kSelectAll, L"Alles markieren\tStrg+A", L"Select all\tCtrl+A", !text);
    AppendMenuText(menu, kTextCursor, L"Textcursor\tStrg+K", L"Text cursor\tCtrl+K", !text, caretOn);
    Separator(menu);
    AppendMenuText(menu, kGoToPage, L"Gehe zu Seite…\tStrg+G", L"Go to page…\tCtrl+G", !shown);
    AppendMenuText(menu, kBack, L"Zurück\tAlt+←", L"Back\tAlt+←", backStack.empty());
    // Contents is listed only for a document with an outline, and it is checked while the sidebar
    // is open.
    if (shown && !document->outline.empty())
        AppendMenuText(menu, kContents, L"Inhaltsverzeichnis\tF12", L"Contents\tF12", false, Sidebar);
    Separator(menu);
    AppendMenuText(menu, kFitWidth, L"Seitenbreite\tStrg+1", L"Fit width\tCtrl+1", false, ZoomMode == 0);
    AppendMenuText(menu, kFitPage, L"Ganze Seite\tStrg+2", L"Fit page\tCtrl+2", false, ZoomMode == 1);
    AppendMenuText(menu, kActualSize, L"Originalgröße\tStrg+0", L"Actual size\tCtrl+0", false, ZoomMode == 2 && Zoom == 100);
    AppendMenuText(menu, kZoomIn, L"Vergrößern\tStrg++", L"Zoom in\tCtrl++");
    AppendMenuText(menu, kZoomOut, L"Verkleinern\tStrg+-", L"Zoom out\tCtrl+-");
    Separator(menu);
    // Continuous scrolling is disabled under fit width and is checked when the view is not in
    // single-page mode.
    AppendMenuText(menu, kContinuous, L"Fortlaufendes Scrollen\tStrg+3", L"Continuous scrolling\tCtrl+3",
                   !shown || ZoomMode == 0, !SinglePage);
    // Once appended with MF_POPUP, the rotate submenu belongs to the main menu and is destroyed
    // with it by DestroyMenu. The whole submenu is greyed when no document is shown.
    if (HMENU rotate = CreatePopupMenu()) {
        AppendMenuText(rotate, kRotateRight, L"Aktuelle Seite nach rechts\tStrg+R", L"Current page clockwise\tCtrl+R");
        AppendMenuText(rotate, kRotateLeft, L"Aktuelle Seite nach links", L"Current page counter-clockwise");
        AppendMenuText(rotate, kRotateAllRight, L"Alle Seiten nach rechts\tStrg+Umschalt+R", L"All pages clockwise\tCtrl+Shift+R");
        AppendMenuText(rotate, kRotateAllLeft, L"Alle Seiten nach links", L"All pages counter-clockwise");
        Separator(rotate);
        AppendMenuText(rotate, kRotateReset, L"Zurücksetzen", L"Reset", !rotated);
        AppendMenuW(menu, MF_POPUP | (shown ? 0 : MF_GRAYED), reinterpret_cast<UINT_PTR>(rotate),
                    Translate(L"Drehen", L"Rotate"));
    }
    Separator(menu);
    if (HMENU themes = MakeThemeMenu(kThemeFirst, Theme)) {
        Separator(themes);
        // These options apply only under a dark theme. Darken pages needs that theme, original
        // colours needs darkened pages without inversion, and invert needs darkened pages.
        // Original colours shows unchecked while inversion is on, whatever KeepImages holds.
        AppendMenuText(themes, kDarkPages, L"Seiten abdunkeln\tStrg+D", L"Darken pages\tCtrl+D", !dark, DarkPages);
        AppendMenuText(themes, kOriginalPictures, L"Bilder in Originalfarben", L"Pictures in original colours",
                       !(dark && DarkPages && !DarkInvert), KeepImages && !DarkInvert);
        AppendMenuText(themes, kInvert, L"Alle Farben invertieren (wie ein Negativ)", L"Invert all colours (like a negative)",
                       !(dark && DarkPages), DarkInvert);
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(themes), Translate(L"Design", L"Theme"));
    }
    AppendLanguageMenu(menu, Translate(L"Sprache der Oberfläche", L"Interface language"));
    AppendLayoutMenu(menu);
    AppendMenuText(menu, kEditSettings, L"Einstellungen bearbeiten (Tavilon.ini)", L"Edit settings (Tavilon.ini)",
                   SettingsPath().empty());
    AppendMenuText(menu, kAbout, L"Info\tF1", L"About\tF1");

    bool gone = false;
    // TPM_RIGHTBUTTON is passed on to TrackMenu, so items can also be chosen with the right mouse
    // button.
    const int id = TrackMenu(*this, menu, screenPoint, gone, TPM_RIGHTBUTTON);
    DestroyMenu(menu);
    // When the window was destroyed during the menu, nothing of the Viewer is touched.
    if (gone) return;
    // Language ids are tested before the switch because none of its cases covers them.
    if (OnLanguageMenuCommand(id)) {
        ApplyTheme(hostDark);
        return;
    }
    // The colour options change the rendered bitmaps, so cached renders and queued requests are
    // dropped before new renders are requested.
    auto rerender = [&] {
        SaveSettings();
        ClearRenderCache();
        pendingRequests.clear();
        RequestRenders();
        InvalidateRect(viewWindow, nullptr, FALSE);
    };
    switch (id) {
    case kCopy: CopySelection(); break;
    case kSelectAll: SelectAll(); break;
    case kGoToPage: OpenInlineEdit(1); break;
    case kFitWidth: SetZoomMode(0, 0, nullptr); break;
    case kFitPage: SetZoomMode(1, 0, nullptr); break;
    // Zoom, contents, dark pages and about go through ExecuteCommand, so they share its step
    // logic, saving and repaint.
    case kZoomIn: ExecuteCommand(kCmdZoomIn); break;
    case kZoomOut: ExecuteCommand(kCmdZoomOut); break;
    case kActualSize: SetZoomMode(2, 100, nullptr); break;
    case kContents: ExecuteCommand(kCmdContents); break;
    case kDarkPages: ExecuteCommand(kCmdDarkPages); break;
    case kThemeFirst:
    case kThemeFirst + 1:
    case kThemeFirst + 2:
    case kThemeLast:
        // The theme is 0 to 3, matching MakeThemeMenu's ids: 112 gives 2.
        Theme = id - kThemeFirst;
        SaveSettings();
        ApplyTheme(hostDark);
        break;
    case kFollowLink: ActivateLink(link); break;
    case kCopyLink: CopyTextToClipboard(mainWindow, link.uri); break;
    case kBack: GoBack(); break;
    case kAbout: ExecuteCommand(kCmdInfo); break;
    case kRotateRight: RotatePages(+1, false); break;
    case kRotateLeft: RotatePages(-1, false); break;
    case kRotateAllRight: RotatePages(+1, true); break;
    case kRotateAllLeft: RotatePages(-1, true); break;
    case kRotateReset: ResetRotation(); break;
    case kTextCursor: ToggleTextCursor(); break;
    case kContinuous: SetSinglePage(!SinglePage); break;
    case kOriginalPictures:
        KeepImages = !KeepImages;
        rerender();
        break;
    case kInvert:
        DarkInvert = !DarkInvert;
        rerender();
        break;
    case kEditSettings: EditSettingsInHostEditor(mainWindow); break;
    default:
        // Ids 300 to 303 come from the layout menu. Any other id, 0 included, does nothing.
        if (id >= 300 && id <= 303) ApplyLayoutCommand(id);
        break;
    }
}
