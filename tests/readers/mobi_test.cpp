// MOBI, AZW3, PalmDOC and PNRd books built in memory: opening, chapters, anchors, outline, links, images, covers.
#include "readers/mobi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/readers/palmdb_build.h"
#include "tests/support/allocbudget.h"
#include "tests/support/testutil.h"

using namespace palmbuild;

namespace {

struct Opened {
    std::unique_ptr<Mobi> book;
    bool ok = false;
    bool drm = false;
};

Opened OpenBook(const std::string& bytes) {
    Opened o;
    o.book = std::make_unique<Mobi>();
    if (OpenMemory(o.book->database, bytes)) o.ok = o.book->OpenDatabase(o.drm);
    return o;
}

// A MOBI6 (or PalmDOC) book whose whole text is one uncompressed record.
std::string TextBook(const std::string& text, Record0 r0 = {}, const std::string& typeCreator = "BOOKMOBI",
                     std::vector<std::string> extra = {}) {
    // The caller's length and record count are overwritten here to describe the single text
    // record, whatever r0 held before.
    r0.textLength = uint32_t(text.size());
    r0.textRecords = 1;
    // Only BOOKMOBI gets a default MOBI header length; a PalmDOC (TEXtREAd) record 0 keeps length
    // 0 and so gets no header fields.
    if (typeCreator == "BOOKMOBI" && !r0.mobiLength) r0.mobiLength = 232;
    // The outline tests put the NCX index's record number in field 244; 0xFFFFFFFF here leaves the
    // book without one.
    if (r0.mobiLength >= 232) r0.fields.push_back({244, 0xFFFFFFFF});
    // The records are record 0, then the text, then any extras (images, a second header), so the
    // first extra is record 2.
    std::vector<std::string> records{r0.Bytes(), text};
    records.insert(records.end(), extra.begin(), extra.end());
    return Database(records, "Database Name", typeCreator);
}

// The four signature bytes make the record count as a PNG, and the tag byte lets a test tell which
// record a loader returned: records filled in the order 'a', 'b', … carry those tags.
std::string Png(char tag) { return std::string("\x89PNG", 4) + tag; }

// An NCX index of (position, label key, level) entries, its main record at `first`, the CNCX record behind it.
std::vector<std::string> NcxRecords(const std::vector<std::array<uint32_t, 3>>& entries, const std::string& cncx) {
    // Each entry has a one-byte name length of 1, the name "0", and a control byte 0x07, followed
    // by the position, label key and level as VWI values.
    std::vector<std::string> list;
    for (const auto& e : entries)
        list.push_back(std::string(1, 1) + "0" + std::string(1, char(0x07)) + Vwi(e[0]) + Vwi(e[1]) + Vwi(e[2]));
    // The tag table pairs tags 1, 3 and 4 with mask bits 0x01, 0x02 and 0x04, so control byte 0x07
    // says all three values follow; the main record, entry record and CNCX must stay adjacent in
    // this order.
    return {IndexMain({{1, 1, 0x01, 0}, {3, 1, 0x02, 0}, {4, 1, 0x04, 0}}, 1, 1, 1), IndexRecord(list), cncx};
}

// Each string is stored as its VWI length followed by its bytes, and its key is the offset of that
// length prefix. With one-byte prefixes, "Intro" gets key 0 and "(Untitled)" gets key 6.
std::string Cncx(const std::vector<std::string>& strings, std::vector<uint32_t>& keys) {
    std::string r;
    for (const std::string& s : strings) {
        keys.push_back(uint32_t(r.size()));
        r += Vwi(uint32_t(s.size())) + s;
    }
    return r;
}

// Follows only the last child at each level, so this measures the rightmost chain; in a tree built
// as one straight chain, that is the full depth.
int Depth(const std::vector<OutlineItem>& items) {
    int depth = 0;
    const std::vector<OutlineItem>* level = &items;
    while (!level->empty()) {
        ++depth;
        level = &level->back().children;
    }
    return depth;
}

// Joins only the block's own spans; child blocks are not included.
std::wstring TextOf(const Block& b) {
    std::wstring s;
    for (const Span& span : b.spans) s += span.text;
    return s;
}

} // namespace

// Encryption type 2 fails both PalmDOC and MOBI records with the DRM flag set. An unknown
// type/creator fails without it, so the flag separates a refused book from one that is unreadable.
TEST(MobiOpen, EncryptedBooksAreRefusedWithTheDrmFlag) {
    for (const char* tc : {"TEXtREAd", "BOOKMOBI"}) {
        Record0 r0;
        r0.encryption = 2;
        Opened o = OpenBook(TextBook("text", r0, tc));
        EXPECT_FALSE(o.ok) << tc;
        EXPECT_TRUE(o.drm) << tc;
    }
    Opened other = OpenBook(TextBook("text", {}, "BOOKABCD"));
    EXPECT_FALSE(other.ok);
    EXPECT_FALSE(other.drm);
}

