// MOBI, AZW3 (KF8), PalmDOC and PNRd/PPrs books. Opening reads the whole text, divides it into chapters
// (sections of MOBI6 and plain text, assembled parts of KF8) and places the anchors that links and the outline
// need; chapters are converted one at a time when the view asks for them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "book/model.h"
#include "markup/parser.h"
#include "readers/palmdb.h"

class ChapterStyleText;

struct MobiAnchor {
    uint64_t offset = 0; // bytes from the start of the chapter's HTML
    std::string id;      // "p" and the decimal text offset
};

class Mobi : public Book {
public:
    Mobi() = default;
    ~Mobi() override = default;

    // Reads the book; false when it cannot be shown. `drmFlag` is set only when the book is refused for its
    // encryption.
    bool Open(const std::wstring& path, bool& drmFlag);
    // The same over a database that is already open (tests and fuzzers open it from memory).
    bool OpenDatabase(bool& drmFlag);
    bool LoadChapter(int index, BookChapter& out) override;

    bool ReadPnrdText();
    void SplitMobi6();
    bool AssembleKf8();
    void BuildOutline(const std::vector<MobiIndexEntry>& entries, const std::map<uint32_t, std::wstring>& cncx,
                      bool kf8);
    int SectionOfOffset(uint64_t textOffset) const;
    void AddAnchor(uint64_t textOffset, const std::string& id);

    // Image n of the book (1-based): the bytes of a JPEG, PNG, GIF or BMP record, or none.
    SharedBytes ReadImage(int n) const;
    // The raw image loader of a chapter's conversion: "recindex:N" and "kindle:embed:BASE32" sources. (Not named
    // LoadImage: windows.h makes that name a macro.)
    SharedBytes LoadRawImage(const std::wstring& src) const;
    // The link resolver of a chapter's conversion; empty means no link.
    std::wstring MapLink(int chapterIndex, const std::wstring& href) const;
    // Internal link to the anchor of a text offset.
    std::wstring MapFilepos(uint64_t textOffset) const;
    // KF8: the style sheets directly under the document, html or head (flows named by links, style elements),
    // gathered as ChapterStyleText does.
    void CollectStyleSheets(const XNode& node, std::wstring& css) const;
    // MOBI6: gives every a element with a filepos and no href the href "#p" and that number.
    static void RewriteFileposLinks(XNode& node);

    int ChapterCount() const { return static_cast<int>(chapterTitles.size()); }

    struct Section {
        uint64_t start = 0, end = 0;
    };
    struct Fragment {
        uint64_t insertPosition = 0, length = 0;
    };

    PalmDatabase database;
    MobiHeader mainHeader;
    MobiHeader kf8Header;
    bool isKf8 = false;
    bool plainText = false;
    int firstImageRecord = -1;
    std::string text;
    int codePage = 1252;
    std::vector<Section> sections;
    std::vector<std::string> parts;
    std::vector<uint64_t> partStarts;
    std::vector<std::vector<MobiAnchor>> anchors;
    std::vector<Section> flows; // ranges of the text
    std::vector<Fragment> fragments;

private:
    void GatherStyleSheets(const XNode& node, ChapterStyleText& sheets) const;
    bool OpenDatabaseUnguarded(bool& drmFlag);
    bool LoadPlainChapter(int index, BookChapter& out) const;
    bool LoadHtmlChapter(int index, BookChapter& out) const;
};

// Base-32 digits 0-9, A-V (a-v); the first other character ends the number. Higher bits fall away.
uint32_t ParseBase32(const std::wstring& text);
// The HTML with an empty anchor element at each anchor (ascending offsets); an anchor inside a tag moves to the
// tag's start.
std::string InsertAnchors(const std::string& html, const std::vector<MobiAnchor>& anchors);
// PML markup of PNRd books as plain text.
std::string ConvertPml(const std::string& pml);

// The undecoded cover picture of a MOBI or AZW3 file; false (bytes untouched) when it has none. Safe on any
// thread: it opens the file through its own handle.
bool GetMobiCover(const std::wstring& path, std::string& bytes);
// The cover search over a database that is open (tests and fuzzers).
bool FindMobiCover(Mobi& book, std::string& bytes);
