// PdfDocument: the factory, the page tree, page sizes, Info metadata and the page-data slots.
#include "pdf/pdfdocument.h"

#include <algorithm>
#include <cwctype>
#include <new>
#include <unordered_set>

namespace {

using pdf::Obj;

struct WalkFrame {
    Obj kids;           // the /Kids array of an inner node
    size_t next = 0;    // the kid taken next
    Obj resources;      // inherited values for the kids
    Obj mediaBox;
    Obj cropBox;
    int64_t rotate = 0;
};

bool HasOwn(const Obj& dict, const char* key) { return dict.Get(key).type != pdf::kNull; }

std::wstring TextOf(const Obj& o) { return o.type == pdf::kString ? pdf::DecodePdfTextString(o.text) : std::wstring(); }

bool StartsWith(const std::wstring& s, const wchar_t* prefix)
{
    const size_t n = std::char_traits<wchar_t>::length(prefix);
    return s.size() >= n && s.compare(0, n, prefix) == 0;
}

} // namespace

void ReadPdfRect(pdf::File& file, const Obj& object, PdfRect& rect)
{
    if (object.Count() < 4) return;
    double v[4];
    for (size_t i = 0; i < 4; ++i) v[i] = pdf::RealOr(file.Resolve(object.At(i)), 0);
    rect.x0 = std::min(v[0], v[2]);
    rect.y0 = std::min(v[1], v[3]);
    rect.x1 = std::max(v[0], v[2]);
    rect.y1 = std::max(v[1], v[3]);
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

const pdf::PdfPage& PdfDocument::Page(size_t index)
{
    pdf::PdfPage& page = pages[index];
    if (index < pendingDicts.size() && pendingDicts[index].number >= 0) {
        const PendingDict pending = pendingDicts[index];
        pendingDicts[index].number = -1;
        const Obj node = file.Resolve(pdf::MakeRef(pending.number, 0));
        if (node.IsDictionary()) {
            page.pageDict = node;
            const Obj& resources =
                pending.resources < inheritedResources.size() ? inheritedResources[pending.resources] : pdf::NullObj;
            if (!HasOwn(node, "Resources") && resources.type != pdf::kNull) {
                page.pageDict.dict = std::make_shared<std::vector<pdf::DictEntry>>(*node.dict);
                page.pageDict.dict->push_back({"Resources", resources});
            }
        }
    }
    return page;
}

void PdfDocument::CollectPages()
{
    std::set<const void*> expanded;
    std::vector<std::shared_ptr<std::vector<pdf::DictEntry>>> pinned; // keeps the identities above unique
    std::vector<WalkFrame> stack;
    // Nodes reached through references, by the number their reference chain ends at: a node read whole and a
    // node only looked at are one node when their numbers agree.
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
    pendingDicts.clear();
    inheritedResources.assign(1, Obj()); // 0: none
    // The index of a page's inherited /Resources: the last one again when it is the same object.
    auto resourcesIndex = [&](const Obj& r) -> size_t {
        if (r.type == pdf::kNull) return 0;
        const Obj& last = inheritedResources.back();
        const bool same = last.type == r.type && last.dict == r.dict && last.array == r.array &&
                          last.intValue == r.intValue && last.generation == r.generation && last.text == r.text;
        if (!same) inheritedResources.push_back(r);
        return inheritedResources.size() - 1;
    };

    // Takes one node: a page is appended, an inner node opens a frame for its kids. A shallow node (its
    // dictionaries below the top level left empty) is a page here; its dictionary is read at first use.
    auto take = [&](const Obj& node, const WalkFrame* parent, int64_t number, bool shallow, int64_t lastNumber) {
        if (!node.IsDictionary()) return;
        if (lastNumber >= 0 && !firstReach(lastNumber)) return;
        if (!shallow) {
            if (!expanded.insert(node.dict.get()).second) return;
            pinned.push_back(node.dict);
        }
        WalkFrame f;
        if (parent) {
            f.resources = parent->resources;
            f.mediaBox = parent->mediaBox;
            f.cropBox = parent->cropBox;
            f.rotate = parent->rotate;
        }
        if (HasOwn(node, "Resources")) f.resources = node.Get("Resources");
        if (HasOwn(node, "MediaBox")) f.mediaBox = file.GetResolved(node, "MediaBox");
        if (HasOwn(node, "CropBox")) f.cropBox = file.GetResolved(node, "CropBox");
        if (HasOwn(node, "Rotate")) f.rotate = pdf::NumberOr(file.GetResolved(node, "Rotate"), 0);
        const Obj type = file.GetResolved(node, "Type");
        Obj kids = file.GetResolved(node, "Kids");
        const bool inner = type.IsName("Pages") || (!type.IsName("Page") && kids.type == pdf::kArray);
        if (inner) {
            if (kids.type != pdf::kArray || stack.size() >= kMaxPageTreeDepth) return;
            f.kids = std::move(kids);
            stack.push_back(std::move(f));
            return;
        }
        pdf::PdfPage page;
        PendingDict pending;
        if (shallow) {
            // Read whole at first use (Page), with the /Resources it inherits.
            pending.number = lastNumber;
            if (!HasOwn(node, "Resources")) pending.resources = resourcesIndex(f.resources);
        } else {
            page.pageDict = node;
        }
        if (!shallow && !HasOwn(node, "Resources") && f.resources.type != pdf::kNull) {
            // The page gets its inherited resources in a copy; the file's dictionary stays as it is.
            page.pageDict.dict = std::make_shared<std::vector<pdf::DictEntry>>(*node.dict);
            page.pageDict.dict->push_back({"Resources", f.resources});
        }
        PdfRect media{0, 0, 612, 792};
        ReadPdfRect(file, f.mediaBox, media);
        PdfRect crop = media;
        ReadPdfRect(file, f.cropBox, crop);
        PdfRect box{std::max(media.x0, crop.x0), std::max(media.y0, crop.y0), std::min(media.x1, crop.x1),
                    std::min(media.y1, crop.y1)};
        if (!(box.x1 - box.x0 >= 1) || !(box.y1 - box.y0 >= 1)) box = media;
        if (!(box.x1 - box.x0 >= 1) || !(box.y1 - box.y0 >= 1)) box = PdfRect{0, 0, 612, 792};
        page.box.x0 = box.x0;
        page.box.y0 = box.y0;
        page.box.x1 = box.x1;
        page.box.y1 = box.y1;
        int64_t r = f.rotate % 360;
        if (r < 0) r += 360;
        page.box.rotate = static_cast<int>(r / 90 * 90);
        if (number >= 0) pageIndexByObject[number] = static_cast<int>(pages.size());
        pages.push_back(std::move(page));
        pendingDicts.push_back(std::move(pending));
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

    bool shallow = false;
    int64_t lastNumber = -1;
    const Obj& root = file.catalog.Get("Pages");
    const Obj first = resolve(root, shallow, lastNumber);
    // Room for the pages the root counts, as far as the file can hold them (a page object takes more than 32
    // bytes), so the lists are not moved as they grow.
    const int64_t counted = std::min<int64_t>(pdf::NumberOr(file.GetResolved(first, "Count"), 0), file.fileSize / 32);
    if (counted > 0) {
        const size_t room = std::min(static_cast<size_t>(counted), kMaxPdfPages);
        pages.reserve(room);
        pendingDicts.reserve(room);
    }
    take(first, nullptr, root.type == pdf::kRef ? root.intValue : -1, shallow, lastNumber);
    while (!stack.empty() && pages.size() < kMaxPdfPages) {
        WalkFrame& top = stack.back();
        if (top.next >= top.kids.Count()) {
            stack.pop_back();
            continue;
        }
        // The kid is resolved when it is taken, so a huge /Kids array costs only the pages collected.
        const Obj& kid = top.kids.At(top.next++);
        const int64_t number = kid.type == pdf::kRef ? kid.intValue : -1;
        const Obj node = resolve(kid, shallow, lastNumber);
        const WalkFrame parent = WalkFrame{Obj(), 0, top.resources, top.mediaBox, top.cropBox, top.rotate};
        take(node, &parent, number, shallow, lastNumber);
    }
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
    for (const pdf::PdfPage& p : pages) {
        PageSize s;
        s.width = static_cast<float>(p.box.x1 - p.box.x0);
        s.height = static_cast<float>(p.box.y1 - p.box.y0);
        if (p.box.rotate == 90 || p.box.rotate == 270) std::swap(s.width, s.height);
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