// Empty EXTH 100 authors are skipped and the rest are joined with ", ". Metadata comes out as
// publisher, subjects, date, language, whatever the EXTH order, and the date keeps only its first
// ten characters.
TEST(MobiOpen, TitlesAuthorsAndMetadata) {
    Record0 r0;
    r0.fullName = "Full Name";
    r0.exth = {{100, "A"}, {100, ""}, {100, "B"}, {106, "2020-05-17T10:00:00+00:00"}, {524, "en"},
               {105, "One"},  {105, "Two"}, {101, "Pub"}};
    Opened o = OpenBook(TextBook("<p>text</p>", r0));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.book->kindLabel, L"MOBI");
    EXPECT_EQ(o.book->title, L"Full Name");
    EXPECT_EQ(o.book->authors, L"A, B");
    ASSERT_EQ(o.book->metadata.size(), 4u);
    EXPECT_EQ(o.book->metadata[0].field, MetaPublisher);
    EXPECT_EQ(o.book->metadata[1].field, MetaSubjects);
    EXPECT_EQ(o.book->metadata[1].value, L"One, Two");
    EXPECT_EQ(o.book->metadata[2].field, MetaDate);
    EXPECT_EQ(o.book->metadata[2].value, L"2020-05-17");
    EXPECT_EQ(o.book->metadata[3].value, L"en");

    // A 503 record outranks the full name as the title.
    r0.exth.push_back({503, "Long Title"});
    EXPECT_EQ(OpenBook(TextBook("<p>text</p>", r0)).book->title, L"Long Title");

    // A PalmDOC record 0 has no full name, so the title is empty and the outline is empty too.
    Opened palm = OpenBook(TextBook("plain text", {}, "TEXtREAd"));
    ASSERT_TRUE(palm.ok);
    EXPECT_EQ(palm.book->kindLabel, L"PalmDOC");
    EXPECT_EQ(palm.book->title, L"");
    EXPECT_TRUE(palm.book->outline.empty());
}

// Record 0 is built as exactly 116 bytes; the two 16-bit values are taken as written. The text
// records are XORed with 0xA5 and must be unmasked before the PML markup is read.
TEST(MobiOpen, PnrdBooks) {
    std::string r0(116, '\0');
    Put16(r0, 0, 2);
    Put16(r0, 8, 2);
    auto xored = [](std::string s) {
        for (char& c : s) c = char(c ^ 0xA5);
        return s;
    };
    std::string book = Database({r0, xored("Hello\\pWorld "), xored("\\a233t\\Xqe")}, "My Pnrd", "PNRdPPrs");
    Opened o = OpenBook(book);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.book->kindLabel, L"PDB");
    EXPECT_EQ(o.book->title, L"My Pnrd");
    // The whole text keeps é as the single byte 0xE9, while LoadChapter widens it to U+00E9. "\p"
    // splits the text into two blocks.
    EXPECT_EQ(o.book->text, "Hello\nWorld \xE9te");
    BookChapter chapter;
    ASSERT_TRUE(o.book->LoadChapter(0, chapter));
    ASSERT_EQ(chapter.root.children.size(), 2u);
    EXPECT_EQ(TextOf(chapter.root.children[1]), L"World \u00e9te");

    // Growing record 0 by a single byte to 117 is enough to refuse the book.
    std::string wrong = r0;
    wrong.push_back('\0'); // record 0 of 117 bytes
    EXPECT_FALSE(OpenBook(Database({wrong, xored("Hello")}, "x", "PNRdPPrs")).ok);
}

// Per the table: \U codes above 0xFF are dropped while \U00e9 becomes byte 0xE9. \w turns into a
// line of ten tildes between line breaks. Quoted arguments of \T, \Sd and \m vanish along with
// their commands. A doubled backslash stays as one, and a lone trailing backslash is dropped.
TEST(MobiOpen, PmlTable) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"A\\pB", "A\nB"},
        {"\\a233", "\xE9"},
        {"\\a0659", "A9"}, // three digits at most: 065 is 'A'
        {"\\U2014x", "x"},
        {"\\U00e9", "\xE9"},
        {"a\\w=\"50%\"b", "a\n~~~~~~~~~~\nb"},
        {"\\Tab", "ab"},
        {"\\T=\"x\"y", "y"},
        {"\\Sd=\"x\"y", "y"},
        {"\\m=\"pic.png", ""}, // a missing closing quote ends the text
        {"x\\\\y\\", "x\\y"},
        {"\\Bbold\\B", "bold"},
    };
    for (const Case& c : cases) EXPECT_EQ(ConvertPml(c.in), c.out) << c.in;
}

