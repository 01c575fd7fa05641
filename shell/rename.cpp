// The rename dialog (F2): a small modal dialog built in memory that renames the open file in its
// folder, refuses names a file cannot have or that exist, updates the host's title and reloads.
#include <windows.h>

#include <uxtheme.h>

#include <cwctype>
#include <string>
#include <vector>

#include "settings/language.h"
#include "settings/theme.h"
#include "shell/module.h"
#include "shell/search.h"
#include "shell/viewer.h"

namespace {

// The control ids are used by the template items and later by GetDlgItem and SetDlgItemTextW, so
// each pair must stay equal. kMsgSelectName is posted from WM_INITDIALOG, so the selection runs
// after initialisation has finished.
constexpr int kLabelId = 101;
constexpr int kEditId = 100;
constexpr UINT kMsgSelectName = WM_APP;
// OnOk rejects a name that contains any of these characters and lists them, separated by spaces,
// in its warning.
const wchar_t kForbidden[] = L"\\/:*?\"<>|";

// Lives on the stack of ShowRenameDialog and reaches the dialog as lParam. The dialog stores it in
// DWLP_USER, creates the brushes in WM_INITDIALOG and deletes them in WM_DESTROY.
struct RenameDialogData {
    Viewer* viewer = nullptr;
    std::wstring oldPath;
    std::wstring newPath; // empty until the rename succeeded
    HBRUSH dialogBrush = nullptr;
    HBRUSH editBrush = nullptr;
};

// The dialog template in DLGTEMPLATE form: a header and four items, each item on a 4-byte boundary.
class DialogTemplate {
public:
    // The pointer stays valid only while this object lives and no further words are added, because
    // a push_back may reallocate the vector.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }
    // The low word is stored first, so the two WORDs lie in memory as one little-endian DWORD.
    void Dword(DWORD v) {
        words_.push_back(LOWORD(v));
        words_.push_back(HIWORD(v));
    }
    void Word(WORD v) { words_.push_back(v); }
    // Stores each character as a WORD, then a terminating zero. An empty string gives a single
    // zero word, which the template reads as no text.
    void Text(const wchar_t* s) {
        while (*s) words_.push_back(static_cast<WORD>(*s++));
        words_.push_back(0);
    }
    // An odd word count is padded to even, which puts the next item on a 4-byte offset from the
    // start of the buffer.
    void Align() {
        if (words_.size() % 2) words_.push_back(0);
    }
    // Writes a DLGITEMTEMPLATE: style, extended style, position and size in dialog units, id,
    // class, text and the creation-data count.
    void Item(int id, WORD classAtom, short x, short y, short cx, short cy, DWORD style, const wchar_t* text) {
        Align();
        Dword(WS_CHILD | WS_VISIBLE | style);
        Dword(0);
        for (short v : {x, y, cx, cy}) Word(static_cast<WORD>(v));
        Word(static_cast<WORD>(id));
        // 0xFFFF means the next word is a predefined class atom rather than a class name: 0x0080
        // button, 0x0081 edit, 0x0082 static.
        Word(0xFFFF);
        Word(classAtom);
        Text(text);
        Word(0); // no creation data
    }

private:
    std::vector<WORD> words_; // the vector's storage is aligned for DWORDs
};

// The header holds style, extended style, item count, position and size in dialog units, menu,
// class and title. DS_SETFONT requires the point size and face name after these.
DialogTemplate BuildTemplate() {
    DialogTemplate t;
    t.Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK);
    t.Dword(0);
    // Must equal the number of Item calls below.
    t.Word(4);
    for (short v : {0, 0, 250, 62}) t.Word(static_cast<WORD>(v));
    t.Word(0);  // no menu
    t.Word(0);  // the default class
    t.Text(L""); // title set later
    t.Word(9);
    t.Text(L"Segoe UI");
    t.Item(kLabelId, 0x0082, 8, 8, 234, 10, SS_LEFT, L"");
    t.Item(kEditId, 0x0081, 8, 20, 234, 13, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, L"");
    t.Item(IDOK, 0x0080, 134, 40, 52, 14, WS_TABSTOP | BS_DEFPUSHBUTTON, L"OK");
    t.Item(IDCANCEL, 0x0080, 190, 40, 52, 14, WS_TABSTOP | BS_PUSHBUTTON, L"");
    return t;
}

// Returns the part after the last backslash or slash, for example "a.pdf" from "C:\docs\a.pdf",
// and the whole path when there is no separator.
std::wstring NameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing separator so that folder + name forms the target path. Without a separator it
// returns an empty string, and the target is the bare name.
std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Lower-cases each character on its own, so the result has the input's length. Case-insensitive
// comparisons of names and the title search rely on this.
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

