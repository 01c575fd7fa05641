// Damaged and hostile DOCX packages: refused or read in part, within seconds, bounded memory and a 1 MiB
// stack, never a crash or a hang; out of memory ends as no book, no chapter, no text or no thumbnail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "office/docx.h"
#include "tests/office/office_test_util.h"
#include "tests/support/allocbudget.h"
#include "tests/support/smallstack.h"

using docxtest::Docx;
using docxtest::Li;
using docxtest::Nested;
using docxtest::P;
using officetest::ReadAll;


// Every case must make ReadAll return false, and the case name is streamed into the failure
// message so the cases can be told apart.
TEST(DocxHostile, RefusedPackages) {
    testutil::TempDir dir(L"dhr");
    // Starts from a default package with no extra parts; its entry list is copied twice below, and
    // in each copy only the main part is swapped.
    Docx noBody;
    noBody.extra = {};
    std::vector<std::pair<std::string, std::string>> entries = noBody.Entries();
    // Every other part stays as built, so a main part whose root has no body element is the only
    // flaw in this package.
    for (auto& e : entries)
        if (e.first == "word/document.xml") e.second = "<w:document><w:paragraphs/></w:document>";
    std::vector<std::pair<std::string, std::string>> notXml = noBody.Entries();
    // The length argument keeps all three bytes, the NUL among them; building the string from the
    // pointer alone would stop before the NUL.
    for (auto& e : notXml)
        if (e.first == "word/document.xml") e.second = std::string("\xFF\xFE\x00", 3);
    Docx elsewhere;
    elsewhere.mainPath = "word/missing.xml";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a ZIP without a main part", builders::Zip({{"a.txt", "x"}})},
        {"a main part without body", builders::Zip(entries)},
        {"a main part that is no XML", builders::Zip(notXml)},
        {"the officeDocument relationship to a missing part", builders::Zip({{"_rels/.rels", docxtest::Rels(
             docxtest::Rel("r", "officeDocument", "../../outside/document.xml"))}})},
        {"cut inside the central directory", Docx().Build().substr(0, 200)},
    };
    // All cases are written under the same name in one directory, and each is read right after it
    // is written.
    for (const Case& c : cases) EXPECT_FALSE(ReadAll(dir.Write(L"h.docx", c.bytes))) << c.name;
}

