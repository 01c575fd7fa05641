// Damaged and hostile ODT packages: refused or read in part, within seconds, bounded memory and a 1 MiB
// stack, never a crash or a hang; out of memory ends as no book, no chapter, no text or no thumbnail.
#include <gtest/gtest.h>

#include <string>

#include "tests/office/odtbuild.h"
#include "tests/office/office_test_util.h"
#include "tests/support/allocbudget.h"
#include "tests/support/smallstack.h"

using odttest::List;
using odttest::Nested;
using odttest::Odt;
using odttest::P;
using officetest::ReadAll;

// Each case must make ReadAll fail: the package has no content part, or its content part is binary
// bytes or unmarked text, or the zip is cut short.
TEST(OdtHostile, RefusedPackages) {
    testutil::TempDir dir(L"ohr");
    Odt noContent;
    std::vector<ziptest::ZipMember> members = noContent.Members();
    // Index 1 of Members() is the content part, so erasing it leaves the mimetype and the other
    // members without content.xml.
    members.erase(members.begin() + 1);
    Odt binary;
    // The explicit length of 6 keeps the embedded NUL byte in the string; without it the literal
    // would stop at the first byte.
    binary.content = std::string("\x00\xFF\xFE<\x01>", 6);
    Odt text;
    text.content = "just text, no markup";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a mimetype without content.xml", ziptest::BuildZip(members)},
        {"a content part of binary bytes", binary.Build()},
        {"a content part without markup", text.Build()},
        {"cut inside the central directory", Odt().Build().substr(0, 400)},
    };
    for (const Case& c : cases) EXPECT_FALSE(ReadAll(dir.Write(L"h.odt", c.bytes))) << c.name;
}

// Hostile values the reader must accept but bound, checked against the exact chapters they
// produce.
TEST(OdtHostile, ReadInPart) {
    Odt outside;
    // Each picture path is cleaned into a package path rather than refused. "../" steps are
    // dropped, a backslash becomes "/", and a leading "/" is removed. A missing picture still
    // yields an image span that carries its source.
    outside.body = P("x<draw:frame><draw:image xlink:href=\"../../../../windows/win.ini\"/><draw:image "
                     "xlink:href=\"C:\\boot.ini\"/><draw:image xlink:href=\"/Pictures/none.png\"/></draw:frame>");
    Odt loops;
    // A and B name each other as parents, and a third style has an empty name and an empty parent;
    // resolving either chain must end.
    loops.automatic = odttest::Style("A", "", " style:parent-style-name=\"B\"") +
                      odttest::Style("B", "fo:font-style=\"italic\"", " style:parent-style-name=\"A\"") +
                      odttest::Style("", "fo:font-weight=\"bold\"", " style:parent-style-name=\"\"");
    // Paragraph style A gives italic. The unstyled span "b" also picks up the bold of the unnamed
    // style, so it expects bold+italic.
    loops.body = P(odttest::Span("A", "a") + "<text:span>b</text:span>", "A");
    Odt levels;
    // Levels 200, -5 and one too large for any integer are ignored. The start value of level 1
    // lies one below the 32-bit minimum and is expected clamped to -2147483648.
    levels.automatic = "<text:list-style style:name=\"L\"><text:list-level-style-number text:level=\"200\"/>"
                       "<text:list-level-style-number text:level=\"-5\"/><text:list-level-style-number "
                       "text:level=\"99999999999999999999\"/><text:list-level-style-number text:level=\"1\" "
                       "text:start-value=\"-2147483649\"/></text:list-style>";
    levels.body = List({P("a")}, "L");
    Odt spaces;
    // Each space count is capped: both the billion and the 20-digit count come out as 200 escaped
    // no-break spaces, 400 in all with "z" after them.
    spaces.body = P("<text:s text:c=\"1000000000\"/><text:s text:c=\"99999999999999999999\"/>z");
    std::string blanks;
    // The six-character escape as written in the expected notation, not a real no-break space.
    for (int i = 0; i < 400; ++i) blanks += "\\u00a0";
    struct Case {
        const char* name;
        Odt odt;
        std::string expected;
    } cases[] = {
        {"pictures outside the package and missing ones", outside,
         "chapter \"h\"\nblock 1 paragraph\nspan text \"x\"\nspan image source=\"windows/win.ini\"\n"
         "span image source=\"C:/boot.ini\"\nspan image source=\"Pictures/none.png\""},
        {"style chains that loop; an unnamed style", loops,
         "chapter \"h\"\nblock 1 paragraph\nspan text style=italic \"a\"\nspan text style=bold+italic \"b\""},
        {"list levels out of range", levels, "chapter \"h\"\nblock 1 list ordered tight start=-2147483648\nblock 2 item\n"
                                             "block 3 paragraph\nspan text \"a\""},
        {"spaces counted in billions", spaces, "chapter \"h\"\nblock 1 paragraph\nspan text \"" + blanks + "z\""},
    };
    for (const Case& c : cases) {
        // A fresh directory per case, so each package is written to its own h.odt.
        testutil::TempDir dir(L"ohp");
        std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(L"h.odt", c.odt.Build()));
        ASSERT_TRUE(book) << c.name;
        EXPECT_EQ(officetest::ContentOf(*book), officetest::Expected(c.expected)) << c.name;
    }
}