const wchar_t* Caption() { return Translate(L"Umbenennen", L"Rename"); }

void Warn(HWND dialog, const std::wstring& text) { MessageBoxW(dialog, text.c_str(), Caption(), MB_ICONWARNING); }

// The system's text for an error code, without its trailing line break.
std::wstring SystemMessage(DWORD code) {
    wchar_t text[512] = L"";
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512,
                             nullptr);
    // n is the number of characters written; the clamp keeps the length within the buffer.
    std::wstring s(text, n < 512 ? n : 511);
    while (!s.empty() && (s.back() == L'\r' || s.back() == L'\n' || s.back() == L' ')) s.pop_back();
    return s;
}

// Reads at most 259 characters and drops trailing spaces, keeping leading ones. An empty or
// unchanged name ends the dialog with 0, just as Cancel does. Every warning and every failure
// leaves the dialog open for another try.
void OnOk(HWND dialog, RenameDialogData& data) {
    wchar_t buffer[260] = L"";
    GetDlgItemTextW(dialog, kEditId, buffer, 260);
    std::wstring name = buffer;
    while (!name.empty() && name.back() == L' ') name.pop_back();
    const std::wstring folder = FolderOf(data.oldPath), oldName = NameOf(data.oldPath);
    if (name.empty() || name == oldName) {
        EndDialog(dialog, 0);
        return;
    }
    if (name.find_first_of(kForbidden) != std::wstring::npos) {
        std::wstring list;
        for (const wchar_t* c = kForbidden; *c; ++c) {
            if (!list.empty()) list += L' ';
            list += *c;
        }
        Warn(dialog, IsGermanInterface() ? L"Der Name darf keines der Zeichen " + list + L" enthalten."
                                         : std::wstring(Translate(L"Der Name darf keines der Zeichen ",
                                                                  L"The name must not contain any of the characters ")) +
                                               list);
        return;
    }
    const std::wstring target = folder + name;
    // The existence check is skipped when only the letter case changes, for example "A.pdf" to
    // "a.pdf". Otherwise the lookup would find the file being renamed and refuse the name.
    if (Lower(name) != Lower(oldName) && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        Warn(dialog, Translate(L"Eine Datei mit diesem Namen existiert bereits.", L"A file with this name already exists."));
        return;
    }
    // The move stays inside the same folder. On failure the system's text for GetLastError is
    // shown.
    if (!MoveFileW(data.oldPath.c_str(), target.c_str())) {
        const std::wstring text = SystemMessage(GetLastError());
        MessageBoxW(dialog, text.c_str(), Caption(), MB_ICONERROR);
        return;
    }
    data.newPath = target;
    EndDialog(dialog, IDOK);
}

