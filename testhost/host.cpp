// Tavilon test host: loads a lister plug-in file and plays the file manager's Lister window.
//
//   testhost.exe PLUGIN [options] [steps...]
//
// Options: --size WxH (default 1000x700), --dark (host flag 0x80), --flags N, --ini PATH (default
// INI name for ListSetDefaultParams; default: wincmd.ini beside this program), --no-defaults,
// --script FILE (one step per line; '#' starts a comment; run where it stands among the steps).
// Steps: load PATH | next PATH | wait MS | settle | key [ctrl+][shift+][alt+]NAME [CLASS] (to the
//   focus, or to the first window of that class under the Lister) | char TEXT |
//   mainkey [ctrl+][shift+][alt+]NAME (to the plug-in's main window) | menukey [CLASS] (WM_CONTEXTMENU
//   from the keyboard) |
//   click X Y | dblclick X Y | rclick X Y | move X Y | drag X1 Y1 X2 Y2 | press X Y | release X Y (the left
//   button held from press to release: the moves between go to the pressed window, and the plug-in's
//   GetCursorPos gives their point; a mouse step's numbers may be followed by shift and ctrl, the keys held) |
//   wheel DELTA [ctrl] X Y |
//   command C P | search TEXT FLAGS | preview PATH W H OUT.png | png OUT.png | resize W H |
//   tree | detect [LEN] | focus | close | unload | interactive |
//   clipboard (its text, escaped; a CF_DIB's size and a small one's pixels) |
//   tools (tooltip tools: id, rectangle, text) | toolclick ID |
//   linktip (each tracking tooltip: whether it is shown, and its text) |
//   cursor X Y (puts the mouse cursor on a point of the Lister, so that no leave is reported) |
//   edit (every edit box: text, selection, focus) | scroll (vertical scroll ranges) | cat PATH |
//   answer ... | createfile ... | trace drawtext|timers|theme on|off | caretblink MS (the recording stubs,
//   testhost/patch.h) |
//   drawn TEXT [unsettled] (waits until a text containing TEXT is drawn, then, unless unsettled, until the
//   plug-in is quiet) |
//   await N PREFIX (waits until N output lines in all begin with PREFIX, e.g. await 2 "event percent") |
//   pixel X Y RRGGBB... (waits until the Lister's pixel at X, Y has one of the colours, give or take 8) |
//   filehas PATH TEXT (waits until the file, read as cat reads it, holds TEXT) |
//   copy FROM TO (replaces TO) | move FROM TO (replaces TO; FROM not a number) | truncate PATH |
//   after MS STEP... (runs the step from a timer, also inside a modal loop of the plug-in) |
//   when CLASS STEP... (runs the step once a visible window of the class, or holding a control of it, is
//   there, also inside a modal loop; such steps run in order, one at a time once the loop is idle) |
//   then STEP... (as when, with the class of the last when) |
//   enabled (whether the Lister takes input) | windows (the thread's other top-level windows and
//   their controls) | title [TEXT] (sets the Lister's title; prints it; load sets "Lister - [PATH]") |
//   print [LEFT TOP RIGHT BOTTOM] (ListPrintW, margins in tenths of a millimetre) | printer FOLDER [DPI [HEIGHT]] |
//   printfail NAME [N] (the stand-in printer, testhost/patch.h) | destroy (the Lister) | quit CODE |
//   settext CLASS TEXT (a control in another top-level window) | dlgcommand ID (to the open dialog) |
//   wndpng CLASS OUT.png (a top-level window's client area, and its controls' rectangles) |
//   unload [MS] (frees the plug-in, then lives on MS ms)
// Output, one line each: what the plug-in answered and every event it posted to the Lister
// window ("event keydown ...", "event percent ...", "event syscommand ...").
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "patch.h"
#include "pngwrite.h"

namespace {

struct DefaultParams {
    int size;
    DWORD low;
    DWORD hi;
    char ini[MAX_PATH];
};

using ListLoadWFn = HWND(__stdcall*)(HWND, WCHAR*, int);
using ListLoadNextWFn = int(__stdcall*)(HWND, HWND, WCHAR*, int);
using ListCloseWindowFn = void(__stdcall*)(HWND);
using ListGetDetectStringFn = void(__stdcall*)(char*, int);
using ListSearchTextWFn = int(__stdcall*)(HWND, WCHAR*, int);
using ListSendCommandFn = int(__stdcall*)(HWND, int, int);
using ListSetDefaultParamsFn = void(__stdcall*)(DefaultParams*);
using ListGetPreviewBitmapWFn = HBITMAP(__stdcall*)(WCHAR*, int, int, char*, int);
using ListPrintWFn = int(__stdcall*)(HWND, WCHAR*, WCHAR*, int, RECT*);

HMODULE g_plugin;
HWND g_lister;
HWND g_pluginWin;
int g_flags;

ListLoadWFn pLoad;
ListLoadNextWFn pLoadNext;
ListCloseWindowFn pClose;
ListGetDetectStringFn pDetect;
ListSearchTextWFn pSearch;
ListSendCommandFn pCommand;
ListSetDefaultParamsFn pDefaults;
ListGetPreviewBitmapWFn pPreview;
ListPrintWFn pPrint;

std::string Narrow(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    return s;
}

LRESULT CALLBACK ListerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        Out("event keydown wparam=0x%llx lparam=0x%llx", (unsigned long long)wParam, (unsigned long long)lParam);
        return 0;
    case WM_SYSCOMMAND:
        Out("event syscommand 0x%llx", (unsigned long long)(wParam & 0xFFF0));
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) == 0xFFFE) {
            Out("event percent %u wparam=0x%llx from=%s", (unsigned)LOWORD(wParam), (unsigned long long)wParam,
                (HWND)lParam == g_pluginWin && g_pluginWin ? "main" : "other");
            return 0;
        }
        Out("event command wparam=0x%llx", (unsigned long long)wParam);
        return 0;
    case WM_SIZE:
        if (g_pluginWin && IsWindow(g_pluginWin)) MoveWindow(g_pluginWin, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_SETFOCUS:
        if (g_pluginWin && IsWindow(g_pluginWin)) SetFocus(g_pluginWin);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// True while a step queued by "after" runs: it runs inside whatever loop dispatched its timer (often
// one of the plug-in's modal loops), which must see the messages the step posts, so it pumps nothing.
bool g_inLater = false;

// Pumps messages for ms milliseconds (at least one pass); nothing inside a queued step.
void Pump(DWORD ms) {
    if (g_inLater) return;
    DWORD end = GetTickCount() + ms;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                Out("event quit %d", (int)msg.wParam);
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        DWORD now = GetTickCount();
        if ((LONG)(end - now) <= 0) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
    }
}

