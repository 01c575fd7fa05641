// DEFLATE decoder: round trips of zlib-made streams, the failure cases, the output limit and first use from
// several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/testutil.h"
#include "tests/zip/zipbuild.h"
#include "zip/inflate.h"

using ziptest::BitWriter;

namespace {

bool Decode(const std::string& in, std::string& out, bool zlib = false, size_t maxOut = SIZE_MAX) {
    return Inflate(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out, zlib, maxOut);
}

struct FixtureCase {
    int n;
    std::string name;
    int level, strategy;
};

std::vector<FixtureCase> LoadIndex() {
    std::vector<FixtureCase> cases;
    std::istringstream index(testutil::ReadFileBytes(testutil::BuildPath("zipfixtures/index.txt")));
    FixtureCase c;
    size_t size;
    while (index >> c.n >> c.name >> c.level >> c.strategy >> size) cases.push_back(c);
    return cases;
}

std::string Fixture(int n, const char* ext) {
    return testutil::ReadFileBytes(testutil::BuildPath("zipfixtures/" + std::to_string(n) + "." + ext));
}

} // namespace

TEST(Inflate, RoundTripsZlibStreamsOfEveryLevelAndStrategy) {
    const std::vector<FixtureCase> cases = LoadIndex();
    ASSERT_GE(cases.size(), 100u); // the fixture step wrote its streams
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.name + " level " + std::to_string(c.level) + " strategy " + std::to_string(c.strategy));
        const std::string raw = Fixture(c.n, "raw"), deflated = Fixture(c.n, "deflate"), zlib = Fixture(c.n, "zlib");
        ASSERT_FALSE(deflated.empty());
        std::string out;
        EXPECT_TRUE(Decode(deflated, out));
        EXPECT_TRUE(out == raw) << "raw stream, " << out.size() << " of " << raw.size() << " bytes";
        EXPECT_TRUE(Decode(zlib, out, true));
        EXPECT_TRUE(out == raw) << "zlib stream";
        // The caller's limit: exactly the first bytes, with success.
        for (size_t limit : {size_t(1), size_t(5), raw.size() / 3, raw.size()}) {
            if (limit == 0 || limit > raw.size()) continue;
            EXPECT_TRUE(Decode(deflated, out, false, limit)) << "limit " << limit;
            EXPECT_TRUE(out == raw.substr(0, limit)) << "limit " << limit << " gave " << out.size();
        }
        // A stream cut in the middle fails and keeps what it decoded (the last few symbols may come from
        // the zero bits that stand in for the missing input).
        if (raw.size() > 20000) {
            const std::string cut = deflated.substr(0, deflated.size() / 2);
            // In a final fixed-code block the zero fill reads as an end of block (code 0000000), which ends the
            // stream; every other stream here fails.
            const bool ok = Decode(cut, out);
            if (c.strategy != 4) {
                EXPECT_FALSE(ok);
            }
            EXPECT_GT(out.size(), 0u);
            const size_t sure = out.size() > 4000 ? out.size() - 4000 : 0;
            EXPECT_EQ(out.substr(0, sure), raw.substr(0, sure));
        }
    }
}

TEST(Inflate, ZlibHeaderIsSkippedOnlyWhenAskedAndValid) {
    const std::string body = ziptest::FixedLiteralStream("header");
    std::string out;
    // 0x78 0x01: low nibble 8 and 0x7801 divisible by 31.
    EXPECT_TRUE(Decode(std::string("\x78\x01", 2) + body, out, true));
    EXPECT_EQ(out, "header");
    EXPECT_TRUE(Decode(std::string("\x78\x9C", 2) + body, out, true));
    EXPECT_EQ(out, "header");
    // Without the flag the header bytes are DEFLATE data: 0x78 starts a non-final fixed block whose
    // first symbols differ from the text.
    Decode(std::string("\x78\x9C", 2) + body, out, false);
    EXPECT_NE(out, "header");
    // A header that fails the check is taken as raw data: here the raw stream itself.
    EXPECT_TRUE(Decode(body, out, true));
    EXPECT_EQ(out, "header");
}

