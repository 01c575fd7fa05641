// Damaged and hostile EPUB files: refused or read in part, within bounded memory and stack, never a
// crash; out of memory ends as a failed open or load.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "book/bookopen.h"
#include "readers/chapterpictures.h"
#include "readers/epub.h"
#include "tests/comic/builders.h"
#include "tests/epub/epubbuild.h"
#include "tests/support/allocbudget.h"
#include "tests/support/damage.h"
#include "tests/support/readbook.h"
#include "tests/support/smallstack.h"
#include "tests/support/testutil.h"
#include "tools/booknotation.h"

namespace {

using epubtest::Item;
using epubtest::NavPoint;
using epubtest::Package;
using epubtest::Ref;
using epubtest::Xhtml;

// Reads the whole book at path through the shared test helper, with GetEpubCover as the cover
// reader, and returns that helper's verdict.
bool ReadAll(const std::wstring& path) { return testutil::ReadWholeBook<Epub>(path, GetEpubCover); }

// Counts every item in the outline tree by recursion and raises depth to the deepest level that
// holds at least one item, with the top list as level 1. For example, one item with one child
// gives a count of 2 and a depth of 2.
size_t CountOutline(const std::vector<OutlineItem>& items, size_t& depth, size_t level = 1) {
    size_t count = items.size();
    // Only a non-empty list counts as a level, so an empty outline leaves depth at the caller's
    // starting value.
    if (!items.empty() && level > depth) depth = level;
    for (const OutlineItem& item : items) count += CountOutline(item.children, depth, level + 1);
    return count;
}

// The one manifest item, id "c" for c.xhtml, that most books here share; spines name it through
// Ref("c").
const std::string kOne = Item("c", "c.xhtml");

// Each case must fail Open, leave no chapter titles, be described by the factory as "document: no"
// alone, and give no cover.
TEST(EpubHostile, RefusedPackages) {
    testutil::TempDir dir(L"eph");
    const epubtest::Files chapter = {{"OEBPS/c.xhtml", Xhtml("<p>x</p>")}};
    // In the last case the spine names a picture, an unknown id and "C", which differs from the
    // item "c" only in case; the package is refused, so spine ids must match manifest ids exactly.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no zip", "<?xml version=\"1.0\"?><package/>"},
        {"a zip without container.xml", epubtest::Zip({{"OEBPS/content.opf", Package("", kOne, Ref("c"))}})},
        {"a container without rootfile",
         epubtest::Zip({{"META-INF/container.xml", "<container><rootfiles/></container>"},
                        {"OEBPS/content.opf", Package("", kOne, Ref("c"))}})},
        {"an empty container", epubtest::Zip({{"META-INF/container.xml", ""}})},
        {"a rootfile naming a missing package",
         epubtest::Zip({{"META-INF/container.xml", epubtest::Container("OEBPS/gone.opf")}})},
        {"an empty package document", epubtest::Book("", chapter)},
        {"no package element", epubtest::Book("<opf><spine><itemref idref=\"c\"/></spine></opf>", chapter)},
        {"an empty spine", epubtest::Book(Package("<dc:title>T</dc:title>", kOne, ""), chapter)},
        {"no spine element",
         epubtest::Book("<package><manifest>" + kOne + "</manifest></package>", chapter)},
        {"no manifest", epubtest::Book("<package><spine><itemref idref=\"c\"/></spine></package>", chapter)},
        {"itemrefs to pictures and missing ids",
         epubtest::Book(Package("", Item("p", "p.png", "image/png") + kOne, Ref("p") + Ref("x") + Ref("C")), chapter)},
    };
    for (const Case& c : cases) {
        const std::wstring path = dir.Write(L"h.epub", c.bytes);
        Epub book;
        EXPECT_FALSE(book.Open(path)) << c.name;
        EXPECT_TRUE(book.chapterTitles.empty()) << c.name;
        bool drm = true;
        std::unique_ptr<Book> opened = OpenBookFile(KindEpub, path, drm);
        EXPECT_EQ(DescribeBook(opened.get(), drm, false), "document: no\n") << c.name;
        std::string cover;
        EXPECT_FALSE(GetEpubCover(path, cover)) << c.name;
    }
}

