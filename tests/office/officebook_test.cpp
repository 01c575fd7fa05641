// OfficeBook: chapter cuts and titles, stems, the outline and anchors, links at chapter load, pictures
// through the weak cache, chapter text, the formats that go to other importers, and the thumbnail.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "markup/textutil.h"
#include "tests/office/office_test_util.h"
#include "tests/support/allocbudget.h"
#include "tests/zip/zipbuild.h"
#include "tests/support/languagechild.h"

using docxtest::Docx;
using docxtest::P;

namespace {

// Headings of the given levels, each followed by one paragraph, after an introduction.
Docx Headed(const std::vector<int>& levels) {
    Docx d;
    d.styles = docxtest::Styles();
    d.body = P("intro");
    // Headings take the letters A, B, C and on in order, so Headed({1, 2, 2}) gives A as Heading1
    // and B and C as Heading2, each followed by "text of" and its letter; Titles and Outline
    // expectations are written in these letters.
    char name = 'A';
    for (int level : levels) {
        // The style name is Heading plus the level, which is why the package carries
        // docxtest::Styles(); the late case in ChapterCuts sets them for its Heading3 for the same
        // reason.
        d.body += P(std::string(1, name), "Heading" + std::to_string(level));
        d.body += P(std::string("text of ") + name);
        ++name;
    }
    return d;
}

// The default name's stem, doc, is the title the expectations give the first chapter; callers in a
// loop reuse the name, so each case's book is released before the next write.
std::unique_ptr<Book> OpenDocx(testutil::TempDir& dir, const Docx& d, const wchar_t* name = L"doc.docx") {
    return OpenOfficeBook(dir.Write(name, d.Build()));
}

// Depth-first walk with an explicit stack: roots and children are pushed in reverse so they pop in
// document order. Each line is depth, target chapter, title, anchor, then " !" when the item is
// expanded or has a targetY other than -1, e.g. "0 1 A ofh0" then "1 2 B ofh1" for levels 1, 2, 2.
std::string Outline(const Book& book) {
    std::string out;
    std::vector<std::pair<const OutlineItem*, int>> stack;
    for (auto it = book.outline.rbegin(); it != book.outline.rend(); ++it) stack.emplace_back(&*it, 0);
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        out += std::to_string(depth) + " " + std::to_string(item->target) + " " + ToUtf8(item->title) + " " +
               ToUtf8(item->anchor) + (item->expanded || item->targetY != -1.0f ? " !" : "") + "\n";
        for (auto it = item->children.rbegin(); it != item->children.rend(); ++it) stack.emplace_back(&*it, depth + 1);
    }
    return out;
}

std::string Titles(const Book& book) {
    std::string out;
    // Every title ends with |, so an empty title still shows as a bare |, as for the file .docx.
    for (const std::wstring& t : book.chapterTitles) out += ToUtf8(t) + "|";
    return out;
}

// The top-level block count of each chapter.
std::string Sizes(Book& book) {
    std::string out;
    // Loads each chapter in turn and writes its top-level block count and a space, e.g. "250 250
    // 100 " for 600 plain paragraphs.
    for (size_t i = 0; i < book.chapterTitles.size(); ++i) {
        BookChapter c;
        EXPECT_TRUE(book.LoadChapter(int(i), c));
        out += std::to_string(c.root.children.size()) + " ";
    }
    return out;
}

} // namespace

