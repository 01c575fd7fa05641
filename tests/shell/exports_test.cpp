// The plug-in file's exports, loaded as the host loads them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "tests/support/testutil.h"

namespace {

using testutil::TempDir;

// Loads the built plug-in file once per test and frees it on destruction; Get looks up an export
// by name and casts it to the given pointer type, so a missing export yields null, and module
// stays null when loading fails, which each test checks first.
struct Plugin {
    HMODULE module = nullptr;
    template <typename F> F Get(const char* name) { return reinterpret_cast<F>(GetProcAddress(module, name)); }
    Plugin() { module = LoadLibraryW(testutil::BuildPath("Tavilon.wlx64").c_str()); }
    ~Plugin() {
        if (module) FreeLibrary(module);
    }
};

using LoadW = HWND(__stdcall*)(HWND, WCHAR*, int);
using LoadA = HWND(__stdcall*)(HWND, char*, int);
using LoadNextW = int(__stdcall*)(HWND, HWND, WCHAR*, int);
using CloseWindowFn = void(__stdcall*)(HWND);
using DetectFn = void(__stdcall*)(char*, int);
using SearchW = int(__stdcall*)(HWND, WCHAR*, int);
using SendCommand = int(__stdcall*)(HWND, int, int);
using PrintW = int(__stdcall*)(HWND, WCHAR*, WCHAR*, int, RECT*);
using PreviewW = HBITMAP(__stdcall*)(WCHAR*, int, int, char*, int);
// The layout the plug-in reads: a size field, two DWORDs, then a MAX_PATH name, 12 bytes before
// the name; the size field says how many bytes of the record exist.
struct DefaultParams {
    int size;
    DWORD low, hi;
    char ini[MAX_PATH];
};
using SetDefaults = void(__stdcall*)(DefaultParams*);

// The exact string the detect export must produce, 271 characters long, as checked before
// comparing.
const char kDetect[] =
    "EXT=\"PDF\" | EXT=\"CBZ\" | EXT=\"CBR\" | EXT=\"CB7\" | EXT=\"CBT\" | EXT=\"EPUB\" | EXT=\"KEPUB\" | "
    "EXT=\"FB2\" | EXT=\"FB3\" | EXT=\"FBZ\" | EXT=\"DOCX\" | EXT=\"DOCM\" | EXT=\"ODT\" | EXT=\"RTF\" | "
    "EXT=\"MOBI\" | EXT=\"AZW\" | EXT=\"AZW3\" | EXT=\"PRC\" | EXT=\"PDB\" | EXT=\"HTML\" | EXT=\"HTM\" | "
    "EXT=\"XHTML\"";

// A 640 by 480 top-level window that plays the host's parent; each test destroys its own.
HWND MakeParent() { return testutil::MakeWindow(L"ExportsTestParent", nullptr, WS_OVERLAPPEDWINDOW, 640, 480); }

// The buffer starts empty, so a failed lookup gives an empty name; longer names are cut to 63
// characters.
std::wstring ClassOf(HWND w) {
    wchar_t name[64] = L"";
    GetClassNameW(w, name, 64);
    return name;
}

TEST(Exports, DetectString) {
    Plugin p;
    ASSERT_TRUE(p.module);
    auto detect = p.Get<DetectFn>("ListGetDetectString");
    ASSERT_TRUE(detect);
    ASSERT_EQ(std::strlen(kDetect), 271u);
    char buf[1024];
    // Filling with 'x' shows which bytes the export wrote and which it left alone.
    std::memset(buf, 'x', sizeof buf);
    detect(buf, sizeof buf);
    EXPECT_STREQ(buf, kDetect);

    std::memset(buf, 'x', sizeof buf);
    // With room for 10, nine characters and a terminator are written and byte 10 stays 'x'.
    detect(buf, 10);
    EXPECT_EQ(std::string(buf), std::string(kDetect, 9));
    EXPECT_EQ(buf[10], 'x');

    // A zero or negative length must write nothing at all.
    for (int len : {0, -5}) {
        std::memset(buf, 'x', sizeof buf);
        detect(buf, len);
        EXPECT_EQ(buf[0], 'x') << len;
    }
    std::memset(buf, 'x', sizeof buf);
    detect(buf, 1);
    EXPECT_EQ(buf[0], '\0');
    detect(nullptr, 100); // must not crash
}

TEST(Exports, ForeignWindowsAndBadArguments) {
    Plugin p;
    ASSERT_TRUE(p.module);
    HWND foreign = MakeParent();
    // Each export here gets a window it did not create, or none, and must return 1 without acting
    // on it.
    EXPECT_EQ(p.Get<LoadNextW>("ListLoadNextW")(nullptr, foreign, const_cast<WCHAR*>(L"x.pdf"), 0), 1);
    EXPECT_EQ(p.Get<SendCommand>("ListSendCommand")(foreign, 2, 0x80), 1);
    EXPECT_EQ(p.Get<SendCommand>("ListSendCommand")(nullptr, 1, 0), 1);
    EXPECT_EQ(p.Get<SearchW>("ListSearchTextW")(foreign, const_cast<WCHAR*>(L"a"), 1), 1);
    EXPECT_EQ(p.Get<PrintW>("ListPrintW")(foreign, nullptr, nullptr, 0, nullptr), 1);
    p.Get<CloseWindowFn>("ListCloseWindow")(foreign);
    EXPECT_TRUE(IsWindow(foreign)); // not ours: untouched
    // A zero width or a null name must give no bitmap.
    EXPECT_EQ(p.Get<PreviewW>("ListGetPreviewBitmapW")(const_cast<WCHAR*>(L"x.pdf"), 0, 100, nullptr, 0), nullptr);
    EXPECT_EQ(p.Get<PreviewW>("ListGetPreviewBitmapW")(nullptr, 10, 10, nullptr, 0), nullptr);
    EXPECT_EQ(p.Get<LoadW>("ListLoadW")(foreign, nullptr, 0), nullptr);

    auto defaults = p.Get<SetDefaults>("ListSetDefaultParams");
    // A null record must be ignored.
    defaults(nullptr);
    DefaultParams dp;
    std::memset(&dp, 'A', sizeof dp); // a name without terminator: read within the record only
    dp.size = sizeof dp;
    defaults(&dp);
    DestroyWindow(foreign);
}

// The host's default-parameter record is read only within its own size, here with the record's
// end at the end of readable memory; the settings file is then located beside the plug-in file.
TEST(Exports, DefaultParamsReadWithinTheRecord) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const size_t page = si.dwPageSize;
    auto* memory = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_TRUE(memory);
    DWORD old = 0;
    // The second page faults on any access, so a read one byte past a record placed at the first
    // page's end crashes the test.
    ASSERT_TRUE(VirtualProtect(memory + page, page, PAGE_NOACCESS, &old));