// The system's own timer message (Wine's TrackMouseEvent polls the pointer with it while the plug-in
// waits for the mouse to leave): like WM_TIMER, it does not make the plug-in busy.
constexpr UINT kSystemTimer = 0x0118;

// Pumps until the plug-in has been quiet for a while (no messages but timers for 400 ms), at most 8 s.
void Settle() {
    DWORD start = GetTickCount(), lastBusy = GetTickCount();
    while (GetTickCount() - start < 8000) {
        MSG msg;
        bool busy = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return;
            if (msg.message != WM_TIMER && msg.message != kSystemTimer) busy = true;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (busy) lastBusy = GetTickCount();
        if (GetTickCount() - lastBusy > 400) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

// What the waiting steps (await, pixel, drawn, filehas) have in common: they pump until what they check is
// there, up to a bound, so that they hold under load; whether it came.
template <class Check> bool PumpUntil(Check there, DWORD limitMs, DWORD pollMs) {
    const DWORD start = GetTickCount();
    while (!there()) {
        if (GetTickCount() - start >= limitMs) return false;
        Pump(pollMs);
    }
    return true;
}

struct KeyName {
    const char* name;
    WORD vk;
};
const KeyName kKeys[] = {
    {"pgdn", VK_NEXT}, {"pgup", VK_PRIOR}, {"home", VK_HOME}, {"end", VK_END}, {"left", VK_LEFT},
    {"right", VK_RIGHT}, {"up", VK_UP}, {"down", VK_DOWN}, {"space", VK_SPACE}, {"enter", VK_RETURN},
    {"esc", VK_ESCAPE}, {"tab", VK_TAB}, {"back", VK_BACK}, {"delete", VK_DELETE}, {"insert", VK_INSERT},
    {"plus", VK_OEM_PLUS}, {"minus", VK_OEM_MINUS}, {"add", VK_ADD}, {"subtract", VK_SUBTRACT},
    {"f1", VK_F1}, {"f2", VK_F2}, {"f3", VK_F3}, {"f4", VK_F4}, {"f5", VK_F5}, {"f6", VK_F6}, {"f7", VK_F7},
    {"f8", VK_F8}, {"f9", VK_F9}, {"f10", VK_F10}, {"f11", VK_F11}, {"f12", VK_F12},
};

bool ParseKey(std::string key, WORD& vk, bool& ctrl, bool& shift, bool& alt) {
    ctrl = shift = alt = false;
    for (char& c : key) c = (char)tolower((unsigned char)c);
    for (;;) {
        if (key.rfind("ctrl+", 0) == 0) ctrl = true, key.erase(0, 5);
        else if (key.rfind("shift+", 0) == 0) shift = true, key.erase(0, 6);
        else if (key.rfind("alt+", 0) == 0) alt = true, key.erase(0, 4);
        else break;
    }
    for (const KeyName& k : kKeys)
        if (key == k.name) return vk = k.vk, true;
    if (key.size() == 1 && isalnum((unsigned char)key[0])) return vk = (WORD)toupper((unsigned char)key[0]), true;
    if (key.rfind("vk", 0) == 0) return vk = (WORD)strtol(key.c_str() + 2, nullptr, 0), true;
    return false;
}

// Delivers a key to the focused window as posted keyboard messages, with the modifier state
// set for this thread, so that GetKeyState sees Ctrl, Shift and Alt as a real keyboard would.
void SendKey(WORD vk, bool ctrl, bool shift, bool alt, HWND to = nullptr) {
    HWND target = to ? to : GetFocus();
    if (!target) target = g_pluginWin;
    BYTE state[256], saved[256];
    GetKeyboardState(saved);
    memcpy(state, saved, sizeof state);
    if (ctrl) state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
    if (shift) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
    if (alt) state[VK_MENU] = state[VK_LMENU] = 0x80;
    state[vk] = 0x80;
    SetKeyboardState(state);
    UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    LPARAM down = 1 | (LPARAM(scan) << 16) | (alt ? (1 << 29) : 0);
    LPARAM up = down | (LPARAM(1) << 30) | (LPARAM(1) << 31);
    bool sys = alt || vk == VK_F10;
    PostMessageW(target, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, down);
    if (g_inLater) {
        // The loop that runs this step reads the key later: the modifiers stay down until then.
        PostMessageW(target, sys ? WM_SYSKEYUP : WM_KEYUP, vk, up);
        static BYTE restore[256];
        memcpy(restore, saved, sizeof restore);
        SetTimer(nullptr, 0, 150, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            SetKeyboardState(restore);
        });
        return;
    }
    Pump(30);
    state[vk] = 0;
    SetKeyboardState(state);
    PostMessageW(target, sys ? WM_SYSKEYUP : WM_KEYUP, vk, up);
    Pump(30);
    SetKeyboardState(saved);
}

// The deepest visible child of the Lister window under a client point of the Lister.
HWND ChildAt(POINT pt, POINT& local) {
    HWND w = g_lister;
    POINT p = pt;
    for (;;) {
        HWND c = ChildWindowFromPointEx(w, p, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
        if (!c || c == w) break;
        MapWindowPoints(w, c, &p, 1);
        w = c;
    }
    local = p;
    return w;
}

// The window a "press" step pressed the left button on, until "release": the mouse steps between go to it,
// as to a window that captured the mouse, wherever their point lies.
HWND g_pressed = nullptr;

// The pointer of a held button at a client point of the Lister, for the plug-in's GetCursorPos.
void HoldAt(int x, int y) {
    POINT screen = {x, y};
    ClientToScreen(g_lister, &screen);
    HoldCursor(&screen);
}

// Mouse steps at client points of the Lister; keys holds MK_SHIFT and MK_CONTROL for the modifiers held
// meanwhile (also in the thread's keyboard state).
void Mouse(const char* what, int x, int y, int x2 = 0, int y2 = 0, WPARAM keys = 0) {
    BYTE state[256], saved[256];
    GetKeyboardState(saved);
    memcpy(state, saved, sizeof state);
    if (keys & MK_SHIFT) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
    if (keys & MK_CONTROL) state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
    SetKeyboardState(state);
    POINT local = {x, y};
    HWND w = g_pressed && IsWindow(g_pressed) ? g_pressed : nullptr;
    if (w) MapWindowPoints(g_lister, w, &local, 1);
    else w = ChildAt(POINT{x, y}, local);
    LPARAM at = MAKELPARAM(local.x, local.y);
    const WPARAM held = g_pressed ? MK_LBUTTON : 0;
    if (!strcmp(what, "move")) {
        if (g_pressed) HoldAt(x, y);
        PostMessageW(w, WM_MOUSEMOVE, held | keys, at);
    } else if (!strcmp(what, "press")) {
        PostMessageW(w, WM_MOUSEMOVE, held | keys, at);
        PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
        g_pressed = w;
        HoldAt(x, y);
    } else if (!strcmp(what, "release")) {
        PostMessageW(w, WM_LBUTTONUP, keys, at);
        g_pressed = nullptr;
        HoldCursor(nullptr);
    } else if (!strcmp(what, "click")) {
        PostMessageW(w, WM_MOUSEMOVE, keys, at);
        PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
        PostMessageW(w, WM_LBUTTONUP, keys, at);
    } else if (!strcmp(what, "dblclick")) {
        PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
        PostMessageW(w, WM_LBUTTONUP, keys, at);
        PostMessageW(w, WM_LBUTTONDBLCLK, MK_LBUTTON | keys, at);
        PostMessageW(w, WM_LBUTTONUP, keys, at);
    } else if (!strcmp(what, "rclick")) {
        PostMessageW(w, WM_RBUTTONDOWN, MK_RBUTTON | keys, at);
        PostMessageW(w, WM_RBUTTONUP, keys, at);
    } else if (!strcmp(what, "drag")) {
        PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
        HoldAt(x, y);
        Pump(20);
        POINT p2 = {x2, y2};
        MapWindowPoints(g_lister, w, &p2, 1);
        for (int i = 1; i <= 8; ++i) {
            POINT q = {local.x + (p2.x - local.x) * i / 8, local.y + (p2.y - local.y) * i / 8};
            HoldAt(x + (x2 - x) * i / 8, y + (y2 - y) * i / 8);
            PostMessageW(w, WM_MOUSEMOVE, MK_LBUTTON | keys, MAKELPARAM(q.x, q.y));
            Pump(10);
        }
        PostMessageW(w, WM_LBUTTONUP, keys, MAKELPARAM(p2.x, p2.y));
        HoldCursor(nullptr);
    }
    Pump(50);
    SetKeyboardState(saved);
}

// The modifiers named after a mouse step's numbers ("shift", "ctrl"), as MK_ flags.
WPARAM MouseKeys(const std::vector<std::string>& t, size_t from) {
    WPARAM keys = 0;
    for (size_t i = from; i < t.size(); ++i) {
        if (t[i] == "shift") keys |= MK_SHIFT;
        else if (t[i] == "ctrl") keys |= MK_CONTROL;
    }
    return keys;
}

void Wheel(int delta, bool ctrl, int x, int y) {
    BYTE state[256], saved[256];
    GetKeyboardState(saved);
    memcpy(state, saved, sizeof state);
    if (ctrl) state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
    SetKeyboardState(state);
    POINT screen = {x, y};
    ClientToScreen(g_lister, &screen);
    HWND target = GetFocus() ? GetFocus() : g_pluginWin;
    PostMessageW(target, WM_MOUSEWHEEL, MAKEWPARAM(ctrl ? MK_CONTROL : 0, (WORD)(short)delta),
                 MAKELPARAM(screen.x, screen.y));
    Pump(50);
    SetKeyboardState(saved);
}

void PrintTree(HWND parent, int depth) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        Out("window depth=%d class=%s parent=%s x=%ld y=%ld w=%ld h=%ld visible=%d", depth, ClassOf(c).c_str(),
            ClassOf(parent).c_str(), r.left, r.top, r.right - r.left, r.bottom - r.top,
            IsWindowVisible(c) ? 1 : 0);
        PrintTree(c, depth + 1);
    }
    if (depth == 0) {
        // Owned popups (tooltips) of the plug-in's windows.
        DWORD tid = GetCurrentThreadId();
        EnumThreadWindows(
            tid,
            [](HWND w, LPARAM) -> BOOL {
                // Popups owned by a child window are owned by its top-level window.
                HWND owner = GetWindow(w, GW_OWNER);
                if (owner && GetAncestor(owner, GA_ROOT) == g_lister)
                    Out("popup class=%s owner=%s", ClassOf(w).c_str(), ClassOf(owner).c_str());
                return TRUE;
            },
            0);
    }
}

