// Shared by the Office fuzzers: the stub language and ZIP file side, and the check that every chapter
// of a book loads (with its pictures and as text) with links that stay inside its own tables.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "office/officebook.h"

// The stub language: English.
const wchar_t* Translate(const wchar_t*, const wchar_t* english) { return english; }
// The package reads through its own read function; the file side of the ZIP reader is not built here.
void ZipReader::Close() { entries.clear(); }

namespace fuzzoffice {

// Every link of a Span indexes the chapter's table; internal links name an existing chapter.
inline void CheckChapter(const BookChapter& chapter, size_t chapters) {
    std::vector<const Block*> stack{&chapter.root};
    while (!stack.empty()) {
        const Block* b = stack.back();
        stack.pop_back();
        for (const Span& s : b->spans)
            if (s.link < -1 || (s.link >= 0 && size_t(s.link) >= chapter.links.size())) abort();
        for (const Block& c : b->children) stack.push_back(&c);
    }
    for (const std::wstring& link : chapter.links) {
        int target = -1;
        std::wstring anchor;
        if (!link.empty() && link[0] == 1 && (!ParseInternalLink(link, target, anchor) || target < 0 ||
                                               size_t(target) >= chapters))
            abort();
    }
}

// Cuts the content into chapters and loads the first ones.
inline void CheckBook(OfficeBook& book, OfficeContent& content) {
    book.title = content.title;
    book.BuildChapters(content, L"stem");
    if (book.chapterTitles.size() != book.chapters.size() || book.chapters.empty()) abort();
    for (size_t i = 0; i < book.chapters.size() && i < 8; ++i) {
        BookChapter chapter;
        if (!book.LoadChapter(int(i), chapter)) abort();
        CheckChapter(chapter, book.chapters.size());
        book.ChapterText(int(i));
    }
}

} // namespace fuzzoffice
