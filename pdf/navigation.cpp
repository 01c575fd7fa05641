// PdfDocument navigation: the outline, destinations (explicit, named, in dictionaries), actions and page links.
#include <algorithm>

#include "pdf/pdfdocument.h"

using pdf::Obj;

// Walks a First/Next sibling chain, recursing into each item's children; visited object numbers
// stop cycles, `count` caps the items of the whole tree across recursion, and `depth` caps
// nesting.
void PdfDocument::BuildOutline(const Obj& first, std::vector<OutlineItem>& out, int depth,
                               std::set<int64_t>& visited, int& count)
{
    if (depth > kMaxOutlineDepth) return;
    Obj current = first;
    while (current.type == pdf::kRef) {
        if (count >= kMaxOutlineItems) return;
        // A node reached a second time ends this sibling chain.
        if (!visited.insert(current.intValue).second) return;
        const Obj node = file.Resolve(current);
        if (!node.IsDictionary()) return;
        OutlineItem item;
        const Obj title = file.GetResolved(node, "Title");
        item.title = title.type == pdf::kString ? pdf::DecodePdfTextString(title.text) : std::wstring();
        item.target = -1;
        item.targetY = -1;
        int page = -1;
        float y = -1;
        // /Dest takes precedence over an /A action when both are present.
        if (node.Get("Dest").type != pdf::kNull) {
            ResolveDest(node.Get("Dest"), page, y, 0);
        } else {
            std::wstring uri; // outline items only navigate within the document
            ReadAction(node.Get("A"), uri, page, y);
        }
        item.target = page;
        // A target position only means something with a target page, so it is -1 otherwise.
        item.targetY = page >= 0 ? y : -1;
        // A positive /Count marks an item shown open.
        item.expanded = pdf::NumberOr(file.GetResolved(node, "Count"), 0) > 0;
        ++count;
        BuildOutline(node.Get("First"), item.children, depth + 1, visited, count);
        out.push_back(std::move(item));
        current = node.Get("Next");
    }
}

// Loads once per document: the catalog's /Dests dictionary first, then the /Names /Dests tree,
// whose entries replace same-named ones from the dictionary.
void PdfDocument::LoadNamedDests()
{
    if (namedDestsLoaded) return;
    namedDestsLoaded = true;
    const Obj dests = file.GetResolved(file.catalog, "Dests");
    if (dests.IsDictionary())
        for (const pdf::DictEntry& e : *dests.dict) {
            // The cap is checked before each insert, so the map ends at most kMaxNamedDests
            // entries.
            if (namedDests.size() >= kMaxNamedDests) break;
            namedDests[e.key] = e.value;
        }
    const Obj names = file.GetResolved(file.catalog, "Names");
    std::set<const void*> visited;
    WalkNameTree(file.GetResolved(names, "Dests"), 0, visited);
}

// Each node adds its /Names key-value pairs, then visits its /Kids; the visited set of dictionary
// addresses stops shared or looping nodes.
void PdfDocument::WalkNameTree(const Obj& node, int depth, std::set<const void*>& visited)
{
    if (!node.IsDictionary() || depth > kMaxNameTreeDepth) return;
    if (!visited.insert(node.dict.get()).second) return;
    const Obj names = file.GetResolved(node, "Names");
    // Reads pairs only while both halves exist, so an odd trailing key is ignored.
    for (size_t k = 0; 2 * k + 1 < names.Count(); ++k) {
        if (namedDests.size() >= kMaxNamedDests) break;
        const Obj key = file.Resolve(names.At(2 * k));
        // The value is stored unresolved; ResolveDest resolves it when the name is used.
        namedDests[key.text] = names.At(2 * k + 1);
    }
    const Obj kids = file.GetResolved(node, "Kids");
    for (size_t i = 0; i < kids.Count(); ++i) WalkNameTree(file.Resolve(kids.At(i)), depth + 1, visited);
}

