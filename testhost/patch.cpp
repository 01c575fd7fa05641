/*
 * Replaces Windows calls that a plug-in imports with local stubs, so a scripted test can drive the
 * plug-in and record what it does. PatchImports rewrites the plug-in's import slots to the
 * functions listed in kStubs and keeps the real functions for the stubs that pass calls through.
 * Script steps reach PatchStep, which queues answers for menus, message boxes, dialogs and save
 * prompts, and sets file-open rules, the printer's folder, resolution and failures, traces and a
 * fixed caret blink time. Each stub writes what the plug-in asked for as an "event" line through
 * Out, takes the next queued answer of its kind and returns it the way the real call would, while
 * printing goes to a memory DC whose pages EndPage saves as PNG files. g_lock is not recursive, so
 * Out must never be called while it is held; g_printLock may be taken inside g_lock, never the
 * other way round.
 */
#include "patch.h"

#include <objbase.h>

#include <commdlg.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "pngwrite.h"

namespace {

std::mutex g_lock; // the answers, the rules and the output
// One FIFO queue per AnswerKind, each entry being the tokens after "answer KIND" in a script step;
// each stub call consumes at most one entry, and an empty queue makes the stub fall back to its
// default answer.
std::deque<std::vector<std::string>> g_answers[5];
enum AnswerKind { kMenu, kBox, kDialog, kSave, kKinds };
// A rule from a "createfile" step: any CreateFileW name containing text either fails with a
// sharing violation or is delayed by delay milliseconds before the real call.
struct FileRule {
    bool fail;
    DWORD delay;
    std::wstring text;
    DWORD until; // a failing rule with a duration ends at this tick count; 0 never
};
std::vector<FileRule> g_fileRules;
bool g_traceDrawText = false;
bool g_traceTimers = false;
bool g_traceTheme = false;
bool g_caretBlinkSet = false; // "caretblink MS" answers GetCaretBlinkTime from now on
UINT g_caretBlink = 0;
bool g_cursorHeld = false; // while the host holds a mouse button, GetCursorPos answers g_cursor
POINT g_cursor = {};
// The Lister window that "destroy" answers destroy and LoopUntilDrawn repaints; null until
// SetPatchLister.
HWND g_lister = nullptr;

using CreateFileWFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using DrawTextWFn = int(WINAPI*)(HDC, LPCWSTR, int, LPRECT, UINT);
using SetTimerFn = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC);
using GetCaretBlinkTimeFn = UINT(WINAPI*)();
using GetCursorPosFn = BOOL(WINAPI*)(LPPOINT);
// The real functions, filled in by PatchImports from the system modules; the stubs that pass calls
// through call these directly.
CreateFileWFn g_createFile = nullptr;
DrawTextWFn g_drawText = nullptr;
SetTimerFn g_setTimer = nullptr;
GetCaretBlinkTimeFn g_getCaretBlinkTime = nullptr;
GetCursorPosFn g_getCursorPos = nullptr;

// Converts to UTF-8 and escapes tab, newline and carriage return, so that every logged text stays
// on one output line; n is a count of wide characters, and -1 means up to the terminator.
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

// Pops the oldest queued answer of this kind under g_lock; false, with answer untouched, when none
// is queued.
bool TakeAnswer(AnswerKind kind, std::vector<std::string>& answer) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_answers[kind].empty()) return false;
    answer = g_answers[kind].front();
    g_answers[kind].pop_front();
    return true;
}

std::wstring g_drawnWanted; // the text a "drawn" step or a modal answer waits for (empty once drawn)

