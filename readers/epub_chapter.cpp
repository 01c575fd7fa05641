// Epub: chapters through the HTML converter, their style sheets, pictures and links, and the cover.
#include <memory>
#include <utility>
#include <vector>

#include "markup/decode.h"
#include "markup/parser.h"
#include "markup/textutil.h"
#include "readers/chapterpictures.h"
#include "readers/convert.h"
#include "readers/css.h"
#include "readers/epub.h"

namespace {

// The bytes of the first picture Span with bytes: a Block's own Spans before its children.
SharedBytes FirstPicture(const Block& root) {
    // Depth-first walk with an explicit stack instead of recursion; children are pushed in reverse
    // so that the first child is popped next, which keeps document order.
    std::vector<const Block*> pending{&root};
    while (!pending.empty()) {
        const Block* block = pending.back();
        pending.pop_back();
        for (const Span& span : block->spans)
            if (span.kind == SpanImage && span.image && !span.image->empty()) return span.image;
        for (auto it = block->children.rbegin(); it != block->children.rend(); ++it) pending.push_back(&*it);
    }
    return nullptr;
}

// The internal link form is a U+0001 character, the chapter number, '#' and the anchor; chapter 3
// with anchor "n5" gives "\x01" followed by "3#n5".
std::wstring InternalLink(int chapter, const std::wstring& anchor) {
    return L"\x01" + std::to_wstring(chapter) + L"#" + anchor;
}

} // namespace

bool Epub::LoadChapter(int index, BookChapter& out) {
    // Cleared first, so every false return leaves out empty.
    out = BookChapter();
    if (index < 0 || static_cast<size_t>(index) >= spinePaths.size()) return false;
    try {
        const std::wstring& chapterPath = spinePaths[index];
        XNode root;
        bool cut = false;
        // cut tells whether the chapter markup stopped at kMaxChapterElements; it is handed on to
        // ConvertHtmlBody.
        if (!ReadMarkupEntry(chapterPath, kEpubDocumentMaxBytes, root, kMaxChapterElements, &cut))
            return false;
        std::wstring css;
        // Style sheets are gathered from the html element's children (descending into head), or
        // from a head found directly when there is no html element.
        const XNode* top = root.Find(L"html");
        if (!top) top = root.Find(L"head");
        if (top) CollectStyleSheets(*top, chapterPath, css);
        StyleSheet sheet;
        ParseStyleSheet(sheet, css);
        // Swapping with an empty string releases the joined CSS text once it is parsed.
        std::wstring().swap(css);

        ConvertContext context;
        context.basePath = chapterPath;
        ChapterPictures pictures;
        // Both lambdas capture locals by reference, so they are only valid while this call runs;
        // context does not outlive it.
        context.resourceLoader = [this, &pictures](const std::wstring& path) {
            return pictures.Get(path, kEpubPictureMaxBytes,
                                [this, &path](uint64_t cap) { return LoadResource(path, cap); });
        };
        context.linkResolver = [this, &chapterPath](const std::wstring& href) { return MapLink(chapterPath, href); };
        context.styleSheet = &sheet;
        // Filled into a local and moved at the end, so out only ever receives a finished chapter.
        BookChapter chapter;
        ConvertHtmlBody(root, context, chapter, cut);
        out = std::move(chapter);
        return true;
    } catch (...) {
        // Out of memory: no chapter.
        out = BookChapter();
        return false;
    }
}

void Epub::CollectStyleSheets(const XNode& node, const std::wstring& chapterPath, std::wstring& css) {
    ChapterStyleText sheets;
    GatherStyleSheets(node, chapterPath, sheets);
    // Join is given a reader for each linked sheet path; a sheet that cannot be read within
    // kEpubStyleSheetMaxBytes makes the reader return false for that path.
    css += sheets.Join([this](const std::wstring& path, std::wstring& text) {
        std::string bytes;
        if (!ReadEntry(path, bytes, kEpubStyleSheetMaxBytes)) return false;
        text = DecodeMarkupBytes(bytes);
        return true;
    });
}

void Epub::GatherStyleSheets(const XNode& node, const std::wstring& chapterPath, ChapterStyleText& sheets) const {
    for (const XNode& child : node.children) {
        const std::wstring name = AsciiLower(child.name);
        if (name == L"link") {
            const std::wstring rel = AsciiLower(child.Attribute(L"rel"));
            // A rel shorter than ten characters cannot contain "stylesheet", so the search is
            // skipped for it; values such as "alternate stylesheet" still pass.
            if (rel.size() < 10 || rel.find(L"stylesheet") == std::wstring::npos) continue;
            const std::wstring href = child.Attribute(L"href");
            // Linked sheets are resolved against the chapter's own path; an inline style element
            // gives only its first child's text.
            if (!href.empty()) sheets.Link(ResolveRelativePath(chapterPath, href));
        } else if (name == L"style") {
            if (!child.children.empty()) sheets.Inline(child.children.front().text);
        } else if (name == L"head") {
            GatherStyleSheets(child, chapterPath, sheets);
        }
    }
}

SharedBytes Epub::LoadResource(const std::wstring& path, uint64_t cap) {
    std::string bytes;
    if (!ReadEntry(path, bytes, cap)) return nullptr;
    // Null when the entry is missing or cannot be read within cap.
    return std::make_shared<const std::string>(std::move(bytes));
}

std::wstring Epub::MapLink(const std::wstring& chapterPath, const std::wstring& href) const {
    // Hrefs with a URL scheme stay external and are returned unchanged.
    if (!href.empty() && HasUrlScheme(href, 0)) return href;
    if (!href.empty() && href[0] == L'#') {
        auto found = spineIndex.find(chapterPath);
        // A bare fragment points into this chapter; a chapter path missing from spineIndex falls
        // back to chapter 0.
        return InternalLink(found == spineIndex.end() ? 0 : found->second, PercentDecode(href.substr(1)));
    }
    int32_t target = -1;
    float targetY = -1.0f;
    std::wstring anchor;
    // An href naming a document outside the spine gives an empty string, so no link is made.
    if (!ResolveHref(chapterPath, href, target, targetY, anchor)) return std::wstring();
    return InternalLink(target, anchor);
}

bool GetEpubCover(const std::wstring& path, std::string& bytes) {
    try {
        std::string found;
        {
            Epub book;
            if (!book.Open(path)) return false;
            // The declared cover entry is tried first; when it is missing, unreadable or empty,
            // the first picture of the first spine chapter is used.
            if (book.coverPath.empty() || !book.ReadEntry(book.coverPath, found, kEpubCoverMaxBytes) ||
                found.empty()) {
                found.clear();
                BookChapter chapter;
                if (!book.LoadChapter(0, chapter)) return false;
                SharedBytes picture = FirstPicture(chapter.root);
                if (!picture) return false;
                found = *picture;
            }
        }
        bytes = std::move(found);
        return true;
    } catch (...) {
        // Out of memory: no cover.
        return false;
    }
}
