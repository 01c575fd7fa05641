// pdf::File on the files that qpdf made from one base document (tests/pdf/make_fixtures.py): every layout and
// every revision of the standard security handler, with user, owner, wrong and empty passwords. An opened file
// must give the base document's title, page text and metadata, decrypted.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "pdf/file.h"
#include "pdf/filters.h"
#include "pdf_test_util.h"

namespace {

std::wstring Fixture(const std::string& name) { return pdftest::BuildPath("pdf-fixtures/" + name); }

std::string ReadAll(const std::wstring& path)
{
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string DecodedStream(pdf::File& f, const pdf::Obj& stream)
{
    std::string data;
    if (stream.type != pdf::kStream || !f.ReadRawStream(stream, data)) return "<unreadable>";
    f.DecryptStreamData(stream, data);
    if (!stream.DecodeStream(&f, data, pdf::kStreamCap)) return "<undecodable>";
    return data;
}

// What the base document holds, read through the file.
// A file cut before its trailer has lost /Info with it.
void ExpectBaseContent(pdf::File& f, const std::string& what, bool withInfo = true)
{
    ASSERT_TRUE(f.catalog.IsDictionary()) << what;
    pdf::Obj info = f.GetResolved(f.trailer, "Info");
    if (withInfo) {
        EXPECT_EQ(f.GetResolved(info, "Title").text, "Fixture Title") << what;
    }
    pdf::Obj pages = f.GetResolved(f.catalog, "Pages");
    pdf::Obj page = f.Resolve(f.GetResolved(pages, "Kids").At(0));
    std::string content = DecodedStream(f, f.GetResolved(page, "Contents"));
    EXPECT_NE(content.find("(Secret page text) Tj"), std::string::npos) << what << ": " << content.substr(0, 80);
    std::string metadata = DecodedStream(f, f.GetResolved(f.catalog, "Metadata"));
    EXPECT_NE(metadata.find("fixture metadata"), std::string::npos) << what;
}

TEST(PdfQpdf, LayoutsOpen)
{
    const char* files[] = {"base.pdf", "classic.pdf", "objstm.pdf", "linearized.pdf", "linearized-objstm.pdf"};
    for (const char* name : files) {
        pdf::File f;
        std::string error;
        ASSERT_TRUE(f.Open(Fixture(name), error, L"")) << name << " " << error;
        EXPECT_FALSE(f.rebuilt) << name;
        EXPECT_FALSE(f.encrypted) << name;
        ExpectBaseContent(f, name);
    }
}

TEST(PdfQpdf, DamagedCopiesAreRebuilt)
{
    const char* files[] = {"damaged-truncated.pdf", "damaged-nostartxref.pdf", "damaged-shifted.pdf"};
    for (const char* name : files) {
        pdf::File f;
        std::string error;
        ASSERT_TRUE(f.Open(Fixture(name), error, L"")) << name << " " << error;
        EXPECT_TRUE(f.rebuilt) << name;
        ExpectBaseContent(f, name, std::string(name) != "damaged-truncated.pdf");
    }
}

struct PasswordCase {
    const char* file;
    int revision;
    const wchar_t* password;
    bool authorised;
};

TEST(PdfQpdf, EncryptedAtEveryRevision)
{
    const char* files[][2] = {
        {"r2.pdf", "2"}, {"r3.pdf", "3"}, {"r4-rc4.pdf", "4"}, {"r4-aes.pdf", "4"}, {"r4-aes-clearmeta.pdf", "4"},
        {"r4-objstm.pdf", "4"}, {"r5.pdf", "5"}, {"r6.pdf", "6"}, {"r6-objstm.pdf", "6"},
    };
    for (const auto& entry : files) {
        const std::string name = entry[0];
        const int revision = std::stoi(entry[1]);
        const struct {
            const wchar_t* password;
            bool authorised;
        } tries[] = {{L"user", true}, {L"owner", true}, {L"wrong", false}, {L"", false}, {L"User", false}};
        for (const auto& t : tries) {
            std::string what = name + " with password '" + std::string(t.password, t.password + wcslen(t.password)) + "'";
            pdf::File f;
            std::string error;
            ASSERT_TRUE(f.Open(Fixture(name), error, t.password)) << what << " " << error;
            EXPECT_TRUE(f.encrypted) << what;
            EXPECT_EQ(f.authorised, t.authorised) << what;
            EXPECT_EQ(f.revision, revision) << what;
            EXPECT_EQ(f.revisionAtLeast5, revision >= 5) << what;
            EXPECT_FALSE(f.rebuilt) << what;
            if (t.authorised) {
                EXPECT_TRUE(error.empty()) << what;
                ExpectBaseContent(f, what);
            } else {
                EXPECT_EQ(error, "encrypted") << what;
                EXPECT_TRUE(f.fileKey.empty()) << what;
            }
        }
    }
}

TEST(PdfQpdf, EmptyUserPasswordOpensWithoutPrompt)
{
    for (const char* name : {"r3-emptyuser.pdf", "r6-emptyuser.pdf"}) {
        pdf::File f;
        std::string error;
        ASSERT_TRUE(f.Open(Fixture(name), error, L""));
        EXPECT_TRUE(f.encrypted && f.authorised) << name;
        ExpectBaseContent(f, name);
        pdf::File g;
        ASSERT_TRUE(g.Open(Fixture(name), error, L"owner"));
        EXPECT_TRUE(g.authorised) << name;
    }
}

TEST(PdfQpdf, MetadataLeftInClearWhenNotEncrypted)
{
    pdf::File f;
    std::string error;
    ASSERT_TRUE(f.Open(Fixture("r4-aes-clearmeta.pdf"), error, L"user"));
    EXPECT_FALSE(f.encryptMetadata);
    std::string raw;
    pdf::Obj meta = f.GetResolved(f.catalog, "Metadata");
    ASSERT_TRUE(f.ReadRawStream(meta, raw));
    std::string decoded = raw;
    ASSERT_TRUE(meta.DecodeStream(&f, decoded, pdf::kStreamCap)); // no decryption needed
    EXPECT_NE(decoded.find("fixture metadata"), std::string::npos);
}

// Rewrites a fixture's bytes and opens the result with a password.
std::unique_ptr<pdftest::Opened> OpenChanged(const std::string& fixture, const std::string& from, const std::string& to,
                                             const std::wstring& password)
{
    std::string bytes = ReadAll(Fixture(fixture));
    size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << fixture << ": " << from;
    if (at != std::string::npos) bytes.replace(at, from.size(), to);
    return pdftest::OpenBytes("changed-" + fixture, bytes, password);
}

TEST(PdfQpdf, PermissionsWrittenUnsigned)
{
    // "/P -4" written as the unsigned 32-bit number 4294967292 means the same permissions and the same key.
    std::string bytes = ReadAll(Fixture("r3.pdf"));
    size_t p = bytes.find("/P -");
    ASSERT_NE(p, std::string::npos);
    size_t end = p + 3;
    while (end < bytes.size() && (bytes[end] == '-' || isdigit(static_cast<unsigned char>(bytes[end])))) ++end;
    long long value = std::stoll(bytes.substr(p + 3, end - p - 3));
    std::string unsignedText = "/P " + std::to_string(static_cast<unsigned long long>(value) & 0xFFFFFFFFull);
    auto o = OpenChanged("r3.pdf", bytes.substr(p, end - p), unsignedText, L"user");
    ASSERT_TRUE(o->ok);
    EXPECT_TRUE(o->file.authorised);
    ExpectBaseContent(o->file, "unsigned /P");
}

TEST(PdfQpdf, AesCryptFilterWithoutLength)
{
    // Remove both key lengths (with blanks of the same size, so that no offset moves): AESV2 still means 16 bytes.
    std::string bytes = ReadAll(Fixture("r4-aes.pdf"));
    size_t cf = bytes.find("/StdCF");
    ASSERT_NE(cf, std::string::npos);
    for (const char* length : {"/Length 16", "/Length 128"}) {
        size_t at = bytes.find(length, cf);
        ASSERT_NE(at, std::string::npos) << length;
        ASSERT_LT(at, bytes.find("/U", cf)) << length;
        bytes.replace(at, strlen(length), std::string(strlen(length), ' '));
    }
    auto o = pdftest::OpenBytes("aes-nolength.pdf", bytes, L"user");
    ASSERT_TRUE(o->ok);
    EXPECT_FALSE(o->file.rebuilt);
    EXPECT_TRUE(o->file.authorised);
    ExpectBaseContent(o->file, "AESV2 without /Length");
}

TEST(PdfQpdf, RootInsideAnEncryptedObjectStream)
{
    // Point /Root at an object kept in the (encrypted) object stream: the password is checked before the root is
    // resolved, so it is found without a rebuild; with a wrong password the open still succeeds.
    std::string bytes = ReadAll(Fixture("r4-objstm.pdf"));
    size_t at = bytes.find("/Root 1 0 R");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 11, "/Root 3 0 R"); // object 3 lies in object stream 2
    for (const wchar_t* password : {L"user", L"wrong"}) {
        auto o = pdftest::OpenBytes("root-in-objstm.pdf", bytes, password);
        ASSERT_TRUE(o->ok);
        EXPECT_FALSE(o->file.rebuilt);
        EXPECT_TRUE(o->file.encrypted);
        bool right = std::wstring(password) == L"user";
        EXPECT_EQ(o->file.authorised, right);
        EXPECT_EQ(o->file.catalog.IsDictionary(), right);
        EXPECT_EQ(o->error, right ? "" : "encrypted");
    }
}

// The bytes of a fixture with the number after its last "startxref" turned into zeros.
std::string WithoutStartxref(const std::string& fixture)
{
    std::string bytes = ReadAll(Fixture(fixture));
    size_t p = bytes.rfind("startxref");
    EXPECT_NE(p, std::string::npos) << fixture;
    for (p += 9; p < bytes.size() && (isdigit(static_cast<unsigned char>(bytes[p])) || isspace(static_cast<unsigned char>(bytes[p]))); ++p)
        if (isdigit(static_cast<unsigned char>(bytes[p]))) bytes[p] = '0';
    return bytes;
}

TEST(PdfQpdf, DamagedEncryptedFilesKeepTheirObjectStreams)
{
    // AES-256 and RC4 files whose objects lie mostly in object streams, with a broken startxref: the rebuild reads
    // the object streams again once the password is accepted, and finds every object of the intact file.
    for (const char* name : {"r6-objstm.pdf", "r3-objstm.pdf"}) {
        pdf::File intact;
        std::string error;
        ASSERT_TRUE(intact.Open(Fixture(name), error, L"user")) << name;
        ASSERT_FALSE(intact.rebuilt) << name;
        const std::string damaged = WithoutStartxref(name);
        for (const wchar_t* password : {L"user", L"owner"}) {
            auto o = pdftest::OpenBytes(std::string("nostartxref-") + name, damaged, password);
            ASSERT_TRUE(o->ok) << name;
            EXPECT_TRUE(o->file.rebuilt) << name;
            EXPECT_TRUE(o->file.authorised) << name;
            EXPECT_EQ(o->file.xref.Count(), intact.xref.Count()) << name;
            ExpectBaseContent(o->file, name);
        }
        auto wrong = pdftest::OpenBytes(std::string("nostartxref-") + name, damaged, L"wrong");
        ASSERT_TRUE(wrong->ok) << name;
        EXPECT_TRUE(wrong->file.encrypted && !wrong->file.authorised) << name;
    }

    // The catalog itself inside the encrypted object stream, and no "/Catalog" in clear: the trailer naming
    // /Encrypt stands in until the password is known.
    std::string bytes = WithoutStartxref("r4-objstm.pdf");
    size_t at = bytes.find("/Root 1 0 R");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 11, "/Root 3 0 R"); // object 3 lies in object stream 2
    at = bytes.find("/Catalog");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 8, "/Catalo_");
    for (const wchar_t* password : {L"user", L"wrong"}) {
        auto o = pdftest::OpenBytes("root-in-objstm-damaged.pdf", bytes, password);
        ASSERT_TRUE(o->ok);
        EXPECT_TRUE(o->file.rebuilt);
        const bool right = std::wstring(password) == L"user";
        EXPECT_EQ(o->file.authorised, right);
        EXPECT_EQ(o->file.catalog.IsDictionary(), right);
    }
}

