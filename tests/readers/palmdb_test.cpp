// The PalmDB/MOBI record layer over databases built in memory.
#include "readers/palmdb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "tests/readers/palmdb_build.h"
#include "tests/support/testutil.h"

using namespace palmbuild;

namespace {

std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(char(b));
    return s;
}

} // namespace

TEST(PalmDatabase, OpenRefusesShortFilesAndEmptyLists) {
    PalmDatabase db;
    EXPECT_FALSE(OpenMemory(db, std::string(85, 'x')));
    std::string noRecords(86, '\0');
    EXPECT_FALSE(OpenMemory(db, noRecords)) << "86 bytes with a record count of 0";
    std::string cutList = Database({std::string(100, 'a')});
    Put16(cutList, 76, 2000); // a record list longer than the file
    EXPECT_FALSE(OpenMemory(db, cutList));
}

TEST(PalmDatabase, NameTypeAndRecords) {
    PalmDatabase db;
    ASSERT_TRUE(OpenMemory(db, Database({"first", "second", "third"}, "ABCD" + std::string(28, ' '), "TEXtREAd")));
    EXPECT_EQ(db.name, "ABCD");
    EXPECT_EQ(db.typeCreator, "TEXtREAd");
    EXPECT_EQ(db.RecordCount(), 3);
    EXPECT_EQ(db.ReadRecord(0), "first");
    EXPECT_EQ(db.ReadRecord(2), "third");
    EXPECT_EQ(db.ReadRecord(3), "");
    EXPECT_EQ(db.ReadRecord(-1), "");
    EXPECT_EQ(db.ReadAt(db.fileSize - 2, 100), "rd");
    EXPECT_EQ(db.ReadAt(db.fileSize, 1), "");

    std::string bytes = Database({"first", "second", "third"}, std::string("name\0junk", 9));
    Put32(bytes, 78 + 8, 20); // record 1 starts before record 0
    ASSERT_TRUE(OpenMemory(db, bytes));
    EXPECT_EQ(db.name, "name");
    EXPECT_EQ(db.ReadRecord(0), "") << "the next record's offset is smaller";
    EXPECT_EQ(db.ReadRecord(2), "third");
}

TEST(PalmDatabase, OpensAFileThroughItsOwnHandle) {
    testutil::TempDir dir;
    const std::wstring path = dir.Write(L"b.pdb", Database({"one", "two"}));
    PalmDatabase db;
    ASSERT_TRUE(db.Open(path));
    EXPECT_EQ(db.ReadRecord(1), "two");
    // Others may delete the file while it is open.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    db.Close();
    EXPECT_EQ(db.ReadRecord(1), "");
    EXPECT_FALSE(db.Open(dir.File(L"missing.pdb")));
}

TEST(MobiHeader, PalmDocFieldsAndDefaults) {
    MobiHeader h;
    EXPECT_FALSE(ParseMobiHeader(std::string(15, '\0'), 0, h));
    Record0 r;
    r.compression = 2;
    r.textLength = 12345;
    r.textRecords = 7;
    r.encryption = 2;
    ASSERT_TRUE(ParseMobiHeader(r.Bytes(), 3, h));
    EXPECT_EQ(h.baseRecord, 3);
    EXPECT_EQ(h.compression, 2);
    EXPECT_EQ(h.textLength, 12345u);
    EXPECT_EQ(h.textRecordCount, 7);
    EXPECT_EQ(h.encryption, 2);
    EXPECT_EQ(h.codePage, 1252);
    EXPECT_EQ(h.version, 6);
    EXPECT_EQ(h.firstImageRecord, -1);
    EXPECT_EQ(h.ncxIndexRecord, -1);
    EXPECT_EQ(h.fdstRecord, -1);
}

