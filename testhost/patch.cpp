#include "patch.h"

#include <objbase.h>

#include <commdlg.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

std::mutex g_lock; // the answers, the rules and the output
std::deque<std::vector<std::string>> g_answers[5];
enum AnswerKind { kMenu, kBox, kDialog, kSave, kKinds };
struct FileRule {
    bool fail;
    DWORD delay;
    std::wstring text;
};
std::vector<FileRule> g_fileRules;
bool g_traceDrawText = false;
bool g_traceTimers = false;
bool g_caretBlinkSet = false; // "caretblink MS" answers GetCaretBlinkTime from now on
UINT g_caretBlink = 0;
HWND g_lister = nullptr;

using CreateFileWFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using DrawTextWFn = int(WINAPI*)(HDC, LPCWSTR, int, LPRECT, UINT);
using SetTimerFn = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC);
using GetCaretBlinkTimeFn = UINT(WINAPI*)();
CreateFileWFn g_createFile = nullptr;
DrawTextWFn g_drawText = nullptr;
SetTimerFn g_setTimer = nullptr;
GetCaretBlinkTimeFn g_getCaretBlinkTime = nullptr;

std::string Utf8(const wchar_t* w, int n = -1) {
    if (!w) return "(null)";
    if (n < 0) n = static_cast<int>(wcslen(w));
    int m = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(m > 0 ? m : 0), '\0');
    if (m > 0) WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), m, nullptr, nullptr);
    std::string out;
    for (char c : s) {
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

bool TakeAnswer(AnswerKind kind, std::vector<std::string>& answer) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_answers[kind].empty()) return false;
    answer = g_answers[kind].front();
    g_answers[kind].pop_front();
    return true;
}

void PrintMenu(HMENU menu, int depth) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = L"";
        MENUITEMINFOW mi = {};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING;
        mi.dwTypeData = text;
        mi.cch = 255;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi)) continue;
        if (mi.fType & MFT_SEPARATOR) {
            Out("event menu-item depth=%d separator", depth);
            continue;
        }
        Out("event menu-item depth=%d id=%u%s%s%s text=\"%s\"", depth, mi.hSubMenu ? 0u : mi.wID,
            (mi.fState & MFS_GRAYED) ? " grey" : "", (mi.fState & MFS_CHECKED) ? " checked" : "",
            mi.hSubMenu ? " submenu" : "", Utf8(text).c_str());
        if (mi.hSubMenu) PrintMenu(mi.hSubMenu, depth + 1);
    }
}

// The answer to a popup menu: an id, 0, or "destroy" (the Lister goes first) with an optional id.
BOOL MenuAnswer(HMENU menu, UINT flags, int x, int y, HWND owner) {
    Out("event menu x=%d y=%d returncmd=%d", x, y, (flags & TPM_RETURNCMD) ? 1 : 0);
    PrintMenu(menu, 0);
    std::vector<std::string> answer;
    int id = 0;
    if (TakeAnswer(kMenu, answer) && !answer.empty()) {
        size_t at = 0;
        if (answer[0] == "destroy") {
            Out("event menu destroys the lister");
            if (g_lister && IsWindow(g_lister)) DestroyWindow(g_lister);
            at = 1;
        }
        if (at < answer.size()) id = std::atoi(answer[at].c_str());
    }
    Out("event menu answer %d", id);
    if (flags & TPM_RETURNCMD) return id;
    if (id && IsWindow(owner)) PostMessageW(owner, WM_COMMAND, static_cast<WPARAM>(id), 0);
    return id != 0;
}

BOOL WINAPI StubTrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return MenuAnswer(menu, flags, x, y, owner);
}

BOOL WINAPI StubTrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
    return MenuAnswer(menu, flags, x, y, owner);
}

HINSTANCE WINAPI StubShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR, INT show) {
    Out("event ShellExecuteW verb=\"%s\" file=\"%s\" params=\"%s\" show=%d", Utf8(verb).c_str(), Utf8(file).c_str(),
        Utf8(params).c_str(), show);
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
}

int WINAPI StubMessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::vector<std::string> answer;
    int button = (type & 0xF) == MB_OK ? IDOK : IDCANCEL;
    if ((type & 0xF) == MB_YESNO) button = IDNO;
    if (TakeAnswer(kBox, answer) && !answer.empty()) button = std::atoi(answer[0].c_str());
    Out("event MessageBoxW type=0x%x caption=\"%s\" text=\"%s\" answer=%d", type, Utf8(caption).c_str(),
        Utf8(text).c_str(), button);
    return button;
}

