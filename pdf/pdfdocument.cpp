// PdfDocument: the factory, the page tree, page sizes, Info metadata and the page-data slots.
#include "pdf/pdfdocument.h"

#include <algorithm>
#include <cwctype>
#include <new>
#include <unordered_set>

#include "pdf/pagescan.h"

namespace {

using pdf::Obj;

// A /MediaBox or /CropBox as the walk hands it down: `valid` when the value is an array of at least four elements,
// whose rectangle `rect` then is (see ReadPdfRect).
struct BoxValue {
    bool valid = false;
    PdfRect rect;
};

// What a node of the page tree hands down to its kids.
struct Inherited {
    Obj resources;
    BoxValue mediaBox;
    BoxValue cropBox;
    int64_t rotate = 0;
};

struct WalkFrame {
    Inherited values;                // for the kids
    Obj kids;                        // the /Kids array of a node read as an object
    std::vector<int32_t> kidNumbers; // the /Kids of a scanned node, references all
    bool scanned = false;
    size_t next = 0;                 // the kid taken next
    size_t Count() const { return scanned ? kidNumbers.size() : kids.Count(); }
};

bool HasOwn(const Obj& dict, const char* key) { return dict.Get(key).type != pdf::kNull; }

std::wstring TextOf(const Obj& o) { return o.type == pdf::kString ? pdf::DecodePdfTextString(o.text) : std::wstring(); }

bool StartsWith(const std::wstring& s, const wchar_t* prefix)
{
    const size_t n = std::char_traits<wchar_t>::length(prefix);
    return s.size() >= n && s.compare(0, n, prefix) == 0;
}

// The normalised rectangle of the four numbers a, b, c, d of a rectangle array.
PdfRect RectOf(const double v[4])
{
    return PdfRect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

BoxValue BoxOfValue(pdf::File& file, const Obj& resolved)
{
    BoxValue box;
    if (resolved.Count() < 4) return box;
    box.valid = true;
    ReadPdfRect(file, resolved, box.rect);
    return box;
}

// The same for a value the page-tree scan read: an array by its first four elements, a reference read whole.
BoxValue BoxOfScan(pdf::File& file, const Obj& value, const pdf::ScannedArray& array)
{
    if (value.type == pdf::kRef) return BoxOfValue(file, file.Resolve(value));
    BoxValue box;
    if (value.type != pdf::kArray || array.count < 4) return box;
    double v[4];
    for (size_t i = 0; i < 4; ++i) v[i] = pdf::RealOr(file.Resolve(array.first[i]), 0);
    box.valid = true;
    box.rect = RectOf(v);
    return box;
}

// A page's box from its media and crop boxes and its /Rotate value.
pdf::PageBox PageBoxOf(const BoxValue& mediaBox, const BoxValue& cropBox, int64_t rotate)
{
    const PdfRect media = mediaBox.valid ? mediaBox.rect : PdfRect{0, 0, 612, 792};
    const PdfRect crop = cropBox.valid ? cropBox.rect : media;
    PdfRect box{std::max(media.x0, crop.x0), std::max(media.y0, crop.y0), std::min(media.x1, crop.x1),
                std::min(media.y1, crop.y1)};
    if (!(box.x1 - box.x0 >= 1) || !(box.y1 - box.y0 >= 1)) box = media;
    if (!(box.x1 - box.x0 >= 1) || !(box.y1 - box.y0 >= 1)) box = PdfRect{0, 0, 612, 792};
    pdf::PageBox out;
    out.x0 = box.x0;
    out.y0 = box.y0;
    out.x1 = box.x1;
    out.y1 = box.y1;
    int64_t r = rotate % 360;
    if (r < 0) r += 360;
    out.rotate = static_cast<int>(r / 90 * 90);
    return out;
}

bool SameBox(const pdf::PageBox& a, const pdf::PageBox& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.rotate == b.rotate;
}

} // namespace

void ReadPdfRect(pdf::File& file, const Obj& object, PdfRect& rect)
{
    if (object.Count() < 4) return;
    double v[4];
    for (size_t i = 0; i < 4; ++i) v[i] = pdf::RealOr(file.Resolve(object.At(i)), 0);
    rect = RectOf(v);
}

std::wstring CleanPdfTitle(const std::wstring& text)
{
    std::wstring s = text;
    while (!s.empty() && std::iswspace(static_cast<wint_t>(s.back()))) s.pop_back();
    size_t lead = 0;
    while (lead < s.size() && std::iswspace(static_cast<wint_t>(s[lead]))) ++lead;
    s.erase(0, lead);
    for (const wchar_t* prefix : {L"Microsoft Word - ", L"Microsoft PowerPoint - ", L"Microsoft Excel - "})
        if (StartsWith(s, prefix)) s.erase(0, std::char_traits<wchar_t>::length(prefix));
    const size_t dot = s.rfind(L'.');
    if (dot != std::wstring::npos) {
        std::wstring ext = s.substr(dot + 1);
        for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        static const wchar_t* const kExtensions[] = {L"doc", L"docx", L"odt",  L"rtf",  L"pdf", L"indd",
                                                     L"qxd", L"qxp",  L"ppt",  L"pptx", L"xls", L"xlsx",
                                                     L"tex", L"dvi",  L"txt",  L"htm",  L"html"};
        for (const wchar_t* e : kExtensions)
            if (ext == e) {
                s.erase(dot);
                break;
            }
    }
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == L'\\' && s[i + 1] >= L'0' && s[i + 1] <= L'9') return std::wstring();
    if (s.find(L' ') == std::wstring::npos && s.find(L'_') != std::wstring::npos) return std::wstring();
    if (s.size() < 2) return std::wstring();
    return s;
}

