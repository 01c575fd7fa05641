// tavinspect lines of the preview bitmap and the info window: `preview: W x H` (or `none`) for a
// 200 x 200 box, one `info LABEL: VALUE` line per row of the info window and, for books with a
// cover, `info-cover: W x H` (its size in the window at 96 dpi).
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "book/bookopen.h"
#include "book/picture.h"
#include "comic/comicdoc.h"
#include "pdf/pdfdocument.h"
#include "shell/infowindow.h"
#include "shell/preview.h"
#include "tools/inspect.h"

namespace {

std::string OneLine(const std::wstring& text) {
    std::wstring t = text;
    for (wchar_t& c : t)
        if (c < 0x20) c = L' ';
    return InspectUtf8(t);
}

InspectSection section(95, [](const InspectInput& in) {
    if (in.kind == 0) return;
    if (HBITMAP preview = MakePreviewBitmap(in.path, 200, 200)) {
        BITMAP bm = {};
        GetObjectW(preview, sizeof bm, &bm);
        std::printf("preview: %ld x %ld\n", bm.bmWidth, bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight);
        DeleteObject(preview);
    } else {
        std::printf("preview: none\n");
    }

    std::unique_ptr<Document> doc;
    std::unique_ptr<Book> book;
    if (in.kind == 1) {
        bool needsPassword = false;
        doc = OpenPdfDocument(in.path, in.password, needsPassword);
    } else if (in.kind == 2) {
        Document* comic = nullptr;
        Renderer* render = nullptr;
        std::wstring error;
        if (OpenComic(in.path, comic, render, error)) doc.reset(comic);
        else delete comic;
        delete render;
    } else {
        bool drm = false;
        book = OpenBookFile(in.kind, in.path, drm);
    }
    for (const InfoRow& row : MakeInfoRows(book.get(), book ? nullptr : doc.get(), in.path, 0))
        std::printf("info %s: %s\n", OneLine(row.label).c_str(), OneLine(row.value).c_str());
    if (book) {
        if (std::shared_ptr<Picture> cover = LoadBookCover(static_cast<int>(in.kind), in.path)) {
            int w = 0, h = 0;
            CoverBox(cover->width, cover->height, w, h);
            std::printf("info-cover: %d x %d\n", w, h);
        }
    }
});

} // namespace