TEST(EpubHostile, ChapterInflatingToOneGibibyte) {
    const std::wstring path = testutil::BuildPath("fixtures/epub/bomb.epub");
    Epub book;
    // Open succeeds although the chapter is a gibibyte, so opening does not inflate spine
    // documents.
    ASSERT_TRUE(book.Open(path));
    // The chapter's first 64 MiB: its paragraph, and a comment cut short. The bytes, their text and
    // the parse of that text fit well below what the whole gibibyte would need.
    testutil::AllocationBudget budget(700ull << 20);
    // The text is the paragraph alone; the cut-off comment adds nothing to it.
    EXPECT_EQ(book.ChapterText(0), L"x\n");
    EXPECT_FALSE(budget.Refused());
    // A peak above 64 MiB shows the first 64 MiB really were inflated; a peak below the budget
    // shows the rest never was.
    EXPECT_GT(budget.Peak(), 64ull << 20);
    EXPECT_LT(budget.Peak(), 700ull << 20);
}

TEST(EpubHostile, PictureOf70MiBReadAsItsFirst64MiB) {
    const std::wstring path = testutil::BuildPath("fixtures/epub/bigpicture.epub");
    Epub book;
    ASSERT_TRUE(book.Open(path));
    SharedBytes bytes = book.LoadResource(L"OEBPS/big.png");
    ASSERT_TRUE(bytes);
    // The resource is cut to 64 MiB, that is 67,108,864 bytes, not refused.
    EXPECT_EQ(bytes->size(), 64u << 20);
    // The cut keeps the start of the entry, so the picture's first eight bytes are unchanged.
    EXPECT_EQ(bytes->compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    BookChapter chapter;
    ASSERT_TRUE(book.LoadChapter(0, chapter));
    // The chapter is one block holding one picture span, and that span's bytes carry the same 64
    // MiB cut.
    ASSERT_EQ(chapter.root.children.size(), 1u);
    ASSERT_EQ(chapter.root.children[0].spans.size(), 1u);
    const Span& picture = chapter.root.children[0].spans[0];
    ASSERT_TRUE(picture.image);
    EXPECT_EQ(picture.image->size(), 64u << 20);
    // The cover takes the entry's first 32 MiB.
    std::string cover;
    ASSERT_TRUE(GetEpubCover(path, cover));
    // 32 MiB is 33,554,432 bytes, half the resource cap.
    EXPECT_EQ(cover.size(), 32u << 20);
}

// A book whose one chapter holds `body`, with these members before its other entries.
std::string BookWithMembers(const std::string& body, std::vector<ziptest::ZipMember> members,
                            const std::string& head = "") {
    // The caller's members come first in the archive, followed by the container, the package and
    // the chapter c.xhtml. members is taken by value, so the caller's vector is left as it was.
    members.push_back(ziptest::Stored("META-INF/container.xml", epubtest::Container()));
    members.push_back(ziptest::Stored("OEBPS/content.opf", Package("", kOne, Ref("c"))));
    members.push_back(ziptest::Stored("OEBPS/c.xhtml", Xhtml(body, head)));
    return ziptest::BuildZip(members);
}

// The distinct picture byte strings of a chapter, and its picture Spans without bytes.
std::pair<std::set<const std::string*>, int> Pictures(const Block& block) {
    // Keyed by address, so spans that share one byte string count once, while equal bytes held in
    // separate copies count twice. That lets a test tell one shared read from repeated reads.
    std::set<const std::string*> held;
    int empty = 0;
    // Walks the block tree with an explicit stack instead of recursion; the order of the visit
    // does not matter because only counts are returned.
    std::vector<const Block*> pending{&block};
    while (!pending.empty()) {
        const Block* b = pending.back();
        pending.pop_back();
        for (const Span& span : b->spans) {
            if (span.kind != SpanImage) continue;
            if (span.image) held.insert(span.image.get());
            else ++empty;
        }
        for (const Block& child : b->children) pending.push_back(&child);
    }
    return {held, empty};
}

// Chapter 0 of the book at path, loaded under an allocation budget of `limit` bytes that it must keep to.
BookChapter LoadWithin(const std::wstring& path, uint64_t limit, uint64_t* peak = nullptr) {
    // The book is opened before the budget starts, so only the allocations of LoadChapter are
    // measured against limit.
    Epub book;
    EXPECT_TRUE(book.Open(path));
    testutil::AllocationBudget budget(limit);
    BookChapter chapter;
    EXPECT_TRUE(book.LoadChapter(0, chapter));
    EXPECT_FALSE(budget.Refused());
    // The peak is read while the budget object is still alive, before the function returns.
    if (peak) *peak = budget.Peak();
    return chapter;
}

TEST(EpubHostile, SixtyPicturesOfOneLocalRecord) {
    // Sixty central entries name one local record of 64 MiB: only its own entry reads, once.
    testutil::TempDir dir(L"eph");
    const uint64_t size = 64ull << 20;
    const std::string stream = ziptest::ZeroStream(size);
    // p0 is the only member with real data: a deflated stream that inflates to 64 MiB.
    std::vector<ziptest::ZipMember> members{ziptest::Deflated("OEBPS/p0.png", stream, size)};
    std::string body;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        body += "<p><img src=\"" + name + "\"/></p>";
        // p0 is already in members; the other 59 names become aliases of it.
        if (i == 0) continue;
        // Each alias has no data of its own but claims p0's compressed size and local offset 0, so
        // its central entry points at p0's local record.
        ziptest::ZipMember alias = ziptest::Deflated("OEBPS/" + name, "", size);
        alias.overrideCompressed = true;
        alias.compressedSize = stream.size();
        alias.overrideOffset = true;
        alias.localOffset = 0;
        members.push_back(alias);
    }
    uint64_t peak = 0;
    const BookChapter chapter =
        LoadWithin(dir.Write(L"sixty.epub", BookWithMembers(body, members)), 1ull << 30, &peak);
    // One 64 MiB read plus the chapter stays under 200 MiB; sixty separate reads would need about
    // 3.75 GiB.
    EXPECT_LT(peak, 200ull << 20);
    const auto [held, empty] = Pictures(chapter.root);
    // One byte string of 64 MiB is held, and the 59 alias pictures are spans without bytes.
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ((*held.begin())->size(), size);
    EXPECT_EQ(empty, 59);
}