TEST(OfficeBook, ChapterCuts) {
    testutil::TempDir dir(L"obc");
    Docx flat;
    // 600 paragraphs and no headings: the expectations cut them by a 250-block rule into 250, 250
    // and 100 blocks named doc, Part 2 and Part 3.
    for (int i = 0; i < 600; ++i) flat.body += P("p" + std::to_string(i));
    Docx late = flat;
    late.styles = docxtest::Styles();
    late.body = "";
    // 260 paragraphs and then one Heading3: the first chapter takes 250 blocks, and the heading
    // names the second chapter, which holds the other 10 plus the heading, 11.
    for (int i = 0; i < 260; ++i) late.body += P("p");
    late.body += P("Late", "Heading3");
    Docx titled = flat;
    // A dc:title in the core part takes the stem's place as the first chapter's title.
    titled.core = "<dc:title>My Title</dc:title>";
    // In the expectations a level cuts chapters only when it occurs twice: 1, 2, 2 cuts at every
    // heading, 1, 2, 3 keeps one chapter A of 7 blocks (intro plus three pairs) with every outline
    // target 0, and 2, 1, 2 cuts at every heading too while B sits at depth 0.
    struct Case {
        const char* name;
        Docx docx;
        const char* titles;
        const char* sizes;
        const char* outline;
    } cases[] = {
        {"levels 1, 2, 2", Headed({1, 2, 2}), "doc|A|B|C|", "1 2 2 2 ",
         "0 1 A ofh0\n1 2 B ofh1\n1 3 C ofh2\n"},
        {"levels 1, 2, 3", Headed({1, 2, 3}), "A|", "7 ", "0 0 A ofh0\n1 0 B ofh1\n2 0 C ofh2\n"},
        {"levels 2, 1, 2: the first level with two", Headed({2, 1, 2}), "doc|A|B|C|", "1 2 2 2 ",
         "0 1 A ofh0\n0 2 B ofh1\n1 3 C ofh2\n"},
        {"600 headingless blocks", flat, "doc|Part 2|Part 3|", "250 250 100 ", "0 0 doc \n0 1 Part 2 \n0 2 Part 3 \n"},
        {"the document title", titled, "My Title|Part 2|Part 3|", "250 250 100 ",
         "0 0 My Title \n0 1 Part 2 \n0 2 Part 3 \n"},
        {"a later heading names a chapter of the 250-block rule", late, "doc|Late|", "250 11 ", "0 1 Late ofh0\n"},
    };
    // Each case writes doc.docx anew; the previous case's book went out of scope at the end of its
    // iteration.
    for (const Case& c : cases) {
        std::unique_ptr<Book> book = OpenDocx(dir, c.docx);
        ASSERT_TRUE(book) << c.name;
        EXPECT_EQ(book->kindLabel, L"DOCX");
        EXPECT_EQ(Titles(*book), c.titles) << c.name;
        EXPECT_EQ(Sizes(*book), c.sizes) << c.name;
        EXPECT_EQ(Outline(*book), c.outline) << c.name;
    }
}

TEST(OfficeBook, HeadingAnchorsComeFirstAndCountEveryHeading) {
    testutil::TempDir dir(L"oba");
    Docx d = Headed({1, 3, 1});
    // A fourth heading D at level 3 with its own bookmark, then a paragraph linking to it and to a
    // bookmark that is never defined.
    d.body += "<w:p><w:pPr><w:pStyle w:val=\"Heading3\"/></w:pPr><w:bookmarkStart w:name=\"own\"/>"
              "<w:r><w:t>D</w:t></w:r></w:p>" +
              std::string("<w:p><w:hyperlink w:anchor=\"own\"><w:r><w:t>to D</w:t></w:r></w:hyperlink>"
                          "<w:hyperlink w:anchor=\"nowhere\"><w:r><w:t> lost</w:t></w:r></w:hyperlink></w:p>");
    std::unique_ptr<Book> book = OpenDocx(dir, d);
    ASSERT_TRUE(book);
    EXPECT_EQ(Titles(*book), "doc|A|C|");
    // Chapters are cut only at level 1 (A and C), yet the generated anchors ofh0 to ofh3 number
    // every heading in order.
    EXPECT_EQ(Outline(*book), "0 1 A ofh0\n1 1 B ofh1\n0 2 C ofh2\n1 2 D ofh3\n");
    // D lists the generated anchor before its bookmark, the link to own points at chapter 2 where
    // D sits, and nowhere gets no link, so its span stays plain text.
    EXPECT_EQ(officetest::ContentOf(*book),
              officetest::Expected("chapter \"doc\"\nblock 1 paragraph\nspan text \"intro\"\n"
                                   "chapter \"A\"\nblock 1 heading level=1 anchors=\"ofh0\"\nspan text \"A\"\n"
                                   "block 1 paragraph\nspan text \"text of A\"\n"
                                   "block 1 heading level=3 anchors=\"ofh1\"\nspan text \"B\"\n"
                                   "block 1 paragraph\nspan text \"text of B\"\n"
                                   "chapter \"C\"\nlink \"\\12#own\"\nblock 1 heading level=1 anchors=\"ofh2\"\n"
                                   "span text \"C\"\nblock 1 paragraph\nspan text \"text of C\"\n"
                                   "block 1 heading level=3 anchors=\"ofh3\\nown\"\nspan text \"D\"\n"
                                   "block 1 paragraph\nspan text link=0 \"to D\"\nspan text \" lost\""));
}

