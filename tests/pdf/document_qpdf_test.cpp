// The PDF document over the files qpdf made from one base document: every layout opens with its title and page
// text; encrypted files ask for a password unless the user password is empty, and open with the user or the
// owner password.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>

#include "markup/codepage.h"
#include "pdf/pdfdocument.h"
#include "pdf_test_util.h"

namespace {

std::wstring Fixture(const std::string& name) { return pdftest::BuildPath("pdf-fixtures/" + name); }

void ExpectBaseDocument(const std::string& name, const std::wstring& password)
{
    bool needsPassword = true;
    std::unique_ptr<PdfDocument> doc = OpenPdfDocument(Fixture(name), password, needsPassword);
    ASSERT_TRUE(doc) << name;
    EXPECT_FALSE(needsPassword) << name;
    EXPECT_EQ(doc->title, L"Fixture Title") << name;
    ASSERT_EQ(doc->pageSizes.size(), 1u) << name;
    EXPECT_FLOAT_EQ(doc->pageSizes[0].width, 612) << name;
    EXPECT_FLOAT_EQ(doc->pageSizes[0].height, 792) << name;
    PageText text;
    ASSERT_TRUE(doc->GetPageText(0, text)) << name;
    EXPECT_EQ(text.text, L"Secret page text") << name;
}

TEST(PdfDocumentQpdf, Layouts)
{
    for (const char* name : {"base.pdf", "classic.pdf", "objstm.pdf", "linearized.pdf", "linearized-objstm.pdf",
                             "damaged-nostartxref.pdf", "damaged-shifted.pdf"})
        ExpectBaseDocument(name, L"");
}

TEST(PdfDocumentQpdf, Passwords)
{
    for (const char* name : {"r2.pdf", "r3.pdf", "r4-rc4.pdf", "r4-aes.pdf", "r5.pdf", "r6.pdf", "r6-objstm.pdf",
                             "r4-objstm.pdf"}) {
        for (const wchar_t* wrong : {L"", L"nope"}) {
            bool needsPassword = false;
            EXPECT_FALSE(OpenPdfDocument(Fixture(name), wrong, needsPassword)) << name;
            EXPECT_TRUE(needsPassword) << name;
        }
        ExpectBaseDocument(name, L"user");
        ExpectBaseDocument(name, L"owner");
    }
    ExpectBaseDocument("r3-emptyuser.pdf", L"");
    ExpectBaseDocument("r6-emptyuser.pdf", L"");
}

TEST(PdfDocumentQpdf, NotAPdf)
{
    bool needsPassword = true;
    EXPECT_FALSE(OpenPdfDocument(pdftest::WriteTemp("not.pdf", "hello, this is no PDF at all"), L"", needsPassword));
    EXPECT_FALSE(needsPassword);
    EXPECT_FALSE(OpenPdfDocument(Fixture("missing.pdf"), L"", needsPassword));
}

std::wstring WithoutSpacesKC(const std::wstring& text)
{
    std::wstring n = text;
    if (!text.empty()) {
        int size = NormalizeString(NormalizationKC, text.data(), static_cast<int>(text.size()), nullptr, 0);
        n.resize(static_cast<size_t>(size > 0 ? size : 0));
        size = NormalizeString(NormalizationKC, text.data(), static_cast<int>(text.size()), n.data(), size);
        n.resize(static_cast<size_t>(size > 0 ? size : 0));
    }
    std::wstring out;
    for (wchar_t c : n)
        if (!iswspace(c)) out.push_back(c);
    return out;
}

void Flatten(const std::vector<OutlineItem>& items, int depth, std::vector<std::string>& out)
{
    for (const OutlineItem& item : items) {
        std::string title;
        for (wchar_t c : item.title) title.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        out.push_back(std::to_string(depth) + " " + (item.target >= 0 ? std::to_string(item.target + 1) : "-") +
                      " " + title);
        Flatten(item.children, depth + 1, out);
    }
}

// Pages, sizes, Info, outline and text agree with what qpdf, pdfinfo and pdftotext (answers written by
// make_fixtures.py) say of the same files.
TEST(PdfDocumentQpdf, AgreesWithTheReferenceTools)
{
    for (const char* name : {"tools.pdf", "tools-objstm.pdf", "tools-linearized.pdf"}) {
        std::ifstream answers(std::filesystem::path(Fixture(std::string("tools/") + name + ".answers")),
                              std::ios::binary);
        ASSERT_TRUE(answers.good()) << name;
        bool needsPassword = false;
        std::unique_ptr<PdfDocument> doc = OpenPdfDocument(Fixture(std::string("tools/") + name), L"", needsPassword);
        ASSERT_TRUE(doc) << name;
        std::vector<std::string> outline;
        Flatten(doc->outline, 0, outline);
        size_t outlineAt = 0;
        for (std::string line; std::getline(answers, line);) {
            std::istringstream in(line);
            std::string key;
            in >> key;
            std::string rest;
            std::getline(in, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            const std::wstring wide = CodePageToWide(kCodePageUtf8, rest.data(), rest.size());
            if (key == "pages") {
                EXPECT_EQ(doc->pageSizes.size(), std::stoul(rest)) << name;
            } else if (key == "title") {
                EXPECT_EQ(doc->title, wide) << name;
            } else if (key == "author") {
                EXPECT_EQ(doc->author, wide) << name;
            } else if (key == "size") {
                int page;
                float w, h;
                ASSERT_EQ(std::sscanf(rest.c_str(), "%d %f %f", &page, &w, &h), 3) << line;
                ASSERT_LE(static_cast<size_t>(page), doc->pageSizes.size()) << name;
                EXPECT_NEAR(doc->pageSizes[static_cast<size_t>(page - 1)].width, w, 0.01) << name << " " << line;
                EXPECT_NEAR(doc->pageSizes[static_cast<size_t>(page - 1)].height, h, 0.01) << name << " " << line;
            } else if (key == "outline") {
                ASSERT_LT(outlineAt, outline.size()) << name << " " << line;
                EXPECT_EQ(outline[outlineAt++], rest) << name;
            } else if (key == "text") {
                const size_t space = rest.find(' ');
                const int page = std::stoi(rest.substr(0, space));
                const std::string expected = space == std::string::npos ? std::string() : rest.substr(space + 1);
                PageText text;
                ASSERT_TRUE(doc->GetPageText(page - 1, text)) << name << " " << page;
                EXPECT_EQ(WithoutSpacesKC(text.text),
                          CodePageToWide(kCodePageUtf8, expected.data(), expected.size()))
                    << name << " page " << page;
            }
        }
        EXPECT_EQ(outlineAt, outline.size()) << name;
    }
}

} // namespace