// A page break starts a new section only once the current one holds at least 2,048 bytes. For
// example, in twoBreaks the second break sits at 3,116, but the section begun at 2,100 has only
// 1,016 bytes, so the result stays at {0, 2100}.
TEST(MobiSections, PageBreaksAndLongSections) {
    struct Case {
        std::string text;
        std::vector<uint64_t> starts;
    };
    std::string twoBreaks = std::string(2100, 'x') + "<mbp:pagebreak/>" + std::string(1000, 'y') +
                            "<MBP:PAGEBREAK/>" + std::string(100, 'z');
    std::string paragraphs;
    for (int i = 0; i < 76800; ++i) paragraphs += "<p>a</p>";
    // The 614,400 bytes of paragraphs are cut at 196,616 and 393,232, each cut landing 8 bytes
    // past a multiple of 196,608, at a paragraph's end. 600 KiB with no tags offers no cut point
    // and stays one section.
    Case cases[] = {
        {twoBreaks, {0, 2100}},
        {std::string(2047, 'x') + "<mbp:pagebreak/>", {0}},
        {std::string(2048, 'x') + "<mbp:pagebreak/>", {0, 2048}},
        {paragraphs, {0, 196616, 393232}},
        {std::string(600 * 1024, 'a'), {0}},
    };
    // Every case must end its last section at the text's end and have one chapter title per
    // section.
    for (const Case& c : cases) {
        Opened o = OpenBook(TextBook(c.text));
        ASSERT_TRUE(o.ok);
        std::vector<uint64_t> starts;
        for (const auto& s : o.book->sections) starts.push_back(s.start);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(o.book->sections.back().end, c.text.size());
        EXPECT_EQ(o.book->chapterTitles.size(), c.starts.size());
    }

    // Plain text is cut at the next line end.
    std::string lines;
    for (int i = 0; i < 30000; ++i) lines += "line 12345\n";
    Opened palm = OpenBook(TextBook(lines, {}, "TEXtREAd"));
    ASSERT_TRUE(palm.ok);
    ASSERT_EQ(palm.book->sections.size(), 2u);
    EXPECT_EQ(palm.book->sections[1].start, 196614u); // line ends at 11k + 10: the first from 196608 is 196613
}

// Field 244 points at record 2, where NcxRecords' main record lands after record 0 and the text.
TEST(MobiSections, FileposAnchorsAndOutline) {
    std::vector<uint32_t> keys;
    const std::string cncx = Cncx({"Intro", "(Untitled)", "", "A &amp; B", "Second", "Last"}, keys);
    // The anchor ids are "p" plus a decimal offset, collected from NCX positions and filepos
    // attributes alike. The empty filepos= adds nothing.
    std::string text = "<a filepos='0000001234'>x</a><a filepos=>y</a>" + std::string(4000, 'b');
    Record0 r0;
    r0.mobiLength = 232;
    r0.fields.push_back({244, 2});
    r0.textLength = uint32_t(text.size());
    r0.textRecords = 1;
    std::vector<std::string> records{r0.Bytes(), text};
    for (const std::string& r :
         NcxRecords({{{10, keys[0], 0}}, {{20, keys[1], 0}}, {{30, keys[2], 0}}, {{40, keys[3], 1}},
                     {{50, keys[4], 1}}, {{60, keys[5], 0}}},
                    cncx))
        records.push_back(r);
    Opened o = OpenBook(Database(records));
    ASSERT_TRUE(o.ok);
    std::vector<std::string> ids;
    for (const MobiAnchor& a : o.book->anchors[0]) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"p10", "p20", "p30", "p40", "p50", "p60", "p1234"}));
    // The level-0 entries labelled "(Untitled)" and "" do not become roots. Their level-1
    // followers still nest under Intro, and "&amp;" is decoded. Target 0 is the section holding
    // position 10.
    ASSERT_EQ(o.book->outline.size(), 2u);
    EXPECT_EQ(o.book->outline[0].title, L"Intro");
    EXPECT_EQ(o.book->outline[0].anchor, L"p10");
    EXPECT_EQ(o.book->outline[0].target, 0);
    ASSERT_EQ(o.book->outline[0].children.size(), 2u);
    EXPECT_EQ(o.book->outline[0].children[0].title, L"A & B");
    EXPECT_EQ(o.book->outline[1].title, L"Last");
    EXPECT_EQ(o.book->chapterTitles[0], L"Intro");
}

TEST(MobiSections, OutlineOfEntriesStoredLevelByLevel) {
    // As Kindle tools store a contents tree: the top level first, then each level below it, every child naming
    // its parent's entry (tag 21). The outline reads it depth first.
    std::vector<uint32_t> keys;
    // Parents are entry indexes: Two.a and Two.b name entry 1 (Two), and Two.a.i names entry 3
    // (Two.a). Bad parent names 9, which never precedes it.
    const std::string cncx = Cncx({"One", "Two", "Three", "Two.a", "Two.b", "Two.a.i", "Bad parent"}, keys);
    // (position, label, level, parent or none)
    const std::vector<std::array<uint32_t, 4>> entries = {{10, keys[0], 0, 0xFFFF}, {20, keys[1], 0, 0xFFFF},
                                                          {60, keys[2], 0, 0xFFFF}, {30, keys[3], 1, 1},
                                                          {50, keys[4], 1, 1},      {40, keys[5], 2, 3},
                                                          {55, keys[6], 1, 9}};
    std::vector<std::string> list;
    for (const auto& e : entries) {
        // Entries with a parent use control byte 0x0F, adding mask bit 0x08 (tag 21), and append
        // the parent's index as a fourth VWI.
        std::string entry = std::string(1, 1) + "0" + std::string(1, char(e[3] == 0xFFFF ? 0x07 : 0x0F)) +
                            Vwi(e[0]) + Vwi(e[1]) + Vwi(e[2]);
        if (e[3] != 0xFFFF) entry += Vwi(e[3]);
        list.push_back(entry);
    }
    std::string text = std::string(4000, 'b');
    Record0 r0;
    r0.mobiLength = 232;
    r0.fields.push_back({244, 2});
    r0.textLength = uint32_t(text.size());
    r0.textRecords = 1;
    Opened o = OpenBook(Database({r0.Bytes(), text,
                                  IndexMain({{1, 1, 0x01, 0}, {3, 1, 0x02, 0}, {4, 1, 0x04, 0}, {21, 1, 0x08, 0}}, 1,
                                            1, 1),
                                  IndexRecord(list), cncx}));
    ASSERT_TRUE(o.ok);
    // Depth first: One, Two (Two.a (Two.a.i), Two.b), Three; the entry whose parent does not precede it is a root.
    std::vector<std::wstring> seen;
    // Each line records depth, title and anchor in depth-first order, so one comparison checks
    // nesting and order together.
    std::function<void(const std::vector<OutlineItem>&, int)> visit = [&](const std::vector<OutlineItem>& items,
                                                                           int depth) {
        for (const OutlineItem& item : items) {
            seen.push_back(std::to_wstring(depth) + L" " + item.title + L" " + item.anchor);
            visit(item.children, depth + 1);
        }
    };
    visit(o.book->outline, 0);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"0 One p10", L"0 Two p20", L"1 Two.a p30", L"2 Two.a.i p40",
                                               L"1 Two.b p50", L"0 Three p60", L"0 Bad parent p55"}));
}

