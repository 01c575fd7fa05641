// A fresh folder with a copy of the plug-in and its settings file, for tests that drive the test
// host; comics of solid pages; the reload badge in a picture of the Lister.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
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

// The view window's position in the Lister from a tree listing; (-1, -1) when it is not listed.
inline POINT ViewOrigin(const std::vector<std::string>& out) {
    for (const std::string& l : testutil::LinesWith(out, "window depth=1 class=TavilonView")) {
        const size_t x = l.find(" x="), y = l.find(" y=");
        if (x == std::string::npos || y == std::string::npos) continue;
        return POINT{std::atoi(l.c_str() + x + 3), std::atoi(l.c_str() + y + 3)};
    }
    return POINT{-1, -1};
}

// The "Reloading…" badge in a picture of the Lister, green at alpha 180, 12 pixels from the view's
// corner (96 dpi): its left part beside the text; grey, no badge, 200 pixels to the right at
// outsideY below the badge's top.
inline void ExpectReloadBadge(const std::vector<std::string>& out, const std::wstring& png, int outsideY) {
    const POINT view = ViewOrigin(out);
    ASSERT_GE(view.x, 0) << testutil::Joined(out);
    testutil::Image image;
    ASSERT_TRUE(testutil::ReadImage(png, image));
    const uint32_t c = image.At(view.x + 12 + 6, view.y + 12 + 25);
    const int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
    EXPECT_GT(green, red + 40) << std::hex << c;
    EXPECT_GT(green, blue + 40) << std::hex << c;
    const uint32_t outside = image.At(view.x + 12 + 200, view.y + 12 + outsideY);
    EXPECT_EQ((outside >> 16) & 0xFF, (outside >> 8) & 0xFF) << std::hex << outside;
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
