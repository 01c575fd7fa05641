// The command dispatcher shared by toolbar buttons, keyboard shortcuts and menus.
#include "shell/commands.h"

#include <algorithm>

#include "settings/language.h"
#include "settings/settings.h"
#include "shell/viewer.h"

namespace {

const int kZoomSteps[] = {10, 25, 33, 50, 67, 75, 100, 125, 150, 200, 300, 400, 600, 800};

} // namespace

void Viewer::ExecuteCommand(int id) {
    if (OnLanguageMenuCommand(id)) {
        ApplyTheme(hostDark); // every text and width is fetched again
        return;
    }
    switch (id) {
    case kCmdThemeAuto:
    case kCmdThemeAuto + 1:
    case kCmdThemeAuto + 2:
    case kCmdThemeHost:
        Theme = id - kCmdThemeAuto;
        SaveSettings();
        ApplyTheme(hostDark);
        return;
    case kCmdEditSettings:
        EditSettingsInHostEditor(mainWindow);
        return;
    }
    if (book && id != kCmdContents && id != kCmdGoTo && id != kCmdInfo) {
        // The book commands (chapters, font size, column width) come with the book view.
        if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
        return;
    }
    switch (id) {
    case kCmdContents:
        Sidebar = !Sidebar;
        SaveSettings();
        LayoutMainWindow();
        Layout(true);
        break;
    case kCmdPreviousPage:
        GoToPage(CurrentPage() - 1);
        break;
    case kCmdNextPage:
        GoToPage(CurrentPage() + 1);
        break;
    case kCmdZoomOut:
    case kCmdZoomIn: {
        const double dpi = theme.dpi > 0 ? theme.dpi : 96;
        const int z = static_cast<int>(defaultScale / (dpi / 72.0) * 100.0 + 0.5);
        int p = z;
        if (id == kCmdZoomOut) {
            for (int step : kZoomSteps)
                if (step < z) p = step;
        } else {
            for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
                if (*it > z) p = *it;
        }
        SetZoomMode(2, p, nullptr);
        break;
    }
    case kCmdFitWidthButton:
        SetZoomMode(0, 0, nullptr);
        break;
    case kCmdFitPageButton:
        SetZoomMode(1, 0, nullptr);
        break;
    case kCmdDarkPages:
        DarkPages = !DarkPages;
        SaveSettings();
        RequestRenders();
        if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
        break;
    case kCmdSinglePage:
        SetSinglePage(!SinglePage);
        break;
    default:
        break; // commands of features this build does not have yet
    }
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}
