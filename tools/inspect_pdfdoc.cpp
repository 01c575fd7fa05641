// tavinspect lines for the document the own PDF reader builds: label, metadata, pages and sizes, outline, and per
// page the links and image placements, then the amount of text (and with --text the text itself).
#include <cstdio>
#include <string>

#include "pdf/pdfdocument.h"
#include "tools/inspect.h"

namespace {

// A value on one line: a line feed as \n, a backslash as \\.
std::string Escaped(const std::wstring& w)
{
    // Converts to UTF-8 first and escapes byte by byte; UTF-8 continuation bytes are all 0x80 or
    // above, so they never match LF or a backslash. Example: "a\b" on two lines becomes
    // "a\\b\n..." on one. Carriage returns are left unchanged.
    std::string s = InspectUtf8(w), out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else out.push_back(c);
    }
    return out;
}

// The value of the first metadata item with that field number, or empty when none has it.
std::wstring Field(const Document& doc, int field)
{
    for (const MetadataItem& m : doc.metadata)
        if (m.field == field) return m.value;
    return std::wstring();
}

// The page is printed 1-based; a negative y, meaning no position, prints as "-". Example: page 0
// at y 72.5 gives "1 72.5".
std::string Target(int page, float y)
{
    return std::to_string(page + 1) + " " + (y < 0 ? std::string("-") : InspectPoints(y));
}

// Depth-first in document order; k is shared by reference across the recursion, so entries are
// numbered 1, 2, 3 ... across all levels rather than restarting per level.
void PrintOutline(const std::vector<OutlineItem>& items, int depth, int& k)
{
    for (const OutlineItem& item : items) {
        std::printf("outline %d: %d %s %s %s\n", ++k, depth,
                    item.target < 0 ? "- -" : Target(item.target, item.targetY).c_str(),
                    item.expanded ? "open" : "closed", Escaped(item.title).c_str());
        PrintOutline(item.children, depth + 1, k);
    }
}

// Counts every entry at every depth, which equals the number of lines PrintOutline writes.
int CountOutline(const std::vector<OutlineItem>& items)
{
    int n = 0;
    for (const OutlineItem& item : items) n += 1 + CountOutline(item.children);
    return n;
}

void InspectPdfDocument(const InspectInput& in)
{
    if (in.kind != 1) return;
    bool needsPassword = false;
    std::unique_ptr<PdfDocument> doc = OpenPdfDocument(in.path, in.password, needsPassword);
    if (!doc) {
        // needsPassword distinguishes a file that needs a password from one that cannot be opened
        // at all.
        std::printf("document: %s\n", needsPassword ? "password" : "no");
        return;
    }
    std::printf("document: yes\n");
    std::printf("label: %s\n", Escaped(doc->kindLabel).c_str());
    std::printf("title: %s\n", Escaped(doc->title).c_str());
    std::printf("author: %s\n", Escaped(doc->author).c_str());
    std::printf("date: %s\n", Escaped(Field(*doc, 2)).c_str());
    std::printf("subjects: %s\n", Escaped(Field(*doc, 5)).c_str());
    std::printf("creator: %s\n", Escaped(Field(*doc, 7)).c_str());
    std::printf("producer: %s\n", Escaped(Field(*doc, 8)).c_str());
    const size_t pages = doc->pageSizes.size();
    std::printf("pages: %zu\n", pages);
    for (size_t i = 0; i < pages; ++i)
        std::printf("page %zu: %s x %s\n", i + 1, InspectPoints(doc->pageSizes[i].width).c_str(),
                    InspectPoints(doc->pageSizes[i].height).c_str());
    // The total is printed first, so a reader of the output knows how many `outline` lines follow.
    std::printf("outline: %d\n", CountOutline(doc->outline));
    int k = 0;
    PrintOutline(doc->outline, 0, k);
    // Allocated once and reused for every page.
    std::vector<PageLink> links;
    std::vector<ImageQuad> images;
    for (size_t i = 0; i < pages; ++i) {
        doc->GetPageLinks(static_cast<int>(i), links);
        std::printf("page %zu links: %zu\n", i + 1, links.size());
        for (const PageLink& l : links) {
            const std::string target =
                l.targetPage >= 0 ? "page " + Target(l.targetPage, l.targetY) : "uri " + Escaped(l.uri);
            std::printf("page %zu link: %s %s %s %s %s\n", i + 1, InspectPoints(l.left).c_str(),
                        InspectPoints(l.top).c_str(), InspectPoints(l.right).c_str(), InspectPoints(l.bottom).c_str(),
                        target.c_str());
        }
        doc->GetPageImages(static_cast<int>(i), images);
        std::printf("page %zu images: %zu\n", i + 1, images.size());
    }
    // The text of every page is read in any case to count characters, but it is kept only with
    // --text.
    const bool showText = in.Flag(L"--text");
    std::vector<std::wstring> texts;
    size_t chars = 0;
    PageText text;
    for (size_t i = 0; i < pages; ++i) {
        doc->GetPageText(static_cast<int>(i), text);
        chars += text.text.size();
        if (showText) texts.push_back(std::move(text.text));
    }
    std::printf("text-chars: %zu\n", chars);
    // Without --text, texts is empty and nothing is printed here.
    for (size_t i = 0; i < texts.size(); ++i) std::printf("page %zu text: %s\n", i + 1, Escaped(texts[i]).c_str());
}

// Order 21 runs after the file-layer lines (20) and before the clean-copy and render lines (25).
InspectSection section(21, InspectPdfDocument);

} // namespace