// Each of the 100 entries is one level deeper than the one before, yet the outline must stop
// nesting at 16.
TEST(MobiSections, OutlineNestsAtMostSixteenLevels) {
    std::vector<uint32_t> keys;
    const std::string cncx = Cncx({"Level"}, keys);
    std::vector<std::array<uint32_t, 3>> entries;
    for (uint32_t i = 0; i < 100; ++i) entries.push_back({i, keys[0], i});
    std::string text(200, 't');
    Record0 r0;
    r0.mobiLength = 232;
    r0.fields.push_back({244, 2});
    r0.textLength = 200;
    r0.textRecords = 1;
    std::vector<std::string> records{r0.Bytes(), text};
    for (const std::string& r : NcxRecords(entries, cncx)) records.push_back(r);
    Opened o = OpenBook(Database(records));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(Depth(o.book->outline), 16);
}

namespace {

// A KF8 book of two parts. Flow 0 holds skeleton 0, its fragment, skeleton 1, its fragment; flow 1 a style sheet.
// With wholeTextFlows, the FDST lists that many more flows, each the whole text (padded with `padding` spaces),
// and each skeleton links the first of them sheetLinks times.
std::string Kf8Book(bool skeletonWithoutTag6 = false, uint32_t version = 8, uint32_t wholeTextFlows = 0,
                    size_t padding = 0, int sheetLinks = 0) {
    // Every link names flow 2, which is the first whole-text flow when wholeTextFlows > 0.
    std::string links;
    for (int i = 0; i < sheetLinks; ++i) links += "<link href=\"kindle:flow:0002\"/>";
    const std::string skeleton =
        "<html><head><link href=\"kindle:flow:0001\"/>" + links + "</head><body></body></html>";
    // Both skeletons are the same string, so bodyAt is the insert point inside either one;
    // fragment 1's insert position adds start1 to it.
    const uint32_t bodyAt = uint32_t(skeleton.find("</body>"));
    const std::string frag0 = "<p>One</p>";
    const std::string frag1 = "<p>Two <a href=\"kindle:pos:fid:0000:off:0000000002\">x</a></p>";
    const std::string flow0 = skeleton + frag0 + skeleton + frag1;
    const std::string css = "p { font-weight: bold }";
    const std::string text = flow0 + css + std::string(padding, ' ');
    // Skeleton 1 begins in flow 0 right after skeleton 0 and fragment 0.
    const uint32_t start1 = uint32_t(skeleton.size() + frag0.size());

    Record0 r0;
    r0.version = version;
    r0.mobiLength = 264;
    r0.textLength = uint32_t(text.size());
    r0.textRecords = 1;
    // Fields 192, 248 and 252 hold the record numbers of the FDST (6), the fragment index (2) and
    // the skeleton index (4), matching the record order in the Database call below.
    r0.fields = {{192, 6}, {248, 2}, {252, 4}, {244, 0xFFFFFFFF}};
    // A fragment entry is named by its decimal insert position and carries two tag-6 values, 0 and
    // the fragment's length, matching the table entry {6, 2, 0x01, 0}.
    auto fragEntry = [](uint32_t insert, uint32_t length) {
        const std::string name = std::to_string(insert);
        return std::string(1, char(name.size())) + name + std::string(1, 0x01) + Vwi(0) + Vwi(length);
    };
    auto skelEntry = [&](uint32_t start, uint32_t length) {
        // Without tag 6 a skeleton entry has no start or length, which is what makes the book fall
        // back to MOBI6.
        if (skeletonWithoutTag6) return std::string(1, 1) + "S" + std::string(1, 0x01) + Vwi(1);
        return std::string(1, 1) + "S" + std::string(1, 0x03) + Vwi(1) + Vwi(start) + Vwi(length);
    };
    // The FDST header holds the offset 12 and the flow count, followed by start/end pairs. Flow 0
    // spans the skeletons and fragments, and flow 1 spans the style sheet.
    std::string fdst = "FDST";
    Put32(fdst, 4, 12);
    Put32(fdst, 8, 2 + wholeTextFlows);
    Add32(fdst, 0);
    Add32(fdst, uint32_t(flow0.size()));
    Add32(fdst, uint32_t(flow0.size()));
    Add32(fdst, uint32_t(flow0.size() + css.size()));
    // Each extra flow spans the whole text, padding included, so these flows overlap.
    for (uint32_t i = 0; i < wholeTextFlows; ++i) {
        Add32(fdst, 0);
        Add32(fdst, uint32_t(text.size()));
    }
    return Database({r0.Bytes(), text, IndexMain({{6, 2, 0x01, 0}}, 1, 1, 0),
                     IndexRecord({fragEntry(bodyAt, uint32_t(frag0.size())),
                                  fragEntry(start1 + bodyAt, uint32_t(frag1.size()))}),
                     IndexMain({{1, 1, 0x01, 0}, {6, 2, 0x02, 0}}, 1, 1, 0),
                     IndexRecord({skelEntry(0, uint32_t(skeleton.size())), skelEntry(start1, uint32_t(skeleton.size()))}),
                     fdst});
}

} // namespace

