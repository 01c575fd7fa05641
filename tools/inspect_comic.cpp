// tavinspect lines for comic books: the kind label, the page count and each page's size in points.
#include <windows.h>

#include <cstdio>
#include <string>

#include "comic/comicdoc.h"
#include "tools/inspect.h"

namespace {

InspectSection section(30, [](const InspectInput& in) {
    if (in.kind != 2) return;
    Document* doc = nullptr;
    Renderer* render = nullptr;
    std::wstring error;
    if (!OpenComic(in.path, doc, render, error)) {
        std::printf("comic-error: %s\n", error.empty() ? "cannot be opened" : InspectUtf8(error).c_str());
        return;
    }
    std::printf("label: %s\n", InspectUtf8(doc->kindLabel).c_str());
    std::printf("pages: %zu\n", doc->pageSizes.size());
    for (size_t i = 0; i < doc->pageSizes.size(); ++i)
        std::printf("page %zu: %s x %s\n", i + 1, InspectPoints(doc->pageSizes[i].width).c_str(),
                    InspectPoints(doc->pageSizes[i].height).c_str());
    delete render;
    delete doc;
});

} // namespace
