// Preview bitmaps and the info window's rows, in this process: first pages of comics and PDFs (the
// PDF API stand-in), covers of generated books, refused boxes and files; the rows' texts, sizes and
// cover boxes.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "book/model.h"
#include "comic/comicdoc.h"
#include "paged/document.h"
#include "shell/infowindow.h"
#include "shell/preview.h"
#include "tests/comic/builders.h"
#include "tests/epub/epubbuild.h"
#include "tests/fb2/fb2build.h"
#include "tests/office/docxbuild.h"
#include "tests/pdf/pdf_test_util.h"
#include "tests/readers/palmdb_build.h"
#include "zip/crc32.h"
#include "tests/support/testutil.h"
#include "tests/zip/zipbuild.h"

namespace {

using testutil::TempDir;

// Width and height stay -1 when no bitmap comes back; pixel keeps the low 24 bits, red in bits 16
// to 23, and stays 0 when the point lies outside the bitmap.
struct Size {
    int width = -1, height = -1;
    uint32_t pixel = 0; // at (x, y) given to Preview
};

// The preview's size (-1 x -1 for none) and one pixel of it.
Size Preview(const std::wstring& path, int w, int h, int x = 0, int y = 0) {
    Size s;
    // The bitmap is the caller's to free, so every path that got one ends at DeleteObject below.
    HBITMAP bitmap = MakePreviewBitmap(path, w, h);
    if (!bitmap) return s;
    DIBSECTION dib = {};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; its pixels are then read from
    // memory as 32-bit values in rows of width pixels, and the sign of the height, negative for a
    // top-down DIB, is dropped.
    if (GetObjectW(bitmap, sizeof dib, &dib) == sizeof dib && dib.dsBm.bmBits) {
        s.width = dib.dsBm.bmWidth;
        s.height = std::abs(dib.dsBm.bmHeight);
        // A point outside the bitmap leaves pixel at 0 instead of reading past the pixel memory.
        if (x < s.width && y < s.height)
            s.pixel = static_cast<const uint32_t*>(dib.dsBm.bmBits)[static_cast<size_t>(y) * s.width + x] & 0xFFFFFF;
    } else {
        // Any other bitmap yields only its size through a plain BITMAP.
        BITMAP bm = {};
        GetObjectW(bitmap, sizeof bm, &bm);
        s.width = bm.bmWidth;
        s.height = std::abs(bm.bmHeight);
    }
    DeleteObject(bitmap);
    return s;
}

std::string TwoPageComic(int w, int h) {
    // 816 x 1056 has the ratio of a 612 x 792 page; only the first page gets that size and colour,
    // so a preview that matches both can only come from page 1.
    return builders::Zip({{"01.png", builders::SolidPng(w, h, 0xFF3060C0u)}, {"02.png", builders::SolidPng(10, 10)}});
}

std::string OnePagePdf() {
    // The page has an empty content stream; object 5, the trailer's /Info, gives the Title,
    // Author, Subject, Producer and Creator that InspectLines expects as rows.
    pdftest::PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    w.Stream(4, "", "");
    w.Object(5, "<< /Title (A Title) /Author (Ann Author) /Subject (Birds) /Producer (qpdf) /Creator (Writer) >>");
    w.ClassicXref("/Size 6 /Root 1 0 R /Info 5 0 R");
    return w.data;
}

std::string Epub(const std::string& cover) {
    using namespace epubtest;
    // The PNG enters the manifest with the cover-image property, beside one XHTML spine item, so
    // the book has both a cover and text.
    return epubtest::Book(Package("<dc:title>T</dc:title>", Item("c", "c.png", "image/png", "cover-image") + Item("x", "x.xhtml"),
                        Ref("x")),
                {{"OEBPS/c.png", cover}, {"OEBPS/x.xhtml", Xhtml("<p>text</p>")}});
}

std::string Fb2(const std::string& cover) {
    // The cover page points by "#c" to the binary named c that carries the picture.
    return fb2test::FictionBook("<description><title-info><coverpage><image l:href=\"#c\"/></coverpage></title-info>"
                       "</description><body><p>x</p></body>" +
                       fb2test::Binary("c", cover));
}

std::string Mobi(const std::string& cover) { return palmbuild::CoverBook("<p>text</p>", cover); }

std::string Docx(const std::string& thumbnail) {
    docxtest::Docx d;
    d.body = docxtest::P("text");
    // The picture becomes the package's docProps/thumbnail.png, beside a one-paragraph body.
    d.extra = {{"docProps/thumbnail.png", thumbnail}};
    return d.Build();
}

// A small valid PNG whose header claims width x height (its CRC kept right).
std::string ClaimingPng(uint32_t width, uint32_t height) {
    // A PNG begins with an 8-byte signature, then IHDR: length at 8, type at 12, width at 16 and
    // height at 20, all big-endian, and its CRC at 29. For 30000 the width bytes become 00 00 75
    // 30.
    std::string png = builders::SolidPng(1, 1);
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = static_cast<char>((height >> (24 - 8 * i)) & 0xFF);
    }
    // The 17 bytes from offset 12 are the chunk type and the 13 IHDR data bytes; recomputing their
    // CRC keeps the header valid, so only the claimed size differs from a real 1 x 1 PNG.
    const uint32_t crc = Crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

// A raw deflate stream of size bytes (at least 9): a PNG signature, then zeros, in 258-byte matches.
std::string ZerosAfterPngSignature(uint64_t size) {
    // The eight bytes passed are the PNG signature, so the inflated entry starts like a PNG.
    return ziptest::ZeroStream(size, std::string("\x89PNG\r\n\x1a\n", 8));
}

// An EPUB whose cover entry inflates to 256 MiB; the central directory claims `claimed` bytes.
std::string BombEpub(uint64_t claimed) {
    using namespace epubtest;
    // The package matches Epub's and names c.png as cover; every other entry is stored, and only
    // the cover is deflated, inflating to 256ull << 20 = 268,435,456 bytes with claimed as its
    // declared size.
    const std::string opf = Package("<dc:title>T</dc:title>",
                                    Item("c", "c.png", "image/png", "cover-image") + Item("x", "x.xhtml"), Ref("x"));
    return ziptest::BuildZip({ziptest::Stored("mimetype", "application/epub+zip"),
                              ziptest::Stored("META-INF/container.xml", Container()),
                              ziptest::Stored("OEBPS/content.opf", opf),
                              ziptest::Stored("OEBPS/x.xhtml", Xhtml("<p>text</p>")),
                              ziptest::Deflated("OEBPS/c.png", ZerosAfterPngSignature(256ull << 20), claimed)});
}

struct ComScope {
    // Tests that make previews or run tavinspect hold one for their whole run; the destructor
    // pairs the CoInitializeEx.
    ComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComScope() { CoUninitialize(); }
};

} // namespace

