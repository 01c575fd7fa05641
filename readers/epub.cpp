// Epub: the package (entry indexes, container, package document), metadata, manifest and spine.
#include "readers/epub.h"

#include <cwctype>
#include <new>
#include <utility>

#include "markup/decode.h"
#include "markup/parser.h"
#include "markup/textutil.h"
#include "readers/convert.h"

namespace {

// One manifest item as OpenPackage keeps it under its id: the href resolved against the package
// document's path, the media type with A-Z lower-cased, and the properties as written.
struct ManifestItem {
    std::wstring path;
    std::wstring mediaType;
    std::wstring properties;
};

// A case-sensitive substring test, so a part such as "nav" is found anywhere in the text, not only
// as a whole word.
bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// The ISBN of an identifier element, or empty when it is none.
std::wstring IsbnOf(const XNode& identifier) {
    const std::wstring text = identifier.Text();
    std::wstring low = text;
    for (wchar_t& c : low) c = static_cast<wchar_t>(std::towlower(c));
    // isbnChars stays true only when the text is non-empty and every character is a digit, a
    // hyphen, X or x.
    bool isbnChars = !text.empty();
    for (wchar_t c : text)
        if (!(c >= L'0' && c <= L'9') && c != L'-' && c != L'X' && c != L'x') isbnChars = false;
    // The identifier counts as an ISBN when its text mentions "isbn" in any case, its scheme is
    // exactly "ISBN", or it has at least 10 characters that are all ISBN characters;
    // "0-00-000000-0" passes by the last test alone.
    const bool isbn = Contains(low, L"isbn") || identifier.Attribute(L"scheme") == L"ISBN" ||
                      (isbnChars && text.size() >= 10);
    if (!isbn) return std::wstring();
    // A "urn:isbn:" prefix, matched in any case, is cut by its 9 characters from the original
    // text, so the rest keeps its case.
    return low.rfind(L"urn:isbn:", 0) == 0 ? text.substr(9) : text;
}

// The metadata element's children: title, creators, the cover id and the descriptive fields.
void ReadMetadata(Book& book, const XNode& metadata, std::wstring& coverId) {
    if (const XNode* title = metadata.Find(L"title")) book.title = title->Text();
    std::wstring series, seriesNumber;
    for (size_t i = 0; i < metadata.children.size(); ++i) {
        const XNode& c = metadata.children[i];
        if (c.name == L"creator") {
            const std::wstring name = c.Text();
            if (name.empty()) continue;
            // Creators are joined in document order with ", "; empty ones add nothing.
            if (!book.authors.empty()) book.authors += L", ";
            book.authors += name;
        } else if (c.name == L"meta") {
            const std::wstring name = c.Attribute(L"name");
            if (name == L"cover") coverId = c.Attribute(L"content");
            else if (name == L"calibre:series") series = c.Attribute(L"content");
            else if (name == L"calibre:series_index") seriesNumber = c.Attribute(L"content");
            // A collection name is taken only while no series is known, so the first one found
            // stands, though a later calibre:series meta still replaces it.
            if (c.Attribute(L"property") == L"belongs-to-collection" && series.empty()) {
                // The parser makes meta a void element, so the name written inside it follows it
                // as a text node.
                if (!c.children.empty()) series = c.Text();
                else if (i + 1 < metadata.children.size() && metadata.children[i + 1].name.empty())
                    series = metadata.children[i + 1].Text();
            }
        } else if (c.name == L"publisher") {
            AddMetadata(book.metadata, MetaPublisher, c.Text());
        } else if (c.name == L"date") {
            // Only the first 10 characters are kept, so a date written as YYYY-MM-DD followed by a
            // time keeps just its date part.
            AddMetadata(book.metadata, MetaDate, c.Text().substr(0, 10));
        } else if (c.name == L"language") {
            AddMetadata(book.metadata, MetaLanguage, c.Text());
        } else if (c.name == L"subject") {
            AddMetadata(book.metadata, MetaSubjects, c.Text());
        } else if (c.name == L"description") {
            AddMetadata(book.metadata, MetaDescription, c.Text());
        } else if (c.name == L"identifier") {
            const std::wstring isbn = IsbnOf(c);
            if (!isbn.empty()) AddMetadata(book.metadata, MetaIsbn, isbn);
        }
    }
    // A series "Name" with index "2" gives "Name #2"; an index without a series is dropped.
    if (!series.empty()) AddMetadata(book.metadata, MetaSeries, seriesNumber.empty() ? series : series + L" #" + seriesNumber);
}

} // namespace

Epub::~Epub() { zip.Close(); }

bool Epub::ReadEntry(const std::wstring& name, std::string& bytes, uint64_t cap) {
    auto found = entryIndex.find(name);
    if (found == entryIndex.end()) {
        found = lowerEntryIndex.find(AsciiLower(name));
        if (found == lowerEntryIndex.end()) return false;
    }
    // An index beyond the current entry list gives false instead of reading out of range.
    if (found->second >= zip.entries.size()) return false;
    return zip.ExtractEntry(zip.entries[found->second], bytes, cap);
}

