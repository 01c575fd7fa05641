// The hostile-file tests' walk over a book: open it, load every chapter and its text, ask for the cover, as a
// reader window and the previews would.
#pragma once
#include <string>

#include "book/model.h"

namespace testutil {

// False when the book does not open. `cover` is the reader's cover function, called with the path.
template <class Book, class Cover>
bool ReadWholeBook(const std::wstring& path, Cover cover) {
    Book book;
    if (!book.Open(path)) return false;
    for (size_t i = 0; i < book.chapterTitles.size(); ++i) {
        BookChapter c;
        book.LoadChapter(static_cast<int>(i), c);
        book.ChapterText(static_cast<int>(i));
    }
    std::string bytes;
    cover(path, bytes);
    return true;
}

} // namespace testutil