// A part is one skeleton with its fragment placed at "</body>". The link "off:0000000002" in
// fragment 0 becomes the anchor bodyAt + 2 in part 0.
TEST(MobiKf8, PartsFlowsAndPositions) {
    Opened o = OpenBook(Kf8Book());
    ASSERT_TRUE(o.ok);
    Mobi& m = *o.book;
    EXPECT_EQ(m.kindLabel, L"AZW3");
    EXPECT_TRUE(m.isKf8);
    ASSERT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(m.parts[0], "<html><head><link href=\"kindle:flow:0001\"/></head><body><p>One</p></body></html>");
    EXPECT_NE(m.parts[1].find("<body><p>Two <a href"), std::string::npos);
    ASSERT_EQ(m.flows.size(), 2u);
    EXPECT_EQ(m.text.substr(m.flows[1].start, m.flows[1].end - m.flows[1].start), "p { font-weight: bold }");
    // The link's position: fragment 0's insert position + 2, in part 0.
    const size_t bodyAt = m.parts[0].find("<p>One");
    ASSERT_EQ(m.anchors[0].size(), 1u);
    EXPECT_EQ(m.anchors[0][0].offset, bodyAt + 2);
    // A resolved link is "\x01", the part number, "#p" and the offset. A position with no "off:"
    // or with an unknown fid yields "".
    EXPECT_EQ(m.MapLink(1, L"kindle:pos:fid:0000:off:0000000002"), L"\x01" L"0#p" + std::to_wstring(bodyAt + 2));
    EXPECT_EQ(m.MapLink(1, L"kindle:pos:fid:0000"), L"");
    EXPECT_EQ(m.MapLink(1, L"kindle:pos:fid:0009:off:0000000002"), L"");
}

TEST(MobiKf8, DamagedOrMissingKf8PartsAreReadAsMobi6) {
    Opened noTag6 = OpenBook(Kf8Book(true));
    ASSERT_TRUE(noTag6.ok);
    EXPECT_EQ(noTag6.book->kindLabel, L"MOBI");
    EXPECT_FALSE(noTag6.book->isKf8);
    EXPECT_EQ(noTag6.book->sections.size(), 1u);

    // A combined file: version 6 first, EXTH 121 naming the KF8 header behind a record that is no boundary.
    Record0 r0;
    r0.exth = {{121, std::string("\0\0\0\3", 4)}};
    Record0 kf8;
    kf8.version = 8;
    kf8.mobiLength = 264;
    // Records: 0 the version-6 header, 1 the text, 2 "NOTBOUND", 3 the KF8 header that EXTH 121
    // names.
    std::string book = TextBook("<p>old</p>", r0, "BOOKMOBI", {"NOTBOUND", kf8.Bytes()});
    Opened combined = OpenBook(book);
    ASSERT_TRUE(combined.ok);
    EXPECT_EQ(combined.book->kindLabel, L"MOBI");
}

// "\r\n" and "\n" each end a line. The empty line becomes a paragraph holding a no-break space,
// and the final newline adds no block.
TEST(MobiChapters, PlainTextLinesAndRange) {
    Opened o = OpenBook(TextBook("A\r\n\nB\n", {}, "TEXtREAd"));
    ASSERT_TRUE(o.ok);
    BookChapter chapter;
    ASSERT_TRUE(o.book->LoadChapter(0, chapter));
    ASSERT_EQ(chapter.root.children.size(), 3u);
    EXPECT_EQ(TextOf(chapter.root.children[0]), L"A");
    EXPECT_EQ(TextOf(chapter.root.children[1]), L"\u00A0");
    EXPECT_EQ(TextOf(chapter.root.children[2]), L"B");
    EXPECT_EQ(chapter.root.children[0].kind, BlockParagraph);
    // Chapters outside the range, whether 1 or -1, fail, and the failed load leaves the chapter
    // empty.
    EXPECT_FALSE(o.book->LoadChapter(1, chapter));
    EXPECT_TRUE(chapter.root.children.empty());
    EXPECT_FALSE(o.book->LoadChapter(-1, chapter));
}

