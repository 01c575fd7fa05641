// Process-wide state of the plug-in module.
#pragma once
#include <windows.h>

// The instance handle received at process attach; used for every window class and window.
extern HINSTANCE g_module;

// Private messages posted to the main window; none carries data.
constexpr UINT kMsgGotoFocusLost = WM_APP + 7;
constexpr UINT kMsgFolderChanged = WM_APP + 8;
constexpr UINT kMsgEngineResult = WM_APP + 41;

extern const wchar_t kMainClass[];
extern const wchar_t kViewClass[];
extern const wchar_t kSideClass[];
extern const wchar_t kAboutClass[];

// Registers the four window classes once per process (first accepted ListLoadW).
void RegisterWindowClasses();
void UnregisterWindowClasses();
bool WindowClassesRegistered();
