// The search box on the toolbar, the inline edit box (go-to over the page counter, password in
// the view) and the guard around modal loops.
#include "shell/search.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <iterator>

#include "book/model.h"
#include "paged/document.h"
#include "paged/engine.h"
#include "settings/language.h"
#include "shell/module.h"
#include "shell/viewer.h"

namespace {

// Flag bits of the page search.
constexpr int kFindFirst = 1, kFindBackwards = 8, kFindRegex = 16;

// GetKeyState is negative while the key is down, as of the message being processed.
bool ShiftHeld() { return GetKeyState(VK_SHIFT) < 0; }
bool CtrlHeld() { return GetKeyState(VK_CONTROL) < 0; }

// The record pointer is set by CreateSearchBox or OpenInlineEdit, and it is set back to zero when
// the box is unhooked.
Viewer* EditViewer(HWND window) { return reinterpret_cast<Viewer*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// Overwrites the typed text inside a password box, then empties it and its undo copy.
void ScrubBox(HWND box) {
    // The text is first overwritten with as many spaces as it has characters, then emptied. FALSE
    // in EM_REPLACESEL asks for no undo entry, and EM_EMPTYUNDOBUFFER drops any earlier one.
    const int n = GetWindowTextLengthW(box);
    if (n > 0) {
        std::wstring blanks(static_cast<size_t>(n), L' ');
        SendMessageW(box, EM_SETSEL, 0, -1);
        SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(blanks.c_str()));
    }
    SetWindowTextW(box, L"");
    SendMessageW(box, EM_EMPTYUNDOBUFFER, 0, 0);
}

// The text of an edit box in a zero-filled buffer of 256 characters.
void ReadBoxText(HWND box, wchar_t (&text)[256]) {
    // Zeroing first keeps the buffer terminated and free of old stack contents. GetWindowTextW
    // copies at most 255 characters.
    SecureZeroMemory(text, sizeof text);
    GetWindowTextW(box, text, 256);
}

} // namespace

// Zooming in walks the steps from the top down, so the last match is the smallest step above
// percent: 110 gives 125. Zooming out walks upward, so 110 gives 100. At 800 zooming in, or at 5
// zooming out, percent itself is returned.
int NextZoomStep(int percent, bool zoomIn) {
    int p = percent;
    if (zoomIn) {
        for (int i = static_cast<int>(std::size(kZoomSteps)) - 1; i >= 0; --i)
            if (kZoomSteps[i] > percent) p = kZoomSteps[i];
    } else {
        for (int step : kZoomSteps)
            if (step < percent) p = step;
    }
    return p;
}

// For example, "  -12abc" gives -12, "abc" gives 0, "99999999999" gives INT_MAX and "-2147483648"
// gives INT_MIN.
int ParseGoToNumber(const wchar_t* text) {
    if (!text) return 0;
    while (*text == L' ' || *text == L'\t' || *text == L'\n' || *text == L'\r' || *text == L'\v' || *text == L'\f')
        ++text;
    bool negative = false;
    if (*text == L'+' || *text == L'-') negative = *text++ == L'-';
    long long n = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text) {
        n = n * 10 + (*text - L'0');
        // Capping at INT_MAX + 1 keeps n * 10 far from the long long limit.
        if (n > INT_MAX) n = static_cast<long long>(INT_MAX) + 1; // stays past the range however long
    }
    if (negative) return n > INT_MAX ? INT_MIN : -static_cast<int>(n);
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// ---- modal loops ----

ModalScope::ModalScope(Viewer& v) : v_(v) { ++v_.modalDepth; }

// The depth drops first so that the outermost scope sees zero; ReleaseViewerIfDone may then free
// the Viewer, and v_ is not used afterwards.
ModalScope::~ModalScope() {
    --v_.modalDepth;
    ReleaseViewerIfDone(v_);
}

bool ModalScope::WindowGone() const { return v_.mainGone; }

int TrackMenu(Viewer& v, HMENU menu, POINT pt, bool& gone, UINT flags) {
    ModalScope modal(v);
    // TPM_RETURNCMD makes the menu return the chosen id instead of posting WM_COMMAND, and gives 0
    // when it is dismissed.
    const int id = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | flags, pt.x, pt.y, 0, v.mainWindow, nullptr));
    gone = modal.WindowGone();
    // A chosen id is dropped when the window went away, so no command runs for a Viewer without
    // its window.
    return gone ? 0 : id;
}

// ---- search box ----

