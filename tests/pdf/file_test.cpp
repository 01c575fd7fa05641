// pdf::File on files written byte by byte by the tests: classic tables, cross-reference streams, object streams,
// hybrid files, incremental updates, damaged files that need the rebuild scan, and the small hostile files that
// would loop, hang or exhaust memory without the reader's bounds.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>

#include "pdf/file.h"
#include "pdf_test_util.h"

using pdftest::Describe;
using pdftest::OpenBytes;
using pdftest::PdfWriter;

namespace {

size_t UsedEntries(const pdf::File& f) { return f.xref.Count(); }

std::string RawStream(pdf::File& f, int number)
{
    std::string out;
    pdf::Obj s = f.GetObject(number);
    EXPECT_EQ(s.type, pdf::kStream) << number;
    EXPECT_TRUE(f.ReadRawStream(s, out)) << number;
    return out;
}

// A cross-reference stream without filter listing `rows` (number -> (type, field2, field3)).
std::string XrefStreamBody(const std::map<int, std::array<uint64_t, 3>>& rows, const std::string& extra, int size)
{
    std::string data, index;
    for (const auto& [n, r] : rows) {
        data += PdfWriter::Field(r[0], 1) + PdfWriter::Field(r[1], 4) + PdfWriter::Field(r[2], 2);
        index += std::to_string(n) + " 1 ";
    }
    return "<< /Type /XRef /W [1 4 2] /Size " + std::to_string(size) + " /Index [" + index + "] " + extra +
           " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST(PdfFile, ClassicTable)
{
    PdfWriter w;
    pdftest::WriteBasicBody(w);
    w.ClassicXref("/Size 6 /Root 1 0 R /Info 5 0 R");
    auto o = OpenBytes("classic.pdf", w.data);
    ASSERT_TRUE(o->ok) << o->error;
    pdf::File& f = o->file;
    EXPECT_TRUE(f.catalog.IsDictionary());
    EXPECT_FALSE(f.rebuilt);
    EXPECT_FALSE(f.encrypted);
    EXPECT_TRUE(f.authorised);
    EXPECT_EQ(UsedEntries(f), 5u);
    EXPECT_EQ(Describe(f.GetResolved(f.trailer, "Info")), "<</Title (Basic)>>");
    EXPECT_EQ(RawStream(f, 4), "BT (Hello) Tj ET");
    EXPECT_EQ(f.GetObject(99).type, pdf::kNull);
    EXPECT_EQ(f.GetObject(0).type, pdf::kNull);
    // A copy from the cache shares storage with the cached object.
    EXPECT_EQ(f.GetObject(2).dict.get(), f.GetObject(2).dict.get());
}

TEST(PdfFile, OpenFailures)
{
    std::string error;
    {
        pdf::File f;
        EXPECT_FALSE(f.Open(L"no-such-file-anywhere.pdf", error, L""));
        EXPECT_EQ(error, "open");
    }
    {
        auto o = OpenBytes("small.pdf", "%PDF-1.4\n");
        EXPECT_FALSE(o->ok);
        EXPECT_EQ(o->error, "size");
    }
    {
        auto o = OpenBytes("nopdf.pdf", std::string(2000, 'x') + "%PDF-1.4");
        EXPECT_FALSE(o->ok);
        EXPECT_EQ(o->error, "no PDF");
    }
    {
        auto o = OpenBytes("damaged.pdf", "%PDF-1.4\nnothing but text here, no objects at all\n");
        EXPECT_FALSE(o->ok);
        EXPECT_EQ(o->error, "damaged");
    }
}

TEST(PdfFile, JunkBeforeHeader)
{
    PdfWriter w;
    pdftest::WriteBasicBody(w);
    w.ClassicXref("/Size 6 /Root 1 0 R");
    auto o = OpenBytes("junk.pdf", "0123456789" + w.data);
    ASSERT_TRUE(o->ok);
    EXPECT_EQ(o->file.headerOffset, 10);
    EXPECT_FALSE(o->file.rebuilt);
    EXPECT_EQ(RawStream(o->file, 4), "BT (Hello) Tj ET");
}

TEST(PdfFile, IncrementalUpdateRedefinesAndFrees)
{
    PdfWriter w;
    pdftest::WriteBasicBody(w);
    w.Object(6, "(old six)");
    int64_t first = w.ClassicXref("/Size 7 /Root 1 0 R");
    w.Object(5, "<< /Title (Updated) >>");
    w.offsets.erase(6); // freed by the update
    int64_t second = w.ClassicXref("/Size 7 /Root 1 0 R /Prev " + std::to_string(first), {0, 5, 6});
    auto o = OpenBytes("incremental.pdf", w.data);
    ASSERT_TRUE(o->ok);
    pdf::File& f = o->file;
    EXPECT_FALSE(f.rebuilt);
    EXPECT_EQ(Describe(f.GetObject(5)), "<</Title (Updated)>>");
    EXPECT_EQ(Describe(f.GetObject(6)), "(old six)"); // free entries are not recorded: the older one is found
    EXPECT_EQ(f.trailer.Get("Prev").intValue, first);
    EXPECT_GT(second, first);
}

TEST(PdfFile, SectionChainsAreBounded)
{
    // 70 sections, then the body in a newest one; section i defines object 100 + i at depth 70 - i.
    PdfWriter w;
    int64_t prev = -1;
    for (int i = 0; i < 70; ++i) {
        w.Object(100 + i, std::to_string(i));
        prev = w.ClassicXref("/Size 200" + (prev >= 0 ? " /Prev " + std::to_string(prev) : std::string()), {0, 100 + i});
    }
    pdftest::WriteBasicBody(w);
    w.ClassicXref("/Size 200 /Root 1 0 R /Prev " + std::to_string(prev), {0, 1, 2, 3, 4, 5});
    auto o = OpenBytes("chain70.pdf", w.data);
    ASSERT_TRUE(o->ok);
    EXPECT_FALSE(o->file.rebuilt);
    EXPECT_EQ(o->file.GetObject(169).intValue, 69);
    EXPECT_EQ(o->file.GetObject(106).intValue, 6);      // depth 64
    EXPECT_EQ(o->file.GetObject(105).type, pdf::kNull); // depth 65

    // A section whose /Prev and /XRefStm both point back at the previous one: read once each, not 2^n times.
    PdfWriter x;
    pdftest::WriteBasicBody(x);
    int64_t p = x.ClassicXref("/Size 6 /Root 1 0 R");
    for (int i = 0; i < 40; ++i) {
        std::string back = std::to_string(p);
        p = x.ClassicXref("/Size 6 /Root 1 0 R /Prev " + back + " /XRefStm " + back, {0});
    }
    // ... and a section pointing at itself.
    std::string self = "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 6 /Root 1 0 R /Prev " + std::to_string(p) +
                       " /XRefStm " + std::to_string(x.data.size()) + " >>\n";
    int64_t selfAt = static_cast<int64_t>(x.data.size());
    x.data += self;
    x.StartXref(selfAt);
    auto start = std::chrono::steady_clock::now();
    auto y = OpenBytes("crosslinked.pdf", x.data);
    ASSERT_TRUE(y->ok);
    EXPECT_FALSE(y->file.rebuilt);
    EXPECT_EQ(RawStream(y->file, 4), "BT (Hello) Tj ET");
    EXPECT_LE(y->file.sectionCount, 64);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(PdfFile, CrossReferenceStreamAndObjectStream)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Object stream 3 holds objects 10 and 11; /N says 3 but only 2 pairs are there.
    std::string objs = "<< /In (stream) >> [10 0 R 11]";
    std::string pairs = "10 0 11 19 ";
    w.Stream(3, "/Type /ObjStm /N 3 /First " + std::to_string(pairs.size()), pairs + objs);
    std::map<int, std::array<uint64_t, 3>> rows = {
        {0, {0, 0, 65535}},
        {1, {1, static_cast<uint64_t>(w.offsets[1]), 0}},
        {2, {1, static_cast<uint64_t>(w.offsets[2]), 0}},
        {3, {1, static_cast<uint64_t>(w.offsets[3]), 0}},
        {10, {2, 3, 0}},
        {11, {2, 3, 0}}, // wrong index: found by its number
        {12, {2, 3, 2}}, // no such pair
        {13, {2, 13, 0}}, // an object stream inside itself
    };
    int64_t at = static_cast<int64_t>(w.data.size());
    rows[20] = {1, static_cast<uint64_t>(at), 0};
    w.Object(20, XrefStreamBody(rows, "/Root 1 0 R", 21));
    w.StartXref(at);
    auto o = OpenBytes("xrefstream.pdf", w.data);
    ASSERT_TRUE(o->ok) << o->error;
    pdf::File& f = o->file;
    EXPECT_FALSE(f.rebuilt);
    EXPECT_TRUE(f.trailer.type == pdf::kDict);
    EXPECT_TRUE(f.trailer.Get("Root").type == pdf::kRef);
    EXPECT_EQ(Describe(f.GetObject(10)), "<</In (stream)>>");
    EXPECT_EQ(Describe(f.GetObject(11)), "[10 0 R 11]");
    EXPECT_EQ(f.GetObject(12).type, pdf::kNull);
    EXPECT_EQ(f.GetObject(13).type, pdf::kNull);
    EXPECT_EQ(f.GetObject(3).type, pdf::kStream);
}

TEST(PdfFile, HybridFile)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R /Extra 10 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    std::string pairs = "10 0 ";
    w.Stream(3, "/Type /ObjStm /N 1 /First " + std::to_string(pairs.size()), pairs + "(from the object stream)");
    int64_t stmAt = static_cast<int64_t>(w.data.size());
    w.Object(4, XrefStreamBody({{10, {2, 3, 0}}}, "", 11));
    // The classic table lists 1 to 4 and marks 10 free.
    std::vector<int> numbers = {0, 1, 2, 3, 4, 10};
    w.ClassicXref("/Size 11 /Root 1 0 R /XRefStm " + std::to_string(stmAt), numbers);
    auto o = OpenBytes("hybrid.pdf", w.data);
    ASSERT_TRUE(o->ok);
    EXPECT_FALSE(o->file.rebuilt);
    EXPECT_EQ(Describe(o->file.GetResolved(o->file.catalog, "Extra")), "(from the object stream)");
}

TEST(PdfFile, StreamLengths)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.Stream(3, "", std::string(100, 'b') + "\r", "0"); // /Length 0 with 100 bytes and CR LF before endstream
    w.Stream(4, "", "exact", "5");
    w.Stream(5, "", "negative", "-5");
    w.Stream(6, "", "beyond the end", "99999999999");
    w.Stream(7, "", "huge", "9223372036854775807");
    w.Stream(8, "", "own length", "8 0 R");                     // a /Length that refers to its own stream
    w.Stream(9, "", "ref length", "10 0 R");
    w.Object(10, "10");
    w.Stream(11, "", "wrong", "3");
    w.ClassicXref("/Size 12 /Root 1 0 R");
    auto o = OpenBytes("lengths.pdf", w.data);
    ASSERT_TRUE(o->ok);
    pdf::File& f = o->file;
    EXPECT_EQ(RawStream(f, 3), std::string(100, 'b'));
    EXPECT_EQ(RawStream(f, 4), "exact");
    EXPECT_EQ(RawStream(f, 5), "negative");
    EXPECT_EQ(RawStream(f, 6), "beyond the end");
    EXPECT_EQ(RawStream(f, 7), "huge");
    EXPECT_EQ(RawStream(f, 8), "own length");
    EXPECT_EQ(RawStream(f, 9), "ref length");
    EXPECT_EQ(RawStream(f, 11), "wrong");
}

