// Epub: the outline from the EPUB 3 navigation document or the NCX, and the chapter titles.
#include <utility>

#include "markup/parser.h"
#include "markup/textutil.h"
#include "readers/convert.h"
#include "readers/epub.h"

namespace {

// The first nav element below root in document order whose first attribute named type is "toc",
// else the first nav element; null when there is none.
const XNode* FindNav(const XNode& root) {
    const XNode* first = nullptr;
    const XNode* toc = nullptr;
    WalkDescendants(
        root,
        [&](const XNode& node) {
            // Returning true keeps walking; once a toc nav is found, false stops the walk.
            if (node.name != L"nav") return true;
            if (!first) first = &node;
            const std::wstring* type = node.FindAttribute(L"type");
            if (type && *type == L"toc") toc = &node;
            return toc == nullptr;
        },
        [](const XNode&) { return true; });
    return toc ? toc : first;
}

// Preorder over the outline: a chapter takes the title of the first item that targets it, and
// items whose target is negative or past the end of titles are skipped.
void TitlesFrom(const std::vector<OutlineItem>& items, std::vector<std::wstring>& titles) {
    for (const OutlineItem& item : items) {
        if (item.target >= 0 && static_cast<size_t>(item.target) < titles.size() && titles[item.target].empty())
            titles[item.target] = item.title;
        TitlesFrom(item.children, titles);
    }
}

} // namespace

bool Epub::ResolveHref(const std::wstring& base, const std::wstring& href, int32_t& target, float& targetY,
                       std::wstring& anchor) const {
    // Example: "ch2.xhtml#part%201" gives anchor "part 1" and document "ch2.xhtml", resolved
    // against base; "#x" alone keeps base as the document.
    const size_t hash = href.find(L'#');
    anchor = hash == std::wstring::npos ? std::wstring() : PercentDecode(href.substr(hash + 1));
    const std::wstring document = href.substr(0, hash);
    const std::wstring path = document.empty() ? base : ResolveRelativePath(base, document);
    auto found = spineIndex.find(path);
    // Only spine documents resolve; on false the anchor is already set, but target and targetY are
    // left as they were.
    if (found == spineIndex.end()) return false;
    target = found->second;
    // An href carries no vertical position, so targetY is always -1.
    targetY = -1.0f;
    return true;
}

void Epub::ReadNavDocument(const std::wstring& navPath) {
    XNode root;
    if (!ReadMarkupEntry(navPath, kEpubDocumentMaxBytes, root)) return;
    const XNode* nav = FindNav(root);
    if (!nav) return;
    // A numbered list is preferred over a bulleted one.
    const XNode* list = nav->Find(L"ol");
    if (!list) list = nav->Find(L"ul");
    if (list) ParseNavList(*list, navPath, outline, 0);
}

void Epub::ParseNavList(const XNode& list, const std::wstring& navPath, std::vector<OutlineItem>& out,
                        int depth) const {
    // Nesting deeper than kEpubMaxOutlineDepth is dropped along with its whole subtree.
    if (depth > kEpubMaxOutlineDepth) return;
    for (const XNode& li : list.children) {
        if (li.name != L"li") continue;
        OutlineItem entry;
        for (const XNode& label : li.children) {
            // Only the first a or span child supplies the title and target; one without an href
            // leaves the item without a target.
            if (label.name != L"a" && label.name != L"span") continue;
            entry.title = label.Text();
            const std::wstring href = label.Attribute(L"href");
            if (!href.empty()) ResolveHref(navPath, href, entry.target, entry.targetY, entry.anchor);
            break;
        }
        // Nested lists anywhere among the li's children become this entry's children.
        for (const XNode& nested : li.children)
            if (nested.name == L"ol" || nested.name == L"ul") ParseNavList(nested, navPath, entry.children, depth + 1);
        // Entries with neither a title nor children are dropped.
        if (!entry.title.empty() || !entry.children.empty()) out.push_back(std::move(entry));
    }
}

void Epub::ReadNcx(const std::wstring& ncxPath) {
    XNode root;
    if (!ReadMarkupEntry(ncxPath, kEpubDocumentMaxBytes, root)) return;
    if (const XNode* navMap = root.Find(L"navMap")) ParseNavPoints(*navMap, ncxPath, outline, 0);
}

void Epub::ParseNavPoints(const XNode& parent, const std::wstring& ncxPath, std::vector<OutlineItem>& out,
                          int depth) const {
    if (depth > kEpubMaxOutlineDepth) return;
    for (const XNode& point : parent.children) {
        if (point.name != L"navPoint") continue;
        OutlineItem entry;
        // Unlike the nav list, every navPoint is kept, even with an empty title or no content
        // element.
        if (const XNode* label = point.Child(L"navLabel")) entry.title = label->Text();
        if (const XNode* content = point.Child(L"content"))
            ResolveHref(ncxPath, content->Attribute(L"src"), entry.target, entry.targetY, entry.anchor);
        // Nested navPoints are direct children of the navPoint itself.
        ParseNavPoints(point, ncxPath, entry.children, depth + 1);
        out.push_back(std::move(entry));
    }
}

// chapterTitles must already have one slot per chapter; titles that are already set are kept.
void Epub::TitlesFromOutline() { TitlesFrom(outline, chapterTitles); }
