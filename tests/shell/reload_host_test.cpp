// Auto-reload in the test host: a comic rewritten by another program comes back at its page with
// the badge; files beside it, a switched-off watch, a truncated file and a held file; a password
// PDF reloads with the password typed before. Reloads are never counted exactly: a folder may
// signal more than once for one write.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/shell/plugin_folder.h"
#include "tests/support/testutil.h"

namespace {

using testutil::Joined;
using testutil::LinesWith;

struct Reload : hosttest::PluginFolder {
    std::wstring book;
    Reload() : PluginFolder(L"reload", L"AutoReload=1\r\nTheme=1\r\n") {
        book = dir.Write(L"book.cbz", hosttest::SolidComic(12, 300, 400));
        dir.Write(L"fifteen.src", hosttest::SolidComic(15, 300, 400)); // an extension no reader takes
    }
    std::vector<std::string> Run(const std::wstring& file, const std::wstring& steps) {
        return PluginFolder::Run(file, steps, nullptr, L"trace drawtext on");
    }
};

// Index of the first line starting with prefix at or after from; -1 when none.
int FirstFrom(const std::vector<std::string>& out, const std::string& prefix, int from = 0) {
    for (size_t i = static_cast<size_t>(from); i < out.size(); ++i)
        if (out[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}

// Index of the first DrawTextW of a text containing what at or after from; -1 when none.
int DrawnFrom(const std::vector<std::string>& out, const std::string& what, int from = 0) {
    for (size_t i = static_cast<size_t>(from); i < out.size(); ++i)
        if (out[i].rfind("event DrawTextW", 0) == 0 && out[i].find(what) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

} // namespace

TEST(ReloadHost, ComicComesBackAtItsPageWithTheBadge) {
    Reload r;
    auto out = r.Run(r.book, L"key ctrl+g settle char 5 key enter settle scroll key down key down settle scroll copy " +
                                 r.Q(L"fifteen.src") + r.Q(L"beside.cbz") + L"wait 1500 copy " + r.Q(L"fifteen.src") +
                                 r.Q(L"book.cbz") + L"drawn Reloading scroll tree png " + r.Q(L"badge.png") + L"close");
    const int beside = FirstFrom(out, "copy 1");
    ASSERT_GE(beside, 0) << Joined(out);
    const int rewritten = FirstFrom(out, "copy 1", beside + 1);
    ASSERT_GT(rewritten, beside) << Joined(out);
    // Page 5 of 12 before; the file written beside it reloads nothing.
    EXPECT_GE(DrawnFrom(out, "text=\"5 / 12\""), 0) << Joined(out);
    EXPECT_EQ(DrawnFrom(out, "Reloading"), DrawnFrom(out, "Reloading", rewritten)) << Joined(out);
    // The rewrite: the badge and page 5 of 15.
    EXPECT_GT(DrawnFrom(out, "text=\"Reloading…\"", rewritten), rewritten) << Joined(out);
    EXPECT_GT(DrawnFrom(out, "text=\"5 / 15\"", rewritten), rewritten) << Joined(out);
    EXPECT_GE(FirstFrom(out, "drawn yes"), 0) << Joined(out);
    // The position within page 5 as well: scrolled down from its top before, the same after.
    const auto scrolls = LinesWith(out, "scroll TavilonView ");
    ASSERT_EQ(scrolls.size(), 3u) << Joined(out);
    auto pos = [](const std::string& l) { return std::atoi(l.c_str() + l.rfind(" pos=") + 5); };
    EXPECT_GT(pos(scrolls[1]), pos(scrolls[0])) << Joined(out);
    EXPECT_EQ(pos(scrolls[2]), pos(scrolls[1])) << Joined(out);

    hosttest::ExpectReloadBadge(out, r.dir.File(L"badge.png"), 25);
}

// A writer that holds the file for three seconds (its opens fail meanwhile, as sharing
// violations): the reload comes after it let go, on a later attempt.
TEST(ReloadHost, HeldFileReloadsAfterRelease) {
    Reload r;
    auto out = r.Run(r.book, L"copy " + r.Q(L"fifteen.src") + r.Q(L"book.cbz") +
                                 L"createfile fail 3000 book.cbz drawn \"1 / 15\" close");
    int lastRefused = -1, refused = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i].rfind("event CreateFileW", 0) == 0 && out[i].find("book.cbz\" failed") != std::string::npos)
            lastRefused = static_cast<int>(i), ++refused;
    EXPECT_GE(refused, 3) << Joined(out); // about six attempts in three seconds
    const int reloaded = DrawnFrom(out, "Reloading");
    EXPECT_GT(reloaded, lastRefused) << Joined(out);
    EXPECT_GT(DrawnFrom(out, "text=\"1 / 15\""), lastRefused) << Joined(out);
}

// Switched off from the view's menu within the 500 ms wait, a truncated file, a deleted one, its
// folder renamed away: no reload, no badge, the document stays.
TEST(ReloadHost, NothingWhenSwitchedOffTruncatedOrDeleted) {
    {
        Reload r;
        auto out = r.Run(r.book, L"copy " + r.Q(L"fifteen.src") + r.Q(L"book.cbz") +
                                     L"answer menu 303 rclick 500 300 wait 2500 png " + r.Q(L"off.png") + L"close");
        EXPECT_GE(FirstFrom(out, "event menu-item depth=0 id=303 checked text=\"Reload when the file changes\""), 0)
            << Joined(out);
        EXPECT_EQ(DrawnFrom(out, "Reloading"), -1) << Joined(out);
        EXPECT_EQ(DrawnFrom(out, "/ 15"), -1) << Joined(out);
        wchar_t value[16] = L"";
        GetPrivateProfileStringW(L"Tavilon", L"AutoReload", L"", value, 16, r.dir.File(L"Tavilon.ini").c_str());
        EXPECT_STREQ(value, L"0");
    }
    {
        Reload r;
        auto out = r.Run(r.book, L"truncate " + r.Q(L"book.cbz") + L"wait 2500 png " + r.Q(L"cut.png") + L"close");
        const int cut = FirstFrom(out, "truncate 1");
        ASSERT_GE(cut, 0) << Joined(out);
        EXPECT_EQ(DrawnFrom(out, "Reloading"), -1) << Joined(out);
        EXPECT_GT(DrawnFrom(out, "text=\"1 / 12\"", cut), cut) << Joined(out); // still shown
    }
    {
        Reload r;
        const std::wstring gone = r.dir.File(L"book.cbz");
        auto out = r.Run(r.book, L"move " + r.Q(L"book.cbz") + r.Q(L"elsewhere.bin") + L"wait 2500 png " +
                                     r.Q(L"gone.png") + L"close");
        const int moved = FirstFrom(out, "move 1");
        ASSERT_GE(moved, 0) << Joined(out);
        EXPECT_EQ(DrawnFrom(out, "Reloading"), -1) << Joined(out);
        EXPECT_GT(DrawnFrom(out, "text=\"1 / 12\"", moved), moved) << Joined(out);
    }
    {
        // The watched folder itself renamed away: nothing to follow, no message.
        Reload r;
        const std::wstring folder = r.dir.File(L"sub");
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        const std::wstring inside = folder + L"\\book.cbz";
        ASSERT_TRUE(CopyFileW(r.book.c_str(), inside.c_str(), FALSE));
        auto out = r.Run(inside, L"move " + r.Q(L"sub") + r.Q(L"moved") + L"wait 2500 png " + r.Q(L"away.png") +
                                     L"close");
        const int moved = FirstFrom(out, "move 1");
        ASSERT_GE(moved, 0) << Joined(out);
        EXPECT_EQ(DrawnFrom(out, "Reloading"), -1) << Joined(out);
        EXPECT_GT(DrawnFrom(out, "text=\"1 / 12\"", moved), moved) << Joined(out);
    }
}

// The password typed for an encrypted PDF (qpdf, user password "user") is kept for the reload.
TEST(ReloadHost, PasswordPdfReloadsWithoutAsking) {
    Reload r;
    const std::wstring locked = r.dir.File(L"locked.pdf");
    CopyFileW(testutil::BuildPath("pdf-fixtures/r3.pdf").c_str(), locked.c_str(), FALSE);
    auto out = r.Run(locked, L"drawn password char user key enter drawn \"1 / 1\" copy \"" +
                                 testutil::BuildPath("pdf-fixtures/r6.pdf") + L"\" " + r.Q(L"locked.pdf") +
                                 L"drawn Reloading close");
    const int copied = FirstFrom(out, "copy 1");
    ASSERT_GE(copied, 0) << Joined(out);
    EXPECT_GE(DrawnFrom(out, "password protected"), 0) << Joined(out);
    EXPECT_EQ(DrawnFrom(out, "password protected", copied), -1) << Joined(out);
    EXPECT_GT(DrawnFrom(out, "Reloading", copied), copied) << Joined(out);
}