TEST(PdfFile, ReferenceChainsAndBigObjects)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // 10 references ending in an integer: the chain is cut after 9 lookups.
    for (int i = 10; i < 20; ++i) w.Object(i, std::to_string(i + 1) + " 0 R");
    w.Object(20, "42");
    // 3 references ending in an integer resolve.
    w.Object(30, "31 0 R");
    w.Object(31, "32 0 R");
    w.Object(32, "7");
    // An object larger than the first 16 KiB window.
    std::string big = "[";
    for (int i = 0; i < 20000; ++i) big += std::to_string(i) + " ";
    big += "]";
    w.Object(40, big);
    w.ClassicXref("/Size 41 /Root 1 0 R");
    auto o = OpenBytes("chains.pdf", w.data);
    ASSERT_TRUE(o->ok);
    pdf::File& f = o->file;
    pdf::Obj r = f.Resolve(pdf::MakeRef(10, 0));
    EXPECT_EQ(r.type, pdf::kRef);
    EXPECT_EQ(Describe(f.Resolve(pdf::MakeRef(30, 0))), "7");
    pdf::Obj b = f.GetObject(40);
    EXPECT_EQ(b.Count(), 20000u);
    EXPECT_EQ(b.At(19999).intValue, 19999);
}

// Reads from the disk go through blocks shared by neighbouring objects: objects across block borders, streams,
// an object larger than any block kept and reads in any order give what the bytes in memory give.
TEST(PdfFile, BlockReadsGiveWhatTheBytesHold)
{
    PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    int number = 10;
    std::string filler;
    // Objects of growing size, so that some start just before and end just after each 4 KiB and 64 KiB border.
    while (w.data.size() < 300 * 1024) {
        filler += "xy";
        if (number % 7 == 0)
            w.Stream(number, "", filler.substr(0, 3000 + number));
        else
            w.Object(number, "<< /N " + std::to_string(number) + " /S (" + filler.substr(0, number * 13 % 5000) + ") >>");
        ++number;
    }
    // Larger than any block the reader keeps: read as asked.
    std::string big = "[";
    for (int i = 0; i < 60000; ++i) big += std::to_string(i) + " ";
    w.Object(number, big + "]");
    const int last = number;
    w.ClassicXref("/Size " + std::to_string(last + 1) + " /Root 1 0 R");

    auto disk = OpenBytes("blocks.pdf", w.data);
    ASSERT_TRUE(disk->ok);
    pdf::File memory;
    std::string error;
    ASSERT_TRUE(memory.OpenBytes(w.data, error, L""));
    auto same = [&](pdf::File& f, int n) {
        pdf::Obj a = f.GetObject(n), b = memory.GetObject(n);
        EXPECT_NE(a.type, pdf::kNull) << n;
        EXPECT_EQ(Describe(a), Describe(b)) << n;
        if (a.type == pdf::kStream) {
            std::string ra, rb;
            EXPECT_TRUE(f.ReadRawStream(a, ra));
            EXPECT_TRUE(memory.ReadRawStream(b, rb));
            EXPECT_EQ(ra, rb) << n;
        }
    };
    for (int n = 10; n <= last; ++n) same(disk->file, n);
    auto backwards = OpenBytes("blocks.pdf", w.data);
    ASSERT_TRUE(backwards->ok);
    for (int n = last; n >= 10; --n) same(backwards->file, n);
    EXPECT_EQ(disk->file.GetObject(last).Count(), 60000u);
    // Windows at the end of the file are cut there; a view outlives the next read.
    const pdf::File::ByteView tail = disk->file.View(disk->file.fileSize - 6, 4096);
    EXPECT_EQ(tail.bytes, "%%EOF\n");
    EXPECT_EQ(disk->file.ReadAt(0, 9), "%PDF-1.7\n");
    EXPECT_EQ(tail.bytes, "%%EOF\n");
    EXPECT_TRUE(disk->file.View(disk->file.fileSize, 1).bytes.empty());
    EXPECT_TRUE(disk->file.View(-1, 10).bytes.empty());
}