BOOL WINAPI StubMessageBeep(UINT type) {
    Out("event MessageBeep 0x%x", type);
    return TRUE;
}

bool DialogOk(const char* name) {
    std::vector<std::string> answer;
    const bool ok = TakeAnswer(kDialog, answer) && !answer.empty() && answer[0] == "ok";
    Out("event %s %s", name, ok ? "ok" : "cancel");
    return ok;
}

HRESULT WINAPI StubPrintDlgExW(LPPRINTDLGEXW dlg) {
    const bool ok = DialogOk("PrintDlgExW");
    if (dlg) dlg->dwResultAction = ok ? PD_RESULT_PRINT : PD_RESULT_CANCEL;
    return S_OK;
}

BOOL WINAPI StubPrintDlgW(LPPRINTDLGW) { return DialogOk("PrintDlgW"); }

// The font dialog: what it was started with, then the answer "ok [FACE [TENTHS]]" filled in.
BOOL WINAPI StubChooseFontW(LPCHOOSEFONTW cf) {
    if (cf && cf->lpLogFont)
        Out("event ChooseFontW face=\"%s\" height=%ld charset=%d flags=0x%lx sizes=%d..%d", Utf8(cf->lpLogFont->lfFaceName).c_str(),
            cf->lpLogFont->lfHeight, cf->lpLogFont->lfCharSet, cf->Flags, cf->nSizeMin, cf->nSizeMax);
    std::vector<std::string> answer;
    const bool ok = TakeAnswer(kDialog, answer) && !answer.empty() && answer[0] == "ok";
    Out("event ChooseFontW %s", ok ? "ok" : "cancel");
    if (!ok || !cf || !cf->lpLogFont) return FALSE;
    if (answer.size() >= 2) {
        const std::wstring face = Widen(answer[1]);
        wcsncpy(cf->lpLogFont->lfFaceName, face.c_str(), LF_FACESIZE - 1);
    }
    if (answer.size() >= 3) cf->iPointSize = std::atoi(answer[2].c_str());
    return TRUE;
}

BOOL WINAPI StubGetSaveFileNameW(LPOPENFILENAMEW ofn) {
    if (ofn) {
        // The filter's strings up to the empty one, joined by '|'.
        std::string filter;
        for (const wchar_t* f = ofn->lpstrFilter; f && *f; f += wcslen(f) + 1) filter += (filter.empty() ? "" : "|") + Utf8(f);
        Out("event GetSaveFileNameW file=\"%s\" filter=\"%s\" ext=\"%s\" flags=0x%lx", Utf8(ofn->lpstrFile).c_str(),
            filter.c_str(), Utf8(ofn->lpstrDefExt).c_str(), ofn->Flags);
    }
    std::vector<std::string> answer;
    if (!TakeAnswer(kSave, answer) || answer.empty() || !ofn || !ofn->lpstrFile) {
        Out("event GetSaveFileNameW cancel");
        return FALSE;
    }
    const std::wstring path = Widen(answer[0]);
    if (path.size() + 1 > ofn->nMaxFile) return FALSE;
    std::memcpy(ofn->lpstrFile, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    Out("event GetSaveFileNameW \"%s\"", answer[0].c_str());
    return TRUE;
}

// The text a "drawn" step waits for (empty once DrawTextW has drawn it).
std::wstring g_drawnWanted;

int WINAPI StubDrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    bool trace;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        trace = g_traceDrawText;
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_drawnWanted.empty() && text &&
            std::wstring(text, count < 0 ? wcslen(text) : static_cast<size_t>(count)).find(g_drawnWanted) !=
                std::wstring::npos)
            g_drawnWanted.clear();
    }
    if (trace && rect)
        Out("event DrawTextW rect=%ld,%ld,%ld,%ld format=0x%x text=\"%s\"", rect->left, rect->top, rect->right,
            rect->bottom, format, Utf8(text, count < 0 ? -1 : count).c_str());
    return g_drawText(dc, text, count, rect, format);
}

HANDLE WINAPI StubCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                              DWORD flags, HANDLE templ) {
    FileRule rule = {false, 0, L""};
    bool matched = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (const FileRule& r : g_fileRules)
            if (name && wcsstr(name, r.text.c_str())) rule = r, matched = true;
    }
    Out("event CreateFileW \"%s\"%s", Utf8(name).c_str(), matched ? (rule.fail ? " failed" : " delayed") : "");
    if (matched && rule.fail) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (matched) Sleep(rule.delay);
    return g_createFile(name, access, share, sa, disposition, flags, templ);
}