// Each case must still open into a book, and its content must match the expected notation exactly,
// so any change in how damaged input is tolerated shows up here.
TEST(DocxHostile, ReadInPart) {
    testutil::TempDir dir(L"dhp");
    Docx outside;
    // One target climbs above the package root, one is an absolute path with backslashes, and one
    // names an absent part; the expected sources show the climb stopping at the root, backslashes
    // becoming slashes under word/, and an image span kept without data.
    outside.documentRels = docxtest::Rel("rId1", "image", "../../../../windows/win.ini") +
                           docxtest::Rel("rId2", "image", "C:\\boot.ini") + docxtest::Rel("rId3", "image", "media/none.png");
    outside.body = "<w:p><w:r><w:t>x</w:t><w:pict><v:imagedata r:id=\"rId1\"/><v:imagedata r:id=\"rId2\"/>"
                   "<v:imagedata r:id=\"rId3\"/></w:pict></w:r></w:p>";
    Docx loops;
    // A and B are based on each other, and character style C is based on itself and names itself
    // as its run style; the expected text carries no style marks.
    loops.styles = docxtest::Styles(
        "<w:style w:styleId=\"A\"><w:name w:val=\"a\"/><w:basedOn w:val=\"B\"/></w:style>"
        "<w:style w:styleId=\"B\"><w:name w:val=\"b\"/><w:basedOn w:val=\"A\"/></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"C\"><w:name w:val=\"c\"/><w:basedOn w:val=\"C\"/>"
        "<w:rPr><w:rStyle w:val=\"C\"/></w:rPr></w:style>");
    loops.body = P("x", "A") + "<w:p><w:r><w:rPr><w:rStyle w:val=\"C\"/></w:rPr><w:t>y</w:t></w:r></w:p>";
    Docx levels;
    levels.numbering = docxtest::Numbering();
    // Li takes text, numbering instance and level. Levels far out of range or negative, an
    // instance at the int maximum, and a level too long for any integer must each give a result:
    // the unknown instance yields a plain paragraph, and the overflowing level yields a list that
    // starts at 2.
    levels.body = Li("a", 1, 200) + Li("b", 1, -5) + Li("c", 1, 99999999) + Li("d", 2147483647, 0) +
                  "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"99999999999999999999999\"/><w:numId w:val=\"1\"/></w:numPr>"
                  "</w:pPr><w:r><w:t>e</w:t></w:r></w:p>";
    Docx openField;
    // The hyperlink field begins and separates but never ends, and its instruction lacks a closing
    // quote; the next paragraph still carries link 0, while the last paragraph, made of end and
    // separate markers with no begin, gives no block.
    openField.body = "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>HYPERLINK \"http://a/</w:instrText>"
                     "<w:fldChar w:fldCharType=\"separate\"/><w:t>open</w:t></w:r></w:p>" +
                     P("still linked") + "<w:p><w:r><w:fldChar w:fldCharType=\"end\"/><w:fldChar w:fldCharType=\"end\"/>"
                     "<w:fldChar w:fldCharType=\"separate\"/><w:instrText>x</w:instrText></w:r></w:p>";
    struct Case {
        const char* name;
        Docx docx;
        const char* expected;
    } cases[] = {
        {"relationships outside the package and to missing parts", outside,
         "chapter \"h\"\nblock 1 paragraph\nspan text \"x\"\nspan image source=\"windows/win.ini\"\n"
         "span image source=\"word/C:/boot.ini\"\nspan image source=\"word/media/none.png\""},
        {"style chains that loop", loops, "chapter \"h\"\nblock 1 paragraph\nspan text \"x\"\nblock 1 paragraph\nspan text \"y\""},
        {"numbering levels out of range", levels,
         "chapter \"h\"\nblock 1 list ordered tight\nblock 2 item\nblock 3 paragraph\nspan text \"a\"\n"
         "block 1 list ordered tight\nblock 2 item\nblock 3 paragraph\nspan text \"b\"\n"
         "block 3 list ordered tight\nblock 4 item\nblock 5 paragraph\nspan text \"c\"\n"
         "block 1 paragraph\nspan text \"d\"\n"
         "block 1 list ordered tight start=2\nblock 2 item\nblock 3 paragraph\nspan text \"e\""},
        {"a field left open to the end", openField,
         "chapter \"h\"\nlink \"http://a/\"\nblock 1 paragraph\nspan text \"open\"\nblock 1 paragraph\n"
         "span text link=0 \"still linked\""},
    };
    for (const Case& c : cases) {
        testutil::TempDir one(L"dhq");
        std::unique_ptr<Book> book = OpenOfficeBook(one.Write(L"h.docx", c.docx.Build()));
        // A null book ends the case here, before ContentOf dereferences it.
        ASSERT_TRUE(book) << c.name;
        EXPECT_EQ(officetest::ContentOf(*book), officetest::Expected(c.expected)) << c.name;
    }
}

// Every body is read next to a footnotes part whose note 1 sits inside 30 nested content controls
// and references note 1 itself, so reading that note leads back to the same note.
TEST(DocxHostile, DeepNestingInASmallStack) {
    testutil::TempDir dir(L"dhd");
    Docx notes;
    notes.footnotes = docxtest::Notes(
        "footnote", {{"1", Nested(30, "<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>",
                                  "<w:p><w:r><w:t>n</w:t><w:footnoteReference w:id=\"1\"/></w:r></w:p>")}});
    // The inline chain up to the parser's bound, with a note reference and a text box at the bottom.
    const std::string bottom = "<w:r><w:t>deep</w:t><w:footnoteReference w:id=\"1\"/><w:pict><v:textbox><w:txbxContent>" +
                               Nested(20, "<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>", P("box")) +
                               "</w:txbxContent></v:textbox></w:pict></w:r>";
    // The hyperlink and insertion cases nest 450 levels around bottom, so its note reference and
    // its text box of 20 nested tables are reached only at the deepest inline level.
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"30 nested content controls", Nested(30, "<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", P("x"))},
        {"30 nested tables", Nested(30, "<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>", P("x"))},
        {"hyperlinks to the parser's bound", "<w:p>" + Nested(450, "<w:hyperlink w:anchor=\"a\">", "</w:hyperlink>", bottom) + "</w:p>"},
        {"insertions to the parser's bound", "<w:p>" + Nested(450, "<w:ins>", "</w:ins>", bottom) + "</w:p>"},
        {"text boxes in text boxes",
         Nested(40, "<w:p><w:r><w:pict><v:textbox><w:txbxContent>", "</w:txbxContent></v:textbox></w:pict></w:r></w:p>",
                P("inner"))},
    };
    for (const Case& c : cases) {
        // Each case copies the shared footnotes part and replaces only the body.
        Docx d = notes;
        d.body = c.body;
        officetest::ExpectReadInSmallStack(dir.Write(L"deep.docx", d.Build()), c.name);
    }
}

