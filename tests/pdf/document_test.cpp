// The PDF document: page text and boxes, image placements, the page tree, boxes, metadata, outline, destinations
// and links, on files the tests' writer makes.
#include <gtest/gtest.h>

#include "pdf/pdfdocument.h"
#include "tests/pdf/pdf_test_util.h"

using namespace pdftest;

namespace {

// A font whose 256 codes all advance 500 glyph units, WinAnsi text, ascent 0.8 and descent -0.2.
const char kPlainFont[] =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /Encoding << /BaseEncoding /WinAnsiEncoding "
    "/Differences [128 /uni05D0 /uni05D1 /uni05D2 /uni05D3 /uni05D4 150 /fi] >> /FirstChar 0 /Widths 9 0 R "
    "/FontDescriptor << /Ascent 800 /Descent -200 >> >>";

std::string Widths500()
{
    std::string s = "[";
    for (int i = 0; i < 256; ++i) s += "500 ";
    return s + "]";
}

std::string Utf8(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w) {
        unsigned u = static_cast<unsigned>(c) & 0xFFFF;
        if (u < 0x80) {
            s.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (u >> 6)));
            s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xE0 | (u >> 12)));
            s.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return s;
}

struct Doc {
    std::unique_ptr<PdfDocument> doc;
    bool needsPassword = false;
};

// Objects 1 (catalog), 2 (page tree) and the font 8 (F1) with its widths 9 are written around the caller's.
Doc OpenObjects(const std::map<int, std::string>& objects, const std::string& catalogExtra = "",
                const std::string& trailerExtra = "", const std::map<int, std::string>& streams = {})
{
    PdfWriter w;
    int64_t size = 10;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    for (const auto& [n, body] : objects) {
        w.Object(n, body);
        size = std::max<int64_t>(size, n + 1);
    }
    for (const auto& [n, bytes] : streams) {
        w.Stream(n, "", bytes);
        size = std::max<int64_t>(size, n + 1);
    }
    if (!objects.count(8)) w.Object(8, kPlainFont);
    if (!objects.count(9)) w.Object(9, Widths500());
    w.ClassicXref("/Root 1 0 R /Size " + std::to_string(size) + " " + trailerExtra);
    static int serial = 0;
    Doc d;
    d.doc = OpenPdfDocument(WriteTemp("doc" + std::to_string(++serial) + ".pdf", w.data), L"", d.needsPassword);
    return d;
}

// One page with the given content (object 4), page entries and resources; F1 is the plain font.
Doc OnePage(const std::string& content, const std::string& pageExtra = "", const std::string& resources = "",
            std::map<int, std::string> objects = {}, std::map<int, std::string> streams = {})
{
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 "
                 "8 0 R >> " + resources + " >> " + pageExtra + " >>";
    streams[4] = content;
    return OpenObjects(objects, "", "", streams);
}

// A form XObject object with its resources and content.
std::string FormObject(const std::string& resources, const std::string& body)
{
    return "<< /Subtype /Form /Resources << " + resources + " >> /Length " + std::to_string(body.size()) +
           " >>\nstream\n" + body + "\nendstream";
}

PageText TextOf(Doc& d, int page = 0)
{
    PageText t;
    EXPECT_TRUE(d.doc->GetPageText(page, t));
    EXPECT_EQ(t.boxes.size(), 4 * t.text.size()) << "one box per unit";
    return t;
}

TEST(PageText, LinesAndSpaces)
{
    const struct {
        const char* content;
        std::wstring text;
    } cases[] = {
        // Advance 5 points a code at size 10: "ab" ends at 110.
        {"BT /F1 10 Tf 100 700 Td (ab) Tj 20 0 Td (cd) Tj ET", L"ab cd"},
        {"BT /F1 10 Tf 100 700 Td (ab) Tj 11 0 Td (cd) Tj ET", L"abcd"},
        {"BT /F1 10 Tf 100 700 Td (ab) Tj 0 -6 Td (cd) Tj ET", L"ab\ncd"},
        // Only the last line is ever joined.
        {"BT /F1 10 Tf 100 700 Td (ab) Tj 0 -20 Td (cd) Tj 100 20 Td (ef) Tj ET", L"ab\ncd\nef"},
        // Glyphs of one line are put in order along it.
        {"BT /F1 10 Tf 150 700 Td (cd) Tj -50 0 Td (ab) Tj ET", L"ab cd"},
        // A string before any Tf, or with a font the resources lack, adds nothing and does not move.
        {"BT 100 700 Td (xx) Tj /F9 10 Tf (yy) Tj /F1 10 Tf (cd) Tj ET", L"cd"},
        // Invisible text is text.
        {"BT 3 Tr /F1 10 Tf 100 700 Td (hidden) Tj ET", L"hidden"},
        // TJ numbers move the position: -2000/1000 x 10 = 20 points.
        {"BT /F1 10 Tf 100 700 Td [(ab) -2000 (cd)] TJ ET", L"ab cd"},
        // A code without text still advances: the gap it leaves becomes a space.
        {"BT /F1 10 Tf 100 700 Td (a\\tb) Tj ET", L"a b"},
        {"BT /F1 10 Tf 100 700 Td 10 TL (ab) ' (cd) ' ET", L"ab\ncd"},
        {"BT /F1 10 Tf 100 700 Td 10 TL 0 0 (ab) \" ET", L"ab"},
    };
    for (const auto& c : cases) {
        Doc d = OnePage(c.content);
        ASSERT_TRUE(d.doc) << c.content;
        EXPECT_EQ(TextOf(d).text, c.text) << c.content;
    }
}