    // Every byte after the size field is 'A': a name, when there is room for one, is unterminated.
    struct Case {
        int size;     // the record's size field
        size_t bytes; // how many bytes of the record exist
    } cases[] = {{4, 4}, {-1, 4}, {12, 12}, {20, 20}};
    TempDir dir(L"exp");
    int n = 0;
    for (const Case& c : cases) {
        // Each case copies the plug-in into its own folder, so every load is a separate module and
        // finds no settings file left by an earlier case.
        const std::wstring folder = dir.path() + L"\\p" + std::to_wstring(n++);
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring copy = folder + L"\\Tavilon.wlx64";
        ASSERT_TRUE(CopyFileW(testutil::BuildPath("Tavilon.wlx64").c_str(), copy.c_str(), FALSE));
        HMODULE module = LoadLibraryW(copy.c_str());
        ASSERT_TRUE(module);
        // The record ends exactly at the inaccessible page.
        char* record = memory + page - c.bytes;
        std::memset(record, 'A', c.bytes);
        std::memcpy(record, &c.size, sizeof c.size);
        reinterpret_cast<SetDefaults>(GetProcAddress(module, "ListSetDefaultParams"))(
            reinterpret_cast<DefaultParams*>(record));
        EXPECT_NE(GetFileAttributesW((folder + L"\\Tavilon.ini").c_str()), INVALID_FILE_ATTRIBUTES) << c.size;
        FreeLibrary(module);
    }
    VirtualFree(memory, 0, MEM_RELEASE);
}

