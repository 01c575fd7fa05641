// tavinspect's book lines, from .tbook files and from book kinds opened through the factory.
#include <gtest/gtest.h>

#include <string>

#include "shell/history.h"
#include "tests/support/testutil.h"
#include "tests/zip/zipbuild.h"

namespace {

// Runs the built tavinspect tool on one file and returns what RunProgram captures. The tool path
// and the file are each wrapped in quotes so paths with spaces stay one argument. Options follow
// after a space, so an empty option string leaves a trailing blank on the command line.
std::string Inspect(const std::wstring& file, const wchar_t* options = L"") {
    return testutil::RunProgram(L"\"" + testutil::BuildPath("tools/tavinspect.exe") + L"\" \"" + file + L"\" " +
                                options);
}

// A .tbook exercising each line kind the inspector reports: doubled backslashes and \n escapes
// inside quoted strings, two meta lines, outline entries with a -1 target and with an anchor, a
// chapter with an empty title, a code block and a break span.
const char kBook[] =
    "label \"FB2\"\n"
    "title \"The \\\\ Book\\nTwo\"\n"
    "authors \"Ann, Bo\"\n"
    "meta 3 \"en\"\n"
    "meta 5 \"fiction, tests\"\n"
    "outline 0 0 open \"Part\"\n"
    "outline 1 1 closed \"Chapter \\\\ two\" anchor=\"sec2\"\n"
    "outline 2 -1 open \"Loose\"\n"
    "outline 0 2 open \"End\"\n"
    "chapter \"Opening\"\n"
    "block 1 paragraph\n"
    "span text \"Hello\\nthere\"\n"
    "chapter \"\"\n"
    "block 1 code code=\"a\\\\b\"\n"
    "chapter \"Last\"\n"
    "block 1 paragraph\n"
    "span text \"x\"\n"
    "span break\n"
    "span text \"y\"\n";

// The expected report for kBook. Metadata is numbered by order (meta 3 and meta 5 become metadata
// 1 and 2). A -1 target and a missing anchor both print as '-'. Escapes stay escaped. text-chars
// adds up the three chapters' texts: "Hello\nthere\n" (12) + "a\b\n" (4) + "x y\n" (4) = 20.
const char kLines[] = "kind: 0\n"
                      "accepted: no\n"
                      "document: yes\n"
                      "label: FB2\n"
                      "title: The \\\\ Book\\nTwo\n"
                      "authors: Ann, Bo\n"
                      "metadata 1: en\n"
                      "metadata 2: fiction, tests\n"
                      "chapters: 3\n"
                      "chapter 1: Opening\n"
                      "chapter 2: \n"
                      "chapter 3: Last\n"
                      "outline: 4\n"
                      "outline 1: 0 0 - open Part\n"
                      "outline 2: 1 1 sec2 closed Chapter \\\\ two\n"
                      "outline 3: 2 - - open Loose\n"
                      "outline 4: 0 2 - open End\n"
                      "text-chars: 20\n";

// Writes kBook into a fresh temporary folder and compares the whole report, first plain and then
// with --text.
TEST(InspectBook, TbookLines) {
    testutil::TempDir dir(L"ibk");
    const std::wstring path = dir.Write(L"all.tbook", kBook);
    EXPECT_EQ(Inspect(path), kLines);
    // --text appends each chapter's text, escaped like the other values. The break span in chapter
    // 3 comes out as a space ("x y"), and the code block's text is its code.
    EXPECT_EQ(Inspect(path, L"--text"), std::string(kLines) +
                                            "chapter 1 text: Hello\\nthere\\n\n"
                                            "chapter 2 text: a\\\\b\\n\n"
                                            "chapter 3 text: x y\\n\n");
}

// Each case pairs a file name and contents with the start of the report. The d.TBOOK name shows
// that an upper-case extension is still taken as a .tbook. A file with a title but no chapter
// reports no document.
TEST(InspectBook, DocumentRefusedOrMissing) {
    testutil::TempDir dir(L"ibk");
    struct Case {
        const wchar_t* name;
        std::string bytes;
        const char* want;
    } cases[] = {
        {L"r.tbook", "refused\nchapter \"a\"\n", "kind: 0\naccepted: no\ndocument: no\n"},
        {L"d.TBOOK", "refused drm\nchapter \"a\"\n", "kind: 0\naccepted: no\ndocument: drm\n"},
        {L"e.tbook", "title \"no chapters\"\n", "kind: 0\naccepted: no\ndocument: no\n"},
        // An EPUB without a package document never opens.
        {L"b.epub", ziptest::BuildZip({ziptest::Stored("mimetype", "application/epub+zip")}),
         "kind: 3\naccepted: yes\ndocument: no\n"},
    };
    // Each case gets its own file in the shared temporary folder. The expected text is extended
    // here rather than in the table, because the history key depends on the path written.
    for (const Case& c : cases) {
        const std::wstring path = dir.Write(c.name, c.bytes);
        // An accepted file also names its key in the reading-position history, and its preview.
        std::string want = c.want;
        // HistoryKey fills key and size for the path. The key is narrowed by copying each wchar_t
        // into a char, which matches the report only while the key is plain ASCII.
        std::wstring key, size;
        // A history-key line is expected only when the file was accepted and HistoryKey succeeds.
        // If HistoryKey fails, only the preview line is added.
        if (want.find("accepted: yes") != std::string::npos && HistoryKey(path, key, size))
            want += "history-key: " + std::string(key.begin(), key.end()) + "\n";
        if (want.find("accepted: yes") != std::string::npos) want += "preview: none\n";
        EXPECT_EQ(Inspect(path), want) << c.bytes;
    }
    // A malformed .tbook says why on the error stream, then that there is no document.
    std::string out = Inspect(dir.Write(L"m.tbook", "title \"x\"\nchapter\n"));
    // The error text and the document line are searched in the same captured output, so this
    // relies on RunProgram capturing the error stream along with standard output.
    EXPECT_NE(out.find("tavinspect: line 2: chapter needs a quoted title and optionally 'fails'"), std::string::npos)
        << out;
    EXPECT_NE(out.find("document: no\n"), std::string::npos) << out;
}

} // namespace
