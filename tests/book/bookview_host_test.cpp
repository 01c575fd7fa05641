// The book view of the real plug-in in the test host, on books the tests write: the host's search
// and copy commands, keys the view passes on, a search bounded in time, the chapter counter, the
// reading position remembered by chapter and which text the mouse selects.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/epub/epubbuild.h"
#include "tests/shell/plugin_folder.h"
#include "tests/support/testutil.h"

namespace {

using testutil::Has;
using testutil::Joined;
using testutil::LinesWith;
using testutil::TempDir;

struct Files {
    TempDir dir{L"bookhost"};
    std::wstring plugin;
    Files() {
        plugin = dir.File(L"Tavilon.wlx64");
        CopyFileW(testutil::BuildPath("Tavilon.wlx64").c_str(), plugin.c_str(), FALSE);
    }
    std::vector<std::string> Run(const std::wstring& file, const std::wstring& steps) {
        return testutil::RunHostWith(plugin, L"--ini \"" + dir.File(L"wincmd.ini") + L"\" load \"" + file +
                                                 L"\" settle " + steps);
    }
};

std::string Html(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Book</title></head><body>" + body +
           "</body></html>";
}

// Sections of their own: chapters, each taller than the view.
std::string Fb2(int chapters = 3) {
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info>"
                    "<book-title>Three</book-title></title-info></description><body>";
    for (int n = 0; n < chapters; ++n) {
        const std::string name = "Number " + std::to_string(n + 1);
        s += "<section><title><p>" + name + "</p></title>";
        for (int i = 0; i < 60; ++i) s += "<p>A paragraph of the chapter called " + name + ".</p>";
        s += "</section>";
    }
    return s + "</body></FictionBook>";
}

// Index of the first DrawTextW of a text containing what at or after from; -1 when none.
int DrawnFrom(const std::vector<std::string>& out, const std::string& what, int from = 0) {
    for (size_t i = static_cast<size_t>(from); i < out.size(); ++i)
        if (out[i].rfind("event DrawTextW", 0) == 0 && out[i].find(what) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

TEST(BookHost, SearchThenCopyGivesTheHit) {
    Files f;
    const std::wstring book =
        f.dir.Write(L"book.html", Html("<p>Hello bright world.</p><p>The hidden target word sits here.</p>"));
    auto out = f.Run(book, L"search target 0 key ctrl+c TavilonView clipboard search target 0 "
                           L"search HELLO 1 key ctrl+insert TavilonView clipboard search hello 3 "
                           L"command 3 0 command 1 0 clipboard close");
    EXPECT_EQ(LinesWith(out, "search "),
              (std::vector<std::string>{"search 0", "search 1", "search 0", "search 1"}))
        << Joined(out);
    const auto clips = LinesWith(out, "clipboard ");
    ASSERT_EQ(clips.size(), 3u) << Joined(out);
    EXPECT_EQ(clips[0], "clipboard \"target\"");
    EXPECT_EQ(clips[1], "clipboard \"Hello\"");
    // Select all: the chapter's text, each paragraph ended by a line break.
    EXPECT_EQ(clips[2], "clipboard \"Hello bright world.\\r\\nThe hidden target word sits here.\\r\\n\"");
}

TEST(BookHost, ASearchWithoutEndStillLetsTheHostGoOn) {
    Files f;
    std::string words;
    for (int i = 0; i < 40000; ++i) words += "aaaa ";
    const std::wstring book = f.dir.Write(L"long.html", Html("<p>" + words + "b.</p><p>Closing words.</p>"));
    auto out = f.Run(book, L"search (a+)+$ 16 search [a\\x20]{1,20000}c 16 search Closing 0 key ctrl+c TavilonView "
                           L"clipboard key f5 TavilonView await 1 \"event keydown wparam=0x74\" close");
    EXPECT_EQ(LinesWith(out, "search "), (std::vector<std::string>{"search 1", "search 1", "search 0"})) << Joined(out);
    EXPECT_TRUE(Has(out, "clipboard \"Closing\"")) << Joined(out);
    // F5 is no key of the book view's: it reaches the host's Lister window.
    EXPECT_EQ(LinesWith(out, "event keydown wparam=0x74").size(), 1u) << Joined(out);
    EXPECT_TRUE(Has(out, "close gone")) << Joined(out);
}

TEST(BookHost, CounterAndTheRememberedChapter) {
    Files f;
    const std::wstring book = f.dir.Write(L"three.fb2", Fb2());
    const std::wstring other = f.dir.Write(L"other.html", Html("<p>Other.</p>"));
    auto out = f.Run(book, L"drawn \"1 / 3\" key right TavilonView drawn \"2 / 3\" key right TavilonView "
                           L"drawn \"3 / 3\" load \"" + other + L"\" settle load \"" + book +
                           L"\" drawn \"3 / 3\" close");
    EXPECT_EQ(LinesWith(out, "drawn "), (std::vector<std::string>{"drawn yes", "drawn yes", "drawn yes", "drawn yes"}))
        << Joined(out);
}

// A book rewritten while it is open comes back at its chapter under the "Reloading…" badge.
TEST(BookHost, RewrittenBookReloadsUnderTheBadge) {
    Files f;
    testutil::WriteFileBytes(f.dir.File(L"Tavilon.ini"), testutil::Utf16File(L"[Tavilon]\r\nAutoReload=1\r\nTheme=1\r\n"));
    const std::wstring book = f.dir.Write(L"book.fb2", Fb2(3));
    const std::wstring longer = f.dir.Write(L"longer.src", Fb2(4)); // an extension no reader takes
    auto out = f.Run(book, L"trace drawtext on key right TavilonView drawn \"2 / 3\" copy \"" + longer + L"\" \"" +
                               book + L"\" drawn Reloading tree png \"" + f.dir.File(L"badge.png") + L"\" close");
    int rewritten = -1;
    for (size_t i = 0; i < out.size() && rewritten < 0; ++i)
        if (out[i] == "copy 1") rewritten = static_cast<int>(i);
    ASSERT_GE(rewritten, 0) << Joined(out);
    EXPECT_EQ(DrawnFrom(out, "Reloading"), DrawnFrom(out, "Reloading", rewritten)) << Joined(out);
    EXPECT_GT(DrawnFrom(out, "text=\"Reloading…\"", rewritten), rewritten) << Joined(out);
    EXPECT_GT(DrawnFrom(out, "text=\"2 / 4\"", rewritten), rewritten) << Joined(out);

    // The badge over the book's page; the page beside it, above the text.
    hosttest::ExpectReloadBadge(out, f.dir.File(L"badge.png"), 2);
}

// The tour that `./run view BOOK --script tools/book-tour.txt` plays, on an HTML book of one
// chapter and on an EPUB of the same text in two: a long link at the top to a note far below.
TEST(BookTour, PageDownLinkBackSearchCopyAndMenu) {
    Files f;
    std::string words, filler;
    for (int i = 0; i < 800; ++i) words += "linkword ";
    for (int i = 0; i < 80; ++i) filler += "<p>Filler text of the book, paragraph " + std::to_string(i) + ".</p>";
    const std::string note = "<p id=\"note\">The note holds the target word.</p>";
    auto withTarget = [&](const std::string& href) { return "<p><a href=\"" + href + "\">" + words + "</a></p>"; };
    using namespace epubtest;
    const std::string opf = Package("<dc:title>Tour</dc:title>", Item("c1", "c1.xhtml") + Item("c2", "c2.xhtml"),
                                    Ref("c1") + Ref("c2"));
    const std::wstring books[] = {
        f.dir.Write(L"tour.html", Html(withTarget("#note") + filler + note + filler)),
        f.dir.Write(L"tour.epub", Book(opf, {{"OEBPS/c1.xhtml", Xhtml(withTarget("c2.xhtml#note") + filler)},
                                             {"OEBPS/c2.xhtml", Xhtml(filler + note + filler)}})),
    };
    for (const std::wstring& book : books) {
        auto out = testutil::RunHostWith(f.plugin, L"--ini \"" + f.dir.File(L"wincmd.ini") + L"\" load \"" + book +
                                                       L"\" settle --script \"" +
                                                       testutil::SourcePath("tools/book-tour.txt") + L"\" close");
        std::vector<int> pos;
        int page = 0;
        for (const std::string& l : LinesWith(out, "scroll TavilonView ")) {
            pos.push_back(std::atoi(l.c_str() + l.find(" pos=") + 5));
            page = std::atoi(l.c_str() + l.find(" page=") + 6);
        }
        ASSERT_EQ(pos.size(), 5u) << Joined(out);
        EXPECT_EQ(pos[0], 0) << Joined(out);
        // A page is the view's height less one line of 25 pixels (12 pt at 96 dpi, 1.6 lines).
        EXPECT_GT(page, 300) << Joined(out);
        EXPECT_EQ(pos[1], page - 25) << Joined(out);
        EXPECT_GT(pos[2], pos[1] + page) << Joined(out); // at the note, far below
        EXPECT_EQ(pos[3], pos[1]) << Joined(out);        // back where the link was followed
        EXPECT_EQ(LinesWith(out, "search "), std::vector<std::string>{"search 0"}) << Joined(out);
        EXPECT_GT(pos[4], pos[1] + page) << Joined(out); // the hit shown
        EXPECT_EQ(LinesWith(out, "clipboard "), std::vector<std::string>{"clipboard \"target\""}) << Joined(out);
        // The book's menu: Copy available for the selected hit, Back greyed again, no link items at the
        // keyboard's point over the note's page.
        const auto items = LinesWith(out, "event menu-item");
        ASSERT_EQ(LinesWith(out, "event menu x=").size(), 1u) << Joined(out);
        ASSERT_FALSE(items.empty()) << Joined(out);
        EXPECT_EQ(items[0], "event menu-item depth=0 id=1 text=\"Copy\\tCtrl+C\"") << Joined(out);
        EXPECT_TRUE(Has(items, "event menu-item depth=0 id=4 grey text=\"Back\\tAlt+←\"")) << Joined(out);
        EXPECT_TRUE(Has(items, "event menu-item depth=0 id=15 text=\"About\\tF1\"")) << Joined(out);
        EXPECT_TRUE(LinesWith(out, "event ShellExecuteW").empty()) << Joined(out);
        EXPECT_TRUE(Has(out, "close gone")) << Joined(out);
    }
}

TEST(BookHost, FontSizeButtonsAndMenu) {
    Files f;
    const std::wstring book = f.dir.Write(L"book.html", Html("<p>Some words in a book.</p>"));
    auto out = f.Run(book, L"drawn \"12 pt\" answer menu 216 toolclick 6 settle drawn \"16 pt\" toolclick 5 settle "
                           L"drawn \"15 pt\" close");
    EXPECT_EQ(LinesWith(out, "drawn "), (std::vector<std::string>{"drawn yes", "drawn yes", "drawn yes"})) << Joined(out);
    const auto items = LinesWith(out, "event menu-item");
    ASSERT_EQ(items.size(), 13u) << Joined(out);
    EXPECT_EQ(items[0], "event menu-item depth=0 id=208 text=\"8 pt\"");
    EXPECT_EQ(items[4], "event menu-item depth=0 id=212 checked text=\"12 pt\"");
    EXPECT_EQ(items[12], "event menu-item depth=0 id=232 text=\"32 pt\"");
}

// Which text the mouse selects in a book of two short chapters shown one under the other: each case's
// steps, then a copy (a copy of an empty selection leaves the clipboard as it was). Points left and right of
// the column stand for a line's start and end. Shift+click extends only a selection that is not empty; a
// drag never leaves the chapter it started in, a Shift+click in another chapter starts anew there.
TEST(BookHost, DragDoubleClickAndShiftClickSelect) {
    Files f;
    using namespace epubtest;
    const std::string opf = Package("<dc:title>Mouse</dc:title>", Item("c1", "c1.xhtml") + Item("c2", "c2.xhtml"),
                                    Ref("c1") + Ref("c2"));
    const std::wstring book = f.dir.Write(
        L"mouse.epub",
        Book(opf, {{"OEBPS/c1.xhtml", Xhtml("<p>Alpha bravo charlie.</p><p>Delta echo foxtrot.</p><p>Golf hotel india.</p>")},
                   {"OEBPS/c2.xhtml", Xhtml("<p>Kilo lima mike.</p><p>November oscar papa.</p>")}}));
    // The lines' heights in the Lister (text of 12 points, 1.6 lines, the paragraphs 10 pixels apart, the
    // chapters 72 pixels).
    const int line1 = 69, line2 = 103, line3 = 137, next1 = 233, next2 = 267;
    auto at = [](int x, int y) { return std::to_wstring(x) + L" " + std::to_wstring(y) + L" "; };
    struct Case {
        const char* what;
        std::wstring steps;
        const char* copied;
    } cases[] = {
        {"a drag over two lines", L"drag " + at(100, line1) + at(900, line2),
         "Alpha bravo charlie.\\r\\nDelta echo foxtrot."},
        {"a drag backwards", L"drag " + at(900, line3) + at(100, line2), "Delta echo foxtrot.\\r\\nGolf hotel india."},
        {"a drag into the next chapter ends at its own chapter's end", L"drag " + at(100, line1) + at(900, next2),
         "Alpha bravo charlie.\\r\\nDelta echo foxtrot.\\r\\nGolf hotel india."},
        {"a double-click in a word", L"dblclick " + at(254, line1), "bravo"},
        {"Shift+click extends a dragged selection", L"drag " + at(100, line2) + at(900, line2) + L"click " + at(100, line1) +
                                                        L"shift",
         "Alpha bravo charlie.\\r\\n"},
        {"a further Shift+click keeps the anchor", L"click " + at(900, line3) + L"shift",
         "Delta echo foxtrot.\\r\\nGolf hotel india."},
        {"Shift+click without a selection selects nothing", L"click " + at(100, line1) + L"click " + at(900, line1) + L"shift",
         "Delta echo foxtrot.\\r\\nGolf hotel india."},
        {"a drag in the first chapter", L"drag " + at(100, line1) + at(900, line1), "Alpha bravo charlie."},
        {"Shift+click in the other chapter starts anew there", L"click " + at(900, next2) + L"shift", "Alpha bravo charlie."},
        {"and a drag there selects there", L"drag " + at(100, next1) + at(900, next2),
         "Kilo lima mike.\\r\\nNovember oscar papa."},
    };
    std::wstring steps;
    for (const Case& c : cases) steps += c.steps + L" settle command 1 0 clipboard ";
    auto out = f.Run(book, L"tree " + steps + L"close");
    const POINT view = hosttest::ViewOrigin(out);
    EXPECT_EQ(view.y, 40) << Joined(out);
    const auto clips = LinesWith(out, "clipboard ");
    ASSERT_EQ(clips.size(), std::size(cases)) << Joined(out);
    for (size_t i = 0; i < clips.size(); ++i)
        EXPECT_EQ(clips[i], std::string("clipboard \"") + cases[i].copied + "\"") << cases[i].what << "\n" << Joined(out);
}

} // namespace