TEST(PdfFile, HighObjectNumbersCostOnlyTheirEntries)
{
    // A correct file whose catalog is object 100000 (beyond the file's size in bytes).
    {
        PdfWriter w;
        w.data = "%PDF-1.4\n";
        w.Object(100000, "<< /Type /Catalog /Pages 2 0 R >>");
        w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        w.ClassicXref("/Size 100001 /Root 100000 0 R", {0, 2, 100000});
        ASSERT_LT(w.data.size(), 300u);
        auto o = OpenBytes("high-catalog.pdf", w.data);
        ASSERT_TRUE(o->ok) << o->error;
        EXPECT_FALSE(o->file.rebuilt);
        EXPECT_EQ(Describe(o->file.catalog), "<</Type /Catalog /Pages 2 0 R>>");
        EXPECT_EQ(o->file.xref.size(), 100001u);
        EXPECT_EQ(UsedEntries(o->file), 2u);
        EXPECT_LT(o->file.xref.MemoryBytes(), 20000u); // 100,001 slots of 16 bytes would take 1.6 MB
    }

    PdfWriter w;
    pdftest::WriteBasicBody(w);
    int64_t at = w.ClassicXref("/Size 6 /Root 1 0 R");
    // An update that lists object 8,000,000 in a classic table...
    w.data += "xref\n8000000 1\n0000000100 00000 n\r\ntrailer\n<< /Size 8000001 /Root 1 0 R /Prev " +
              std::to_string(at) + " >>\n";
    int64_t second = static_cast<int64_t>(w.data.rfind("xref"));
    // ... a cross-reference stream listing object 8,388,000 and, out of range, 8,388,608.
    int64_t stm = static_cast<int64_t>(w.data.size());
    w.Object(50, XrefStreamBody({{8388000, {1, 10, 0}}, {8388608, {1, 10, 0}}},
                                "/Root 1 0 R /Prev " + std::to_string(second), 8388609));
    w.StartXref(stm);
    auto o = OpenBytes("hugenumbers.pdf", w.data);
    ASSERT_TRUE(o->ok);
    pdf::File& f = o->file;
    EXPECT_FALSE(f.rebuilt);
    EXPECT_EQ(UsedEntries(f), 7u);
    EXPECT_EQ(f.xref[8000000].offset, 100);
    EXPECT_EQ(f.xref[8388000].offset, 10);
    EXPECT_EQ(f.xref[8388608].kind, 0);
    EXPECT_EQ(f.xref.size(), 8388001u);
    EXPECT_LT(f.xref.MemoryBytes(), 20000u); // 8,388,001 slots would take 134 MB
    EXPECT_EQ(f.GetObject(8388000).type, pdf::kNull); // no such object at offset 10
    EXPECT_EQ(RawStream(f, 4), "BT (Hello) Tj ET");

    // Entries listed from the top down, as a table of an update may list them, end up in order all the same.
    pdf::XrefTable t;
    for (int n = 5000; n >= 1; --n) t.Add(n, pdf::XrefEntry{1, 0, 0, n * 10});
    EXPECT_FALSE(t.Add(77, pdf::XrefEntry{1, 0, 0, 1})); // a filled slot is kept
    EXPECT_EQ(t.Count(), 5000u);
    EXPECT_EQ(t.size(), 5001u);
    int64_t expected = 1;
    bool ordered = true;
    t.ForEach([&](int64_t n, const pdf::XrefEntry& e) { ordered = ordered && n == expected++ && e.offset == n * 10; });
    EXPECT_TRUE(ordered);
    EXPECT_EQ(expected, 5001);
}

