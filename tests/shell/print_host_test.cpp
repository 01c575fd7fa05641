// Printing through the test host's stand-in printer: a letter page at 150 dpi whose printable area
// (1225 x 1600 pixels) starts 25 pixels from each paper edge. The host's margins are tenths of a
// millimetre: the default 127 is 75 pixels from the paper edge, 50 inside the printable area.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/comic/builders.h"
#include "tests/shell/plugin_folder.h"
#include "tests/epub/epubbuild.h"
#include "tests/support/testutil.h"

namespace {

using testutil::Has;
using testutil::Joined;
using testutil::LinesWith;

constexpr uint32_t kPageColour = 0x3060C0;

// Pages of 300 x 300 pixels: 225 x 225 points.
std::string Comic(int pages) { return hosttest::SolidComic(pages, 300, 300, 0xFF000000u | kPageColour); }

struct Printing : hosttest::PluginFolder {
    std::wstring twelve;
    explicit Printing(const std::wstring& settings = L"Theme=1\r\n") : PluginFolder(L"print", settings) {
        twelve = dir.Write(L"twelve.cbz", Comic(12));
    }
    std::vector<std::string> Run(const std::wstring& file, const std::wstring& steps, DWORD* code = nullptr,
                                 const std::wstring& options = L"") {
        return PluginFolder::Run(file, steps, code, options + L" printer \"" + dir.path() + L"\"");
    }
};

std::vector<std::string> Events(const std::vector<std::string>& out, const std::string& prefix) {
    return LinesWith(out, "event " + prefix);
}

} // namespace

TEST(PrintHost, NothingShownCancelAndTheDialogsOffer) {
    Printing p;
    auto out = p.Run(p.dir.Write(L"failed.pdf", "%PDF-1.7\n%StandIn-Reject\n"), L"print close");
    EXPECT_TRUE(Has(out, "load window")) << Joined(out);
    EXPECT_TRUE(Has(out, "print 1")) << Joined(out);
    EXPECT_TRUE(Events(out, "PrintDlgExW").empty()) << Joined(out);

    out = p.Run(p.twelve, L"answer dialog cancel print close");
    EXPECT_TRUE(Has(out, "print 0")) << Joined(out);
    EXPECT_TRUE(Events(out, "StartDocW").empty()) << Joined(out);

    // Opened on page 12: that page preselected (PD_PAGENUMS), the pages 1 to 12; printed alone.
    out = p.Run(p.twelve, L"key ctrl+g settle char 12 key enter settle answer dialog ok print close");
    EXPECT_TRUE(Has(out, "event PrintDlgExW flags=0x40106 ranges=1/32 first=12-12 min=1 max=12 copies=1 "
                         "start=4294967295 owner=1"))
        << Joined(out);
    EXPECT_TRUE(Has(out, "event StartDocW printer=1 name=\"twelve.cbz\"")) << Joined(out);
    EXPECT_EQ(Events(out, "EndPage").size(), 1u) << Joined(out);
    EXPECT_TRUE(Has(out, "print 0")) << Joined(out);
    EXPECT_TRUE(Has(out, "event DeleteDC printer")) << Joined(out);

    // One page: the dialog offers pages 1 to 2.
    out = p.Run(p.dir.Write(L"one.cbz", Comic(1)), L"answer dialog all print close");
    EXPECT_TRUE(Has(out, "event PrintDlgExW flags=0x40106 ranges=1/32 first=1-1 min=1 max=2 copies=1 "
                         "start=4294967295 owner=1"))
        << Joined(out);
    EXPECT_EQ(Events(out, "EndPage").size(), 1u) << Joined(out);
}