// Runs a modal loop, as a real menu or dialog does while the user looks at it, until DrawTextW has
// drawn a text containing text (at most 10 s): what the plug-in does meanwhile (a reload, say)
// happens inside the loop of its menu or dialog.
void LoopUntilDrawn(const char* name, const std::string& text) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Set under the lock because StubDrawTextW tests and clears it under the same lock.
        g_drawnWanted = Widen(text);
    }
    auto drawn = [] {
        std::lock_guard<std::mutex> hold(g_lock);
        return g_drawnWanted.empty();
    };
    const DWORD start = GetTickCount();
    bool quit = false;
    int quitCode = 0;
    while (!drawn() && !quit && GetTickCount() - start < 10000) {
        // Invalidating the Lister on every pass makes it paint again, so a text already shown is
        // drawn anew and can clear g_drawnWanted.
        if (g_lister && IsWindow(g_lister)) RedrawWindow(g_lister, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleeps up to 50 ms or until input arrives; this call comes from this module, not the
        // plug-in, so it reaches the real function and not StubMsgWaitForMultipleObjects.
        if (!drawn() && !quit) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    if (quit) PostQuitMessage(quitCode); // for the loop that runs after this one
    Out("event %s loop drawn %s", name, drawn() ? "yes" : "no");
}

// Takes the prefixes of a menu or dialog answer: "destroy" (the Lister goes first) and "drawn TEXT"
// (a modal loop runs until TEXT is drawn), in any order.
void TakeAnswerPrefixes(const char* name, std::vector<std::string>& answer) {
    // Loops so that prefixes may repeat and come in any order; for example "destroy drawn Saved 5"
    // destroys the Lister, runs a loop until a text containing "Saved" is drawn and leaves {"5"}.
    // The text after "drawn" is one token.
    for (;;) {
        if (!answer.empty() && answer[0] == "destroy") {
            Out("event %s destroys the lister", name);
            if (g_lister && IsWindow(g_lister)) DestroyWindow(g_lister);
            answer.erase(answer.begin());
        } else if (answer.size() >= 2 && answer[0] == "drawn") {
            const std::string text = answer[1];
            answer.erase(answer.begin(), answer.begin() + 2);
            LoopUntilDrawn(name, text);
        } else {
            return;
        }
    }
}

// Writes one event line per item, recursing into submenus with depth + 1, so a script can check
// the menu's shape, ids, grey and checked states before it answers.
void PrintMenu(HMENU menu, int depth) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = L"";
        MENUITEMINFOW mi = {};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING;
        mi.dwTypeData = text;
        // One less than the buffer, leaving room for the terminator.
        mi.cch = 255;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi)) continue;
        if (mi.fType & MFT_SEPARATOR) {
            Out("event menu-item depth=%d separator", depth);
            continue;
        }
        // An item that opens a submenu is listed with id 0, since it cannot be chosen itself.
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
        TakeAnswerPrefixes("menu", answer);
        // A non-numeric token reads as 0, which means no choice; an answer left empty by its
        // prefixes also gives 0.
        if (!answer.empty()) id = std::atoi(answer[0].c_str());
    }
    Out("event menu answer %d", id);
    // With TPM_RETURNCMD the id is the result; otherwise, as with the real menu, the choice
    // arrives as a WM_COMMAND posted to the owner, and the result only tells whether something was
    // chosen.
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
    // Any value above 32 reads as success to ShellExecuteW callers; nothing is launched.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
}

int WINAPI StubMessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::vector<std::string> answer;
    // With no answer queued, an MB_OK box returns IDOK, an MB_YESNO box IDNO and any other button
    // set IDCANCEL; a queued answer is the numeric button id returned as is.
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

// ---- the stand-in printer: a memory DC on a DIB of a letter page's printable area at 150 dpi ----

// A letter page (8.5 x 11 inches) with an unprintable edge of a sixth of an inch on every side, at
// 150 dpi unless "printer FOLDER DPI" gives another resolution.
std::atomic<int> g_paperDpi{150};
// At 150 dpi the paper is 1275 x 1650 with an offset of 25, leaving a printable area of 1225 x
// 1600.
int PaperWidth() { return g_paperDpi * 17 / 2; }
int PaperHeight() { return g_paperDpi * 11; }
int PaperOffset() { return g_paperDpi / 6; }
int PrintableWidth() { return PaperWidth() - 2 * PaperOffset(); }
int PrintableHeight() { return PaperHeight() - 2 * PaperOffset(); }
// The printable height GetDeviceCaps reports ("printer FOLDER DPI HEIGHT"; -1: the real one), for a
// driver that claims a smaller printable area than its page, down to none at all.
std::atomic<int> g_claimedHeight{-1};
// Four bytes per 32-bit pixel: at 150 dpi, 1225 * 1600 * 4 = 7,840,000 bytes.
size_t PrintableBytes() { return size_t(PrintableWidth()) * size_t(PrintableHeight()) * 4; }