TEST(EpubHostile, PicturesOfAChapterHoldAtMostTheBudget) {
    // Eight entries of 64 MiB, the first shown a hundred times: it is read once, and four fit the budget.
    testutil::TempDir dir(L"eph");
    const uint64_t size = 64ull << 20;
    const std::string stream = ziptest::ZeroStream(size);
    std::vector<ziptest::ZipMember> members;
    std::string body;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        members.push_back(ziptest::Deflated("OEBPS/" + name, stream, size));
        body += "<p><img src=\"" + name + "\"/></p>";
    }
    // These 100 repeats of p0 come after all eight distinct pictures.
    for (int i = 0; i < 100; ++i) body += "<img src=\"p0.png\"/>";
    const BookChapter chapter = LoadWithin(dir.Write(L"budget.epub", BookWithMembers(body, members)), 400ull << 20);
    const auto [held, empty] = Pictures(chapter.root);
    // The held count is the integer quotient of the chapter picture budget by 64 MiB. The empty
    // count is 8 minus that, so the 100 repeats of p0 add no empty spans and must share p0's
    // bytes.
    EXPECT_EQ(held.size(), size_t(kChapterPictureBudget / size));
    EXPECT_EQ(empty, 8 - int(kChapterPictureBudget / size));
}

TEST(EpubHostile, AStyleSheetLinkedTwoThousandTimesIsReadOnce) {
    testutil::TempDir dir(L"eph");
    // The selector is 24 characters, so the sheet is 1 MiB minus 16 bytes, just under a size that
    // could be cut.
    const std::string sheet = ".b { font-weight: bold }" + std::string((1 << 20) - 40, ' ');
    std::string head;
    for (int i = 0; i < 2000; ++i) head += "<link rel=\"stylesheet\" href=\"s.css\"/>";
    // 2000 links to a sheet of about 1 MiB would need about 2 GiB if each were read; the 64 MiB
    // budget proves it is read once.
    const BookChapter chapter = LoadWithin(
        dir.Write(L"sheets.epub",
                  BookWithMembers("<p class=\"b\">x</p>", {ziptest::Stored("OEBPS/s.css", sheet)}, head)),
        64ull << 20);
    ASSERT_EQ(chapter.root.children.size(), 1u);
    ASSERT_EQ(chapter.root.children[0].spans.size(), 1u);
    // The single span gets bold from class "b", so the sheet was applied.
    EXPECT_EQ(chapter.root.children[0].spans[0].style, StyleBold);
}

