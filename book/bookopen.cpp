/*
 * Opens a book file with the reader of its kind and installs the result in the viewer.
 * OpenBookFile wraps the dispatch so that any exception becomes a null book with drm cleared.
 * Viewer::OpenBook hands that result to InstallBook. InstallBook frees the old book, then either
 * shows the new one at the pending position or records a failure, with a message only for a
 * copy-protected book.
 */
#include "book/bookopen.h"

#include "office/officebook.h"
#include "readers/epub.h"
#include "readers/fb2.h"
#include "readers/htmlbook.h"
#include "readers/mobi.h"
#include "settings/language.h"
#include "shell/viewer.h"

namespace {

// The reader of one kind; null until that reader is part of the plug-in.
std::unique_ptr<Book> OpenReader(FileKind kind, const std::wstring& path, bool& drm) {
    // Of the readers here, only Mobi is given drm. Each case returns null when that reader's Open
    // fails, and any kind outside the five cases gives null.
    switch (kind) {
    case KindEpub: {
        auto book = std::make_unique<Epub>();
        if (!book->Open(path)) return nullptr;
        return book;
    }
    case KindFb2: {
        auto book = std::make_unique<Fb2>();
        if (!book->Open(path)) return nullptr;
        return book;
    }
    case KindHtml: {
        auto book = std::make_unique<HtmlBook>();
        if (!book->Open(path)) return nullptr;
        return book;
    }
    case KindMobi: {
        auto book = std::make_unique<Mobi>();
        if (!book->Open(path, drm)) return nullptr;
        return book;
    }
    case KindOffice:
        return OpenOfficeBook(path);
    default:
        return nullptr;
    }
}

} // namespace

std::unique_ptr<Book> OpenBookFile(FileKind kind, const std::wstring& path, bool& drm) noexcept {
    drm = false;
    try {
        return OpenReader(kind, path, drm);
    } catch (...) {
        // Out of memory while reading, or any other failure of a reader: no book, the general message.
        drm = false;
        // drm is cleared again because a reader may have set it before throwing.
        return nullptr;
    }
}

// The result is always true. Success or failure shows in loadState and errorText instead.
bool Viewer::OpenBook(FileKind kind) {
    bool drm = false;
    std::unique_ptr<Book> opened = OpenBookFile(kind, path, drm);
    InstallBook(std::move(opened), drm);
    return true;
}

void Viewer::InstallBook(std::unique_ptr<Book> opened, bool drm) {
    // The previous book goes before the new one is shown.
    ClearBookView();
    // book is nulled before the delete, so the viewer never holds the freed pointer while the old
    // book is destroyed.
    Book* previous = book;
    book = nullptr;
    outlineRows.clear(); // the rows point into the outline of the book freed here
    delete previous;
    // A book without any chapter titles counts as a failure, the same as a null book.
    if (opened && !opened->chapterTitles.empty()) {
        book = opened.release();
        loadState = LoadShown;
        errorText.clear();
        const int last = static_cast<int>(book->chapterTitles.size()) - 1;
        // A pendingPosition below 1 (for example -1) starts at chapter 0. A position past the end
        // is clamped: pendingPosition 9 in a book with five chapters (last 4) opens chapter 4.
        const int wanted = pendingPosition >= 1 ? pendingPosition : 0;
        currentChapter = wanted > last ? last : wanted;
        RebuildSidebarRows();
        LayoutMainWindow();
        GoToChapter(currentChapter, 0, std::wstring());
        // The pending position is used only once.
        pendingPosition = -1;
        // With TextCursor set and the caret off, the caret is switched on and placed on a visible
        // line of the new book.
        if (TextCursor && !caretOn) {
            caretOn = true;
            RestartCaretBlink();
            EnsureCaretVisible();
        }
    } else {
        opened.reset();
        loadState = LoadFailed;
        currentChapter = -1;
        // Without drm, errorText stays empty.
        if (drm)
            errorText = Translate(L"Dieses Buch ist kopiergeschützt (DRM) und kann nicht angezeigt werden.",
                                  L"This book is copy protected (DRM) and cannot be shown.");
        else
            errorText.clear();
    }
    // Runs on both paths, so the window layout and both repaints match the new loadState.
    LayoutMainWindow();
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}
