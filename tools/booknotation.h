// The book notation (`.tbook`): a line-based text form of the whole book model, read into a
// `TestBook` and written in one canonical form from any `Book` or `BookChapter`. The tools, tests
// and benchmarks use it; the plug-in does not. The notation is described in
// tests/book/notation.md.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "book/model.h"

// A book given in the notation. Chapters are kept as read and handed out as copies.
class TestBook : public Book {
public:
    bool LoadChapter(int index, BookChapter& out) override;

    bool refused = false; // opening it fails
    bool drm = false;     // ... as a copy-protected book
    std::vector<BookChapter> chapters; // one per entry of chapterTitles
    std::vector<uint8_t> failing;      // 1: LoadChapter of that chapter fails
};

// Reads a whole book. folder is where `image-file` names are found. False with "line N: reason"
// in error for the first malformed line; out is then left empty.
bool ReadTestBook(const std::string& text, const std::wstring& folder, TestBook& out, std::string& error);
// Reads a .tbook file (images beside it).
bool LoadTestBook(const std::wstring& path, TestBook& out, std::string& error);
// Reads one chapter (no book lines, no `chapter` line).
bool ReadChapterNotation(const std::string& text, const std::wstring& folder, BookChapter& out, std::string& error);

// The canonical text of a chapter or of a whole book (each chapter loaded through the book).
// Image bytes appear as their size and CRC-32, or inline in hex when inlineImages is set.
std::string WriteChapterNotation(const BookChapter& chapter, bool inlineImages = false);
std::string WriteBookNotation(Book& book, bool inlineImages = false);

// A .tbook file opened as the book factory opens a file: the book, or null when it cannot be read
// or is marked as refused (drm set when marked so). error receives the reason of a read failure.
std::unique_ptr<Book> OpenTestBook(const std::wstring& path, bool& drm, std::string* error = nullptr);
// Whether a path names a .tbook file (by its extension, in any case).
bool IsTestBookPath(const std::wstring& path);

// The book lines of `./run inspect` from `document:` on, for an opened book (null: none; drm: refused
// as copy protected): label, title, authors, metadata, chapters, outline, text size and, with
// withText, each chapter's text. Values have LF written \n and the backslash \\.
std::string DescribeBook(Book* book, bool drm, bool withText);
// A text as one value of such a line: UTF-8, LF written \n and the backslash \\.
std::string InspectText(const std::wstring& text);

