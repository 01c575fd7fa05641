// tavinspect, the tool behind `./run inspect`, on the heads the plug-in recognises.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/testutil.h"

namespace {

// Runs the built tavinspect on one file, with both paths in quotes so that blanks in them survive
// the command line, and returns what the tool printed.
std::string Inspect(const std::wstring& file) {
    return testutil::RunProgram(L"\"" + testutil::BuildPath("tools/tavinspect.exe") + L"\" \"" + file + L"\"");
}

TEST(Inspect, KindAndAccepted) {
    testutil::TempDir dir(L"insp");
    // Two 512-byte blocks of zeros, so the only filled header fields are a member name and the
    // "ustar" magic at offset 257, where POSIX tar headers carry it.
    std::string tar(1024, '\0');
    tar.replace(0, 5, "a.jpg");
    tar.replace(257, 5, "ustar");
    struct Case {
        const wchar_t* name;
        std::string bytes;
        const char* want;
    } cases[] = {
        {L"a.pdf", "%PDF-1.7\n", "kind: 1\naccepted: yes\n"},
        {L"b.fb2", "<?xml version=\"1.0\"?><FictionBook>", "kind: 4\naccepted: yes\n"},
        {L"c.rtf", "{\\rtf1 x}", "kind: 6\naccepted: yes\n"},
        {L"d.htm", "<p>x</p>", "kind: 7\naccepted: yes\n"},
        {L"e.pdb", std::string(60, 'x') + "TEXtREAd" + std::string(20, '\0'), "kind: 5\naccepted: yes\n"},
        {L"f.cbr", std::string("Rar!\x1A\x07\x01\x00", 8) + std::string(20, '\0'), "kind: 2\naccepted: yes\n"},
        {L"g.cb7", std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8), "kind: 2\naccepted: yes\n"},
        {L"h.cbt", tar, "kind: 2\naccepted: yes\n"},
        {L"i.txt", "plain text", "kind: 0\naccepted: no\n"},
    };
    for (const Case& c : cases) {
        std::string out = Inspect(dir.Write(c.name, c.bytes));
        // Only the start of the output must match, so any lines printed after kind and accepted
        // are free; the full output goes into a failure message.
        EXPECT_EQ(out.substr(0, std::string(c.want).size()), c.want) << out;
    }
}

} // namespace
