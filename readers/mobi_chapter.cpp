// HTML chapters of MOBI6 and KF8 books: anchors inserted, parsed, style sheets of KF8 parts collected, filepos
// links rewritten, and the tree converted with the book's link resolver and image loader.
#include <algorithm>
#include <cwctype>

#include "readers/chapterpictures.h"
#include "readers/convert.h"
#include "readers/css.h"
#include "readers/mobi.h"

namespace {

// ASCII-only lowercasing, so names such as "LINK" or "Style" match lowercase literals; other
// characters stay as they are.
std::wstring Folded(const std::wstring& name) {
    std::wstring out = name;
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
    return out;
}

} // namespace

// Links and inline styles are gathered in document order. The lambda turns a linked key back into
// a flow index and decodes that flow's slice of text; GatherStyleSheets checked the index against
// flows.size() before linking it.
void Mobi::CollectStyleSheets(const XNode& node, std::wstring& css) const {
    ChapterStyleText sheets;
    GatherStyleSheets(node, sheets);
    css += sheets.Join([this](const std::wstring& key, std::wstring& sheet) {
        const Section& flow = flows[size_t(std::wcstoul(key.c_str(), nullptr, 10))];
        sheet = DecodeCodePage(text.substr(size_t(flow.start), size_t(flow.end - flow.start)), codePage);
        return true;
    });
}

// Only head and html are descended into, so a link or style nested deeper, such as inside body, is
// not collected.
void Mobi::GatherStyleSheets(const XNode& node, ChapterStyleText& sheets) const {
    for (const XNode& child : node.children) {
        const std::wstring name = Folded(child.name);
        if (name == L"link") {
            const std::wstring href = child.Attribute(L"href");
            // 12 is the length of "kindle:flow:"; flow 0 is excluded below.
            if (href.size() >= 12 && href.compare(0, 12, L"kindle:flow:") == 0) {
                const uint32_t n = ParseBase32(href.substr(12));
                if (n > 0 && n < flows.size()) sheets.Link(std::to_wstring(n));
            }
        } else if (name == L"style") {
            // Only the style element's first child counts: an unnamed one gives its text directly,
            // a named one the text AppendText gathers from it.
            if (!child.children.empty()) {
                const XNode& first = child.children.front();
                if (first.name.empty()) {
                    sheets.Inline(first.text);
                } else {
                    std::wstring sheet;
                    first.AppendText(sheet);
                    sheets.Inline(std::move(sheet));
                }
            }
        } else if (name == L"head" || name == L"html") {
            GatherStyleSheets(child, sheets);
        }
    }
}

// Depth-first walk on an explicit stack, with children pushed in reverse so they are visited in
// document order. Only attribute vectors change while walking, so the node pointers in pending
// stay valid.
void Mobi::RewriteFileposLinks(XNode& root) {
    std::vector<XNode*> pending{&root};
    while (!pending.empty()) {
        XNode* node = pending.back();
        pending.pop_back();
        for (XNode& child : node->children) {
            if (Folded(child.name) == L"a" && !child.FindAttribute(L"href")) {
                if (const std::wstring* filepos = child.FindAttribute(L"filepos")) {
                    // Leading space and a sign are allowed, '+' dropped and '-' kept; digits run
                    // to the first non-digit. " 0012x" gives "#p0012"; no digits, even after '-',
                    // give "#p0".
                    size_t i = 0;
                    while (i < filepos->size() && iswspace((*filepos)[i])) ++i;
                    std::wstring number;
                    if (i < filepos->size() && ((*filepos)[i] == L'-' || (*filepos)[i] == L'+')) {
                        if ((*filepos)[i] == L'-') number = L"-";
                        ++i;
                    }
                    size_t digits = 0;
                    for (; i < filepos->size() && (*filepos)[i] >= L'0' && (*filepos)[i] <= L'9'; ++i, ++digits)
                        number += (*filepos)[i];
                    if (digits == 0) number = L"0";
                    child.attributes.emplace_back(L"href", L"#p" + number);
                }
            }
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(&*it);
    }
}

bool Mobi::LoadHtmlChapter(int index, BookChapter& out) const {
    const std::string* bytes = nullptr;
    std::string sectionBytes;
    if (isKf8) {
        // KF8 reads the prepared part. MOBI6 slices the section from text with its end clipped to
        // the text, so a start past the end leaves it empty.
        bytes = &parts[size_t(index)];
    } else {
        const Section& s = sections[size_t(index)];
        const uint64_t end = std::min<uint64_t>(s.end, text.size());
        if (s.start < end) sectionBytes = text.substr(size_t(s.start), size_t(end - s.start));
        bytes = &sectionBytes;
    }
    // A stable sort keeps anchors at one offset in their stored order for InsertAnchors.
    std::vector<MobiAnchor> sorted = anchors[size_t(index)];
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MobiAnchor& a, const MobiAnchor& b) { return a.offset < b.offset; });
    XNode root;
    bool cut = false;
    ParseMarkupWithin(DecodeCodePage(InsertAnchors(*bytes, sorted), codePage), root, kMaxChapterElements,
                      &cut);

    ConvertContext context;
    // The index is captured so MapLink resolves each link against this chapter.
    context.linkResolver = [this, index](const std::wstring& href) { return MapLink(index, href); };
    ChapterPictures pictures;
    // pictures and sheet live on this stack frame, so the context's loader and style pointer are
    // valid only until ConvertHtmlBody returns.
    context.rawImageLoader = [this, &pictures](const std::wstring& src) {
        return pictures.Get(src, kPalmMaxRecordSize, [this, &src](uint64_t) { return LoadRawImage(src); });
    };
    StyleSheet sheet;
    // KF8 gets style sheets; MOBI6 gets its filepos links rewritten into href anchors instead.
    if (isKf8) {
        std::wstring css;
        CollectStyleSheets(root, css);
        ParseStyleSheet(sheet, css);
        context.styleSheet = &sheet;
    } else {
        RewriteFileposLinks(root);
    }
    ConvertHtmlBody(root, context, out, cut);
    return true;
}
