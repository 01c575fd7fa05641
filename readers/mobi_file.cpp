// Opening MOBI books and reading their covers from files.
#include "readers/mobi.h"

bool Mobi::Open(const std::wstring& path, bool& drmFlag) {
    drmFlag = false;
    if (!database.Open(path)) return false;
    return OpenDatabase(drmFlag);
}

bool GetMobiCover(const std::wstring& path, std::string& bytes) {
    try {
        Mobi book;
        return book.database.Open(path) && FindMobiCover(book, bytes);
    } catch (...) {
        return false;
    }
}
