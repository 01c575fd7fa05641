// tavinspect lines for books (kinds 3 to 7, opened through the book factory) and for .tbook files:
// whether the book opens, its descriptive fields, chapters, outline and text size; with --text the
// text of every chapter.
#include <cstdio>
#include <memory>
#include <string>

#include "book/bookopen.h"
#include "tools/booknotation.h"
#include "tools/inspect.h"

namespace {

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
    std::fputs(DescribeBook(book.get(), drm, in.Flag(L"--text")).c_str(), stdout);
});

} // namespace