TEST(PageText, Boxes)
{
    Doc d = OnePage("BT /F1 10 Tf 100 700 Td (ab) Tj 20 0 Td (c) Tj 0 -30 Td (d) Tj ET");
    PageText t = TextOf(d);
    ASSERT_EQ(t.text, L"ab c\nd");
    // a: x 100..105, y from 792 - 708 = 84 (ascent 0.8) to 792 - 698 = 94 (descent -0.2).
    const float expected[][4] = {
        {100, 84, 105, 94},   // a
        {105, 84, 110, 94},   // b
        {110, 84, 120, 94},   // inserted space between b and c
        {120, 84, 125, 94},   // c
        {125, 84, 125, 94},   // line feed: the right edge of the last box
        {120, 114, 125, 124}, // d
    };
    for (size_t i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(t.boxes[4 * i + k], expected[i][k], 0.01) << i << " " << k;
}

TEST(PageText, RotatedPage)
{
    // Text running up the unrotated page runs left to right on a page shown turned by 90 degrees.
    Doc d = OnePage("BT /F1 10 Tf 0 1 -1 0 300 100 Tm (abc) Tj ET", "/Rotate 90");
    ASSERT_TRUE(d.doc);
    EXPECT_FLOAT_EQ(d.doc->pageSizes[0].width, 792);
    PageText t = TextOf(d);
    ASSERT_EQ(t.text, L"abc");
    const float a[4] = {100, 292, 105, 302};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(t.boxes[k], a[k], 0.01) << k;
    EXPECT_NEAR(t.boxes[8], 110, 0.01);
}

// Text placed far off the page, by position or by a scale that overflows, keeps its place in the text with boxes
// held within the page widened by its size on every side, so that selection and caret painting can scale them.
TEST(PageText, FarOffTextHasBoundedBoxes)
{
    std::string scale; // twenty times 10^15: positions and sizes near 10^300
    for (int i = 0; i < 20; ++i) scale += "1000000000000000 0 0 1000000000000000 0 0 cm ";
    const struct {
        std::string content;
        std::wstring text;
    } cases[] = {
        {"BT /F1 10 Tf 1000000000000 700 Td (far) Tj ET BT /F1 10 Tf 100 700 Td (near) Tj ET", L"far\nnear"},
        {"BT /F1 10 Tf -1000000000000 -1000000000000 Td (far) Tj ET", L"far"},
        {scale + "BT /F1 10 Tf 1 1 Td (huge) Tj ET", L"huge"},
        {scale + "BT /F1 10 Tf -1 -1 Td (huge) Tj ET", L"huge"},
    };
    for (const auto& c : cases) {
        Doc d = OnePage(c.content);
        ASSERT_TRUE(d.doc) << c.content;
        PageText t = TextOf(d);
        EXPECT_EQ(t.text, c.text) << c.content;
        for (size_t i = 0; i < t.boxes.size(); ++i) {
            const float low = i % 2 ? -792.0f : -612.0f, high = i % 2 ? 1584.0f : 1224.0f;
            EXPECT_TRUE(t.boxes[i] >= low && t.boxes[i] <= high) << c.content << " box value " << i << ": "
                                                                 << t.boxes[i];
        }
    }
}

TEST(PageText, RightToLeftWithNumbers)
{
    // Shown in visual order: he dalet, "abc 2024", gimel bet alef.
    Doc d = OnePage("BT /F1 10 Tf 100 700 Td <848320616263203230323420828180> Tj ET");
    PageText t = TextOf(d);
    EXPECT_EQ(Utf8(t.text), Utf8(L"\u05D0\u05D1\u05D2 abc 2024 \u05D3\u05D4"));
    // The boxes travel with their characters: alef was drawn last, at 100 + 14 x 5.
    EXPECT_NEAR(t.boxes[0], 170, 0.01);
}

TEST(PageText, LigatureSplitsItsBox)
{
    Doc d = OnePage("BT /F1 10 Tf 100 700 Td <96> Tj ET");
    PageText t = TextOf(d);
    ASSERT_EQ(t.text, L"fi");
    EXPECT_NEAR(t.boxes[0], 100, 0.01);
    EXPECT_NEAR(t.boxes[2], 102.5, 0.01);
    EXPECT_NEAR(t.boxes[4], 102.5, 0.01);
    EXPECT_NEAR(t.boxes[6], 105, 0.01);
}

TEST(PageText, FormsRunOnceAndAtMostTwelveDeep)
{
    // A form that draws itself runs once.
    const std::string res = "/XObject << /Fm 10 0 R >>";
    {
        Doc d = OnePage("BT /F1 10 Tf 100 700 Td (P) Tj ET /Fm Do", "", res,
                        {{10, FormObject("/Font << /F1 8 0 R >> /XObject << /Fm 10 0 R >>",
                                         "BT /F1 10 Tf 100 600 Td (F) Tj ET /Fm Do")}});
        EXPECT_EQ(TextOf(d).text, L"P\nF");
    }
    // A chain of 14 forms, each showing one letter and drawing the next: levels 1 to 12 run.
    std::map<int, std::string> forms;
    for (int i = 0; i < 14; ++i) {
        const std::string body = "BT /F1 10 Tf 100 " + std::to_string(700 - 20 * i) + " Td (" +
                                 std::string(1, static_cast<char>('A' + i)) + ") Tj ET /N Do";
        forms[10 + i] = FormObject("/Font << /F1 8 0 R >> /XObject << /N " + std::to_string(11 + i) + " 0 R >>", body);
    }
    Doc d = OnePage("/Fm Do", "", res, forms);
    EXPECT_EQ(TextOf(d).text, L"A\nB\nC\nD\nE\nF\nG\nH\nI\nJ\nK\nL");
}

// Each form calls the next 100 times, 12 deep: the page's work budget ends it with what was found.
TEST(PageText, FormFanOutEndsWithinBudget)
{
    std::map<int, std::string> forms;
    for (int i = 0; i < 12; ++i) {
        std::string body = i == 11 ? "BT /F1 10 Tf 100 700 Td (x) Tj ET" : "";
        for (int k = 0; k < 100 && i < 11; ++k) body += "/N Do ";
        forms[10 + i] = FormObject("/Font << /F1 8 0 R >> /XObject << /N " + std::to_string(11 + i) + " 0 R >>", body);
    }
    Doc d = OnePage("/Fm Do", "", "/XObject << /Fm 10 0 R >>", forms);
    PageText t = TextOf(d);
    EXPECT_GE(t.text.size(), 1u);
    EXPECT_LE(t.text.size(), pdf::kMaxGlyphsPerPage + 1);
}

TEST(ImagePlacements, WhichImagesCount)
{
    auto image = [](const std::string& colorSpace, int bits, const std::string& extra) {
        return "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace " + colorSpace +
               " /BitsPerComponent " + std::to_string(bits) + " " + extra +
               " /Length 12 >>\nstream\n000000000000\nendstream";
    };
    std::map<int, std::string> objects = {
        {10, image("/DeviceRGB", 8, "")},
        {11, image("/DeviceGray", 8, "/ImageMask true")},
        {12, image("/DeviceRGB", 1, "")},
        {13, image("[/CalGray << >>]", 8, "")},
    };
    const std::string res = "/XObject << /Im 10 0 R /Mask 11 0 R /Bit 12 0 R /Grey 13 0 R >>";
    const struct {
        std::string content;
        size_t count;
    } cases[] = {
        {"q 100 0 0 100 50 600 cm /Im Do Q", 1},
        {"q 11 0 0 100 50 600 cm /Im Do Q", 0},
        {"q 100 0 0 100 50 600 cm /Mask Do Q", 0},
        {"q 100 0 0 100 50 600 cm /Bit Do Q", 0},
        {"q 100 0 0 100 50 600 cm /Grey Do Q", 1},
        {"q 612 0 0 792 0 0 cm /Grey Do Q", 0},  // a grey scan over the page
        {"q 612 0 0 792 0 0 cm /Im Do Q", 1},
        {"q 100 0 0 100 50 600 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x02\x03\x04 EI Q", 0},
    };
    for (const auto& c : cases) {
        Doc d = OnePage(c.content, "", res, objects);
        std::vector<ImageQuad> q;
        d.doc->GetPageImages(0, q);
        EXPECT_EQ(q.size(), c.count) << c.content;
    }
    Doc d = OnePage("q 100 0 0 100 50 600 cm /Im Do Q", "", res, objects);
    std::vector<ImageQuad> q;
    d.doc->GetPageImages(0, q);
    ASSERT_EQ(q.size(), 1u);
    const float xs[4] = {50, 150, 150, 50}, ys[4] = {192, 192, 92, 92};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q[0].x[i], xs[i] / 612, 1e-5) << i;
        EXPECT_NEAR(q[0].y[i], ys[i] / 792, 1e-5) << i;
    }
    std::string many;
    for (int i = 0; i < 2001; ++i) many += "q 20 0 0 20 50 600 cm /Im Do Q\n";
    Doc big = OnePage(many, "", res, objects);
    big.doc->GetPageImages(0, q);
    EXPECT_EQ(q.size(), 2000u);
}

