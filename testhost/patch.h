// Recording stubs in the loaded plug-in's import table: calls that would open a modal window,
// start a program or touch the user's files are written as event lines and answered from the
// script instead.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Writes one line to the output; callable from any thread (one whole line per call).
void Out(const char* fmt, ...);

// How many lines written so far begin with the prefix (for the "await" step).
int LinesWritten(const std::string& prefix);

// A UTF-8 text of the script as a wide string.
std::wstring Widen(const std::string& s);

// A window's class name in UTF-8.
std::string ClassOf(HWND window);

// Replaces the plug-in's imports of the recorded functions with the stubs.
void PatchImports(HMODULE plugin);

// Script steps for the stubs: "answer KIND VALUE..." queues an answer for the next call of a kind
// (menu ID | menu destroy [ID] | box BUTTON | dialog ok [FACE [TENTHS]] (the font dialog's choice) |
// save PATH); "createfile fail|delay [MS] TEXT" fails (for MS ms from now, as a file another program
// holds, or always) or delays by MS every CreateFileW whose path contains TEXT; "trace drawtext on|off";
// "trace theme on|off" (every DwmSetWindowAttribute and SetWindowTheme with the window's class);
// "trace timers on|off" (every SetTimer as "event SetTimer id=ID ms=MS"); "caretblink MS" (the value
// GetCaretBlinkTime gives from now on).
// A menu or dialog answer may start with "destroy" (the Lister is destroyed first) and with "drawn TEXT"
// (the menu or dialog runs a modal loop until the plug-in has drawn a text containing TEXT, at most 10 s,
// then prints "event NAME loop drawn yes|no"), e.g. "answer menu drawn Reloading 16".
// The stand-in printer: PrintDlgExW and PrintDlgW print what they got and take "answer dialog"
// answers (ok | all | pages FROM TO | cancel | nodc | fail, after the optional prefixes); a print
// answer gives a memory DC on a DIB of a letter page's printable area (150 dpi, 1225 x 1600, offset
// 25; "printer FOLDER DPI" another resolution with an offset of DPI / 6; "printer FOLDER DPI HEIGHT"
// a driver that claims a printable height of HEIGHT pixels, 0 for none), which GetDeviceCaps
// describes. StartPage clears the page, EndPage saves it as FOLDER\page-N.png ("printer FOLDER");
// StartDocW, EndDoc, AbortDoc, StretchDIBits, the printer's
// DeleteDC and MsgWaitForMultipleObjects are recorded; "printfail NAME [N]" makes the Nth call
// (every call without N) of one of them fail.
bool PatchStep(const std::vector<std::string>& step);

// The Lister window the stubs may destroy on request.
void SetPatchLister(HWND lister);

// While a mouse button of the host is held (null: none), the plug-in's GetCursorPos gives this screen
// point, where the host's last mouse message was, as the real pointer would be.
void HoldCursor(const POINT* screen);

// A "drawn TEXT" step: from now on, DrawnYet() turns true once DrawTextW draws a text containing TEXT.
void WaitForDrawn(const std::wstring& text);
bool DrawnYet();