TEST(MobiHeader, EncodingAndConditionalFields) {
    struct Case {
        uint32_t encoding, version, length;
        int codePage, ncx, fragment, fdst, flags;
    } cases[] = {
        {65001, 8, 264, 65001, 9, 11, 13, 3},
        {1252, 8, 248, 1252, 9, 11, 13, 3},
        {0, 6, 232, 1252, 9, -1, -1, 3},  // no KF8 fields below version 8
        {12, 8, 240, 1252, 9, -1, -1, 3}, // nor below a length of 248
        {65001, 6, 228, 65001, -1, -1, -1, 3},
        {65001, 6, 200, 65001, -1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        Record0 r;
        r.mobiLength = c.length;
        r.encoding = c.encoding;
        r.version = c.version;
        r.fields = {{240, 3}, {244, 9}, {248, 11}, {252, 12}, {192, 13}, {108, 40}, {112, 5}, {116, 3}};
        MobiHeader h;
        ASSERT_TRUE(ParseMobiHeader(r.Bytes(), 0, h));
        SCOPED_TRACE(c.length);
        EXPECT_EQ(h.codePage, c.codePage);
        EXPECT_EQ(h.ncxIndexRecord, c.ncx);
        EXPECT_EQ(h.fragmentIndexRecord, c.fragment);
        EXPECT_EQ(h.skeletonIndexRecord, c.fragment == -1 ? -1 : 12);
        EXPECT_EQ(h.fdstRecord, c.fdst);
        EXPECT_EQ(h.extraRecordDataFlags, c.flags);
        EXPECT_EQ(h.firstImageRecord, 40);
        EXPECT_EQ(h.huffRecord, 5u);
        EXPECT_EQ(h.huffRecordCount, 3u);
    }
}

TEST(MobiHeader, ExthRecordsAndFullName) {
    Record0 r;
    r.mobiLength = 232;
    r.exth = {{100, "Alice"}, {503, "Long Title"}, {100, "Bob"}, {201, Bytes({0, 0, 1, 2})}, {202, "ab"}};
    r.fullName = "Full \xC3\xA9";
    MobiHeader h;
    ASSERT_TRUE(ParseMobiHeader(r.Bytes(), 0, h));
    ASSERT_EQ(h.exth[100].size(), 2u);
    EXPECT_EQ(h.exth[100][0], "Alice");
    EXPECT_EQ(h.exth[100][1], "Bob");
    EXPECT_EQ(h.ExthString(100), L"Alice");
    EXPECT_EQ(h.ExthString(503), L"Long Title");
    EXPECT_EQ(h.ExthNumber(201), 0x102u);
    EXPECT_EQ(h.ExthNumber(202), 0xFFFFFFFFu) << "fewer than 4 bytes";
    EXPECT_EQ(h.ExthNumber(999), 0xFFFFFFFFu);
    EXPECT_EQ(h.fullName, L"Full \u00e9");

    // Without bit 6 of the flags, or without "EXTH" at its place, there are no EXTH records.
    std::string bytes = r.Bytes();
    Put32(bytes, 128, 0);
    MobiHeader none;
    ASSERT_TRUE(ParseMobiHeader(bytes, 0, none));
    EXPECT_TRUE(none.exth.empty());
    bytes = r.Bytes();
    bytes[16 + 232] = 'X';
    ASSERT_TRUE(ParseMobiHeader(bytes, 0, none));
    EXPECT_TRUE(none.exth.empty());

    // A huge count and a record running past the end stop the walk with what was read.
    bytes = r.Bytes();
    Put32(bytes, 16 + 232 + 8, 0xFFFFFFFF);
    Put32(bytes, 16 + 232 + 12 + 8 + 5 + 4, 0x7FFFFFF0); // the second record's length
    MobiHeader cut;
    ASSERT_TRUE(ParseMobiHeader(bytes, 0, cut));
    EXPECT_EQ(cut.exth.size(), 1u);
    EXPECT_EQ(cut.exth[100].size(), 1u);
}

TEST(PalmDoc, DecompressionTable) {
    struct Case {
        std::string prior, in, out;
    } cases[] = {
        {"", Bytes({0x41, 0x80, 0x09}), "AAAAA"}, // distance 1, length 4: the copy overlaps itself
        {"", Bytes({0xC1}), " A"},
        {"", Bytes({0x03, 0x80, 0x81, 0x82, 0x00}), Bytes({0x80, 0x81, 0x82, 0x00})},
        {"", Bytes({0x05, 'a', 'b'}), "ab"}, // a literal run cut by the record's end
        {"x", Bytes({0x80}), "x"},           // a lone pair byte at the end adds nothing
        {"", Bytes({'a', 0x80, 0x50, 'b'}), "ab"}, // distance 10 beyond the text: nothing, then on
        {"hello", Bytes({0x80, 0x28}), "hellohel"}, // back references reach into earlier records
        // Distance 9, length 10: the copy's last byte is its own first.
        {"0123456789", Bytes({0x80, 0x4F}), "0123456789" "1234567891"},
        {"ABCDEFGHIJKLMNOP", Bytes({0x80, 0x87}), "ABCDEFGHIJKLMNOP" "ABCDEFGHIJ"}, // distance 16, length 10
        {"", Bytes({0x03, 'x', 'y', 'z', 'a', 'b', 'c', 'd', 'e', 'f'}), "xyzabcdef"},
        {"", Bytes({0x08, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}), "abcdefghi"},
    };
    for (const Case& c : cases) {
        std::string text = c.prior;
        DecompressPalmDoc(c.in, text);
        EXPECT_EQ(text, c.out);
        // The form whose text runs ahead of its length: with room reserved, and without.
        for (size_t reserve : {size_t(0), size_t(4096)}) {
            std::string ahead = c.prior;
            ahead.reserve(reserve);
            const size_t length = DecompressPalmDoc(c.in, ahead, c.prior.size());
            ASSERT_GE(ahead.size(), length);
            ahead.resize(length);
            EXPECT_EQ(ahead, c.out) << reserve;
        }
    }
}

TEST(PalmDoc, TrailingEntries) {
    struct Case {
        std::string in;
        uint16_t flags;
        std::string out;
    } cases[] = {
        {Bytes({'A', 'B', 'C', 'D', 'E', 0x01, 0x7A, 0x82}), 3, "ABCD"},
        {"ABCD" + Bytes({0x81}), 2, "ABCD"}, // the size counts its own byte
        {"ABCD" + Bytes({0x85}), 2, ""},      // the entry swallows the record
        {"ABCD" + Bytes({0x85}), 6, ""},      // and the next bit strips it whole
        {"ABC" + Bytes({0x02}), 1, "A"},      // multibyte: (2 & 3) + 1 bytes
        {"ABC", 0, "ABC"},
        {Bytes({0x02, 0x00}), 2, ""}, // a size read back to the record start: 256
    };
    for (const Case& c : cases) {
        std::string rec = c.in;
        StripTrailingEntries(rec, c.flags);
        EXPECT_EQ(rec, c.out) << int(c.flags);
    }
}

namespace {

// A HUFF record whose code gives every byte 8 bits: byte c selects phrase 255 - c.
std::string HuffRecord() {
    std::string r = "HUFF";
    Put32(r, 8, 24);
    Put32(r, 12, 24 + 1024);
    r.resize(24, '\0');
    for (int i = 0; i < 256; ++i) Add32(r, (255u << 8) | 0x80 | 8);
    for (int length = 1; length <= 32; ++length) {
        Add32(r, 0);
        Add32(r, 0xFFFFFFFF >> (32 - length));
    }
    return r;
}

// A CDIC record of these phrases (bit 15 of the flag: already decoded).
std::string CdicRecord(const std::vector<std::pair<std::string, bool>>& phrases, uint32_t total, uint32_t bits = 8) {
    std::string r = "CDIC";
    Put32(r, 4, 16);
    Put32(r, 8, total);
    Put32(r, 12, bits);
    std::string offsets, data;
    const size_t table = 2 * phrases.size();
    for (const auto& [bytes, decoded] : phrases) {
        Add16(offsets, uint32_t(table + data.size()));
        Add16(data, uint32_t(bytes.size()) | (decoded ? 0x8000 : 0));
        data += bytes;
    }
    return r + offsets + data;
}

// The byte that selects phrase k.
char Sel(int k) { return char(255 - k); }

std::string HuffBook(const std::vector<std::pair<std::string, bool>>& phrases, const std::vector<std::string>& text,
                     const std::string& huff = HuffRecord()) {
    Record0 r0;
    r0.compression = kMobiCompressionHuff;
    r0.textRecords = uint16_t(text.size());
    r0.mobiLength = 232;
    r0.fields = {{112, uint32_t(1 + text.size())}, {116, 2}};
    std::vector<std::string> records{r0.Bytes()};
    records.insert(records.end(), text.begin(), text.end());
    records.push_back(huff);
    records.push_back(CdicRecord(phrases, uint32_t(phrases.size())));
    return Database(records);
}

std::string ReadText(const std::string& book, bool* ok = nullptr) {
    PalmDatabase db;
    MobiHeader h;
    std::string text;
    bool read = OpenMemory(db, book) && ParseMobiHeader(db.ReadRecord(0), 0, h) && ReadMobiText(db, h, text);
    if (ok) *ok = read;
    return text;
}

} // namespace

TEST(HuffCdic, DecodesPhrasesNestedOnceAndSelfReferencesEnd) {
    std::string nested = std::string(1, Sel(0)) + Sel(1) + Sel(0); // "ab" "cd" "ab"
    std::vector<std::pair<std::string, bool>> phrases = {
        {"ab", true}, {"cd", true}, {nested, false}, {std::string(1, Sel(3)) + Sel(0), false}};
    bool ok = false;
    EXPECT_EQ(ReadText(HuffBook(phrases, {std::string(1, Sel(2)) + Sel(1), std::string(1, Sel(2))}), &ok),
              "abcdabcdabcdab");
    EXPECT_TRUE(ok);
    // Phrase 3 holds itself: the piece ends where it is met, the outer text goes on.
    EXPECT_EQ(ReadText(HuffBook(phrases, {std::string(1, Sel(3)) + Sel(1)})), "cd");
    // A code selecting a phrase past the dictionary ends the piece.
    EXPECT_EQ(ReadText(HuffBook(phrases, {std::string(1, Sel(0)) + Sel(9) + Sel(0)})), "ab");
}

// Bytes of a string of '0' and '1', the last byte filled with zeros.
std::string PackBits(const std::string& bits) {
    std::string out((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') out[i / 8] = char(out[i / 8] | (0x80 >> (i % 8)));
    return out;
}

TEST(HuffCdic, CodesOfOneToSixteenBits) {
    // Codes starting with 1 are 1 bit long, with 01 3 bits; codes starting with 00 are found by their length's
    // lowest code: 4 to 12 bits pass (their lowest codes begin with 01), then 13 bits (lowest 0011111111110)
    // and 16 bits (lowest 0). A code of L bits whose value is c selects phrase (highest of L) - c.
    std::string huff = "HUFF";
    Put32(huff, 8, 24);
    Put32(huff, 12, 24 + 1024);
    huff.resize(24, '\0');
    for (uint32_t prefix = 0; prefix < 256; ++prefix)
        Add32(huff, prefix >= 0x80 ? (1u << 8) | 0x80 | 1 : prefix >= 0x40 ? (4u << 8) | 0x80 | 3 : 3);
    for (uint32_t length = 1; length <= 32; ++length) {
        uint32_t lowest = 0, highest = 0;
        if (length == 3) lowest = 2, highest = 4;
        if (length >= 4 && length <= 12) lowest = 1u << (length - 2);
        if (length == 13) lowest = 2046, highest = 2050;
        if (length == 14) lowest = 4092;
        if (length == 15) lowest = 8184;
        if (length == 16) highest = 6;
        Add32(huff, lowest);
        Add32(huff, highest);
    }
    const std::string bits = std::string("1") + "011" + "010" + "0011111111111" + "0011111111110" +
                             "0000000000000001" + "0000000000000000" + "1";
    std::string book = HuffBook({{"a", true}, {"bb", true}, {"ccc", true}, {"dddd", true}, {"e", true},
                                 {"long", true}, {"z", true}},
                                {PackBits(bits), PackBits(bits.substr(0, 20))}, huff);
    EXPECT_EQ(ReadText(book), "abbcccddddelongza" "abbcccdddd");
}

TEST(HuffCdic, RefusedTables) {
    std::vector<std::pair<std::string, bool>> phrases = {{"ab", true}};
    std::string book = HuffBook(phrases, {std::string(1, Sel(0))});
    bool ok = true;
    std::string noHuff = book;
    noHuff.replace(noHuff.find("HUFF"), 4, "HUFX");
    ReadText(noHuff, &ok);
    EXPECT_FALSE(ok);
    std::string zeroLength = book;
    Put32(zeroLength, zeroLength.find("HUFF") + 24 + 4 * 7, 0x80); // code length 0
    ReadText(zeroLength, &ok);
    EXPECT_FALSE(ok);
    std::string noCdic = book;
    Put32(noCdic, noCdic.find("CDIC") + 12, 32); // bits beyond 31
    ReadText(noCdic, &ok);
    EXPECT_FALSE(ok);
}

TEST(HuffCdic, PhraseBombsAndClaimedCountsStayBounded) {
    // Phrase k expands to phrase k+1 written 16 times: 31 levels would give 16^31 bytes.
    std::vector<std::pair<std::string, bool>> phrases;
    for (int k = 0; k < 31; ++k) phrases.push_back({std::string(16, Sel(k + 1)), false});
    phrases.push_back({"x", true});
    const std::string text = ReadText(HuffBook(phrases, {std::string(64, Sel(0))}));
    EXPECT_LE(text.size(), 64 * kHuffMaxPhraseSize);
    EXPECT_GT(text.size(), 0u);
    EXPECT_EQ(text.find_first_not_of('x'), std::string::npos);

    // A CDIC claiming 2^31 phrases of 31 bits adds only what its offsets allow.
    std::string book = HuffBook({{"ab", true}, {"cd", true}}, {std::string(1, Sel(1))});
    const size_t cdic = book.find("CDIC");
    Put32(book, cdic + 8, 0x7FFFFFFF);
    Put32(book, cdic + 12, 31);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadText(book), "cd");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(MobiText, RecordsTrailingEntriesAndLengths) {
    Record0 r0;
    r0.compression = kMobiCompressionPalmDoc;
    r0.textRecords = 3;
    r0.textLength = 0;
    r0.mobiLength = 232;
    r0.fields = {{240, 2}};
    // Record 2 refers back into record 1; record 3 is missing.
    std::string one = "hello" + Bytes({0x81});
    std::string two = Bytes({' ', 0x80, 0x32}) + Bytes({0x81});
    std::string book = Database({r0.Bytes(), one, two});
    EXPECT_EQ(ReadText(book), "hello hello");
    r0.textLength = 7;
    EXPECT_EQ(ReadText(Database({r0.Bytes(), one, two})), "hello h");

    Record0 plain;
    plain.textRecords = 2;
    plain.textLength = 1000; // longer than the text: nothing is cut
    EXPECT_EQ(ReadText(Database({plain.Bytes(), "abc", "def"})), "abcdef");

    bool ok = true;
    plain.compression = 3;
    ReadText(Database({plain.Bytes(), "abc"}), &ok);
    EXPECT_FALSE(ok) << "unknown compression";
    plain.compression = 1;
    plain.textRecords = 5;
    ReadText(Database({plain.Bytes(), "", ""}), &ok);
    EXPECT_FALSE(ok) << "no text at all";
    plain.textLength = 0xFFFFFFFF; // a claimed length reserves no more than the records can give
    EXPECT_EQ(ReadText(Database({plain.Bytes(), "abc"}), &ok), "abc");

    // Records that yield far more than the 4,096 bytes reserved for each: the text grows past its reserve.
    std::string fold = "a";
    for (int k = 0; k < 1000; ++k) fold += Bytes({0x80, 0x0F}); // distance 1, length 10
    Record0 big;
    big.compression = kMobiCompressionPalmDoc;
    big.textRecords = 2;
    EXPECT_EQ(ReadText(Database({big.Bytes(), fold, fold})), std::string(20002, 'a'));
    EXPECT_EQ(ReadText(HuffBook({{std::string(100, 'q'), true}}, {std::string(100, Sel(0)), std::string(1, Sel(0))})),
              std::string(10100, 'q'));
}

TEST(MobiIndex, EntriesTagsAndStrings) {
    // Tag 1: one value, mask 0x01; tag 2: two values per entry, mask 0x06 (a count); end of control byte 1;
    // tag 3: one value under a two-bit mask equal to it (a byte length follows).
    const std::vector<std::vector<uint8_t>> tags = {{1, 1, 0x01, 0}, {2, 2, 0x06, 0}, {0, 0, 0, 1}, {3, 1, 0x03, 0}};
    // Control bytes 0x03 0x03: tag 1 once, tag 2 a count of 1 (two values), tag 3 a byte length, read first.
    std::string e1 = std::string(1, 2) + "AB" + Bytes({0x03, 0x03}) + Vwi(2) + Vwi(7) + Vwi(10) + Vwi(11) +
                     Vwi(300) + Vwi(5);
    std::string e2 = std::string(1, 1) + "C" + Bytes({0x00, 0x00});
    std::string e3 = std::string(1, 9) + "D"; // a name length beyond the entry
    std::string cncx = Vwi(3) + "one" + Vwi(5) + "two\xC3\xA9" + Vwi(90) + "cut";
    std::vector<std::string> records = {"r0", IndexMain(tags, 2, 1, 1), IndexRecord({e1, e2, e3}), cncx};
    PalmDatabase db;
    ASSERT_TRUE(OpenMemory(db, Database(records)));
    std::vector<MobiIndexEntry> entries;
    std::map<uint32_t, std::wstring> strings;
    ASSERT_TRUE(ReadMobiIndex(db, 1, 65001, entries, strings));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "AB");
    EXPECT_EQ(entries[0].tags[1], std::vector<uint32_t>{7});
    EXPECT_EQ(entries[0].tags[2], (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(entries[0].tags[3], (std::vector<uint32_t>{300})) << "byte length 2 covers one number";
    EXPECT_EQ(entries[1].name, "C");
    EXPECT_TRUE(entries[1].tags.empty());
    EXPECT_EQ(entries[2].name, "D");
    ASSERT_EQ(strings.size(), 2u) << "the third string runs past its record";
    EXPECT_EQ(strings[0], L"one");
    EXPECT_EQ(strings[4], L"two\u00e9");

    std::vector<MobiIndexEntry> none;
    EXPECT_FALSE(ReadMobiIndex(db, 0, 65001, none, strings)) << "not an INDX record";
    EXPECT_FALSE(ReadMobiIndex(db, -1, 65001, none, strings));
    records[1] = IndexMain(tags, 2, 10001, 0);
    ASSERT_TRUE(OpenMemory(db, Database(records)));
    EXPECT_FALSE(ReadMobiIndex(db, 1, 65001, none, strings)) << "more than 10000 index records";
}

TEST(MobiIndex, BrokenIndexRecordsAreSkipped) {
    const std::vector<std::vector<uint8_t>> tags = {{1, 1, 0x01, 0}};
    std::string good = IndexRecord({std::string(1, 1) + "A" + Bytes({0x01}) + Vwi(4)});
    std::string badIdxt = good;
    Put32(badIdxt, 24, 0x7FFFFFFF); // entry count whose table passes the record
    PalmDatabase db;
    ASSERT_TRUE(OpenMemory(db, Database({IndexMain(tags, 1, 3, 0), badIdxt, "INDX short", good})));
    std::vector<MobiIndexEntry> entries;
    std::map<uint32_t, std::wstring> strings;
    ASSERT_TRUE(ReadMobiIndex(db, 0, 1252, entries, strings));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].tags[1], std::vector<uint32_t>{4});
}

TEST(PalmDatabase, OversizedRecordsReadAsEmpty) {
    // A virtual file of 65 MiB: record 0 spans more than any real record, record 1 is small.
    std::string head = Database({"x", "y"});
    Put32(head, 78, 100);
    Put32(head, 86, 100 + (65u << 20));
    const int64_t size = 100 + (65 << 20) + 10;
    PalmDatabase db;
    ASSERT_TRUE(db.OpenSource(size, [head](uint64_t offset, void* out, size_t count) {
        std::memset(out, 'z', count);
        if (offset < head.size()) std::memcpy(out, head.data() + offset, std::min(count, size_t(head.size() - offset)));
        return true;
    }));
    EXPECT_EQ(db.ReadRecord(0), "");
    EXPECT_EQ(db.ReadRecord(1), std::string(10, 'z'));
}
