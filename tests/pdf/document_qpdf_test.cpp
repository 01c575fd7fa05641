// The PDF document over the files qpdf made from one base document: every layout opens with its title and page
// text; encrypted files ask for a password unless the user password is empty, and open with the user or the
// owner password.
#include <gtest/gtest.h>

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

} // namespace