TEST(EpubHostile, DeflatedBook) {
    Epub book;
    ASSERT_TRUE(book.Open(testutil::BuildPath("fixtures/epub/deflated.epub")));
    EXPECT_EQ(book.title, L"Fixture");
    EXPECT_EQ(book.ChapterText(0).size(), 100001u); // "word " 20,000 times, the last blank kept, one LF
}

TEST(EpubHostile, DeepListsHugeNcxAndDeepChapters) {
    testutil::TempDir dir(L"eph");
    std::string deepNav, points, deepPoints, deepChapter;
    // 50 lists opened and never closed, each holding a link.
    for (int i = 0; i < 50; ++i) deepNav += "<ol><li><a href=\"c.xhtml\">n</a>";
    // 100,000 flat navPoints, each with its own fragment.
    for (int i = 0; i < 100000; ++i) points += NavPoint("p", "c.xhtml#a" + std::to_string(i));
    // 50 navPoints, each opened inside the previous and never closed.
    for (int i = 0; i < 50; ++i) deepPoints += "<navPoint><navLabel><text>d</text></navLabel><content src=\"c.xhtml\"/>";
    // Eight elements per step, 20,000 steps: 160,000 nested open elements in a single chapter.
    for (int i = 0; i < 20000; ++i) deepChapter += "<div><blockquote><ul><li><table><tr><td><a href=\"#x\"><b>";
    const std::string manifest = kOne + Item("nav", "nav.xhtml", "application/xhtml+xml", "nav") +
                                 Item("ncx", "toc.ncx", "application/x-dtbncx+xml");
    auto book = [&](const std::string& nav, const std::string& ncx, const std::string& chapter) {
        return epubtest::Book(Package("", manifest, Ref("c")), {{"OEBPS/c.xhtml", chapter},
                                                                {"OEBPS/nav.xhtml", "<nav>" + nav + "</nav>"},
                                                                {"OEBPS/toc.ncx", epubtest::Ncx(ncx)}});
    };
    const std::wstring deep = dir.Write(L"deep.epub", book(deepNav, "", Xhtml(deepChapter)));
    const std::wstring huge = dir.Write(L"huge.epub", book("", points, Xhtml("<p>x</p>")));
    const std::wstring nested = dir.Write(L"nested.epub", book("", deepPoints, Xhtml("<p>x</p>")));
    size_t deepCount = 0, deepDepth = 0, hugeCount = 0, hugeDepth = 0, nestedCount = 0, nestedDepth = 0;
    bool all = false;
    // Everything runs on a thread with the host's stack size, so each parse must keep its
    // recursion bounded; the assertion needs the run to finish.
    ASSERT_TRUE(testutil::RunWithStack(testutil::kHostStack, [&] {
        Epub a, b, c;
        if (a.Open(deep)) deepCount = CountOutline(a.outline, deepDepth);
        if (b.Open(huge)) hugeCount = CountOutline(b.outline, hugeDepth);
        if (c.Open(nested)) nestedCount = CountOutline(c.outline, nestedDepth);
        all = ReadAll(deep) && ReadAll(huge) && ReadAll(nested);
    }));
    EXPECT_TRUE(all);
    // Both the navigation lists and the NCX stop at 13 levels; a count equal to the depth means
    // one item on each level kept and the deeper ones dropped.
    EXPECT_EQ(deepCount, 13u);
    EXPECT_EQ(deepDepth, 13u);
    // A flat NCX keeps all 100,000 items at depth 1.
    EXPECT_EQ(hugeCount, 100000u);
    EXPECT_EQ(hugeDepth, 1u);
    EXPECT_EQ(nestedCount, 13u);
    EXPECT_EQ(nestedDepth, 13u);
}