TEST(PageTree, ShapesAndLoops)
{
    // Kids pointing back to the root; a node without /Type and /Kids is a page; a /Type /Pages node whose /Kids is
    // no array gives nothing; a /Type /Page node with /Kids is a page.
    Doc d = OpenObjects({
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 2 0 R 5 0 R 6 0 R 3 0 R] >>"},
        {3, "<< /Type /Page /MediaBox [0 0 100 200] >>"},
        {4, "<< /Kids [2 0 R 7 0 R] >>"},
        {5, "<< /Type /Pages /Kids 7 >>"},
        {6, "<< /Type /Page /Kids [3 0 R] /MediaBox [0 0 300 400] >>"},
        {7, "<< /MediaBox [0 0 500 600] >>"},
    });
    ASSERT_TRUE(d.doc);
    ASSERT_EQ(d.doc->pageSizes.size(), 3u);
    EXPECT_FLOAT_EQ(d.doc->pageSizes[0].width, 100);
    EXPECT_FLOAT_EQ(d.doc->pageSizes[1].width, 500);
    EXPECT_FLOAT_EQ(d.doc->pageSizes[2].width, 300);
    EXPECT_EQ(d.doc->pageIndexByObject.Find(7), 1);
    EXPECT_EQ(d.doc->pageIndexByObject.Find(6), 2);
}