TEST(PrintHost, AllPagesCentredInTheMargins) {
    Printing p;
    auto out = p.Run(p.twelve, L"answer dialog all print answer dialog all print 508 508 508 508 "
                               L"answer dialog all print 100 100 100 800 close");
    const auto prints = LinesWith(out, "print ");
    EXPECT_EQ(prints, (std::vector<std::string>{"print 0", "print 0", "print 0"})) << Joined(out);
    EXPECT_EQ(Events(out, "EndPage").size(), 36u) << Joined(out);
    EXPECT_EQ(Events(out, "StartDocW printer=1 name=\"twelve.cbz\"").size(), 3u) << Joined(out);
    EXPECT_EQ(Events(out, "EndDoc").size(), 3u) << Joined(out);
    EXPECT_EQ(Events(out, "DeleteDC printer").size(), 3u) << Joined(out);
    const auto stretches = Events(out, "StretchDIBits");
    ASSERT_EQ(stretches.size(), 36u) << Joined(out);
    // Default margins: a printable rectangle (50, 50)-(1175, 1550) of 1125 x 1500; the page, 5 pixels a
    // point, 1125 x 1125, centred: 187 pixels lower. Stretched from a bitmap of the same size.
    EXPECT_EQ(stretches[0], "event StretchDIBits dest=50,237,1125,1125 source=0,0,1125,1125 bitmap=1125x-1125 mode=4");
    // Two inches (508): 300 pixels from the paper edge, (275, 275)-(950, 1325): 3 pixels a point.
    EXPECT_EQ(stretches[12], "event StretchDIBits dest=275,462,675,675 source=0,0,675,675 bitmap=675x-675 mode=4");
    // A margin over three inches: all four the default.
    EXPECT_EQ(stretches[24], stretches[0]);

    testutil::Image page;
    ASSERT_TRUE(testutil::ReadImage(p.dir.File(L"page-12.png"), page));
    ASSERT_EQ(page.width, 1225);
    ASSERT_EQ(page.height, 1600);
    EXPECT_EQ(page.At(60, 247), kPageColour);
    EXPECT_EQ(page.At(1165, 1352), kPageColour);
    EXPECT_EQ(page.At(40, 247), 0xFFFFFFu);
    EXPECT_EQ(page.At(60, 227), 0xFFFFFFu);
    EXPECT_EQ(page.At(60, 1372), 0xFFFFFFu);
}

// A 300-dpi printer (printable area 2450 x 3200 pixels, 50 from each paper edge) and margins of 0:
// the whole printable area. A page of 612 x 792 points fits its width, 4.0033 pixels a point:
// 2450 x 3170 (792 x 4.0033 = 3170.6), 15 pixels lower. Its bitmap is capped at 3000 pixels on the
// long side (2450 x 3000 / 3170 = 2318.6) and stretched to the page's size.
TEST(PrintHost, LargePagesRenderAtMostThreeThousandPixels) {
    Printing p;
    const std::wstring letter = p.dir.Write(L"letter.cbz", hosttest::SolidComic(1, 816, 1056, 0xFF000000u | kPageColour));
    auto out = p.Run(letter, L"printer \"" + p.dir.path() + L"\" 300 answer dialog all print 0 0 0 0 close");
    EXPECT_TRUE(Has(out, "print 0")) << Joined(out);
    const auto stretches = Events(out, "StretchDIBits");
    ASSERT_EQ(stretches.size(), 1u) << Joined(out);
    EXPECT_EQ(stretches[0], "event StretchDIBits dest=0,15,2450,3170 source=0,0,2318,3000 bitmap=2318x-3000 mode=4");
    testutil::Image page;
    ASSERT_TRUE(testutil::ReadImage(p.dir.File(L"page-1.png"), page));
    ASSERT_EQ(page.width, 2450);
    ASSERT_EQ(page.height, 3200);
    EXPECT_EQ(page.At(1225, 1600), kPageColour);
    EXPECT_EQ(page.At(1225, 10), 0xFFFFFFu);
    EXPECT_EQ(page.At(1225, 3190), 0xFFFFFFu);
}

TEST(PrintHost, FallbackDialogAndFailures) {
    Printing p;
    // PrintDlgExW fails: PrintDlgW with the same offer.
    auto out = p.Run(p.twelve, L"answer dialog fail answer dialog ok print close");
    EXPECT_TRUE(Has(out, "event PrintDlgW flags=0x40106 from=1 to=1 min=1 max=12 copies=1 owner=1")) << Joined(out);
    EXPECT_EQ(Events(out, "EndPage").size(), 1u) << Joined(out);
    EXPECT_TRUE(Has(out, "print 0")) << Joined(out);

    // The touch wake mask refused: the wait goes on with QS_ALLINPUT.
    out = p.Run(p.twelve, L"printfail MsgWaitForMultipleObjects 1 answer dialog all print close");
    EXPECT_TRUE(Has(out, "event MsgWaitForMultipleObjects mask=0x1cff failed")) << Joined(out);
    EXPECT_TRUE(Has(out, "event MsgWaitForMultipleObjects mask=0x4ff")) << Joined(out);
    EXPECT_EQ(Events(out, "EndPage").size(), 12u) << Joined(out);
    EXPECT_TRUE(Has(out, "print 0")) << Joined(out);

    // A failing EndPage, StartPage or StartDocW: the job is abandoned, the DC deleted, the export 1.
    for (const wchar_t* fail : {L"EndPage 2", L"StartPage 3", L"StartDocW"}) {
        out = p.Run(p.twelve, std::wstring(L"printfail ") + fail + L" answer dialog all print close");
        EXPECT_TRUE(Has(out, "print 1")) << Joined(out);
        EXPECT_TRUE(Has(out, "event DeleteDC printer")) << Joined(out);
        EXPECT_TRUE(Events(out, "EndDoc").empty()) << Joined(out);
        EXPECT_LE(Events(out, "EndPage").size(), 2u) << Joined(out);
    }
    EXPECT_TRUE(Has(out, "event StartDocW printer=1 name=\"twelve.cbz\" failed")) << Joined(out);
}

