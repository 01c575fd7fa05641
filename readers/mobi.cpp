/*
 * Opens Palm databases holding MOBI6, KF8, PalmDOC or PNRd books, decodes the whole text once and
 * divides it into chapters: sections cut at page breaks and long stretches for MOBI6 and plain
 * text, or skeleton parts with their fragments inserted for KF8. Link targets found in the text
 * and in the NCX index become anchors, stored per chapter with chapter-relative offsets, and the
 * NCX entries also build the nested outline and the chapter titles. OpenDatabase must run first;
 * LoadChapter, MapLink and LoadRawImage then read the state it leaves. Running out of memory while
 * opening, loading a chapter or searching for the cover gives false instead of an exception.
 */
#include "readers/mobi.h"

#include <algorithm>
#include <new>
#include <set>

#include "markup/decode.h"

namespace {

// A page break closer than this to the current section start starts no new section.
constexpr uint64_t kPageBreakDistance = 2048;
// A section longer than this is cut: each cut steps kSectionCutStep bytes on, then moves past the
// next "</p>", or line feed in plain text.
constexpr uint64_t kLongSection = 0x40000;
constexpr uint64_t kSectionCutStep = 0x30000;
constexpr uint32_t kMaxFlows = 4096;
constexpr size_t kMaxOutlineDepth = 16;
// KF8 assembly: the parts together hold at most twice the text, and the fragment insertions move at most this
// many bytes; a book past either is read as MOBI6.
constexpr uint64_t kMaxInsertionWork = uint64_t(1) << 30;

// The values of one tag, or null when the tag is absent or has fewer than atLeast values, so
// callers may index up to atLeast - 1 unchecked.
const std::vector<uint32_t>* Tag(const MobiIndexEntry& e, uint32_t tag, size_t atLeast) {
    auto it = e.tags.find(tag);
    if (it == e.tags.end() || it->second.size() < atLeast) return nullptr;
    return &it->second;
}

// Offset 5000 gives "p5000", the same form MapLink reads from "#p" links.
std::string AnchorId(uint64_t offset) { return "p" + std::to_string(offset); }

// Case-insensitive match of a lower-case ASCII word at pos.
bool MatchesFolded(const std::string& s, size_t pos, const char* word, size_t length) {
    // word must already be lower case: only the text side is folded.
    if (s.size() - pos < length) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = s[pos + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// The decimal number at the start of s after optional white space and a sign; 0 when there is none.
int64_t LeadingDecimal(const std::wstring& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t' || s[i] == L'\n' || s[i] == L'\r')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
    int64_t v = 0;
    // Each step is capped at INT32_MAX, so " -99999999999" yields -INT32_MAX without overflow.
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) v = std::min<int64_t>(v * 10 + (s[i] - L'0'), INT32_MAX);
    return negative ? -v : v;
}

bool IsHexDigit(char c, int& value) {
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    else return false;
    return true;
}

// Byte-by-byte widening, fit only for ASCII such as the anchor ids.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

} // namespace

// Example: "1V" is 1 * 32 + 31 = 63.
uint32_t ParseBase32(const std::wstring& text) {
    uint32_t value = 0;
    for (wchar_t c : text) {
        uint32_t digit;
        if (c >= L'0' && c <= L'9') digit = c - L'0';
        else if (c >= L'A' && c <= L'V') digit = c - L'A' + 10;
        else if (c >= L'a' && c <= L'v') digit = c - L'a' + 10;
        else break;
        value = value * 32 + digit;
    }
    return value;
}

// ---- opening ----

bool Mobi::OpenDatabase(bool& drmFlag) {
    // Cleared first so that only the encryption check can leave it true.
    drmFlag = false;
    database.RenewReadBudget();
    try {
        return OpenDatabaseUnguarded(drmFlag);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool Mobi::OpenDatabaseUnguarded(bool& drmFlag) {
    const std::string& tc = database.typeCreator;
    // PNRd books are PML converted to plain text and skip the MOBI header, so the title comes from
    // the database name read as code page 1252.
    if (tc == "PNRdPPrs") {
        plainText = true;
        if (!ReadPnrdText()) return false;
        // The database format's own label: these books carry no MOBI header.
        kindLabel = L"PDB";
        title = DecodeCodePage(database.name, 1252);
        SplitMobi6();
        return ChapterCount() > 0;
    }
    // TEXtREAd is read like BOOKMOBI but as plain text; any other type is refused.
    if (tc == "TEXtREAd")
        plainText = true;
    else if (tc != "BOOKMOBI")
        return false;

    if (!ParseMobiHeader(database.ReadRecord(0), 0, mainHeader)) return false;
    if (mainHeader.encryption != 0) {
        drmFlag = true;
        return false;
    }
    kindLabel = plainText ? L"PalmDOC" : L"MOBI";
    codePage = mainHeader.codePage;
    title = mainHeader.ExthString(503);
    if (title.empty()) title = mainHeader.fullName;

    // Every EXTH 100 record is decoded and joined with ", ", skipping those that decode empty.
    if (auto it = mainHeader.exth.find(100); it != mainHeader.exth.end()) {
        for (const std::string& raw : it->second) {
            const std::wstring name = DecodeCodePage(raw, mainHeader.codePage);
            if (name.empty()) continue;
            if (!authors.empty()) authors += L", ";
            authors += name;
        }
    }
    AddMetadata(metadata, MetaPublisher, mainHeader.ExthString(101));
    AddMetadata(metadata, MetaDescription, mainHeader.ExthString(103));
    AddMetadata(metadata, MetaIsbn, mainHeader.ExthString(104));
    if (auto it = mainHeader.exth.find(105); it != mainHeader.exth.end()) {
        for (const std::string& raw : it->second)
            AddMetadata(metadata, MetaSubjects, DecodeCodePage(raw, mainHeader.codePage));
    } else {
        AddMetadata(metadata, MetaSubjects, L"");
    }
    // Only the first ten characters of the date are kept.
    AddMetadata(metadata, MetaDate, mainHeader.ExthString(106).substr(0, 10));
    AddMetadata(metadata, MetaLanguage, mainHeader.ExthString(524));
    firstImageRecord = mainHeader.firstImageRecord;

    // A version 8 main header is itself the KF8 header. Otherwise EXTH 121 names the record of a
    // second header, accepted only when the record before it starts with "BOUNDARY" and the header
    // there parses with version 8 or later.
    if (mainHeader.version >= 8) {
        kf8Header = mainHeader;
        isKf8 = true;
    } else {
        const uint32_t b = mainHeader.ExthNumber(121);
        if (b >= 1 && b < uint32_t(database.RecordCount()) &&
            database.ReadRecord(int(b) - 1).compare(0, 8, "BOUNDARY") == 0 &&
            ParseMobiHeader(database.ReadRecord(int(b)), int(b), kf8Header) && kf8Header.version >= 8)
            isKf8 = true;
    }
    if (isKf8) {
        kindLabel = L"AZW3";
        codePage = kf8Header.codePage;
        if (ReadMobiText(database, kf8Header, text) && AssembleKf8()) return ChapterCount() > 0;
        // A damaged KF8 part: read the book as MOBI6.
        isKf8 = false;
        kindLabel = L"MOBI";
        codePage = mainHeader.codePage;
        text.clear();
        parts.clear();
        partStarts.clear();
        anchors.clear();
        flows.clear();
        fragments.clear();
        chapterTitles.clear();
        outline.clear();
    }
    if (!ReadMobiText(database, mainHeader, text)) return false;
    SplitMobi6();
    return ChapterCount() > 0;
}

// Plain characters are copied; a backslash starts a one-letter code. Unknown codes vanish, and a
// lone trailing backslash ends the output.
std::string ConvertPml(const std::string& pml) {
    std::string out;
    const size_t n = pml.size();
    size_t i = 0;
    while (i < n) {
        const char c = pml[i];
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= n) break;
        const char code = pml[i + 1];
        i += 2;
        switch (code) {
        case '\\':
            out.push_back('\\');
            break;
        case 'p':
        case 'x':
            out.push_back('\n');
            break;
        case 'a':
        // \a takes up to three digits in base 10, \U up to four hex digits; only values 32 to 255
        // are written, as one byte, so "\a065" writes byte 65.
        case 'U': {
            const int base = code == 'a' ? 10 : 16;
            const int digits = code == 'a' ? 3 : 4;
            unsigned value = 0;
            int d = 0;
            for (int k = 0; k < digits && i < n && IsHexDigit(pml[i], d); ++k, ++i) value = value * base + d;
            if (value >= 32 && value <= 255) out.push_back(static_cast<char>(value));
            break;
        }
        // \X drops the character after it.
        case 'X':
            if (i < n) ++i;
            break;
        case 'm':
        case 'q':
        case 'Q':
        case 'w':
        case 'T':
        case 'S':
            // An argument follows only after "=" (or "d" for \S): everything through the second
            // double quote is skipped, and an unclosed quote ends the conversion with the text so
            // far.
            if (i < n && (pml[i] == '=' || (code == 'S' && pml[i] == 'd'))) {
                const size_t first = pml.find('"', i);
                const size_t second = first == std::string::npos ? first : pml.find('"', first + 1);
                if (second == std::string::npos) return out;
                i = second + 1;
                if (code == 'w') out += "\n~~~~~~~~~~\n";
            }
            break;
        default:
            break;
        }
    }
    return out;
}

bool Mobi::ReadPnrdText() {
    const std::string rec0 = database.ReadRecord(0);
    // Record 0 must be exactly 116 bytes with 2 in its first 16-bit field; the field at byte 8
    // counts the text records.
    if (rec0.size() != 116 || ReadBigEndian16(rec0, 0) != 2) return false;
    const int n = ReadBigEndian16(rec0, 8);
    std::string buffer;
    for (int i = 1; i <= n && i < database.RecordCount(); ++i) {
        std::string rec = database.ReadRecord(i);
        // Each record is XORed byte by byte with 0xA5 before decompression appends it; reading
        // stops once buffer passes kMobiMaxTextSize.
        for (char& c : rec) c = static_cast<char>(c ^ 0xA5);
        DecompressPalmDoc(rec, buffer);
        if (buffer.size() > kMobiMaxTextSize) break;
    }
    text = ConvertPml(buffer);
    return !text.empty();
}

void Mobi::SplitMobi6() {
    const uint64_t size = text.size();
    std::vector<uint64_t> starts{0};
    if (!plainText) {
        // Found by the colon of "mbp:", far rarer in a book than the "<" of every tag.
        static const char kBreak[] = "<mbp:pagebreak";
        // The search starts at index 4, so colon - 4 cannot underflow; the match is
        // case-insensitive.
        for (size_t colon = text.find(':', 4); colon != std::string::npos; colon = text.find(':', colon + 1)) {
            const size_t c = colon - 4;
            if (MatchesFolded(text, c, kBreak, sizeof kBreak - 1) && c - starts.back() >= kPageBreakDistance)
                starts.push_back(c);
        }
    }
    std::vector<uint64_t> recorded;
    for (size_t k = 0; k < starts.size(); ++k) {
        uint64_t s = starts[k];
        const uint64_t e = k + 1 < starts.size() ? starts[k + 1] : size;
        recorded.push_back(s);
        // Example: for a section [0, 600000), s moves to 196608 and past the next "</p>", say at
        // 196700, so a cut lands at 196704; another cut lands near 393400, then about 206600 bytes
        // remain and the loop stops. A boundary at or past the section end cuts nothing.
        while (e - s > kLongSection) {
            s += kSectionCutStep;
            const size_t at = plainText ? text.find('\n', s) : text.find("</p>", s);
            if (at == std::string::npos || at >= e) break;
            s = at + (plainText ? 1 : 4);
            recorded.push_back(s);
        }
    }
    sections.clear();
    for (size_t k = 0; k < recorded.size(); ++k)
        sections.push_back({recorded[k], k + 1 < recorded.size() ? recorded[k + 1] : size});
    // These fix ChapterCount and give each section an empty anchor list; plain text needs nothing
    // more.
    chapterTitles.assign(sections.size(), std::wstring());
    anchors.assign(sections.size(), {});
    if (plainText) return;

    std::set<uint64_t> targets;
    // Found by their "=", rarer than the "f" a search for the whole word stops at.
    static const char kFilepos[] = "filepos=";
    constexpr size_t kName = sizeof kFilepos - 2;
    // Each "=" from index 7 on is checked for "filepos" before it; quotes after it are skipped and
    // a digit must follow. The value is capped at the text size, and only offsets inside the text
    // become targets.
    for (size_t equals = text.find('=', kName); equals != std::string::npos; equals = text.find('=', equals + 1)) {
        if (text.compare(equals - kName, kName, kFilepos, kName) != 0) continue;
        size_t p = equals + 1;
        while (p < size && (text[p] == '"' || text[p] == '\'')) ++p;
        if (p >= size || text[p] < '0' || text[p] > '9') continue;
        uint64_t v = 0;
        for (; p < size && text[p] >= '0' && text[p] <= '9'; ++p) v = std::min<uint64_t>(v * 10 + (text[p] - '0'), size);
        if (v < size) targets.insert(v);
    }
    std::vector<MobiIndexEntry> entries;
    std::map<uint32_t, std::wstring> cncx;
    // A missing or unreadable NCX index leaves entries empty, so there is no outline.
    if (mainHeader.ncxIndexRecord != -1 && ReadMobiIndex(database, mainHeader.ncxIndexRecord, codePage, entries, cncx))
        for (const MobiIndexEntry& e : entries)
            if (const auto* pos = Tag(e, 1, 1); pos && (*pos)[0] < size) targets.insert((*pos)[0]);
    // The set yields each target once, ascending, so every anchor list is ascending as
    // InsertAnchors needs.
    for (uint64_t t : targets) AddAnchor(t, AnchorId(t));
    BuildOutline(entries, cncx, false);
}

bool Mobi::AssembleKf8() {
    const int base = kf8Header.baseRecord;
    const uint64_t size = text.size();
    // FDST entries that run past the record read as 0; a range is kept only when ordered and
    // inside the text.
    if (kf8Header.fdstRecord != -1) {
        const std::string fdst = database.ReadRecord(int(int64_t(kf8Header.fdstRecord) + base));
        if (fdst.size() >= 12 && fdst.compare(0, 4, "FDST") == 0) {
            const uint32_t count = std::min(ReadBigEndian32(fdst, 8), kMaxFlows);
            for (uint32_t j = 0; j < count; ++j) {
                const uint64_t at = 12 + 8 * uint64_t(j);
                const uint32_t start = at + 4 <= fdst.size() ? ReadBigEndian32(fdst, size_t(at)) : 0;
                const uint32_t end = at + 8 <= fdst.size() ? ReadBigEndian32(fdst, size_t(at) + 4) : 0;
                if (end >= start && end <= size) flows.push_back({start, end});
            }
        }
    }
    // Without both indexes the caller falls back to MOBI6.
    if (kf8Header.skeletonIndexRecord == -1 || kf8Header.fragmentIndexRecord == -1) return false;
    std::vector<MobiIndexEntry> skeletons, fragmentEntries;
    std::map<uint32_t, std::wstring> unused;
    if (!ReadMobiIndex(database, int(int64_t(kf8Header.skeletonIndexRecord) + base), codePage, skeletons, unused) ||
        !ReadMobiIndex(database, int(int64_t(kf8Header.fragmentIndexRecord) + base), codePage, fragmentEntries,
                       unused))
        return false;
    // A fragment's name is its decimal insert position, capped at 2^40; tag 6 value 1 is its
    // length.
    for (const MobiIndexEntry& e : fragmentEntries) {
        const auto* t6 = Tag(e, 6, 2);
        if (!t6) return false;
        uint64_t insert = 0;
        for (size_t i = 0; i < e.name.size() && e.name[i] >= '0' && e.name[i] <= '9'; ++i)
            insert = std::min<uint64_t>(insert * 10 + (e.name[i] - '0'), uint64_t(1) << 40);
        fragments.push_back({insert, (*t6)[1]});
    }

    // f runs across all skeletons: each takes the next count fragments in index order, whose bytes
    // follow the skeleton's in the text, where c walks.
    size_t f = 0;
    uint64_t assembled = 0, moved = 0;
    for (const MobiIndexEntry& e : skeletons) {
        const auto* t1 = Tag(e, 1, 1);
        const auto* t6 = Tag(e, 6, 2);
        if (!t1 || !t6) return false;
        const uint64_t count = (*t1)[0], start = (*t6)[0], length = (*t6)[1];
        if (start + length > size) return false;
        std::string part = text.substr(size_t(start), size_t(length));
        uint64_t c = start + length;
        for (uint64_t k = 0; k < count && f < fragments.size(); ++k, ++f) {
            const Fragment& frag = fragments[f];
            if (c + frag.length > size) return false;
            // Example: a skeleton at 1000 of length 200 and a fragment at 1150 of length 50 copy
            // text[1200, 1250) into the part at 150, counting the 50 bytes after that point as
            // moved.
            uint64_t pos = frag.insertPosition >= start ? frag.insertPosition - start : 0;
            pos = std::min<uint64_t>(pos, part.size());
            moved += part.size() - pos;
            if (moved > kMaxInsertionWork) return false;
            part.insert(size_t(pos), text, size_t(c), size_t(frag.length));
            c += frag.length;
        }
        assembled += part.size();
        if (assembled > 2 * size + 4096) return false;
        // partStarts keeps each skeleton's text offset for SectionOfOffset and AddAnchor.
        partStarts.push_back(start);
        parts.push_back(std::move(part));
    }
    if (parts.empty()) return false;
    chapterTitles.assign(parts.size(), std::wstring());
    anchors.assign(parts.size(), {});

    std::set<uint64_t> targets;
    // Up to 32 bytes after the prefix are decoded as UTF-8 and "X:off:Y" read in base 32; the
    // target is fragment X's insert position plus Y.
    static const char kPos[] = "kindle:pos:fid:";
    for (const std::string& part : parts) {
        for (size_t at = part.find(kPos); at != std::string::npos; at = part.find(kPos, at + 1)) {
            const size_t from = at + sizeof kPos - 1;
            const std::wstring rest = DecodeCodePage(part.substr(from, 32), 65001);
            const size_t off = rest.find(L":off:");
            if (off == std::wstring::npos) continue;
            const uint32_t fid = ParseBase32(rest.substr(0, off));
            const uint32_t offset = ParseBase32(rest.substr(off + 5));
            if (fid < fragments.size()) targets.insert(fragments[fid].insertPosition + offset);
        }
    }
    std::vector<MobiIndexEntry> entries;
    std::map<uint32_t, std::wstring> cncx;
    if (kf8Header.ncxIndexRecord != -1 &&
        ReadMobiIndex(database, int(int64_t(kf8Header.ncxIndexRecord) + base), codePage, entries, cncx))
        for (const MobiIndexEntry& e : entries)
            if (const auto* t6 = Tag(e, 6, 2); t6 && (*t6)[0] < fragments.size())
                targets.insert(fragments[(*t6)[0]].insertPosition + (*t6)[1]);
    for (uint64_t t : targets) AddAnchor(t, AnchorId(t));
    BuildOutline(entries, cncx, true);
    return true;
}

namespace {

// The NCX entries in the order the outline reads them, each with its level. Entries that name their parent
// (tag 21) are stored level by level, as Kindle tools write them: they are read depth first from the roots, a
// child at its parent's level + 1. Otherwise the index order with the levels of tag 4.
std::vector<std::pair<const MobiIndexEntry*, int64_t>> OutlineOrder(const std::vector<MobiIndexEntry>& entries) {
    std::vector<std::pair<const MobiIndexEntry*, int64_t>> order;
    order.reserve(entries.size());
    const size_t n = entries.size();
    bool parents = false;
    for (const MobiIndexEntry& e : entries) parents = parents || Tag(e, 21, 1);
    if (!parents) {
        for (const MobiIndexEntry& e : entries) {
            const auto* t4 = Tag(e, 4, 1);
            order.emplace_back(&e, t4 ? int64_t((*t4)[0]) : 0);
        }
        return order;
    }
    // A parent precedes its children; any other parent link is ignored and the entry is a root.
    std::vector<std::vector<size_t>> children(n);
    std::vector<size_t> roots;
    for (size_t i = 0; i < n; ++i) {
        const auto* t21 = Tag(entries[i], 21, 1);
        // Only a parent with a lower index is linked, so self or forward links make roots and no
        // cycle can form.
        if (t21 && (*t21)[0] < i) children[(*t21)[0]].push_back(i);
        else roots.push_back(i);
    }
    std::vector<std::pair<size_t, int64_t>> stack;
    // Roots and children are pushed in reverse so they pop in index order. Example: roots 0 and 3,
    // with 1 and 2 under 0, give 0 at level 0, 1 and 2 at level 1, then 3 at level 0.
    for (auto r = roots.rbegin(); r != roots.rend(); ++r) stack.emplace_back(*r, 0);
    while (!stack.empty()) {
        const auto [i, level] = stack.back();
        stack.pop_back();
        order.emplace_back(&entries[i], level);
        for (auto c = children[i].rbegin(); c != children[i].rend(); ++c) stack.emplace_back(*c, level + 1);
    }
    return order;
}

} // namespace

// lists holds the open child lists and levels their levels; the sentinel -1 keeps the top list.
// Each item goes under the nearest earlier item of lower level, so levels 0, 1, 1, 0 give a root
// with two children, then a second root.
void Mobi::BuildOutline(const std::vector<MobiIndexEntry>& entries, const std::map<uint32_t, std::wstring>& cncx,
                        bool kf8) {
    std::vector<std::vector<OutlineItem>*> lists{&outline};
    std::vector<int64_t> levels{-1};
    for (const auto& [entry, level] : OutlineOrder(entries)) {
        const MobiIndexEntry& e = *entry;
        std::wstring label;
        if (const auto* t3 = Tag(e, 3, 1))
            if (auto it = cncx.find((*t3)[0]); it != cncx.end()) label = DecodeEntities(it->second);
        // "(Untitled)" counts as no label, so the entry is skipped.
        if (label == L"(Untitled)") label.clear();
        uint64_t position;
        // KF8 positions are a fragment's insert position plus tag 6's offset; otherwise tag 1 is a
        // text offset. An entry with neither is skipped.
        if (const auto* t6 = Tag(e, 6, 2); kf8 && t6 && (*t6)[0] < fragments.size())
            position = fragments[(*t6)[0]].insertPosition + (*t6)[1];
        else if (const auto* t1 = Tag(e, 1, 1))
            position = (*t1)[0];
        else
            continue;
        if (label.empty()) continue;

        OutlineItem item;
        item.title = label;
        item.target = SectionOfOffset(position);
        item.anchor = Widen(AnchorId(position));
        // The first labelled entry falling in a chapter names it.
        if (item.target >= 0 && item.target < ChapterCount() && chapterTitles[size_t(item.target)].empty())
            chapterTitles[size_t(item.target)] = label;

        while (levels.size() > 1 && levels.back() >= level) {
            levels.pop_back();
            lists.pop_back();
        }
        // Levels come from the file: deeper nesting than this helps no reader.
        while (lists.size() > kMaxOutlineDepth) {
            levels.pop_back();
            lists.pop_back();
        }
        lists.back()->push_back(std::move(item));
        lists.push_back(&lists.back()->back().children);
        levels.push_back(level);
    }
}

// KF8: the last part starting at or before offset, or 0 before the first. MOBI6: the first section
// ending past offset, else the last; with [0, 100) and [100, 250), offsets 100 and 300 both give
// 1.
int Mobi::SectionOfOffset(uint64_t offset) const {
    if (isKf8) {
        auto it = std::upper_bound(partStarts.begin(), partStarts.end(), offset);
        return it == partStarts.begin() ? 0 : int(it - partStarts.begin()) - 1;
    }
    auto it = std::upper_bound(sections.begin(), sections.end(), offset,
                               [](uint64_t o, const Section& s) { return o < s.end; });
    if (it == sections.end()) return int(sections.size()) - 1;
    return int(it - sections.begin());
}

void Mobi::AddAnchor(uint64_t offset, const std::string& id) {
    const int s = SectionOfOffset(offset);
    // Offsets are stored relative to the chapter start; one before it becomes 0.
    if (s < 0 || size_t(s) >= anchors.size()) return;
    const uint64_t start = isKf8 ? partStarts[size_t(s)] : sections[size_t(s)].start;
    anchors[size_t(s)].push_back({offset >= start ? offset - start : 0, id});
}

// ---- chapters ----

std::string InsertAnchors(const std::string& html, const std::vector<MobiAnchor>& list) {
    std::string out;
    out.reserve(html.size() + list.size() * 16);
    size_t p = 0;
    for (const MobiAnchor& anchor : list) {
        // Clamping to p keeps equal or out-of-order offsets in order in the output.
        size_t a = size_t(std::min<uint64_t>(anchor.offset, html.size()));
        a = std::max(a, p);
        // Inside a tag (a "<" after the copy position with no ">" after it): move to the tag's start.
        for (size_t d = a; d > p; --d) {
            const char c = html[d - 1];
            if (c == '>') break;
            if (c == '<') {
                a = d - 1;
                break;
            }
        }
        out.append(html, p, a - p);
        out += "<a id=\"" + anchor.id + "\"></a>";
        p = a;
    }
    out.append(html, p, std::string::npos);
    return out;
}

// Clearing out first means any failed load, including running out of memory, leaves an empty
// chapter.
bool Mobi::LoadChapter(int index, BookChapter& out) {
    out = BookChapter();
    if (index < 0 || index >= ChapterCount()) return false;
    database.RenewReadBudget();
    try {
        return plainText ? LoadPlainChapter(index, out) : LoadHtmlChapter(index, out);
    } catch (const std::bad_alloc&) {
        out = BookChapter();
        return false;
    }
}

// Each line of the decoded section becomes a paragraph of one span; a trailing CR is dropped, an
// empty line holds one no-break space, and a final line feed adds no paragraph.
bool Mobi::LoadPlainChapter(int index, BookChapter& out) const {
    const Section& s = sections[size_t(index)];
    const uint64_t end = std::min<uint64_t>(s.end, text.size());
    const std::wstring decoded =
        s.start < end ? DecodeCodePage(text.substr(size_t(s.start), size_t(end - s.start)), codePage) : L"";
    size_t pos = 0;
    while (pos < decoded.size()) {
        size_t lf = decoded.find(L'\n', pos);
        const size_t stop = lf == std::wstring::npos ? decoded.size() : lf;
        std::wstring line = decoded.substr(pos, stop - pos);
        pos = lf == std::wstring::npos ? decoded.size() : lf + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        Block paragraph;
        paragraph.kind = BlockParagraph;
        Span span;
        span.text = line.empty() ? std::wstring(1, L'\u00A0') : std::move(line);
        paragraph.spans.push_back(std::move(span));
        out.root.children.push_back(std::move(paragraph));
    }
    return true;
}

// ---- links and images ----

SharedBytes Mobi::ReadImage(int n) const {
    // n is 1-based: image 1 is firstImageRecord itself.
    if (firstImageRecord == -1 || n < 1) return nullptr;
    const int64_t record = int64_t(firstImageRecord) + n - 1;
    if (record > INT32_MAX) return nullptr;
    // The signature first: a record that holds no picture is not read whole.
    const std::string head = database.ReadRecordHead(int(record), 4);
    if (head.size() < 4) return nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    const bool known = (p[0] == 0xFF && p[1] == 0xD8) || (p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') ||
                       head.compare(0, 4, "GIF8") == 0 || head.compare(0, 2, "BM") == 0;
    if (!known) return nullptr;
    std::string bytes = database.ReadRecord(int(record));
    // The full read must begin with the same four bytes as the head.
    if (bytes.compare(0, 4, head) != 0) return nullptr;
    return std::make_shared<const std::string>(std::move(bytes));
}

SharedBytes Mobi::LoadRawImage(const std::wstring& src) const {
    static const std::wstring kRecindex = L"recindex:", kEmbed = L"kindle:embed:";
    if (src.compare(0, kRecindex.size(), kRecindex) == 0)
        return ReadImage(int(LeadingDecimal(src.substr(kRecindex.size()))));
    if (src.compare(0, kEmbed.size(), kEmbed) == 0)
        return ReadImage(int(std::min<uint32_t>(ParseBase32(src.substr(kEmbed.size())), INT32_MAX)));
    return nullptr;
}

std::wstring Mobi::MapFilepos(uint64_t textOffset) const {
    // Offset 5000 in section 2 gives "\x01" then "2#p5000": the chapter and the anchor id
    // AddAnchor placed.
    return L"\x01" + std::to_wstring(SectionOfOffset(textOffset)) + L"#p" + std::to_wstring(textOffset);
}

std::wstring Mobi::MapLink(int chapterIndex, const std::wstring& href) const {
    static const std::wstring kPos = L"kindle:pos:fid:";
    // fid and off are base 32: a fragment and an offset in it; an unknown fragment gives no link.
    if (href.compare(0, kPos.size(), kPos) == 0) {
        const std::wstring rest = href.substr(kPos.size());
        const size_t off = rest.find(L":off:");
        if (rest.size() <= 4 || off == std::wstring::npos) return L"";
        const int32_t fid = static_cast<int32_t>(ParseBase32(rest.substr(0, off)));
        const uint32_t offset = ParseBase32(rest.substr(off + 5));
        if (fid < 0 || size_t(fid) >= fragments.size()) return L"";
        return MapFilepos(fragments[size_t(fid)].insertPosition + offset);
    }
    // "#p" and digits is a text offset routed to its chapter; any other fragment stays in
    // chapterIndex. Absolute URLs and mailto pass unchanged; anything else gives no link.
    if (!href.empty() && href[0] == L'#') {
        if (href.size() > 2 && href[1] == L'p' && href[2] >= L'0' && href[2] <= L'9') {
            uint64_t v = 0;
            for (size_t i = 2; i < href.size() && href[i] >= L'0' && href[i] <= L'9'; ++i)
                v = std::min<uint64_t>(v * 10 + (href[i] - L'0'), uint64_t(1) << 62);
            return MapFilepos(v);
        }
        return L"\x01" + std::to_wstring(chapterIndex) + href;
    }
    if (href.find(L"://") != std::wstring::npos || href.compare(0, 7, L"mailto:") == 0) return href;
    return L"";
}

// ---- cover ----

bool FindMobiCover(Mobi& book, std::string& bytes) {
    try {
        if (book.database.typeCreator != "BOOKMOBI") return false;
        book.database.RenewReadBudget();
        if (!ParseMobiHeader(book.database.ReadRecord(0), 0, book.mainHeader)) return false;
        book.firstImageRecord = book.mainHeader.firstImageRecord;
        // The first picture, kept: the cover is often that very record.
        SharedBytes first = book.firstImageRecord == -1 ? nullptr : book.ReadImage(1);
        // When no picture is there, records 1 up to 3999 (or the record count) are tried in turn
        // as the first image.
        if (!first) {
            const int last = std::min(book.database.RecordCount(), 4000);
            for (int i = 1; i < last && !first; ++i) {
                book.firstImageRecord = i;
                first = book.ReadImage(1);
            }
            if (!first) return false;
        }
        // c is the cover's offset from the first image: 0 reuses it, up to 99999 reads image c +
        // 1; otherwise, or if that read fails, images 1 to 32 are tried in order.
        uint32_t c = book.mainHeader.ExthNumber(201);
        if (c == 0xFFFFFFFFu) c = book.mainHeader.ExthNumber(202);
        SharedBytes image;
        if (c == 0) image = std::move(first);
        else if (c <= 99999) image = book.ReadImage(int(c) + 1);
        for (int n = 1; !image && n <= 32; ++n) image = book.ReadImage(n);
        if (!image) return false;
        bytes = *image;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
