// ZIP reader: archives built by the tests, from ordinary ones to damaged and hostile ones.
#include <gtest/gtest.h>

#include "tests/support/testutil.h"
#include "tests/zip/zipbuild.h"
#include "zip/zipreader.h"

using namespace ziptest;

namespace {

using testutil::Repeat;

// A deflated stream of `text` made of fixed-code literals.
std::string Deflate(const std::string& text) { return FixedLiteralStream(text); }

// 300 bytes ("page data " ten characters, thirty times), long enough that the 100-byte limit below
// cuts it.
const std::string kPage = Repeat("page data ", 30);

} // namespace

// Each case states whether Open succeeds and which names it lists, in directory order. Cases whose
// first name is a.txt are also extracted, with and without limits.
TEST(ZipReader, OpensAndExtractsArchivesOfEveryShape) {
    testutil::TempDir dir(L"zip");
    struct Case {
        const char* what;
        std::string archive;
        bool opens;
        std::vector<std::wstring> names;
    };
    std::vector<Case> cases;

    // One stored and one deflated member, reused by most cases so their extraction checks are the
    // same.
    const std::vector<ZipMember> plain = {Stored("a.txt", "stored text"), Deflated("b/c.jpg", Deflate(kPage), kPage.size())};
    cases.push_back({"stored and deflated entries", BuildZip(plain), true, {L"a.txt", L"b/c.jpg"}});

    ZipOptions longComment;
    // 65535 is the most the end record's 16-bit comment length can hold, so the end record sits
    // 65535 + 22 bytes before the end of the file.
    longComment.comment = std::string(65535, 'c');
    cases.push_back({"comment of 65535 bytes", BuildZip(plain, longComment), true, {L"a.txt", L"b/c.jpg"}});

    ZipOptions fakeEnd;
    // Signature plus 18 zero bytes is a complete 22-byte end record that lists no entries,
    // followed by four more bytes. The case expects this later record to be taken, so Open fails
    // with nothing listed.
    fakeEnd.comment = std::string("\x50\x4B\x05\x06", 4) + std::string(18, '\0') + "tail";
    cases.push_back({"end signature inside the comment wins", BuildZip(plain, fakeEnd), false, {}});

    ZipOptions manyCount;
    manyCount.countOverride = true;
    // The end record claims 65535 entries for a directory holding two. Open is still expected to
    // succeed and list exactly the two real ones.
    manyCount.count = 0xFFFF;
    cases.push_back({"0xFFFF entries without a ZIP64 locator", BuildZip(plain, manyCount), true, {L"a.txt", L"b/c.jpg"}});

    {
        std::vector<ZipMember> three = plain;
        three.push_back(Stored("d.txt", "third"));
        std::string zip = BuildZip(three);
        // Damage the third central header's signature.
        const size_t third = zip.rfind(std::string("\x50\x4B\x01\x02", 4));
        // Changing the signature's second byte leaves the first two headers intact. Open should
        // still succeed and keep just those two.
        zip[third + 1] = 'X';
        cases.push_back({"truncated directory keeps the entries before the damage", zip, true, {L"a.txt", L"b/c.jpg"}});
    }
    {
        std::vector<ZipMember> z64 = plain;
        // Each central header then holds 0xFFFFFFFF for sizes and offset, with the real 64-bit
        // values in the extra block.
        for (ZipMember& m : z64) m.zip64 = true;
        ZipOptions opt;
        opt.zip64End = true;
        cases.push_back({"ZIP64 records and extra blocks", BuildZip(z64, opt), true, {L"a.txt", L"b/c.jpg"}});
    }
    {
        // The first name sets flag 0x0800 and is read as UTF-8. The second has no flag and is read
        // as code page 437, as the expected names show. The backslash in the third comes back as a
        // slash.
        std::vector<ZipMember> names = {Stored("\xC3\xA9t\xC3\xA9.jpg", "u"), Stored("\x81" "ber.png", "c"), Stored("a\\b.jpg", "s")};
        names[0].flags = 0x0800;
        cases.push_back({"UTF-8, code page 437 and backslash names", BuildZip(names), true,
                         {L"\u00E9t\u00E9.jpg", L"\u00FCber.png", L"a/b.jpg"}});
    }
    // One byte shorter than the smallest end record (22 bytes).
    cases.push_back({"21-byte file", std::string(21, 'P'), false, {}});
    // Only an end record listing no entries: Open reports failure.
    cases.push_back({"empty archive", BuildZip({}), false, {}});
    {
        ZipOptions opt;
        opt.zip64End = true;
        std::string zip = BuildZip(plain, opt);
        // The ZIP64 end record's directory offset, patched to wrap around: offset + size passes 2^64.
        const size_t record = zip.find(std::string("\x50\x4B\x06\x06", 4));
        // The directory offset sits 48 bytes into the ZIP64 end record. Writing F0 then seven FF
        // bytes, little-endian, gives 0xFFFFFFFFFFFFFFF0. Adding the 104-byte directory wraps to
        // 88.
        for (int i = 0; i < 8; ++i) zip[record + 48 + i] = char(i == 0 ? 0xF0 : 0xFF);
        cases.push_back({"directory offset that wraps", zip, false, {}});
    }

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        ZipReader zip;
        const std::wstring path = dir.Write(L"case" + std::to_wstring(i) + L".zip", c.archive);
        EXPECT_EQ(zip.Open(path), c.opens);
        // An assertion rather than an expectation, so the name loop below never indexes past
        // entries.
        ASSERT_EQ(zip.entries.size(), c.names.size());
        for (size_t k = 0; k < c.names.size(); ++k) EXPECT_EQ(zip.entries[k].name, c.names[k]);
        // Only the cases built from plain put a.txt first and a deflated kPage second.
        if (c.names.size() >= 2 && c.names[0] == L"a.txt") {
            std::string out;
            // UINT64_MAX sets no caller limit.
            EXPECT_TRUE(zip.ExtractEntry(zip.entries[0], out, UINT64_MAX));
            EXPECT_EQ(out, "stored text");
            EXPECT_TRUE(zip.ExtractEntry(zip.entries[1], out, UINT64_MAX));
            EXPECT_EQ(out, kPage);
            // Limits: a stored entry gives exactly min(limit, size), a deflated one at most the limit.
            EXPECT_TRUE(zip.ExtractEntry(zip.entries[0], out, 6));
            EXPECT_EQ(out, "stored");
            // The test pins the deflated result to exactly the first 100 bytes of kPage.
            EXPECT_TRUE(zip.ExtractEntry(zip.entries[1], out, 100));
            EXPECT_EQ(out, kPage.substr(0, 100));
        }
        // Close must empty entries, as the next line checks.
        zip.Close();
        EXPECT_TRUE(zip.entries.empty());
    }
}

