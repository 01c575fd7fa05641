// Comic archives read by the program itself: page names, tar and zip listing and reading, and
// tar files that lie about their sizes.
#include <gtest/gtest.h>

#include "comic/archive.h"
#include "tests/comic/builders.h"
#include "tests/support/testutil.h"

using builders::TarMember;

namespace {

std::unique_ptr<ComicArchive> OpenBytes(const testutil::TempDir& dir, const std::wstring& name,
                                        const std::string& bytes, std::wstring* error = nullptr) {
    std::wstring e;
    auto a = OpenComicArchive(dir.Write(name, bytes), e);
    if (error) *error = e;
    return a;
}

std::vector<std::wstring> Names(const ComicArchive& a) {
    std::vector<std::wstring> n;
    for (const ComicEntry& e : a.entries) n.push_back(e.name);
    return n;
}

TEST(ComicPageName, Table) {
    struct Case { const wchar_t* name; bool page; } cases[] = {
        {L"Scans/__MACOSX/x.jpg", true}, {L"__MACOSX/x.jpg", false}, {L".hidden.jpg", false},
        {L"dir.jpg/readme", false},       {L"cover", false},          {L"PAGE.JPEG", true},
        {L"a/b/c.webp", true},            {L"x.JxR", true},           {L"a/.x.png", false},
        {L"a/", false},                   {L"x.txt", false},          {L"x.tiff", true},
        {L"x.", false},                   {L"p.avif", true},          {L"p.heic", true},
        {L"__macosx/x.jpg", true},        {L"x.jpe", true},           {L"x.jpgx", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsComicPageName(c.name), c.page) << c.name;
}

TEST(ComicArchiveOpen, SignaturesPickTheReader) {
    testutil::TempDir dir;
    // Six bytes of a RAR signature are not enough for RAR; they are tried as 7z and refused.
    EXPECT_EQ(OpenBytes(dir, L"six.cbr", std::string("Rar!\x1A\x07", 6)), nullptr);
    // A zip head whose directory cannot be read is refused; there is no other reader to try.
    EXPECT_EQ(OpenBytes(dir, L"bad.cbz", std::string("PK\x03\x04", 4) + std::string(600, 'x')), nullptr);
    EXPECT_EQ(OpenBytes(dir, L"short.cbt", "abc"), nullptr);
    EXPECT_EQ(OpenBytes(dir, L"none.cbt", std::string(1000, 'q')), nullptr);
    std::wstring e;
    EXPECT_EQ(OpenComicArchive(dir.File(L"missing.cbz"), e), nullptr);
    EXPECT_TRUE(e.empty());

    auto zip = OpenBytes(dir, L"a.cbz", builders::Zip({{"notes.txt", "hi"}, {"p/1.png", "PNGDATA"}}));
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip->typeLabel, L"CBZ");
    // Every zip entry is listed, so that indices stay those of the zip reader.
    ASSERT_EQ(Names(*zip), (std::vector<std::wstring>{L"notes.txt", L"p/1.png"}));
    std::string out;
    ASSERT_TRUE(zip->ReadEntry(1, out, kReadWhole));
    EXPECT_EQ(out, "PNGDATA");
    ASSERT_TRUE(zip->ReadEntry(1, out, 3));
    EXPECT_EQ(out, "PNG");
    EXPECT_FALSE(zip->ReadEntry(2, out, kReadWhole));
}

TEST(ComicTar, ListsPagesWithOffsetsSizesAndNames) {
    testutil::TempDir dir;
    std::string d1000(1000, 'a'), d5(5, 'b');
    std::string longName = std::string(150, 'n') + "/page.png";
    auto tar = builders::Tar({
        {"a.png", d1000, '0', "00000001750"}, // octal 1000: the next header is 512 + 1024 bytes on
        {"dir/", "", '5'},
        {"././@LongLink", longName + std::string("\0junk", 5), 'L'},
        {"short.png", d5, '0'},
        {"notes.txt", "x", '0'},
        {"b.gif", "GIF", '\0'},
        {"link.png", "", '2'},
    });
    auto a = OpenBytes(dir, L"t.cbt", tar);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->typeLabel, L"CBT");
    ASSERT_EQ(Names(*a), (std::vector<std::wstring>{L"a.png", std::wstring(150, L'n') + L"/page.png", L"b.gif"}));
    EXPECT_EQ(a->entries[0].size, 1000u);
    std::string out;
    ASSERT_TRUE(a->ReadEntry(0, out, kReadWhole));
    EXPECT_EQ(out, d1000);
    ASSERT_TRUE(a->ReadEntry(1, out, kReadWhole));
    EXPECT_EQ(out, d5);
    ASSERT_TRUE(a->ReadEntry(2, out, 2));
    EXPECT_EQ(out, "GI");
    EXPECT_FALSE(a->ReadEntry(3, out, kReadWhole));
}