PdfDocument::PdfDocument() { kindLabel = L"PDF"; }

PdfDocument::~PdfDocument() = default;

bool PdfDocument::HasTextLayer() { return true; }

bool PdfDocument::GetPageText(int page, PageText& out)
{
    if (page < 0 || static_cast<size_t>(page) >= pages.size() || !textExtractor) return false;
    try {
        const pdf::PdfPage& p = Page(static_cast<size_t>(page));
        textExtractor->ExtractPageText(p, p.box, out);
    } catch (...) {
        // Out of memory on a hostile page: no text rather than an exception in the window.
        out.text.clear();
        out.boxes.clear();
    }
    return true;
}

void PdfDocument::GetPageImages(int page, std::vector<ImageQuad>& out)
{
    out.clear();
    if (page < 0 || static_cast<size_t>(page) >= pages.size() || !textExtractor) return;
    try {
        auto it = imageCache.find(page);
        if (it == imageCache.end()) {
            it = imageCache.emplace(page, std::vector<ImageQuad>()).first;
            const pdf::PdfPage& p = Page(static_cast<size_t>(page));
            textExtractor->CollectImageQuads(p, p.box, it->second);
        }
        out = it->second;
    } catch (...) {
        out.clear();
    }
}

int PdfDocument::PageIndexMap::Find(int64_t number) const
{
    if (!pages_) return -1;
    const std::vector<PageRecord>& pages = *pages_;
    // The last page whose reference is not above `number`.
    size_t low = 0, high = ascending_ ? pages.size() : order_.size();
    auto at = [&](size_t k) { return ascending_ ? k : order_[k]; };
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (pages[at(mid)].reference <= number)
            low = mid + 1;
        else
            high = mid;
    }
    return low > 0 && pages[at(low - 1)].reference == number ? static_cast<int>(at(low - 1)) : -1;
}

void PdfDocument::PageIndexMap::Seal(const std::vector<PageRecord>& pages)
{
    pages_ = &pages;
    order_.clear();
    ascending_ = true;
    for (size_t i = 0; i < pages.size() && ascending_; ++i)
        ascending_ = pages[i].reference >= 0 && (i == 0 || pages[i - 1].reference <= pages[i].reference);
    if (ascending_) return;
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].reference >= 0) order_.push_back(static_cast<uint32_t>(i));
    std::stable_sort(order_.begin(), order_.end(),
                     [&](uint32_t a, uint32_t b) { return pages[a].reference < pages[b].reference; });
}

