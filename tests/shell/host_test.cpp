// The plug-in in the test host, driven as the file manager drives it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/testutil.h"

namespace {

using testutil::Joined;
using testutil::Has;
using testutil::LinesWith;
using testutil::RunHost;
using testutil::TempDir;

TEST(Host, WindowTreeAfterLoad) {
    TempDir dir(L"host");
    std::wstring pdf = dir.Write(L"a.pdf", "%PDF-1.4\n");
    auto out = RunHost(L"--size 900x600 load \"" + pdf + L"\" settle tree close unload");
    ASSERT_TRUE(Has(out, "load window")) << Joined(out);
    EXPECT_TRUE(Has(out, "window depth=0 class=TavilonMain parent=TestHostLister x=0 y=0 w=900 h=600 visible=1"))
        << Joined(out);
    auto view = LinesWith(out, "window depth=1 class=TavilonView parent=TavilonMain");
    ASSERT_EQ(view.size(), 1u) << Joined(out);
    EXPECT_NE(view[0].find("visible=1"), std::string::npos);
    EXPECT_EQ(LinesWith(out, "window depth=1 class=TavilonSide parent=TavilonMain").size(), 1u);
    EXPECT_EQ(LinesWith(out, "popup class=tooltips_class32 owner=TestHostLister").size(), 2u) << Joined(out);
    EXPECT_TRUE(Has(out, "close gone"));
    EXPECT_TRUE(Has(out, "unload 1"));
}

// The tooltips belong to the host's top-level window (Windows moves the ownership of popups up
// from a child window): each plug-in window must take its two along when it closes.
TEST(Host, ClosedWindowsLeaveNoPopups) {
    TempDir dir(L"host");
    std::wstring pdf = dir.Write(L"a.pdf", "%PDF-1.4\n");
    std::wstring steps;
    for (int i = 0; i < 5; ++i) steps += L"load \"" + pdf + L"\" close ";
    auto out = RunHost(steps + L"tree load \"" + pdf + L"\" tree");
    ASSERT_EQ(LinesWith(out, "close gone").size(), 5u) << Joined(out);
    // The first tree: nothing open, no popup; the second: the open window's two.
    auto popups = LinesWith(out, "popup ");
    EXPECT_EQ(popups.size(), 2u) << Joined(out);
    EXPECT_EQ(LinesWith(out, "popup class=tooltips_class32").size(), popups.size());
}

TEST(Host, RefusedFilesKeepTheWindow) {
    TempDir dir(L"host");
    std::wstring pdf = dir.Write(L"a.pdf", "%PDF-1.4\n");
    std::wstring text = dir.Write(L"b.txt", "plain");
    std::wstring empty = dir.Write(L"c.pdf", "");
    auto out = RunHost(L"load \"" + text + L"\" load \"" + pdf + L"\" next \"" + text + L"\" next \"" + empty +
                       L"\" next \"" + dir.path() + L"\" next \"" + dir.File(L"missing.pdf") + L"\" tree");
    ASSERT_EQ(LinesWith(out, "load").size(), 2u) << Joined(out);
    EXPECT_EQ(LinesWith(out, "load")[0], "load null");
    EXPECT_EQ(LinesWith(out, "load")[1], "load window");
    EXPECT_EQ(LinesWith(out, "next 1").size(), 4u) << Joined(out);
    EXPECT_EQ(LinesWith(out, "window depth=0 class=TavilonMain").size(), 1u);
}

TEST(Host, UnusedKeyReachesTheLister) {
    TempDir dir(L"host");
    std::wstring pdf = dir.Write(L"a.pdf", "%PDF-1.4\n");
    auto out = RunHost(L"load \"" + pdf + L"\" settle focus key F5 await 1 \"event keydown\"");
    auto keys = LinesWith(out, "event keydown");
    ASSERT_EQ(keys.size(), 1u) << Joined(out);
    EXPECT_EQ(keys[0].rfind("event keydown wparam=0x74 lparam=0x", 0), 0u) << keys[0];
}

TEST(Host, GenericTextInTheView) {
    TempDir dir(L"host");
    std::wstring pdf = dir.Write(L"a.pdf", "%PDF-1.4\n");
    std::wstring png = dir.File(L"view.png");
    auto out = RunHost(L"--size 800x500 load \"" + pdf + L"\" settle png \"" + png + L"\"");
    ASSERT_TRUE(Has(out, "png written")) << Joined(out);
    testutil::Image img;
    ASSERT_TRUE(testutil::ReadImage(png, img));
    ASSERT_EQ(img.width, 800);
    ASSERT_EQ(img.height, 500);
    // One light background fills the view below the 40 pixels of the toolbar; the message sits
    // on the view's middle row.
    const uint32_t bg = img.At(5, 45);
    EXPECT_GT(bg & 0xFF, 0xC0u);
    EXPECT_EQ(img.At(700, 400), bg);
    int inked = 0;
    for (int y = 250; y < 290; ++y)
        for (int x = 200; x < 600; ++x) inked += img.At(x, y) != bg;
    EXPECT_GT(inked, 100);
    int elsewhere = 0;
    for (int y = 40; y < 170; ++y)
        for (int x = 0; x < 700; ++x) elsewhere += img.At(x, y) != bg;
    EXPECT_EQ(elsewhere, 0);
}

} // namespace
