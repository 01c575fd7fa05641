#include "readers/htmlbook.h"

#include <new>
#include <utility>
#include <vector>

#include "markup/decode.h"
#include "markup/parser.h"
#include "markup/textutil.h"
#include "readers/chapterpictures.h"
#include "readers/convert.h"
#include "readers/css.h"
#include "readers/fileread.h"
#include "settings/language.h"

namespace {

// Pages with less visible text than this and more script than kScriptPageMinScript get a notice.
constexpr uint64_t kScriptPageMaxText = 120;
constexpr int64_t kScriptPageMinScript = 2000;

bool StartsWith(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

// Reads and parses a document (`cut` as ParseMarkupWithin tells); the bytes and the decoded text are
// released as soon as they are no longer needed, so that a large file does not hold three copies at once.
bool ReadDocument(const std::wstring& path, XNode& root, bool* cut = nullptr) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, kMaxHtmlDocumentBytes)) return false;
    std::wstring text = DecodeMarkupBytes(bytes);
    std::string().swap(bytes);
    return ParseMarkupWithin(text, root, kMaxChapterElements, cut);
}

// The first title element: a child of the document named title, or one inside a child.
const XNode* FindTitle(const XNode& root) {
    for (const XNode& child : root.children) {
        const XNode* title = child.name == L"title" ? &child : child.Find(L"title");
        if (title) return title;
    }
    return nullptr;
}

// Whether the last segment of a path names a DOS device (CON, NUL, COM1, CONIN$ ...), with or
// without an extension: opening one reads a console or a port instead of a file.
bool NamesDosDevice(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\:");
    std::wstring name = AsciiLower(path.substr(slash == std::wstring::npos ? 0 : slash + 1));
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && name.back() == L' ') name.pop_back();
    static const wchar_t* const kDevices[] = {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"};
    for (const wchar_t* d : kDevices)
        if (name == d) return true;
    return name.size() == 4 && (name.rfind(L"com", 0) == 0 || name.rfind(L"lpt", 0) == 0) && name[3] >= L'1' &&
           name[3] <= L'9';
}

} // namespace

HtmlBook::~HtmlBook() = default;

bool HtmlBook::Open(const std::wstring& path) {
    try {
        filePath = path;
        size_t sep = path.find_last_of(L"\\/");
        folder = sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1);
        XNode root;
        if (!ReadDocument(path, root)) return false;
        kindLabel = L"HTML";
        // The title is cleaned as a metadata value is: markup removed, white space folded.
        std::vector<MetadataItem> cleaned;
        if (const XNode* element = FindTitle(root)) AddMetadata(cleaned, MetaDescription, element->Text());
        title = cleaned.empty() ? path.substr(sep == std::wstring::npos ? 0 : sep + 1) : cleaned[0].value;
        chapterTitles.assign(1, title);
        return true;
    } catch (const std::bad_alloc&) {
        chapterTitles.clear();
        return false;
    }
}

bool HtmlBook::LoadChapter(int index, BookChapter& out) {
    out = BookChapter();
    if (index != 0) return false;
    try {
        XNode root;
        bool cut = false;
        if (!ReadDocument(filePath, root, &cut)) return false;
        std::wstring css;
        CollectStyleSheets(root, css);
        StyleSheet sheet;
        ParseStyleSheet(sheet, css);
        std::wstring().swap(css);

        ConvertContext context;
        context.linkResolver = [this](const std::wstring& href) { return MapLink(href); };
        ChapterPictures pictures;
        context.rawImageLoader = [this, &pictures](const std::wstring& source) {
            return pictures.Get(source, kMaxHtmlPictureBytes,
                                [this, &source](uint64_t cap) { return LoadResource(source, cap); });
        };
        context.styleSheet = &sheet;
        BookChapter chapter;
        ConvertHtmlBody(root, context, chapter, cut);

        if (CountBlockText(chapter.root) < kScriptPageMaxText && CountScriptText(root) > kScriptPageMinScript) {
            Span notice;
            notice.text = Translate(
                L"Diese Seite lädt ihren Inhalt per JavaScript und kann hier nicht angezeigt werden. Bitte im Browser "
                L"öffnen.",
                L"This page loads its content with JavaScript and cannot be shown here. Please open it in a browser.");
            Block paragraph;
            paragraph.spans.push_back(std::move(notice));
            chapter.root.children.insert(chapter.root.children.begin(), std::move(paragraph));
        }
        out = std::move(chapter);
        return true;
    } catch (const std::bad_alloc&) {
        out = BookChapter();
        return false;
    }
}