// Offsets count bytes of the HTML. In "<p>ab</p>", offset 4 falls before 'b', and equal offsets
// keep their given order. In "a<b c>d", offset 4 lies inside the tag that spans 1–5, so v moves to
// 1, after u.
TEST(MobiChapters, InsertAnchors) {
    struct Case {
        std::string html;
        std::vector<MobiAnchor> anchors;
        std::string out;
    } cases[] = {
        {"<p>ab</p>", {{4, "x"}, {4, "y"}}, "<p>a<a id=\"x\"></a><a id=\"y\"></a>b</p>"},
        {"<p>ab</p>", {{1, "t"}}, "<a id=\"t\"></a><p>ab</p>"},      // inside a tag: before it
        {"<p>ab</p>", {{100, "e"}}, "<p>ab</p><a id=\"e\"></a>"},     // past the end
        {"a<b c>d", {{1, "u"}, {4, "v"}}, "a<a id=\"u\"></a><a id=\"v\"></a><b c>d"},
        {"<x>y", {}, "<x>y"},
    };
    for (const Case& c : cases) EXPECT_EQ(InsertAnchors(c.html, c.anchors), c.out) << c.html;
}

// "#p" followed by digits goes to the section holding that offset: 1234 lies in [1000, 5000),
// giving 2. Other fragments stay in the current chapter. Text that looks like http or mailto
// passes through unchanged, while a relative file name or an empty string yields "".
TEST(MobiLinks, ResolverTable) {
    Mobi m;
    m.sections = {{0, 100}, {100, 1000}, {1000, 5000}};
    m.chapterTitles.assign(3, L"");
    struct Case {
        int chapter;
        std::wstring href, out;
    } cases[] = {
        {0, L"#p1234", L"\x01" L"2#p1234"},
        {3, L"#note1", L"\x01" L"3#note1"},
        {3, L"#", L"\x01" L"3#"},
        {3, L"#px", L"\x01" L"3#px"},
        {0, L"see http://example.com/", L"see http://example.com/"},
        {0, L"mailto:a@b.c", L"mailto:a@b.c"},
        {0, L"chapter2.html", L""},
        {0, L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(m.MapLink(c.chapter, c.href), c.out) << c.href;
    // An offset past every section maps to the last one.
    EXPECT_EQ(m.SectionOfOffset(99999), 2);
    // Base-32 digits run 0–9 then A–V, in either case, and parsing stops at '?'. So "000A" is 10
    // and "vv" is 1,023.
    EXPECT_EQ(ParseBase32(L"000A?mime=image/jpeg"), 10u);
    EXPECT_EQ(ParseBase32(L"vv"), 31u * 32 + 31);
}

// Records 1–12 are PNGs tagged 'a'–'l', except for records 3–7, which are overwritten with a GIF,
// a BMP, a JPEG, a non-image and a two-byte "BM".
TEST(MobiImages, LoaderAndSignatures) {
    std::vector<std::string> records{Record0{}.Bytes()};
    for (char c = 'a'; c < 'a' + 12; ++c) records.push_back(Png(c));
    records[3] = "GIF8x";
    records[4] = "BMxx";
    records[5] = std::string("\xFF\xD8\xFF\xE0", 4);
    records[6] = "JFIF but not an image";
    records[7] = "BM"; // too short
    Opened o = OpenBook(Database(records));
    Mobi& m = *o.book;
    // With firstImageRecord 1, index n reads record n. recindex 3 gives the GIF, and embed 10
    // gives record 10, tagged 'j'. Index 0 and a firstImageRecord of -1 both fail.
    m.firstImageRecord = 1;
    ASSERT_TRUE(m.LoadRawImage(L"recindex:00003"));
    EXPECT_EQ(*m.LoadRawImage(L"recindex:00003"), "GIF8x");
    EXPECT_EQ(*m.LoadRawImage(L"kindle:embed:000A?mime=image/jpeg"), Png('j'));
    EXPECT_EQ(*m.ReadImage(5), std::string("\xFF\xD8\xFF\xE0", 4));
    EXPECT_FALSE(m.ReadImage(6));
    EXPECT_FALSE(m.ReadImage(7));
    EXPECT_FALSE(m.ReadImage(0));
    EXPECT_FALSE(m.LoadRawImage(L"images/a.png"));
    m.firstImageRecord = -1;
    EXPECT_FALSE(m.ReadImage(1));
}

namespace {

// Field 108 gives the first image's record number. Records are 0 the header, 1 the text, and 2–7
// PNGs tagged 'a'–'f'.
std::string CoverBook(std::vector<std::pair<uint32_t, std::string>> exth, uint32_t firstImage) {
    Record0 r0;
    r0.mobiLength = 232;
    r0.exth = std::move(exth);
    r0.fields = {{108, firstImage}, {244, 0xFFFFFFFF}};
    r0.textRecords = 1;
    std::vector<std::string> records{r0.Bytes(), "<p>text</p>"};
    for (char c = 'a'; c < 'a' + 6; ++c) records.push_back(Png(c));
    return Database(records);
}

std::string Number(uint32_t v) {
    std::string s;
    Add32(s, v);
    return s;
}

// FindMobiCover runs on a freshly opened database without OpenDatabase; the test needs the cover
// search to work without it.
bool Cover(const std::string& book, std::string& bytes) {
    Mobi fresh;
    return OpenMemory(fresh.database, book) && FindMobiCover(fresh, bytes);
}

} // namespace

// Offset 0 from record 2 gives 'a', and EXTH 202 offset 3 gives record 5, 'd'. Offsets 100,000 and
// 40 point past the file and fall back to the first image. With field 108 unknown, the scan finds
// the first image at record 2, and offset 1 then gives record 3, 'b'.
TEST(MobiCover, ExthOffsetsAndFallbacks) {
    struct Case {
        std::vector<std::pair<uint32_t, std::string>> exth;
        uint32_t firstImage;
        char image;
    } cases[] = {
        {{{201, Number(0)}}, 2, 'a'},
        {{{202, Number(3)}}, 2, 'd'},
        {{{201, Number(100000)}}, 2, 'a'},
        {{{201, Number(40)}}, 2, 'a'},
        {{{201, Number(1)}}, 0xFFFFFFFF, 'b'}, // the first image is found by scanning from record 1
    };
    for (const Case& c : cases) {
        std::string bytes = "untouched";
        ASSERT_TRUE(Cover(CoverBook(c.exth, c.firstImage), bytes));
        EXPECT_EQ(bytes, Png(c.image));
    }
    // A failed search must leave the output string as it was.
    std::string bytes = "untouched";
    EXPECT_FALSE(Cover(TextBook("no pictures"), bytes));
    EXPECT_EQ(bytes, "untouched");
    EXPECT_FALSE(Cover(TextBook("palm", {}, "TEXtREAd"), bytes));
}

// Four threads each read the cover 25 times while this thread opens the same file and loads its
// chapter 25 times. Every read must return 'b', from record 2 plus offset 1.
TEST(MobiCover, FromSeveralThreadsWhileABookIsRead) {
    testutil::TempDir dir;
    const std::wstring path = dir.Write(L"cover.mobi", CoverBook({{201, Number(1)}}, 2));
    std::vector<std::thread> threads;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                std::string bytes;
                good[size_t(t)] += GetMobiCover(path, bytes) && bytes == Png('b');
            }
        });
    for (int i = 0; i < 25; ++i) {
        Mobi book;
        bool drm = false;
        ASSERT_TRUE(book.Open(path, drm));
        BookChapter chapter;
        EXPECT_TRUE(book.LoadChapter(0, chapter));
    }
    for (auto& t : threads) t.join();
    for (int g : good) EXPECT_EQ(g, 25);
    std::string bytes;
    // A missing file yields false rather than an error.
    EXPECT_FALSE(GetMobiCover(dir.File(L"missing.mobi"), bytes));
}