TEST(PdfFile, TableWindowGrowsWhenTrailerIsCut)
{
    // "trailer" begins three bytes before the end of the first 64 KiB window after "xref".
    PdfWriter w;
    pdftest::WriteBasicBody(w);
    const int64_t at = static_cast<int64_t>(w.data.size());
    std::string table = "xref\n0 6\n0000000000 65535 f\r\n";
    for (int n = 1; n <= 5; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(w.offsets[n]));
        table += line;
    }
    table.append(4 + 65536 - 3 - table.size(), ' ');
    w.data += table + "trailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R >>\n";
    w.StartXref(at);
    ASSERT_EQ(w.data.compare(static_cast<size_t>(at) + 4 + 65536 - 3, 7, "trailer"), 0);
    auto o = OpenBytes("cut-trailer.pdf", w.data);
    ASSERT_TRUE(o->ok);
    EXPECT_FALSE(o->file.rebuilt);
    EXPECT_EQ(Describe(o->file.GetResolved(o->file.trailer, "Info")), "<</Title (Basic)>>");
}

// A Flate-compressed cross-reference stream object listing `rows`, with extra dictionary entries.
std::string FlateXrefStream(const std::map<int, std::array<uint64_t, 3>>& rows, const std::string& extra,
                            const std::string& prefix = "", const std::string& suffix = "")
{
    std::string data = prefix, index;
    for (const auto& [n, r] : rows) {
        data += PdfWriter::Field(r[0], 1) + PdfWriter::Field(r[1], 4) + PdfWriter::Field(r[2], 2);
        index += std::to_string(n) + " 1 ";
    }
    std::string z = pdftest::Deflate(data + suffix);
    return "<< /Type /XRef /W [1 4 2] /Index [" + index + "] /Filter /FlateDecode " + extra + " /Length " +
           std::to_string(z.size()) + " >>\nstream\n" + z + "\nendstream";
}