// Files the plug-in refuses, a text file and a missing path through the ANSI export, give no
// window, no child of the parent and no registered main window class.
TEST(Exports, RefusedFileRegistersNothing) {
    Plugin p;
    ASSERT_TRUE(p.module);
    TempDir dir(L"exp");
    HWND parent = MakeParent();
    std::wstring text = dir.Write(L"notes.txt", "just text\n");
    EXPECT_EQ(p.Get<LoadW>("ListLoadW")(parent, text.data(), 0), nullptr);
    std::string ansi = "Z:\\nonexistent\\file.pdf";
    EXPECT_EQ(p.Get<LoadA>("ListLoad")(parent, ansi.data(), 0), nullptr);
    WNDCLASSEXW wc = {sizeof wc};
    EXPECT_FALSE(GetClassInfoExW(p.module, L"TavilonMain", &wc));
    EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
    DestroyWindow(parent);
}

TEST(Exports, WindowLifecycle) {
    Plugin p;
    ASSERT_TRUE(p.module);
    TempDir dir(L"exp");
    HWND parent = MakeParent();
    std::wstring pdf = dir.Write(L"a.pdf", "%PDF-1.4\n%%EOF\n");
    std::wstring text = dir.Write(L"b.txt", "text");
    // The path is narrowed one character at a time, which keeps it intact only while every
    // character fits in a char.
    std::string ansiPdf(pdf.begin(), pdf.end());

    // The window must be a child of the parent, fill its client area and hold one view and one
    // side child.
    HWND w = p.Get<LoadW>("ListLoadW")(parent, pdf.data(), 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ClassOf(w), L"TavilonMain");
    EXPECT_EQ(GetParent(w), parent);
    RECT pc, wc;
    GetClientRect(parent, &pc);
    GetClientRect(w, &wc);
    EXPECT_EQ(wc.right, pc.right);
    EXPECT_EQ(wc.bottom, pc.bottom);
    EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_CHILD);
    HWND view = FindWindowExW(w, nullptr, L"TavilonView", nullptr);
    HWND side = FindWindowExW(w, nullptr, L"TavilonSide", nullptr);
    EXPECT_NE(view, nullptr);
    EXPECT_NE(side, nullptr);
    EXPECT_TRUE(GetWindowLongW(view, GWL_STYLE) & WS_CHILD);

    auto command = p.Get<SendCommand>("ListSendCommand");
    // The command results the plug-in gives for command 5 and for commands 1 to 4 on its own
    // window.
    EXPECT_EQ(command(w, 5, 0), 1);
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(command(w, c, 0), 0) << c;

    auto next = p.Get<LoadNextW>("ListLoadNextW");
    EXPECT_EQ(next(parent, w, text.data(), 0), 1); // refused: the window stays
    EXPECT_TRUE(IsWindow(w));
    // A loadable file is accepted into the same window, returning 0.
    EXPECT_EQ(next(parent, w, pdf.data(), 0), 0);

    // Closing destroys the window together with its children.
    p.Get<CloseWindowFn>("ListCloseWindow")(w);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(IsWindow(view));

    // The ANSI form converts and does the same.
    HWND a = p.Get<LoadA>("ListLoad")(parent, ansiPdf.data(), 0);
    EXPECT_NE(a, nullptr);
    p.Get<CloseWindowFn>("ListCloseWindow")(a);
    DestroyWindow(parent);
}

} // namespace
