// FictionBook reader: plain FB2, an FB2 inside a ZIP archive, and FB3 packages (converted into the
// FB2 shape when opened). Chapters are the top-level sections of the main body and the other
// bodies (the notes); they are converted from the tree on demand.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "book/model.h"
#include "markup/parser.h"
#include "zip/zipreader.h"

// Largest plain FB2 file, and the largest FB2 or FB3 body taken from a package.
constexpr uint64_t kFb2MaxBytes = 268435455;
// Largest package description, relationship file or picture read.
constexpr uint64_t kFb3PartMaxBytes = 64ull << 20;

// One chapter: a top-level section of a body, a whole body (node == body), or a run of the main body's
// children other than sections (node == body, `count` children from `first`), so that text the main body
// holds outside its sections is not lost. A leading chapter (the first chapter of the main body) also
// shows the body's own leading image, title and epigraphs.
struct Fb2Chapter {
    const XNode* node = nullptr;
    const XNode* body = nullptr;
    bool leading = false;
    size_t first = 0;
    size_t count = 0;

    bool IsRun() const { return count > 0; }
};

class ChapterPictures;

class Fb2 : public Book {
public:
    Fb2() = default;
    ~Fb2() override;

    bool LoadChapter(int index, BookChapter& out) override;

    // Opens an FB3 package, else a plain or zipped FB2 file. False when it holds no chapter.
    bool Open(const std::wstring& path);
    // Reads an FB3 package into an FB2-shaped FictionBook element in `document`.
    bool OpenFb3(const std::wstring& path);
    // Parses the package entry of a lower-case name, reading at most cap bytes of it and making at most
    // maxElements elements (`cut`, when given, tells whether the rest was left out).
    bool ReadPackageXml(const std::wstring& name, XNode& root, uint64_t cap, size_t maxElements,
                        bool* cut = nullptr);
    // Enters the ids of a subtree (the first chapter holding an id wins).
    void RegisterAnchors(const XNode& node, int chapter);
    void BuildSectionOutline(const XNode& section, int chapter, std::vector<OutlineItem>& out, int depth,
                             int& counter);
    // Picture bytes by reference: an FB3 package entry (at most cap bytes of it), else a binary element.
    bool ReadImage(const std::wstring& href, std::string& bytes, uint64_t cap = kFb3PartMaxBytes);
    // The chapters of the main body: its sections, and the runs of other children between them.
    void AddMainBodyChapters(const XNode& body);

    // Chapter conversion. Every element the conversion takes counts towards kMaxChapterElements; once
    // that many are taken, TakeElement answers false, the conversion stops and the chapter is cut.
    bool TakeElement();
    void ConvertSection(const XNode& section, Block& parent, int depth);
    void ConvertBlocks(const XNode& node, Block& parent, int depth);
    void ConvertBlock(const XNode& child, Block& parent, int depth);
    void AddParagraph(const XNode& node, Block& parent, int32_t style, uint8_t align, uint8_t compact);
    void AddImageBlock(const XNode& image, Block& parent);
    void AddTitle(const XNode& title, Block& parent, int depth);
    void ConvertInline(const XNode& node, std::vector<Span>& spans, int32_t style, int32_t link);
    // A picture's bytes by reference, through the chapter's pictures while a chapter is filled.
    SharedBytes LoadPicture(const std::wstring& ref);
    // The image Span of an image element (without bytes when they cannot be read).
    void AppendImageSpan(const XNode& image, std::vector<Span>& spans, int32_t link);
    std::wstring MapLink(const std::wstring& href) const;

    XNode document;
    const XNode* fictionBook = nullptr;
    std::vector<Fb2Chapter> chapters;
    std::map<std::wstring, int> anchorChapters;
    std::map<std::wstring, const XNode*> binaries;
    std::wstring coverHref;
    ZipReader zip;
    std::map<std::wstring, size_t> lowerEntryIndex;
    std::map<std::wstring, std::wstring> relTargets;
    BookChapter* currentChapter = nullptr;
    ChapterPictures* currentPictures = nullptr; // the pictures of the chapter being filled
    int sectionCounter = 0;
    size_t chapterElements = 0; // the elements taken while a chapter is converted
    bool chapterCut = false;    // the chapter being converted reached kMaxChapterElements
    // The document was cut at kMaxDocumentElements: the rest is not in the tree, and the last chapter
    // ends with a line saying so.
    bool documentCut = false;
    // The number of each chapter's first section, counted once when the book opens (the same
    // count LoadChapter would make over the chapters before it).
    std::vector<int> firstSection;

    // What GetFb2Cover needs of a book: Open's answer, the cover reference, the binaries and the package
    // entries. A plain or zipped FB2 is parsed keeping only the binaries' texts.
    bool OpenForCover(const std::wstring& path);

private:
    bool OpenTree(const std::wstring& path, bool forCover);
};

// Reads a plain FB2 file, or the first *.fb2 entry of a ZIP archive, into a tree of at most
// kMaxDocumentElements elements (ParseMarkupBytesWithin: `cut`, when given, tells whether there were more and
// the rest was left out); with `keepTextIn`, text only inside elements of that name. The description takes
// at most kMaxChapterElements of them, as an FB3 package's description does: what it holds past those is
// passed over, and the bodies after it are read.
bool LoadFb2Xml(const std::wstring& path, XNode& root, const wchar_t* keepTextIn = nullptr,
                bool* cut = nullptr);
// The number of a body's first children that are its leading image, title and epigraphs (text between
// them included).
size_t Fb2LeadingChildren(const XNode& body);
// Width and height of an image from its CSS-like style attribute.
void ParseImageStyle(const std::wstring& style, Span& span);
// A package path: '\' as '/', a leading '/' dropped (else prefix added), A-Z lower-cased.
std::wstring NormalizePackagePath(const std::wstring& target, const std::wstring& prefix);
// Converts one FB3 element and its subtree into the FB2 vocabulary; notes bodies go to noteBodies.
// The subtree is moved out of source and converted where it lies, so that the body is never held twice;
// source is left to be destroyed.
void ConvertFb3Body(const Fb2& book, XNode& source, XNode& target, bool inStanza, std::vector<XNode>& noteBodies);
// An element with one text child.
XNode MakeTextElement(const std::wstring& name, const std::wstring& text);

// The cover picture of an FB2, zipped FB2 or FB3 file: the cover reference, else the first picture
// binary in id order, else the first picture entry of the package. Any thread; keeps nothing.
bool GetFb2Cover(const std::wstring& path, std::string& bytes);