TEST(Inflate, FailureCasesKeepTheBytesDecodedBefore) {
    struct Case {
        const char* what;
        std::string stream;
        bool ok;
        std::string out;
        size_t maxOut = SIZE_MAX;
    };
    std::vector<Case> cases;
    auto fixed = [](bool final) {
        BitWriter w;
        w.Bits(final ? 1 : 0, 1);
        w.Bits(1, 2);
        return w;
    };
    {
        BitWriter w = fixed(true);
        w.FixedLiterals("abcd");
        w.FixedMatch(3, 4); // distance equal to the output: copies from the first byte
        w.FixedSymbol(256);
        cases.push_back({"distance equal to the output", w.Take(), true, "abcdabc"});
    }
    {
        BitWriter w = fixed(true);
        w.FixedLiterals("abcd");
        w.FixedMatch(3, 5);
        w.FixedSymbol(256);
        cases.push_back({"distance one byte beyond the output", w.Take(), false, "abcd"});
    }
    {
        BitWriter w = fixed(true);
        w.FixedLiterals("ab");
        w.FixedSymbol(286);
        cases.push_back({"literal/length symbol 286", w.Take(), false, "ab"});
    }
    {
        BitWriter w = fixed(true);
        w.FixedLiterals("ab");
        w.FixedSymbol(287);
        cases.push_back({"literal/length symbol 287", w.Take(), false, "ab"});
    }
    {
        BitWriter w = fixed(true);
        w.FixedLiterals("abc");
        w.FixedSymbol(257);
        w.FixedDistanceSymbol(30);
        cases.push_back({"distance symbol 30", w.Take(), false, "abc"});
    }
    {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(3, 2);
        cases.push_back({"block type 3", w.Take() + std::string(8, '\0'), false, ""});
    }
    {
        BitWriter w = fixed(false);
        w.FixedLiterals("xy");
        w.FixedSymbol(256);
        w.Stored(true, "data", 0xFFFE);
        cases.push_back({"stored block with a wrong NLEN", w.Take(), false, "xy"});
    }
    {
        BitWriter w;
        w.Stored(true, "0123456789");
        std::string s = w.Take();
        cases.push_back({"stored block cut short", s.substr(0, s.size() - 4), false, "012345"});
    }
    {
        BitWriter w;
        w.Stored(false, "");
        w.Stored(true, "z");
        cases.push_back({"stored block of length 0", w.Take(), true, "z"});
    }
    {
        BitWriter w = fixed(false);
        w.FixedLiterals("not final");
        w.FixedSymbol(256);
        cases.push_back({"last block not marked final", w.Take(), false, "not final"});
    }
    {
        // The zero fill reads as an end of block (code 0000000), then as a stored block with no bytes left.
        BitWriter w = fixed(false);
        w.FixedLiterals("no end of block");
        cases.push_back({"input ends inside a block", w.Take(), false, "no end of block"});
    }
    auto dynamicHeader = [](BitWriter& w, int hlit, int hdist, int hclen) {
        w.Bits(1, 1);
        w.Bits(2, 2);
        w.Bits(uint32_t(hlit - 257), 5);
        w.Bits(uint32_t(hdist - 1), 5);
        w.Bits(uint32_t(hclen - 4), 4);
    };
    {
        BitWriter w;
        dynamicHeader(w, 287, 1, 4);
        cases.push_back({"HLIT 287", w.Take() + std::string(16, '\0'), false, ""});
    }
    {
        BitWriter w;
        dynamicHeader(w, 257, 31, 4);
        cases.push_back({"HDIST 31", w.Take() + std::string(16, '\0'), false, ""});
    }
    {
        // Code-length code: symbols 16, 17, 18 with one bit each over-subscribe the space.
        BitWriter w;
        dynamicHeader(w, 257, 1, 4);
        w.Bits(1, 3);
        w.Bits(1, 3);
        w.Bits(1, 3);
        w.Bits(0, 3);
        cases.push_back({"over-subscribed code lengths", w.Take() + std::string(16, '\0'), false, ""});
    }
    // Code-length code used below: symbols 16, 17, 18 and 0 with two bits each. Canonical codes in symbol
    // order: 0 -> 00, 16 -> 01, 17 -> 10, 18 -> 11.
    auto precode = [&](BitWriter& w, int hlit, int hdist) {
        dynamicHeader(w, hlit, hdist, 4);
        w.Bits(2, 3); // 16
        w.Bits(2, 3); // 17
        w.Bits(2, 3); // 18
        w.Bits(2, 3); // 0
    };
    {
        BitWriter w;
        precode(w, 257, 1);
        w.Code(1, 2); // 16 first: nothing to repeat
        w.Bits(0, 2);
        cases.push_back({"repeat code 16 first", w.Take() + std::string(16, '\0'), false, ""});
    }
    {
        BitWriter w;
        precode(w, 257, 1);
        for (int i = 0; i < 2; ++i) {
            w.Code(3, 2); // 18: 11 + 127 zeros = 138
            w.Bits(127, 7);
        }
        w.Code(3, 2); // 138 more zeros pass 258 lengths
        w.Bits(127, 7);
        cases.push_back({"repeat past the length count", w.Take() + std::string(16, '\0'), false, ""});
    }
    {
        // Literal/length code holding only symbol 256 (one bit, incomplete); bit 1 has no symbol.
        BitWriter w;
        dynamicHeader(w, 257, 1, 18); // up to the position of length 1 in the permuted order
        const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
        for (int sym : order) w.Bits(sym == 18 || sym == 0 || sym == 1 ? 2 : 0, 3);
        // Canonical codes: 0 -> 00, 1 -> 01, 18 -> 10.
        w.Code(2, 2);
        w.Bits(127, 7); // 138 zeros
        w.Code(2, 2);
        w.Bits(107, 7); // 118 zeros: 256 in all
        w.Code(1, 2);   // symbol 256: length 1
        w.Code(1, 2);   // distance 0: length 1
        w.Bits(1, 1);   // no literal/length code starts with 1
        cases.push_back({"no symbol within 15 bits", w.Take() + std::string(16, '\0'), false, ""});
    }
    {
        // Literal 'A' has the code 0 and end of block the code 1, so the zero bytes that stand in for the
        // missing input decode as literals until more than 8 of them have been read.
        BitWriter w;
        dynamicHeader(w, 257, 1, 18);
        const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
        for (int sym : order) w.Bits(sym == 18 || sym == 0 || sym == 1 ? 2 : 0, 3);
        w.Code(2, 2);
        w.Bits(54, 7); // 65 zeros
        w.Code(1, 2);  // 'A': length 1
        w.Code(2, 2);
        w.Bits(127, 7); // 138 zeros
        w.Code(2, 2);
        w.Bits(41, 7); // 52 zeros
        w.Code(1, 2);  // 256: length 1
        w.Code(1, 2);  // distance 0: length 1
        cases.push_back({"reading far past the input", w.Take(), false, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = "previous content";
        EXPECT_EQ(Decode(c.stream, out, false, c.maxOut), c.ok);
        EXPECT_EQ(out.substr(0, c.out.size()), c.out);
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
        // Nothing beyond the bytes before the error, apart from symbols read from the zero fill.
        EXPECT_LE(out.size(), c.out.size() + 80);
    }
}

TEST(Inflate, LimitStopsLiteralsMatchesAndStoredBlocks) {
    BitWriter lit;
    lit.Bits(1, 1);
    lit.Bits(1, 2);
    lit.FixedLiterals("abcdefgh");
    lit.FixedSymbol(256);
    BitWriter match;
    match.Bits(1, 1);
    match.Bits(1, 2);
    match.FixedLiterals("ab");
    match.FixedMatch(6, 2);
    match.FixedSymbol(256);
    BitWriter stored;
    stored.Stored(true, "abcdefgh");
    struct {
        const char* what;
        std::string stream;
        std::string whole;
    } cases[] = {{"literals", lit.Take(), "abcdefgh"}, {"match", match.Take(), "abababab"}, {"stored", stored.Take(), "abcdefgh"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_TRUE(Decode(c.stream, out, false, 5));
        EXPECT_EQ(out, c.whole.substr(0, 5));
        EXPECT_TRUE(Decode(c.stream, out, false, 8));
        EXPECT_EQ(out, c.whole);
        EXPECT_TRUE(Decode(c.stream, out));
        EXPECT_EQ(out, c.whole);
    }
    // A bomb (matches of 258 at distance 1) ends at the limit.
    BitWriter bomb;
    bomb.Bits(1, 1);
    bomb.Bits(1, 2);
    bomb.FixedLiterals("b");
    for (int i = 0; i < 100000; ++i) bomb.FixedMatch(258, 1);
    bomb.FixedSymbol(256);
    std::string out;
    EXPECT_TRUE(Decode(bomb.Take(), out, false, 1000001));
    EXPECT_EQ(out.size(), 1000001u);
    EXPECT_EQ(out.find_first_not_of('b'), std::string::npos);
}

TEST(Inflate, BuildHuffmanTableMakesCanonicalTables) {
    // The RFC's example: lengths 3, 3, 3, 3, 3, 2, 4, 4 give F = 00, A..E = 010..110, G = 1110, H = 1111.
    const uint8_t lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
    HuffmanTable t;
    ASSERT_TRUE(BuildHuffmanTable(t, lengths, 8));
    EXPECT_EQ(t.count[0], 0);
    EXPECT_EQ(t.count[2], 1);
    EXPECT_EQ(t.count[3], 5);
    EXPECT_EQ(t.count[4], 2);
    const uint16_t order[8] = {5, 0, 1, 2, 3, 4, 6, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t.symbol[i], order[i]);
    // Codes are read least significant bit first: F (00) at index 0, B (011 -> reversed 110) at 6,
    // H (1111) at 15; every index with the same low bits holds the same entry.
    EXPECT_EQ(t.fast[0], (2 << 9) | 5);
    EXPECT_EQ(t.fast[4], (2 << 9) | 5);
    EXPECT_EQ(t.fast[6], (3 << 9) | 1);
    EXPECT_EQ(t.fast[15], (4 << 9) | 7);
    EXPECT_EQ(t.fast[1023], (4 << 9) | 7);

    const uint8_t over[3] = {1, 1, 1};
    EXPECT_FALSE(BuildHuffmanTable(t, over, 3));
    const uint8_t incomplete[2] = {0, 1};
    ASSERT_TRUE(BuildHuffmanTable(t, incomplete, 2));
    EXPECT_EQ(t.fast[0], (1 << 9) | 1);
    EXPECT_EQ(t.fast[1], 0); // no code starts with bit 1
    // Codes longer than 10 bits get no fast entry.
    uint8_t deep[12];
    for (int i = 0; i < 11; ++i) deep[i] = uint8_t(i + 1);
    deep[11] = 11;
    ASSERT_TRUE(BuildHuffmanTable(t, deep, 12));
    EXPECT_EQ(t.fast[1023], 0);
}

TEST(Inflate, FirstUseFromEightThreadsAtOnce) {
    // The fixed tables are built on first use; this is the first use in this test process.
    const std::string text = "the fixed tables are complete for every thread, the fixed tables are complete";
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedLiterals(text);
    w.FixedMatch(200, 77);
    w.FixedSymbol(256);
    const std::string stream = w.Take();
    std::string expected = text;
    for (int i = 0; i < 200; ++i) expected.push_back(expected[expected.size() - 77]);

    std::atomic<int> ready{0};
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < 8) {
            }
            std::string out;
            if (Decode(stream, out) && out == expected) ++good;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(good.load(), 8);
}