std::mutex g_printLock; // the printer's state and its failure rules (never held while writing output)
HDC g_printerDc = nullptr;
HBITMAP g_printerDib = nullptr;
HGDIOBJ g_printerOld = nullptr;
void* g_printerBits = nullptr;
int g_printedPages = 0;
std::wstring g_printFolder = L".";
std::map<std::string, int> g_failAt; // call number (1-based) of a recorded function that fails
// How many times each recorded function has been called since start; never reset, so a failure
// number counts across print jobs.
std::map<std::string, int> g_calls;

using GetDeviceCapsFn = int(WINAPI*)(HDC, int);
using StretchDIBitsFn = int(WINAPI*)(HDC, int, int, int, int, int, int, int, int, const void*, const BITMAPINFO*,
                                     UINT, DWORD);
using DeleteDCFn = BOOL(WINAPI*)(HDC);
using MsgWaitFn = DWORD(WINAPI*)(DWORD, const HANDLE*, BOOL, DWORD, DWORD);
GetDeviceCapsFn g_getDeviceCaps = nullptr;
StretchDIBitsFn g_stretchDIBits = nullptr;
DeleteDCFn g_deleteDC = nullptr;
MsgWaitFn g_msgWait = nullptr;

// Counts a call of a recorded function; true when the script made this call fail.
bool CallFails(const char* name) {
    // A rule of 0 fails every call, and n fails only the nth; for example, after "printfail
    // EndPage 2", only the second EndPage of the run fails.
    std::lock_guard<std::mutex> hold(g_printLock);
    const int n = ++g_calls[name];
    auto it = g_failAt.find(name);
    return it != g_failAt.end() && (it->second == 0 || it->second == n);
}

bool IsPrinter(HDC dc) {
    std::lock_guard<std::mutex> hold(g_printLock);
    return dc && dc == g_printerDc;
}

HDC MakePrinterDc() {
    std::lock_guard<std::mutex> hold(g_printLock);
    if (g_printerDc) return g_printerDc; // one job at a time
    // The bitmap covers only the printable area, matching the HORZRES and unclaimed VERTRES
    // values, so device point 0,0 is the printable corner rather than the paper's.
    BITMAPINFO bi = TopDown32(PrintableWidth(), PrintableHeight());
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP dib = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &g_printerBits, nullptr, 0) : nullptr;
    if (!dib) {
        if (dc) g_deleteDC(dc);
        return nullptr;
    }
    g_printerOld = SelectObject(dc, dib);
    // Starts white, as an unprinted page does; StartPage whitens it again for each page.
    memset(g_printerBits, 0xFF, PrintableBytes());
    g_printerDc = dc;
    g_printerDib = dib;
    // Pages are numbered from 1 in each new job, so a later job overwrites the PNG files of an
    // earlier one in the same folder.
    g_printedPages = 0;
    return dc;
}

// A print dialog's answer: ok (as preset), all, pages FROM TO, cancel, nodc, fail; "destroy" first
// destroys the Lister.
std::vector<std::string> PrintAnswer(const char* name) {
    std::vector<std::string> answer;
    // An absent or empty answer means the user cancelled.
    if (!TakeAnswer(kDialog, answer) || answer.empty()) answer = {"cancel"};
    TakeAnswerPrefixes(name, answer);
    // An answer made only of prefixes also means cancel.
    if (answer.empty()) answer = {"cancel"};
    return answer;
}

