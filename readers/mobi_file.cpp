// Opening MOBI books and reading their covers from files.
#include "readers/mobi.h"

#include <new>

// drmFlag is cleared first, so any failure leaves it false; only allocation failure in
// database.Open is caught here.
bool Mobi::Open(const std::wstring& path, bool& drmFlag) {
    drmFlag = false;
    try {
        if (!database.Open(path)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return OpenDatabase(drmFlag);
}

// Opens the database for FindMobiCover without OpenDatabase; any exception gives false.
bool GetMobiCover(const std::wstring& path, std::string& bytes) {
    try {
        Mobi book;
        return book.database.Open(path) && FindMobiCover(book, bytes);
    } catch (...) {
        return false;
    }
}
