// FB3 packages: the body, description and relationship parts of the ZIP brought into the FB2 shape,
// so that the rest of the reader handles both alike. Pictures stay package entries.
#include <utility>
#include <vector>

#include "markup/textutil.h"
#include "readers/convert.h"
#include "readers/fb2.h"

namespace {

// The FB2 name of a converted FB3 element.
void Rename(XNode& node, bool inStanza) {
    // Only a p whose parent is a stanza becomes v; em, blockquote and notebody are renamed
    // wherever they occur, and every other name is kept, so a p outside a stanza stays p.
    if (node.name == L"em") node.name = L"emphasis";
    else if (node.name == L"blockquote") node.name = L"cite";
    else if (node.name == L"notebody") node.name = L"section";
    else if (node.name == L"p" && inStanza) node.name = L"v";
}

// An author subject: its name parts, or a nickname from its title.
XNode AuthorFromSubject(const XNode& subject) {
    XNode author;
    author.name = L"author";
    const std::pair<const wchar_t*, const wchar_t*> parts[] = {
        {L"first-name", L"first-name"}, {L"middle", L"middle-name"}, {L"last-name", L"last-name"}};
    // The name parts are copied in this fixed order, whatever their order in the subject, and
    // middle becomes middle-name.
    for (const auto& [from, to] : parts)
        if (const XNode* p = subject.Child(from)) author.children.push_back(MakeTextElement(to, p->Text()));
    // The nickname is used only when none of the three name parts is present; a subject with
    // neither gives an author element with no children.
    if (author.children.empty())
        if (const XNode* title = subject.Child(L"title"))
            if (const XNode* main = title->Child(L"main"))
                author.children.push_back(MakeTextElement(L"nickname", main->Text()));
    return author;
}

} // namespace

// The text is held by one unnamed child, and that child is added even for an empty text.
XNode MakeTextElement(const std::wstring& name, const std::wstring& text) {
    XNode element;
    element.name = name;
    XNode t;
    t.text = text;
    element.children.push_back(std::move(t));
    return element;
}

std::wstring NormalizePackagePath(const std::wstring& target, const std::wstring& prefix) {
    std::wstring path = target;
    for (wchar_t& c : path)
        if (c == L'\\') c = L'/';
    // A leading slash means the path starts at the package root and is dropped; any other target
    // is taken relative to prefix, so "img/A.PNG" with "fb3/" and "/fb3/img/a.png" both give
    // "fb3/img/a.png".
    if (!path.empty() && path[0] == L'/') path.erase(0, 1);
    else path = prefix + path;
    // Lowered so that the result matches the keys of lowerEntryIndex.
    return AsciiLower(path);
}

namespace {

// Converts the children of a node where they lie: elements are renamed, notes are moved out into
// noteBodies (a notes element inside another one comes first) and the children after them close up.
void ConvertChildren(const Fb2& book, XNode& node, bool inStanza, std::vector<XNode>& noteBodies) {
    std::vector<XNode>& children = node.children;
    // kept counts the children that stay; each one is moved down to index kept, so the vector
    // closes up in one pass with a single erase at the end.
    size_t kept = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        XNode& child = children[i];
        if (child.name == L"notes") {
            // The notes child leaves a moved-from slot at i, which a later child overwrites or the
            // final erase removes.
            XNode notes = std::move(child);
            ConvertChildren(book, notes, false, noteBodies);
            notes.name = L"body";
            notes.attributes.emplace_back(L"name", L"notes");
            noteBodies.push_back(std::move(notes));
            continue;
        }
        // Text nodes have an empty name and are kept unchanged.
        if (!child.name.empty()) {
            // The child's own children are converted first, flagged as in a stanza only when the
            // child is a stanza; the child itself is then renamed by its parent's flag.
            ConvertChildren(book, child, child.name == L"stanza", noteBodies);
            Rename(child, inStanza);
            if (child.name == L"img") {
                child.name = L"image";
                // The src is looked up as a relationship Id; with no matching Id the image gets no
                // href.
                if (const std::wstring* src = child.FindAttribute(L"src"))
                    if (auto it = book.relTargets.find(*src); it != book.relTargets.end())
                        child.attributes.emplace_back(L"href", L"#" + it->second);
            }
        }
        // Example: for [p, notes, p], i=0 keeps p (kept=1), i=1 moves notes out, and i=2 moves
        // into slot 1 (kept=2); the erase then leaves two children.
        if (kept != i) children[kept] = std::move(child);
        ++kept;
    }
    if (kept != children.size())
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(kept), children.end());
}

} // namespace

void ConvertFb3Body(const Fb2& book, XNode& source, XNode& target, bool inStanza,
                    std::vector<XNode>& noteBodies) {
    target.name = source.name;
    target.attributes = std::move(source.attributes);
    target.children = std::move(source.children);
    // Clearing leaves the source with no children, whatever state the move left the vector in.
    source.children.clear();
    ConvertChildren(book, target, inStanza, noteBodies);
}

