// The security handler's primitives against published test vectors, and the decryption rules on a pdf::File
// whose key is set by hand (AES padding, identity filters, streams left alone, shared storage untouched).
#include <gtest/gtest.h>

#include "pdf/file.h"
#include "pdf_test_util.h"

namespace {

std::string Hex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const std::string& bytes)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s.push_back(d[c >> 4]);
        s.push_back(d[c & 15]);
    }
    return s;
}

TEST(PdfCrypto, PrimitivesMatchTestVectors)
{
    EXPECT_EQ(ToHex(pdf::HashBytes(pdf::Hash::Md5, "abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(ToHex(pdf::HashBytes(pdf::Hash::Sha256, "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ToHex(pdf::HashBytes(pdf::Hash::Sha384, "abc")).substr(0, 16), "cb00753f45a35e8b");
    EXPECT_EQ(pdf::HashBytes(pdf::Hash::Sha384, "abc").size(), 48u);
    EXPECT_EQ(ToHex(pdf::HashBytes(pdf::Hash::Sha512, "abc")).substr(0, 16), "ddaf35a193617aba");
    EXPECT_EQ(pdf::HashBytes(pdf::Hash::Sha512, "").size(), 64u);

    // AES-128-CBC, first block of the SP 800-38A example.
    std::string key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    std::string iv = Hex("000102030405060708090a0b0c0d0e0f");
    std::string plain = Hex("6bc1bee22e409f96e93d7e117393172a");
    std::string cipher = pdf::AesCbc(key, iv, plain, false);
    EXPECT_EQ(ToHex(cipher), "7649abac8119b246cee98e9b12e9197d");
    EXPECT_EQ(pdf::AesCbc(key, iv, cipher, true), plain);
    EXPECT_EQ(pdf::AesCbc(key, iv, "not sixteen", true), "");

    std::string rc4 = "Plaintext";
    pdf::Rc4Crypt("Key", rc4);
    EXPECT_EQ(ToHex(rc4), "bbf316e8d940af0ad3");
    std::string same = "unchanged";
    pdf::Rc4Crypt("", same);
    EXPECT_EQ(same, "unchanged");
}

// A file record with a key set by hand, as after a successful password check.
void SetKey(pdf::File& f, int revision, bool aes)
{
    f.encrypted = true;
    f.authorised = true;
    f.revision = revision;
    f.revisionAtLeast5 = revision >= 5;
    f.fileKey = revision >= 5 ? std::string(32, '\x11') : std::string(16, '\x22');
    f.streamAes = f.stringAes = aes;
}

TEST(PdfCrypto, AesPaddingAndShortData)
{
    pdf::File f;
    SetKey(f, 4, true);
    std::string key = f.ObjectKey(7, 0, true);
    EXPECT_EQ(key.size(), 16u);
    std::string iv(16, '\x05');
    struct Case {
        std::string plain; // already padded to a multiple of 16
        std::string expected;
    };
    const Case cases[] = {
        {std::string("hello") + std::string(11, '\x0B'), "hello"},
        {std::string(16, 'x') + std::string(16, '\x10'), std::string(16, 'x')},
        {std::string(15, 'y') + std::string(1, '\0'), std::string(15, 'y') + std::string(1, '\0')},    // 0: kept
        {std::string(15, 'z') + std::string(1, '\x11'), std::string(15, 'z') + std::string(1, '\x11')}, // 17: kept
    };
    for (const Case& c : cases) {
        std::string data = iv + pdf::AesCbc(key, iv, c.plain, false);
        EXPECT_TRUE(f.DecryptBytes(data, 7, 0, pdf::kStringData));
        EXPECT_EQ(data, c.expected);
    }
    std::string shortData = "too short";
    EXPECT_FALSE(f.DecryptBytes(shortData, 7, 0, pdf::kStringData));
    EXPECT_TRUE(shortData.empty());
    // A trailing partial block is cut off before decryption.
    std::string ragged = iv + pdf::AesCbc(key, iv, std::string("abc") + std::string(13, '\x0D'), false) + "xyz";
    EXPECT_TRUE(f.DecryptBytes(ragged, 7, 0, pdf::kStringData));
    EXPECT_EQ(ragged, "abc");
}

TEST(PdfCrypto, ObjectKeysAndIdentity)
{
    pdf::File f;
    SetKey(f, 3, false);
    f.fileKey = std::string(5, '\x33');
    EXPECT_EQ(f.ObjectKey(1, 0, false).size(), 10u);
    f.fileKey = std::string(16, '\x33');
    EXPECT_EQ(f.ObjectKey(1, 0, false).size(), 16u);
    EXPECT_NE(f.ObjectKey(1, 0, false), f.ObjectKey(2, 0, false));
    EXPECT_NE(f.ObjectKey(1, 0, false), f.ObjectKey(1, 0, true));

    pdf::File g;
    SetKey(g, 6, true);
    EXPECT_EQ(g.ObjectKey(9, 3, true), g.fileKey);

    // RC4 is its own inverse; identity leaves bytes alone.
    std::string s = "some text";
    f.DecryptBytes(s, 4, 0, pdf::kStringData);
    EXPECT_NE(s, "some text");
    f.DecryptBytes(s, 4, 0, pdf::kStringData);
    EXPECT_EQ(s, "some text");
    f.stringIdentity = true;
    f.DecryptBytes(s, 4, 0, pdf::kStringData);
    EXPECT_EQ(s, "some text");
}

TEST(PdfCrypto, StringsInSharedStorageAndStreamExemptions)
{
    pdf::File f;
    SetKey(f, 3, false);
    pdf::Obj original = pdftest::Parse("<< /A (abc) /B [(def) 5] >>");
    pdf::Obj copy = original;
    f.DecryptObjectStrings(copy, 3, 0);
    EXPECT_EQ(pdftest::Describe(original), "<</A (abc) /B [(def) 5]>>"); // shared storage untouched
    EXPECT_NE(copy.dict.get(), original.dict.get());
    std::string a = "abc";
    f.DecryptBytes(a, 3, 0, pdf::kStringData);
    EXPECT_EQ(copy.Get("A").text, a);

    auto stream = [](const char* dict, int number) {
        pdf::Obj s = pdftest::Parse(dict);
        s.type = pdf::kStream;
        s.intValue = number;
        s.streamOffset = 0;
        return s;
    };
    f.encryptObjectNumber = 9;
    struct Case {
        const char* dict;
        int number;
        bool metadataEncrypted;
        bool decrypted;
    };
    const Case cases[] = {
        {"<< /Length 3 >>", 4, true, true},
        {"<< /Type /XRef >>", 4, true, false},
        {"<< /Length 3 >>", 9, true, false}, // the encryption dictionary's own object
        {"<< /Type /Metadata >>", 4, true, true},
        {"<< /Type /Metadata >>", 4, false, false},
        {"<< /Filter /Crypt >>", 4, true, false},
        {"<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> null] >>", 4, true, false},
        {"<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /StdCF >> null] >>", 4, true, true},
        {"<< /Filter [/FlateDecode /Crypt] >>", 4, true, true},
    };
    for (const Case& c : cases) {
        f.encryptMetadata = c.metadataEncrypted;
        std::string data = "xyz";
        EXPECT_TRUE(f.DecryptStreamData(stream(c.dict, c.number), data));
        EXPECT_EQ(data != "xyz", c.decrypted) << c.dict << " " << c.number;
    }
    // Not authorised: nothing is decrypted.
    f.authorised = false;
    std::string data = "xyz";
    f.DecryptStreamData(stream("<< >>", 4), data);
    EXPECT_EQ(data, "xyz");
}

} // namespace