HRESULT WINAPI StubPrintDlgExW(LPPRINTDLGEXW dlg) {
    if (!dlg) return E_INVALIDARG;
    Out("event PrintDlgExW flags=0x%lx ranges=%lu/%lu first=%lu-%lu min=%lu max=%lu copies=%lu start=%lu owner=%d",
        dlg->Flags, dlg->nPageRanges, dlg->nMaxPageRanges, dlg->lpPageRanges ? dlg->lpPageRanges[0].nFromPage : 0,
        dlg->lpPageRanges ? dlg->lpPageRanges[0].nToPage : 0, dlg->nMinPage, dlg->nMaxPage, dlg->nCopies,
        dlg->nStartPage, dlg->hwndOwner == g_lister ? 1 : 0);
    const std::vector<std::string> a = PrintAnswer("PrintDlgExW");
    Out("event PrintDlgExW answer %s", a[0].c_str());
    // "fail" reports an error from the dialog itself, while "cancel" is a normal return with the
    // cancel action, as PrintDlgEx distinguishes the two.
    if (a[0] == "fail") return E_FAIL;
    if (a[0] == "cancel") {
        dlg->dwResultAction = PD_RESULT_CANCEL;
        return S_OK;
    }
    // Any word other than fail or cancel prints; "ok" and unknown words keep the flags and ranges
    // the caller preset.
    dlg->dwResultAction = PD_RESULT_PRINT;
    if (a[0] == "all") dlg->Flags &= ~static_cast<DWORD>(PD_PAGENUMS | PD_CURRENTPAGE);
    // "pages FROM TO" replaces the caller's ranges with one range and needs a range array supplied
    // by the caller.
    if (a[0] == "pages" && a.size() >= 3 && dlg->lpPageRanges) {
        dlg->Flags = (dlg->Flags & ~static_cast<DWORD>(PD_CURRENTPAGE)) | PD_PAGENUMS;
        dlg->nPageRanges = 1;
        dlg->lpPageRanges[0].nFromPage = static_cast<DWORD>(std::atoi(a[1].c_str()));
        dlg->lpPageRanges[0].nToPage = static_cast<DWORD>(std::atoi(a[2].c_str()));
    }
    // "nodc" prints without a device context, so the plug-in must cope with a null hDC.
    dlg->hDC = a[0] == "nodc" ? nullptr : MakePrinterDc();
    return S_OK;
}

BOOL WINAPI StubPrintDlgW(LPPRINTDLGW dlg) {
    if (!dlg) return FALSE;
    Out("event PrintDlgW flags=0x%lx from=%u to=%u min=%u max=%u copies=%u owner=%d", dlg->Flags, dlg->nFromPage,
        dlg->nToPage, dlg->nMinPage, dlg->nMaxPage, dlg->nCopies, dlg->hwndOwner == g_lister ? 1 : 0);
    const std::vector<std::string> a = PrintAnswer("PrintDlgW");
    Out("event PrintDlgW answer %s", a[0].c_str());
    // PrintDlgW has no separate error result, so "fail" and "cancel" both return FALSE.
    if (a[0] == "cancel" || a[0] == "fail") return FALSE;
    if (a[0] == "all") dlg->Flags &= ~static_cast<DWORD>(PD_PAGENUMS);
    if (a[0] == "pages" && a.size() >= 3) {
        dlg->Flags |= PD_PAGENUMS;
        // The page numbers are cast to WORD, so they wrap above 65535.
        dlg->nFromPage = static_cast<WORD>(std::atoi(a[1].c_str()));
        dlg->nToPage = static_cast<WORD>(std::atoi(a[2].c_str()));
    }
    dlg->hDC = a[0] == "nodc" ? nullptr : MakePrinterDc();
    return TRUE;
}

int WINAPI StubGetDeviceCaps(HDC dc, int index) {
    // Only the printer DC gets the made-up values; every other DC and every other index is
    // answered by the real GetDeviceCaps.
    if (!IsPrinter(dc)) return g_getDeviceCaps(dc, index);
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return g_paperDpi;
    case HORZRES: return PrintableWidth();
    // A claimed height, already clamped to 0..PrintableHeight by PatchStep, replaces the true
    // printable height, while the bitmap keeps its full size.
    case VERTRES: return g_claimedHeight >= 0 ? g_claimedHeight.load() : PrintableHeight();
    case PHYSICALWIDTH: return PaperWidth();
    case PHYSICALHEIGHT: return PaperHeight();
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY: return PaperOffset();
    }
    return g_getDeviceCaps(dc, index);
}

int WINAPI StubStartDocW(HDC dc, const DOCINFOW* info) {
    const bool fails = CallFails("StartDocW");
    Out("event StartDocW printer=%d name=\"%s\"%s", IsPrinter(dc) ? 1 : 0,
        info ? Utf8(info->lpszDocName).c_str() : "(none)", fails ? " failed" : "");
    // A positive job identifier on success and a negative value on failure, as StartDocW reports.
    return fails ? -1 : 7;
}

int WINAPI StubStartPage(HDC dc) {
    const bool fails = CallFails("StartPage");
    Out("event StartPage%s", fails ? " failed" : "");
    if (fails) return -1;
    std::lock_guard<std::mutex> hold(g_printLock);
    // Only the printer DC is whitened; a failed StartPage leaves the previous page's pixels in
    // place.
    if (dc == g_printerDc && g_printerBits) memset(g_printerBits, 0xFF, PrintableBytes());
    return 1;
}