TEST(OfficeBook, NotesChapterInTheOutline) {
    testutil::TempDir dir(L"obn");
    Docx d = Headed({1, 1});
    // One footnote referenced from chapter 2: the notes become a fourth chapter, Notes, with an
    // outline entry but no anchor.
    d.footnotes = docxtest::Notes("footnote", {{"1", P("note")}});
    d.body += "<w:p><w:r><w:t>ref</w:t><w:footnoteReference w:id=\"1\"/></w:r></w:p>";
    std::unique_ptr<Book> book = OpenDocx(dir, d);
    ASSERT_TRUE(book);
    EXPECT_EQ(Titles(*book), "doc|A|B|Notes|");
    EXPECT_EQ(Outline(*book), "0 1 A ofh0\n0 2 B ofh1\n0 3 Notes \n");
    BookChapter c;
    ASSERT_TRUE(book->LoadChapter(2, c));
    ASSERT_EQ(c.links.size(), 1u);
    // The link is the \x0001 marker, then the notes chapter's index and the note's anchor.
    EXPECT_EQ(c.links[0], L"\x0001" L"3#fn1");
}

TEST(OfficeBook, GermanChapterTitles) {
    // The test runs itself again in a child process under German and passes when that run does;
    // only the child checks titles.
    if (!testutil::InLanguageChild()) {
        EXPECT_TRUE(testutil::RunCurrentTestInLanguage(L"de"));
        return;
    }
    testutil::TempDir dir(L"obg");
    Docx d;
    // 300 plain paragraphs make a second chapter by the 250-block rule, so both the Part title and
    // the notes title appear translated.
    for (int i = 0; i < 300; ++i) d.body += P("p");
    d.footnotes = docxtest::Notes("footnote", {{"1", P("note")}});
    d.body += "<w:p><w:r><w:t>ref</w:t><w:footnoteReference w:id=\"1\"/></w:r></w:p>";
    std::unique_ptr<Book> book = OpenDocx(dir, d);
    ASSERT_TRUE(book);
    EXPECT_EQ(Titles(*book), "doc|Teil 2|Anmerkungen|");
}

TEST(OfficeBook, StemsOfPaths) {
    testutil::TempDir dir(L"obs");
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"folder.v2").c_str(), nullptr));
    Docx d;
    d.body = P("x");
    struct Case {
        const wchar_t* name;
        const char* stem;
    } cases[] = {{L"folder.v2\\report", "report"}, {L"a.b.docx", "a.b"}, {L"plain.DOCX", "plain"}, {L".docx", ""}};
    for (const Case& c : cases) {
        std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(c.name, d.Build()));
        ASSERT_TRUE(book) << ToUtf8(c.name);
        EXPECT_EQ(Titles(*book), std::string(c.stem) + "|") << ToUtf8(c.name);
        // The book is released before its file is deleted, so each case starts with only its own
        // file in the folder.
        book.reset();
        DeleteFileW(dir.File(c.name).c_str());
    }
    // Forward slashes separate too.
    std::wstring path = dir.Write(L"slash.docx", d.Build());
    // Every backslash becomes a forward slash; the stem must still come out as slash.
    for (wchar_t& ch : path)
        if (ch == L'\\') ch = L'/';
    std::unique_ptr<Book> book = OpenOfficeBook(path);
    ASSERT_TRUE(book);
    EXPECT_EQ(Titles(*book), "slash|");
}

