// PDF stream filters: a table of filter chains with known outputs, the decoders' edge cases and the output caps
// that keep small hostile streams from exhausting memory.
#include <gtest/gtest.h>

#include <map>

#include "pdf/filters.h"
#include "pdf/object.h"
#include "pdf_test_util.h"

namespace {

std::string Hex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// zlib streams of "hello hello hello hello" and "BT (Page text) Tj ET".
const char* kHelloZ = "789ccb48cdc9c957c8402701680308b1";
const char* kPageZ = "789c730a51d008484c4f552849ad28d15408c952700d01003e810601";

struct ChainCase {
    const char* dict;
    std::string input;
    bool ok;
    std::string output;
};

TEST(PdfFilters, ChainTable)
{
    const std::string hello = "hello hello hello hello";
    const ChainCase cases[] = {
        {"<< >>", "raw bytes", true, "raw bytes"},
        {"<< /Filter 5 >>", "raw", true, "raw"},
        {"<< /Filter /FlateDecode >>", Hex(kHelloZ), true, hello},
        {"<< /Filter /Fl >>", Hex(kPageZ), true, "BT (Page text) Tj ET"},
        {"<< /Filter [/AHx /Fl] >>", std::string(kHelloZ) + ">", true, hello},
        {"<< /Filter /ASCIIHexDecode >>", "41 42\n4>ignored", true, "AB@"},
        {"<< /Filter /A85 >>", "<~87cURD_*#TDfTZ)+T~>", true, "Hello, world!"},
        {"<< /Filter /RL >>", std::string("\x02" "abc" "\xFD" "x" "\x80" "zz", 8), true, "abcxxxx"},
        {"<< /Filter /LZW >>", Hex("800B6050220C0C8501"), true, "-----A---B"},
        {"<< /Filter [/Crypt /AHx] >>", "4142>", true, "AB"},
        {"<< /Filter /DCTDecode >>", "\xFF\xD8", false, "\xFF\xD8"},
        {"<< /Filter [/AHx /JPXDecode] >>", "4142>", false, "AB"},
        {"<< /Filter [/AHx 5] >>", "4142>", false, "AB"},
        {"<< /Filter /FlateDecode >>", "not zlib at all", false, "not zlib at all"},
        // predictors follow only Flate and LZW stages
        {"<< /Filter /AHx /DecodeParms << /Predictor 12 /Columns 4 >> >>", "02010101010201010101>", true,
         Hex("02010101010201010101")},
        {"<< /Filter /Fl /DecodeParms [<< /Predictor 12 >>] >>", Hex(kHelloZ), true, hello},
        {"<< /Filter [/Fl] /DecodeParms << /Predictor 12 >> >>", Hex(kHelloZ), true, hello},
        {"<< /F /AHx >>", "41>", true, "A"},
    };
    for (const ChainCase& c : cases) {
        pdf::Obj stream = pdftest::Parse(c.dict);
        stream.type = pdf::kStream;
        std::string data = c.input;
        EXPECT_EQ(stream.DecodeStream(nullptr, data, pdf::kStreamCap), c.ok) << c.dict;
        EXPECT_EQ(data, c.output) << c.dict;
    }
}

TEST(PdfFilters, FlateWithPredictorAndTruncation)
{
    // Rows of the predictor example (Up over two rows) behind Flate.
    std::string rows = Hex("02010101010201010101");
    // zlib stored block holding the rows: header, final stored block, length, ~length, data, adler32 (unchecked).
    std::string z = Hex("7801") + std::string("\x01\x0A\x00\xF5\xFF", 5) + rows + Hex("00000000");
    pdf::Obj stream = pdftest::Parse("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>");
    stream.type = pdf::kStream;
    std::string data = z;
    ASSERT_TRUE(stream.DecodeStream(nullptr, data, pdf::kStreamCap));
    EXPECT_EQ(data, Hex("0101010102020202"));

    // A Flate stream cut in the middle gives its decoded beginning: one complete stored block, then a cut one.
    std::string cut = Hex("7801") + std::string("\x00\x0A\x00\xF5\xFF", 5) + rows +
                      std::string("\x01\x0A\x00\xF5\xFF", 5) + rows.substr(0, 4);
    pdf::Obj plain = pdftest::Parse("<< /Filter /FlateDecode >>");
    plain.type = pdf::kStream;
    data = cut;
    EXPECT_TRUE(plain.DecodeStream(nullptr, data, pdf::kStreamCap));
    EXPECT_EQ(data.substr(0, rows.size()), rows);
}

TEST(PdfFilters, Lzw)
{
    std::string out;
    // Spec example of the format: 9-bit codes 256 45 258 258 65 259 66 257.
    EXPECT_TRUE(pdf::LzwDecode(Hex("800B6050220C0C8501"), out, 1, SIZE_MAX));
    EXPECT_EQ(out, "-----A---B");
    // A first code of 258 (nothing before it) fails, also right after a clear code.
    // 258 as 9 bits: 100000010 -> bytes 0x81 0x00
    EXPECT_FALSE(pdf::LzwDecode(Hex("8100"), out, 1, SIZE_MAX));
    EXPECT_TRUE(out.empty());
    // 65 then clear then 258: 001000001 100000000 100000010
    EXPECT_FALSE(pdf::LzwDecode(Hex("20C02040"), out, 1, SIZE_MAX));
    EXPECT_EQ(out, "A");
    // Partial output of a failing stream still decodes through DecodeStream.
    pdf::Obj stream = pdftest::Parse("<< /Filter /LZWDecode >>");
    stream.type = pdf::kStream;
    std::string data = Hex("20C02040");
    EXPECT_TRUE(stream.DecodeStream(nullptr, data, pdf::kStreamCap));
    EXPECT_EQ(data, "A");
}

TEST(PdfFilters, LzwEarlyChangeAndCap)
{
    // Encode a long run with a small LZW encoder so that the code width grows past 9 bits, with both EarlyChange
    // settings, and decode it back.
    auto encode = [](const std::string& text, int early) {
        std::map<std::string, int> dict;
        for (int i = 0; i < 256; ++i) dict[std::string(1, static_cast<char>(i))] = i;
        int next = 258, width = 9;
        std::string out;
        uint32_t acc = 0;
        int bits = 0;
        auto put = [&](int code) {
            acc = (acc << width) | static_cast<uint32_t>(code);
            bits += width;
            while (bits >= 8) {
                out.push_back(static_cast<char>((acc >> (bits - 8)) & 0xFF));
                bits -= 8;
            }
        };
        put(256);
        std::string w;
        for (char ch : text) {
            std::string wc = w + ch;
            if (dict.count(wc)) {
                w = wc;
                continue;
            }
            put(dict[w]);
            if (next < 4096) dict[wc] = next++;
            int n = early + next - 1; // the decoder's table is one entry behind the encoder's
            width = n >= 2048 ? 12 : n >= 1024 ? 11 : n >= 512 ? 10 : 9;
            w = std::string(1, ch);
        }
        if (!w.empty()) put(dict[w]);
        put(257);
        if (bits > 0) out.push_back(static_cast<char>((acc << (8 - bits)) & 0xFF));
        return out;
    };
    std::string text;
    for (int i = 0; i < 20000; ++i) text.push_back(static_cast<char>("abcdefghij"[(i * 7 + i / 13) % 10]));
    for (int early : {0, 1}) {
        std::string out;
        EXPECT_TRUE(pdf::LzwDecode(encode(text, early), out, early, SIZE_MAX)) << early;
        EXPECT_EQ(out, text) << early;
        EXPECT_TRUE(pdf::LzwDecode(encode(text, early), out, early, 1000)) << early;
        EXPECT_GE(out.size(), 1000u);
        EXPECT_LT(out.size(), 1000u + 4096u);
    }

    // Any /EarlyChange a file writes takes part in the width sum without overflowing: the largest gives 12-bit
    // codes after the first one, the smallest keeps 9 bits. "A" (9 bits), then "B" and the end code.
    const struct {
        const char* parms;
        const char* data;
    } extremes[] = {
        {"<< /EarlyChange 2147483647 >>", "2082108080"},
        {"<< /EarlyChange 1000000000000 >>", "2082108080"},
        {"<< /EarlyChange 2147483400 >>", "2082108080"},
        {"<< /EarlyChange -2147483648 >>", "2090A020"},
    };
    for (const auto& c : extremes) {
        pdf::Obj stream = pdftest::Parse(std::string("<< /Filter /LZWDecode /DecodeParms ") + c.parms + " >>");
        stream.type = pdf::kStream;
        std::string data = Hex(c.data);
        EXPECT_TRUE(stream.DecodeStream(nullptr, data, pdf::kStreamCap)) << c.parms;
        EXPECT_EQ(data, "AB") << c.parms;
    }
}

TEST(PdfFilters, Ascii85)
{
    std::string out;
    pdf::Ascii85Decode("<~~>", out);
    EXPECT_EQ(out, "");
    pdf::Ascii85Decode("<~", out);
    EXPECT_EQ(out, "");
    pdf::Ascii85Decode("z", out);
    EXPECT_EQ(out, std::string(4, '\0'));
    pdf::Ascii85Decode("87c z URD_*#TDfTZ)+T", out); // z inside a group is ignored, white-space skipped
    EXPECT_EQ(out, "Hello, world!");
    pdf::Ascii85Decode("87cURD_*#TDfTZ)!", out); // a final group of one digit is dropped
    EXPECT_EQ(out, "Hello, world");
    pdf::Ascii85Decode("s8W-!", out); // 0xFFFFFFFF
    EXPECT_EQ(out, "\xFF\xFF\xFF\xFF");
    pdf::Ascii85Decode("uuuuu", out); // above 2^32: taken modulo 2^32, no fault
    EXPECT_EQ(out.size(), 4u);
}

TEST(PdfFilters, RunLengthAndHexEdges)
{
    std::string out;
    pdf::RunLengthDecode(std::string("\x05" "ab", 3), out); // copy cut short by the end of data
    EXPECT_EQ(out, "ab");
    pdf::RunLengthDecode(std::string("\xFF", 1), out); // repeat with no byte after it
    EXPECT_EQ(out, "");
    pdf::AsciiHexDecode("4", out);
    EXPECT_EQ(out, "@");
}

TEST(PdfFilters, EveryStageHonoursTheCap)
{
    const size_t cap = 4096;
    // RunLength: each two-byte pair repeats a byte 128 times.
    std::string rl;
    for (int i = 0; i < 100000; ++i) rl += std::string("\x81" "x", 2);
    std::string out;
    pdf::RunLengthDecode(rl, out, cap);
    EXPECT_LE(out.size(), cap + 128);
    EXPECT_GE(out.size(), cap);

    // ASCII85: each "z" is four bytes.
    std::string zs(200000, 'z');
    pdf::Ascii85Decode(zs, out, cap);
    EXPECT_LE(out.size(), cap + 4);

    // Through DecodeStream: a chain of RunLength behind ASCIIHex stays under the cap at every stage.
    std::string hex;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : rl.substr(0, 20000)) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    pdf::Obj stream = pdftest::Parse("<< /Filter [/AHx /RL] >>");
    stream.type = pdf::kStream;
    std::string data = hex;
    EXPECT_TRUE(stream.DecodeStream(nullptr, data, cap));
    EXPECT_LE(data.size(), cap + 128);