int WINAPI StubEndPage(HDC dc) {
    const bool fails = CallFails("EndPage");
    std::wstring file;
    bool written = false;
    int page = 0;
    if (!fails) {
        std::vector<unsigned char> copy;
        {
            std::lock_guard<std::mutex> hold(g_printLock);
            if (dc == g_printerDc && g_printerBits) {
                // Makes pending GDI drawing reach the DIB's bits before they are copied.
                GdiFlush();
                page = ++g_printedPages;
                const auto* p = static_cast<const unsigned char*>(g_printerBits);
                copy.assign(p, p + PrintableBytes());
                // Pages go to FOLDER\page-N.png, N counting from 1 within the job.
                file = g_printFolder + L"\\page-" + std::to_wstring(page) + L".png";
            }
        }
        // Every fourth byte, the alpha of each pixel, is forced to 255 so the PNG is opaque
        // whatever GDI left there.
        for (size_t i = 3; i < copy.size(); i += 4) copy[i] = 255;
        // Written outside g_printLock on a copy, so a slow PNG write does not hold the printer's
        // lock; the file name is built from the page number, while width and height are recomputed
        // here.
        if (!copy.empty()) written = WritePng(file.c_str(), copy.data(), PrintableWidth(), PrintableHeight(), PrintableWidth() * 4);
    }
    Out("event EndPage %d%s%s", page, fails ? " failed" : "", written ? " written" : "");
    return fails ? -1 : 1;
}

int WINAPI StubEndDoc(HDC) {
    const bool fails = CallFails("EndDoc");
    Out("event EndDoc%s", fails ? " failed" : "");
    return fails ? -1 : 1;
}

int WINAPI StubAbortDoc(HDC) {
    Out("event AbortDoc");
    return 1;
}

int WINAPI StubStretchDIBits(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                             const BITMAPINFO* bi, UINT usage, DWORD rop) {
    if (IsPrinter(dc))
        Out("event StretchDIBits dest=%d,%d,%d,%d source=%d,%d,%d,%d bitmap=%ldx%ld mode=%d", x, y, w, h, sx, sy, sw,
            sh, bi ? bi->bmiHeader.biWidth : 0, bi ? bi->bmiHeader.biHeight : 0, GetStretchBltMode(dc));
    // Logged only for the printer DC, with the stretch mode in effect, but always drawn by the
    // real function.
    return g_stretchDIBits(dc, x, y, w, h, sx, sy, sw, sh, bits, bi, usage, rop);
}

BOOL WINAPI StubDeleteDC(HDC dc) {
    {
        std::lock_guard<std::mutex> hold(g_printLock);
        if (!dc || dc != g_printerDc) return g_deleteDC(dc);
        // The original bitmap is selected back first because GDI does not delete a bitmap that is
        // still selected into a DC.
        SelectObject(dc, g_printerOld);
        DeleteObject(g_printerDib);
        g_printerDc = nullptr;
        g_printerDib = nullptr;
        g_printerBits = nullptr;
        // Returns TRUE for the printer DC whatever the real DeleteDC reports.
        g_deleteDC(dc);
    }
    Out("event DeleteDC printer");
    return TRUE;
}

DWORD WINAPI StubMsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL all, DWORD ms, DWORD mask) {
    // Only single-handle waits without a timeout count as calls and can fail; every other wait
    // passes straight through.
    if (count == 1 && ms == INFINITE) {
        const bool fails = CallFails("MsgWaitForMultipleObjects");
        static std::map<DWORD, bool> seen;
        bool first;
        {
            std::lock_guard<std::mutex> hold(g_printLock);
            // Each wake mask is logged the first time it is seen, so a loop that waits repeatedly
            // does not flood the output; failures are logged every time.
            first = !seen[mask];
            seen[mask] = true;
        }
        if (first || fails) Out("event MsgWaitForMultipleObjects mask=0x%lx%s", mask, fails ? " failed" : "");
        if (fails) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
    }
    return g_msgWait(count, handles, all, ms, mask);
}

