// tavinspect lines for books (kinds 3 to 7, opened through the book factory) and for .tbook files:
// whether the book opens, its descriptive fields, chapters, outline and text size; with --text the
// text of every chapter.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "book/bookopen.h"
#include "tools/booknotation.h"
#include "tools/inspect.h"

namespace {

// A value on one line: UTF-8 with LF written \n and the backslash \\.
std::string Value(const std::wstring& w) {
    std::wstring escaped;
    escaped.reserve(w.size());
    for (wchar_t c : w) {
        if (c == L'\n') escaped += L"\\n";
        else if (c == L'\\') escaped += L"\\\\";
        else escaped += c;
    }
    if (escaped.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, escaped.data(), static_cast<int>(escaped.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, escaped.data(), static_cast<int>(escaped.size()), s.data(), n, nullptr,
                            nullptr);
    return s;
}

void PrintOutline(const std::vector<OutlineItem>& outline) {
    size_t count = 0;
    std::vector<const std::vector<OutlineItem>*> lists{&outline};
    while (!lists.empty()) {
        const auto* list = lists.back();
        lists.pop_back();
        count += list->size();
        for (const OutlineItem& item : *list) lists.push_back(&item.children);
    }
    std::printf("outline: %zu\n", count);
    // Depth first: each item, then its children.
    std::vector<std::pair<const OutlineItem*, size_t>> stack;
    for (auto it = outline.rbegin(); it != outline.rend(); ++it) stack.emplace_back(&*it, 0);
    size_t k = 0;
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        std::string chapter = item->target < 0 ? "-" : std::to_string(item->target);
        std::string anchor = item->anchor.empty() ? "-" : Value(item->anchor);
        std::printf("outline %zu: %zu %s %s %s %s\n", ++k, depth, chapter.c_str(), anchor.c_str(),
                    item->expanded ? "open" : "closed", Value(item->title).c_str());
        for (auto it = item->children.rbegin(); it != item->children.rend(); ++it) stack.emplace_back(&*it, depth + 1);
    }
}

InspectSection section(40, [](const InspectInput& in) {
    const bool notation = IsTestBookPath(in.path);
    if (!notation && !IsBookKind(static_cast<FileKind>(in.kind))) return;
    bool drm = false;
    std::unique_ptr<Book> book;
    if (notation) {
        std::string error;
        book = OpenTestBook(in.path, drm, &error);
        if (!error.empty()) std::fprintf(stderr, "tavinspect: %s\n", error.c_str());
    } else {
        book = OpenBookFile(static_cast<FileKind>(in.kind), in.path, drm);
    }
    if (!book || book->chapterTitles.empty()) {
        std::printf("document: %s\n", !book && drm ? "drm" : "no");
        return;
    }
    std::printf("document: yes\n");
    std::printf("label: %s\n", Value(book->kindLabel).c_str());
    std::printf("title: %s\n", Value(book->title).c_str());
    std::printf("authors: %s\n", Value(book->authors).c_str());
    for (size_t i = 0; i < book->metadata.size(); ++i)
        std::printf("metadata %zu: %s\n", i + 1, Value(book->metadata[i].value).c_str());
    std::printf("chapters: %zu\n", book->chapterTitles.size());
    for (size_t i = 0; i < book->chapterTitles.size(); ++i)
        std::printf("chapter %zu: %s\n", i + 1, Value(book->chapterTitles[i]).c_str());
    PrintOutline(book->outline);
    std::vector<std::wstring> texts;
    size_t chars = 0;
    for (size_t i = 0; i < book->chapterTitles.size(); ++i) {
        std::wstring text;
        try {
            text = book->ChapterText(static_cast<int>(i));
        } catch (...) {
            text.clear();
        }
        chars += text.size();
        texts.push_back(std::move(text));
    }
    std::printf("text-chars: %zu\n", chars);
    if (in.Flag(L"--text"))
        for (size_t i = 0; i < texts.size(); ++i) std::printf("chapter %zu text: %s\n", i + 1, Value(texts[i]).c_str());
});

} // namespace