    pdf::Obj zstream = pdftest::Parse("<< /Filter /A85 >>");
    zstream.type = pdf::kStream;
    data = zs;
    EXPECT_TRUE(zstream.DecodeStream(nullptr, data, cap));
    EXPECT_LE(data.size(), cap + 4);
}

TEST(PdfFilters, Predictors)
{
    std::string d = Hex("0201010101" "0201010101");
    EXPECT_TRUE(pdf::ApplyPredictor(d, 12, 1, 8, 4));
    EXPECT_EQ(d, Hex("0101010102020202"));

    // Sub, Average and Paeth over one row of three RGB pixels... kept small: one colour, 8 bits, 3 columns.
    d = Hex("01010203") + Hex("03020202") + Hex("04010101");
    EXPECT_TRUE(pdf::ApplyPredictor(d, 15, 1, 8, 3));
    // row 1 Sub: 1, 3, 6; row 2 Average: 2+floor((0+1)/2)=2, 2+floor((2+3)/2)=4, 2+floor((4+6)/2)=7;
    // row 3 Paeth: 1+paeth(0,2,0)=3, 1+paeth(3,4,2)=5, 1+paeth(5,7,4)=8
    EXPECT_EQ(d, Hex("010306020407030508"));

    // A short last row is decoded as far as it goes.
    d = Hex("0201010101" "0201");
    EXPECT_TRUE(pdf::ApplyPredictor(d, 12, 1, 8, 4));
    EXPECT_EQ(d, Hex("0101010102"));

    // Rows declared far longer than the data: only the bytes present are walked. One short Sub row of one-byte
    // pixels (rows of 1,048,576 bytes declared) and one of 64-byte pixels (rows of 64 MiB declared).
    const int64_t walked = pdf::Counters().predictorBytes;
    d = Hex("01") + std::string(14, '\x01');
    EXPECT_TRUE(pdf::ApplyPredictor(d, 12, 1, 8, 0x100000));
    EXPECT_EQ(d, Hex("0102030405060708090A0B0C0D0E"));
    d = Hex("01") + std::string(14, '\x01');
    EXPECT_TRUE(pdf::ApplyPredictor(d, 12, 32, 16, 0x100000));
    EXPECT_EQ(d, std::string(14, '\x01'));
    EXPECT_EQ(pdf::Counters().predictorBytes - walked, 30);

    // TIFF: only 8 bits per component; trailing incomplete row untouched.
    d = Hex("01010101" "05");
    EXPECT_TRUE(pdf::ApplyPredictor(d, 2, 1, 8, 4));
    EXPECT_EQ(d, Hex("01020304" "05"));
    d = Hex("01010101");
    EXPECT_TRUE(pdf::ApplyPredictor(d, 2, 1, 4, 8));
    EXPECT_EQ(d, Hex("01010101"));

    // Refused parameters change nothing.
    d = Hex("0201");
    EXPECT_FALSE(pdf::ApplyPredictor(d, 12, 0, 8, 4));
    EXPECT_FALSE(pdf::ApplyPredictor(d, 12, 1, 8, 0x100001));
    EXPECT_EQ(d, Hex("0201"));
    EXPECT_TRUE(pdf::ApplyPredictor(d, 1, 0, 0, 0));
}

} // namespace