TEST(PrintHost, ListerDestroyedInTheDialogOrThePump) {
    Printing p;
    DWORD code = 1;
    auto out = p.Run(p.twelve, L"answer dialog destroy ok print close", &code);
    EXPECT_TRUE(Has(out, "event PrintDlgExW destroys the lister")) << Joined(out);
    EXPECT_TRUE(Has(out, "event DeleteDC printer")) << Joined(out);
    EXPECT_TRUE(Events(out, "StartDocW").empty()) << Joined(out);
    EXPECT_EQ(code, 0u) << Joined(out);

    // Gone while the pages print: the job has its own copies and finishes.
    code = 1;
    out = p.Run(p.twelve, L"answer dialog all after 150 destroy print close", &code);
    EXPECT_TRUE(Has(out, "destroy lister")) << Joined(out);
    EXPECT_EQ(Events(out, "EndPage").size(), 12u) << Joined(out);
    EXPECT_TRUE(Has(out, "print 0")) << Joined(out);
    EXPECT_EQ(code, 0u) << Joined(out);
}

// A book printed with the range 3-4 in the dark theme: two pages, dark text on white paper.
TEST(PrintHost, BookRangeDarkOnWhite) {
    Printing p(L"Theme=2\r\n");
    std::string text;
    for (int i = 0; i < 400; ++i) text += "<p>Paragraph " + std::to_string(i) + " of the first chapter, long enough.</p>";
    using namespace epubtest;
    const std::wstring book = p.dir.Write(
        L"book.epub", Book(Package("<dc:title>Long</dc:title>", Item("a", "a.xhtml") + Item("b", "b.xhtml"),
                                   Ref("a") + Ref("b")),
                           {{"OEBPS/a.xhtml", Xhtml(text)}, {"OEBPS/b.xhtml", Xhtml("<p>Second chapter.</p>")}}));
    auto out = p.Run(book, L"answer dialog pages 3 4 print close", nullptr, L"--dark");
    EXPECT_TRUE(Has(out, "event PrintDlgExW flags=0x40104 ranges=1/32 first=1-1 min=1 max=9999 copies=1 "
                         "start=4294967295 owner=1"))
        << Joined(out);
    EXPECT_EQ(Events(out, "StartPage").size(), 2u) << Joined(out);
    EXPECT_EQ(Events(out, "EndPage").size(), 2u) << Joined(out);
    EXPECT_TRUE(Has(out, "event StartDocW printer=1 name=\"book.epub\"")) << Joined(out);
    EXPECT_TRUE(Has(out, "print 0")) << Joined(out);
    testutil::Image page;
    ASSERT_TRUE(testutil::ReadImage(p.dir.File(L"page-1.png"), page));
    size_t dark = 0, light = 0;
    for (uint32_t px : page.pixels) {
        const uint32_t c = px & 0xFFFFFF;
        const int sum = int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF);
        if (sum < 200) ++dark;
        if (c == 0xFFFFFF) ++light;
    }
    EXPECT_GT(light, page.pixels.size() / 2);
    EXPECT_GT(dark, 1000u);
    EXPECT_EQ(page.At(5, 5), 0xFFFFFFu);
}

