// The page view's mouse handling through the test host, on a PDF of known text written here: which text
// drags, double-clicks and Shift+clicks select, panning, links followed on a click, and the selection's
// auto-scroll while the pointer is held below the view.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/pdf/pdf_test_util.h"
#include "tests/shell/plugin_folder.h"
#include "tests/support/testutil.h"

namespace {

using testutil::Has;
using testutil::Joined;
using testutil::LinesWith;

std::string Line(int x, int y, const std::string& text) {
    return "1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " Tm (" + text + ") Tj ";
}

// Three pages of 1200 x 320 points, wider than the view: at 75 % (one pixel a point at 96 dpi) each page
// stands 10 pixels from the view's left edge and 330 pixels below the one before. Courier of 40 points,
// each character 24 points wide, from x = 100; baselines 50, 120 and 190 points below a page's top. On
// page 1 "web link" links to a web address, "page three" to page 3.
std::string MousePdf() {
    pdftest::PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>");
    w.Object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    const std::string page =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1200 320] /Resources << /Font << /F1 3 0 R >> >> ";
    w.Object(4, page + "/Contents 7 0 R /Annots [10 0 R 11 0 R] >>");
    w.Object(5, page + "/Contents 8 0 R >>");
    w.Object(6, page + "/Contents 9 0 R >>");
    w.Stream(7, "", "BT /F1 40 Tf " + Line(100, 270, "alpha beta gamma") + Line(100, 200, "delta epsilon") +
                        Line(100, 130, "web link") + Line(700, 130, "page three") + "ET");
    w.Stream(8, "", "BT /F1 40 Tf " + Line(100, 270, "second page words") + "ET");
    w.Stream(9, "", "BT /F1 40 Tf " + Line(100, 270, "third page") + Line(100, 200, "last line here") + "ET");
    w.Object(10, "<< /Type /Annot /Subtype /Link /Rect [100 120 292 170] "
                 "/A << /S /URI /URI (https://example.org/web) >> >>");
    w.Object(11, "<< /Type /Annot /Subtype /Link /Rect [700 120 940 170] /Dest [6 0 R /XYZ 0 320 0] >>");
    w.ClassicXref("/Size 12 /Root 1 0 R");
    return w.data;
}

// Points of the Lister (the view stands 40 pixels below its top) before the view scrolls: X(k) is in the
// left part of character k of a line, X(k) + 16 in its right part; Y1, Y2 and Y3 are on page 1's lines,
// YP2 on page 2's line.
constexpr int kViewTop = 40;
int X(int k) { return 110 + 24 * k + 4; }
std::wstring At(int x, int y) { return std::to_wstring(x) + L" " + std::to_wstring(y) + L" "; }
constexpr int Y1 = kViewTop + 10 + 50 - 12, Y2 = Y1 + 70, Y3 = Y2 + 70, YP2 = Y1 + 330;
constexpr int kMarginX = 960; // right of every line and link

struct Mouse : hosttest::PluginFolder {
    std::wstring pdf;
    Mouse() : PluginFolder(L"mouse", L"Theme=1\r\nZoomMode=2\r\nZoom=75\r\n") {
        pdf = dir.Write(L"mouse.pdf", MousePdf());
    }
    std::vector<std::string> Run(const std::wstring& steps) {
        auto out = PluginFolder::Run(pdf, L"drawn \"1 / 3\" tree " + steps + L" close");
        const POINT view = hosttest::ViewOrigin(out);
        EXPECT_EQ(view.x, 0) << Joined(out);
        EXPECT_EQ(view.y, kViewTop) << Joined(out);
        return out;
    }
};

// The vertical scroll positions the "scroll" steps printed for the view.
std::vector<int> ScrollPositions(const std::vector<std::string>& out) {
    std::vector<int> pos;
    for (const std::string& l : LinesWith(out, "scroll TavilonView "))
        pos.push_back(std::atoi(l.c_str() + l.find(" pos=") + 5));
    return pos;
}

} // namespace

