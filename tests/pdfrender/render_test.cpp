// The PDF renderer through the stand-in of the Windows PDF API: loading, the load fallback to a clean copy,
// password answers, tiles and their sizes, the white-page repair and the engine's decision.
#include <gtest/gtest.h>
#include <objbase.h>

#include "paged/engine.h"
#include "pdf/pdfrender.h"
#include "tests/pdf/pdf_test_util.h"
#include "tests/support/testutil.h"

namespace {

// Starts a multithreaded COM apartment for the fixture's lifetime. As the fixture's first member
// it is built before `dir` and torn down after it.
struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

struct Counters {
    long loads = 0, renders = 0, wraps = 0;
};

// The stand-in's counters since the last reset (it is loaded by the first CreatePdfRender).
Counters StandIn(bool reset = false) {
    Counters c;
    HMODULE m = GetModuleHandleW(L"Windows.Data.Pdf.dll");
    if (!m) return c;
    using Get = void(WINAPI*)(long*, long*, long*);
    using Reset = void(WINAPI*)();
    // With `reset`, the counters are cleared before they are read. The returned values are then
    // all zero, and later calls count only what happens after this point.
    if (reset) reinterpret_cast<Reset>(reinterpret_cast<void*>(GetProcAddress(m, "StandInReset")))();
    reinterpret_cast<Get>(reinterpret_cast<void*>(GetProcAddress(m, "StandInCounters")))(&c.loads, &c.renders,
                                                                                         &c.wraps);
    return c;
}

// Catalog 1, pages 2 (media box 612 x 792 inherited), page 3, page 4 (842 x 595 turned a quarter), then `tail`.
std::string TwoPages(const std::string& tail = "") {
    pdftest::PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    // The quarter turn is why the second page is expected as 595 wide and 842 high, not 842 x 595.
    w.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Rotate 90 >>");
    w.ClassicXref("/Size 5 /Root 1 0 R");
    return w.data + tail;
}

// A request for page `page` shown 816 x 1056 pixels (612 x 792 points at 96 dpi), clipped.
RenderRequest Tile(int page, int left, int top, int right, int bottom) {
    RenderRequest q;
    q.page = page;
    q.pageWidth = 816;
    q.pageHeight = 1056;
    // The clip is in pixels of the whole page. Its size is the tile's size: Tile(1, 96, 48, 196,
    // 148) asks for a 100 x 100 tile starting 96 pixels in and 48 down.
    q.clipLeft = left;
    q.clipTop = top;
    q.clipRight = right;
    q.clipBottom = bottom;
    return q;
}

// Reads the tile as 32-bit pixels in rows exactly `clipRight - clipLeft` wide, with no row
// padding.
uint32_t Pixel(const RenderResult& r, int x, int y) {
    const int w = r.clipRight - r.clipLeft;
    // Only the low 24 bits are kept, so the top byte never takes part in the colour checks.
    return static_cast<const uint32_t*>(r.pixels)[y * w + x] & 0xFFFFFF;
}

class PdfRenderTest : public ::testing::Test {
protected:
    Mta mta;
    testutil::TempDir dir;
    // Without a name every call writes to "f.pdf" in the same temporary directory.
    std::wstring Write(const std::string& bytes, const wchar_t* name = L"f.pdf") { return dir.Write(name, bytes); }
};

TEST_F(PdfRenderTest, LoadsPagesAndDrawsThePattern) {
    // Starting at true makes the later EXPECT_FALSE show that CreatePdfRender itself cleared the
    // flag.
    bool needs = true;
    std::vector<PageSize> sizes;
    auto render = CreatePdfRender(Write(TwoPages()), L"", &sizes, needs);
    ASSERT_NE(render, nullptr);
    EXPECT_FALSE(needs);
    EXPECT_FALSE(render->fromCopy);
    // PageCount is static and takes the pointer, so a null renderer can also be asked (it gives 0,
    // checked below).
    EXPECT_EQ(PdfRender::PageCount(render.get()), 2);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_FLOAT_EQ(sizes[0].width, 612);
    EXPECT_FLOAT_EQ(sizes[0].height, 792);
    EXPECT_FLOAT_EQ(sizes[1].width, 595);
    EXPECT_FLOAT_EQ(sizes[1].height, 842);
    EXPECT_FLOAT_EQ(render->GetPageSize(1).width, 595);
    // Past the last page: the letter size.
    EXPECT_FLOAT_EQ(render->GetPageSize(2).width, 612);
    EXPECT_FLOAT_EQ(render->GetPageSize(2).height, 792);
    EXPECT_EQ(PdfRender::PageCount(nullptr), 0);

    // 36-point cells are 48 pixels at this scale; each square covers pixels 12 to 35 of its cell.
    RenderResult r;
    // Worked pixels: (24, 24) lies in cell (0, 0), which is black. (72, 24) lies in cell (1, 0),
    // so red is 0x10. (72, 72) lies in cell (1, 1), so red and green are both 0x10. (5, 5) and
    // (40, 24) fall outside the square's 12 to 35 range, so they are white.
    ASSERT_TRUE(render->Render(Tile(0, 0, 0, 100, 100), r));
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(Pixel(r, 5, 5), 0xFFFFFFu);
    EXPECT_EQ(Pixel(r, 24, 24), 0x000000u);
    EXPECT_EQ(Pixel(r, 72, 24), 0x100000u);
    EXPECT_EQ(Pixel(r, 72, 72), 0x101000u);
    EXPECT_EQ(Pixel(r, 40, 24), 0xFFFFFFu);

    // A tile further in, of page 2: the clip maps onto the page; blue = page x 32.
    RenderResult t;
    ASSERT_TRUE(render->Render(Tile(1, 96, 48, 196, 148), t));
    // Tile pixel (24, 24) is page pixel (120, 72). That is cell (2, 1), giving red 0x20 and green
    // 0x10, plus blue 0x20 for page 1.
    EXPECT_EQ(Pixel(t, 24, 24), 0x201020u); // cell (2, 1)
    // The result repeats the request's page and clip, so a caller can place the tile without
    // keeping the request.
    EXPECT_EQ(t.page, 1);
    EXPECT_EQ(t.clipLeft, 96);
}

TEST_F(PdfRenderTest, TileSizes) {
    bool needs = false;
    // The size list is optional; nullptr is passed here.
    auto render = CreatePdfRender(Write(TwoPages()), L"", nullptr, needs);
    ASSERT_NE(render, nullptr);
    struct Case {
        int right, bottom;
        bool ok;
        int width, height;
    } cases[] = {
        {16384, 1, true, 16384, 1},
        {1, 16384, true, 1, 16384},
        {16385, 1, false, 0, 0},
        {1, 16385, false, 0, 0},
        {0, 10, true, 1, 10}, // zero width: one column
    };
    // The page is made 20000 pixels square so every clip below lies inside it. Only the
    // 16384-pixel limit per side decides each case, and a refused tile leaves no bitmap.
    for (const Case& c : cases) {
        RenderResult r;
        RenderRequest q = Tile(0, 0, 0, c.right, c.bottom);
        q.pageWidth = 20000;
        q.pageHeight = 20000;
        EXPECT_EQ(render->Render(q, r), c.ok) << c.right << "x" << c.bottom;
        if (!c.ok) {
            EXPECT_EQ(r.bitmap, nullptr);
            continue;
        }
        BITMAP bm = {};
        // GetObjectW returns the number of bytes it filled. Getting the full BITMAP size back
        // shows that `r.bitmap` is a real GDI bitmap.
        ASSERT_EQ(GetObjectW(r.bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
        EXPECT_EQ(bm.bmWidth, c.width);
        EXPECT_EQ(bm.bmHeight, c.height);
    }
}

TEST_F(PdfRenderTest, TilesOfAlternatingSizesRemakeTheBitmaps) {
    bool needs = false;
    auto render = CreatePdfRender(Write(TwoPages()), L"", nullptr, needs);
    ASSERT_NE(render, nullptr);
    // The sizes go 100 x 100, then 100 x 60, then 100 x 100. The renderer's kept bitmap size has
    // to follow each change, so the middle tile and the last one each need a new bitmap.
    const RenderRequest tiles[] = {Tile(0, 0, 0, 100, 100), Tile(0, 48, 0, 148, 60), Tile(0, 0, 0, 100, 100)};
    const int widths[] = {100, 100, 100}, heights[] = {100, 60, 100};
    for (int i = 0; i < 3; ++i) {
        RenderResult r;
        ASSERT_TRUE(render->Render(tiles[i], r)) << i;
        EXPECT_EQ(render->bitmapWidth, widths[i]);
        EXPECT_EQ(render->bitmapHeight, heights[i]);
        // Pixel (24, 24) of the tile: cell (0, 0) for A, cell (1, 0) for B.
        EXPECT_EQ(Pixel(r, 24, 24), i == 1 ? 0x100000u : 0x000000u) << i;
        EXPECT_EQ(Pixel(r, 5, 5), 0xFFFFFFu) << i;
    }
}

// In dark mode white paper becomes the background colour and black ink becomes the text colour.
// Pixels outside the square show the first, pixels inside it the second.
TEST_F(PdfRenderTest, DarkTilesAreRecoloured) {
    bool needs = false;
    auto render = CreatePdfRender(Write(TwoPages()), L"", nullptr, needs);
    ASSERT_NE(render, nullptr);
    RenderRequest q = Tile(0, 0, 0, 100, 100);
    q.dark = true;
    q.background = RGB(0x20, 0x20, 0x20);
    q.text = RGB(0xE0, 0xE0, 0xE0);
    RenderResult r;
    ASSERT_TRUE(render->Render(q, r));
    // The result repeats the dark flag of the request.
    EXPECT_TRUE(r.dark);
    EXPECT_EQ(Pixel(r, 5, 5), 0x202020u);   // paper: the background
    EXPECT_EQ(Pixel(r, 24, 24), 0xE0E0E0u); // black square: the text colour
}

TEST_F(PdfRenderTest, RenderFailuresAndMissingPages) {
    bool needs = false;
    auto render = CreatePdfRender(Write(TwoPages("%StandIn-RenderFail: 1\n")), L"", nullptr, needs);
    ASSERT_NE(render, nullptr);
    RenderResult r;
    EXPECT_TRUE(render->Render(Tile(0, 0, 0, 10, 10), r));
    RenderResult failed;
    EXPECT_FALSE(render->Render(Tile(1, 0, 0, 10, 10), failed));
    EXPECT_EQ(failed.bitmap, nullptr);
    RenderResult missing;
    // Index 2 is past the last page, and it fails as well.
    EXPECT_FALSE(render->Render(Tile(2, 0, 0, 10, 10), missing));
}

// A page whose graphics state has a soft mask whose group paints with colour operators the repair rewrites,
// or (without `repairable`) with operators it leaves alone.
std::string WhitePage(bool repairable) {
    pdftest::PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                " /Resources << /ExtGState << /G1 5 0 R >> >> >>");
    // The content turns on the graphics state G1, whose soft mask is the form in object 6, before
    // filling a square.
    w.Stream(4, "", "/G1 gs 0 0 100 100 re f");
    w.Object(5, "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 6 0 R >> >>");
    // The two variants differ only in how the mask group sets its fill colour.
    w.Stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency >>",
             repairable ? "0.2 0.4 0.6 sc 0 0 612 792 re f" : "0.5 g 0 0 612 792 re f");
    w.ClassicXref("/Size 7 /Root 1 0 R");
    return w.data + "%StandIn-White\n";
}

TEST_F(PdfRenderTest, WhitePageRepair) {
    for (bool repairable : {true, false}) {
        bool needs = false;
        auto render = CreatePdfRender(Write(WhitePage(repairable)), L"", nullptr, needs);
        ASSERT_NE(render, nullptr);
        // The reset comes after CreatePdfRender, so the load count below covers only loads that
        // Render itself caused.
        StandIn(true);
        RenderResult r;
        ASSERT_TRUE(render->Render(Tile(0, 0, 0, 100, 100), r));
        // `repaired` is expected to be true for both variants. Only the load count, `fromCopy` and
        // the pixel tell them apart.
        EXPECT_TRUE(render->repaired);
        // With a group to repair, the copy (without the marker) is loaded and draws the pattern.
        EXPECT_EQ(StandIn().loads, repairable ? 1 : 0) << repairable;
        EXPECT_EQ(render->fromCopy, repairable);
        EXPECT_EQ(Pixel(r, 24, 24), repairable ? 0x000000u : 0xFFFFFFu) << repairable;
        if (repairable) continue;
        // A second white tile tries nothing more.
        RenderResult again;
        // A second white tile, at x 200, causes no new load. The two renders counted are this tile
        // and the first one.
        ASSERT_TRUE(render->Render(Tile(0, 200, 0, 300, 100), again));
        EXPECT_EQ(StandIn().loads, 0);
        EXPECT_EQ(StandIn().renders, 2);
    }
}

TEST_F(PdfRenderTest, DamagedFileRendersFromTheCopy) {
    std::string bytes = TwoPages();
    // rfind finds the last "startxref". The 10 skips "startxref\n", and the replace swaps the
    // offset digits up to the next newline for an offset past the end of the file.
    const size_t at = bytes.rfind("startxref\n") + 10;
    bytes.replace(at, bytes.find('\n', at) - at, "999999"); // the reader has to rebuild the table
    bool needs = false;
    // The reset comes before CreatePdfRender, so both the first load and the copy's load are
    // counted.
    StandIn(true);
    auto render = CreatePdfRender(Write(bytes), L"", nullptr, needs);
    ASSERT_NE(render, nullptr);
    EXPECT_TRUE(render->fromCopy);
    EXPECT_EQ(PdfRender::PageCount(render.get()), 2);
    const Counters c = StandIn();
    EXPECT_EQ(c.loads, 2);
    EXPECT_EQ(c.wraps, 2);
}

std::wstring Fixture(const char* name) { return testutil::BuildPath(std::string("pdf-fixtures/") + name); }

// Encrypted files made by qpdf (user password "user"); `%StandIn-Reject` appended where the loader must refuse.
TEST_F(PdfRenderTest, PasswordsAndEncryptedFiles) {
    const std::string junk(1100, ' '); // no header in the first kilobyte: the own reader cannot open the file
    const std::string r3 = testutil::ReadFileBytes(Fixture("r3.pdf"));
    const std::string r6 = testutil::ReadFileBytes(Fixture("r6.pdf"));
    ASSERT_FALSE(r3.empty());
    ASSERT_FALSE(r6.empty());
    struct Case {
        const char* what;
        std::string bytes;
        const wchar_t* password;
        bool render, needs, fromCopy;
    } cases[] = {
        {"wrong password code", junk + "%StandIn-Password: x\n%PDF-1.7\n", L"", false, true, false},
        {"invalid password code", junk + "%StandIn-PasswordInvalid: x\n%PDF-1.7\n", L"", false, true, false},
        {"r3 without password", r3, L"", false, true, false},
        {"r3 wrong password", r3, L"nope", false, true, false},
        {"r3 right password", r3, L"user", true, false, false},
        {"r3 refused", r3 + "%StandIn-Reject\n", L"user", false, false, false},
        {"r6 right password", r6, L"user", true, false, false},
        {"r6 refused", r6 + "%StandIn-Reject\n", L"user", true, false, true},
        {"r6 refused, wrong password", r6 + "%StandIn-Reject\n", L"nope", false, true, false},
    };
    for (const Case& c : cases) {
        // The flag starts as the opposite of the expected answer, so each check shows that
        // CreatePdfRender wrote it. Compare the r6 and r3 rows: with the right password and a
        // refusing loader, r6 still renders from the copy, while r3 gives no renderer.
        bool needs = !c.needs;
        auto render = CreatePdfRender(Write(c.bytes), c.password, nullptr, needs);
        EXPECT_EQ(render != nullptr, c.render) << c.what;
        EXPECT_EQ(needs, c.needs) << c.what;
        if (render) {
            EXPECT_EQ(render->fromCopy, c.fromCopy) << c.what;
        }
    }
}

TEST_F(PdfRenderTest, CopyOfAnEncryptedFileIsLoadedUnencrypted) {
    const std::wstring dump = dir.File(L"dump.pdf");
    testutil::EnvScope env(L"TAV_STANDIN_DUMP", dump.c_str());
    const std::string r6 = testutil::ReadFileBytes(Fixture("r6.pdf"));
    bool needs = false;
    auto render = CreatePdfRender(Write(r6 + "%StandIn-Reject\n"), L"user", nullptr, needs);
    ASSERT_NE(render, nullptr);
    const std::string loaded = testutil::ReadFileBytes(dump);
    // The copy carries no encryption dictionary and none of the test's marker lines.
    EXPECT_EQ(loaded.find("/Encrypt"), std::string::npos);
    EXPECT_EQ(loaded.find("StandIn"), std::string::npos);
    pdf::File copy;
    std::string error;
    // The copy opens with an empty password and reports itself as unencrypted.
    ASSERT_TRUE(copy.OpenBytes(loaded, error, L""));
    EXPECT_FALSE(copy.encrypted);
    // Walks catalog, then Pages, then the first Kids entry, to reach the only page.
    const pdf::Obj page = copy.Resolve(copy.Resolve(copy.catalog.Get("Pages")).Get("Kids").At(0));
    const pdf::Obj content = copy.Resolve(page.Get("Contents"));
    std::string data;
    ASSERT_TRUE(copy.ReadRawStream(content, data));
    // The stream is decoded with a limit of 1 << 20, which is 1 MiB.
    ASSERT_TRUE(content.DecodeStream(&copy, data, 1 << 20));
    // The page text was encrypted in the fixture, so finding it here shows the copy was decrypted.
    EXPECT_NE(data.find("(Secret page text) Tj"), std::string::npos);
}

// The engine's decision, as tavinspect's `load:` line shows it.
TEST_F(PdfRenderTest, EngineDecision) {
    const std::string r6 = testutil::ReadFileBytes(Fixture("r6.pdf"));
    struct Case {
        const char* what;
        std::string bytes;
        const wchar_t* password;
        const char* load;
        size_t pages;
    } cases[] = {
        {"own document", TwoPages(), L"", "document", 2},
        {"own document with its password", r6, L"user", "document", 1},
        {"other page count", TwoPages("%StandIn-Pages: 612x792\n"), L"", "plain", 1},
        {"encrypted, no password", r6, L"", "password", 0},
        {"encrypted, wrong password", r6, L"nope", "password", 0},
        {"not readable", "%PDF-1.7\nnothing here\n", L"", "failed", 0},
    };
    // `n` numbers the cases so each gets its own file name.
    int n = 0;
    for (const Case& c : cases) {
        // A file of its own per case: a handle the last case's loader still holds must not keep old bytes.
        const std::wstring name = L"case" + std::to_wstring(++n) + L".pdf";
        OpenedDocument o;
        OpenPdf(Write(c.bytes, name.c_str()), c.password, o);
        // This mirrors the `load:` line. Success with a PlainDoc gives "plain", any other document
        // gives "document", a password request gives "password", and everything else stays
        // "failed".
        std::string load = "failed";
        if (o.ok && o.document)
            load = dynamic_cast<PlainDoc*>(o.document) ? "plain" : "document";
        else if (o.needsPassword)
            load = "password";
        EXPECT_EQ(load, c.load) << c.what;
        // A renderer exists exactly when the open succeeded. No case, not even the failed one,
        // fills `errorText`.
        EXPECT_EQ(o.renderer != nullptr, o.ok) << c.what;
        EXPECT_TRUE(o.errorText.empty()) << c.what;
        if (o.document) {
            EXPECT_EQ(o.document->pageSizes.size(), c.pages) << c.what;
        }
        // The caller owns both the document and the renderer that OpenPdf hands back.
        delete o.document;
        delete o.renderer;
    }
}

// Both paths are quoted so that spaces in the build or temporary directory survive the command
// line.
std::string Inspect(const std::wstring& file, const std::wstring& options) {
    return testutil::RunProgram(L"\"" + testutil::BuildPath("tools/tavinspect.exe") + L"\" \"" + file + L"\" " +
                                options);
}

bool HasLine(const std::string& out, const std::string& line) {
    // The leading "\n" lets the first output line match too. The trailing "\n" in the search means
    // the output's last line only matches if it ends with a newline. For example, "a\nb\n" becomes
    // "\na\nb\n", which contains "\nb\n".
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(PdfRenderTest, InspectLines) {
    const std::wstring r6 = Fixture("r6.pdf");
    // Only the first case writes this copy, through --clean-copy. The check after the loop reads
    // it.
    const std::wstring copy = dir.File(L"copy.pdf");
    struct Case {
        std::wstring file, options;
        std::vector<std::string> lines;
    } cases[] = {
        {r6, L"--password user --render --clean-copy \"" + copy + L"\"",
         {"clean-copy: yes", "render: yes", "render-from: file", "render-needs-password: no", "render-pages: 1",
          "render page 1: 612 x 792", "load: document"}},
        {r6, L"--password wrong --render",
         {"clean-copy: no", "clean-copy-bytes: 0", "render: no", "render-needs-password: yes", "render-pages: 0",
          "load: password"}},
        {Write(WhitePage(true)), L"--repair", {"clean-copy: yes", "clean-copy-fixed: 1"}},
        {Write(WhitePage(false), L"w.pdf"), L"--repair", {"clean-copy: no", "clean-copy-fixed: 0"}},
        {Write(TwoPages("%StandIn-Reject\n"), L"r.pdf"), L"--render",
         {"render: yes", "render-from: copy", "render page 2: 595 x 842", "load: document"}},
        {Write(TwoPages("%StandIn-Pages: 612x792 842x595 100x100\n"), L"p.pdf"), L"--render",
         {"render-pages: 3", "render page 3: 100 x 100", "load: plain"}},
    };
    for (const Case& c : cases) {
        const std::string out = Inspect(c.file, c.options);
        for (const std::string& line : c.lines) EXPECT_TRUE(HasLine(out, line)) << line << "\n" << out;
    }
    // A run without --clean-copy has to report, as clean-copy-bytes, the same size the earlier run
    // wrote. The written copy must also carry no encryption dictionary.
    const std::string written = testutil::ReadFileBytes(copy);
    const std::string first = Inspect(r6, L"--password user");
    EXPECT_TRUE(HasLine(first, "clean-copy-bytes: " + std::to_string(written.size()))) << first;
    EXPECT_EQ(written.find("/Encrypt"), std::string::npos);
}

} // namespace