TEST(Preview, FirstPagesFittedIntoTheBox) {
    ComScope com;
    TempDir dir(L"prev");
    const std::wstring portrait = dir.Write(L"p.cbz", TwoPageComic(816, 1056));
    // 612 x 792 points into 200 x 200: 200 / 792 per point, 612 x 0.2525 = 154.5 -> 155.
    Size s = Preview(portrait, 200, 200, 100, 100);
    EXPECT_EQ(s.width, 155);
    EXPECT_EQ(s.height, 200);
    EXPECT_EQ(s.pixel, 0x3060C0u);
    // Landscape 1000 x 500: the width limits, 200 / 1000 a pixel, so 500 becomes 100.
    s = Preview(dir.Write(L"l.cbz", TwoPageComic(1000, 500)), 200, 200);
    EXPECT_EQ(s.width, 200);
    EXPECT_EQ(s.height, 100);
    // A 1 x 1000 box: 1 / 816 a pixel turns 1056 into 1.3, kept as 1.
    s = Preview(portrait, 1, 1000);
    EXPECT_EQ(s.width, 1);
    EXPECT_EQ(s.height, 1);
    // A huge box is clamped to 4096 a side: 4096 / 792 per point.
    s = Preview(portrait, 100000, 2000000000);
    EXPECT_EQ(s.height, 4096);
    EXPECT_EQ(s.width, 3165);
    // A side of zero or below gives no bitmap at all.
    for (auto [w, h] : {std::pair{0, 200}, {200, -1}, {-5, -5}}) EXPECT_EQ(Preview(portrait, w, h).width, -1);

    // The stand-in's pattern: the 36-point cell in column 1, row 1 holds a square of red 16, green 16.
    s = Preview(dir.Write(L"a.pdf", OnePagePdf()), 200, 200, 14, 14);
    // The 612 x 792-point page fits the box as the comic did: 155 x 200.
    EXPECT_EQ(s.width, 155);
    EXPECT_EQ(s.height, 200);
    EXPECT_EQ(s.pixel, 0x101000u);
    EXPECT_EQ(Preview(testutil::BuildPath("pdf-fixtures/r3.pdf"), 200, 200).width, -1); // a user password
    // HTML, an archive cut to 300 bytes and a file that was never written all give no preview.
    EXPECT_EQ(Preview(dir.Write(L"a.html", "<html><body><p>text</p></body></html>"), 200, 200).width, -1);
    EXPECT_EQ(Preview(dir.Write(L"damaged.cbz", TwoPageComic(816, 1056).substr(0, 300)), 200, 200).width, -1);
    EXPECT_EQ(Preview(dir.File(L"absent.cbz"), 200, 200).width, -1);
}