// The file changes while the print dialog is open, and the dialog's loop runs the reload: what is
// printed is what is open when the dialog closes. A reload that failed (a book or a paged document),
// or whose pages have not arrived yet, prints nothing and gives the export's 1; a comic reloaded with
// three pages prints those three.
TEST(PrintHost, ReloadedWhileTheDialogIsOpen) {
    Printing p(L"Theme=1\r\nAutoReload=1\r\n");
    using namespace epubtest;
    const std::string book =
        Book(Package("<dc:title>B</dc:title>", Item("a", "a.xhtml"), Ref("a")), {{"OEBPS/a.xhtml", Xhtml("<p>Text.</p>")}});
    const std::string unreadableBook = epubtest::Zip({{"OEBPS/a.xhtml", Xhtml("<p>No package.</p>")}});
    struct Case {
        const wchar_t* file;
        std::string shown, replacement;
        const wchar_t* drawn; // what the dialog waits for: the reload has happened
        const char* result;
        size_t pages;
    } cases[] = {
        {L"failed.cbz", Comic(12), "%PDF-1.7\n%StandIn-Reject\n", L"cannot be shown", "print 1", 0},
        {L"failed.epub", book, unreadableBook, L"cannot be shown", "print 1", 0},
        {L"pending.cbz", Comic(12), "%PDF-1.7\n%StandIn-Delay: 5000\n", L"Loading", "print 1", 0},
        {L"three.cbz", Comic(12), Comic(3), L"Reloading", "print 0", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        const std::wstring file = p.dir.Write(c.file, c.shown);
        p.dir.Write(L"replacement.bin", c.replacement);
        DWORD code = 1;
        auto out = p.Run(file, L"copy " + p.Q(L"replacement.bin") + p.Q(c.file) + L"answer dialog drawn \"" + c.drawn +
                                   L"\" all print close",
                         &code);
        EXPECT_TRUE(Has(out, "event PrintDlgExW loop drawn yes")) << Joined(out);
        EXPECT_TRUE(Has(out, c.result)) << Joined(out);
        EXPECT_EQ(Events(out, "EndPage").size(), c.pages) << Joined(out);
        EXPECT_TRUE(Has(out, "event DeleteDC printer")) << Joined(out);
        if (!c.pages) {
            EXPECT_TRUE(Events(out, "StartDocW").empty()) << Joined(out);
        }
        EXPECT_EQ(code, 0u) << Joined(out);
    }
}

// A printer whose driver claims no printable height: nothing can be laid out or placed, so nothing
// is spooled and the export gives 1 (a book's pages would never advance down its chapters).
TEST(PrintHost, NoPrintableHeightPrintsNothing) {
    Printing p;
    using namespace epubtest;
    const std::wstring book = p.dir.Write(
        L"book.epub", Book(Package("<dc:title>B</dc:title>", Item("a", "a.xhtml"), Ref("a")),
                           {{"OEBPS/a.xhtml", Xhtml("<p>One paragraph.</p><p>Another one.</p>")}}));
    for (const std::wstring& file : {p.twelve, book}) {
        SCOPED_TRACE(file == book ? "book" : "comic");
        auto out = p.Run(file, L"printer \"" + p.dir.path() + L"\" 150 0 answer dialog pages 1 2 print close");
        EXPECT_TRUE(Has(out, "print 1")) << Joined(out);
        EXPECT_TRUE(Events(out, "StartPage").empty()) << Joined(out);
        EXPECT_TRUE(Has(out, "event DeleteDC printer")) << Joined(out);
    }
}

// A preview whose file opens only after 30 seconds: given up after 20, the plug-in unloaded, and
// the late thread finishes (and lets the module go) without a crash.
TEST(PreviewHost, GivenUpAfterTwentySecondsAndUnloaded) {
    Printing p;
    const std::wstring slow = p.dir.Write(L"slow.cbz", Comic(2));
    DWORD code = 1;
    auto out = testutil::RunHostWith(p.plugin, L"createfile delay 30000 slow.cbz preview \"" + slow + L"\" 200 200 \"" +
                                                    p.dir.File(L"slow.png") + L"\" unload 15000",
                                     &code);
    EXPECT_TRUE(Has(out, "preview null")) << Joined(out);
    const auto took = Events(out, "preview took ");
    ASSERT_EQ(took.size(), 1u) << Joined(out);
    const long ms = std::atol(took[0].c_str() + std::string("event preview took ").size());
    EXPECT_GE(ms, 19500) << took[0];
    EXPECT_LT(ms, 29000) << took[0];
    EXPECT_TRUE(Has(out, "unload 1")) << Joined(out);
    EXPECT_TRUE(Has(out, "unload waited")) << Joined(out);
    EXPECT_EQ(code, 0u) << Joined(out);
}
