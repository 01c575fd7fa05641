// OfficeBook: the Book of Office documents (DOCX, ODT, RTF). Opening runs one importer into an
// OfficeContent, cuts its Blocks into chapters (at headings of the split level, else every 250
// Blocks; then the notes, in one chapter unless they pass a chapter's bounds; a Block of more than a
// chapter's worth of Blocks and Spans, at any depth, in pieces, each a chapter of its own, a note too),
// names them and builds the outline and the anchor map.
// A chapter is served as a copy of its Blocks with its own link table; package pictures are read
// when a chapter is loaded, shared through a weak cache, never for the chapter text; a chapter holds
// at most the pictures that fit its budget (readers/chapterpictures.h).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "book/model.h"
#include "office/package.h"
#include "readers/chapterpictures.h"

// One heading while the chapters are built.
struct HeadingEntry {
    int level = 0;
    int chapter = 0;
    std::wstring text;
    std::wstring anchor;
};

// Most top-level Blocks of a chapter of the body (the notes' chapters have no such count). A chapter also
// ends before a Block that would take it past kMaxChapterElements elements (readers/convert.h), each Block
// and each Span counting as one, or past kOfficeChapterText characters (office/package.h); a single Block
// of more characters is a chapter of its own, one of more elements is taken in pieces of at most that many.
constexpr size_t kOfficeChapterBlocks = 250;

// Where a chapter's top-level Blocks lie: a range of the body's Blocks, or of the notes.
struct OfficeChapter {
    bool notes = false;
    size_t begin = 0;
    size_t end = 0;
};

class OfficeBook : public Book {
public:
    OfficeBook() = default;
    ~OfficeBook() override;

    bool LoadChapter(int index, BookChapter& out) override;
    std::wstring ChapterText(int index) override;

    bool Open(const std::wstring& path);
    // Takes over the content's link table, body and notes; stem names a headingless first chapter.
    void BuildChapters(OfficeContent& content, const std::wstring& stem);
    void AddAnchors(const Block& block, int chapter);
    bool FillChapter(int index, BookChapter& out, bool pictures);
    // Maps the links of a Block and its descendants into the chapter's link table and, with `pictures`,
    // gives image Spans their package pictures.
    void FixChapterBlock(Block& block, BookChapter& out, std::map<int, int>& linkMap, ChapterPictures* pictures);
    SharedBytes LoadPackageImage(const std::wstring& path, uint64_t cap = kOfficePictureMaxBytes);

    OfficePackage package;
    bool zipBased = false;
    // The importer's Blocks stay in the lists it made them in; a chapter is a range of one of them.
    std::vector<Block> body;
    std::vector<Block> notes;
    std::vector<OfficeChapter> chapters;
    std::vector<std::wstring> linkTargets;
    std::map<std::wstring, int> anchorChapter;
    std::map<std::wstring, std::weak_ptr<const std::string>> imageCache;
};

// Opens an Office document: the book, or null when it cannot be opened. Never throws.
std::unique_ptr<Book> OpenOfficeBook(const std::wstring& path) noexcept;

// Reads up to limit bytes from the start of a file in one read; true when at least one byte was read.
bool ReadFileHead(const std::wstring& path, std::string& out, uint64_t limit);

// The thumbnail picture stored in an Office package (at most 32 MiB, undecoded). Keeps nothing and
// shares nothing with an open book: safe on any thread. False when there is none.
bool GetOfficeThumbnail(const std::wstring& path, std::string& out) noexcept;