// Each fixture goes to OpenWithinBudget together with the text it is expected to yield.
TEST(DocxHostile, PartsThatInflateToAGibibyte) {
    struct Case {
        const char* file;
        const wchar_t* text;
    } cases[] = {
        {"fixtures/office/document-bomb.docx", L"kept\n"},
        {"fixtures/office/styles-bomb.docx", L"Head\n"},
    };
    for (const Case& c : cases) officetest::OpenWithinBudget(c.file, c.text);
}

TEST(DocxHostile, OutOfMemoryGivesNoResult) {
    officetest::ExpectNothingWithoutMemory(testutil::BuildPath("fixtures/office/many.docx"));
}

TEST(DocxHostile, DamagedCopiesOfARealPackage) {
    officetest::ReadDamagedCopies(testutil::BuildPath("fixtures/office/many.docx"), L"m.docx");
}

// Fields that begin and never end: each run finds the link of the innermost field at once, not by walking
// the fields around it, and nested links still win from the inside out. With 900,000 fields left open and
// 450,000 runs after them (near the document's element bound), a walk of the open fields on every run
// would take about 4 * 10^11 steps: the test could not end within its time limit.
TEST(DocxHostile, FieldsLeftOpenCostOneLookARun) {
    // A hyperlink field that begins and separates but never ends, so every later run lies inside
    // it.
    const std::string link = "<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>HYPERLINK \"http://a/\"</w:instrText>"
                             "<w:fldChar w:fldCharType=\"separate\"/></w:r>";
    // A PAGE field, also left open, which becomes the innermost field for the runs after it and
    // carries no link of its own.
    const std::string page = "<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>PAGE</w:instrText>"
                             "<w:fldChar w:fldCharType=\"separate\"/></w:r>";
    // Each begin element is 34 characters and each run 23, so reserving 40 and 23 per item lets
    // the strings fill without regrowing: 36,000,000 and 10,350,000 bytes.
    const size_t fields = 900000, runs = 450000;
    std::string open = "<w:r>";
    open.reserve(fields * 40);
    for (size_t i = 0; i < fields; ++i) open += "<w:fldChar w:fldCharType=\"begin\"/>";
    open += "</w:r>";
    std::string text;
    text.reserve(runs * 23);
    for (size_t i = 0; i < runs; ++i) text += "<w:r><w:t>r</w:t></w:r>";
    Docx d;
    d.body = "<w:p>" + link + open + page + text + "</w:p>";
    // Swapping with an empty string releases the buffers, so only the body and the built package
    // stay in memory while the package is built.
    std::string().swap(open);
    std::string().swap(text);
    const std::string bytes = d.Build();
    d.body.clear();
    OfficePackage package;
    // The reader pulls its bytes from memory. The bound is checked as a difference so that offset
    // plus count cannot overflow, and any read that would run past the end fails.
    ASSERT_TRUE(package.OpenSource(bytes.size(), [&bytes](uint64_t offset, void* out, size_t count) {
        if (offset > bytes.size() || bytes.size() - offset < count) return false;
        std::memcpy(out, bytes.data() + offset, count);
        return true;
    }));
    OfficeContent content;
    // The reader is used directly so that its field stack can be checked after the read.
    DocxReader reader(package, content);
    ASSERT_TRUE(reader.Read());
    // No field ends, so the hyperlink field, the 900,000 bare begins and the PAGE field all stay
    // on the stack: 900,002 entries.
    EXPECT_EQ(reader.fieldStack.size(), fields + 2);
    // The whole paragraph must come out as exactly one block, counted across both lists.
    ASSERT_EQ(content.body.size() + content.bodyParts.size(), 1u);
    // Only the hyperlink yields a target; the PAGE field and the bare begins add none.
    ASSERT_EQ(content.linkTargets.size(), 1u);
    const std::vector<Span>& spans = content.body.at(0).spans;
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.back().link, 0); // the page field inside lets the outer link through
    // All 450,000 equal runs merge into the last span.
    EXPECT_EQ(spans.back().text, std::wstring(runs, L'r'));
}
