/*
 * Tests that DetectFromHead and DetectFileKind choose a file's kind from its leading bytes and its
 * extension. The case table builds heads with Pad and At so that each marker sits at an exact
 * offset and the head has an exact length, which pins the boundaries where detection starts or
 * stops. Heads that begin with the zip signature are decided by a classifier callback, and give
 * KindNone when there is none. FilesOnDisk runs the same detection on real files in a per-process
 * temporary folder, including a missing path, a folder and a locked file.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "shell/detect.h"

namespace {

// Resizes head to exactly n bytes: shorter heads are filled with fill, longer ones are cut. For
// example, 900 'x' plus "%PDF-1.4" padded to 1024 puts the marker at offset 900 in a 1024-byte
// head.
std::string Pad(std::string head, size_t n, char fill = ' ') {
    head.resize(n, fill);
    return head;
}

// Returns total zero bytes with bytes written at offset; offset must not exceed total, or
// std::string::replace throws. At(60, "BOOKMOBI", 68) ends exactly at byte 68, so cutting it to 67
// leaves the marker incomplete.
std::string At(size_t offset, const std::string& bytes, size_t total) {
    std::string s(total, '\0');
    s.replace(offset, bytes.size(), bytes);
    return s;
}

// name is only printed when a case fails.
struct DetectCase {
    const char* name;
    std::string head;
    std::wstring path;
    FileKind want;
};

// Boundary cases: a marker starting at 1020 in a 1024-byte head is cut off, an 8-byte marker at 60
// needs a 68-byte head, and a marker at 257 needs 262 bytes. The fb2 extension counts only when
// the head is xml.
TEST(Detect, HeadsAndExtensions) {
    const DetectCase cases[] = {
        {"pdf at start", "%PDF-1.7\n", L"a.bin", KindPdf},
        {"pdf after 900 bytes", Pad(std::string(900, 'x') + "%PDF-1.4", 1024), L"a.bin", KindPdf},
        {"pdf cut by the head", Pad(std::string(1020, 'x') + "%PDF", 1024), L"a.bin", KindNone},
        {"short file", "%PDF", L"a.pdf", KindNone},
        {"mobi", At(60, "BOOKMOBI", 100), L"a", KindMobi},
        {"palmdoc", At(60, "TEXtREAd", 68), L"a", KindMobi},
        {"pnrd", At(60, "PNRdPPrs", 80), L"a", KindMobi},
        {"mobi 67 bytes", At(60, "BOOKMOBI", 68).substr(0, 67), L"a", KindNone},
        {"fictionbook", "<?xml version=\"1.0\"?><FictionBook xmlns=\"x\">", L"a.txt", KindFb2},
        {"rtf", "{\\rtf1\\ansi hello}", L"letter.txt", KindOffice},
        {"doc is not shown", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", L"a.doc", KindNone},
        {"rar", "Rar!\x1A\x07\x01\x00", L"a.cbr", KindComic},
        {"rar of 6 bytes", "Rar!\x1A\x07", L"a.cbr", KindNone},
        {"7z", std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8), L"a.cb7", KindComic},
        {"tar", At(257, "ustar", 512), L"a.cbt", KindComic},
        {"tar too short", At(257, "ustar", 262).substr(0, 261), L"a.cbt", KindNone},
        {"fb2 by extension", "<?xml version=\"1.0\"?><x/>", L"C:\\b\\Book.FB2", KindFb2},
        {"same file as xml", "<?xml version=\"1.0\"?><x/>", L"C:\\b\\Book.xml", KindNone},
        {"fb2 extension without xml", "hello there", L"a.fb2", KindNone},
        {"html", "<html><body>x</body></html>", L"page.HTML", KindHtml},
        {"htm", "plain", L"page.htm", KindHtml},
        {"xhtml", "", L"page.xhtml", KindHtml},
        {"no dot", "<html>", L"C:\\some.folder\\page", KindNone},
        {"text", "just some text\n", L"readme.txt", KindNone},
        {"png", "\x89PNG\r\n\x1A\n", L"a.png", KindNone},
        // Fixed-offset container signatures come before the searches anywhere in the head.
        {"rar mentioning pdf", std::string("Rar!\x1A\x07\x00 %PDF-1.4", 15), L"a.cbr", KindComic},
        {"tar member that is a pdf", At(257, "ustar", 600).replace(512, 8, "%PDF-1.4"), L"a.cbt", KindComic},
        {"mobi mentioning pdf", At(60, "BOOKMOBI", 200).replace(100, 5, "%PDF-"), L"a.mobi", KindMobi},
        {"zip without classifier", "PK\x03\x04%PDF-1.4", L"a.cbz", KindNone},
    };
    // The two-argument call passes no classifier.
    for (const DetectCase& c : cases) EXPECT_EQ(DetectFromHead(c.head, c.path), c.want) << c.name;
}

// A zip head is decided by the classifier alone, even when the extension or later bytes point to
// pdf or html, and a KindNone answer is not overridden.
TEST(Detect, ZipHeadGoesToTheClassifierOnly) {
    auto classifier = [](const std::wstring&, const std::string*) -> FileKind { return KindEpub; };
    EXPECT_EQ(DetectFromHead("PK\x03\x04%PDF-", L"x.pdf", classifier), KindEpub);
    auto refuse = [](const std::wstring&, const std::string*) -> FileKind { return KindNone; };
    EXPECT_EQ(DetectFromHead("PK\x03\x04 <html>", L"x.html", refuse), KindNone);
}

TEST(Detect, FilesOnDisk) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring base = std::wstring(dir) + L"tavilon-detect-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(base.c_str(), nullptr);
    auto write = [&](const wchar_t* name, const std::string& bytes) {
        std::wstring p = base + L"\\" + name;
        HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n = 0;
        WriteFile(h, bytes.data(), (DWORD)bytes.size(), &n, nullptr);
        CloseHandle(h);
        return p;
    };
    EXPECT_EQ(DetectFileKind(write(L"a.pdf", "%PDF-1.4\n" + std::string(5000, 'x'))), KindPdf);
    EXPECT_EQ(DetectFileKind(write(L"empty.html", "")), KindHtml); // unreadable content still reaches the fallback
    EXPECT_EQ(DetectFileKind(write(L"empty.pdf", "")), KindNone);
    EXPECT_EQ(DetectFileKind(base + L"\\missing.pdf"), KindNone);
    EXPECT_EQ(DetectFileKind(base), KindNone); // a folder

    // A file locked without sharing cannot be opened.
    std::wstring locked = write(L"locked.pdf", "%PDF-1.4\n");
    // Share mode 0 holds the file exclusively until CloseHandle, so detection cannot open it. The
    // later KindPdf result shows that the earlier KindNone came from the lock and not from the
    // content.
    HANDLE h = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(DetectFileKind(locked), KindNone);
    CloseHandle(h);
    EXPECT_EQ(DetectFileKind(locked), KindPdf);
}

} // namespace