std::wstring HtmlBook::ChapterText(int index) {
    try {
        return Book::ChapterText(index);
    } catch (const std::bad_alloc&) {
        return std::wstring();
    }
}

std::wstring HtmlBook::ResolveFilePath(const std::wstring& href) const {
    std::wstring path = href.substr(0, href.find_first_of(L"?#"));
    if (StartsWith(path, L"file:///")) path.erase(0, 8);
    path = PercentDecode(path);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    // Never a network or device path: "\\host\share", "\\.\pipe\x", "\\?\C:\x", CON, COM1.png.
    // Opening one would make the UI thread contact a server named by the page.
    if (StartsWith(path, L"\\\\") || NamesDosDevice(path)) return std::wstring();
    if (path.size() > 1 && path[1] == L':') return path;
    return folder + path;
}

void HtmlBook::CollectStyleSheets(const XNode& node, std::wstring& css) const {
    // The document node, html and head elements are looked into, in document order; body and
    // everything else are not.
    ChapterStyleText sheets;
    WalkDescendants(
        node,
        [&](const XNode& child) {
            const std::wstring name = AsciiLower(child.name);
            if (name == L"link") {
                const std::wstring rel = AsciiLower(child.Attribute(L"rel"));
                if (rel.size() < 10 || rel.find(L"stylesheet") == std::wstring::npos) return true;
                const std::wstring href = child.Attribute(L"href");
                if (href.empty() || HasUrlScheme(href)) return true;
                const std::wstring path = ResolveFilePath(href);
                if (!path.empty()) sheets.Link(path);
            } else if (name == L"style" && !child.children.empty()) {
                sheets.Inline(child.children.front().text);
            }
            return true;
        },
        [](const XNode& child) {
            const std::wstring name = AsciiLower(child.name);
            return name == L"head" || name == L"html";
        });
    css += sheets.Join([](const std::wstring& path, std::wstring& text) {
        std::string bytes;
        if (!ReadWholeFile(path, bytes, kMaxHtmlStyleSheetBytes)) return false;
        text = DecodeMarkupBytes(bytes);
        return true;
    });
}

PictureRead HtmlBook::LoadResource(const std::wstring& source, uint64_t cap) const {
    if (source.empty()) return PictureRead();
    if (HasUrlScheme(source) && !StartsWith(source, L"file:///")) return PictureRead(); // no network access
    const std::wstring path = ResolveFilePath(source);
    if (path.empty()) return PictureRead();
    std::string bytes;
    bool larger = false;
    if (!ReadWholeFile(path, bytes, cap, &larger)) return larger ? PictureRead::Larger() : PictureRead();
    return SharedBytes(std::make_shared<const std::string>(std::move(bytes)));
}

std::wstring HtmlBook::MapLink(const std::wstring& href) const {
    if (!href.empty() && href[0] == L'#') return std::wstring(L"\x01" L"0#") + PercentDecode(href.substr(1));
    if (HasUrlScheme(href)) return href;
    return std::wstring();
}

int64_t CountScriptText(const XNode& node) {
    int64_t total = 0;
    std::vector<const XNode*> pending{&node};
    while (!pending.empty()) {
        const XNode* n = pending.back();
        pending.pop_back();
        for (const XNode& child : n->children) {
            if (AsciiLower(child.name) != L"script") {
                pending.push_back(&child);
                continue;
            }
            int64_t length = LeadingInt64(child.Attribute(L"x-length"));
            if (length > 0) total = length > INT64_MAX - total ? INT64_MAX : total + length;
        }
    }
    return total;
}