const pdf::PdfPage& PdfDocument::Page(size_t index)
{
    auto loaded = loadedPages.find(index);
    if (loaded != loadedPages.end()) return loaded->second;
    const PageRecord& record = pages[index];
    pdf::PdfPage page;
    page.box = boxes[record.box];
    const Obj node = record.number < 0 ? directPages[static_cast<size_t>(-1 - record.number)]
                                       : file.Resolve(pdf::MakeRef(record.number, 0));
    if (node.IsDictionary()) {
        page.pageDict = node;
        const Obj& resources = inheritedResources[record.resources];
        if (!HasOwn(node, "Resources") && resources.type != pdf::kNull) {
            // The page gets its inherited resources in a copy; the file's dictionary stays as it is.
            page.pageDict.dict = std::make_shared<std::vector<pdf::DictEntry>>(*node.dict);
            page.pageDict.dict->push_back({"Resources", resources});
        }
    }
    return loadedPages.emplace(index, std::move(page)).first->second;
}

void PdfDocument::CollectPages()
{
    pages.clear();
    boxes.clear();
    directPages.clear();
    loadedPages.clear();
    std::set<const void*> expanded;
    std::vector<std::shared_ptr<std::vector<pdf::DictEntry>>> pinned; // keeps the identities above unique
    std::vector<WalkFrame> stack;
    // Nodes reached through references, by the number their reference chain ends at: a node read whole, a node
    // only looked at and a scanned node are one node when their numbers agree.
    std::vector<bool> reached(file.xref.size());
    std::unordered_set<int64_t> reachedBeyond; // numbers past the table, which the cache alone can give
    auto firstReach = [&](int64_t n) {
        if (n < static_cast<int64_t>(reached.size())) {
            if (reached[static_cast<size_t>(n)]) return false;
            reached[static_cast<size_t>(n)] = true;
            return true;
        }
        return reachedBeyond.insert(n).second;
    };
    inheritedResources.assign(1, Obj()); // 0: none
    // The index of a page's inherited /Resources: the last one again when it is the same object.
    auto resourcesIndex = [&](const Obj& r) -> uint32_t {
        if (r.type == pdf::kNull) return 0;
        const Obj& last = inheritedResources.back();
        const bool same = last.type == r.type && last.dict == r.dict && last.array == r.array &&
                          last.intValue == r.intValue && last.generation == r.generation && last.text == r.text;
        if (!same) inheritedResources.push_back(r);
        return static_cast<uint32_t>(inheritedResources.size() - 1);
    };
    // Appends a page; `number` is the object number of the reference that led to it (-1: none), `dictNumber` the
    // one its dictionary is read from, `direct` a dictionary written in place.
    auto addPage = [&](const pdf::PageBox& box, int64_t number, int64_t dictNumber, const Obj* direct,
                       uint32_t resources) {
        if (boxes.empty() || !SameBox(boxes.back(), box)) boxes.push_back(box);
        PageRecord record;
        record.box = static_cast<uint32_t>(boxes.size() - 1);
        // Numbers of objects that resolve lie below the table's end (0x800000).
        record.number = static_cast<int32_t>(dictNumber);
        if (direct) {
            directPages.push_back(*direct);
            record.number = -static_cast<int32_t>(directPages.size());
        }
        record.reference = static_cast<int32_t>(number);
        record.resources = resources;
        pages.push_back(record);
    };

    // Takes a node read as an object: a page is appended, an inner node opens a frame for its kids. A shallow node
    // (see PeekObject) is a page here.
    auto take = [&](const Obj& node, const Inherited& parent, int64_t number, bool shallow, int64_t lastNumber) {
        if (!node.IsDictionary()) return;
        if (lastNumber >= 0 && !firstReach(lastNumber)) return;
        if (!shallow) {
            if (!expanded.insert(node.dict.get()).second) return;
            pinned.push_back(node.dict);
        }
        Inherited f = parent;
        const bool ownResources = HasOwn(node, "Resources");
        if (ownResources) f.resources = node.Get("Resources");
        if (HasOwn(node, "MediaBox")) f.mediaBox = BoxOfValue(file, file.GetResolved(node, "MediaBox"));
        if (HasOwn(node, "CropBox")) f.cropBox = BoxOfValue(file, file.GetResolved(node, "CropBox"));
        if (HasOwn(node, "Rotate")) f.rotate = pdf::NumberOr(file.GetResolved(node, "Rotate"), 0);
        const Obj type = file.GetResolved(node, "Type");
        Obj kids = file.GetResolved(node, "Kids");
        const bool inner = type.IsName("Pages") || (!type.IsName("Page") && kids.type == pdf::kArray);
        if (inner) {
            if (kids.type != pdf::kArray || stack.size() >= kMaxPageTreeDepth) return;
            WalkFrame frame;
            frame.values = std::move(f);
            frame.kids = std::move(kids);
            stack.push_back(std::move(frame));
            return;
        }
        // A page reached through references is read again at its first use (a dictionary read whole stays
        // cached); one written in place is kept.
        addPage(PageBoxOf(f.mediaBox, f.cropBox, f.rotate), number, lastNumber, lastNumber < 0 ? &node : nullptr,
                ownResources ? 0 : resourcesIndex(f.resources));
    };

    // A node as Resolve gives it, followed by shallow reads where nothing is cached; `lastNumber` is the number
    // its reference chain ends at (-1 for a direct node). A shallow inner node is read whole.
    auto resolve = [&](const Obj& value, bool& shallow, int64_t& lastNumber) {
        shallow = false;
        lastNumber = -1;
        if (value.type != pdf::kRef) return value;
        lastNumber = value.intValue;
        Obj result = file.PeekObject(lastNumber, shallow);
        for (int i = 0; i < 8 && result.type == pdf::kRef; ++i) {
            lastNumber = result.intValue;
            result = file.PeekObject(lastNumber, shallow);
        }
        if (result.type == pdf::kRef) lastNumber = -1; // Resolve gives up here too
        if (shallow) {
            const Obj type = file.GetResolved(result, "Type");
            const bool inner =
                type.IsName("Pages") || (!type.IsName("Page") && file.GetResolved(result, "Kids").type == pdf::kArray);
            if (inner) {
                shallow = false;
                result = file.Resolve(pdf::MakeRef(lastNumber, 0)); // GetObject, past the Windows macro
            }
        }
        return result;
    };

    // Most nodes are scanned from the file's bytes: the same answers as `take` over the object without building it.
    pdf::PageNodeScan scan;
    auto scanned = [&](int64_t number) {
        return pdf::ScanPageNode(file, number, scan) && (scan.kidsAllReferences || !scan.Inner());
    };
    auto takeScanned = [&](const Inherited& parent, int64_t number) {
        if (!firstReach(number)) return;
        const bool ownResources = scan.resources.type != pdf::kNull;
        const BoxValue mediaBox =
            scan.mediaBox.type != pdf::kNull ? BoxOfScan(file, scan.mediaBox, scan.mediaArray) : parent.mediaBox;
        const BoxValue cropBox =
            scan.cropBox.type != pdf::kNull ? BoxOfScan(file, scan.cropBox, scan.cropArray) : parent.cropBox;
        const int64_t rotate = scan.rotate.type != pdf::kNull ? pdf::NumberOr(file.Resolve(scan.rotate), 0) : parent.rotate;
        if (!scan.Inner()) {
            addPage(PageBoxOf(mediaBox, cropBox, rotate), number, number, nullptr,
                    ownResources ? 0 : resourcesIndex(parent.resources));
            return;
        }
        if (scan.kids.type != pdf::kArray || stack.size() >= kMaxPageTreeDepth) return;
        WalkFrame frame;
        frame.values.resources = ownResources ? std::move(scan.resources) : parent.resources;
        frame.values.mediaBox = mediaBox;
        frame.values.cropBox = cropBox;
        frame.values.rotate = rotate;
        frame.kidNumbers = std::move(scan.kidNumbers);
        frame.scanned = true;
        stack.push_back(std::move(frame));
    };
    // A kid reached through a reference.
    auto visit = [&](int64_t number, const Inherited& parent) {
        if (scanned(number)) {
            takeScanned(parent, number);
            return;
        }
        bool shallow = false;
        int64_t lastNumber = -1;
        const Obj node = resolve(pdf::MakeRef(number, 0), shallow, lastNumber);
        take(node, parent, number, shallow, lastNumber);
    };

    const Obj root = file.catalog.Get("Pages");
    const bool rootScanned = root.type == pdf::kRef && scanned(root.intValue);
    bool shallow = false;
    int64_t lastNumber = -1;
    Obj first;
    if (!rootScanned) first = resolve(root, shallow, lastNumber);
    // Room for the pages the root counts, as far as the file can hold them (a page object takes more than 32
    // bytes), so the lists are not moved as they grow.
    const int64_t counted = std::min<int64_t>(
        pdf::NumberOr(rootScanned ? file.Resolve(scan.count) : file.GetResolved(first, "Count"), 0), file.fileSize / 32);
    if (counted > 0) {
        const size_t room = std::min(static_cast<size_t>(counted), kMaxPdfPages);
        pages.reserve(room);
    }
    if (rootScanned)
        takeScanned(Inherited(), root.intValue);
    else
        take(first, Inherited(), root.type == pdf::kRef ? root.intValue : -1, shallow, lastNumber);
    while (!stack.empty() && pages.size() < kMaxPdfPages) {
        WalkFrame& top = stack.back();
        if (top.next >= top.Count()) {
            stack.pop_back();
            continue;
        }
        // The kid is resolved when it is taken, so a huge /Kids array costs only the pages collected. Taking it
        // reads the parent's values before it may grow the stack.
        const size_t at = top.next++;
        if (top.scanned) {
            visit(top.kidNumbers[at], top.values);
            continue;
        }
        const Obj kid = top.kids.At(at);
        if (kid.type == pdf::kRef)
            visit(kid.intValue, top.values);
        else
            take(kid, top.values, -1, false, -1);
    }
    pageIndexByObject.Seal(pages);
}