TEST(PdfFile, HostileFilesCostWhatTheirBytesHold)
{
    pdf::ReaderCounters& counters = pdf::Counters();
    {
        // Twenty chained cross-reference streams whose predictor declares rows of 64 MiB: each holds one short
        // row, and only its bytes are walked.
        PdfWriter w;
        pdftest::WriteBasicBody(w);
        const std::string parms = "/DecodeParms << /Predictor 12 /Columns 1048576 /Colors 32 /BitsPerComponent 16 >>";
        int64_t prev = -1;
        for (int k = 0; k < 20; ++k) {
            std::map<int, std::array<uint64_t, 3>> rows = {{100 + k, {1, static_cast<uint64_t>(w.offsets[4]), 0}}};
            if (k == 19)
                for (int n = 1; n <= 5; ++n) rows[n] = {1, static_cast<uint64_t>(w.offsets[n]), 0};
            std::string extra = parms + " /Size 200 /Root 1 0 R" + (prev >= 0 ? " /Prev " + std::to_string(prev) : "");
            prev = static_cast<int64_t>(w.data.size());
            w.Object(50 + k, FlateXrefStream(rows, extra, std::string(1, '\0')));
        }
        w.StartXref(prev);
        const int64_t walked = counters.predictorBytes;
        auto o = OpenBytes("predictor-chain.pdf", w.data);
        ASSERT_TRUE(o->ok);
        EXPECT_FALSE(o->file.rebuilt);
        EXPECT_EQ(UsedEntries(o->file), 25u);
        EXPECT_EQ(RawStream(o->file, 4), "BT (Hello) Tj ET");
        EXPECT_EQ(o->file.xref[100].offset, w.offsets[4]);
        EXPECT_LT(counters.predictorBytes - walked, 1000); // declared rows: 20 x 64 MiB
    }
    {
        // A cross-reference stream for 6 objects followed by 32 MiB of zeros: decoded no further than the table.
        PdfWriter w;
        pdftest::WriteBasicBody(w);
        std::map<int, std::array<uint64_t, 3>> rows;
        for (int n = 1; n <= 5; ++n) rows[n] = {1, static_cast<uint64_t>(w.offsets[n]), 0};
        const int64_t at = static_cast<int64_t>(w.data.size());
        w.Object(6, FlateXrefStream(rows, "/Size 7 /Root 1 0 R", "", std::string(32 << 20, '\0')));
        w.StartXref(at);
        ASSERT_LT(w.data.size(), 300000u);
        counters.xrefStreamPeak = 0;
        auto o = OpenBytes("xref-bomb.pdf", w.data);
        ASSERT_TRUE(o->ok);
        EXPECT_FALSE(o->file.rebuilt);
        EXPECT_EQ(UsedEntries(o->file), 5u);
        EXPECT_LT(counters.xrefStreamPeak, 64u << 10);
    }
    {
        // An object stream whose /Length is object 7, kept inside the stream itself and followed by 33 MiB of
        // blanks: decoded once, and object 7 then holds the right length.
        PdfWriter w;
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R /Six 6 0 R >>");
        w.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        const std::string pairs = "6 0 7 10 ";
        std::string z;
        std::string length = "0";
        for (int round = 0; round < 8; ++round) {
            z = pdftest::Deflate(pairs + "(six)     " + length + std::string(33 << 20, ' '));
            if (std::to_string(z.size()) == length) break;
            length = std::to_string(z.size());
        }
        ASSERT_EQ(std::to_string(z.size()), length);
        w.Object(5, "<< /Type /ObjStm /N 2 /First " + std::to_string(pairs.size()) +
                        " /Filter /FlateDecode /Length 7 0 R >>\nstream\n" + z + "\nendstream");
        const int64_t at = static_cast<int64_t>(w.data.size());
        w.Object(8, XrefStreamBody({{1, {1, static_cast<uint64_t>(w.offsets[1]), 0}},
                                    {2, {1, static_cast<uint64_t>(w.offsets[2]), 0}},
                                    {5, {1, static_cast<uint64_t>(w.offsets[5]), 0}},
                                    {6, {2, 5, 0}},
                                    {7, {2, 5, 1}}},
                                   "/Root 1 0 R", 9));
        w.StartXref(at);
        const int64_t decodes = counters.objectStreamDecodes;
        auto o = OpenBytes("length-inside.pdf", w.data);
        ASSERT_TRUE(o->ok);
        EXPECT_EQ(Describe(o->file.GetResolved(o->file.catalog, "Six")), "(six)");
        EXPECT_EQ(o->file.GetObject(7).intValue, static_cast<int64_t>(z.size()));
        EXPECT_EQ(counters.objectStreamDecodes - decodes, 1); // one per level of re-entry before
    }
    {
        // 300 page objects dealt round-robin over three object streams of 17 MiB each (a 17 MiB string fills
        // each): each stream is decoded once although two of them overflow the cache of decoded streams.
        PdfWriter w;
        w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        std::string kids;
        for (int k = 0; k < 300; ++k) kids += std::to_string(100 + k) + " 0 R ";
        w.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count 300 >>");
        std::map<int, std::array<uint64_t, 3>> rows = {{1, {1, static_cast<uint64_t>(w.offsets[1]), 0}},
                                                       {2, {1, static_cast<uint64_t>(w.offsets[2]), 0}}};
        for (int s = 0; s < 3; ++s) {
            std::string pairs, objects;
            int i = 0;
            for (int k = s; k < 300; k += 3, ++i) {
                pairs += std::to_string(100 + k) + " " + std::to_string(objects.size()) + " ";
                objects += "<< /Type /Page /Parent 2 0 R /N " + std::to_string(k) + " >> ";
                rows[100 + k] = {2, static_cast<uint64_t>(10 + s), static_cast<uint64_t>(i)};
            }
            pairs += std::to_string(20 + s) + " " + std::to_string(objects.size()) + " ";
            rows[20 + s] = {2, static_cast<uint64_t>(10 + s), static_cast<uint64_t>(i)};
            objects += "(" + std::string(17 << 20, 'x') + ")";
            std::string z = pdftest::Deflate(pairs + objects);
            w.Stream(10 + s, "/Type /ObjStm /N " + std::to_string(i + 1) + " /First " + std::to_string(pairs.size()) +
                                 " /Filter /FlateDecode", z);
            rows[10 + s] = {1, static_cast<uint64_t>(w.offsets[10 + s]), 0};
        }
        const int64_t at = static_cast<int64_t>(w.data.size());
        w.Object(30, XrefStreamBody(rows, "/Root 1 0 R", 400));
        w.StartXref(at);
        const int64_t decodes = counters.objectStreamDecodes;
        auto o = OpenBytes("round-robin.pdf", w.data);
        ASSERT_TRUE(o->ok);
        pdf::Obj kidsArray = o->file.GetResolved(o->file.GetResolved(o->file.catalog, "Pages"), "Kids");
        ASSERT_EQ(kidsArray.Count(), 300u);
        int right = 0;
        for (size_t k = 0; k < 300; ++k) right += o->file.Resolve(kidsArray.At(k)).Get("N").intValue == static_cast<int64_t>(k);
        EXPECT_EQ(right, 300);
        EXPECT_EQ(o->file.GetObject(21).text.size(), 17u << 20);
        EXPECT_EQ(counters.objectStreamDecodes - decodes, 3); // one per page before
    }
}