UINT_PTR WINAPI StubSetTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC proc) {
    bool trace;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        trace = g_traceTimers;
    }
    if (trace) Out("event SetTimer id=%llu ms=%u", (unsigned long long)id, ms);
    return g_setTimer(window, id, ms, proc);
}

UINT WINAPI StubGetCaretBlinkTime() {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_caretBlinkSet) return g_caretBlink;
    }
    return g_getCaretBlinkTime();
}

struct Stub {
    const char* name;
    void* stub;
};

const Stub kStubs[] = {
    {"TrackPopupMenu", reinterpret_cast<void*>(&StubTrackPopupMenu)},
    {"TrackPopupMenuEx", reinterpret_cast<void*>(&StubTrackPopupMenuEx)},
    {"ShellExecuteW", reinterpret_cast<void*>(&StubShellExecuteW)},
    {"MessageBoxW", reinterpret_cast<void*>(&StubMessageBoxW)},
    {"MessageBeep", reinterpret_cast<void*>(&StubMessageBeep)},
    {"PrintDlgExW", reinterpret_cast<void*>(&StubPrintDlgExW)},
    {"PrintDlgW", reinterpret_cast<void*>(&StubPrintDlgW)},
    {"ChooseFontW", reinterpret_cast<void*>(&StubChooseFontW)},
    {"GetSaveFileNameW", reinterpret_cast<void*>(&StubGetSaveFileNameW)},
    {"DrawTextW", reinterpret_cast<void*>(&StubDrawTextW)},
    {"CreateFileW", reinterpret_cast<void*>(&StubCreateFileW)},
    {"SetTimer", reinterpret_cast<void*>(&StubSetTimer)},
    {"GetCaretBlinkTime", reinterpret_cast<void*>(&StubGetCaretBlinkTime)},
};

} // namespace

std::wstring Widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    return w;
}

void Out(const char* fmt, ...) {
    std::lock_guard<std::mutex> hold(g_lock);
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void SetPatchLister(HWND lister) { g_lister = lister; }

void PatchImports(HMODULE plugin) {
    // The originals the pass-through stubs call.
    g_createFile = reinterpret_cast<CreateFileWFn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateFileW"));
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    g_drawText = reinterpret_cast<DrawTextWFn>(GetProcAddress(user32, "DrawTextW"));
    g_setTimer = reinterpret_cast<SetTimerFn>(GetProcAddress(user32, "SetTimer"));
    g_getCaretBlinkTime = reinterpret_cast<GetCaretBlinkTimeFn>(GetProcAddress(user32, "GetCaretBlinkTime"));
    auto* base = reinterpret_cast<BYTE*>(plugin);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        if (!d->OriginalFirstThunk) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const char* name = reinterpret_cast<const char*>(byName->Name);
            for (const Stub& s : kStubs) {
                if (std::strcmp(name, s.name) != 0) continue;
                DWORD old = 0;
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(s.stub);
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            }
        }
    }
}

bool PatchStep(const std::vector<std::string>& t) {
    if (t.empty()) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    if (t[0] == "answer" && t.size() >= 3) {
        const std::vector<std::string> value(t.begin() + 2, t.end());
        if (t[1] == "menu") g_answers[kMenu].push_back(value);
        else if (t[1] == "box") g_answers[kBox].push_back(value);
        else if (t[1] == "dialog") g_answers[kDialog].push_back(value);
        else if (t[1] == "save") g_answers[kSave].push_back(value);
        else return false;
        return true;
    }
    if (t[0] == "createfile" && t.size() >= 3) {
        FileRule rule = {t[1] == "fail", 0, L""};
        size_t at = 2;
        if (t[1] == "delay" && t.size() >= 4) rule.delay = static_cast<DWORD>(std::atoi(t[at++].c_str()));
        rule.text = Widen(t[at]);
        g_fileRules.push_back(rule);
        return true;
    }
    if (t[0] == "trace" && t.size() >= 3 && t[1] == "drawtext") {
        g_traceDrawText = t[2] == "on";
        return true;
    }
    if (t[0] == "trace" && t.size() >= 3 && t[1] == "timers") {
        g_traceTimers = t[2] == "on";
        return true;
    }
    if (t[0] == "caretblink" && t.size() >= 2) {
        g_caretBlinkSet = true;
        g_caretBlink = static_cast<UINT>(std::strtoul(t[1].c_str(), nullptr, 0));
        return true;
    }
    return false;
}

void WaitForDrawn(const std::wstring& text) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_drawnWanted = text;
}

bool DrawnYet() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_drawnWanted.empty();
}