TEST(PageTree, NoPageNoDocument)
{
    Doc d = OpenObjects({{2, "<< /Type /Pages /Kids [] >>"}});
    EXPECT_FALSE(d.doc);
    EXPECT_FALSE(d.needsPassword);
}

// A damaged file without a cross-reference table whose page objects start exactly at a 1 MiB boundary, after a
// line feed, a blank or a delimiter, opens with all its pages.
TEST(PageTree, RebuildFindsObjectsAtMebibyteBoundaries)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    const char before[] = {'\n', ' ', ']'};
    for (int k = 1; k <= 3; ++k) {
        w.data += "[";
        w.data.resize(static_cast<size_t>(k) << 20, ' ');
        w.data.back() = before[k - 1];
        EXPECT_EQ(w.Object(2 + k, "<< /Type /Page /MediaBox [0 0 " + std::to_string(100 * k) + " 100] >>"),
                  int64_t{k} << 20);
    }
    w.data += "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    bool needsPassword = false;
    std::unique_ptr<PdfDocument> doc = OpenPdfDocument(WriteTemp("boundaries.pdf", w.data), L"", needsPassword);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->file.rebuilt);
    ASSERT_EQ(doc->pageSizes.size(), 3u);
    for (int k = 1; k <= 3; ++k) EXPECT_FLOAT_EQ(doc->pageSizes[static_cast<size_t>(k - 1)].width, 100.0f * k);
}

// The first 200,000 pages, kids written in place or reached through references; the kids after them are never
// resolved (a kid is resolved when it is taken).
TEST(PageTree, PageCapLeavesLaterKidsUnread)
{
    std::string kids = "<< /Type /Pages /Kids [";
    for (int i = 0; i < 200000; ++i) kids += "<<>> ";
    kids += "10 0 R 11 0 R] >>";
    Doc d = OpenObjects({{2, kids}, {10, "<< /Type /Page >>"}, {11, "<< /Type /Page >>"}});
    ASSERT_TRUE(d.doc);
    EXPECT_EQ(d.doc->pageSizes.size(), 200000u);
    EXPECT_EQ(d.doc->file.objectCache.count(10), 0u);
    EXPECT_EQ(d.doc->file.objectCache.count(11), 0u);

    std::map<int, std::string> objects{{10, "<< /Type /Page >>"}};
    kids = "<< /Type /Pages /Count 200001 /Kids [";
    for (int i = 0; i < 200000; ++i) {
        kids += std::to_string(100 + i) + " 0 R ";
        objects[100 + i] = "<< /Type /Page >>";
    }
    objects[2] = kids + "10 0 R] >>";
    d = OpenObjects(objects);
    ASSERT_TRUE(d.doc);
    EXPECT_EQ(d.doc->pageSizes.size(), 200000u);
    EXPECT_EQ(d.doc->pageIndexByObject.Find(200099), 199999);
    EXPECT_EQ(d.doc->pageIndexByObject.Find(10), -1);
}