void CreateSearchBox(Viewer& v) {
    // The box is created without WS_VISIBLE and at a placeholder size. User data is set before the
    // window procedure is replaced; until searchEditProc is stored, SearchEditProc hands messages
    // to DefWindowProcW.
    HWND box = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 10, 10, v.mainWindow, nullptr,
                               g_module, nullptr);
    if (!box) return;
    v.searchEdit = box;
    SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(v.theme.fonts[FontUi]), FALSE);
    SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&v));
    v.searchEditProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SearchEditProc)));
    SendMessageW(box, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(v.theme.Scale(4), v.theme.Scale(4)));
    SendMessageW(box, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(Translate(L"Suchen", L"Search")));
    // 200 characters stay under the 256-character buffer of ReadBoxText.
    SendMessageW(box, EM_LIMITTEXT, 200, 0);
}

LRESULT CALLBACK SearchEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Viewer* v = EditViewer(window);
    if (!v || !v->searchEditProc) return DefWindowProcW(window, message, wParam, lParam);
    const WNDPROC previous = v->searchEditProc;
    switch (message) {
    case WM_GETDLGCODE:
        // DLGC_WANTALLKEYS lets Enter, Escape and Tab reach the box instead of being taken for
        // navigation.
        return CallWindowProcW(previous, window, message, wParam, lParam) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_F3) {
            // Enter or F3 searches forward; with Shift held, it searches backwards.
            v->FindFromSearchBox(ShiftHeld());
            return 0;
        }
        if (wParam == VK_ESCAPE) {
            // With Search at 2, Escape also hides the box and lays the window out again.
            if (v->Search == 2) {
                v->searchBoxOpen = false;
                v->LayoutMainWindow();
            }
            if (v->viewWindow) SetFocus(v->viewWindow);
            return 0;
        }
        if (wParam == 'A' && CtrlHeld()) {
            SendMessageW(window, EM_SETSEL, 0, -1);
            return 0;
        }
        break;
    case WM_CHAR:
        // These are the characters produced by Ctrl+A, Enter and Escape; they are swallowed after
        // the key-down handling above so the edit control neither inserts nor beeps.
        if (wParam == 1 || wParam == 13 || wParam == 27) return 0;
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        LRESULT r = CallWindowProcW(previous, window, message, wParam, lParam);
        // The main window is repainted on each focus change of the box.
        if (v->mainWindow) InvalidateRect(v->mainWindow, nullptr, FALSE);
        return r;
    }
    case WM_NCDESTROY:
        // The main window goes with its children: the box forgets the record first.
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        v->searchEdit = nullptr;
        return CallWindowProcW(previous, window, message, wParam, lParam);
    }
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

void Viewer::FindFromSearchBox(bool backwards) {
    if (!searchEdit) return;
    wchar_t text[256];
    ReadBoxText(searchEdit, text);
    if (!text[0]) return;
    // For example, a backwards regex search uses 8 + 16 = 24, and its retry uses 25.
    const int flags = (backwards ? kFindBackwards : 0) + (SearchRegex ? kFindRegex : 0);
    auto search = [&](int f) { return book ? SearchBook(text, f) : SearchPages(text, f); };
    bool found = search(flags);
    // A search that found nothing is retried once with kFindFirst added, unless it was aborted.
    if (!found && !searchAbort) found = search(flags + kFindFirst);
    // An aborted search counts as not found.
    searchNotFound = !found || searchAbort;
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}

// ---- inline edit box ----

void Viewer::OpenInlineEdit(int mode) {
    // An open box is first closed without commit, so at most one inline box exists. Mode 1 is the
    // go-to box; any other mode is the password box.
    if (inlineEdit) CloseInlineEdit(false);
    inlineEditMode = mode;
    HWND parent = nullptr;
    int left = 0, top = 0, right = 0, height = 0;
    DWORD style = 0;
    std::wstring text;
    if (mode == 1) {
        if (loadState != LoadShown || !mainWindow) return;
        // The box sits inside button 3, inset by 8 scaled pixels on each side and one text line
        // plus 2 high, centred vertically. For example, a button from y 10 to 40 with h = 16 gives
        // top 25 - 9 = 16 and height 18.
        const RECT c = ToolbarButtonRect(3);
        // The counter is 1-based, both for chapters and for pages.
        text = std::to_wstring((book ? currentChapter : CurrentPage()) + 1);
        int h = 0;
        if (HDC dc = GetDC(mainWindow)) {
            HGDIOBJ old = SelectObject(dc, theme.fonts[FontUi]);
            TEXTMETRICW tm = {};
            GetTextMetricsW(dc, &tm);
            h = tm.tmHeight;
            SelectObject(dc, old);
            ReleaseDC(mainWindow, dc);
        }
        left = c.left + theme.Scale(8);
        right = c.right - theme.Scale(8);
        top = (c.top + c.bottom) / 2 - (h + 2) / 2;
        height = h + 2;
        parent = mainWindow;
        style = WS_CHILD | WS_VISIBLE | ES_NUMBER | ES_AUTOHSCROLL | ES_CENTER;
    } else {
        if (!viewWindow) return;
        RECT rc = {};
        GetClientRect(viewWindow, &rc);
        // The box is 260 scaled pixels wide, centred horizontally and placed just below the
        // middle. For example, a view 1000 wide gives left 370 and right 630.
        const int VW = rc.right, VH = rc.bottom, w = theme.Scale(260);
        left = (VW - w) / 2;
        right = (w + VW) / 2;
        top = VH / 2 + theme.Scale(4);
        height = theme.Scale(30);
        parent = viewWindow;
        style = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD;
    }
    // std::max keeps the width from going negative when the button is narrower than the two
    // insets.
    HWND box = CreateWindowExW(0, L"EDIT", text.c_str(), style, left, top, std::max(0, right - left), height, parent,
                               nullptr, g_module, nullptr);
    if (!box) return;
    inlineEdit = box;
    SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(theme.fonts[FontUi]), FALSE);
    SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    inlineEditProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&InlineEditProc)));
    SendMessageW(box, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(theme.Scale(6), theme.Scale(6)));
    // The whole text is selected so that typing replaces it.
    SendMessageW(box, EM_SETSEL, 0, -1);
    SetFocus(box);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}

