// Shared by the Office tests: opening generated packages and writing books in the book notation.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "office/officebook.h"
#include "tests/office/docxbuild.h"
#include "tests/support/testutil.h"
#include "tools/booknotation.h"

namespace officetest {

// The book without its label and outline lines (picture bytes inline), or "refused".
inline std::string ContentOf(Book& book) {
    const std::string all = WriteBookNotation(book, true);
    std::string out;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        if (line.rfind("label ", 0) != 0 && line.rfind("outline ", 0) != 0) out += line + "\n";
        start = end + 1;
    }
    return out;
}

// Writes the package as doc.docx and opens it; the book's content, or "refused".
inline std::string OpenContent(const std::string& bytes) {
    testutil::TempDir dir(L"ofc");
    std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(L"doc.docx", bytes));
    return book ? ContentOf(*book) : "refused";
}

// The canonical form of a book written in the notation, without label and outline lines.
inline std::string Expected(const std::string& notation) {
    TestBook book;
    std::string error;
    EXPECT_TRUE(ReadTestBook(notation, L"", book, error)) << error << "\n" << notation;
    return ContentOf(book);
}

} // namespace officetest