// Each case's mouse steps, then a copy: the clipboard holds the selected text (a copy of an empty selection
// leaves the clipboard as it was).
TEST(MouseHost, DragDoubleClickAndShiftClickSelect) {
    Mouse m;
    struct Case {
        const char* what;
        std::wstring steps;
        const char* copied;
    } cases[] = {
        {"a drag along a line", L"drag " + At(X(6), Y1) + At(X(9) + 16, Y1), "beta"},
        {"a drag backwards over a line break", L"drag " + At(X(4) + 16, Y2) + At(X(11), Y1), "gamma\\r\\ndelta"},
        {"a drag onto the next page", L"drag " + At(X(6), Y2) + At(X(5) + 16, YP2),
         "epsilon\\r\\nweb link page three\\r\\nsecond"},
        {"a double-click in a word", L"dblclick " + At(X(13), Y1), "gamma"},
        {"a double-click just after a word", L"dblclick " + At(X(5), Y1), "alpha"},
        {"Shift+click extends a selection", L"drag " + At(X(6), Y1) + At(X(9) + 16, Y1) + L"click " +
                                                At(X(15) + 16, Y1) + L"shift",
         "beta gamma"},
        {"Shift+click off the text keeps it, a later one extends it",
         L"click " + At(kMarginX, Y2) + L"shift click " + At(X(0), Y2) + L"shift", "beta gamma\\r\\n"},
        {"a click off the text clears it: Shift+drag starts anew",
         L"click " + At(kMarginX, Y2) + L"drag " + At(X(0), Y2) + At(X(4) + 16, Y2) + L"shift", "delta"},
        {"Shift+click without a selection selects nothing", L"click " + At(kMarginX, Y2) + L"click " +
                                                                At(X(8), Y1) + L"shift",
         "delta"},
    };
    std::wstring steps;
    for (const Case& c : cases) steps += c.steps + L" settle command 1 0 clipboard ";
    auto out = m.Run(steps);
    const auto clips = LinesWith(out, "clipboard ");
    ASSERT_EQ(clips.size(), std::size(cases)) << Joined(out);
    for (size_t i = 0; i < clips.size(); ++i)
        EXPECT_EQ(clips[i], std::string("clipboard \"") + cases[i].copied + "\"") << cases[i].what << "\n" << Joined(out);
}

// A press off the text pans the view by the pointer's way; a way of 3 pixels or less does nothing; a drag
// that starts on text selects without panning.
TEST(MouseHost, DragOffTheTextPans) {
    Mouse m;
    auto out = m.Run(L"drag " + At(X(6), Y2) + At(X(6), Y1) + L"settle scroll command 1 0 clipboard drag " +
                     At(kMarginX, YP2) + At(kMarginX, YP2 - 3) + L"settle scroll drag " + At(kMarginX, YP2) +
                     At(kMarginX - 100, YP2 - 200) + L"settle scroll");
    EXPECT_EQ(ScrollPositions(out), (std::vector<int>{0, 0, 200})) << Joined(out);
    EXPECT_TRUE(Has(out, "clipboard \"beta gamma\\r\\ndelta \"")) << Joined(out);
}

// A press and a release on one link follow it; a release on another link or off the link, or a pointer moved
// more than 3 pixels in between, follow nothing. The web link opens through the shell, the page link shows
// page 3.
TEST(MouseHost, PressAndReleaseOnOneLinkFollowIt) {
    Mouse m;
    const int web = X(2), page = 700 + 10 + 24 * 2 + 4;
    auto out = m.Run(L"press " + At(web, Y3) + L"release " + At(page, Y3) + L"settle press " + At(web, Y3) +
                     L"release " + At(kMarginX, Y3) + L"settle press " + At(web, Y3) + L"move " + At(web + 10, Y3) +
                     L"release " + At(web, Y3) + L"settle click " + At(web, Y3) + L"settle focus click " + At(page, Y3) +
                     L"drawn \"3 / 3\"");
    std::vector<std::string> events;
    for (const std::string& l : out)
        if (l.rfind("event ShellExecuteW", 0) == 0 || l.rfind("focus ", 0) == 0 || l.rfind("drawn ", 0) == 0)
            events.push_back(l);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "drawn yes",
                          "event ShellExecuteW verb=\"open\" file=\"https://example.org/web\" params=\"(null)\" show=1",
                          "focus TavilonView", "drawn yes"}))
        << Joined(out);
}

// A selection dragged below the view scrolls it while the button is held, every 40 ms, until the end of the
// document; the selection then runs to the last line's end, under the held pointer.
TEST(MouseHost, SelectionScrollsWhileHeldBelowTheView) {
    Mouse m;
    auto out = m.Run(L"scroll press " + At(X(6), Y2) + L"move " + At(kMarginX, 730) + L"drawn \"3 / 3\" unsettled release " +
                     At(kMarginX, 730) + L"settle scroll command 1 0 clipboard");
    const std::vector<int> pos = ScrollPositions(out);
    ASSERT_EQ(pos.size(), 2u) << Joined(out);
    EXPECT_EQ(pos[0], 0);
    EXPECT_GT(pos[1], 300) << Joined(out);
    EXPECT_EQ(LinesWith(out, "drawn "), (std::vector<std::string>{"drawn yes", "drawn yes"})) << Joined(out);
    EXPECT_TRUE(Has(out, "clipboard \"epsilon\\r\\nweb link page three\\r\\nsecond page words\\r\\nthird page\\r\\n"
                         "last line here\""))
        << Joined(out);
}

