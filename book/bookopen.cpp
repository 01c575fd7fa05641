#include "book/model.h"
#include "shell/viewer.h"

namespace {

// Makes and opens the reader of a book kind; null when the file cannot be opened as a book.
std::unique_ptr<Book> OpenReader(FileKind kind, const std::wstring& path) {
    (void)kind;
    (void)path;
    return nullptr; // no reader is built into this version yet
}

} // namespace

bool Viewer::OpenBook(FileKind kind) {
    std::unique_ptr<Book> opened = OpenReader(kind, path);
    delete book;
    book = nullptr;
    if (opened && !opened->chapterTitles.empty()) {
        book = opened.release();
        loadState = LoadShown;
        currentChapter = 0;
        pendingPosition = -1;
    } else {
        loadState = LoadFailed;
    }
    LayoutMainWindow();
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
    return true;
}