bool SaveListerPng(const std::wstring& path) {
    RedrawWindow(g_lister, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump(50);
    RECT rc;
    GetClientRect(g_lister, &rc);
    int w = rc.right, h = rc.bottom;
    if (w <= 0 || h <= 0) return false;
    HDC src = GetDC(g_lister);
    HDC mem = CreateCompatibleDC(src);
    BITMAPINFO bi = TopDown32(w, h);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, src, 0, 0, SRCCOPY);
    GdiFlush();
    auto* p = static_cast<unsigned char*>(bits);
    for (size_t i = 3; i < (size_t)w * h * 4; i += 4) p[i] = 255;
    bool ok = WritePng(path.c_str(), bits, w, h, w * 4);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(g_lister, src);
    return ok;
}

// A CF_DIB block as "WxH bits=B compression=C" and, for at most 64 pixels, their values in
// memory order (hex, 0xXXRRGGBB).
std::string DibSummary(HANDLE block) {
    const SIZE_T size = block ? GlobalSize(block) : 0;
    const auto* base = static_cast<const BYTE*>(block ? GlobalLock(block) : nullptr);
    if (!base || size < sizeof(BITMAPINFOHEADER)) {
        if (base) GlobalUnlock(block);
        return "unreadable";
    }
    BITMAPINFOHEADER h;
    memcpy(&h, base, sizeof h);
    char buf[160];
    snprintf(buf, sizeof buf, "%ldx%ld bits=%d compression=%lu", h.biWidth, h.biHeight, h.biBitCount,
             h.biCompression);
    std::string out = buf;
    const long long pixels = (long long)h.biWidth * (h.biHeight < 0 ? -h.biHeight : h.biHeight);
    if (h.biBitCount == 32 && h.biCompression == BI_RGB && pixels > 0 && pixels <= 64 &&
        size >= h.biSize + static_cast<SIZE_T>(pixels) * 4) {
        out += " pixels=";
        for (long long i = 0; i < pixels; ++i) {
            DWORD px;
            memcpy(&px, base + h.biSize + i * 4, 4);
            snprintf(buf, sizeof buf, "%s%08lx", i ? "," : "", (unsigned long)px);
            out += buf;
        }
    }
    GlobalUnlock(block);
    return out;
}

