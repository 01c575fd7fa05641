// The clean copy: object syntax, the colour repair, the rewritten file (flat page tree, classic table, no
// encryption, object or cross-reference streams) and the reader's memory source that loads it back.
#include <gtest/gtest.h>

#include "pdf/file.h"
#include "pdf/filters.h"
#include "tests/pdf/pdf_test_util.h"

namespace {

using pdftest::Parse;

// Serialized hands Obj::Serialize an empty string, so each case compares the object's whole output
// and nothing else.
std::string Serialized(const pdf::Obj& o) {
    std::string s;
    o.Serialize(s);
    return s;
}

// Builds a real by setting type and value directly, so the serializer's number formatting is
// tested without going through the parser.
pdf::Obj Real(double v) {
    pdf::Obj o;
    o.type = pdf::kReal;
    o.realValue = v;
    return o;
}

// The cases pin down the exact bytes written. Reals drop trailing zeros and keep six decimals, so
// 0.1234567 becomes 0.123457 and -0.0000004 rounds to 0. Names escape delimiters, '#', space and
// bytes outside the printable range as #XX. Both strings come out in hex, so (x) becomes <78>.
// Dictionaries put no space before a key, but one between a key and its value.
TEST(PdfCleanCopy, Serialize) {
    struct Case {
        pdf::Obj in;
        const char* out;
    } cases[] = {
        {Real(1.5), "1.5"},
        {Real(2.0), "2"},
        {Real(100.0), "100"},
        {Real(-0.0000004), "0"},
        {Real(-0.0000001), "0"},
        {Real(-2.25), "-2.25"},
        {Real(0.1234567), "0.123457"},
        {pdf::MakeInt(-42), "-42"},
        {pdf::MakeName("A B"), "/A#20B"},
        {pdf::MakeName("a#(b)/%<>[]{}\x7F\xE9"), "/a#23#28b#29#2F#25#3C#3E#5B#5D#7B#7D#7F#E9"},
        {pdf::MakeString(std::string("a\0\xFF", 3)), "<6100FF>"},
        {pdf::MakeRef(12, 3), "12 3 R"},
        {Parse("[1 true null /N [ ] << >>]"), "[1 true null /N [] <<>>]"},
        {Parse("<< /B 2 /A [1 0 R (x)] /C << /D false >> >>"), "<</B 2/A [1 0 R <78>]/C <</D false>>>>"},
        {pdf::Obj(), "null"},
        // Of a key written twice only the first entry, the one the reader sees, is written.
        {Parse("<< /A 1 /B 2 /A 3 >>"), "<</A 1/B 2>>"},
    };
    // Streaming the expected text names the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(Serialized(c.in), c.out) << c.out;

    // Forty entries over thirty distinct keys: i from 30 to 39 writes K0 to K9 again with values
    // 30 to 39. The expected text keeps only the first thirty, so first-wins holds for a larger
    // dictionary too.
    std::string many = "<<", expected = "<<";
    for (int i = 0; i < 40; ++i) {
        many += " /K" + std::to_string(i % 30) + " " + std::to_string(i);
        if (i < 30) expected += "/K" + std::to_string(i) + " " + std::to_string(i);
    }
    EXPECT_EQ(Serialized(Parse(many + " >>")), expected + ">>");
}

// Three operands to sc, SC, scn or SCN become rg, RG, k or K by case, and four become k or K.
// Other operand counts, name or string operands and comments are left alone. Any cs or CS anywhere
// in the content stops all rewriting, whether before or after the operator, and so does an inline
// image. A later unterminated string does not stop the rewrite.
TEST(PdfCleanCopy, RepairColourOperators) {
    struct Case {
        std::string in, out;
        bool changed;
    } cases[] = {
        {"0.2 0.4 0.6 sc 1 0 0 0 SCN /P1 scn", "0.2 0.4 0.6 rg 1 0 0 0 K /P1 scn", true},
        {"1 0 0 SC\n0 1 0 0 scn", "1 0 0 RG\n0 1 0 0 k", true},
        {"% comment sc\n1 2 3 sc", "% comment sc\n1 2 3 rg", true},
        {"/CS0 cs 0.2 0.4 0.6 sc", "/CS0 cs 0.2 0.4 0.6 sc", false},
        {"0.2 0.4 0.6 sc /CS0 CS", "0.2 0.4 0.6 sc /CS0 CS", false},
        {"1 2 3 sc BI /W 1 ID x EI", "1 2 3 sc BI /W 1 ID x EI", false},
        {"0.5 sc 1 2 sc 1 2 3 4 5 scn (a) 1 2 sc", "0.5 sc 1 2 sc 1 2 3 4 5 scn (a) 1 2 sc", false},
        {"1 2 3 rg 0 g", "1 2 3 rg 0 g", false},
        {"1 2 3 sc (unterminated", "1 2 3 rg (unterminated", true},
    };
    for (const Case& c : cases) {
        std::string content = c.in;
        // In every case here the returned flag is true exactly when the text differs from the
        // input.
        EXPECT_EQ(pdf::RepairColourOperators(content), c.changed) << c.in;
        EXPECT_EQ(content, c.out) << c.in;
    }
}

// Opens a copy from memory.
struct Reopened {
    // The file reopened from the copy's bytes.
    pdf::File file;
    // Stays false unless OpenBytes succeeds; the error text is dropped and only success is kept.
    bool ok = false;
    explicit Reopened(const std::string& bytes) {
        std::string error;
        ok = file.OpenBytes(bytes, error, L"");
    }
};

// Every line of the cross-reference table is 20 bytes long and the table lists `entries` objects.
void ExpectClassicTable(const std::string& copy, size_t entries) {
    // rfind takes the last table in the copy. x + 6 is the first byte of the subsection line "0 N"
    // that follows "\nxref\n".
    const size_t x = copy.rfind("\nxref\n");
    ASSERT_NE(x, std::string::npos);
    const size_t start = copy.find('\n', x + 6) + 1;
    const size_t end = copy.find("trailer\n", start);
    ASSERT_NE(end, std::string::npos);
    // Each entry is 20 bytes, so 8 entries must span exactly 160 bytes before "trailer".
    EXPECT_EQ(end - start, entries * 20);
    // start - x - 7 is that subsection line's length without its newline, so the whole table is
    // one subsection starting at object 0.
    EXPECT_EQ(copy.substr(x + 6, start - x - 7), "0 " + std::to_string(entries));
    // Each entry's 20th byte is its newline, as in "0000000000 65535 f \n".
    for (size_t at = start; at < end; at += 20) EXPECT_EQ(copy[at + 19], '\n');
}

// The clean copy of a file the tests' writer made; empty when the file does not open or gives no copy.
std::string CleanCopyOf(const std::string& bytes) {
    pdf::File file;
    std::string error, copy;
    // Writes with repair off and no counter; if the open or the write fails, the copy is cleared
    // so callers see an empty string.
    if (!file.OpenBytes(bytes, error, L"") || !file.WriteCleanCopy(copy, false, nullptr)) copy.clear();
    return copy;
}

// Tree: root 2 holds node 3 (pages 4 and 6) and page 5. The copy lists every page directly under 2
// and pushes inherited attributes down, the nearest ancestor winning, so page 4 gets Rotate 180
// from 3 rather than 90 from 2.
TEST(PdfCleanCopy, FlattensThePageTree) {
    pdftest::PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 3 /Rotate 90 /Resources << /Font << >> >> >>");
    w.Object(3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 6 0 R] /MediaBox [0 0 200 300] /Rotate 180 >>");
    w.Object(4, "<< /Type /Page /Parent 3 0 R >>");
    w.Object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>");
    w.Object(6, "<< /Type /Page /Parent 3 0 R /Rotate 0 /Kids null >>");
    w.Object(7, "<< /Title (T) >>");
    w.ClassicXref("/Size 8 /Root 1 0 R /Info 7 0 R /ID [<01> <02>]");
    auto src = pdftest::OpenBytes("tree.pdf", w.data);
    ASSERT_TRUE(src->ok);
    std::string copy;
    int fixed = -1;
    // fixed starts at -1 so the test can see that WriteCleanCopy writes 0 when repair is off.
    ASSERT_TRUE(src->file.WriteCleanCopy(copy, false, &fixed));
    EXPECT_EQ(fixed, 0);
    // Writing the copy leaves the object cache empty.
    EXPECT_TRUE(src->file.objectCache.empty());
    // The first 15 bytes are the version line (9 bytes) and a 6-byte comment line.
    EXPECT_EQ(copy.compare(0, 15, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"), 0);
    // Node 3's pages take its place, ahead of page 5, giving 4, 6, 5. The root keeps Count but
    // loses Rotate and Resources, which now sit on each page.
    EXPECT_NE(copy.find("2 0 obj\n<</Type /Pages/Kids [4 0 R 6 0 R 5 0 R]/Count 3>>\nendobj\n"), std::string::npos);
    EXPECT_NE(copy.find("4 0 obj\n<</Type /Page/Parent 2 0 R/Resources <</Font <<>>>>/Rotate 180/MediaBox [0 0 200 300]>>"),
              std::string::npos);
    // Page 6 keeps its own Rotate 0 and unrelated keys such as /Kids null, and gains only what it
    // lacks.
    EXPECT_NE(copy.find("6 0 obj\n<</Type /Page/Parent 2 0 R/Rotate 0/Kids null/Resources <</Font <<>>>>/MediaBox [0 0 200 300]>>"),
              std::string::npos);
    EXPECT_NE(copy.find("5 0 obj\n<</Type /Page/Parent 2 0 R/MediaBox [0 0 10 20]/Resources <</Font <<>>>>/Rotate 90>>"),
              std::string::npos);
    EXPECT_EQ(copy.find("3 0 obj"), std::string::npos); // the intermediate node is gone
    // Size stays 8 although object 3 is gone: object numbers are kept, not compacted, and Info and
    // ID pass through.
    EXPECT_NE(copy.find("trailer\n<</Size 8/Root 1 0 R/Info 7 0 R/ID [<01> <02>]>>\nstartxref\n"), std::string::npos);
    ExpectClassicTable(copy, 8);
    // The head of the free list, entry 0.
    EXPECT_NE(copy.find("0000000000 65535 f \n"), std::string::npos);
    EXPECT_NE(copy.find("0000000000 00000 f \n"), std::string::npos); // object 3
    Reopened back(copy);
    ASSERT_TRUE(back.ok);
    // rebuilt false shows the reader took the written offsets as they were, without rescanning.
    EXPECT_FALSE(back.file.rebuilt);
    // Count resolves through the copy's catalog to the same 3 pages.
    EXPECT_EQ(pdf::NumberOr(back.file.Resolve(back.file.catalog.Get("Pages")).Get("Count"), 0), 3);
}

// A page that the tree reaches more than once is written once more for each further time, under a number after the
// source's objects and with what it inherits on that way, so that every page has one parent.
TEST(PdfCleanCopy, PageReachedTwice) {
    // Kids [3 4 3], where node 4 holds page 3 again, reaches page 3 three times in all.
    pdftest::PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>");
    w.Object(4, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Rotate 90 >>");
    w.ClassicXref("/Size 5 /Root 1 0 R");
    const std::string copy = CleanCopyOf(w.data);
    // The first visit keeps number 3. The visit through 4 becomes 5 with 4's Rotate 90, and the
    // third becomes 6.
    EXPECT_NE(copy.find("2 0 obj\n<</Type /Pages/Kids [3 0 R 5 0 R 6 0 R]/Count 3>>"), std::string::npos);
    EXPECT_NE(copy.find("3 0 obj\n<</Type /Page/Parent 2 0 R/MediaBox [0 0 10 20]>>\nendobj\n"), std::string::npos);
    EXPECT_NE(copy.find("5 0 obj\n<</Type /Page/Parent 2 0 R/MediaBox [0 0 10 20]/Rotate 90>>\nendobj\n"),
              std::string::npos);
    EXPECT_NE(copy.find("6 0 obj\n<</Type /Page/Parent 2 0 R/MediaBox [0 0 10 20]>>\nendobj\n"), std::string::npos);
    EXPECT_EQ(copy.find("4 0 obj"), std::string::npos);
    // Size grows from 5 to 7 by the two new page objects.
    EXPECT_NE(copy.find("trailer\n<</Size 7/Root 1 0 R>>"), std::string::npos);
    ExpectClassicTable(copy, 7);
    Reopened back(copy);
    ASSERT_TRUE(back.ok);
    EXPECT_FALSE(back.file.rebuilt);
}

// A catalog whose /Pages is the page itself (the reader takes it as one page): the copy puts a new page-tree node,
// numbered after the source's objects, over the untouched page and points the catalog at it.
TEST(PdfCleanCopy, CatalogPagesIsThePage) {
    pdftest::PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    w.Object(3, "<< /Type /Page /MediaBox [0 0 200 300] /Contents 4 0 R >>");
    w.Stream(4, "", "BT (Alone) Tj ET");
    w.ClassicXref("/Size 5 /Root 1 0 R");
    const std::string copy = CleanCopyOf(w.data);
    // The new node takes 5, the source's Size, and the catalog's /Pages now points at it.
    EXPECT_NE(copy.find("1 0 obj\n<</Type /Catalog/Pages 5 0 R>>\nendobj\n"), std::string::npos);
    // The page keeps its keys and gains only a Parent that names the new node.
    EXPECT_NE(copy.find("3 0 obj\n<</Type /Page/MediaBox [0 0 200 300]/Contents 4 0 R/Parent 5 0 R>>\nendobj\n"),
              std::string::npos);
    EXPECT_NE(copy.find("5 0 obj\n<</Type /Pages/Kids [3 0 R]/Count 1>>\nendobj\n"), std::string::npos);
    EXPECT_NE(copy.find("trailer\n<</Size 6/Root 1 0 R>>"), std::string::npos);
    ExpectClassicTable(copy, 6);
    Reopened back(copy);
    ASSERT_TRUE(back.ok);
    EXPECT_FALSE(back.file.rebuilt);
    // Walks catalog, node and first kid to check that the reader sees a proper tree.
    const pdf::Obj tree = back.file.Resolve(back.file.catalog.Get("Pages"));
    EXPECT_TRUE(tree.Get("Type").IsName("Pages"));
    const pdf::Obj page = back.file.Resolve(tree.Get("Kids").At(0));
    EXPECT_TRUE(page.Get("Type").IsName("Page"));
    std::string data;
    // The content stream reads back raw, byte for byte, through the new node.
    ASSERT_TRUE(back.file.ReadRawStream(back.file.Resolve(page.Get("Contents")), data));
    EXPECT_EQ(data, "BT (Alone) Tj ET");
}

TEST(PdfCleanCopy, StreamsFiltersAndTheCryptFilter) {
    // zlib.compress(b"This is a stream")
    const std::string flate("\x78\x9c\x0b\xc9\xc8\x2c\x56\x00\xa2\x44\x85\xe2\x92\xa2\xd4\xc4\x5c\x00\x2f\xa2\x05\xc2", 22);
    pdftest::PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // A plain Flate stream keeps its encoded bytes, with Length set to their 22 bytes.
    w.Stream(3, "/Filter /FlateDecode", flate);
    // The Identity crypt filter is dropped together with its DecodeParms slot, leaving
    // [/FlateDecode] and [null].
    w.Stream(4, "/Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> null]", flate);
    // A Crypt-only filter, alone or as a one-element array, removes /Filter and /DecodeParms
    // entirely.
    w.Stream(5, "/Filter /Crypt", "plain");
    w.Stream(6, "/Filter [/Crypt] /DecodeParms [<< >>]", "plain");
    w.Stream(7, "", "data", "99999"); // a wrong length: the reader finds endstream
    w.ClassicXref("/Size 8 /Root 1 0 R");
    auto src = pdftest::OpenBytes("streams.pdf", w.data);
    ASSERT_TRUE(src->ok);
    std::string copy;
    ASSERT_TRUE(src->file.WriteCleanCopy(copy, false, nullptr));
    EXPECT_NE(copy.find("3 0 obj\n<</Filter /FlateDecode/Length 22>>\nstream\n" + flate + "\nendstream\nendobj\n"),
              std::string::npos);
    EXPECT_NE(copy.find("4 0 obj\n<</Filter [/FlateDecode]/DecodeParms [null]/Length 22>>\nstream\n"), std::string::npos);
    EXPECT_NE(copy.find("5 0 obj\n<</Length 5>>\nstream\nplain\nendstream"), std::string::npos);
    EXPECT_NE(copy.find("6 0 obj\n<</Length 5>>\nstream\nplain\nendstream"), std::string::npos);
    // Length is written from the bytes actually found (4), not from the source's 99999.
    EXPECT_NE(copy.find("7 0 obj\n<</Length 4>>\nstream\ndata\nendstream"), std::string::npos);
    Reopened back(copy);
    ASSERT_TRUE(back.ok);
    pdf::Obj s = back.file.GetObject(3);
    std::string data;
    ASSERT_TRUE(back.file.ReadRawStream(s, data));
    // Decoding the copied Flate data restores the original text, so the bytes survived unchanged.
    ASSERT_TRUE(s.DecodeStream(&back.file, data, 1 << 20));
    EXPECT_EQ(data, "This is a stream");
}

// A page whose graphics state holds a soft mask with the given group content (object 6, flate-encoded by qpdf's
// rules: here stored plainly with /Filter /ASCIIHexDecode so that the repair has to decode it).
std::string SoftMaskFile(const std::string& groupContent) {
    std::string hex;
    static const char digits[] = "0123456789ABCDEF";
    // Each byte becomes two uppercase hex digits, high nibble first, so '0' (0x30) gives "30".
    for (unsigned char c : groupContent) hex += std::string{digits[c >> 4], digits[c & 15]};
    pdftest::PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                " /Resources << /ExtGState << /G1 5 0 R >> >> >>");
    // The page content also uses a three-operand sc, so the test can show that repair touches only
    // the soft-mask group.
    w.Stream(4, "", "/G1 gs 0.1 0.2 0.3 sc");
    w.Object(5, "<< /Type /ExtGState /SMask << /S /Luminosity /G 6 0 R >> >>");
    // The closing '>' ends the ASCIIHex data.
    w.Stream(6, "/Subtype /Form /Filter /ASCIIHexDecode", hex + ">");
    w.ClassicXref("/Size 7 /Root 1 0 R");
    return w.data;
}

TEST(PdfCleanCopy, RepairOfSoftMaskGroups) {
    {
        auto src = pdftest::OpenBytes("smask.pdf", SoftMaskFile("0.2 0.4 0.6 sc 1 0 0 0 SCN /P1 scn"));
        ASSERT_TRUE(src->ok);
        std::string copy;
        int fixed = 0;
        // With repair on, fixed counts repaired streams: one here.
        ASSERT_TRUE(src->file.WriteCleanCopy(copy, true, &fixed));
        EXPECT_EQ(fixed, 1);
        // The group is written decoded and without its filter. Length 32 is the length of the
        // repaired text: 14 for "0.2 0.4 0.6 rg", 10 for " 1 0 0 0 K" and 8 for " /P1 scn".
        EXPECT_NE(copy.find("6 0 obj\n<</Subtype /Form/Length 32>>\nstream\n0.2 0.4 0.6 rg 1 0 0 0 K /P1 scn\nendstream"),
                  std::string::npos);
        // The page's own content is no group: left as it was.
        EXPECT_NE(copy.find("/G1 gs 0.1 0.2 0.3 sc\nendstream"), std::string::npos);
        // Without repair nothing is decoded.
        std::string plain;
        // Starting at 7 shows that the counter is reset, not added to.
        fixed = 7;
        ASSERT_TRUE(src->file.WriteCleanCopy(plain, false, &fixed));
        EXPECT_EQ(fixed, 0);
        EXPECT_NE(plain.find("/Filter /ASCIIHexDecode"), std::string::npos);
    }
    // A cs before the sc, a cs after it, or no sc at all: none of these changes the group.
    for (const char* content : {"/CS0 cs 0.2 0.4 0.6 sc", "0.2 0.4 0.6 sc /CS0 cs", "0.5 g"}) {
        auto src = pdftest::OpenBytes("smask-cs.pdf", SoftMaskFile(content));
        // Seeding copy and fixed shows that a refused copy leaves copy empty and fixed at 0.
        std::string copy = "old";
        int fixed = 9;
        // Nothing to repair: no copy.
        EXPECT_FALSE(src->file.WriteCleanCopy(copy, true, &fixed)) << content;
        EXPECT_EQ(fixed, 0) << content;
        EXPECT_TRUE(copy.empty()) << content;
    }
}

// An empty name gives the fixture folder itself.
std::wstring Fixture(const std::string& name) { return pdftest::BuildPath("pdf-fixtures/" + name); }

// Files made by qpdf: every layout comes out as a classic file without object or cross-reference streams, and
// encryption is gone.
TEST(PdfCleanCopy, QpdfVariants) {
    struct Case {
        const char* name;
        const wchar_t* password;
        bool ok;
    } cases[] = {
        {"classic.pdf", L"", true},     {"objstm.pdf", L"", true},          {"linearized-objstm.pdf", L"", true},
        {"r4-aes.pdf", L"user", true},  {"r6-objstm.pdf", L"user", true},   {"r6-emptyuser.pdf", L"", true},
        {"r3-emptyuser.pdf", L"", true}, {"r6.pdf", L"wrong", false},       {"damaged-shifted.pdf", L"", true},
    };
    for (const Case& c : cases) {
        pdf::File f;
        std::string error;
        // Even the wrong password opens the file; only the copy fails.
        ASSERT_TRUE(f.Open(Fixture(c.name), error, c.password)) << c.name;
        std::string copy;
        EXPECT_EQ(f.WriteCleanCopy(copy, false, nullptr), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_TRUE(copy.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(copy.find("/Encrypt"), std::string::npos) << c.name;
        EXPECT_EQ(copy.find("/ObjStm"), std::string::npos) << c.name;
        EXPECT_EQ(copy.find("/XRef"), std::string::npos) << c.name;
        // The table has as many entries as the source's table, so object numbers carry over.
        ExpectClassicTable(copy, f.xref.size());
        Reopened back(copy);
        ASSERT_TRUE(back.ok) << c.name;
        EXPECT_FALSE(back.file.encrypted) << c.name;
        EXPECT_FALSE(back.file.rebuilt) << c.name;
        if (f.encrypted) {
            // The encryption dictionary's number is kept but reads back as null.
            EXPECT_EQ(back.file.GetObject(f.encryptObjectNumber).type, pdf::kNull) << c.name;
        }
        const pdf::Obj info = back.file.Resolve(back.file.trailer.Get("Info"));
        EXPECT_EQ(back.file.GetResolved(info, "Title").text, "Fixture Title") << c.name;
        // After flattening, the root's first kid is a page, so one level of Kids reaches the
        // content.
        const pdf::Obj page = back.file.Resolve(back.file.Resolve(back.file.catalog.Get("Pages")).Get("Kids").At(0));
        const pdf::Obj content = back.file.Resolve(page.Get("Contents"));
        std::string data;
        ASSERT_TRUE(back.file.ReadRawStream(content, data)) << c.name;
        ASSERT_TRUE(content.DecodeStream(&back.file, data, 1 << 20)) << c.name;
        EXPECT_NE(data.find("(Secret page text) Tj"), std::string::npos) << c.name;
    }
}

// The clean copies of every PDF of the tests (the fixture step's files and the PDF fuzzer's seeds) go to
// pdf-clean-copies in the build folder, where check_clean_copies.sh runs qpdf's check over them.
TEST(PdfCleanCopy, CopiesOfTheTestFilesForQpdf) {
    namespace fs = std::filesystem;
    const fs::path out(pdftest::BuildPath("pdf-clean-copies"));
    // Clearing and recreating the folder means it holds only this run's copies.
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<fs::path> sources;
    for (const fs::path& dir : {fs::path(Fixture("")), fs::path(Fixture("tools")),
                               fs::path(pdftest::HostPath(std::string(TAV_SOURCE_DIR) + "/fuzz/seeds/pdflex"))})
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".pdf") sources.push_back(entry.path());
    size_t made = 0;
    for (const fs::path& source : sources) {
        std::string copy;
        // The empty password is tried first, then "user". The first successful write breaks out
        // with the copy filled; each failure clears it.
        for (const wchar_t* password : {L"", L"user"}) { // the fixtures' user passwords
            pdf::File f;
            std::string error;
            if (f.Open(source.wstring(), error, password) && f.WriteCleanCopy(copy, false, nullptr)) break;
            copy.clear();
        }
        // A file with no copy is skipped, which makes made fall short and fails the check below.
        if (copy.empty()) continue;
        // Named after the folder too: fixtures and seeds share names.
        const fs::path name = source.parent_path().filename().string() + "-" + source.filename().string();
        // Binary mode writes the bytes unchanged.
        std::ofstream(out / name, std::ios::binary).write(copy.data(), static_cast<std::streamsize>(copy.size()));
        ++made;
    }
    // At least 30 sources keeps the folder scan from passing by finding nothing.
    EXPECT_GE(sources.size(), 30u);
    EXPECT_EQ(made, sources.size()); // the damaged fixtures are rebuilt, the encrypted ones opened with their password
}

TEST(PdfFileMemory, OpensFromBytesLikeFromAFile) {
    pdftest::PdfWriter w;
    pdftest::WriteBasicBody(w);
    w.ClassicXref("/Size 6 /Root 1 0 R /Info 5 0 R");
    auto fromFile = pdftest::OpenBytes("m.pdf", w.data);
    pdf::File fromMemory;
    std::string error;
    // Opens the same bytes directly from memory, to compare with the opener that goes through a
    // file.
    ASSERT_TRUE(fromMemory.OpenBytes(w.data, error, L""));
    ASSERT_TRUE(fromFile->ok);
    // Size, table length and a parsed object match between the two sources.
    EXPECT_EQ(fromMemory.fileSize, fromFile->file.fileSize);
    EXPECT_EQ(fromMemory.xref.size(), fromFile->file.xref.size());
    EXPECT_EQ(pdftest::Describe(fromMemory.GetObject(3)), pdftest::Describe(fromFile->file.GetObject(3)));
    // Asking for 100 bytes six before the end returns only the six that exist.
    EXPECT_EQ(fromMemory.ReadAt(fromMemory.fileSize - 6, 100), "%%EOF\n");
    // A read starting at the end returns an empty string.
    EXPECT_EQ(fromMemory.ReadAt(fromMemory.fileSize, 1), "");

    pdf::File tiny, none;
    // Eight bytes of header alone fail with "size".
    EXPECT_FALSE(tiny.OpenBytes("%PDF-1.7", error, L""));
    EXPECT_EQ(error, "size");
    // A hundred bytes without a header fail with "no PDF".
    EXPECT_FALSE(none.OpenBytes(std::string(100, 'x'), error, L""));
    EXPECT_EQ(error, "no PDF");
}

} // namespace