bool Epub::ReadMarkupEntry(const std::wstring& name, uint64_t cap, XNode& root, size_t maxElements,
                           bool* cut) {
    if (cut) *cut = false;
    std::string bytes;
    if (!ReadEntry(name, bytes, cap)) return false;
    std::wstring text = DecodeMarkupBytes(bytes);
    // Swapping with an empty string frees the raw bytes, so they are not held while the parse tree
    // is built.
    std::string().swap(bytes);
    return ParseMarkupWithin(text, root, maxElements, cut);
}

bool Epub::Open(const std::wstring& path) {
    try {
        if (OpenPackage(path)) return true;
    } catch (...) {
        // Out of memory while reading: no book. The half-built state is only ever destroyed.
    }
    // Reached after a false return and after a caught exception alike, so a failed open leaves no
    // chapter titles.
    chapterTitles.clear();
    return false;
}

bool Epub::OpenPackage(const std::wstring& path) {
    if (!zip.Open(path)) return false;
    for (size_t i = 0; i < zip.entries.size(); ++i) {
        // A repeated name keeps its last entry, and names that differ only in A-Z case share one
        // lower-cased key, the last entry winning.
        entryIndex[zip.entries[i].name] = i;
        lowerEntryIndex[AsciiLower(zip.entries[i].name)] = i;
    }

    std::wstring opfPath;
    {
        XNode container;
        if (!ReadMarkupEntry(L"META-INF/container.xml", kEpubContainerMaxBytes, container)) return false;
        const XNode* rootfile = container.Find(L"rootfile");
        if (!rootfile) return false;
        // The first rootfile found names the package document; its full-path is used as a package
        // path.
        opfPath = rootfile->Attribute(L"full-path");
    }
    XNode opf;
    if (!ReadMarkupEntry(opfPath, kEpubDocumentMaxBytes, opf)) return false;
    const XNode* package = opf.Find(L"package");
    if (!package) return false;
    kindLabel = L"EPUB";

    std::wstring coverId;
    if (const XNode* metadata = package->Child(L"metadata")) ReadMetadata(*this, *metadata, coverId);

    std::map<std::wstring, ManifestItem> manifest;
    std::wstring navPath, ncxPath;
    if (const XNode* list = package->Child(L"manifest")) {
        for (const XNode& item : list->children) {
            if (item.name != L"item") continue;
            ManifestItem entry;
            entry.path = ResolveRelativePath(opfPath, item.Attribute(L"href"));
            entry.mediaType = AsciiLower(item.Attribute(L"media-type"));
            entry.properties = item.Attribute(L"properties");
            // Each later item with these properties replaces an earlier one, so the last nav and
            // the last cover-image item win.
            if (Contains(entry.properties, L"nav")) navPath = entry.path;
            if (Contains(entry.properties, L"cover-image")) coverPath = entry.path;
            manifest[item.Attribute(L"id")] = std::move(entry);
        }
    }
    // The cover id from the metadata is used only when no manifest item carries the cover-image
    // property.
    if (coverPath.empty() && !coverId.empty())
        if (auto it = manifest.find(coverId); it != manifest.end()) coverPath = it->second.path;

    if (const XNode* spine = package->Child(L"spine")) {
        const std::wstring toc = spine->Attribute(L"toc");
        if (!toc.empty())
            if (auto it = manifest.find(toc); it != manifest.end()) ncxPath = it->second.path;
        for (const XNode& itemref : spine->children) {
            if (itemref.name != L"itemref") continue;
            auto it = manifest.find(itemref.Attribute(L"idref"));
            if (it == manifest.end()) continue;
            const ManifestItem& item = it->second;
            // An item without a media type is kept; any other needs "html" or "xml" in its media
            // type.
            if (!item.mediaType.empty() && !Contains(item.mediaType, L"html") && !Contains(item.mediaType, L"xml"))
                continue;
            // Each path becomes one chapter, at its first itemref; later itemrefs for the same
            // path are skipped, so spineIndex and spinePaths stay one to one.
            if (spineIndex.count(item.path)) continue;
            spineIndex[item.path] = static_cast<int>(spinePaths.size());
            spinePaths.push_back(item.path);
        }
    }
    // Without a usable spine toc, the last manifest item of the NCX media type in id order is
    // taken.
    if (ncxPath.empty())
        for (const auto& [id, item] : manifest)
            if (item.mediaType == L"application/x-dtbncx+xml") ncxPath = item.path;
    // A package without one readable spine document is no usable book.
    if (spinePaths.empty()) return false;

    // The titles are sized to the spine first so the outline readers and TitlesFromOutline can
    // fill them by chapter index.
    chapterTitles.assign(spinePaths.size(), std::wstring());
    if (!navPath.empty()) ReadNavDocument(navPath);
    // The NCX is read only when the navigation document gave no outline.
    if (outline.empty() && !ncxPath.empty()) ReadNcx(ncxPath);
    TitlesFromOutline();
    return true;
}