TEST(Preview, CoversOfBooks) {
    ComScope com;
    TempDir dir(L"prevc");
    // 2000 x 3000 pixels, so each format's way to its cover must give the same 133 x 200 picture
    // of this colour.
    const std::string cover = builders::SolidPng(2000, 3000, 0xFF20A040u);
    struct Case {
        const wchar_t* name;
        std::string bytes;
    } cases[] = {
        {L"c.epub", Epub(cover)}, {L"c.fb2", Fb2(cover)}, {L"c.mobi", Mobi(cover)}, {L"c.docx", Docx(cover)}};
    for (const Case& c : cases) {
        // 2000 x 3000 into 200 x 200: 133.3 x 200.
        const Size s = Preview(dir.Write(c.name, c.bytes), 200, 200, 60, 100);
        EXPECT_EQ(s.width, 133) << c.name;
        EXPECT_EQ(s.height, 200) << c.name;
        EXPECT_EQ(s.pixel, 0x20A040u) << c.name;
    }
    // Without a cover, and a cover whose header claims 30000 x 30000: none, at once.
    EXPECT_EQ(Preview(dir.Write(L"n.fb2", fb2test::FictionBook("<body><p>x</p></body>")), 200, 200).width, -1);
    const std::string claim = ClaimingPng(30000, 30000);
    // Timing the call bounds the refusal of the 30000 x 30000 claim to 5 seconds.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Preview(dir.Write(L"huge.epub", Epub(claim)), 200, 200).width, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A cover entry that inflates to 256 MiB, declared as such or as 1,000 bytes: no thumbnail and no
    // cover in the info window, in time.
    for (uint64_t claimed : {uint64_t(256) << 20, uint64_t(1000)}) {
        // Each pass overwrites bomb.epub; the 10-second bound covers both the thumbnail and
        // LoadBookCover.
        const std::wstring bomb = dir.Write(L"bomb.epub", BombEpub(claimed));
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(Preview(bomb, 200, 200).width, -1) << claimed;
        EXPECT_EQ(LoadBookCover(KindEpub, bomb), nullptr) << claimed;
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10)) << claimed;
    }
    RenderResult result;
    // DecodeImageFitted alone refuses the claiming header yet accepts the same construction at 1 x
    // 1, so the refusal comes from the claimed size and not from the edited bytes.
    EXPECT_FALSE(DecodeImageFitted(claim, 200, 200, result));
    EXPECT_TRUE(DecodeImageFitted(ClaimingPng(1, 1), 200, 200, result)); // the same file at its true size
}