void PdfDocument::ReadInfo()
{
    const Obj info = file.GetResolved(file.trailer, "Info");
    if (!info.IsDictionary()) return;
    auto value = [&](const char* key) { return TextOf(file.GetResolved(info, key)); };
    title = CleanPdfTitle(value("Title"));
    author = CleanPdfTitle(value("Author"));
    AddMetadata(metadata, 5, value("Subject"));
    AddMetadata(metadata, 5, value("Keywords"));
    AddMetadata(metadata, 7, value("Creator"));
    AddMetadata(metadata, 8, value("Producer"));
    std::wstring date = value("CreationDate");
    if (StartsWith(date, L"D:")) date.erase(0, 2);
    if (date.size() >= 8)
        AddMetadata(metadata, 2, date.substr(0, 4) + L"-" + date.substr(4, 2) + L"-" + date.substr(6, 2));
}

bool PdfDocument::Build()
{
    CollectPages();
    if (pages.empty()) return false;
    pageSizes.clear();
    pageSizes.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        const pdf::PageBox& box = BoxOf(i);
        PageSize s;
        s.width = static_cast<float>(box.x1 - box.x0);
        s.height = static_cast<float>(box.y1 - box.y0);
        if (box.rotate == 90 || box.rotate == 270) std::swap(s.width, s.height);
        pageSizes.push_back(s);
    }
    linkCache.clear();
    linkCache.resize(pages.size());
    textExtractor = std::make_unique<pdf::TextExtractor>(file);
    ReadInfo();
    std::set<int64_t> visited;
    int count = 0;
    const Obj outlines = file.GetResolved(file.catalog, "Outlines");
    BuildOutline(outlines.Get("First"), outline, 0, visited, count);
    return true;
}

std::unique_ptr<PdfDocument> OpenPdfDocument(const std::wstring& path, const std::wstring& password,
                                             bool& needsPassword)
{
    needsPassword = false;
    try {
        auto doc = std::make_unique<PdfDocument>();
        std::string error;
        if (!doc->file.Open(path, error, password)) return nullptr;
        if (doc->file.encrypted && !doc->file.authorised) {
            needsPassword = true;
            return nullptr;
        }
        if (!doc->Build()) return nullptr;
        return doc;
    } catch (...) {
        // Out of memory while building: no document; the engine falls back as for a file without pages.
        return nullptr;
    }
}