TEST(OfficeBook, WhichImporterAFileGoesTo) {
    testutil::TempDir dir(L"obi");
    Docx d;
    d.body = P("x");
    Docx contentOnly = d;
    // A content.xml entry alone still opens as DOCX; adding a mimetype entry sends the package to
    // the ODT path, which refuses this content part without a body.
    contentOnly.extra = {{"content.xml", "<office:document-content/>"}};
    Docx odt = contentOnly;
    odt.extra.push_back({"mimetype", "text/plain"});
    const std::string zip = d.Build();
    std::vector<std::pair<std::string, std::string>> marked = d.Entries();
    // The marked entry goes first, so its name follows the 30-byte local header and falls within
    // the first 64 bytes of the file.
    marked.insert(marked.begin(), {"{\\rtf}.txt", "x"});
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"a DOCX", zip, true},
        {"content.xml alone: DOCX", contentOnly.Build(), true},
        {"content.xml and mimetype: ODT, here without a body", odt.Build(), false},
        {"an RTF marker within 64 bytes, even in a DOCX, is RTF", builders::Zip(marked), true},
        {"empty", "", false},
        {"not a package", "plain text that is long enough to be read", false},
        {"a ZIP head without a directory", std::string("PK\x03\x04", 4) + std::string(100, 'x'), false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(L"f.docx", c.bytes));
        EXPECT_EQ(book != nullptr, c.opens) << c.name;
    }
    // A missing file and a directory both give null.
    EXPECT_FALSE(OpenOfficeBook(dir.File(L"missing.docx")));
    EXPECT_FALSE(OpenOfficeBook(dir.path()));
}

TEST(OfficeBook, PicturesReadOnceWhileHeldAndNeverForText) {
    testutil::TempDir dir(L"obp");
    Docx d;
    d.documentRels = docxtest::Rel("rId7", "image", "media/a.png") + docxtest::Rel("rId8", "image", "media/gone.png") +
                     docxtest::Rel("rId9", "image", "media/empty.png");
    d.extra = {{"word/media/a.png", "PICTURE"}, {"word/media/empty.png", ""}};
    // The same picture used three times across two paragraphs, then one paragraph pointing at an
    // absent entry and at an empty one.
    const std::string pic = "<w:r><w:pict><v:imagedata r:id=\"rId7\"/></w:pict></w:r>";
    d.body = "<w:p>" + pic + "<w:r><w:t>two</w:t></w:r>" + pic + "</w:p><w:p>" + pic + "</w:p>" +
             "<w:p><w:r><w:pict><v:imagedata r:id=\"rId8\"/><v:imagedata r:id=\"rId9\"/></w:pict></w:r></w:p>";
    std::unique_ptr<Book> opened = OpenDocx(dir, d);
    ASSERT_TRUE(opened);
    auto* book = dynamic_cast<OfficeBook*>(opened.get());
    ASSERT_TRUE(book);

    // Chapter text gives one newline per paragraph and skips pictures; the empty cache shows text
    // never reads picture bytes.
    EXPECT_EQ(book->ChapterText(0), L"two\n\n\n");
    EXPECT_TRUE(book->imageCache.empty());

    BookChapter first, second;
    ASSERT_TRUE(book->LoadChapter(0, first));
    const std::vector<Block>& blocks = first.root.children;
    ASSERT_EQ(blocks.size(), 3u);
    const SharedBytes& shown = blocks[0].spans[0].image;
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, "PICTURE");
    // Every use of rId7 in the chapter shares one buffer, and the cache holds a single entry for
    // it.
    EXPECT_EQ(blocks[0].spans[2].image.get(), shown.get());
    EXPECT_EQ(blocks[1].spans[0].image.get(), shown.get());
    EXPECT_FALSE(blocks[2].spans[0].image); // missing entry
    EXPECT_FALSE(blocks[2].spans[1].image); // empty entry
    EXPECT_EQ(book->imageCache.size(), 1u);

    // A second chapter load while the first holds the bytes shares them.
    ASSERT_TRUE(book->LoadChapter(0, second));
    EXPECT_EQ(second.root.children[0].spans[0].image.get(), shown.get());
    // When no chapter holds them any more the cache keeps nothing alive; the next load reads again.
    first = BookChapter();
    second = BookChapter();
    EXPECT_TRUE(book->imageCache.at(L"word/media/a.png").expired());
    BookChapter third;
    ASSERT_TRUE(book->LoadChapter(0, third));
    ASSERT_TRUE(third.root.children[0].spans[0].image);
    EXPECT_EQ(*third.root.children[0].spans[0].image, "PICTURE");
}