// The font dialog: what it was started with, then the answer "ok [FACE [TENTHS]]" filled in.
BOOL WINAPI StubChooseFontW(LPCHOOSEFONTW cf) {
    if (cf && cf->lpLogFont)
        Out("event ChooseFontW face=\"%s\" height=%ld charset=%d flags=0x%lx sizes=%d..%d", Utf8(cf->lpLogFont->lfFaceName).c_str(),
            cf->lpLogFont->lfHeight, cf->lpLogFont->lfCharSet, cf->Flags, cf->nSizeMin, cf->nSizeMax);
    std::vector<std::string> answer;
    const bool ok = TakeAnswer(kDialog, answer) && !answer.empty() && answer[0] == "ok";
    Out("event ChooseFontW %s", ok ? "ok" : "cancel");
    if (!ok || !cf || !cf->lpLogFont) return FALSE;
    // For example, "ok Arial 120" sets the face to Arial and iPointSize to 120; a bare "ok"
    // returns TRUE with the caller's font unchanged.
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
        // The filter is a sequence of terminated strings, in description and pattern pairs, ended
        // by an empty string; for example "Text\0*.txt\0\0" logs as "Text|*.txt".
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
    // A path that does not fit nMaxFile with its terminator returns FALSE without a cancel event;
    // the answer has already been consumed.
    if (path.size() + 1 > ofn->nMaxFile) return FALSE;
    std::memcpy(ofn->lpstrFile, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    Out("event GetSaveFileNameW \"%s\"", answer[0].c_str());
    return TRUE;
}

int WINAPI StubDrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    bool trace;
    {
        // The trace flag is read in its own locked block because Out, called further down, takes
        // g_lock itself.
        std::lock_guard<std::mutex> hold(g_lock);
        trace = g_traceDrawText;
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // A negative count means a terminated string; any drawn text that contains the wanted text
        // clears it, ending LoopUntilDrawn or making DrawnYet true.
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
    FileRule rule = {false, 0, L"", 0};
    bool matched = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (const FileRule& r : g_fileRules)
            if (name && wcsstr(name, r.text.c_str()) && (!r.until || LONG(r.until - GetTickCount()) > 0))
                rule = r, matched = true;
    }
    Out("event CreateFileW \"%s\"%s", Utf8(name).c_str(), matched ? (rule.fail ? " failed" : " delayed") : "");
    if (matched && rule.fail) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    // A delay holds up only this calling thread; the file is then opened for real.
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
        // Once a "caretblink" step has run, the real blink time is never consulted again.
        if (g_caretBlinkSet) return g_caretBlink;
    }
    return g_getCaretBlinkTime();
}

BOOL WINAPI StubGetCursorPos(LPPOINT point) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_cursorHeld && point) {
            *point = g_cursor;
            return TRUE;
        }
    }
    return g_getCursorPos(point);
}

using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using SetWindowThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
DwmSetWindowAttributeFn g_dwmSetWindowAttribute = nullptr;
SetWindowThemeFn g_setWindowTheme = nullptr;

bool TraceTheme() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_traceTheme;
}

// The dark title bar's switch (attributes 20 and 19) of a window.
HRESULT WINAPI StubDwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
    // The real call is made first so the traced value is what was actually set; the value is
    // printed as a BOOL when size allows, otherwise -1.
    const HRESULT r = g_dwmSetWindowAttribute ? g_dwmSetWindowAttribute(window, attribute, value, size) : E_NOTIMPL;
    if (TraceTheme())
        Out("event DwmSetWindowAttribute class=%s attribute=%lu value=%d", ClassOf(window).c_str(), attribute,
            value && size >= sizeof(BOOL) ? *static_cast<const BOOL*>(value) : -1);
    return r;
}

HRESULT WINAPI StubSetWindowTheme(HWND window, LPCWSTR app, LPCWSTR ids) {
    if (TraceTheme())
        Out("event SetWindowTheme class=%s theme=\"%s\"", ClassOf(window).c_str(), app ? Utf8(app).c_str() : "");
    return g_setWindowTheme ? g_setWindowTheme(window, app, ids) : E_NOTIMPL;
}

struct Stub {
    const char* name;
    void* stub;
};

