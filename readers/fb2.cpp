// Fb2: opening (the tree, metadata, chapters and outline), picture bytes and the cover.
#include "readers/fb2.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "comic/archive.h"
#include "markup/textutil.h"
#include "readers/convert.h"
#include "settings/language.h"

namespace {

bool HasName(const XNode& node, const wchar_t* name) { return node.name == name; }

// The non-empty name parts of an FB2 author joined by spaces, else the nickname.
std::wstring AuthorName(const XNode& author) {
    // Example: first name "Anna", no middle name and last name "Berg" give "Anna Berg"; empty
    // parts add no extra space.
    std::wstring name;
    for (const wchar_t* part : {L"first-name", L"middle-name", L"last-name"}) {
        const XNode* p = author.Child(part);
        if (!p) continue;
        std::wstring text = p->Text();
        if (text.empty()) continue;
        if (!name.empty()) name += L' ';
        name += text;
    }
    // The nickname is used only when no name part has text.
    if (name.empty())
        if (const XNode* nick = author.Child(L"nickname")) name = nick->Text();
    return name;
}

void ReadTitleInfo(Book& book, const XNode& info) {
    bool haveTitle = false;
    for (const XNode& c : info.children) {
        // Text nodes have an empty name and are skipped.
        if (c.name.empty()) continue;
        if (HasName(c, L"book-title")) {
            // Only the first book-title counts; later ones are ignored.
            if (!haveTitle) book.title = c.Text();
            haveTitle = true;
        } else if (HasName(c, L"author")) {
            std::wstring name = AuthorName(c);
            if (name.empty()) continue;
            // Several authors are joined with ", " in document order.
            if (!book.authors.empty()) book.authors += L", ";
            book.authors += name;
        } else if (HasName(c, L"sequence")) {
            std::wstring name = c.Attribute(L"name");
            if (name.empty()) continue;
            std::wstring number = c.Attribute(L"number");
            // Example: name "Saga" with number "2" is stored as "Saga #2"; a sequence without a
            // name is skipped.
            if (!number.empty()) name += L" #" + number;
            AddMetadata(book.metadata, MetaSeries, name);
        } else if (HasName(c, L"genre")) {
            AddMetadata(book.metadata, MetaSubjects, c.Text());
        } else if (HasName(c, L"date")) {
            AddMetadata(book.metadata, MetaDate, c.Text());
        } else if (HasName(c, L"lang")) {
            AddMetadata(book.metadata, MetaLanguage, c.Text());
        } else if (HasName(c, L"annotation")) {
            AddMetadata(book.metadata, MetaDescription, c.Text());
        }
    }
}

void ReadPublishInfo(Book& book, const XNode& info) {
    if (const XNode* p = info.Child(L"publisher")) AddMetadata(book.metadata, MetaPublisher, p->Text());
    if (const XNode* p = info.Child(L"isbn")) AddMetadata(book.metadata, MetaIsbn, p->Text());
    // ReadTitleInfo runs first, so a title-info date wins and the publish-info year is added only
    // when no date is there yet.
    if (const XNode* p = info.Child(L"year")) {
        std::wstring year = p->Text();
        bool haveDate = false;
        for (const MetadataItem& m : book.metadata) haveDate = haveDate || m.field == MetaDate;
        if (!year.empty() && !haveDate) AddMetadata(book.metadata, MetaDate, year);
    }
}

// The id the coverpage's image names (its "#" removed), or empty.
std::wstring CoverReference(const XNode& titleInfo) {
    std::wstring href;
    if (const XNode* coverpage = titleInfo.Child(L"coverpage"))
        if (const XNode* image = coverpage->Find(L"image")) href = image->Attribute(L"href");
    // An internal reference "#cover.jpg" becomes the binary id "cover.jpg"; other hrefs are kept
    // as they are.
    if (!href.empty() && href[0] == L'#') href.erase(0, 1);
    return href;
}

// Counts a section below the outline's depth limit and every section inside it.
void CountAll(const XNode& section, int& counter) {
    ++counter;
    for (const XNode& c : section.children)
        if (HasName(c, L"section")) CountAll(c, counter);
}

// Closes the handle on every return path of LoadFb2Xml.
struct FileHandle {
    HANDLE h;
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

} // namespace

bool LoadFb2Xml(const std::wstring& path, XNode& root, const wchar_t* keepTextIn, bool* cut) {
    if (cut) *cut = false;
    // The share flags let other programs read, write or delete the file while it is read here.
    FileHandle f{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    // Empty files and files over kFb2MaxBytes are refused before anything is allocated; the cap
    // also keeps the size within the DWORD that ReadFile takes.
    if (!GetFileSizeEx(f.h, &size) || size.QuadPart < 1 || size.QuadPart > static_cast<LONGLONG>(kFb2MaxBytes))
        return false;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    // A short read counts as failure.
    if (!ReadFile(f.h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size())
        return false;
    // The ZIP local file header signature marks a zipped FB2; the file is then reopened as an
    // archive.
    if (bytes.size() >= 5 && bytes.compare(0, 4, "PK\x03\x04", 4) == 0) {
        // The raw archive bytes are released before the entry is extracted, so both are not held
        // at once.
        bytes.clear();
        bytes.shrink_to_fit();
        ZipReader archive;
        if (!archive.Open(path)) return false;
        const ZipEntry* found = nullptr;
        for (const ZipEntry& e : archive.entries) {
            std::wstring lower = AsciiLower(e.name);
            // The first entry whose name, in any case, ends in ".fb2" with at least one character
            // before it.
            if (lower.size() >= 5 && lower.compare(lower.size() - 4, 4, L".fb2") == 0) {
                found = &e;
                break;
            }
        }
        // The book inside may be no larger than a plain file; a longer entry gives its first bytes.
        if (!found || !archive.ExtractEntry(*found, bytes, kFb2MaxBytes)) return false;
    }
    // The whole document is limited to kMaxDocumentElements, and the description alone to
    // kMaxChapterElements.
    MarkupBounds bounds;
    bounds.maxElements = kMaxDocumentElements;
    bounds.keepTextIn = keepTextIn;
    bounds.boundedIn = L"description";
    bounds.maxElementsIn = kMaxChapterElements;
    return ParseMarkupBytesWithin(std::move(bytes), root, bounds, cut);
}

Fb2::~Fb2() {
    // The package archive is closed before the tree is destroyed.
    zip.Close();
    DestroyXNode(document);
}

bool Fb2::Open(const std::wstring& path) {
    try {
        return OpenTree(path, false);
    } catch (...) {
        // Out of memory: no book. The half-built state is only ever destroyed.
        return false;
    }
}

// Unlike Open, this lets exceptions reach the caller; GetFb2Cover catches them.
bool Fb2::OpenForCover(const std::wstring& path) { return OpenTree(path, true); }

bool Fb2::OpenTree(const std::wstring& path, bool forCover) {
    // An FB3 package is tried first; when that fails, the file is read as a plain or zipped FB2.
    const bool fb3 = OpenFb3(path);
    // The cover of an FB2 needs no text but the binaries': the tree is the same without the rest.
    const bool coverOnly = forCover && !fb3;
    if (!fb3) {
        // Closes whatever the failed FB3 attempt left open.
        zip.Close();
        // For a cover, only binary elements keep their text, which keeps the tree small.
        if (!LoadFb2Xml(path, document, coverOnly ? L"binary" : nullptr, &documentCut)) return false;
    }
    fictionBook = document.Find(L"FictionBook");
    if (!fictionBook) return false;
    kindLabel = fb3 ? L"FB3" : L"FB2";
    if (coverOnly) {
        if (const XNode* titleInfo = fictionBook->Find(L"title-info"))
            if (std::wstring href = CoverReference(*titleInfo); !href.empty()) coverHref = std::move(href);
        bool body = false;
        for (const XNode& c : fictionBook->children) {
            // Binaries are indexed by id; a later binary with the same id replaces an earlier one.
            if (HasName(c, L"binary")) binaries[c.Attribute(L"id")] = &c;
            body = body || HasName(c, L"body");
        }
        // Open succeeds exactly when there is a body (every body gives at least one chapter).
        return body;
    }

    if (const XNode* titleInfo = fictionBook->Find(L"title-info")) {
        ReadTitleInfo(*this, *titleInfo);
        if (const XNode* publishInfo = fictionBook->Find(L"publish-info")) ReadPublishInfo(*this, *publishInfo);
        // An FB3 package has named its cover already; a coverpage image replaces it.
        if (std::wstring href = CoverReference(*titleInfo); !href.empty()) coverHref = std::move(href);
    }

    for (const XNode& c : fictionBook->children)
        if (HasName(c, L"binary")) binaries[c.Attribute(L"id")] = &c;

    // The first body without a name attribute is the main body and is split into sections and
    // runs; every other body, including further unnamed ones, is one whole chapter.
    bool haveMain = false;
    for (const XNode& body : fictionBook->children) {
        if (!HasName(body, L"body")) continue;
        if (!haveMain && body.Attribute(L"name").empty()) {
            haveMain = true;
            AddMainBodyChapters(body);
        } else {
            chapters.push_back(Fb2Chapter{&body, &body, false});
        }
    }
    // A book without any body has no chapters and fails to open.
    if (chapters.empty()) return false;

    // Titles, section numbers and the outline are built in one pass over the chapters, numbering
    // untitled-id sections in the same order that LoadChapter's conversion does.
    chapterTitles.assign(chapters.size(), std::wstring());
    int counter = 0;
    firstSection.assign(chapters.size(), 0);
    for (size_t i = 0; i < chapters.size(); ++i) {
        const int index = static_cast<int>(i);
        const Fb2Chapter& c = chapters[i];
        // Example: if chapter 0 is a section holding two sections, none with an id, it numbers
        // fb2s0 to fb2s2, and chapter 1 starts at 3.
        firstSection[i] = counter;
        if (c.IsRun()) {
            // Untitled, as an untitled section is; its sections, if any lie deeper, are not numbered.
            for (size_t k = c.first; k < c.first + c.count; ++k) RegisterAnchors(c.body->children[k], index);
            continue;
        }
        RegisterAnchors(*c.node, index);
        // A section chapter takes its title from its own title element and adds its outline
        // entries, nested sections included.
        if (c.node != c.body) {
            if (const XNode* t = c.node->Child(L"title")) chapterTitles[i] = t->Text();
            BuildSectionOutline(*c.node, index, outline, 0, counter);
            continue;
        }
        // A whole body is titled by its title element, else "Notes" for a notes body, else its
        // name attribute.
        const std::wstring name = c.body->Attribute(L"name");
        if (const XNode* t = c.body->Child(L"title")) chapterTitles[i] = t->Text();
        else if (name == L"notes") chapterTitles[i] = Translate(L"Anmerkungen", L"Notes");
        else chapterTitles[i] = name;
        // A named body becomes one outline entry when it has a title; an unnamed body contributes
        // its top-level sections instead.
        if (!name.empty()) {
            if (!chapterTitles[i].empty()) {
                OutlineItem entry;
                entry.title = chapterTitles[i];
                entry.target = index;
                outline.push_back(std::move(entry));
            }
        } else {
            for (const XNode& s : c.body->children)
                if (HasName(s, L"section")) BuildSectionOutline(s, index, outline, 0, counter);
        }
    }
    return true;
}

size_t Fb2LeadingChildren(const XNode& body) {
    size_t i = 0;
    // Stops at the first named element that is not image, title or epigraph; those three may
    // repeat in any order, and text between them counts too.
    while (i < body.children.size()) {
        const XNode& c = body.children[i];
        if (!c.name.empty() && !HasName(c, L"image") && !HasName(c, L"title") && !HasName(c, L"epigraph")) break;
        ++i;
    }
    return i;
}

void Fb2::AddMainBodyChapters(const XNode& body) {
    const auto& children = body.children;
    // A main body with no section at all is one whole-body chapter.
    if (std::none_of(children.begin(), children.end(), [](const XNode& c) { return HasName(c, L"section"); })) {
        chapters.push_back(Fb2Chapter{&body, &body, false});
        return;
    }
    // After the leading image, title and epigraphs: each section, and each run of other elements between
    // them, in document order. Text between elements is no block and starts no run.
    bool leading = true;
    // runStart equal to children.size() means no run is open.
    size_t runStart = children.size();
    auto endRun = [&](size_t end) {
        // Closes the open run at index end; with no run open it does nothing.
        if (runStart >= end) return;
        chapters.push_back(Fb2Chapter{&body, &body, leading, runStart, end - runStart});
        leading = false;
        runStart = children.size();
    };
    // Example: children title, section A, p, p, section B, p give section A (leading), a run of 2
    // from index 2, section B, and a run of 1 from index 5.
    for (size_t i = Fb2LeadingChildren(body); i < children.size(); ++i) {
        const XNode& c = children[i];
        // Text nodes neither start nor end a run.
        if (c.name.empty()) continue;
        if (HasName(c, L"section")) {
            endRun(i);
            chapters.push_back(Fb2Chapter{&c, &body, leading});
            leading = false;
        } else if (runStart == children.size()) {
            runStart = i;
        }
    }
    endRun(children.size());
}

void Fb2::RegisterAnchors(const XNode& node, int chapter) {
    // Text nodes carry no attributes or children and are skipped.
    if (node.name.empty()) return;
    if (const std::wstring* id = node.FindAttribute(L"id"); id && !id->empty()) anchorChapters.emplace(*id, chapter);
    for (const XNode& c : node.children) RegisterAnchors(c, chapter);
}

void Fb2::BuildSectionOutline(const XNode& section, int chapter, std::vector<OutlineItem>& out, int depth,
                              int& counter) {
    OutlineItem entry;
    if (const XNode* t = section.Child(L"title")) entry.title = t->Text();
    entry.target = chapter;
    entry.anchor = section.Attribute(L"id");
    // A section without an id gets "fb2s" and the running counter, the same name ConvertSection
    // gives it, so outline anchors match the converted chapter.
    if (entry.anchor.empty()) entry.anchor = L"fb2s" + std::to_wstring(counter);
    ++counter;
    for (const XNode& c : section.children) {
        if (!HasName(c, L"section")) continue;
        // Sections below depth 8 are still counted, so later numbers stay aligned, but they get no
        // outline entry.
        if (depth < 8) BuildSectionOutline(c, chapter, entry.children, depth + 1, counter);
        else CountAll(c, counter);
    }
    // An untitled section is replaced in the outline by its children, lifted one level up.
    if (!entry.title.empty()) {
        out.push_back(std::move(entry));
    } else {
        for (OutlineItem& child : entry.children) out.push_back(std::move(child));
    }
}

bool Fb2::ReadImage(const std::wstring& href, std::string& bytes, uint64_t cap) {
    bytes.clear();
    // Package entries are tried first; an index past the entry list is treated as absent.
    if (auto it = lowerEntryIndex.find(href); it != lowerEntryIndex.end() && it->second < zip.entries.size())
        return zip.ExtractEntry(zip.entries[it->second], bytes, std::min(cap, kFb3PartMaxBytes));
    if (auto it = binaries.find(href); it != binaries.end()) {
        std::wstring text;
        // A binary's text is its Base64 content, decoded into bytes.
        it->second->AppendText(text);
        return Base64Decode(text, bytes);
    }
    return false;
}

bool GetFb2Cover(const std::wstring& path, std::string& bytes) {
    try {
        Fb2 book;
        if (!book.OpenForCover(path)) return false;
        std::string out;
        bool ok = false;
        // Fallbacks in order: the cover reference, the first binary in id order whose content-type
        // contains "image", then the first package entry in name order that IsComicPageName
        // accepts.
        if (!book.coverHref.empty() && book.ReadImage(book.coverHref, out)) {
            ok = true;
        } else if (auto pic = std::find_if(book.binaries.begin(), book.binaries.end(),
                                           [](const auto& b) {
                                               const std::wstring* type = b.second->FindAttribute(L"content-type");
                                               // Five is the length of "image", so shorter types
                                               // are rejected without a search.
                                               return type && type->size() >= 5 && type->find(L"image") != std::wstring::npos;
                                           });
                   pic != book.binaries.end()) {
            ok = book.ReadImage(pic->first, out);
        } else {
            for (const auto& [name, index] : book.lowerEntryIndex) {
                if (!IsComicPageName(name)) continue;
                ok = book.ReadImage(name, out);
                break;
            }
        }
        // bytes is only changed when a picture was read.
        if (ok) bytes = std::move(out);
        return ok;
    } catch (...) {
        return false;
    }
}
