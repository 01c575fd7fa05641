// The document of a PDF file as the own reader sees it: pages and their sizes, metadata, outline, and per page
// the text, links and image placements. The pixels come from the Windows renderer, never from here.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "paged/document.h"
#include "pdf/file.h"
#include "pdf/text.h"

// Limits of the walks over a document's structure.
constexpr size_t kMaxPdfPages = 200000;
constexpr size_t kMaxPageTreeDepth = 4096;    // nested page-tree nodes followed
constexpr size_t kMaxAnnotationsPerPage = 5000;
constexpr int kMaxOutlineDepth = 24;
constexpr int kMaxOutlineItems = 20000;
constexpr int kMaxNameTreeDepth = 32;
constexpr size_t kMaxNamedDests = 200000;
constexpr int kMaxDestSteps = 4;

// A rectangle of user space with x0 <= x1 and y0 <= y1.
struct PdfRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class PdfDocument : public Document {
public:
    PdfDocument();
    ~PdfDocument() override;

    bool HasTextLayer() override;
    bool GetPageText(int page, PageText& out) override;
    void GetPageLinks(int page, std::vector<PageLink>& out) override;
    void GetPageImages(int page, std::vector<ImageQuad>& out) override;

    // Pages, sizes, caches, metadata and outline; false when the document has no page.
    bool Build();
    void CollectPages();
    void BuildOutline(const pdf::Obj& item, std::vector<OutlineItem>& out, int depth, std::set<int64_t>& visited,
                      int& count);
    void LoadNamedDests();
    void WalkNameTree(const pdf::Obj& node, int depth, std::set<const void*>& visited);
    // Fills the target page and y (-1 when the destination gives no position); false when it leads to no page.
    bool ResolveDest(const pdf::Obj& destination, int& page, float& y, int depth);
    void ReadAction(const pdf::Obj& action, std::wstring& uri, int& page, float& y);

    pdf::File file;
    // One record per page in document order; the page's `pdf::PdfPage` (dictionary and box) is made at its first use
    // (Page), its box is kept once for all pages that share it (BoxOf).
    struct PageRecord {
        uint32_t box = 0;       // index into `boxes`
        int32_t number = 0;     // object number the dictionary is read from; below 0, -1 - index into `directPages`
        int32_t reference = -1; // object number of the reference that led to the page; -1 for none
        uint32_t resources = 0; // index into `inheritedResources` of the /Resources it inherits; 0 for none
    };
    std::vector<PageRecord> pages;
    // Page index of each page reached through an indirect reference, by the reference's object number (kept in the
    // records: in a file whose page references ascend, as most do, it needs no storage of its own).
    class PageIndexMap {
    public:
        // The page index of `number`; -1 when no page was reached through it.
        int Find(int64_t number) const;
        // After the walk: orders the references of `pages` for Find; a later page with the same number replaces an
        // earlier one.
        void Seal(const std::vector<PageRecord>& pages);

    private:
        const std::vector<PageRecord>* pages_ = nullptr;
        bool ascending_ = true;       // every page has a reference and they ascend in page order
        std::vector<uint32_t> order_; // otherwise: the pages with a reference, by reference
    };
    PageIndexMap pageIndexByObject;
    std::map<std::string, pdf::Obj> namedDests;
    bool namedDestsLoaded = false;
    std::vector<std::unique_ptr<std::vector<PageLink>>> linkCache;
    std::unique_ptr<pdf::TextExtractor> textExtractor;
    std::map<int, std::vector<ImageQuad>> imageCache;

    // The page with its dictionary (read at its first use) and its box.
    const pdf::PdfPage& Page(size_t index);
    const pdf::PageBox& BoxOf(size_t index) const { return boxes[pages[index].box]; }

private:
    std::vector<pdf::PageBox> boxes;
    std::vector<pdf::Obj> directPages;         // page dictionaries written directly inside a /Kids array
    std::vector<pdf::Obj> inheritedResources;  // 0: none; pages of one node share an entry
    std::unordered_map<size_t, pdf::PdfPage> loadedPages;
    void ReadInfo();
    std::vector<PageLink> ReadPageLinks(const pdf::PdfPage& page);
};

// Opens the file with the own reader and builds its document (called on the engine thread). Clears
// `needsPassword`; sets it and gives none when the file is encrypted and `password` does not open it. None when
// the reader cannot read the file or finds no page; the caller decides what the user sees. Never throws.
std::unique_ptr<PdfDocument> OpenPdfDocument(const std::wstring& path, const std::wstring& password,
                                             bool& needsPassword);

// Info titles and authors without surrounding white space, office-program prefixes and file extensions; empty
// when the text looks like a file name or a path.
std::wstring CleanPdfTitle(const std::wstring& text);

// An array of at least four numbers (each resolved) as a normalised rectangle; anything else leaves `rect`.
void ReadPdfRect(pdf::File& file, const pdf::Obj& object, PdfRect& rect);