// Matched by function name against every import of the plug-in, whichever DLL the import names;
// each stub must have the signature and calling convention of the function it replaces.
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
    {"GetDeviceCaps", reinterpret_cast<void*>(&StubGetDeviceCaps)},
    {"StartDocW", reinterpret_cast<void*>(&StubStartDocW)},
    {"StartPage", reinterpret_cast<void*>(&StubStartPage)},
    {"EndPage", reinterpret_cast<void*>(&StubEndPage)},
    {"EndDoc", reinterpret_cast<void*>(&StubEndDoc)},
    {"AbortDoc", reinterpret_cast<void*>(&StubAbortDoc)},
    {"StretchDIBits", reinterpret_cast<void*>(&StubStretchDIBits)},
    {"DeleteDC", reinterpret_cast<void*>(&StubDeleteDC)},
    {"MsgWaitForMultipleObjects", reinterpret_cast<void*>(&StubMsgWaitForMultipleObjects)},
    {"CreateFileW", reinterpret_cast<void*>(&StubCreateFileW)},
    {"SetTimer", reinterpret_cast<void*>(&StubSetTimer)},
    {"GetCaretBlinkTime", reinterpret_cast<void*>(&StubGetCaretBlinkTime)},
    {"GetCursorPos", reinterpret_cast<void*>(&StubGetCursorPos)},
    {"DwmSetWindowAttribute", reinterpret_cast<void*>(&StubDwmSetWindowAttribute)},
    {"SetWindowTheme", reinterpret_cast<void*>(&StubSetWindowTheme)},
};

} // namespace

// n counts the terminator, so the string gets n - 1 characters; invalid or empty input gives an
// empty string.
std::wstring Widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    return w;
}

static std::vector<std::string> g_written; // every line Out wrote, under g_lock