// The archive itself is sound, so Open succeeds. Each hostile entry is judged only when it is
// extracted.
TEST(ZipReader, RefusesOrBoundsHostileEntries) {
    testutil::TempDir dir(L"zip");
    const std::string page = Repeat("0123456789", 50);

    ZipMember encrypted = Stored("enc.jpg", "secret");
    // Bit 0 of the general-purpose flags marks an entry as encrypted.
    encrypted.flags = 1;
    ZipMember method12 = Stored("bz.jpg", "bzip2 data");
    // Method 12 is bzip2, which the reader is expected to refuse.
    method12.method = 12;
    // The next two declarations straddle the limit: 0x80000001 is refused, while 0x80000000 (2
    // GiB) is attempted and inflates normally.
    ZipMember tooBig = Deflated("big.jpg", Deflate(page), 0x80000001ull);
    ZipMember twoGiB = Deflated("twogig.jpg", Deflate(page), 0x80000000ull); // a tiny file may declare 2 GiB
    // A bomb that declares no size: 100000 matches of 258 bytes.
    BitWriter bomb;
    bomb.Bits(1, 1);
    bomb.Bits(1, 2);
    bomb.FixedLiterals("z");
    // Each length-258, distance-1 match is 13 bits (an 8-bit length code and a 5-bit distance
    // code). About 160 KB of stream would inflate to 25,800,001 bytes.
    for (int i = 0; i < 100000; ++i) bomb.FixedMatch(258, 1);
    bomb.FixedSymbol(256);
    const std::string bombStream = bomb.Take();
    ZipMember bombZero = Deflated("bomb0.jpg", bombStream, 0);
    ZipMember bombSmall = Deflated("bomb1k.jpg", bombStream, 1000);
    // Damaged part-way: the stream's second half is garbage.
    std::string damagedStream = Deflate(page);
    // Overwrites the second half of a valid stream with 0xFF bytes.
    for (size_t i = damagedStream.size() / 2; i < damagedStream.size(); ++i) damagedStream[i] = char(0xFF);
    ZipMember damaged = Deflated("damaged.jpg", damagedStream, page.size());
    // Sizes that reach past the end of the file.
    ZipMember pastEnd = Deflated("past.jpg", Deflate(page), page.size());
    // BuildZip writes the override only into the central header; the local header keeps the real
    // compressed size.
    pastEnd.overrideCompressed = true;
    pastEnd.compressedSize = 100000;
    ZipMember storedPastEnd = Stored("storedpast.jpg", "short");
    storedPastEnd.overrideCompressed = true;
    // The reader must notice the size runs past the file before reserving memory for it.
    storedPastEnd.compressedSize = 0x7FFFFFFF; // declared almost 2 GiB, never allocated
    ZipMember wrapped = Stored("wrapped.jpg", "data");
    wrapped.zip64 = true;
    wrapped.overrideOffset = true;
    // Through the ZIP64 extra block: adding the local header's size to this offset passes 2^64.
    wrapped.localOffset = 0xFFFFFFFFFFFFFFF0ull;

    // The order must match expects, which is indexed in step.
    const std::vector<ZipMember> members = {encrypted, method12, tooBig, twoGiB, bombZero, bombSmall,
                                            damaged, pastEnd, storedPastEnd, wrapped};
    ZipReader zip;
    // Open succeeds even with every hostile entry listed.
    ASSERT_TRUE(zip.Open(dir.Write(L"hostile.zip", BuildZip(members))));
    ASSERT_EQ(zip.entries.size(), members.size());
    struct Expect {
        const char* what;
        uint64_t maxBytes;
        bool ok;
        std::string out;
    } expects[] = {
        {"encrypted entry", UINT64_MAX, false, ""},
        {"method 12", UINT64_MAX, false, ""},
        {"0x80000001 bytes declared", UINT64_MAX, false, ""},
        {"exactly 2 GiB declared in a tiny file is attempted", UINT64_MAX, true, page},
        {"bomb declaring size 0 under the caller's limit", 1 << 20, true, std::string(1 << 20, 'z')},
        {"bomb declaring 1000 bytes", UINT64_MAX, true, std::string(1000, 'z')},
        {"damaged part-way gives the bytes before the damage", UINT64_MAX, true, "*prefix"},
        {"compressed bytes past the end of the file", UINT64_MAX, false, ""},
        {"stored size past the end of the file", UINT64_MAX, false, ""},
        {"local header offset that wraps", UINT64_MAX, false, ""},
    };
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(expects[i].what);
        // Starts non-empty, so the expected empty output proves each failing extraction clears
        // out.
        std::string out = "old";
        EXPECT_EQ(zip.ExtractEntry(zip.entries[i], out, expects[i].maxBytes), expects[i].ok);
        // Marks the damaged entry: only a non-empty, shorter output with the right first 20 bytes
        // is required.
        if (expects[i].out == "*prefix") {
            EXPECT_GT(out.size(), 0u);
            EXPECT_LT(out.size(), page.size());
            EXPECT_EQ(out.substr(0, 20), page.substr(0, 20));
        } else {
            EXPECT_TRUE(out == expects[i].out) << out.size() << " bytes";
        }
    }
}