// A two-chapter book that touches most features at once: metadata, a navigation document, an NCX,
// a style sheet, a cover-image item, a link across chapters, a picture and a table. png supplies
// the picture's bytes.
std::string SampleBook(const std::string& png) {
    const std::string manifest = Item("c1", "text/c1.xhtml") + Item("c2", "text/c2.xhtml") +
                                 Item("nav", "nav.xhtml", "application/xhtml+xml", "nav") +
                                 Item("ncx", "toc.ncx", "application/x-dtbncx+xml") +
                                 Item("css", "style.css", "text/css") +
                                 Item("p", "images/p.png", "image/png", "cover-image");
    return epubtest::Book(
        Package("<dc:title>Sample</dc:title><dc:creator>A</dc:creator><dc:identifier>urn:isbn:123</dc:identifier>"
                "<meta property=\"belongs-to-collection\">Saga</meta><dc:date>2020-01-01</dc:date>",
                manifest, Ref("c1") + Ref("c2"), " toc=\"ncx\""),
        {{"OEBPS/text/c1.xhtml",
          Xhtml("<h1 id=\"a\">One</h1><p>Text <a href=\"c2.xhtml#b\">link</a> <img src=\"../images/p.png\"/></p>"
                "<table><tr><td>cell</td></tr></table>",
                "<link rel=\"stylesheet\" href=\"../style.css\"/>")},
         {"OEBPS/text/c2.xhtml", Xhtml("<h2 id=\"b\">Two</h2><ul><li>item</li></ul>")},
         {"OEBPS/nav.xhtml", "<nav epub:type=\"toc\"><ol><li><a href=\"text/c1.xhtml\">One</a><ol><li>"
                             "<a href=\"text/c2.xhtml#b\">Two</a></li></ol></li></ol></nav>"},
         {"OEBPS/toc.ncx", epubtest::Ncx(NavPoint("One", "text/c1.xhtml"))},
         {"OEBPS/style.css", "h1 { text-align: center } .x { font-weight: bold }"},
         {"OEBPS/images/p.png", png}});
}

TEST(EpubHostile, ChangedAndCutFiles) {
    testutil::TempDir dir(L"eph");
    // COM is set up on this thread before SolidPng builds a picture.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // A stored book, and a deflated one.
    const std::string stored = SampleBook(builders::SolidPng(2, 2));
    const std::string deflated = testutil::ReadFileBytes(testutil::BuildPath("fixtures/epub/sample.epub"));
    // Both undamaged books must read fully, so damage is the only reason a copy fails.
    ASSERT_TRUE(ReadAll(dir.Write(L"s.epub", stored)));
    ASSERT_TRUE(ReadAll(dir.Write(L"d.epub", deflated)));
    // One budget of 256 MiB covers every damaged copy read below.
    testutil::AllocationBudget budget(256 << 20);
    // The result of ReadAll is ignored: a damaged copy may be refused or read in part, and only
    // staying within the budget and not crashing count. Every copy overwrites the same m.epub.
    testutil::ForEachDamagedCopy({&stored, &deflated}, 21, 200, 80,
                                 [&](const std::string& bytes) { ReadAll(dir.Write(L"m.epub", bytes)); });
    EXPECT_FALSE(budget.Refused());
}

TEST(EpubHostile, OutOfMemoryFailsQuietly) {
    testutil::TempDir dir(L"eph");
    std::string manifest, spine;
    epubtest::Files files;
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        manifest += Item("c" + n, "c" + n + ".xhtml");
        spine += Ref("c" + n);
        files.push_back({"OEBPS/c" + n + ".xhtml", Xhtml("<p>Some text of chapter " + n + ".</p>")});
    }
    // Chapter 0 becomes a 4 MiB paragraph, larger than the 1 MiB budget used further down.
    files[0].second = Xhtml("<p>" + std::string(4 << 20, 'x') + "</p>");
    const std::wstring path = dir.Write(L"o.epub", epubtest::Book(Package("", manifest, spine), files));
    Epub opened;
    // This copy is opened with no budget, so the chapter loads below fail only for lack of memory.
    ASSERT_TRUE(opened.Open(path));
    {
        // 64 KiB is too little to open a 300-chapter package or to find its cover; Refused shows
        // the failures came from the budget.
        testutil::AllocationBudget budget(64 << 10);
        Epub book;
        EXPECT_FALSE(book.Open(path));
        std::string cover;
        EXPECT_FALSE(GetEpubCover(path, cover));
        EXPECT_TRUE(budget.Refused());
    }
    testutil::AllocationBudget budget(1 << 20);
    BookChapter chapter;
    // The 4 MiB chapter cannot load within 1 MiB, so the load fails and leaves the chapter empty,
    // and ChapterText gives an empty string.
    EXPECT_FALSE(opened.LoadChapter(0, chapter));
    EXPECT_TRUE(chapter.root.children.empty());
    EXPECT_EQ(opened.ChapterText(0), L"");
    EXPECT_TRUE(budget.Refused());
}

} // namespace