TEST(OfficeBook, ChapterRange) {
    testutil::TempDir dir(L"obr");
    Docx d;
    d.body = P("x");
    std::unique_ptr<Book> book = OpenDocx(dir, d);
    ASSERT_TRUE(book);
    BookChapter c;
    // The chapter starts with a stale link and block, so the test shows a failed load clears them.
    c.links.push_back(L"stale");
    c.root.children.emplace_back();
    EXPECT_FALSE(book->LoadChapter(1, c));
    EXPECT_TRUE(c.links.empty());
    EXPECT_TRUE(c.root.children.empty());
    EXPECT_FALSE(book->LoadChapter(-1, c));
    // Out-of-range indices, above or below, give empty text rather than failing.
    EXPECT_EQ(book->ChapterText(1), L"");
    EXPECT_EQ(book->ChapterText(-1), L"");
    EXPECT_EQ(book->ChapterText(0), L"x\n");
}

TEST(OfficeThumbnail, EntryNamesAndOrder) {
    testutil::TempDir dir(L"obt");
    // Each case's entries come after the document's own, in the order given, so the order cases
    // test preference rather than position.
    auto with = [](std::vector<std::pair<std::string, std::string>> entries) {
        Docx d;
        d.body = P("x");
        d.extra = std::move(entries);
        return d.Build();
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool found;
        const char* thumbnail;
    } cases[] = {
        {"png", with({{"docProps/thumbnail.png", "P"}}), true, "P"},
        {"any case", with({{"DOCPROPS/Thumbnail.PNG", "C"}}), true, "C"},
        {"jpeg before png", with({{"docProps/thumbnail.png", "P"}, {"docProps/thumbnail.jpeg", "J"}}), true, "J"},
        {"jpg before png", with({{"docProps/thumbnail.png", "P"}, {"docProps/thumbnail.jpg", "G"}}), true, "G"},
        {"ODF thumbnails", with({{"Thumbnails/thumbnail.png", "O"}}), true, "O"},
        {"an empty entry is passed over", with({{"docProps/thumbnail.jpeg", ""}, {"docProps/thumbnail.png", "P"}}),
         true, "P"},
        {"another extension", with({{"docProps/thumbnail.wmf", "W"}}), false, ""},
        {"none", with({}), false, ""},
        {"RTF", "{\\rtf1 hello}", false, ""},
        {"empty file", "", false, ""},
    };
    for (const Case& c : cases) {
        // Starts as stale so each case shows the output is cleared to empty when nothing is found.
        std::string out = "stale";
        EXPECT_EQ(GetOfficeThumbnail(dir.Write(L"t.docx", c.bytes), out), c.found) << c.name;
        EXPECT_EQ(out, c.thumbnail) << c.name;
    }
    std::string out;
    EXPECT_FALSE(GetOfficeThumbnail(dir.File(L"missing.docx"), out));
}