TEST(PageTree, BoxesAndRotation)
{
    const struct {
        std::string page;
        float width, height;
        int rotate;
        std::string parent = "";
    } cases[] = {
        {"/MediaBox [0 0 612 792] /Rotate 90", 792, 612, 90},
        {"/MediaBox [0 0 612 792] /Rotate 450", 792, 612, 90},
        {"/MediaBox [0 0 612 792] /Rotate -90", 792, 612, 270},
        {"/MediaBox [0 0 612 792] /Rotate 45", 612, 792, 0},
        {"/MediaBox [0 0 612 792] /Rotate 100", 792, 612, 90},
        {"/MediaBox [0 0 612 792] /Rotate 180.7", 612, 792, 180},
        {"/MediaBox [612 792 0 0]", 612, 792, 0},
        {"/MediaBox [0 0 612 792] /CropBox [700 800 900 900]", 612, 792, 0},
        {"/MediaBox [0 0 612 792] /CropBox [10 20 310 420]", 300, 400, 0},
        {"/MediaBox [0 0 0 0]", 612, 792, 0},
        {"/MediaBox [0 0 0.5 100]", 612, 792, 0},
        {"/MediaBox (x)", 612, 792, 0},
        {"", 200, 300, 0},                          // the box inherited from the parent node
        {"", 300, 200, 90, "/Rotate 90"},           // and the rotation
        {"/Rotate 0", 200, 300, 0, "/Rotate 90"},
    };
    for (const auto& c : cases) {
        Doc d = OpenObjects({{2, "<< /Type /Pages /Kids [3 0 R] /MediaBox [0 0 200 300] " + c.parent + " >>"},
                             {3, "<< /Type /Page " + c.page + " >>"}});
        ASSERT_TRUE(d.doc) << c.page;
        EXPECT_FLOAT_EQ(d.doc->pageSizes[0].width, c.width) << c.page << c.parent;
        EXPECT_FLOAT_EQ(d.doc->pageSizes[0].height, c.height) << c.page << c.parent;
        EXPECT_EQ(d.doc->BoxOf(0).rotate, c.rotate) << c.page << c.parent;
    }
}

TEST(PageTree, InheritedResourcesInACopy)
{
    Doc d = OpenObjects({{2, "<< /Type /Pages /Kids [3 0 R] /Resources << /Font << /F1 8 0 R >> >> >>"},
                         {3, "<< /Type /Page /Contents 4 0 R >>"}},
                        "", "", {{4, "BT /F1 10 Tf 100 700 Td (inherited) Tj ET"}});
    ASSERT_TRUE(d.doc);
    EXPECT_EQ(TextOf(d).text, L"inherited");
    EXPECT_EQ(d.doc->file.Resolve(pdf::MakeRef(3, 0)).Get("Resources").type, pdf::kNull) << "the file's dictionary is unchanged";
}

// A page is only looked at when the tree is walked and read whole at its first use; a kid reaching a page
// through a second reference is the same page.
TEST(PageTree, PagesReadWholeAtFirstUse)
{
    Doc d = OpenObjects({{2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /MediaBox [0 0 200 300] "
                             "/Resources << /Font << /F1 8 0 R >> >> >>"},
                         {3, "<< /Type /Page /Contents 4 0 R /MediaBox [0 0 100 150] >>"},
                         {5, "7 0 R"},
                         {7, "<< /Type /Page /Contents 6 0 R /Resources << /Font << /F1 8 0 R >> >> >>"}},
                        "", "", {{4, "BT /F1 10 Tf 10 100 Td (first) Tj ET"}, {6, "BT /F1 10 Tf 10 100 Td (second) Tj ET"}});
    ASSERT_TRUE(d.doc);
    ASSERT_EQ(d.doc->pageSizes.size(), 2u);
    EXPECT_FLOAT_EQ(d.doc->pageSizes[0].width, 100);
    EXPECT_FLOAT_EQ(d.doc->pageSizes[1].width, 200);
    EXPECT_EQ(d.doc->pageIndexByObject.Find(3), 0);
    EXPECT_EQ(d.doc->pageIndexByObject.Find(5), 1);
    EXPECT_EQ(d.doc->pageIndexByObject.Find(7), -1);
    EXPECT_EQ(d.doc->file.objectCache.count(3), 0u);
    EXPECT_EQ(TextOf(d, 0).text, L"first"); // with the inherited font
    EXPECT_EQ(d.doc->file.objectCache.count(3), 1u);
    EXPECT_EQ(TextOf(d, 1).text, L"second");
    EXPECT_EQ(d.doc->file.Resolve(pdf::MakeRef(3, 0)).Get("Resources").type, pdf::kNull);
}

