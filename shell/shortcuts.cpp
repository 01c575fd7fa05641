// The keyboard shortcuts shared by the main window, the view, the contents panel and the book
// view: each of them asks here first and passes on the keys that are not used.
#include "book/model.h"
#include "paged/document.h"
#include "shell/commands.h"
#include "shell/viewer.h"

namespace {

bool Pressed(int key) { return GetKeyState(key) < 0; }

} // namespace

bool Viewer::HandleShortcutKey(WPARAM key) {
    const bool ctrl = Pressed(VK_CONTROL), alt = Pressed(VK_MENU), shift = Pressed(VK_SHIFT);

    if (key == VK_F2 && F2Rename && !ctrl && !alt && !shift) {
        ShowRenameDialog(); // a modal loop: nothing of the Viewer is touched afterwards
        return true;
    }

    if (ctrl && !alt && key == 'K') {
        ExecuteCommand(kCmdTextCursor);
        return true;
    }
    if (ctrl && !alt && searchKeyVk != 0 && key == static_cast<WPARAM>(searchKeyVk) && shift == searchKeyShift &&
        Search != 0 && Buttons != 0) {
        if (Search == 2 && !searchBoxOpen) {
            searchBoxOpen = true;
            LayoutMainWindow();
        }
        if (searchEdit) {
            SetFocus(searchEdit);
            SendMessageW(searchEdit, EM_SETSEL, 0, -1);
        }
        if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
        return true;
    }

    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) key = '0' + (key - VK_NUMPAD0);
    const bool plus = key == VK_ADD || key == VK_OEM_PLUS;
    const bool minus = key == VK_SUBTRACT || key == VK_OEM_MINUS;
    const bool contentsKey = key == VK_F12 || (ctrl && key == 'T');
    const bool backKey = (key == VK_LEFT && alt) || key == VK_BACK;

    if (contentsKey) {
        if (IsToolbarButtonEnabled(kCmdContents)) ExecuteCommand(kCmdContents);
        return true;
    }
    if (key == VK_F1) {
        ExecuteCommand(kCmdInfo);
        return true;
    }

    if (book) {
        if (ctrl && key == '0') {
            BookFont.clear();
            BookFontSize = 12;
            SaveSettings();
            RelayoutBook(true);
            if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
            return true;
        }
        if ((plus || minus) && !alt) {
            ExecuteCommand(plus ? kCmdZoomIn : kCmdZoomOut);
            return true;
        }
        if (ctrl && key == 'G') {
            ExecuteCommand(kCmdGoTo);
            return true;
        }
        if (backKey) {
            ExecuteCommand(kCmdBack);
            return true;
        }
        return false;
    }

    if (ctrl && (key == '0' || key == '1' || key == '2')) {
        if (key == '0') SetZoomMode(2, 100, nullptr); // actual size
        else SetZoomMode(key == '1' ? 0 : 1, 0, nullptr); // fit width, fit page
        return true;
    }
    if ((plus || minus) && !alt) {
        ExecuteCommand(plus ? kCmdZoomIn : kCmdZoomOut);
        return true;
    }
    if ((key == VK_MULTIPLY || key == VK_DIVIDE) && !ctrl && !alt) {
        RotatePages(key == VK_MULTIPLY ? 1 : -1, false);
        return true;
    }
    if (ctrl && key == '3' && ZoomMode != 0) {
        SetSinglePage(!SinglePage);
        return true;
    }
    if (ctrl && key == 'G') {
        ExecuteCommand(kCmdGoTo);
        return true;
    }
    if (ctrl && !alt && (key == 'R' || key == 'L')) {
        RotatePages(key == 'R' ? 1 : -1, shift);
        return true;
    }
    if (ctrl && key == 'D' && theme.dark) {
        ExecuteCommand(kCmdDarkPages);
        return true;
    }
    if (backKey) {
        if (!backStack.empty()) {
            const int y = backStack.back();
            backStack.pop_back();
            ScrollTo(scrollX, y, true);
        }
        return true; // also with nothing to go back to
    }
    return false;
}
