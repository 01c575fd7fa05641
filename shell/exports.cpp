// The fourteen lister exports and the DLL entry. Every export finds the Viewer behind the
// host's window and hands the call on; no exception leaves an export.
#include "shell/exports.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "settings/settings.h"
#include "settings/theme.h"
#include "shell/detect.h"
#include "shell/module.h"
#include "shell/preview.h"
#include "shell/viewer.h"

// The string is offered to the host unchanged. A file it lets through is still passed through
// DetectFileKind before a window is made.
const char kDetectString[] =
    "EXT=\"PDF\" | EXT=\"CBZ\" | EXT=\"CBR\" | EXT=\"CB7\" | EXT=\"CBT\" | EXT=\"EPUB\" | EXT=\"KEPUB\" | "
    "EXT=\"FB2\" | EXT=\"FB3\" | EXT=\"FBZ\" | EXT=\"DOCX\" | EXT=\"DOCM\" | EXT=\"ODT\" | EXT=\"RTF\" | "
    "EXT=\"MOBI\" | EXT=\"AZW\" | EXT=\"AZW3\" | EXT=\"PRC\" | EXT=\"PDB\" | EXT=\"HTML\" | EXT=\"HTM\" | "
    "EXT=\"XHTML\"";

namespace {

// Converts with the system ANSI code page. n counts the terminator, so "abc" gives n = 4 and a
// 3-character result. Null, empty or unconvertible input gives an empty string.
std::wstring Widen(const char* s) {
    if (!s) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

HWND LoadWide(HWND parent, const std::wstring& path, int showFlags) {
    // A file of kind 0 is refused with null, before any class is registered or any window is
    // created.
    if (DetectFileKind(path) == KindNone) return nullptr;
    RegisterWindowClasses();
    return OpenViewerWindow(parent, path, showFlags);
}

int LoadNextWide(HWND pluginWin, const std::wstring& path) {
    Viewer* viewer = FindViewer(pluginWin);
    // 0 means the new file was taken and 1 that it was not, which is also the answer for a window
    // without a Viewer.
    if (!viewer) return 1;
    return viewer->LoadFile(path) ? 0 : 1;
}

// Host command numbers 1 to 4 map to Viewer calls; any other number returns 1.
int SendCommand(Viewer* viewer, int command, int parameter) {
    switch (command) {
    case 1: // copy
        viewer->CopySelection();
        return 0;
    case 3: // select all
        viewer->SelectAll();
        return 0;
    case 4: // set percent
        viewer->SetPercent(parameter);
        return 0;
    case 2: // new parameters: only the dark bit matters
        viewer->ApplyTheme((parameter & 0x80) != 0);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

HWND __stdcall ListLoadW(HWND parent, WCHAR* file, int showFlags) {
    try {
        // A null name becomes an empty path, which cannot be opened, so the answer is null.
        return LoadWide(parent, file ? std::wstring(file) : std::wstring(), showFlags);
    } catch (...) {
        return nullptr;
    }
}

HWND __stdcall ListLoad(HWND parent, char* file, int showFlags) {
    try {
        // Same as ListLoadW once the name has been widened.
        return LoadWide(parent, Widen(file), showFlags);
    } catch (...) {
        return nullptr;
    }
}

int __stdcall ListLoadNextW(HWND, HWND pluginWin, WCHAR* file, int) {
    try {
        return LoadNextWide(pluginWin, file ? std::wstring(file) : std::wstring());
    } catch (...) {
        return 1;
    }
}

int __stdcall ListLoadNext(HWND, HWND pluginWin, char* file, int) {
    try {
        return LoadNextWide(pluginWin, Widen(file));
    } catch (...) {
        return 1;
    }
}

void __stdcall ListCloseWindow(HWND window) {
    // Only windows that have a Viewer are destroyed; any other handle is left alone.
    if (FindViewer(window)) DestroyWindow(window);
}

void __stdcall ListGetDetectString(char* detectString, int maxlen) {
    if (!detectString || maxlen < 1) return;
    size_t n = std::strlen(kDetectString);
    // The copy is cut to maxlen - 1 characters and always terminated, so maxlen 1 gives an empty
    // string.
    if (n > static_cast<size_t>(maxlen - 1)) n = static_cast<size_t>(maxlen - 1);
    std::memcpy(detectString, kDetectString, n);
    detectString[n] = '\0';
}

int __stdcall ListSearchTextW(HWND window, WCHAR* searchString, int searchParameter) {
    try {
        Viewer* viewer = FindViewer(window);
        if (!viewer || !searchString) return 1;
        // Books and paged documents have separate searches, and the parameter flags are handed on
        // unchanged.
        const bool found = viewer->book ? viewer->SearchBook(searchString, searchParameter)
                                        : viewer->SearchPages(searchString, searchParameter);
        return found ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int __stdcall ListSearchText(HWND window, char* searchString, int searchParameter) {
    try {
        // The wide copy lives until the call returns.
        std::wstring text = Widen(searchString);
        return ListSearchTextW(window, text.data(), searchParameter);
    } catch (...) {
        return 1;
    }
}

int __stdcall ListSendCommand(HWND window, int command, int parameter) {
    try {
        Viewer* viewer = FindViewer(window);
        if (!viewer) return 1;
        return SendCommand(viewer, command, parameter);
    } catch (...) {
        return 1;
    }
}

void __stdcall ListSetDefaultParams(ListDefaultParamStruct* dps) {
    try {
        std::wstring ini;
        if (dps) {
            // The name is read only within the record's own size (an older host's record may end
            // before it), also when it is not terminated.
            constexpr size_t kNameAt = offsetof(ListDefaultParamStruct, DefaultIniName);
            // A negative size counts as zero. With only the three leading fields (12 bytes), room
            // is 0 and the name is empty; room is never more than MAX_PATH.
            const size_t size = dps->size > 0 ? static_cast<size_t>(dps->size) : 0;
            const size_t room = size > kNameAt ? std::min(size - kNameAt, sizeof dps->DefaultIniName) : 0;
            std::string name(dps->DefaultIniName, strnlen(dps->DefaultIniName, room));
            ini = Widen(name.c_str());
        }
        // Also called when dps is null or the name is empty, in which case it gets an empty
        // string.
        LocateSettingsFile(ini);
    } catch (...) {
    }
}

int __stdcall ListPrintW(HWND window, WCHAR*, WCHAR*, int, RECT* margins) {
    try {
        // The file name is not used: the open document is printed.
        Viewer* viewer = FindViewer(window);
        if (!viewer) return 1;
        return viewer->Print(MarginsFromHost(margins));
    } catch (...) {
        return 1;
    }
}

int __stdcall ListPrint(HWND window, char* fileToPrint, char* defPrinter, int printFlags, RECT* margins) {
    // The ANSI file and printer names are dropped, and ListPrintW does not use them either.
    return ListPrintW(window, nullptr, nullptr, printFlags, margins);
}

HBITMAP __stdcall ListGetPreviewBitmapW(WCHAR* file, int width, int height, char*, int) {
    // Invalid arguments are refused before any work is done.
    if (!file || width <= 0 || height <= 0) return nullptr;
    try {
        return MakePreviewBitmap(file, width, height);
    } catch (...) {
        return nullptr;
    }
}

HBITMAP __stdcall ListGetPreviewBitmap(char* file, int width, int height, char* contentbuf, int contentbuflen) {
    if (!file || width <= 0 || height <= 0) return nullptr;
    try {
        std::wstring w = Widen(file);
        // The content buffer is handed on as it is.
        return ListGetPreviewBitmapW(w.data(), width, height, contentbuf, contentbuflen);
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        // Thread attach and detach notifications are switched off, since this entry handles only
        // process attach and detach.
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        // The window classes are unregistered when the DLL is unloaded.
        UnregisterWindowClasses();
    }
    return TRUE;
}
