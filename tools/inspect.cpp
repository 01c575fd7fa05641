// tavinspect FILE [options]: prints what the plug-in's code sees of FILE.
#include "tools/inspect.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "shell/detect.h"
#include "shell/exports.h"
#include "shell/module.h"

namespace {

// A function-local static, so that InspectSection objects constructed during static initialisation
// of other source files always find the vector already built, whatever order those files are
// initialised in.
std::vector<std::pair<int, InspectFn>>& Sections() {
    static std::vector<std::pair<int, InspectFn>> sections;
    return sections;
}

// The options that take a value; any other `--name` is a flag.
const wchar_t* const kInspectValueOptions[] = {L"--password", L"--clean-copy", L"--find", L"--flags"};

// Exact, case-sensitive match against the list above, so `--Password` counts as a flag.
bool TakesValue(const std::wstring& name) {
    for (const wchar_t* v : kInspectValueOptions)
        if (name == v) return true;
    return false;
}

// Reads the options after FILE; false (with a message) for a stray word or a value option at the end.
bool ParseOptions(int argc, wchar_t** argv, InspectInput& in) {
    // Starts at 2 because argv[1] is FILE.
    for (int i = 2; i < argc; ++i) {
        std::wstring name = argv[i];
        // A word must be at least three characters and begin with `--`, so `-x`, `--` and a bare
        // word are all rejected.
        if (name.size() < 3 || name.compare(0, 2, L"--") != 0) {
            std::fprintf(stderr, "tavinspect: unexpected argument '%ls'\n", name.c_str());
            return false;
        }
        if (!TakesValue(name)) {
            // Flags go into a set, so giving one twice has the same effect as giving it once.
            in.flags.insert(name);
            continue;
        }
        // A value option as the last argument has nothing to take.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "tavinspect: %ls needs a value\n", name.c_str());
            return false;
        }
        // The next argument is taken as the value even if it starts with `--` (`--find --text`
        // searches for "--text"). Repeating an option keeps the last value, since the map entry is
        // overwritten.
        in.values[name] = argv[++i];
    }
    // Copied into its own field so sections can pass in.password directly; it stays empty when not
    // given.
    if (const std::wstring* p = in.Value(L"--password")) in.password = *p;
    return true;
}

// The parent window only hosts the plug-in's window, so default handling of every message is
// enough.
LRESULT CALLBACK ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// Whether ListLoadW gives a window for the file (inside a hidden parent window).
bool Accepted(const std::wstring& path) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TavInspectParent";
    // The result is not checked; a failed registration makes CreateWindowExW return null, and
    // ListLoadW then gets a null parent.
    RegisterClassW(&wc);
    // The parent is never shown; it exists only for the duration of this check.
    HWND parent = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    // A writable copy, because ListLoadW takes a non-const character pointer.
    std::wstring p = path;
    HWND w = ListLoadW(parent, p.data(), 0);
    bool accepted = w != nullptr;
    // The plug-in's window is closed before its parent is destroyed.
    if (w) ListCloseWindow(w);
    DestroyWindow(parent);
    return accepted;
}

} // namespace

InspectSection::InspectSection(int order, InspectFn fn) { Sections().emplace_back(order, fn); }

std::string InspectPoints(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

std::string InspectUtf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    // First call measures the UTF-8 length, second converts; a failed measurement (n = 0) yields
    // an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavinspect FILE [--password P] [options]\n");
        return 2;
    }
    // g_module receives the executable's own handle before any plug-in code runs.
    g_module = GetModuleHandleW(nullptr);
    // The main thread is apartment-threaded; the render section runs its work on a separate
    // multithreaded thread instead.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InspectInput in;
    in.path = argv[1];
    if (!ParseOptions(argc, argv, in)) return 2;
    in.kind = DetectFileKind(in.path);
    std::printf("kind: %u\n", in.kind);
    std::printf("accepted: %s\n", Accepted(in.path) ? "yes" : "no");
    // Flushed before the sections, and after each one, so lines already printed are not lost if a
    // later section crashes and keep their place relative to stderr messages.
    std::fflush(stdout);
    auto& sections = Sections();
    // stable_sort keeps registration order among equal numbers (two sections use 90), but that
    // order follows static initialisation across source files, which C++ leaves unspecified.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& s : sections) {
        // Every section receives every input and returns early itself when the kind does not
        // concern it.
        s.second(in);
        std::fflush(stdout);
    }
    CoUninitialize();
    return 0;
}
