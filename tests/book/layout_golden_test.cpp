// Golden layouts: every tests/book/layout/NAME.tbook laid out by tavlayout (as `./run layout`
// does) must print NAME.layout exactly. The options of a file stand in its comment line
// "# options: ...". A mismatch is saved beside it as NAME-FAILED.layout for a diff.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace {

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

std::string Options(const std::string& notation) {
    const std::string key = "# options:";
    size_t at = notation.find(key);
    if (at == std::string::npos) return std::string();
    size_t end = notation.find('\n', at);
    return notation.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

TEST(LayoutGolden, EveryNotationFileLaysOutAsRecorded) {
    const std::wstring folder = testutil::SourcePath("tests/book/layout");
    WIN32_FIND_DATAW found = {};
    HANDLE find = FindFirstFileW((folder + L"\\*.tbook").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names;
    do names.push_back(found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
    ASSERT_FALSE(names.empty());
    for (const std::wstring& name : names) {
        const std::wstring base = folder + L"\\" + name.substr(0, name.size() - 6);
        const std::string notation = testutil::ReadFileBytes(base + L".tbook");
        const std::string options = Options(notation);
        DWORD code = 1;
        const std::string got = testutil::RunProgram(L"\"" + testutil::BuildPath("tools/tavlayout.exe") + L"\" \"" +
                                                         base + L".tbook\" " +
                                                         std::wstring(options.begin(), options.end()),
                                                     &code);
        EXPECT_EQ(code, 0u) << "tavlayout failed on " << Narrow(name);
        const std::string expected = testutil::ReadFileBytes(base + L".layout");
        if (got != expected) {
            testutil::WriteFileBytes(base + L"-FAILED.layout", got);
            ADD_FAILURE() << "layout of " << Narrow(name) << " differs from its .layout; saved as -FAILED.layout";
        } else {
            DeleteFileW((base + L"-FAILED.layout").c_str());
        }
    }
}

// Any book the readers open lays out too (here an HTML file, in the default 1000 px view at 12 pt:
// a column of 16 x 38 = 608 px); a chapter the book lacks and bad options fail.
TEST(LayoutGolden, OtherBooksAndBadArguments) {
    testutil::TempDir dir(L"lay");
    const std::wstring html = dir.Write(L"page.html", "<html><body><p>Hello world.</p></body></html>");
    const std::wstring tool = L"\"" + testutil::BuildPath("tools/tavlayout.exe") + L"\" \"" + html + L"\"";
    DWORD code = 1;
    const std::string got = testutil::RunProgram(tool, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(got.rfind("canvas: width 608 ", 0), 0u) << got;
    EXPECT_NE(got.find("\ntext: Hello world.\\n\n"), std::string::npos) << got;
    testutil::RunProgram(tool + L" --chapter 2", &code);
    EXPECT_EQ(code, 1u);
    testutil::RunProgram(tool + L" --view 10", &code);
    EXPECT_EQ(code, 2u);
}

} // namespace