// Boxes, rotation and resources handed down over two levels, loops back to a node and to the root, a page reached
// twice, and page dictionaries in every form the walk meets: first entries of repeated keys, escaped names,
// comments, strings holding delimiters, values behind references, a page written as a stream, kids written in
// place, a reference to a reference.
TEST(PageTree, WalkOverEveryNodeForm)
{
    Doc d = OpenObjects(
        {{2, "<< /Type /Pages /Kids [3 0 R 20 0 R 2 0 R 21 0 R] /MediaBox [0 0 400 500] /Rotate 90 >>"},
         {3, "<< /Kids [22 0 R 23 0 R 3 0 R 2 0 R] /CropBox [10 10 210 310] /Resources << /Font << /F1 8 0 R >> >> >>"},
         {22, "<< /Type /Page /Contents 4 0 R >>"},
         {23, "<< /Type /Page /MediaBox [0 0 100 150] >>"},
         {20, "<< /Type /Page /Rotate 0 /MediaBox [0 0 100 120] /MediaBox [0 0 300 300] >>"},
         {21, "<< /Type /Pages /Kids [24 0 R 25 0 R 26 0 R 27 0 R 28 0 R 22 0 R 29 0 R 30 0 R] >>"},
         {24, "<< /Type /Page /MediaBox null /MediaBox [0 0 300 300] >>"},
         {25, "<< /Type /Page /MediaBox 10 0 R /Rotate 12 0 R >>"},
         {10, "[0 0 11 0 R 400]"},
         {11, "250"},
         {12, "270"},
         {26, "<< /Type /P#61ge % a comment >>\n/Media#42ox [0 0 140.5 150] /Extra (a \\) b >> [ c) >>"},
         {27, "<< /Type /Page /MediaBox [0 0 180 190] /Length 0 >>\nstream\n\nendstream"},
         {28, "<< /Type /Pages /Kids [<< /Type /Page /MediaBox [0 0 200 210] >> 31 0 R] /Rotate 0 >>"},
         {31, "<< /Type /Page /MediaBox [0 0 220 230] >>"},
         {29, "32 0 R"},
         {32, "<< /Type /Page /MediaBox [0 0 240 250] /Rotate -90 >>"},
         {30, "<< /Type /Page /MediaBox [0 0 260 270] /Rotate 7 0 R >>"}},
        "", "", {{4, "BT /F1 10 Tf 20 100 Td (inherited) Tj ET"}});
    ASSERT_TRUE(d.doc);
    const struct {
        int object; // of the reference leading to the page; 0 for the page written in place
        float width, height;
        int rotate;
    } expected[] = {
        {22, 300, 200, 90},   // root's media box cut by the middle node's crop box, root's rotation
        {23, 140, 90, 90},    // own media box cut by the inherited crop box
        {20, 100, 120, 0},    // the first /MediaBox; own /Rotate 0
        {24, 500, 400, 90},   // a null first /MediaBox: the inherited one
        {25, 400, 250, 270},  // box and rotation behind references
        {26, 150, 140.5, 90}, // escaped names after a comment
        {27, 190, 180, 90},   // a stream
        {0, 200, 210, 0},     // written in place
        {31, 220, 230, 0},
        {29, 250, 240, 270},  // through a reference to a reference
        {30, 260, 270, 0},    // /Rotate naming a missing object
    };
    ASSERT_EQ(d.doc->pageSizes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_FLOAT_EQ(d.doc->pageSizes[i].width, expected[i].width) << i;
        EXPECT_FLOAT_EQ(d.doc->pageSizes[i].height, expected[i].height) << i;
        EXPECT_EQ(d.doc->BoxOf(i).rotate, expected[i].rotate) << i;
        if (expected[i].object) {
            EXPECT_EQ(d.doc->pageIndexByObject.Find(expected[i].object), static_cast<int>(i));
        }
    }
    for (int inner : {2, 3, 21, 28, 32}) EXPECT_EQ(d.doc->pageIndexByObject.Find(inner), -1) << inner;
    EXPECT_EQ(TextOf(d, 0).text, L"inherited");
    EXPECT_EQ(TextOf(d, 1).text, L"");
}