TEST(OfficeThumbnail, FromPythonZipfile) {
    const std::wstring path = testutil::BuildPath("fixtures/office/thumbnail.docx");
    std::string out;
    // The fixture comes from another zip writer; the thumbnail is returned as stored and the book
    // still opens.
    ASSERT_TRUE(GetOfficeThumbnail(path, out));
    EXPECT_EQ(out.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    // The bytes as Python wrote them: a 16 x 8 picture, undecoded.
    EXPECT_EQ(out.substr(12, 12), std::string("IHDR\0\0\0\x10\0\0\0\x08", 12));
    // A PNG ends with the IEND chunk type and its 4-byte CRC, so the type sits 8 bytes from the
    // end.
    EXPECT_EQ(out.substr(out.size() - 8, 4), "IEND");
    std::unique_ptr<Book> book = OpenOfficeBook(path);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->ChapterText(0), L"x\n");
}

TEST(OfficeThumbnail, FromFourThreadsWhileChaptersLoad) {
    testutil::TempDir dir(L"obth");
    Docx d;
    d.documentRels = docxtest::Rel("rId7", "image", "media/a.png");
    std::string picture(200000, 'p');
    std::string thumbnail(300000, 't');
    // The thumbnail cycles through 23 letters so a mix-up with the uniform picture or a shifted
    // read shows up.
    for (size_t i = 0; i < thumbnail.size(); ++i) thumbnail[i] = char('a' + i % 23);
    d.extra = {{"word/media/a.png", picture}, {"docProps/thumbnail.png", thumbnail}};
    // 300 picture paragraphs keep the loader thread busy and give both chapters a picture as their
    // first block, as the helper requires.
    for (int i = 0; i < 300; ++i) d.body += "<w:p><w:r><w:pict><v:imagedata r:id=\"rId7\"/></w:pict></w:r></w:p>";
    const std::wstring path = dir.Write(L"shared.docx", d.Build());
    // Zero means every thumbnail read and every chapter load during the race gave the right
    // result.
    EXPECT_EQ(officetest::ThumbnailMisreadsWhileLoading(path, thumbnail), 0);
}

TEST(OfficeBook, PicturesOfAChapterHoldAtMostTheBudget) {
    // Eight pictures of 64 MiB each in one chapter: four fit the chapter's budget, the rest are placeholders.
    testutil::TempDir dir(L"obb");
    // Each picture inflates to 64 MiB, stored deflated so the package itself stays small.
    const uint64_t size = 64ull << 20;
    const std::string stream = ziptest::ZeroStream(size);
    Docx d;
    std::vector<ziptest::ZipMember> members;
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        d.documentRels += docxtest::Rel("rId" + n, "image", "media/p" + n + ".png");
        d.body += "<w:p><w:r><w:pict><v:imagedata r:id=\"rId" + n + "\"/></w:pict></w:r></w:p>";
        members.push_back(ziptest::Deflated("word/media/p" + n + ".png", stream, size));
    }
    for (const auto& [name, data] : d.Entries()) members.push_back(ziptest::Stored(name, data));
    std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(L"big.docx", ziptest::BuildZip(members)));
    ASSERT_TRUE(book);
    // The budget starts after opening, so it covers only the chapter load: four decoded pictures
    // of 64 MiB fit well under 400 MiB.
    testutil::AllocationBudget budget(400ull << 20);
    BookChapter chapter;
    ASSERT_TRUE(book->LoadChapter(0, chapter));
    EXPECT_FALSE(budget.Refused());
    ASSERT_EQ(chapter.root.children.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        const SharedBytes& image = chapter.root.children[i].spans.at(0).image;
        // Only the first kChapterPictureBudget / size pictures carry bytes, indices 0 to 3 for the
        // four the test expects; the rest have no image.
        EXPECT_EQ(image != nullptr, i < kChapterPictureBudget / size) << i;
        if (image) {
            EXPECT_EQ(image->size(), size);
        }
    }
}
