// Zip package classification through DetectFileKind: EPUB, Office, FB2/FB3 and comic archives by content.
#include <gtest/gtest.h>

#include "shell/detect.h"
#include "tests/support/testutil.h"
#include "tests/zip/zipbuild.h"
#include "zip/zipkind.h"

using namespace ziptest;

// Each case builds an archive from its members and checks that DetectFileKind and
// ClassifyZipPackage both return the expected kind. The XLSX and PPTX cases expect KindNone
// although most of their entries have image names.
TEST(ZipKind, ClassifiesPackagesByMimetypeAndEntryNames) {
    testutil::TempDir dir(L"kind");
    // The same bytes serve every image entry, whatever its extension (.png, .JPEG, .webp, .gif).
    const std::string jpg = "\xFF\xD8\xFF\xE0 jpeg";
    const std::string epubType = "application/epub+zip";
    const std::string odtType = "application/vnd.oasis.opendocument.text";
    // The what text labels failures; members are passed unchanged to BuildZip with default
    // options.
    struct Case {
        const char* what;
        std::vector<ZipMember> members;
        FileKind kind;
    } cases[] = {
        {"EPUB with a stored mimetype first", {Stored("mimetype", epubType), Stored("OEBPS/a.xhtml", "<html/>")}, KindEpub},
        {"EPUB with a compressed mimetype",
         {Deflated("mimetype", FixedLiteralStream(epubType), epubType.size()), Stored("META-INF/container.xml", "<c/>")},
         KindEpub},
        {"EPUB container found whatever its case", {Stored("a.html", "x"), Stored("META-INF/Container.XML", "<c/>")}, KindEpub},
        {"word/document.xml before the container", {Stored("word/document.xml", "<w/>"), Stored("META-INF/container.xml", "<c/>")}, KindOffice},
        {"DOCX", {Stored("[Content_Types].xml", "<t/>"), Stored("word/document.xml", "<w/>"), Stored("word/media/a.png", jpg)}, KindOffice},
        {"XLSX full of images", {Stored("xl/workbook.xml", "<w/>"), Stored("xl/media/image1.png", jpg), Stored("xl/media/image2.jpeg", jpg)}, KindNone},
        {"PPTX full of images", {Stored("ppt/media/image1.jpg", jpg), Stored("ppt/presentation.xml", "<p/>")}, KindNone},
        {"ODT with a stored mimetype first", {Stored("mimetype", odtType), Stored("content.xml", "<x/>")}, KindOffice},
        {"ODT with a compressed mimetype",
         {Stored("content.xml", "<x/>"), Deflated("mimetype", FixedLiteralStream(odtType), odtType.size())}, KindOffice},
        {"zip of JPEG pages", {Stored("01.jpg", jpg), Stored("02.JPEG", jpg), Stored("03.webp", jpg)}, KindComic},
        {"zip of pages with a mimetype entry", {Stored("01.jpg", jpg), Stored("x", "y"), Stored("mimetype", "image/x")}, KindNone},
        {"FB2 in a zip", {Stored("book.fb2", "<FictionBook/>")}, KindFb2},
        {"five-character FB2 name", {Stored("cover.png", jpg), Stored("x.FB2", "<FictionBook/>")}, KindFb2},
        {"entry named only .fb2", {Stored(".fb2", "<FictionBook/>")}, KindNone},
        {"FB3 package", {Stored("[Content_Types].xml", "<t/>"), Stored("fb3/body.xml", "<fb3/>")}, KindFb2},
        {"only text files", {Stored("a.txt", "a"), Stored("b.md", "b")}, KindNone},
        {"images inside folders and hidden entries", {Stored("__MACOSX/._01.jpg", "x"), Stored("ch1/", ""), Stored("ch1/01.gif", jpg)}, KindComic},
    };
    // Gives each case its own file name, so no case reads an archive another case wrote.
    int i = 0;
    for (const Case& c : cases) {
        // Tags any failed expectation inside this iteration with the case's description.
        SCOPED_TRACE(c.what);
        // The extension never matters for a zip head.
        const std::wstring path = dir.Write(L"file" + std::to_wstring(i++) + L".bin", BuildZip(c.members));
        // Both entry points are checked on the same file, so they must agree on every case.
        EXPECT_EQ(DetectFileKind(path), c.kind);
        EXPECT_EQ(ClassifyZipPackage(path), c.kind);
    }
}

// Each damaged copy comes from the same archive that classifies as a comic when intact.
TEST(ZipKind, DamagedZipFilesAreRefused) {
    testutil::TempDir dir(L"kind");
    // Two stored members of four bytes each: each local record is 30 + 6 + 4 = 40 bytes, so the
    // directory starts at 80.
    std::string zip = BuildZip({Stored("01.jpg", "jpeg"), Stored("02.jpg", "jpeg")});
    // No end record: a local header and nothing else that can be read.
    EXPECT_EQ(DetectFileKind(dir.Write(L"noend.cbz", zip.substr(0, 60))), KindNone);
    // An end record pointing past the end of the file.
    std::string bad = zip;
    // With no comment, the last six bytes are the directory offset and the comment length, so this
    // is the offset's low byte. The offset goes from 80 to 127, and 127 plus the 104-byte
    // directory runs past the 206-byte file.
    bad[bad.size() - 6] = char(0x7F);
    EXPECT_EQ(DetectFileKind(dir.Write(L"badoffset.cbz", bad)), KindNone);
    // The intact archive passes, so the two refusals above come from the damage.
    EXPECT_EQ(DetectFileKind(dir.Write(L"good.cbz", zip)), KindComic);
    // The path is never written, so this checks a file that cannot be opened.
    EXPECT_EQ(DetectFileKind(dir.File(L"missing.cbz")), KindNone);
}
