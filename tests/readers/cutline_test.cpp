// The line that says the rest of a chapter or document is left out stands only where a bound left text out:
// whatever names the elements of a file use, in each reader that reads within a bound.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "book/bookopen.h"
#include "readers/convert.h"
#include "tests/comic/builders.h"
#include "tests/epub/epubbuild.h"
#include "tests/office/docxbuild.h"
#include "tests/office/odtbuild.h"
#include "tests/support/testutil.h"

namespace {

std::wstring LineOf(void (*append)(Block&)) {
    Block root;
    append(root);
    return root.children.at(0).spans.at(0).text;
}

// The text of every chapter of the book, or "refused".
std::wstring BookText(FileKind kind, const std::wstring& path) {
    bool drm = false;
    std::unique_ptr<Book> book = OpenBookFile(kind, path, drm);
    if (!book) return L"refused";
    std::wstring text;
    for (size_t i = 0; i < book->chapterTitles.size(); ++i) {
        BookChapter chapter;
        EXPECT_TRUE(book->LoadChapter(int(i), chapter)) << i;
        text += book->ChapterText(int(i));
    }
    return text;
}

} // namespace

// A file whose main markup ends, after its root, with an element named "#cut" (a name the parser takes
// from a file as any other) shows its whole text and no cut line.
TEST(CutLines, NoneWhereNothingWasCut) {
    const std::string mark = "<#cut/>";
    docxtest::Docx docx;
    docx.body = docxtest::P("Whole text.");
    std::vector<std::pair<std::string, std::string>> docxEntries = docx.Entries();
    for (auto& [name, data] : docxEntries)
        if (name == "word/document.xml") data += mark;
    odttest::Odt odt;
    odt.body = "<text:p>Whole text.</text:p>";
    odt.content = odt.Content() + mark;
    const std::string fb2 = "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info>"
                            "<book-title>T</book-title></title-info></description><body><section>"
                            "<p>Whole text.</p></section></body></FictionBook>" +
                            mark;
    const std::string html =
        "<html><head><title>T</title></head><body><p>Whole text.</p></body></html>" + mark;
    const std::string epub = epubtest::Book(
        epubtest::Package("<dc:title>T</dc:title>", epubtest::Item("c", "c.xhtml"), epubtest::Ref("c")),
        {{"OEBPS/c.xhtml", epubtest::Xhtml("<p>Whole text.</p>") + mark}});
    struct Case {
        const wchar_t* name;
        FileKind kind;
        std::string bytes;
    } cases[] = {
        {L"m.docx", KindOffice, builders::Zip(docxEntries)},
        {L"m.odt", KindOffice, odt.Build()},
        {L"m.fb2", KindFb2, fb2},
        {L"m.fb3", KindFb2,
         builders::Zip(
             {{"fb3/body.xml", "<fb3-body><section><p>Whole text.</p></section></fb3-body>" + mark}})},
        {L"m.html", KindHtml, html},
        {L"m.epub", KindEpub, epub},
    };
    const std::wstring chapterLine = LineOf(AppendChapterCutLine),
                       documentLine = LineOf(AppendDocumentCutLine);
    testutil::TempDir dir(L"cut");
    for (const Case& c : cases) {
        const std::wstring text = BookText(c.kind, dir.Write(c.name, c.bytes));
        EXPECT_NE(text.find(L"Whole text."), std::wstring::npos) << c.name << L": " << text;
        EXPECT_EQ(text.find(chapterLine), std::wstring::npos) << c.name;
        EXPECT_EQ(text.find(documentLine), std::wstring::npos) << c.name;
    }
}