std::vector<std::string> SplitLine(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace((unsigned char)line[i])) ++i;
        if (i >= line.size() || line[i] == '#') break;
        std::string tok;
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') tok += line[i++];
            ++i;
        } else {
            while (i < line.size() && !isspace((unsigned char)line[i])) tok += line[i++];
        }
        out.push_back(tok);
    }
    return out;
}

// Whether a step's word is a number (such as a coordinate), not a path.
bool IsNumber(const std::string& word) {
    char* end = nullptr;
    strtol(word.c_str(), &end, 0);
    return !word.empty() && end && *end == '\0';
}

int Arg(const std::vector<std::string>& t, size_t i, int def = 0) {
    return i < t.size() ? (int)strtol(t[i].c_str(), nullptr, 0) : def;
}

// A text as one line: backslash, quote and control characters escaped, UTF-8.
std::string Escaped(const std::wstring& text) {
    std::wstring e;
    for (wchar_t c : text) {
        if (c == L'\\') e += L"\\\\";
        else if (c == L'"') e += L"\\\"";
        else if (c == L'\n') e += L"\\n";
        else if (c == L'\r') e += L"\\r";
        else if (c == L'\t') e += L"\\t";
        else if (c < 0x20) {
            wchar_t buf[8];
            swprintf(buf, 8, L"\\x%02X", (unsigned)c);
            e += buf;
        } else {
            e += c;
        }
    }
    return Narrow(e);
}

// Calls fn(tooltip, tool) for every tool of every tooltip window of this thread owned inside the
// Lister, until fn returns false.
template <class Fn>
void ForEachTool(Fn fn) {
    struct Ctx {
        std::vector<HWND> tips;
    } ctx;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM lp) -> BOOL {
            HWND owner = GetWindow(w, GW_OWNER);
            if (owner && GetAncestor(owner, GA_ROOT) == g_lister && ClassOf(w) == "tooltips_class32")
                reinterpret_cast<Ctx*>(lp)->tips.push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    for (HWND tip : ctx.tips) {
        const int count = (int)SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0);
        for (int i = 0; i < count; ++i) {
            wchar_t text[1024] = L"";
            TOOLINFOW ti = {};
            ti.cbSize = sizeof ti;
            ti.lpszText = text;
            if (!SendMessageW(tip, TTM_ENUMTOOLSW, i, (LPARAM)&ti)) continue;
            if (!fn(tip, ti)) return;
        }
    }
}

// The text of a tool: asked from its window as the tooltip does when the text is a callback.
std::wstring ToolText(HWND tip, const TOOLINFOW& ti) {
    if (ti.lpszText != LPSTR_TEXTCALLBACKW) return ti.lpszText ? ti.lpszText : L"";
    NMTTDISPINFOW info = {};
    info.hdr.hwndFrom = tip;
    info.hdr.idFrom = ti.uId;
    info.hdr.code = TTN_GETDISPINFOW;
    info.lpszText = info.szText;
    info.uFlags = ti.uFlags;
    SendMessageW(ti.hwnd, WM_NOTIFY, ti.uId, (LPARAM)&info);
    if (!info.lpszText) return L"";
    if (IS_INTRESOURCE(info.lpszText)) return L"<resource>";
    return info.lpszText;
}

void PrintEdits(HWND parent) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (ClassOf(c) == "Edit") {
            const int n = GetWindowTextLengthW(c);
            std::wstring text(n + 1, L'\0');
            GetWindowTextW(c, text.data(), n + 1);
            text.resize(n);
            DWORD a = 0, b = 0;
            SendMessageW(c, EM_GETSEL, (WPARAM)&a, (LPARAM)&b);
            RECT r;
            GetWindowRect(c, &r);
            MapWindowPoints(nullptr, parent, (POINT*)&r, 2);
            Out("edit parent=%s text=\"%s\" sel=%lu,%lu visible=%d focus=%d rect=%ld,%ld,%ld,%ld",
                ClassOf(parent).c_str(), Escaped(text).c_str(), a, b, IsWindowVisible(c) ? 1 : 0,
                GetFocus() == c ? 1 : 0, r.left, r.top, r.right, r.bottom);
        }
        PrintEdits(c);
    }
}

void PrintScrollRanges(HWND parent) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetWindowLongW(c, GWL_STYLE) & WS_VSCROLL) {
            SCROLLINFO si = {};
            si.cbSize = sizeof si;
            si.fMask = SIF_ALL;
            if (GetScrollInfo(c, SB_VERT, &si))
                Out("scroll %s min=%d max=%d page=%u pos=%d", ClassOf(c).c_str(), si.nMin, si.nMax, si.nPage, si.nPos);
        }
        PrintScrollRanges(c);
    }
}

// The first window of a class in the tree under parent (depth first), or null.
HWND FindByClass(HWND parent, const std::string& name) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (ClassOf(c) == name) return c;
        if (HWND found = FindByClass(c, name)) return found;
    }
    return nullptr;
}

bool Step(const std::vector<std::string>& t);

// Runs a queued step inside whatever loop dispatched its timer.
void RunInside(const std::vector<std::string>& step) {
    const bool outer = g_inLater;
    g_inLater = true;
    Step(step);
    g_inLater = outer;
}

