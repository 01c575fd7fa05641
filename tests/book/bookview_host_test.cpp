// The book view of the real plug-in in the test host, on books the tests write: the host's search
// and copy commands, keys the view passes on, a search bounded in time, the chapter counter and the
// reading position remembered by chapter.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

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

// Three sections: three chapters, each taller than the view.
std::string Fb2() {
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info>"
                    "<book-title>Three</book-title></title-info></description><body>";
    for (const char* name : {"One", "Two", "Three"}) {
        s += std::string("<section><title><p>") + name + "</p></title>";
        for (int i = 0; i < 60; ++i) s += std::string("<p>A paragraph of the chapter called ") + name + ".</p>";
        s += "</section>";
    }
    return s + "</body></FictionBook>";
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
                           L"clipboard key f5 TavilonView wait 100 close");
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

} // namespace