// 65536 entries is one more than the end record's 16-bit count can hold, so the ZIP64 records must
// be read.
TEST(ZipReader, ReadsSixtyFiveThousandFiveHundredThirtySixEntries) {
    testutil::TempDir dir(L"zip");
    std::vector<ZipMember> members;
    members.reserve(65536);
    // Names run from 0.jpg to 65535.jpg, each holding one letter. The last gets 65535 % 26 = 15,
    // the letter p.
    for (int i = 0; i < 65536; ++i) members.push_back(Stored(std::to_string(i) + ".jpg", std::string(1, char('a' + i % 26))));
    ZipOptions opt;
    opt.zip64End = true; // 65536 does not fit the end record's 16-bit count
    ZipReader zip;
    ASSERT_TRUE(zip.Open(dir.Write(L"many.zip", BuildZip(members, opt))));
    // Checking the last entry's name and contents shows the count did not wrap at 16 bits.
    ASSERT_EQ(zip.entries.size(), 65536u);
    EXPECT_EQ(zip.entries[65535].name, L"65535.jpg");
    std::string out;
    EXPECT_TRUE(zip.ExtractEntry(zip.entries[65535], out, UINT64_MAX));
    EXPECT_EQ(out, std::string(1, char('a' + 65535 % 26)));
}