TEST(Metadata, TitlesCleaned)
{
    const struct {
        std::wstring in, out;
    } cases[] = {
        {L"  Microsoft Word - Annual Report.docx  ", L"Annual Report"},
        {L"Microsoft PowerPoint - Slides", L"Slides"},
        {L"Microsoft Excel - Microsoft Word - x y", L"Microsoft Word - x y"},
        {L"Microsoft Word - Microsoft Excel - x y", L"x y"},
        {L"Scan_0001", L""},
        {L"Scan_0001 copy", L"Scan_0001 copy"},
        {L"C:\\2019\\x", L""},
        {L"C:\\Users\\x", L"C:\\Users\\x"},
        {L"A", L""},
        {L"v1.2 notes.pdf", L"v1.2 notes"},
        {L"notes .PDF", L"notes "},
        {L"report.final", L"report.final"},
        {L"\t\n", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanPdfTitle(c.in), c.out) << Utf8(c.in);
}

TEST(Metadata, InfoDictionary)
{
    const std::string page = "<< /Type /Pages /Kids [3 0 R] >>";
    Doc d = OpenObjects({{2, page},
                         {3, "<< /Type /Page >>"},
                         {5, "<< /Title (  Report ) /Author (J_Smith) /Subject (Birds) /Keywords (owls, hawks) "
                             "/Creator (Writer) /Producer <FEFF004C0069006200720065> "
                             "/CreationDate (D:20240315120000+01'00') >>"}},
                        "", "/Info 5 0 R");
    ASSERT_TRUE(d.doc);
    EXPECT_EQ(d.doc->kindLabel, L"PDF");
    EXPECT_EQ(d.doc->title, L"Report");
    EXPECT_EQ(d.doc->author, L"");
    std::map<int, std::wstring> fields;
    for (const MetadataItem& m : d.doc->metadata) fields[m.field] = m.value;
    EXPECT_EQ(fields[2], L"2024-03-15");
    EXPECT_EQ(fields[5], L"Birds, owls, hawks");
    EXPECT_EQ(fields[7], L"Writer");
    EXPECT_EQ(fields[8], L"Libre");

    Doc y = OpenObjects({{2, page}, {3, "<< /Type /Page >>"}, {5, "<< /CreationDate (D:2024) >>"}}, "",
                        "/Info 5 0 R");
    ASSERT_TRUE(y.doc);
    EXPECT_TRUE(y.doc->metadata.empty()) << "a date of the year alone gives none";
}

// Pages 3, 4, 5: unrotated 612 x 792, rotated by 90, unrotated.
std::map<int, std::string> ThreePages(std::map<int, std::string> objects)
{
    objects[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] >>";
    if (!objects.count(3)) objects[3] = "<< /Type /Page /MediaBox [0 0 612 792] >>";
    if (!objects.count(4)) objects[4] = "<< /Type /Page /MediaBox [0 0 612 792] /Rotate 90 >>";
    if (!objects.count(5)) objects[5] = "<< /Type /Page /MediaBox [0 0 612 792] >>";
    return objects;
}

TEST(Navigation, Destinations)
{
    Doc d = OpenObjects(ThreePages({
                            {20, "<< /Chapter [5 0 R /Fit] /Loop1 /Loop2 >>"},
                            {21, "<< /Dests 22 0 R >>"},
                            {22, "<< /Kids [23 0 R 22 0 R] >>"},
                            {23, "<< /Names [(intro) [4 0 R /FitR 100 200 300 500] (wrapped) << /D (intro) >> "
                                 "(s1) (s2) (s2) (s3) (s3) (s4) (s4) (s5) (s5) [3 0 R /Fit]] >>"},
                        }),
                        "/Dests 20 0 R /Names 21 0 R");
    ASSERT_TRUE(d.doc);
    const struct {
        const char* dest;
        bool ok;
        int page;
        float y;
    } cases[] = {
        {"[3 0 R /XYZ 0 700 0]", true, 0, 92},
        {"[3 0 R /XYZ null null null]", true, 0, -1},
        {"[2 /XYZ 0 900 0]", true, 2, 0},
        {"[5 0 R /FitH 692]", true, 2, 100},
        {"[4 0 R /FitR 100 200 300 500]", true, 1, 100},
        {"[4 0 R /XYZ 50 700 0]", true, 1, 50},
        {"[3 0 R /Fit]", true, 0, -1},
        {"[3]", false, -1, -1},
        {"[9 0 R /Fit]", false, -1, -1},
        {"[]", false, -1, -1},
        {"/Chapter", true, 2, -1},
        {"(intro)", true, 1, 100},
        {"(wrapped)", true, 1, 100},
        {"<< /D [3 0 R /XYZ 0 692 0] >>", true, 0, 100},
        {"(s1)", false, -1, -1}, // five steps of names before the array
        {"(s2)", true, 0, -1},
        {"/Loop1", false, -1, -1},
        {"(missing)", false, -1, -1},
    };
    for (const auto& c : cases) {
        int page = -1;
        float y = -1;
        EXPECT_EQ(d.doc->ResolveDest(Parse(c.dest), page, y, 0), c.ok) << c.dest;
        EXPECT_EQ(page, c.page) << c.dest;
        EXPECT_FLOAT_EQ(y, c.y) << c.dest;
    }
}

TEST(Navigation, Outline)
{
    // 30 nested levels under item 40; a /Next loop among 50, 51; counts and actions.
    std::map<int, std::string> objects = {
        {30, "<< /First 50 0 R >>"},
        {50, "<< /Title (One) /Dest [3 0 R /XYZ 0 700 0] /Count 2 /Next 51 0 R /First 60 0 R >>"},
        {51, "<< /Title (Two) /A << /S /URI /URI (http://example.com) >> /Count -3 /Next 52 0 R >>"},
        {52, "<< /Title <FEFF00540068007200650065> /A << /S /GoTo /D [5 0 R /FitH 692] >> /Next 50 0 R /First 70 0 "
             "R >>"},
        {60, "<< /Title (Child) /Dest [4 0 R /Fit] >>"},
    };
    for (int i = 0; i < 30; ++i)
        objects[70 + i] = "<< /Title (L" + std::to_string(i + 1) + ") " +
                          (i + 1 < 30 ? "/First " + std::to_string(71 + i) + " 0 R" : std::string()) + " >>";
    Doc d = OpenObjects(ThreePages(objects), "/Outlines 30 0 R");
    ASSERT_TRUE(d.doc);
    const auto& o = d.doc->outline;
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].title, L"One");
    EXPECT_EQ(o[0].target, 0);
    EXPECT_FLOAT_EQ(o[0].targetY, 92);
    EXPECT_TRUE(o[0].expanded);
    ASSERT_EQ(o[0].children.size(), 1u);
    EXPECT_EQ(o[0].children[0].target, 1);
    EXPECT_EQ(o[1].title, L"Two");
    EXPECT_EQ(o[1].target, -1) << "a URI item stays, without a target";
    EXPECT_FALSE(o[1].expanded);
    EXPECT_EQ(o[2].title, L"Three");
    EXPECT_EQ(o[2].target, 2);
    EXPECT_FLOAT_EQ(o[2].targetY, 100);
    EXPECT_FALSE(o[2].expanded);
    // Levels 1 to 24 below the top item are read (depths 0 to 24).
    int depth = 0;
    const OutlineItem* item = &o[2];
    while (!item->children.empty()) {
        item = &item->children[0];
        ++depth;
    }
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(item->title, L"L24");
}