bool Fb2::ReadPackageXml(const std::wstring& name, XNode& root, uint64_t cap, size_t maxElements, bool* cut) {
    // The flag is reset first, so it reads false when reading fails before any parse.
    if (cut) *cut = false;
    auto it = lowerEntryIndex.find(name);
    // The name must already be lowercase, since the keys are; a missing name or an index past the
    // entries gives false.
    if (it == lowerEntryIndex.end() || it->second >= zip.entries.size()) return false;
    std::string bytes;
    if (!zip.ExtractEntry(zip.entries[it->second], bytes, cap)) return false;
    // maxElements bounds the parse, and cut tells whether the tree was cut short.
    return ParseMarkupBytesWithin(std::move(bytes), root, {maxElements}, cut);
}

bool Fb2::OpenFb3(const std::wstring& path) {
    if (!zip.Open(path)) return false;
    // When two entry names differ only in case, the later entry's index wins.
    for (size_t i = 0; i < zip.entries.size(); ++i) lowerEntryIndex[AsciiLower(zip.entries[i].name)] = i;
    XNode body;
    // The body is the only required part: without it the index is emptied and the open fails.
    if (!ReadPackageXml(L"fb3/body.xml", body, kFb2MaxBytes, kMaxDocumentElements, &documentCut)) {
        lowerEntryIndex.clear();
        return false;
    }

    // The description and relationship files of a real book hold a few elements, or one per picture: they
    // are read within the bound of a chapter, beside the body's tree.
    XNode rels;
    if (ReadPackageXml(L"fb3/_rels/body.xml.rels", rels, kFb3PartMaxBytes, kMaxChapterElements))
        if (const XNode* list = rels.Find(L"Relationships"))
            for (const XNode& r : list->children)
                if (r.name == L"Relationship")
                    relTargets[r.Attribute(L"Id")] = NormalizePackagePath(r.Attribute(L"Target"), L"fb3/");

    XNode fictionBookNode, description, titleInfo;
    fictionBookNode.name = L"FictionBook";
    description.name = L"description";
    titleInfo.name = L"title-info";

    XNode info;
    if (ReadPackageXml(L"fb3/description.xml", info, kFb3PartMaxBytes, kMaxChapterElements)) {
        if (const XNode* title = info.Find(L"title"))
            if (const XNode* main = title->Child(L"main"))
                titleInfo.children.push_back(MakeTextElement(L"book-title", main->Text()));
        if (const XNode* lang = info.Find(L"lang")) titleInfo.children.push_back(MakeTextElement(L"lang", lang->Text()));
        // Depth first over the whole description; an author subject is not walked into.
        std::vector<const XNode*> stack;
        // Children are pushed in reverse so that they pop in document order, and authors are added
        // in the order they appear.
        for (auto it = info.children.rbegin(); it != info.children.rend(); ++it) stack.push_back(&*it);
        while (!stack.empty()) {
            const XNode* n = stack.back();
            stack.pop_back();
            // Text nodes are skipped.
            if (n->name.empty()) continue;
            if (n->name == L"subject") {
                const std::wstring* link = n->FindAttribute(L"link");
                if (link && *link == L"author") {
                    titleInfo.children.push_back(AuthorFromSubject(*n));
                    continue;
                }
            }
            for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
        }
    }

    XNode packageRels;
    if (ReadPackageXml(L"_rels/.rels", packageRels, kFb3PartMaxBytes, kMaxChapterElements))
        if (const XNode* list = packageRels.Find(L"Relationships"))
            for (const XNode& r : list->children) {
                if (r.name != L"Relationship") continue;
                // A relationship counts as a cover when its Type contains "cover" in any case.
                if (AsciiLower(r.Attribute(L"Type")).find(L"cover") == std::wstring::npos) continue;
                std::wstring target = NormalizePackagePath(r.Attribute(L"Target"), L"");
                // The target is taken from the package root and kept only when such an entry
                // exists; a later match replaces an earlier one.
                if (lowerEntryIndex.count(target)) coverHref = target;
            }

    // title-info holds the book title, then the language, then the authors.
    description.children.push_back(std::move(titleInfo));
    fictionBookNode.children.push_back(std::move(description));
    // Without an fb3-body element the book has only its description, and the open still succeeds.
    if (XNode* fb3Body = body.Find(L"fb3-body")) {
        XNode converted;
        std::vector<XNode> notes;
        ConvertFb3Body(*this, *fb3Body, converted, false, notes);
        converted.name = L"body";
        fictionBookNode.children.push_back(std::move(converted));
        // The note bodies follow the main body in the order they were collected.
        for (XNode& n : notes) fictionBookNode.children.push_back(std::move(n));
    }
    document.name = L"#document";
    document.children.push_back(std::move(fictionBookNode));
    return true;
}
