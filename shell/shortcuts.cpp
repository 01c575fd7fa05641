// The keyboard shortcuts shared by the main window, the view, the contents panel and the book
// view: each of them asks here first and passes on the keys that are not used.
#include "book/model.h"
#include "paged/document.h"
#include "shell/commands.h"
#include "shell/viewer.h"

namespace {

// The modifier keys, read from the thread's key state at the first question: each read asks the
// window system, and most keys (Page Down among them) never need one.
class Modifiers {
public:
    bool Ctrl() { return Down(VK_CONTROL); }
    bool Alt() { return Down(VK_MENU); }
    bool Shift() { return Down(VK_SHIFT); }

private:
    bool Down(int vk) {
        if (!read_) {
            GetKeyboardState(keys_);
            read_ = true;
        }
        return (keys_[vk] & 0x80) != 0;
    }
    BYTE keys_[256] = {};
    bool read_ = false;
};

} // namespace

bool Viewer::HandleShortcutKey(WPARAM key) {
    Modifiers m;

    if (key == VK_F2 && F2Rename && !m.Ctrl() && !m.Alt() && !m.Shift()) {
        ShowRenameDialog(); // a modal loop: nothing of the Viewer is touched afterwards
        return true;
    }

    if (key == 'K' && m.Ctrl() && !m.Alt()) {
        ExecuteCommand(kCmdTextCursor);
        return true;
    }
    if (searchKeyVk != 0 && key == static_cast<WPARAM>(searchKeyVk) && m.Ctrl() && !m.Alt() &&
        m.Shift() == searchKeyShift && Search != 0 && Buttons != 0) {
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
    const bool contentsKey = key == VK_F12 || (key == 'T' && m.Ctrl());
    const bool backKey = key == VK_BACK || (key == VK_LEFT && m.Alt());

    if (contentsKey) {
        if (IsToolbarButtonEnabled(kCmdContents)) ExecuteCommand(kCmdContents);
        return true;
    }
    if (key == VK_F1) {
        ExecuteCommand(kCmdInfo);
        return true;
    }

    if (book) {
        if (key == '0' && m.Ctrl()) {
            BookFont.clear();
            BookFontSize = 12;
            SaveSettings();
            RelayoutBook(true);
            if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
            return true;
        }
        if ((plus || minus) && !m.Alt()) {
            ExecuteCommand(plus ? kCmdZoomIn : kCmdZoomOut);
            return true;
        }
        if (key == 'G' && m.Ctrl()) {
            ExecuteCommand(kCmdGoTo);
            return true;
        }
        if (backKey) {
            ExecuteCommand(kCmdBack);
            return true;
        }
        return false;
    }

    if ((key == '0' || key == '1' || key == '2') && m.Ctrl()) {
        if (key == '0') SetZoomMode(2, 100, nullptr); // actual size
        else SetZoomMode(key == '1' ? 0 : 1, 0, nullptr); // fit width, fit page
        return true;
    }
    if ((plus || minus) && !m.Alt()) {
        ExecuteCommand(plus ? kCmdZoomIn : kCmdZoomOut);
        return true;
    }
    if ((key == VK_MULTIPLY || key == VK_DIVIDE) && !m.Ctrl() && !m.Alt()) {
        RotatePages(key == VK_MULTIPLY ? 1 : -1, false);
        return true;
    }
    if (key == '3' && ZoomMode != 0 && m.Ctrl()) {
        SetSinglePage(!SinglePage);
        return true;
    }
    if (key == 'G' && m.Ctrl()) {
        ExecuteCommand(kCmdGoTo);
        return true;
    }
    if ((key == 'R' || key == 'L') && m.Ctrl() && !m.Alt()) {
        RotatePages(key == 'R' ? 1 : -1, m.Shift());
        return true;
    }
    if (key == 'D' && theme.dark && m.Ctrl()) {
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