void Viewer::CloseInlineEdit(bool commit) {
    HWND box = inlineEdit;
    if (!box) return;
    inlineEdit = nullptr; // a call that arrives while this one runs finds no box
    wchar_t text[256];
    // The text is read before the box is unhooked and destroyed.
    ReadBoxText(box, text);
    const int mode = inlineEditMode;
    // Unhooking before DestroyWindow keeps InlineEditProc out of the destruction, so its
    // focus-loss post and scrub do not run here.
    if (inlineEditProc) SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(inlineEditProc));
    SetWindowLongPtrW(box, GWLP_USERDATA, 0);
    if (mode == 2) ScrubBox(box); // the typed password leaves the box before it goes
    DestroyWindow(box);
    inlineEditProc = nullptr;

    if (commit && mode == 1) {
        const int n = ParseGoToNumber(text);
        // Only positive numbers act; the 1-based number becomes the index n - 1.
        if (n > 0) {
            if (!book)
                GoToPage(n - 1);
            else
                FollowToChapter(n - 1, std::wstring()); // a chapter past the book's end does nothing
        }
    } else if (commit && mode == 2) {
        // The running engine is stopped and dropped, so the PDF is opened again with the new
        // password.
        ClearPassword();
        password = text;
        passwordTyped = true;
        if (engine) {
            engine->Stop();
            engine.reset();
        }
        OpenPagedDocument(KindPdf);
    }
    // The local copy of the text, which may be a password, is wiped.
    SecureZeroMemory(text, sizeof text);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
    // The focus stays put while loadState is LoadPassword.
    if (loadState != LoadPassword && viewWindow) SetFocus(viewWindow);
}

LRESULT CALLBACK InlineEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Viewer* v = EditViewer(window);
    if (!v || !v->inlineEditProc) return DefWindowProcW(window, message, wParam, lParam);
    const WNDPROC previous = v->inlineEditProc;
    switch (message) {
    case WM_GETDLGCODE:
        return CallWindowProcW(previous, window, message, wParam, lParam) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        // Enter commits the text in both modes.
        if (wParam == VK_RETURN) {
            v->CloseInlineEdit(true);
            return 0;
        }
        if (wParam == VK_ESCAPE) {
            // In password mode Escape is posted to the host window as a key-down, and the box
            // stays open. In go-to mode Escape closes the box without commit.
            if (v->inlineEditMode == 2) {
                if (v->hostWindow) PostMessageW(v->hostWindow, WM_KEYDOWN, wParam, lParam);
            } else {
                v->CloseInlineEdit(false);
            }
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == 13 || wParam == 27) return 0;
        break;
    case WM_KILLFOCUS:
        // The go-to box posts kMsgGotoFocusLost after the default handling, so the main window
        // acts on it only once the focus change has finished.
        if (v->inlineEditMode == 1) {
            LRESULT r = CallWindowProcW(previous, window, message, wParam, lParam);
            if (v->mainWindow) PostMessageW(v->mainWindow, kMsgGotoFocusLost, 0, 0);
            return r;
        }
        break;
    case WM_DESTROY:
        // A password box destroyed together with its parent is scrubbed as well.
        if (v->inlineEditMode == 2) ScrubBox(window);
        break;
    case WM_NCDESTROY:
        // Destroyed with its parent: the record forgets the box.
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // The record is cleared only if it still points to this box.
        if (v->inlineEdit == window) v->inlineEdit = nullptr;
        return CallWindowProcW(previous, window, message, wParam, lParam);
    }
    return CallWindowProcW(previous, window, message, wParam, lParam);
}