TEST(Preview, FourCallersAtOnce) {
    ComScope com;
    TempDir dir(L"prev4");
    const std::wstring comic = dir.Write(L"p.cbz", TwoPageComic(816, 1056));
    const std::wstring pdf = dir.Write(L"a.pdf", OnePagePdf());
    // Threads alternate, odd t on the PDF and even t on the comic; both previews are 155 x 200, so
    // one check counts each success and good must reach 4.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const Size s = Preview(t % 2 ? pdf : comic, 200, 200);
            good += s.width == 155 && s.height == 200;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 4);
}

namespace {

// A document of n pages with a given text layer.
class FakeDoc : public Document {
public:
    // Every page is 612 x 792 points; kindLabel names the format in the Format row, and text
    // decides the "no text layer" note.
    FakeDoc(const wchar_t* kind, int pages, bool text) : text_(text) {
        kindLabel = kind;
        pageSizes.assign(static_cast<size_t>(pages), PageSize{612, 792});
    }
    bool HasTextLayer() override { return text_; }

private:
    bool text_;
};

class FakeBook : public Book {
public:
    // No chapter is ever loaded here; the rows are built from the fields set on the book.
    bool LoadChapter(int, BookChapter&) override { return false; }
};

std::vector<std::wstring> Lines(const std::vector<InfoRow>& rows) {
    std::vector<std::wstring> lines;
    // Each row becomes "label: value", the form the expectations below are written in.
    for (const InfoRow& r : rows) lines.push_back(r.label + L": " + r.value);
    return lines;
}

} // namespace

TEST(InfoRows, DocumentsBooksAndSizes) {
    TempDir dir(L"info");
    // 1536 bytes is 1.5 KB, shown rounded as "2 KB"; 1048576 bytes is exactly 1 MiB, shown as "1.0
    // MB".
    const std::wstring small = dir.Write(L"s.pdf", std::string(1536, 'x'));
    const std::wstring mib = dir.Write(L"m.cbz", std::string(1048576, 'x'));

    FakeDoc pdf(L"PDF", 1, false);
    pdf.title = L"Title\nline";
    // Pairs of a field number and its text. The expected rows come in field order, 0 Series, then
    // 5 Subjects, then 8 PDF producer, not in the order given, the two field-5 entries keep
    // theirs, and the title keeps its line break.
    pdf.metadata = {{8, L"producer"}, {5, L"birds"}, {0, L"series"}, {5, L"more"}};
    EXPECT_EQ(Lines(MakeInfoRows(nullptr, &pdf, small, 0)),
              (std::vector<std::wstring>{L"Title: Title\nline", L"Series: series", L"Subjects: birds",
                                         L"Subjects: more", L"PDF producer: producer",
                                         L"Format: PDF  \u00B7  1 page  \u00B7  no text layer",
                                         L"File: s.pdf  \u00B7  2 KB"}));
    FakeDoc comic(L"CBZ", 1234, true);
    // 1234 pages print with a thousands separator; with a text layer the Format row carries no
    // note.
    EXPECT_EQ(Lines(MakeInfoRows(nullptr, &comic, mib, 0)),
              (std::vector<std::wstring>{L"Format: CBZ  \u00B7  1,234 pages", L"File: m.cbz  \u00B7  1.0 MB"}));
    FakeBook book;
    book.kindLabel = L"EPUB";
    book.authors = L"A, B";
    book.chapterTitles = {L"one"};
    // gone.epub is never written, so the File row has no size; 2500 words print as "2,500 words in
    // this chapter".
    EXPECT_EQ(Lines(MakeInfoRows(&book, nullptr, dir.File(L"gone.epub"), 2500)),
              (std::vector<std::wstring>{L"Author: A, B",
                                         L"Format: EPUB  \u00B7  1 chapter  \u00B7  2,500 words in this chapter",
                                         L"File: gone.epub"}));
    // With neither a book nor a document there are no rows, even for a file that exists.
    EXPECT_TRUE(MakeInfoRows(nullptr, nullptr, small, 0).empty());

    EXPECT_EQ(FileSizeText(1536), L"2 KB");
    EXPECT_EQ(FileSizeText(1048576), L"1.0 MB");
    // Zero bytes still prints in KB.
    EXPECT_EQ(FileSizeText(0), L"0 KB");
    EXPECT_EQ(MetadataFieldLabel(4), L"ISBN");
    // Field 9 has no label and gives an empty string.
    EXPECT_EQ(MetadataFieldLabel(9), L"");

    // Page size to cover box. The expected boxes stay within 110 x 170 and keep the page's ratio
    // where they can: 200 x 100 gives 110 x 55, 100 x 400 gives 42 x 170 (42.5 cut down); a 10 x
    // 1000 page still gets 40 pixels of width, and a zero side gives 0 x 0.
    struct Box {
        int pw, ph, w, h;
    } boxes[] = {{200, 100, 110, 55}, {100, 400, 42, 170}, {10, 1000, 40, 170}, {110, 170, 110, 170}, {0, 5, 0, 0}};
    for (const Box& b : boxes) {
        // Both outputs start at -1, so a CoverBox that leaves one unset fails the check.
        int w = -1, h = -1;
        CoverBox(b.pw, b.ph, w, h);
        EXPECT_EQ(w, b.w) << b.pw << "x" << b.ph;
        EXPECT_EQ(h, b.h) << b.pw << "x" << b.ph;
    }
}