// The archive is 38 bytes of local record, a 51-byte central header and a 22-byte end record, 111
// bytes in all.
TEST(ZipReader, ReadAtStaysInsideTheFile) {
    testutil::TempDir dir(L"zip");
    ZipReader zip;
    ASSERT_TRUE(zip.Open(dir.Write(L"small.zip", BuildZip({Stored("a.txt", "abc")}))));
    char buf[8];
    // Offset 0 holds the local header signature.
    EXPECT_TRUE(zip.ReadAt(0, buf, 4));
    EXPECT_EQ(std::string(buf, 4), std::string("\x50\x4B\x03\x04", 4));
    // A negative offset is refused.
    EXPECT_FALSE(zip.ReadAt(-1, buf, 1));
    // One byte past the end is refused, but a read ending exactly at the end is allowed.
    EXPECT_FALSE(zip.ReadAt(zip.fileSize - 3, buf, 4));
    EXPECT_TRUE(zip.ReadAt(zip.fileSize - 4, buf, 4));
    // An offset near INT64_MAX whose end overflows is refused.
    EXPECT_FALSE(zip.ReadAt(INT64_MAX, buf, 8));
}

TEST(ZipReader, EntriesThatShareOrOverlapALocalRecordAreRefused) {
    testutil::TempDir dir(L"zip");
    // A local record hidden inside the data of a.txt, and central entries pointing at a.txt's record and at the
    // hidden one: each record belongs to the first entry at its offset and only that entry extracts.
    std::string hidden;
    Put32(hidden, 0x04034B50);
    hidden += std::string(22, '\0');
    Put16(hidden, 5);
    Put16(hidden, 0);
    hidden += "c.txt";
    const std::string prefix = "outer ";
    // a.txt's own record is 30 + 5 = 35 bytes, so its data starts at 35. The hidden header follows
    // the 6-byte prefix, at 41.
    ZipMember a = Stored("a.txt", prefix + hidden + "inner");
    // Same data and offset 0, so this entry names a.txt's record.
    ZipMember shared = Stored("b.txt", a.data);
    shared.overrideOffset = true;
    shared.localOffset = 0;
    ZipMember inside = Stored("c.txt", "inner");
    inside.overrideOffset = true;
    // 30 + 5 + 6 = 41, pointing inside a.txt's data at the hidden header.
    inside.localOffset = 30 + 5 + prefix.size();
    ZipMember own = Stored("d.txt", "own record");
    std::vector<ZipMember> members{a, shared, inside, own};
    // 64 entries in all: a, shared, inside, own and sixty copies of shared.
    for (int i = 0; i < 60; ++i) members.push_back(shared); // sixty more names for a.txt's bytes
    ZipReader zip;
    ASSERT_TRUE(zip.Open(dir.Write(L"overlap.zip", BuildZip(members))));
    ASSERT_EQ(zip.entries.size(), members.size());
    std::string out;
    EXPECT_TRUE(zip.ExtractEntry(zip.entries[0], out, UINT64_MAX));
    EXPECT_EQ(out, a.data);
    EXPECT_TRUE(zip.ExtractEntry(zip.entries[3], out, UINT64_MAX));
    EXPECT_EQ(out, "own record");
    int refused = 0;
    for (size_t i = 0; i < zip.entries.size(); ++i) {
        // Only the first entry at an offset owns its record. Entries 1 and 2, and every copy from
        // 4 on, are flagged as overlapping.
        EXPECT_EQ(zip.entries[i].overlapping, i == 1 || i == 2 || i >= 4) << i;
        // Counts refusals that also leave out empty: 2 + 60 = 62.
        if (!zip.ExtractEntry(zip.entries[i], out, UINT64_MAX) && out.empty()) ++refused;
    }
    EXPECT_EQ(refused, 62);
}