namespace {

// Every span of a chapter, in document order.
void CollectSpans(const Block& block, std::vector<const Span*>& out) {
    // A block's own spans come before its children's, depth first.
    for (const Span& s : block.spans) out.push_back(&s);
    for (const Block& child : block.children) CollectSpans(child, out);
}

} // namespace

// Counting bytes, "<p>Here" starts at offset 65, the filepos target. Field 108 makes record 2 the
// first image, so recindex 00001 resolves to the PNG.
TEST(MobiChapters, Mobi6HtmlWithFileposLinksAnchorsAndImages) {
    const std::string text = "<p>Go <a filepos=0000000065>there</a> <img recindex=\"00001\"/></p><p>Here</p>" +
                             std::string(40, ' ');
    Record0 r0;
    r0.fields = {{108, 2}};
    Opened o = OpenBook(TextBook(text, r0, "BOOKMOBI", {Png('a')}));
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.book->anchors[0].size(), 1u);
    BookChapter chapter;
    ASSERT_TRUE(o.book->LoadChapter(0, chapter));
    ASSERT_EQ(chapter.links.size(), 1u);
    EXPECT_EQ(chapter.links[0], L"\x01" L"0#p65");
    std::vector<const Span*> spans;
    CollectSpans(chapter.root, spans);
    bool linked = false, image = false;
    for (const Span* s : spans) {
        // A span's link is an index into chapter.links, so 0 means the one resolved link.
        linked |= s->link == 0 && s->text.find(L"there") != std::wstring::npos;
        image |= s->kind == SpanImage && s->image && *s->image == Png('a');
    }
    EXPECT_TRUE(linked);
    EXPECT_TRUE(image);
    // The anchor before "<p>Here" reached a block.
    std::vector<const Block*> pending{&chapter.root};
    bool anchored = false;
    while (!pending.empty()) {
        const Block* b = pending.back();
        pending.pop_back();
        anchored |= b->anchors.find(L"p65") != std::wstring::npos;
        for (const Block& child : b->children) pending.push_back(&child);
    }
    EXPECT_TRUE(anchored);
}