// data is null until WM_INITDIALOG has stored it, so each later case checks it. Exceptions are
// caught and turned into FALSE, so none leaves the callback.
INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        auto* data = reinterpret_cast<RenameDialogData*>(GetWindowLongPtrW(dialog, DWLP_USER));
        switch (message) {
        case WM_INITDIALOG: {
            // The pointer is stored before any other use, so messages that arrive later find it
            // through DWLP_USER.
            data = reinterpret_cast<RenameDialogData*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            const UiTheme& theme = data->viewer->theme;
            // The edit background uses the raised colour in dark mode and the control colour
            // otherwise; WM_CTLCOLOREDIT repeats this choice.
            const COLORREF edit = theme.dark ? theme.colors[ColRaised] : theme.colors[ColControl];
            data->dialogBrush = CreateSolidBrush(theme.colors[ColWindow]);
            data->editBrush = CreateSolidBrush(edit);
            SetWindowTextW(dialog, Caption());
            SetDlgItemTextW(dialog, kLabelId, Translate(L"Neuer Name:", L"New name:"));
            SetDlgItemTextW(dialog, IDCANCEL, Translate(L"Abbrechen", L"Cancel"));
            SetDlgItemTextW(dialog, kEditId, NameOf(data->oldPath).c_str());
            SetDarkTitleBar(dialog, theme.dark);
            const wchar_t* controlTheme = theme.dark ? L"DarkMode_Explorer" : L"Explorer";
            for (int id : {kEditId, IDOK, IDCANCEL})
                if (HWND control = GetDlgItem(dialog, id)) SetWindowTheme(control, controlTheme, nullptr);
            // Centres the dialog on the main window. For example, a main window spanning x 100 to
            // 900 and a dialog 400 wide give left = (100 + 900 - 400) / 2 = 300.
            RECT main = {}, own = {};
            GetWindowRect(data->viewer->mainWindow, &main);
            GetWindowRect(dialog, &own);
            const int w = own.right - own.left, h = own.bottom - own.top;
            SetWindowPos(dialog, nullptr, (main.left + main.right - w) / 2, (main.top + main.bottom - h) / 2, 0, 0,
                         SWP_NOZORDER | SWP_NOSIZE);
            SetFocus(GetDlgItem(dialog, kEditId));
            PostMessageW(dialog, kMsgSelectName, 0, 0);
            // Returning TRUE would let the dialog manager move the focus to the first tab stop,
            // undoing the SetFocus above.
            return FALSE; // the focus is set
        }
        case kMsgSelectName: {
            if (!data) return TRUE;
            // After the dialog manager's own select-all: the name without its extension.
            const std::wstring name = NameOf(data->oldPath);
            // For "report.final.pdf" the last dot is at index 12, so "report.final" is selected. A
            // name without a dot, or one starting with its only dot such as ".config", is selected
            // whole.
            const size_t dot = name.find_last_of(L'.');
            if (dot == std::wstring::npos || dot == 0) SendDlgItemMessageW(dialog, kEditId, EM_SETSEL, 0, -1);
            else SendDlgItemMessageW(dialog, kEditId, EM_SETSEL, 0, static_cast<LPARAM>(dot));
            return TRUE;
        }
        // The dialog and the label share the window brush, and the edit box gets its own. The
        // brush handle is returned directly, which these messages allow in a dialog procedure.
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT: {
            if (!data) return FALSE;
            const UiTheme& theme = data->viewer->theme;
            HDC dc = reinterpret_cast<HDC>(wParam);
            const bool edit = message == WM_CTLCOLOREDIT;
            SetBkColor(dc, edit ? (theme.dark ? theme.colors[ColRaised] : theme.colors[ColControl])
                                : theme.colors[ColWindow]);
            SetTextColor(dc, theme.colors[ColText]);
            return reinterpret_cast<INT_PTR>(edit ? data->editBrush : data->dialogBrush);
        }
        // The Enter key arrives as IDOK through BS_DEFPUSHBUTTON, and the Escape key as IDCANCEL.
        case WM_COMMAND:
            if (!data) return FALSE;
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, 0);
                return TRUE;
            }
            if (LOWORD(wParam) == IDOK) {
                OnOk(dialog, *data);
                return TRUE;
            }
            return FALSE;
        // The brushes are nulled after deletion; data lives on in the caller's frame after the
        // window is gone.
        case WM_DESTROY:
            if (data) {
                if (data->dialogBrush) DeleteObject(data->dialogBrush);
                if (data->editBrush) DeleteObject(data->editBrush);
                data->dialogBrush = data->editBrush = nullptr;
            }
            return FALSE;
        }
    } catch (...) {
    }
    return FALSE;
}

} // namespace

// Shows no dialog when there is no path, a load is pending or no main window exists. The template
// and data live on this stack frame for the whole modal loop.
void Viewer::ShowRenameDialog() {
    if (path.empty() || loadState == LoadPending || !mainWindow) return;
    ModalScope modal(*this);
    const DialogTemplate dialogTemplate = BuildTemplate();
    RenameDialogData data;
    data.viewer = this;
    data.oldPath = path;
    const INT_PTR result = DialogBoxIndirectParamW(g_module, dialogTemplate.get(), mainWindow, RenameDialogProc,
                                                   reinterpret_cast<LPARAM>(&data));
    // Once the window has gone, nothing of the Viewer may be touched, including path, Reload and
    // focus.
    if (modal.WindowGone()) return; // the Lister went while the dialog was open
    if (result == IDOK && !data.newPath.empty()) {
        // The host's title shows the path: the first occurrence, in any letter case, is replaced.
        if (HWND top = GetAncestor(mainWindow, GA_ROOT)) {
            // Titles longer than 2048 characters are cut by GetWindowTextW, and then only the part
            // read can match.
            std::vector<wchar_t> buffer(2049, L'\0');
            GetWindowTextW(top, buffer.data(), 2049);
            std::wstring title = buffer.data();
            if (!title.empty()) {
                // The position is found in lower-case copies but used in the original title; this
                // works because Lower keeps each character's position.
                const size_t at = data.oldPath.empty() ? 0 : Lower(title).find(Lower(data.oldPath));
                if (at != std::wstring::npos && title.size() >= data.oldPath.size()) {
                    title.replace(at, data.oldPath.size(), data.newPath);
                    SetWindowTextW(top, title.c_str());
                }
            }
        }
        // path is set before Reload, so the file is reopened under its new name.
        path = data.newPath;
        Reload();
    }
    // The view gets the focus back after Cancel as well as after a rename.
    if (viewWindow) SetFocus(viewWindow);
}