TEST(PdfQpdf, CryptFilterIdentityInAnUpdate)
{
    // An incremental update gives the page a new content stream left in clear under an Identity crypt filter.
    std::string bytes = ReadAll(Fixture("r4-aes.pdf"));
    pdf::File f;
    std::string error;
    ASSERT_TRUE(f.Open(Fixture("r4-aes.pdf"), error, L"user"));
    ASSERT_TRUE(f.authorised);
    const pdf::Obj& enc = f.trailer.Get("Encrypt");
    ASSERT_EQ(enc.type, pdf::kRef);
    pdf::Obj kid = f.GetResolved(f.GetResolved(f.catalog, "Pages"), "Kids").At(0);
    ASSERT_EQ(kid.type, pdf::kRef);
    const int64_t size = pdf::NumberOr(f.trailer.Get("Size"), 0);
    const long long prev = std::stoll(bytes.substr(bytes.rfind("startxref") + 10));
    char line[64];
    std::string idHex;
    for (unsigned char c : f.trailer.Get("ID").At(0).text) {
        std::snprintf(line, sizeof line, "%02x", c);
        idHex += line;
    }

    const std::string content = "BT (Added in clear) Tj ET";
    const int64_t pageAt = static_cast<int64_t>(bytes.size());
    std::string update = std::to_string(kid.intValue) + " 0 obj\n<< /Type /Page /Contents " + std::to_string(size) +
                         " 0 R >>\nendobj\n";
    const int64_t streamAt = pageAt + static_cast<int64_t>(update.size());
    update += std::to_string(size) + " 0 obj\n<< /Length " + std::to_string(content.size()) +
              " /Filter [/Crypt] /DecodeParms [<< /Type /CryptFilterDecodeParms /Name /Identity >>] >>\nstream\n" +
              content + "\nendstream\nendobj\n";
    const int64_t xrefAt = pageAt + static_cast<int64_t>(update.size());
    update += "xref\n" + std::to_string(kid.intValue) + " 1\n";
    std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(pageAt));
    update += line;
    update += std::to_string(size) + " 1\n";
    std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(streamAt));
    update += line;
    update += "trailer\n<< /Size " + std::to_string(size + 1) + " /Root " +
              std::to_string(f.trailer.Get("Root").intValue) + " 0 R /Encrypt " + std::to_string(enc.intValue) +
              " 0 R /ID [<" + idHex + "><" + idHex + ">] /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
              std::to_string(xrefAt) + "\n%%EOF\n";

    auto o = pdftest::OpenBytes("crypt-identity.pdf", bytes + update, L"user");
    ASSERT_TRUE(o->ok);
    ASSERT_TRUE(o->file.authorised);
    EXPECT_FALSE(o->file.rebuilt);
    pdf::Obj page = o->file.GetObject(kid.intValue);
    EXPECT_EQ(DecodedStream(o->file, o->file.GetResolved(page, "Contents")), content);
}

} // namespace