// Steps queued by "after": each runs once from its own thread timer.
std::vector<std::pair<UINT_PTR, std::vector<std::string>>> g_later;

void CALLBACK RunLater(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    for (size_t i = 0; i < g_later.size(); ++i) {
        if (g_later[i].first != id) continue;
        std::vector<std::string> step = g_later[i].second;
        g_later.erase(g_later.begin() + static_cast<std::ptrdiff_t>(i));
        RunInside(step);
        return;
    }
}

// Steps queued by "when": the first runs from a polling timer once its window is there, the next at a later
// tick. A timer is dispatched only when the loop has no other message, so what a step posted (a key, a
// button) has been handled before the next step looks. A window that does not come within 30 s ends the
// queue ("when gave up CLASS"): the test fails on what it misses instead of hanging in a modal loop.
struct WhenStep {
    std::string windowClass;
    std::vector<std::string> step;
};
std::vector<WhenStep> g_when;
UINT_PTR g_whenTimer = 0;
DWORD g_whenSince = 0;
HWND FindTopLevel(const std::string& name);

void CALLBACK RunWhen(HWND, UINT, UINT_PTR, DWORD) {
    if (g_when.empty()) {
        KillTimer(nullptr, g_whenTimer);
        g_whenTimer = 0;
        return;
    }
    if (!FindTopLevel(g_when.front().windowClass)) {
        if (GetTickCount() - g_whenSince > 30000) {
            Out("when gave up %s", g_when.front().windowClass.c_str());
            g_when.clear();
        }
        return;
    }
    const std::vector<std::string> step = g_when.front().step;
    g_when.erase(g_when.begin());
    g_whenSince = GetTickCount();
    RunInside(step);
}

void PrintWindowText(const char* what, HWND w) {
    wchar_t text[1024] = L"";
    GetWindowTextW(w, text, 1024);
    Out("%s class=%s text=\"%s\" enabled=%d visible=%d", what, ClassOf(w).c_str(), Escaped(text).c_str(),
        IsWindowEnabled(w) ? 1 : 0, IsWindowVisible(w) ? 1 : 0);
}

// A visible top-level window of this thread of a class, or a control of that class inside one.
HWND FindTopLevel(const std::string& name) {
    struct Ctx {
        std::string name;
        HWND found;
    } ctx = {name, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM lp) -> BOOL {
            auto* c = reinterpret_cast<Ctx*>(lp);
            if (w == g_lister || !IsWindowVisible(w)) return TRUE;
            if (ClassOf(w) == c->name) c->found = w;
            else c->found = FindByClass(w, c->name);
            return c->found ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    return ctx.found;
}

// The client area of a visible top-level window of a class (the info window, a dialog) as PNG,
// then each child control's rectangle in that client area.
bool SaveTopLevelPng(const std::string& name, const std::wstring& path) {
    HWND w = FindTopLevel(name);
    if (!w || ClassOf(w) != name) return false;
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT rc;
    GetClientRect(w, &rc);
    if (rc.right <= 0 || rc.bottom <= 0) return false;
    HDC src = GetDC(w);
    HDC mem = CreateCompatibleDC(src);
    BITMAPINFO bi = TopDown32(rc.right, rc.bottom);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, rc.right, rc.bottom, src, 0, 0, SRCCOPY);
    GdiFlush();
    auto* p = static_cast<unsigned char*>(bits);
    for (size_t i = 3; i < size_t(rc.right) * rc.bottom * 4; i += 4) p[i] = 255;
    const bool ok = WritePng(path.c_str(), bits, rc.right, rc.bottom, rc.right * 4);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(w, src);
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
        Out("wndpng control class=%s rect=%ld,%ld,%ld,%ld", ClassOf(c).c_str(), r.left, r.top, r.right, r.bottom);
    }
    return ok;
}

// A text file's contents in UTF-8 (UTF-16 with a byte-order mark, else bytes as they are); empty when unreadable.
std::string FileText(const std::string& path) {
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    std::string bytes;
    if (h != INVALID_HANDLE_VALUE) {
        char buf[65536];
        DWORD n = 0;
        while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n) bytes.append(buf, n);
        CloseHandle(h);
    }
    if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE)
        return Narrow(std::wstring((const wchar_t*)(bytes.data() + 2), (bytes.size() - 2) / 2));
    return bytes;
}