// Each document nests containers, inline elements or style groups deeply. ExpectReadInSmallStack
// must read it on the small stack named in the header.
TEST(OdtHostile, DeepNestingInASmallStack) {
    testutil::TempDir dir(L"ohd");
    // A note holding 30 nested sections, placed at the bottom of the inline chains below so that
    // the deepest inline point also opens block content.
    const std::string note = "<text:note><text:note-body>" +
                             Nested(30, "<text:section>", "</text:section>", P("n")) + "</text:note-body></text:note>";
    // One table level is a table, a row and a cell, so each Nested step adds three elements.
    const std::string table = "<table:table><table:table-row><table:table-cell>";
    const std::string tableEnd = "</table:table-cell></table:table-row></table:table>";
    // The inline chain up to the parser's bound, with a note and a text box at the bottom.
    const std::string bottom = "deep" + note + "<draw:frame><draw:text-box>" + Nested(20, table, tableEnd, P("box")) +
                               "</draw:text-box></draw:frame>";
    struct Case {
        const char* name;
        std::string body;
        std::string styles;
    } cases[] = {
        {"30 nested sections", Nested(30, "<text:section>", "</text:section>", P("x")), ""},
        {"200 nested lists", Nested(200, "<text:list><text:list-item>", "</text:list-item></text:list>", P("x")), ""},
        {"30 nested tables", Nested(30, table, tableEnd, P("x")), ""},
        {"row groups to the parser's bound",
         "<table:table>" + Nested(450, "<table:table-row-group>", "</table:table-row-group>",
                                  "<table:table-row><table:table-cell>" + P("x") + "</table:table-cell></table:table-row>") +
             "</table:table>",
         ""},
        {"spans to the parser's bound", P(Nested(450, "<text:span>", "</text:span>", bottom)), ""},
        {"links to the parser's bound", P(Nested(450, "<text:a xlink:href=\"#a\">", "</text:a>", bottom)), ""},
        {"text boxes in text boxes",
         Nested(40, "<text:p><draw:frame><draw:text-box>", "</draw:text-box></draw:frame></text:p>", P("inner")), ""},
        {"notes in notes", Nested(40, "<text:p>n<text:note><text:note-body>", "</text:note-body></text:note></text:p>",
                                  P("inner")),
         ""},
        {"style groups to the parser's bound", P("x"),
         Nested(450, "<office:styles>", "</office:styles>", odttest::Style("S", "fo:font-weight=\"bold\""))},
    };
    for (const Case& c : cases) {
        Odt d;
        d.body = c.body;
        // Styles go into the styles part, so the last case exercises its parser rather than the
        // content part's.
        d.styles = c.styles;
        officetest::ExpectReadInSmallStack(dir.Write(L"deep.odt", d.Build()), c.name);
    }
}

// Fixture packages whose content, styles or meta part is huge once inflated. Each must open within
// the allocation budget or not at all.
TEST(OdtHostile, PartsThatInflateToAGibibyte) {
    struct Case {
        const char* file;
        const wchar_t* text;
        const wchar_t* title;
    } cases[] = {
        {"fixtures/office/content-bomb.odt", L"kept\n", L""},
        {"fixtures/office/styles-bomb.odt", L"Bold\n", L""},
        {"fixtures/office/meta-bomb.odt", L"kept\n", L"Big"},
    };
    for (const Case& c : cases) {
        // OpenWithinBudget checks the chapter text against the expected text. A null book is an
        // accepted outcome, so the title is compared only when one comes back.
        std::unique_ptr<Book> book = officetest::OpenWithinBudget(c.file, c.text);
        if (book) {
            // Only the meta bomb is expected to keep a title; the other two have none.
            EXPECT_EQ(book->title, c.title) << c.file;
        }
    }
}

TEST(OdtHostile, OutOfMemoryGivesNoResult) {
    // Reading the fixture with allocations failing must yield no book, chapter, text or thumbnail,
    // as the header states.
    officetest::ExpectNothingWithoutMemory(testutil::BuildPath("fixtures/office/many.odt"));
}

TEST(OdtHostile, DamagedCopiesOfARealPackage) {
    // Damaged variants of the real fixture are written under the name m.odt and each must be read
    // without a crash or a hang.
    officetest::ReadDamagedCopies(testutil::BuildPath("fixtures/office/many.odt"), L"m.odt");
}
