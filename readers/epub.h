// EPUB 2 and EPUB 3 books. Opening reads the ZIP package, finds the package document through
// META-INF/container.xml and takes from it the metadata, the manifest and the spine: each spine
// document is one chapter. The contents come from the EPUB 3 navigation document, else from the
// NCX. Chapters are read, parsed and converted one at a time when the view asks for them; the
// package stays open for the life of the object.
//
// Every package read has a cap, and a longer entry gives its first bytes: 1 MiB for the container,
// 64 MiB for the package document, the navigation document, the NCX, chapters and pictures, 1 MiB
// for each style sheet, 32 MiB for the cover. A chapter reads each picture and each style sheet once
// and holds a bounded total of both (readers/chapterpictures.h, ChapterStyleText). Out of memory
// ends as a failed open or load; no exception leaves the reader. There is no DRM test: an entry
// stored with ZIP encryption cannot be read, so only its chapter fails.
//
// Nothing here includes Windows headers: the ZIP reader is the one place that touches the file.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "book/model.h"
#include "zip/zipreader.h"

struct XNode;
class ChapterStyleText;

constexpr uint64_t kEpubContainerMaxBytes = 1ull << 20;
constexpr uint64_t kEpubDocumentMaxBytes = 64ull << 20;
constexpr uint64_t kEpubStyleSheetMaxBytes = 1ull << 20;
constexpr uint64_t kEpubPictureMaxBytes = 64ull << 20;
constexpr uint64_t kEpubCoverMaxBytes = 32ull << 20;
// Lists of the navigation document and navPoints of the NCX nested deeper than this are not read.
constexpr int kEpubMaxOutlineDepth = 12;

class Epub : public Book {
public:
    Epub() = default;
    ~Epub() override;

    // Opens and indexes the package and fills the book's fields, the spine and the cover path,
    // then the outline and the chapter titles. False when the file is no usable EPUB.
    bool Open(const std::wstring& path);
    // Reads one package entry by its exact name, else by its name with A-Z lower-cased; an entry
    // longer than cap bytes gives its first cap bytes.
    bool ReadEntry(const std::wstring& name, std::string& bytes, uint64_t cap);

    // Contents: the navigation document, else the NCX, and the chapter titles taken from them.
    // True when href (written in the document at package path base) names a spine document.
    bool ResolveHref(const std::wstring& base, const std::wstring& href, int32_t& target, float& targetY,
                     std::wstring& anchor) const;
    void ParseNavList(const XNode& list, const std::wstring& navPath, std::vector<OutlineItem>& out, int depth) const;
    void ReadNavDocument(const std::wstring& navPath);
    void ParseNavPoints(const XNode& parent, const std::wstring& ncxPath, std::vector<OutlineItem>& out,
                        int depth) const;
    void ReadNcx(const std::wstring& ncxPath);
    void TitlesFromOutline();

    // Chapters: one spine document through the HTML converter, with its style sheets, pictures and links.
    bool LoadChapter(int index, BookChapter& out) override;
    // Appends the text of the style sheets that the html or head element node names or holds.
    void CollectStyleSheets(const XNode& node, const std::wstring& chapterPath, std::wstring& css);
    // The bytes of a package entry named by its full path, at most cap of them; null when absent.
    SharedBytes LoadResource(const std::wstring& path, uint64_t cap = kEpubPictureMaxBytes);
    // The link target of an href in the chapter at chapterPath: an internal link, an address with a
    // scheme as written, or empty (no link).
    std::wstring MapLink(const std::wstring& chapterPath, const std::wstring& href) const;

    ZipReader zip;
    std::map<std::wstring, size_t> entryIndex;
    std::map<std::wstring, size_t> lowerEntryIndex;
    std::vector<std::wstring> spinePaths;
    std::map<std::wstring, int> spineIndex;
    std::wstring coverPath;

private:
    // The style elements and linked sheets of an html or head element, in document order.
    void GatherStyleSheets(const XNode& node, const std::wstring& chapterPath, ChapterStyleText& sheets) const;
    bool OpenPackage(const std::wstring& path);
    // Reads, decodes and parses an entry, with at most maxElements elements (ParseMarkupWithin, `cut` as it
    // tells); false when it is missing or does not parse.
    bool ReadMarkupEntry(const std::wstring& name, uint64_t cap, XNode& root, size_t maxElements = SIZE_MAX,
                         bool* cut = nullptr);
};

// The encoded cover picture of the EPUB file at path: the package's cover entry (its first 32 MiB),
// else the first picture with bytes in chapter 0. False when there is none or the file is no EPUB.
// Any thread: it opens the file through its own Epub and keeps nothing.
bool GetEpubCover(const std::wstring& path, std::string& bytes);