// Formats a line, writes it with a newline to stdout, flushes at once so a reader sees each event
// as it happens, and keeps it for LinesWritten.
void Out(const char* fmt, ...) {
    std::lock_guard<std::mutex> hold(g_lock);
    char small[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string line;
    // Most lines fit the 1024-byte buffer; a longer one is formatted a second time into a string
    // of exact size, which needs a fresh va_start because the first pass consumed ap.
    if (n >= 0 && n < static_cast<int>(sizeof small)) {
        line = small;
    } else if (n > 0) {
        line.resize(static_cast<size_t>(n) + 1);
        va_start(ap, fmt);
        std::vsnprintf(line.data(), line.size(), fmt, ap);
        va_end(ap);
        line.resize(static_cast<size_t>(n));
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    g_written.push_back(std::move(line));
}

int LinesWritten(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(g_lock);
    int n = 0;
    // Counts the lines that begin with prefix; an empty prefix counts every line.
    for (const std::string& line : g_written) n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::string ClassOf(HWND window) {
    wchar_t name[128] = L"";
    // An invalid window leaves the name empty.
    GetClassNameW(window, name, 128);
    return Utf8(name);
}

void SetPatchLister(HWND lister) { g_lister = lister; }

// Must be called before the plug-in makes any of these calls, since the pass-through stubs use the
// function pointers filled in here. The originals come from GetProcAddress on the system modules,
// so the stubs call the real functions rather than themselves.
void PatchImports(HMODULE plugin) {
    // The originals the pass-through stubs call.
    g_createFile = reinterpret_cast<CreateFileWFn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateFileW"));
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    g_drawText = reinterpret_cast<DrawTextWFn>(GetProcAddress(user32, "DrawTextW"));
    g_setTimer = reinterpret_cast<SetTimerFn>(GetProcAddress(user32, "SetTimer"));
    g_getCaretBlinkTime = reinterpret_cast<GetCaretBlinkTimeFn>(GetProcAddress(user32, "GetCaretBlinkTime"));
    g_getCursorPos = reinterpret_cast<GetCursorPosFn>(GetProcAddress(user32, "GetCursorPos"));
    if (HMODULE dwm = LoadLibraryW(L"dwmapi.dll"))
        g_dwmSetWindowAttribute =
            reinterpret_cast<DwmSetWindowAttributeFn>(GetProcAddress(dwm, "DwmSetWindowAttribute"));
    if (HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll"))
        g_setWindowTheme = reinterpret_cast<SetWindowThemeFn>(GetProcAddress(uxtheme, "SetWindowTheme"));
    const HMODULE gdi = GetModuleHandleW(L"gdi32.dll");
    g_getDeviceCaps = reinterpret_cast<GetDeviceCapsFn>(GetProcAddress(gdi, "GetDeviceCaps"));
    g_stretchDIBits = reinterpret_cast<StretchDIBitsFn>(GetProcAddress(gdi, "StretchDIBits"));
    g_deleteDC = reinterpret_cast<DeleteDCFn>(GetProcAddress(gdi, "DeleteDC"));
    g_msgWait = reinterpret_cast<MsgWaitFn>(GetProcAddress(user32, "MsgWaitForMultipleObjects"));
    auto* base = reinterpret_cast<BYTE*>(plugin);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        // Without OriginalFirstThunk the imported names cannot be read, so the whole descriptor is
        // skipped.
        if (!d->OriginalFirstThunk) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // Imports by ordinal carry no name to match and are left alone.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const char* name = reinterpret_cast<const char*>(byName->Name);
            for (const Stub& s : kStubs) {
                if (std::strcmp(name, s.name) != 0) continue;
                DWORD old = 0;
                // The import table is usually read-only once loaded, so the slot is made writable
                // just long enough to store the stub, then its old protection is restored.
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(s.stub);
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            }
        }
    }
}

// Applies one tokenized script step; false means the step is not one of the forms handled here or
// lacks its tokens, and leaves all state unchanged.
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
        FileRule rule = {t[1] == "fail", 0, L"", 0};
        size_t at = 2;
        if (t.size() >= 4) {
            const DWORD ms = static_cast<DWORD>(std::atoi(t[at++].c_str()));
            // A duration of 0 becomes 1 ms, since an until of 0 would mean a failure that never
            // ends; for example "createfile fail 500 log.txt" fails for half a second, while
            // "createfile delay 200 log.txt" delays each open by 200 ms.
            if (rule.fail) rule.until = GetTickCount() + std::max<DWORD>(ms, 1); // a file held for a while
            else rule.delay = ms;
        }
        rule.text = Widen(t[at]);
        g_fileRules.push_back(rule);
        return true;
    }
    if (t[0] == "printer" && t.size() >= 2) {
        std::lock_guard<std::mutex> printing(g_printLock);
        g_printFolder = Widen(t[1]);
        // A resolution outside 72..1200 is ignored and the previous one kept; the folder is set
        // either way.
        if (t.size() >= 3 && std::atoi(t[2].c_str()) >= 72 && std::atoi(t[2].c_str()) <= 1200)
            g_paperDpi = std::atoi(t[2].c_str());
        // Clamped against the printable height at the resolution just set; without a fourth token,
        // GetDeviceCaps reports the real height.
        g_claimedHeight = t.size() >= 4 ? std::max(0, std::min(std::atoi(t[3].c_str()), PrintableHeight())) : -1;
        return true;
    }
    if (t[0] == "printfail" && t.size() >= 2) {
        std::lock_guard<std::mutex> printing(g_printLock);
        // Without a number, every call of that function fails from now on.
        g_failAt[t[1]] = t.size() >= 3 ? std::atoi(t[2].c_str()) : 0;
        return true;
    }
    if (t[0] == "trace" && t.size() >= 3 && t[1] == "drawtext") {
        g_traceDrawText = t[2] == "on";
        return true;
    }
    if (t[0] == "trace" && t.size() >= 3 && t[1] == "theme") {
        g_traceTheme = t[2] == "on";
        return true;
    }
    if (t[0] == "trace" && t.size() >= 3 && t[1] == "timers") {
        g_traceTimers = t[2] == "on";
        return true;
    }
    if (t[0] == "caretblink" && t.size() >= 2) {
        g_caretBlinkSet = true;
        // Base 0 accepts decimal, 0x hexadecimal and leading-0 octal; a non-number gives 0.
        g_caretBlink = static_cast<UINT>(std::strtoul(t[1].c_str(), nullptr, 0));
        return true;
    }
    return false;
}

// A null point releases the cursor, so GetCursorPos answers from the real cursor again.
void HoldCursor(const POINT* screen) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_cursorHeld = screen != nullptr;
    if (screen) g_cursor = *screen;
}

// Sets the text a later DrawTextW must contain without running a loop; DrawnYet reports when it
// has been drawn. An empty text counts as drawn at once.
void WaitForDrawn(const std::wstring& text) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_drawnWanted = text;
}

bool DrawnYet() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_drawnWanted.empty();
}