TEST(PdfFile, RebuildRecoversDamagedFiles)
{
    PdfWriter w;
    pdftest::WriteBasicBody(w);
    w.ClassicXref("/Size 6 /Root 1 0 R /Info 5 0 R");
    const std::string good = w.data;

    struct Damage {
        const char* name;
        std::string bytes;
    };
    std::string noStartxref = good.substr(0, good.rfind("startxref"));
    std::string shifted = good;
    shifted.insert(good.find("1 0 obj"), std::string(3000, ' ')); // every offset off by 3000
    std::string truncated = good.substr(0, good.find("xref"));    // table and trailer cut off
    std::string badEntry = good;
    badEntry.replace(badEntry.find(" n\r\n", badEntry.find("xref")) - 16, 1, "x");
    std::string midTable = good;
    {
        size_t x = midTable.find("xref");
        size_t s = midTable.rfind("startxref");
        midTable.replace(s, std::string::npos, "startxref\n" + std::to_string(x + 12) + "\n%%EOF\n");
    }
    const Damage cases[] = {
        {"nostartxref.pdf", noStartxref},
        {"shifted.pdf", shifted},
        {"truncated.pdf", truncated},
        {"badentry.pdf", badEntry},
        {"midtable.pdf", midTable},
    };
    for (const Damage& d : cases) {
        auto o = OpenBytes(d.name, d.bytes);
        ASSERT_TRUE(o->ok) << d.name;
        EXPECT_TRUE(o->file.rebuilt) << d.name;
        EXPECT_TRUE(o->file.catalog.IsDictionary()) << d.name;
        EXPECT_EQ(RawStream(o->file, 4), "BT (Hello) Tj ET") << d.name;
    }
    // Without a trailer the catalog is found by its /Type and given a made-up trailer.
    auto t = OpenBytes("truncated2.pdf", truncated);
    EXPECT_EQ(Describe(t->file.trailer), "<</Root 1 0 R>>");
}