// Part 0 links flow 1, and the sheet's bold rule must reach the first span. Part 1's link resolves
// into part 0.
TEST(MobiChapters, Kf8PartsTakeTheirStyleSheetFlows) {
    Opened o = OpenBook(Kf8Book());
    ASSERT_TRUE(o.ok);
    BookChapter chapter;
    ASSERT_TRUE(o.book->LoadChapter(0, chapter));
    std::vector<const Span*> spans;
    CollectSpans(chapter.root, spans);
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans[0]->text, L"One");
    EXPECT_TRUE(spans[0]->style & StyleBold) << "p { font-weight: bold } from flow 1";
    ASSERT_TRUE(o.book->LoadChapter(1, chapter));
    ASSERT_EQ(chapter.links.size(), 1u);
    EXPECT_EQ(chapter.links[0].substr(0, 4), L"\x01" L"0#p");
}

// The 4,094 extra flows each span more than 1 MiB, so copying each one would take about 4 GiB. The
// 64 MiB budget passes only if flows stay offset ranges and the sheet linked 1,000 times is read
// once.
TEST(MobiKf8, FlowsAreRangesAndASheetLinkedOftenIsReadOnce) {
    // 4,096 flows, all but two the whole text of 1 MiB, and parts that link one of them a thousand times.
    const std::string bytes = Kf8Book(false, 8, 4094, 1 << 20, 1000);
    testutil::AllocationBudget budget(64ull << 20);
    Opened o = OpenBook(bytes);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.book->kindLabel, L"AZW3");
    EXPECT_EQ(o.book->flows.size(), 4096u);
    BookChapter chapter;
    ASSERT_TRUE(o.book->LoadChapter(0, chapter));
    EXPECT_FALSE(budget.Refused());
    std::vector<const Span*> spans;
    CollectSpans(chapter.root, spans);
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans[0]->text, L"One");
    EXPECT_TRUE(spans[0]->style & StyleBold);
}

TEST(MobiRecords, AnOverlappingRecordTableReadsABoundedAmount) {
    // Record 1 is an NCX index of 3,999 records; from record 2 on, records alternate between one region of
    // 200 KiB that decompresses to nothing (distance-0 pairs) and nothing. Text, index and cover reads would
    // each read the region some 2,000 times.
    const uint32_t n = 4001;
    // 102,400 two-byte pairs make the 200 KiB region.
    const std::string region = [] {
        std::string r;
        for (int i = 0; i < 100 << 10; ++i) r += std::string("\x80\x00", 2);
        return r;
    }();
    Record0 r0;
    r0.compression = 2;
    r0.mobiLength = 232;
    r0.textRecords = 4000;
    r0.textLength = 0;
    // Field 244 names record 1 as the index, and the index header claims n − 2 = 3,999 entry
    // records.
    r0.fields = {{244, 1}};
    const std::string head = r0.Bytes();
    const std::string main = IndexMain({{1, 1, 0x01, 0}}, 1, n - 2, 0);
    // This is a 78-byte Palm database header, with the type/creator at 60 and the record count at
    // 76. The record table and two bytes of padding follow it.
    std::string db(78, '\0');
    db.replace(60, 8, "BOOKMOBI");
    Put16(db, 76, n);
    // Record data starts after the header, the 8-byte table entries and the padding.
    const uint32_t first = 78 + 8 * n + 2;
    const uint32_t a = first + uint32_t(head.size() + main.size()), b = a + uint32_t(region.size());
    for (uint32_t i = 0; i < n; ++i) {
        // Record 0 is the header, and record 1 is the index main record. Even records from 2 start
        // at the region, and odd ones start at its end, which is the file's end. Each entry's
        // second word is zero.
        Add32(db, i == 0 ? first : i == 1 ? first + uint32_t(head.size()) : i % 2 == 0 ? a : b);
        Add32(db, 0);
    }
    db.append(2, '\0');
    db += head + main + region;

    auto data = std::make_shared<std::string>(db);
    uint64_t read = 0;
    // Reads past the end fail, and each successful read adds its byte count, so the test measures
    // what the reader actually pulls from the file.
    auto source = [data, &read](uint64_t offset, void* out, size_t count) {
        if (offset > data->size() || data->size() - offset < count) return false;
        std::memcpy(out, data->data() + offset, count);
        read += count;
        return true;
    };
    // The bound is the budget factor times the file size, plus the slack, plus the header and
    // record table.
    const uint64_t bound = kPalmReadBudgetFactor * db.size() + kPalmReadBudgetSlack + 78 + 8 * n;
    {
        Mobi book;
        bool drm = false;
        ASSERT_TRUE(book.database.OpenSource(int64_t(db.size()), source));
        // Whether opening succeeds is not checked; only the bytes read count.
        book.OpenDatabase(drm);
    }
    EXPECT_LE(read, bound);
    read = 0;
    {
        Mobi cover;
        std::string bytes;
        ASSERT_TRUE(cover.database.OpenSource(int64_t(db.size()), source));
        // With no images present, the cover search must fail while staying within the same bound.
        EXPECT_FALSE(FindMobiCover(cover, bytes));
    }
    EXPECT_LE(read, bound);
}