TEST(Navigation, OutlineItemCap)
{
    std::map<int, std::string> objects = {{30, "<< /First 100 0 R >>"}};
    for (int i = 0; i < 20100; ++i)
        objects[100 + i] = "<< /Title (x) /Next " + std::to_string(101 + i) + " 0 R >>";
    Doc d = OpenObjects(ThreePages(objects), "/Outlines 30 0 R");
    ASSERT_TRUE(d.doc);
    EXPECT_EQ(d.doc->outline.size(), 20000u);
}

TEST(Navigation, Links)
{
    std::string annots = "[";
    for (int i = 0; i < 6000; ++i) annots += "10 0 R ";
    annots += "]";
    Doc d = OpenObjects(ThreePages({
        {3, "<< /Type /Page /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R] >>"},
        {4, "<< /Type /Page /MediaBox [0 0 612 792] /Rotate 90 /Annots [10 0 R 11 0 R] >>"},
        {5, "<< /Type /Page /MediaBox [0 0 612 792] /Annots " + annots + " >>"},
        {10, "<< /Type /Annot /Subtype /Link /Rect [200 720 100 700] /A << /S /URI /URI (http://a.example/) >> >>"},
        {11, "<< /Subtype /Link /Rect [10 10 20 20] /Dest [5 0 R /XYZ 0 692 0] >>"},
        {12, "<< /Subtype /Link /Rect [10 10 20 20] /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >>"},
        {13, "<< /Subtype /Link /Rect [10 10 20 20] /A << /S /Launch /F (calc.exe) >> >>"},
        {14, "<< /Subtype /Text /Rect [10 10 20 20] /A << /S /URI /URI (http://b.example/) >> >>"},
        {15, "<< /Subtype /Link /A << /S /GoTo /D [3 0 R /Fit] >> >>"},
    }));
    ASSERT_TRUE(d.doc);
    std::vector<PageLink> links;
    d.doc->GetPageLinks(0, links);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_FLOAT_EQ(links[0].left, 100);
    EXPECT_FLOAT_EQ(links[0].top, 72);
    EXPECT_FLOAT_EQ(links[0].right, 200);
    EXPECT_FLOAT_EQ(links[0].bottom, 92);
    EXPECT_EQ(links[0].uri, L"http://a.example/");
    EXPECT_EQ(links[0].targetPage, -1);
    EXPECT_EQ(links[1].targetPage, 2);
    EXPECT_FLOAT_EQ(links[1].targetY, 100);
    EXPECT_EQ(links[2].targetPage, 0) << "no /Rect: 0 0 0 0 mapped like any other";
    EXPECT_FLOAT_EQ(links[2].top, 792);

    d.doc->GetPageLinks(1, links);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_FLOAT_EQ(links[0].left, 700);
    EXPECT_FLOAT_EQ(links[0].top, 100);
    EXPECT_FLOAT_EQ(links[0].right, 720);
    EXPECT_FLOAT_EQ(links[0].bottom, 200);

    d.doc->GetPageLinks(2, links);
    EXPECT_EQ(links.size(), 5000u);
    const std::vector<PageLink>* cached = d.doc->linkCache[2].get();
    d.doc->GetPageLinks(2, links);
    EXPECT_EQ(d.doc->linkCache[2].get(), cached) << "built once per page";
    EXPECT_EQ(links.size(), 5000u);

    d.doc->GetPageLinks(3, links);
    EXPECT_TRUE(links.empty());
    d.doc->GetPageLinks(-1, links);
    EXPECT_TRUE(links.empty());
    PageText t;
    EXPECT_FALSE(d.doc->GetPageText(3, t));
    EXPECT_TRUE(d.doc->HasTextLayer());
}

} // namespace