TEST(PdfFile, RebuildScanRules)
{
    // Objects defined twice take the last definition; "0obj" without a blank is taken, "12obj" is not.
    std::string text = "%PDF-1.4\n"
                       "1 0 obj << /Type /Catalog /Pages 2 0 R /V 1 >> endobj\n"
                       "2 0obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                       "3obj (no generation) endobj\n"
                       "1 0 obj << /Type /Catalog /Pages 2 0 R /V 2 >> endobj\n"
                       "123456789 0 obj (nine digits) endobj\n"
                       "8388608 0 obj (too big) endobj\n";
    auto o = OpenBytes("scan.pdf", text);
    ASSERT_TRUE(o->ok);
    pdf::File& f = o->file;
    EXPECT_TRUE(f.rebuilt);
    EXPECT_EQ(f.catalog.Get("V").intValue, 2);
    EXPECT_EQ(Describe(f.GetObject(2).Get("Type")), "/Pages");
    EXPECT_EQ(f.GetObject(3).type, pdf::kNull);
    EXPECT_LT(f.xref.size(), 100u);

    // Everything damaged: the trailer is taken from a cross-reference stream's dictionary, "/XRefStm" does not
    // mark one; objects inside an object stream are found.
    std::string pairs = "10 0 ";
    std::string body = "%PDF-1.5\n"
                       "1 0 obj << /Type /Catalog /Pages 2 0 R /Extra 10 0 R >> endobj\n"
                       "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                       "3 0 obj << /Type /ObjStm /N 1 /First 5 /Length 17 >>\nstream\n" + pairs + "(in the stream)\nendstream endobj\n"
                       "5 0 obj << /Type /XRef /Root 1 0 R /Size 6 /W [1 1 1] /Length 0 >>\nstream\n\nendstream endobj\n"
                       "6 0 obj << /XRefStm 0 /Root 2 0 R >> endobj\n";
    auto x = OpenBytes("scan2.pdf", body);
    ASSERT_TRUE(x->ok);
    EXPECT_TRUE(x->file.rebuilt);
    EXPECT_EQ(x->file.trailer.Get("Size").intValue, 6);
    EXPECT_EQ(Describe(x->file.GetResolved(x->file.catalog, "Extra")), "(in the stream)");
}

