// tavinspect lines of the viewer window: the document's key in the reading-position history and,
// for a document with an outline, the rows of the contents panel as first shown.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "book/bookopen.h"
#include "pdf/pdfdocument.h"
#include "shell/history.h"
#include "shell/viewer.h"
#include "tools/inspect.h"

namespace {

// A title on one line: line breaks and other control characters become blanks.
std::string OneLine(const std::wstring& title) {
    std::wstring t = title;
    for (wchar_t& c : t)
        if (c < 0x20) c = L' ';
    return InspectUtf8(t);
}

InspectSection section(90, [](const InspectInput& in) {
    if (in.kind == 0) return;
    std::wstring key, size;
    if (HistoryKey(in.path, key, size)) std::printf("history-key: %s\n", InspectUtf8(key).c_str());

    std::unique_ptr<Document> doc;
    std::unique_ptr<Book> book;
    const std::vector<OutlineItem>* outline = nullptr;
    if (in.kind == 1) {
        bool needsPassword = false;
        doc = OpenPdfDocument(in.path, in.password, needsPassword);
        if (doc) outline = &doc->outline;
    } else if (in.kind >= 3 && in.kind <= 7) {
        bool drm = false;
        book = OpenBookFile(in.kind, in.path, drm);
        if (book) outline = &book->outline;
    }
    if (!outline || outline->empty()) return;
    std::vector<OutlineRow> rows;
    FlattenOutline(*outline, 0, rows);
    std::printf("panel-rows: %zu\n", rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const OutlineItem& item = *rows[i].item;
        const std::string target = item.target >= 0 ? std::to_string(int64_t(item.target) + 1) : "-";
        std::printf("panel-row %zu: %d %s %s\n", i + 1, rows[i].depth, target.c_str(), OneLine(item.title).c_str());
    }
});

} // namespace
