// A fresh folder with a copy of the plug-in and its settings file, for tests that drive the test
// host; and comics of solid pages.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/comic/builders.h"
#include "tests/support/testutil.h"

namespace hosttest {

// A comic of pages solid pages of w x h pixels named 01.png, 02.png, ...
inline std::string SolidComic(int pages, int w, int h, uint32_t argb = 0xFF808080u) {
    std::vector<std::pair<std::string, std::string>> files;
    const std::string page = builders::SolidPng(w, h, argb);
    for (int i = 0; i < pages; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.png", i + 1);
        files.emplace_back(name, page);
    }
    return builders::Zip(files);
}

struct PluginFolder {
    testutil::TempDir dir;
    std::wstring plugin;
    PluginFolder(const wchar_t* tag, const std::wstring& settings) : dir(tag) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        plugin = dir.File(L"Tavilon.wlx64");
        CopyFileW(testutil::BuildPath("Tavilon.wlx64").c_str(), plugin.c_str(), FALSE);
        testutil::WriteFileBytes(dir.File(L"Tavilon.ini"), testutil::Utf16File(L"[Tavilon]\r\n" + settings));
    }
    // A file of the folder, quoted, with a blank after it.
    std::wstring Q(const std::wstring& name) const { return L"\"" + dir.File(name) + L"\" "; }
    // The test host with options, the folder's default INI, file loaded and settled, then steps.
    std::vector<std::string> Run(const std::wstring& file, const std::wstring& steps, DWORD* exitCode = nullptr,
                                 const std::wstring& options = L"") {
        return testutil::RunHostWith(plugin, options + L" --ini \"" + dir.File(L"wincmd.ini") + L"\" load \"" + file +
                                                 L"\" settle " + steps,
                                     exitCode);
    }
};

} // namespace hosttest