// Resolves a name, a dictionary with /D or an explicit array to a page index and a display y;
// false when no page can be found, leaving `page` as the caller set it.
bool PdfDocument::ResolveDest(const Obj& destination, int& page, float& y, int depth)
{
    // The step limit ends chains of names pointing at names, including cycles.
    if (depth > kMaxDestSteps) return false;
    const Obj d = file.Resolve(destination);
    if (d.type == pdf::kString || d.type == pdf::kName) {
        LoadNamedDests();
        auto it = namedDests.find(d.text);
        if (it == namedDests.end()) return false;
        const Obj value = it->second;
        return ResolveDest(value, page, y, depth + 1);
    }
    if (d.IsDictionary()) return ResolveDest(d.Get("D"), page, y, depth + 1);
    if (d.type != pdf::kArray || d.Count() == 0) return false;
    const Obj& first = d.At(0);
    int64_t index;
    // The first array element is a page reference, mapped through the page object table, or a
    // plain page index.
    if (first.type == pdf::kRef) {
        index = pageIndexByObject.Find(first.intValue);
        if (index < 0) return false;
    } else if (first.type == pdf::kInt) {
        index = first.intValue;
    } else {
        return false;
    }
    if (index < 0 || index >= static_cast<int64_t>(pages.size())) return false;
    page = static_cast<int>(index);
    y = -1;
    const pdf::PageBox& box = BoxOf(static_cast<size_t>(index));
    const Obj mode = file.Resolve(d.At(1));
    Obj top;
    double left = box.x0;
    auto leftFrom = [&](size_t i) {
        const Obj l = file.Resolve(d.At(i));
        if (l.IsNumber()) left = pdf::RealOr(l, left);
    };
    // XYZ is [page /XYZ left top zoom]; FitH and FitBH carry only top; FitR is [page /FitR left
    // bottom right top]; other modes give no y.
    if (mode.IsName("XYZ")) {
        top = file.Resolve(d.At(3));
        leftFrom(2);
    } else if (mode.IsName("FitH") || mode.IsName("FitBH")) {
        top = file.Resolve(d.At(2));
    } else if (mode.IsName("FitR")) {
        top = file.Resolve(d.At(5));
        leftFrom(2);
    }
    // y is the distance from the top of the displayed page: unrotated with y1 792 and top 700
    // gives 92, clamped at 0; rotations of 90 and 270 read the left coordinate instead.
    if (top.IsNumber()) {
        const double t = pdf::RealOr(top, 0);
        double v;
        switch (box.rotate) {
        case 90: v = left - box.x0; break;
        case 180: v = t - box.y0; break;
        case 270: v = box.x1 - left; break;
        default: v = box.y1 - t; break;
        }
        y = static_cast<float>(std::max(v, 0.0));
    }
    return true;
}

void PdfDocument::ReadAction(const Obj& action, std::wstring& uri, int& page, float& y)
{
    // Only GoTo and URI actions are followed; any other action leaves all outputs as they were.
    const Obj a = file.Resolve(action);
    const Obj s = file.GetResolved(a, "S");
    if (s.IsName("GoTo")) {
        ResolveDest(a.Get("D"), page, y, 0);
    } else if (s.IsName("URI")) {
        const Obj u = file.GetResolved(a, "URI");
        if (u.type == pdf::kString) uri = pdf::DecodePdfTextString(u.text);
    }
}

std::vector<PageLink> PdfDocument::ReadPageLinks(const pdf::PdfPage& page)
{
    std::vector<PageLink> links;
    const Obj annots = file.GetResolved(page.pageDict, "Annots");
    // At most kMaxAnnotationsPerPage annotations are examined on a page.
    const size_t n = std::min(annots.Count(), kMaxAnnotationsPerPage);
    for (size_t i = 0; i < n; ++i) {
        const Obj a = file.Resolve(annots.At(i));
        if (!file.GetResolved(a, "Subtype").IsName("Link")) continue;
        PdfRect r;
        ReadPdfRect(file, file.GetResolved(a, "Rect"), r);
        double ax, ay, bx, by;
        // Both corners go to display space and are re-sorted, since rotation can swap which corner
        // is top-left.
        page.box.ToDisplay(r.x0, r.y0, ax, ay);
        page.box.ToDisplay(r.x1, r.y1, bx, by);
        PageLink link;
        link.left = static_cast<float>(std::min(ax, bx));
        link.top = static_cast<float>(std::min(ay, by));
        link.right = static_cast<float>(std::max(ax, bx));
        link.bottom = static_cast<float>(std::max(ay, by));
        int target = -1;
        float y = -1;
        if (a.Get("Dest").type != pdf::kNull)
            ResolveDest(a.Get("Dest"), target, y, 0);
        else
            ReadAction(a.Get("A"), link.uri, target, y);
        link.targetPage = target;
        link.targetY = target >= 0 ? y : -1;
        // A link with neither a URI nor a resolved page is dropped.
        if (!link.uri.empty() || link.targetPage >= 0) links.push_back(std::move(link));
    }
    return links;
}

void PdfDocument::GetPageLinks(int page, std::vector<PageLink>& out)
{
    out.clear();
    // The linkCache size check keeps the slot lookup in range even if the cache is shorter than
    // the page list.
    if (page < 0 || static_cast<size_t>(page) >= pages.size() || static_cast<size_t>(page) >= linkCache.size())
        return;
    try {
        auto& slot = linkCache[static_cast<size_t>(page)];
        // Links are read once per page and cached; later calls copy the cached list.
        if (!slot) slot = std::make_unique<std::vector<PageLink>>(ReadPageLinks(Page(static_cast<size_t>(page))));
        out = *slot;
    } catch (...) {
        out.clear();
    }
}
