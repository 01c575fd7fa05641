// tavinspect lines of the viewer window: the document's key in the reading-position history and,
// for a document with an outline, the rows of the contents panel as first shown.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pdf/pdfdocument.h"
#include "shell/history.h"
#include "shell/viewer.h"
#include "tools/inspect.h"

namespace {

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// A title on one line: line breaks and other control characters become blanks.
std::string OneLine(const std::wstring& title) {
    std::wstring t = title;
    for (wchar_t& c : t)
        if (c < 0x20) c = L' ';
    return Utf8(t);
}

InspectSection section(90, [](const InspectInput& in) {
    if (in.kind == 0) return;
    std::wstring key, size;
    if (HistoryKey(in.path, key, size)) std::printf("history-key: %s\n", Utf8(key).c_str());

    std::unique_ptr<Document> doc;
    if (in.kind == 1) {
        bool needsPassword = false;
        doc = OpenPdfDocument(in.path, in.password, needsPassword);
    }
    if (!doc || doc->outline.empty()) return;
    std::vector<OutlineRow> rows;
    FlattenOutline(doc->outline, 0, rows);
    std::printf("panel-rows: %zu\n", rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const OutlineItem& item = *rows[i].item;
        const std::string target = item.target >= 0 ? std::to_string(int64_t(item.target) + 1) : "-";
        std::printf("panel-row %zu: %d %s %s\n", i + 1, rows[i].depth, target.c_str(), OneLine(item.title).c_str());
    }
});

} // namespace
