// tavinspect lines for comic books: the kind label, the page count and each page's size in points.
#include <windows.h>

#include <cstdio>
#include <string>

#include "comic/comicdoc.h"
#include "tools/inspect.h"

namespace {

std::string Points(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

InspectSection section(30, [](const InspectInput& in) {
    if (in.kind != 2) return;
    Document* doc = nullptr;
    Renderer* render = nullptr;
    std::wstring error;
    if (!OpenComic(in.path, doc, render, error)) {
        std::printf("comic-error: %s\n", error.empty() ? "cannot be opened" : Utf8(error).c_str());
        return;
    }
    std::printf("label: %s\n", Utf8(doc->kindLabel).c_str());
    std::printf("pages: %zu\n", doc->pageSizes.size());
    for (size_t i = 0; i < doc->pageSizes.size(); ++i)
        std::printf("page %zu: %s x %s\n", i + 1, Points(doc->pageSizes[i].width).c_str(),
                    Points(doc->pageSizes[i].height).c_str());
    delete render;
    delete doc;
});

} // namespace