// The rows and the cover box as ./run inspect prints them.
TEST(InfoRows, InspectLines) {
    ComScope com;
    TempDir dir(L"infoi");
    // Runs the built tavinspect with both paths quoted and returns its printed output.
    auto inspect = [](const std::wstring& path) {
        return testutil::RunProgram(L"\"" + testutil::BuildPath("tools/tavinspect.exe") + L"\" \"" + path + L"\"");
    };
    std::string out = inspect(dir.Write(L"a.pdf", OnePagePdf()));
    // Info entries map to rows: Subject to Subjects, Creator to Created with, Producer to PDF
    // producer; the middle dot appears as its UTF-8 bytes C2 B7.
    for (const char* line : {"preview: 155 x 200\n", "info Title: A Title\n", "info Author: Ann Author\n",
                             "info Subjects: Birds\n", "info Created with: Writer\n", "info PDF producer: qpdf\n",
                             "info Format: PDF  \xC2\xB7  1 page\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // A 200 x 100 cover fills the 200-pixel preview box exactly and shrinks to 110 x 55 for the
    // info window.
    out = inspect(dir.Write(L"wide.epub", Epub(builders::SolidPng(200, 100))));
    EXPECT_NE(out.find("info-cover: 110 x 55\n"), std::string::npos) << out;
    EXPECT_NE(out.find("preview: 200 x 100\n"), std::string::npos) << out;
    // A 100 x 400 cover is held by the 170-pixel height: 42 x 170.
    out = inspect(dir.Write(L"tall.epub", Epub(builders::SolidPng(100, 400))));
    EXPECT_NE(out.find("info-cover: 42 x 170\n"), std::string::npos) << out;
    // HTML gets no preview but still gets a Format row.
    out = inspect(dir.Write(L"a.html", "<html><body><p>x</p></body></html>"));
    EXPECT_NE(out.find("preview: none\n"), std::string::npos) << out;
    EXPECT_NE(out.find("info Format: HTML"), std::string::npos) << out;
}