// Runs one step; false ends the run.
bool Step(const std::vector<std::string>& t) {
    if (t.empty()) return true;
    const std::string& op = t[0];
    if (op == "load" && t.size() >= 2) {
        std::wstring path = Widen(t[1]);
        if (g_pluginWin && IsWindow(g_pluginWin)) pClose(g_pluginWin);
        SetWindowTextW(g_lister, (L"Lister - [" + path + L"]").c_str());
        g_pluginWin = pLoad(g_lister, path.data(), g_flags);
        Out("load %s", g_pluginWin ? "window" : "null");
        if (g_pluginWin) SetFocus(g_pluginWin);
        Pump(20);
    } else if (op == "copy" && t.size() >= 3) {
        Out("copy %d", CopyFileW(Widen(t[1]).c_str(), Widen(t[2]).c_str(), FALSE) ? 1 : 0);
    } else if (op == "move" && t.size() >= 3 && !IsNumber(t[1])) {
        Out("move %d", MoveFileExW(Widen(t[1]).c_str(), Widen(t[2]).c_str(), MOVEFILE_REPLACE_EXISTING) ? 1 : 0);
    } else if (op == "truncate" && t.size() >= 2) {
        HANDLE h = CreateFileW(Widen(t[1]).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               TRUNCATE_EXISTING, 0, nullptr);
        Out("truncate %d", h != INVALID_HANDLE_VALUE ? 1 : 0);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    } else if (op == "after" && t.size() >= 3) {
        const UINT_PTR id = SetTimer(nullptr, 0, (UINT)Arg(t, 1), RunLater);
        if (id) g_later.emplace_back(id, std::vector<std::string>(t.begin() + 2, t.end()));
    } else if ((op == "when" && t.size() >= 3) || (op == "then" && t.size() >= 2)) {
        static std::string lastClass;
        if (op == "when") lastClass = t[1];
        if (g_when.empty()) g_whenSince = GetTickCount();
        g_when.push_back({lastClass, std::vector<std::string>(t.begin() + (op == "when" ? 2 : 1), t.end())});
        if (!g_whenTimer) g_whenTimer = SetTimer(nullptr, 0, 50, RunWhen);
    } else if (op == "print") {
        // ListPrintW for the open file, with the host's margins (tenths of a millimetre) when given.
        RECT margins = {Arg(t, 1), Arg(t, 2), Arg(t, 3), Arg(t, 4)};
        std::wstring file = L"ignored.pdf";
        Out("print %d", pPrint ? pPrint(g_pluginWin, file.data(), nullptr, 0, t.size() >= 5 ? &margins : nullptr) : -1);
        Pump(20);
    } else if (op == "destroy") {
        Out("destroy lister");
        if (IsWindow(g_lister)) DestroyWindow(g_lister);
    } else if (op == "quit") {
        PostQuitMessage(Arg(t, 1));
    } else if (op == "settext" && t.size() >= 3) {
        HWND w = FindTopLevel(t[1]);
        Out("settext %d", w && SetWindowTextW(w, Widen(t[2]).c_str()) ? 1 : 0);
    } else if (op == "dlgcommand" && t.size() >= 2) {
        HWND dialog = FindTopLevel("#32770");
        if (dialog) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(Arg(t, 1), BN_CLICKED), 0);
        Out("dlgcommand %d", dialog ? 1 : 0);
        Pump(30);
    } else if (op == "enabled") {
        Out("enabled %d", IsWindowEnabled(g_lister) ? 1 : 0);
    } else if (op == "windows") {
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND w, LPARAM) -> BOOL {
                if (w == g_lister || !IsWindowVisible(w) || ClassOf(w) == "tooltips_class32") return TRUE;
                PrintWindowText("toplevel", w);
                for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                    PrintWindowText("control", c);
                    if (ClassOf(c) == "Edit") {
                        DWORD a = 0, b = 0;
                        SendMessageW(c, EM_GETSEL, (WPARAM)&a, (LPARAM)&b);
                        Out("control selection %lu,%lu focus=%d", a, b, GetFocus() == c ? 1 : 0);
                    }
                }
                return TRUE;
            },
            0);
    } else if (op == "title") {
        if (t.size() >= 2) SetWindowTextW(g_lister, Widen(t[1]).c_str());
        wchar_t text[2048] = L"";
        GetWindowTextW(g_lister, text, 2048);
        Out("title \"%s\"", Escaped(text).c_str());
    } else if (op == "next" && t.size() >= 2) {
        std::wstring path = Widen(t[1]);
        int r = pLoadNext(g_lister, g_pluginWin, path.data(), g_flags);
        Out("next %d", r);
        Pump(20);
    } else if (op == "wait") {
        Pump((DWORD)Arg(t, 1, 100));
    } else if (op == "settle") {
        Settle();
    } else if (op == "await" && t.size() >= 3) {
        // What a test checks may come late under load (a worker's result, a posted report): it waits
        // for that, up to 20 s, instead of for a time.
        std::string prefix = t[2];
        for (size_t i = 3; i < t.size(); ++i) prefix += " " + t[i];
        const int want = Arg(t, 1);
        const bool came = PumpUntil([&] { return LinesWritten(prefix) >= want; }, 20000, 20);
        Out("await %d %s", want, came ? "yes" : "no");
    } else if (op == "pixel" && t.size() >= 4) {
        const int x = Arg(t, 1), y = Arg(t, 2);
        COLORREF seen = CLR_INVALID;
        const bool found = PumpUntil(
            [&] {
                HDC dc = GetDC(g_lister);
                seen = GetPixel(dc, x, y);
                ReleaseDC(g_lister, dc);
                for (size_t i = 3; i < t.size() && seen != CLR_INVALID; ++i) {
                    const unsigned long rgb = strtoul(t[i].c_str(), nullptr, 16);
                    if (std::abs(int(GetRValue(seen)) - int((rgb >> 16) & 0xFF)) <= 8 &&
                        std::abs(int(GetGValue(seen)) - int((rgb >> 8) & 0xFF)) <= 8 &&
                        std::abs(int(GetBValue(seen)) - int(rgb & 0xFF)) <= 8)
                        return true;
                }
                return false;
            },
            20000, 50);
        Out("pixel %d %d %s %02x%02x%02x", x, y, found ? "yes" : "no", GetRValue(seen), GetGValue(seen),
            GetBValue(seen));
    } else if (op == "drawn" && t.size() >= 2) {
        // Repaints everything and waits (up to 10 s) until a drawn text contains TEXT, then settles.
        WaitForDrawn(Widen(t[1]));
        RedrawWindow(g_lister, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        Out("drawn %s", PumpUntil(DrawnYet, 10000, 50) ? "yes" : "no");
        if (t.size() < 3 || t[2] != "unsettled") Settle();
    } else if ((op == "key" || op == "mainkey") && t.size() >= 2) {
        WORD vk;
        bool c, s, a;
        if (!ParseKey(t[1], vk, c, s, a)) {
            Out("error unknown key %s", t[1].c_str());
            return true;
        }
        HWND to = op == "mainkey" ? g_pluginWin : nullptr;
        if (op == "key" && t.size() >= 3 && !(to = FindByClass(g_lister, t[2])) &&
            !(to = FindTopLevel(t[2]))) {
            Out("error no window %s", t[2].c_str());
            return true;
        }
        SendKey(vk, c, s, a, to);
    } else if (op == "menukey") {
        // What Windows sends for the keyboard's menu key (or Shift+F10): WM_CONTEXTMENU at (-1, -1).
        HWND to = GetFocus() ? GetFocus() : g_pluginWin;
        if (t.size() >= 2 && !(to = FindByClass(g_lister, t[1]))) {
            Out("error no window %s", t[1].c_str());
            return true;
        }
        PostMessageW(to, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(to), MAKELPARAM(-1, -1));
        Pump(30);
    } else if (op == "char" && t.size() >= 2) {
        HWND target = GetFocus() ? GetFocus() : g_pluginWin;
        for (wchar_t ch : Widen(t[1])) PostMessageW(target, WM_CHAR, ch, 1);
        Pump(30);
    } else if (op == "click" || op == "dblclick" || op == "rclick" || op == "move" || op == "press" ||
               op == "release") {
        Mouse(op.c_str(), Arg(t, 1), Arg(t, 2), 0, 0, MouseKeys(t, 3));
    } else if (op == "drag") {
        Mouse("drag", Arg(t, 1), Arg(t, 2), Arg(t, 3), Arg(t, 4), MouseKeys(t, 5));
    } else if (op == "wheel") {
        bool ctrl = t.size() >= 3 && t[2] == "ctrl";
        size_t at = ctrl ? 3 : 2;
        Wheel(Arg(t, 1, -120), ctrl, Arg(t, at, 100), Arg(t, at + 1, 100));
    } else if (op == "command") {
        Out("command %d", pCommand(g_pluginWin, Arg(t, 1), Arg(t, 2)));
        Pump(20);
    } else if (op == "search" && t.size() >= 3) {
        std::wstring text = Widen(t[1]);
        Out("search %d", pSearch(g_pluginWin, text.data(), Arg(t, 2)));
    } else if (op == "preview" && t.size() >= 5) {
        std::wstring path = Widen(t[1]);
        const DWORD start = GetTickCount();
        HBITMAP bmp = pPreview ? pPreview(path.data(), Arg(t, 2), Arg(t, 3), nullptr, 0) : nullptr;
        Out("event preview took %lu ms", GetTickCount() - start);
        if (!bmp) {
            Out("preview null");
        } else {
            BITMAP bm = {};
            GetObjectW(bmp, sizeof bm, &bm);
            bool ok = WriteBitmapPng(Widen(t[4]).c_str(), bmp);
            Out("preview %ldx%ld %s", bm.bmWidth, bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight,
                ok ? "written" : "unwritten");
            DeleteObject(bmp);
        }
    } else if (op == "wndpng" && t.size() >= 3) {
        Out("wndpng %s", SaveTopLevelPng(t[1], Widen(t[2])) ? "written" : "failed");
    } else if (op == "png" && t.size() >= 2) {
        Out("png %s", SaveListerPng(Widen(t[1])) ? "written" : "failed");
    } else if (op == "resize") {
        RECT r = {0, 0, Arg(t, 1, 1000), Arg(t, 2, 700)};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos(g_lister, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        Pump(50);
        RECT c;
        GetClientRect(g_lister, &c);
        Out("resize %ldx%ld", c.right, c.bottom);
    } else if (op == "tree") {
        PrintTree(g_lister, 0);
    } else if (op == "detect") {
        int len = Arg(t, 1, 2048);
        std::vector<char> buf((size_t)(len > 0 ? len : 1) + 16, '\x7F');
        pDetect(buf.data(), len);
        buf.back() = 0;
        size_t n = strnlen(buf.data(), buf.size());
        Out("detect %zu %.*s", n, (int)n, buf.data());
    } else if (op == "focus") {
        HWND f = GetFocus();
        Out("focus %s", f ? ClassOf(f).c_str() : "none");
    } else if (op == "close") {
        if (g_pluginWin) pClose(g_pluginWin);
        Out("close %s", g_pluginWin && IsWindow(g_pluginWin) ? "alive" : "gone");
        g_pluginWin = nullptr;
        Pump(20);
    } else if (op == "unload") {
        if (g_pluginWin && IsWindow(g_pluginWin)) pClose(g_pluginWin);
        g_pluginWin = nullptr;
        Out("unload %d", FreeLibrary(g_plugin) ? 1 : 0);
        g_plugin = nullptr;
        if (t.size() >= 2) {
            // Lives on for a while: threads of the plug-in may still finish.
            Pump((DWORD)Arg(t, 1));
            Out("unload waited");
        }
        return false;
    } else if (op == "clipboard") {
        std::wstring text;
        std::string dib;
        if (OpenClipboard(g_lister)) {
            if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
                if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
                    text = p;
                    GlobalUnlock(h);
                }
            }
            if (IsClipboardFormatAvailable(CF_DIB)) dib = DibSummary(GetClipboardData(CF_DIB));
            CloseClipboard();
        }
        Out("clipboard \"%s\"", Escaped(text).c_str());
        if (!dib.empty()) Out("clipboard-dib %s", dib.c_str());
    } else if (op == "tools") {
        ForEachTool([](HWND tip, const TOOLINFOW& ti) {
            Out("tool id=%llu rect=%ld,%ld,%ld,%ld window=%s text=\"%s\"", (unsigned long long)ti.uId, ti.rect.left,
                ti.rect.top, ti.rect.right, ti.rect.bottom, ClassOf(ti.hwnd).c_str(), Escaped(ToolText(tip, ti)).c_str());
            return true;
        });
    } else if (op == "cursor") {
        POINT screen = {Arg(t, 1), Arg(t, 2)};
        ClientToScreen(g_lister, &screen);
        Out("cursor %d", SetCursorPos(screen.x, screen.y) ? 1 : 0);
        Pump(20);
    } else if (op == "linktip") {
        ForEachTool([](HWND tip, const TOOLINFOW& ti) {
            if (ti.uFlags & TTF_TRACK)
                Out("linktip visible=%d text=\"%s\"", IsWindowVisible(tip) ? 1 : 0, Escaped(ToolText(tip, ti)).c_str());
            return true;
        });
    } else if (op == "toolclick" && t.size() >= 2) {
        const UINT_PTR id = (UINT_PTR)Arg(t, 1);
        bool found = false;
        ForEachTool([&](HWND, const TOOLINFOW& ti) {
            if (ti.uId != id || found) return true;
            found = true;
            LPARAM at = MAKELPARAM((ti.rect.left + ti.rect.right) / 2, (ti.rect.top + ti.rect.bottom) / 2);
            PostMessageW(ti.hwnd, WM_MOUSEMOVE, 0, at);
            PostMessageW(ti.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
            PostMessageW(ti.hwnd, WM_LBUTTONUP, 0, at);
            return false;
        });
        if (!found) Out("error no tool %d", (int)id);
        Pump(50);
    } else if (op == "filehas" && t.size() >= 3) {
        // A file another part of the plug-in writes later (a timer's save): waits up to 20 s for TEXT in it.
        const bool holds =
            PumpUntil([&] { return FileText(t[1]).find(t[2]) != std::string::npos; }, 20000, 50);
        Out("filehas %s", holds ? "yes" : "no");
    } else if (op == "cat" && t.size() >= 2) {
        const std::string text = FileText(t[1]);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            std::string l = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!l.empty() && l.back() == '\r') l.pop_back();
            Out("cat %s", l.c_str());
            if (end == std::string::npos) break;
            at = end + 1;
        }
    } else if (op == "edit") {
        PrintEdits(g_lister);
    } else if (op == "scroll") {
        PrintScrollRanges(g_lister);
    } else if (PatchStep(t)) {
    } else if (op == "interactive") {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return false;
    } else {
        Out("error unknown step %s", op.c_str());
    }
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: testhost PLUGIN [options] [steps...]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);

    int width = 1000, height = 700;
    bool defaults = true;
    std::wstring ini;
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        ini = self;
        ini = ini.substr(0, ini.find_last_of(L"\\/") + 1) + L"wincmd.ini";
    }
    std::vector<std::vector<std::string>> steps;
    std::vector<std::string> current;
    for (int i = 2; i < argc; ++i) {
        std::string a = Narrow(argv[i]);
        if (a == "--size" && i + 1 < argc) {
            std::swscanf(argv[++i], L"%dx%d", &width, &height);
        } else if (a == "--dark") {
            g_flags |= 0x80;
        } else if (a == "--flags" && i + 1 < argc) {
            g_flags = (int)wcstol(argv[++i], nullptr, 0);
        } else if (a == "--ini" && i + 1 < argc) {
            ini = argv[++i];
        } else if (a == "--no-defaults") {
            defaults = false;
        } else if (a == "--script" && i + 1 < argc) {
            FILE* f = _wfopen(argv[++i], L"rb");
            if (!f) {
                std::fprintf(stderr, "cannot read script\n");
                return 2;
            }
            // The script's steps run where it stands among the command line's steps.
            if (!current.empty()) steps.push_back(current);
            current.clear();
            char line[4096];
            while (std::fgets(line, sizeof line, f)) steps.push_back(SplitLine(line));
            std::fclose(f);
        } else {
            // Command-line steps: a word that names a step starts a new one.
            static const char* ops[] = {"load", "next", "wait", "settle", "key", "char", "click", "dblclick",
                                        "rclick", "move", "drag", "wheel", "command", "search", "preview",
                                        "png", "resize", "tree", "detect", "focus", "close", "unload",
                                        "interactive", "mainkey", "clipboard", "tools", "cat", "toolclick",
                                        "edit", "scroll", "answer", "createfile", "trace", "drawn", "await",
                                        "pixel", "filehas", "caretblink", "menukey", "copy", "move",
                                        "truncate", "after", "when", "then", "enabled", "windows", "title",
                                        "print", "printer", "printfail", "destroy", "quit", "settext",
                                        "dlgcommand", "wndpng", "linktip", "cursor", "press", "release"};
            bool isOp = false;
            for (const char* op : ops) isOp |= a == op;
            // "after MS STEP", "when CLASS STEP" and "then STEP": the step they hold belongs to them; "answer
            // KIND destroy ...": so does "destroy".
            if (isOp && !(current.size() == 2 && (current[0] == "after" || current[0] == "when" ||
                                                  current[0] == "answer")) &&
                !(current.size() == 1 && current[0] == "then")) {
                if (!current.empty()) steps.push_back(current);
                current.clear();
            }
            current.push_back(a);
        }
    }
    if (!current.empty()) steps.push_back(current);

    g_plugin = LoadLibraryW(argv[1]);
    if (!g_plugin) {
        Out("error cannot load plug-in (%lu)", GetLastError());
        return 3;
    }
    pLoad = (ListLoadWFn)GetProcAddress(g_plugin, "ListLoadW");
    pLoadNext = (ListLoadNextWFn)GetProcAddress(g_plugin, "ListLoadNextW");
    pClose = (ListCloseWindowFn)GetProcAddress(g_plugin, "ListCloseWindow");
    pDetect = (ListGetDetectStringFn)GetProcAddress(g_plugin, "ListGetDetectString");
    pSearch = (ListSearchTextWFn)GetProcAddress(g_plugin, "ListSearchTextW");
    pCommand = (ListSendCommandFn)GetProcAddress(g_plugin, "ListSendCommand");
    pDefaults = (ListSetDefaultParamsFn)GetProcAddress(g_plugin, "ListSetDefaultParams");
    pPreview = (ListGetPreviewBitmapWFn)GetProcAddress(g_plugin, "ListGetPreviewBitmapW");
    pPrint = (ListPrintWFn)GetProcAddress(g_plugin, "ListPrintW");
    PatchImports(g_plugin);
    if (!pLoad || !pLoadNext || !pClose || !pDetect || !pSearch || !pCommand || !pDefaults) {
        Out("error plug-in lacks exports");
        return 3;
    }

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ListerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = L"TestHostLister";
    RegisterClassExW(&wc);
    RECT r = {0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    g_lister = CreateWindowExW(0, L"TestHostLister", L"Lister - Tavilon test host", WS_OVERLAPPEDWINDOW, 0, 0,
                               r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
    SetPatchLister(g_lister);
    // The clipboard is shared by every run on the display: each run starts with it empty, so a `clipboard` step shows
    // only what this run copied.
    if (OpenClipboard(g_lister)) {
        EmptyClipboard();
        CloseClipboard();
    }
    ShowWindow(g_lister, SW_SHOW);
    UpdateWindow(g_lister);
    SetForegroundWindow(g_lister);
    Pump(20);

    if (defaults) {
        DefaultParams dp = {};
        dp.size = sizeof dp;
        dp.low = 10;
        dp.hi = 2;
        WideCharToMultiByte(CP_ACP, 0, ini.c_str(), -1, dp.ini, MAX_PATH, nullptr, nullptr);
        pDefaults(&dp);
    }

    for (const auto& s : steps)
        if (!Step(s)) break;

    if (g_plugin) {
        if (g_pluginWin && IsWindow(g_pluginWin)) pClose(g_pluginWin);
        Pump(20);
        FreeLibrary(g_plugin);
    }
    if (IsWindow(g_lister)) DestroyWindow(g_lister);
    CoUninitialize();
    return 0;
}