TEST(PdfFile, RebuildIsBoundedOnHostileScans)
{
    // Two MiB of "trailer" keywords and no catalog: only the newest few are tried, so the open fails quickly.
    std::string text = "%PDF-1.4\n1 0 obj (x) endobj\n";
    while (text.size() < 2 * 1024 * 1024) text += "trailer ";
    auto start = std::chrono::steady_clock::now();
    auto o = OpenBytes("trailers.pdf", text);
    EXPECT_FALSE(o->ok);
    EXPECT_EQ(o->error, "damaged");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    // An object whose numbers straddle a 1 MiB window start is not taken; one ending just past it is.
    std::string big = "%PDF-1.4\n";
    big.resize(1024 * 1024 - 3, ' ');
    big += "7 0 obj (straddles) endobj\n";
    big += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj 2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    std::string near = big;
    near.resize(2 * 1024 * 1024 - 10, ' ');
    near += "8 0 obj (near the end of a window) endobj\n";
    auto b = OpenBytes("windows.pdf", near);
    ASSERT_TRUE(b->ok);
    EXPECT_EQ(Describe(b->file.GetObject(8)), "(near the end of a window)");
    EXPECT_EQ(b->file.GetObject(7).type, pdf::kNull);

    // "12345 0 obj" cut after "12" by a window start is not read as object 345.
    std::string cut = "%PDF-1.4\n345 0 obj (three four five) endobj\n"
                      "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj 2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    cut.resize(1024 * 1024 - 2, ' ');
    cut += "12345 0 obj (twelve thousand) endobj\n";
    auto c = OpenBytes("cut.pdf", cut);
    ASSERT_TRUE(c->ok);
    EXPECT_EQ(Describe(c->file.GetObject(345)), "(three four five)");
    EXPECT_EQ(c->file.GetObject(12345).type, pdf::kNull);
}

} // namespace
