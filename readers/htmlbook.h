// HtmlBook: one HTML or XHTML file shown as a book of one chapter. Opening reads the file for
// its title only; every chapter load reads, parses and converts the file again, with the style
// sheets and pictures of its own folder. References never reach the network or a device: a
// URL with a scheme (other than file:///), a path that begins with two backslashes or one that
// names a DOS device gives no bytes. Caps: 64 MiB for the document and each picture, 1 MiB for
// each linked style sheet. Failures are false results (out of memory included); nothing is
// reported and no exception leaves the reader.
#pragma once
#include <cstdint>
#include <string>

#include "book/model.h"
#include "readers/chapterpictures.h"

struct XNode;

constexpr uint64_t kMaxHtmlDocumentBytes = 64ull << 20;
constexpr uint64_t kMaxHtmlPictureBytes = 64ull << 20;
constexpr uint64_t kMaxHtmlStyleSheetBytes = 1ull << 20;

class HtmlBook : public Book {
public:
    ~HtmlBook() override;
    // Reads and parses the file for its title; false when it cannot be shown.
    bool Open(const std::wstring& path);
    // Builds chapter 0 afresh; out is an empty chapter whenever this is false.
    bool LoadChapter(int index, BookChapter& out) override;
    std::wstring ChapterText(int index) override;

    // The file path of a reference in the document; empty when it must not be opened.
    std::wstring ResolveFilePath(const std::wstring& href) const;
    // Appends the CSS of the document's style elements and linked sheets (each followed by LF; a sheet
    // linked again is read once, see ChapterStyleText).
    void CollectStyleSheets(const XNode& node, std::wstring& css) const;
    // The bytes of a picture by its source as written, when it holds at most cap bytes; a picture file of
    // more is reported as larger, unread; null when there is no such file.
    PictureRead LoadResource(const std::wstring& source, uint64_t cap = kMaxHtmlPictureBytes) const;
    // The link target of an href: an anchor in the chapter, an address with a scheme, or none.
    std::wstring MapLink(const std::wstring& href) const;

    std::wstring filePath;
    std::wstring folder; // up to and including the last '\' or '/'
};

// Characters of script below a node, from the parser's "x-length" attributes.
int64_t CountScriptText(const XNode& node);