TEST(ComicTar, UstarPrefixAndUtf8NamesAndBackslashes) {
    testutil::TempDir dir;
    TarMember m{"x.png", "1"};
    std::string h = builders::TarHeader(m);
    std::memcpy(&h[345], "folder", 6);
    std::string tar = h + std::string(1, '1') + std::string(511, '\0');
    tar += builders::Tar({{"sub\\\xC3\xA9t\xC3\xA9.jpg", "2"}});
    auto a = OpenBytes(dir, L"p.cbt", tar);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Names(*a), (std::vector<std::wstring>{L"folder/x.png", L"sub/\u00e9t\u00e9.jpg"}));
}

// Sizes that lie: the scan ends at the first member whose data would leave the file, the pages before
// it stay, and nothing is allocated from the lie.
TEST(ComicTar, HostileSizesEndTheScan) {
    testutil::TempDir dir;
    std::string base256(12, '\0');
    base256[0] = char(0x80);
    for (int i = 4; i < 12; ++i) base256[i] = char(0xFF); // 2^64 - 1: would wrap the next offset
    std::string wrapTo(12, '\0');
    wrapTo[0] = char(0x80);
    // A size that rounds the next header back to offset 0 if the sum wrapped.
    for (int i = 4; i < 12; ++i) wrapTo[i] = char(0xFF);
    wrapTo[11] = char(0x00);

    struct Case { const char* what; std::vector<TarMember> members; size_t pages; } cases[] = {
        {"base-256 huge", {{"1.png", "a"}, {"2.png", "b", '0', base256}, {"3.png", "c"}}, 1},
        {"base-256 wrap", {{"1.png", "a"}, {"2.png", "b", '0', wrapTo}, {"3.png", "c"}}, 1},
        {"octal past end", {{"1.png", "a"}, {"2.png", "b", '0', "77777777777"}, {"3.png", "c"}}, 1},
        {"first past end", {{"1.png", "a", '0', "00000100000"}, {"3.png", "c"}}, 0},
    };
    for (const Case& c : cases) {
        auto a = OpenBytes(dir, L"h.cbt", builders::Tar(c.members));
        if (c.pages == 0) {
            EXPECT_EQ(a, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(a, nullptr) << c.what;
        EXPECT_EQ(a->entries.size(), c.pages) << c.what;
        std::string out;
        EXPECT_TRUE(a->ReadEntry(0, out, kReadWhole)) << c.what;
        EXPECT_EQ(out, "a") << c.what;
    }
    // A file cut inside a member's data: that member is not listed.
    std::string cut = builders::Tar({{"1.png", "a"}, {"2.png", std::string(3000, 'z')}}, false);
    cut.resize(512 + 512 + 512 + 1000);
    auto a = OpenBytes(dir, L"cut.cbt", cut);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Names(*a), (std::vector<std::wstring>{L"1.png"}));
}

TEST(ComicTar, LongNameRecordsOverTheLimitOrCutFailTheOpen) {
    testutil::TempDir dir;
    EXPECT_EQ(OpenBytes(dir, L"l1.cbt",
                        builders::Tar({{"1.png", "a"}, {"././@LongLink", std::string(0x10001, 'x'), 'L'},
                                       {"2.png", "b"}})),
              nullptr);
    std::string cut = builders::Tar({{"1.png", "a"}, {"././@LongLink", std::string(3000, 'x'), 'L'}}, false);
    cut.resize(cut.size() - 1000);
    EXPECT_EQ(OpenBytes(dir, L"l2.cbt", cut), nullptr);
    // Exactly 64 KiB is allowed.
    auto a = OpenBytes(dir, L"l3.cbt",
                       builders::Tar({{"././@LongLink", std::string(0x10000 - 4, 'x') + ".png", 'L'}, {"2", "b"}}));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->entries[0].name.size(), 0x10000u);
}

} // namespace
