// The lister plug-in interface the host calls.
#pragma once
#include <windows.h>

// The host's default-parameter record.
struct ListDefaultParamStruct {
    // The byte size of the record as the host filled it; reading of the name stays within it.
    int size;
    DWORD PluginInterfaceVersionLow;
    DWORD PluginInterfaceVersionHi;
    // The default settings file name in the ANSI code page; it may be unterminated within the
    // record.
    char DefaultIniName[MAX_PATH];
};

extern "C" {
// Returns the viewer window, or null when the file is not taken.
HWND __stdcall ListLoadW(HWND parent, WCHAR* file, int showFlags);
HWND __stdcall ListLoad(HWND parent, char* file, int showFlags);
// Loads another file into an existing viewer window, returning 0 when it is taken and 1 when not.
int __stdcall ListLoadNextW(HWND parent, HWND pluginWin, WCHAR* file, int showFlags);
int __stdcall ListLoadNext(HWND parent, HWND pluginWin, char* file, int showFlags);
void __stdcall ListCloseWindow(HWND window);
void __stdcall ListGetDetectString(char* detectString, int maxlen);
// Returns 0 when a match was found and 1 otherwise.
int __stdcall ListSearchTextW(HWND window, WCHAR* searchString, int searchParameter);
int __stdcall ListSearchText(HWND window, char* searchString, int searchParameter);
int __stdcall ListSendCommand(HWND window, int command, int parameter);
void __stdcall ListSetDefaultParams(ListDefaultParamStruct* dps);
// Prints the open document within the margins; the file and printer names are not used.
int __stdcall ListPrintW(HWND window, WCHAR* fileToPrint, WCHAR* defPrinter, int printFlags, RECT* margins);
int __stdcall ListPrint(HWND window, char* fileToPrint, char* defPrinter, int printFlags, RECT* margins);
// Returns a preview bitmap of the given width and height, or null.
HBITMAP __stdcall ListGetPreviewBitmapW(WCHAR* file, int width, int height, char* contentbuf, int contentbuflen);
HBITMAP __stdcall ListGetPreviewBitmap(char* file, int width, int height, char* contentbuf, int contentbuflen);
}

// The detect string offered to the host (22 extensions).
extern const char kDetectString[];
