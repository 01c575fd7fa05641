// CBR and CB7 through the host's archive libraries (here: the stand-ins beside the test program),
// the missing-library text, one comic in four containers, and the engine stopped while it opens.
#include <gtest/gtest.h>
#include <objbase.h>

#include <cstdlib>

#include "comic/archive.h"
#include "comic/comicdoc.h"
#include "paged/engine.h"
#include "shell/module.h"
#include "tests/comic/builders.h"
#include "tests/support/testutil.h"

namespace {

struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
};

// The stand-in of a host library, as the plug-in loads it, with its controls.
struct Standin {
    using GetFn = LONG64 (*)(const char*);
    using SetFn = void (*)(const char*, LONG64);
    HMODULE module = nullptr;
    GetFn get = nullptr;
    SetFn set = nullptr;
    explicit Standin(const wchar_t* name) {
        module = LoadHostDll(name);
        if (module) {
            get = reinterpret_cast<GetFn>(GetProcAddress(module, "StandinGet"));
            set = reinterpret_cast<SetFn>(GetProcAddress(module, "StandinSet"));
        }
    }
    bool ok() const { return get && set; }
    LONG64 Get(const char* k) const { return get(k); }
    void Set(const char* k, LONG64 v) const { set(k, v); }
};

std::wstring Fixture(const char* name) { return testutil::WinPath(std::string(COMIC_FIXTURES) + "/" + name); }

std::string Page(int i, size_t size) {
    std::string s = builders::PngHeader(80 + i, 120);
    while (s.size() < size) s += char('A' + (s.size() * 7 + i) % 26);
    s.resize(size);
    return s;
}

// A RAR with pages 1..6 of growing size (page 6 over 64 KiB), a folder, a text file and an
// encrypted page in between.
std::vector<builders::RarMember> RarPages() {
    return {
        {"comic/", "", true},
        {"comic/p1.png", Page(1, 100)},
        {"comic/readme.txt", "hello"},
        {"comic/p2.png", Page(2, 3000)},
        {"comic/p3.png", Page(3, 20)},
        {"comic/secret.png", Page(9, 50), false, true},
        {"comic/p4.png", Page(4, 5000)},
        {"comic/p5.png", Page(5, 777)},
        {"comic/p6.png", Page(6, 70000 + 13)},
    };
}

TEST(ComicRar, ListsPagesAndReadsFromPrefixesThenTheArchive) {
    Standin rar(kUnrarDllName);
    ASSERT_TRUE(rar.ok());
    rar.Set("chunk", 4093); // odd chunks
    testutil::TempDir dir;
    const auto members = RarPages();
    const std::wstring path = dir.Write(L"c.cbr", builders::Rar(members));
    std::wstring error;
    const LONG64 opens0 = rar.Get("opens");
    auto a = OpenComicArchive(path, error);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(a->typeLabel, L"CBR");
    ASSERT_EQ(a->entries.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a->entries[i].name, L"comic/p" + std::to_wstring(i + 1) + L".png");
    EXPECT_EQ(a->entries[5].size, 70013u);
    EXPECT_EQ(rar.Get("opens") - opens0, 1);
    EXPECT_EQ(rar.Get("live"), 0); // closed after the listing

    // Right after the open, 64 KiB reads come from the prefixes without touching the library.
    const LONG64 tests0 = rar.Get("tests");
    std::string out;
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(a->ReadEntry(i, out, kPrefetchBytes)) << i;
        const std::string& want = members[i < 1 ? 1 : i < 3 ? i + 2 : i + 3].data;
        EXPECT_EQ(out, want.substr(0, kPrefetchBytes)) << i;
    }
    ASSERT_TRUE(a->ReadEntry(2, out, kReadWhole)); // short page: the prefix is all of it
    EXPECT_EQ(out, members[4].data);
    EXPECT_EQ(rar.Get("tests"), tests0);
    EXPECT_EQ(rar.Get("opens") - opens0, 1);
    // The long page needs the archive.
    ASSERT_TRUE(a->ReadEntry(5, out, kReadWhole));
    EXPECT_EQ(out, members[8].data);
    EXPECT_EQ(rar.Get("opens") - opens0, 2);

    a->DropPrefetch();
    // In page order the open archive goes on; backwards it is opened again.
    const LONG64 opens1 = rar.Get("opens");
    ASSERT_TRUE(a->ReadEntry(2, out, kReadWhole));
    EXPECT_EQ(out, members[4].data);
    EXPECT_EQ(rar.Get("opens") - opens1, 1);
    ASSERT_TRUE(a->ReadEntry(4, out, kReadWhole));
    EXPECT_EQ(out, members[7].data);
    EXPECT_EQ(rar.Get("opens") - opens1, 1);
    ASSERT_TRUE(a->ReadEntry(1, out, kReadWhole));
    EXPECT_EQ(out, members[3].data);
    EXPECT_EQ(rar.Get("opens") - opens1, 2);
    // A capped read stops the library and closes the archive; the bytes are the member's first ones.
    ASSERT_TRUE(a->ReadEntry(5, out, 10));
    EXPECT_EQ(out, members[8].data.substr(0, 10));
    EXPECT_EQ(rar.Get("live"), 0);
    EXPECT_FALSE(a->ReadEntry(6, out, kReadWhole));
    a.reset();
    EXPECT_EQ(rar.Get("live"), 0);
    rar.Set("chunk", 65536);
}

TEST(ComicRar, DamageAndRefusals) {
    Standin rar(kUnrarDllName);
    ASSERT_TRUE(rar.ok());
    testutil::TempDir dir;
    std::wstring error;
    // A page whose test fails (bad CRC) ends the scan; the pages before it stay.
    auto a = OpenComicArchive(dir.Write(L"crc.cbr", builders::Rar({{"1.png", Page(1, 10)},
                                                                   {"2.png", Page(2, 10), false, false, true},
                                                                   {"3.png", Page(3, 10)}})),
                              error);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->entries.size(), 1u);
    // A damaged header ends the listing too.
    a = OpenComicArchive(dir.Write(L"hdr.cbr", builders::Rar({{"1.png", Page(1, 10)},
                                                              {"2.png", Page(2, 10), false, false, false, true}})),
                         error);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->entries.size(), 1u);
    // A password request is refused, which ends the scan at the first page.
    rar.Set("password", 1);
    a = OpenComicArchive(dir.Write(L"pw.cbr", builders::Rar({{"1.png", Page(1, 10)}})), error);
    EXPECT_EQ(a, nullptr);
    rar.Set("password", 0);
    // An open that reports an error: the handle that came with it is closed.
    rar.Set("failopen", 1);
    a = OpenComicArchive(dir.Write(L"fo.cbr", builders::Rar({{"1.png", Page(1, 10)}})), error);
    EXPECT_EQ(a, nullptr);
    rar.Set("failopen", 0);
    EXPECT_EQ(rar.Get("live"), 0);
    EXPECT_TRUE(error.empty());
    // A later read that fails is a failure, and the archive is closed.
    a = OpenComicArchive(dir.Write(L"late.cbr", builders::Rar({{"1.png", Page(1, 70000)}})), error);
    ASSERT_NE(a, nullptr);
    rar.Set("failtest", 1);
    std::string out;
    EXPECT_FALSE(a->ReadEntry(0, out, kReadWhole));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(rar.Get("live"), 0);
    EXPECT_TRUE(a->ReadEntry(0, out, kReadWhole)); // and the next one reopens
    EXPECT_EQ(out.size(), 70000u);
}

TEST(ComicRar, WideNameIsReadWithABound) {
    Standin rar(kUnrarDllName);
    ASSERT_TRUE(rar.ok());
    testutil::TempDir dir;
    // A name that fills the whole wide-name field without a terminating NUL; the flags that follow
    // the field (solid: 0x10) would extend an unbounded name past ".png".
    const std::string name = std::string(1020, 'n') + ".png";
    rar.Set("fullname", 1);
    std::wstring error;
    auto a = OpenComicArchive(
        dir.Write(L"long.cbr", builders::Rar({{name, Page(1, 10), false, false, false, false, true}})), error);
    rar.Set("fullname", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->entries[0].name, std::wstring(1020, L'n') + L".png");
}

TEST(Comic7z, ListsPagesAndReadsThroughTheLibrary) {
    Standin sz(kSevenZipDllName);
    ASSERT_TRUE(sz.ok());
    sz.Set("chunk", 333);
    std::wstring error;
    const LONG64 opens0 = sz.Get("opens"), extracts0 = sz.Get("extracts");
    auto a = OpenComicArchive(Fixture("big.cb7"), error);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->typeLabel, L"CB7");
    ASSERT_EQ(a->entries.size(), 2u);
    EXPECT_EQ(a->entries[0].name, L"1.png");
    EXPECT_GT(a->entries[0].size, 65536u);
    EXPECT_EQ(sz.Get("opens") - opens0, 1);
    EXPECT_EQ(sz.Get("extracts") - extracts0, 1); // one pass for all prefixes
    EXPECT_EQ(sz.Get("dirty"), 0);                // every PROPVARIANT came in empty
    EXPECT_EQ(sz.Get("extra"), 0);                // no interface claimed that we lack

    const std::string big = testutil::ReadFileBytes(Fixture("big/1.png"));
    const std::string small = testutil::ReadFileBytes(Fixture("big/2.png"));
    std::string out;
    ASSERT_TRUE(a->ReadEntry(0, out, kPrefetchBytes));
    EXPECT_EQ(out, big.substr(0, kPrefetchBytes));
    ASSERT_TRUE(a->ReadEntry(1, out, kReadWhole));
    EXPECT_EQ(out, small);
    EXPECT_EQ(sz.Get("extracts") - extracts0, 1);
    ASSERT_TRUE(a->ReadEntry(0, out, kReadWhole));
    EXPECT_EQ(out, big);
    EXPECT_EQ(sz.Get("extracts") - extracts0, 2);

    sz.Set("password", 1);
    EXPECT_FALSE(a->ReadEntry(0, out, kReadWhole));
    sz.Set("password", 0);
    sz.Set("failextract", 1);
    EXPECT_FALSE(a->ReadEntry(0, out, kReadWhole));
    sz.Set("failextract", 0);
    EXPECT_EQ(sz.Get("extra"), 0);

    a.reset();
    EXPECT_EQ(sz.Get("live"), 0);    // the archive object was released
    EXPECT_EQ(sz.Get("streams"), 0); // and it let go of our file stream
    sz.Set("chunk", 65536);
}

TEST(Comic7z, RefusalsAndMissingSizes) {
    Standin sz(kSevenZipDllName);
    ASSERT_TRUE(sz.ok());
    std::wstring error;
    sz.Set("failopen", 1);
    EXPECT_EQ(OpenComicArchive(Fixture("pages.cb7"), error), nullptr);
    sz.Set("failopen", 0);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(sz.Get("live"), 0);
    testutil::TempDir dir;
    std::string damaged = testutil::ReadFileBytes(Fixture("pages.cb7"));
    damaged[damaged.size() - 20] ^= 0x55; // header CRC no longer matches
    EXPECT_EQ(OpenComicArchive(dir.Write(L"d.cb7", damaged), error), nullptr);
    EXPECT_EQ(sz.Get("live"), 0);

    // Without a size property every read of a prefix counts as complete.
    sz.Set("nosize", 1);
    auto a = OpenComicArchive(Fixture("big.cb7"), error);
    sz.Set("nosize", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->entries[0].size, 0u);
    const LONG64 extracts0 = sz.Get("extracts");
    std::string out;
    ASSERT_TRUE(a->ReadEntry(0, out, kReadWhole));
    EXPECT_EQ(out.size(), kPrefetchBytes);
    EXPECT_EQ(sz.Get("extracts"), extracts0);
}

// 400 BMP pages of 1854 bytes as CBR and CB7, read through either library.
struct ManyPages {
    const wchar_t* library;
    const char* file;
};
const ManyPages kManyPages[] = {{kUnrarDllName, "many.cbr"}, {kSevenZipDllName, "many.cb7"}};

std::string ManyPage(const std::wstring& name, int repeat) {
    const std::string stored = testutil::ReadFileBytes(Fixture(("many/" + std::string(name.begin(), name.end())).c_str()));
    std::string out;
    for (int i = 0; i < repeat; ++i) out += stored;
    return out;
}

// A stand-in whose members unpack to `repeat` times their stored bytes while this lives.
struct Repeated {
    const Standin& lib;
    Repeated(const Standin& l, int repeat) : lib(l) { lib.Set("repeat", repeat); }
    ~Repeated() { lib.Set("repeat", 1); }
};

// The archive of one of the many-page comics, and what its open cost.
struct ManyOpen {
    std::unique_ptr<ComicArchive> archive;
    uint64_t fileSize = 0;
    LONG64 unpacked = 0; // bytes the library unpacked during the open
};

ManyOpen OpenMany(const Standin& lib, const ManyPages& m) {
    ManyOpen o;
    o.fileSize = testutil::ReadFileBytes(Fixture(m.file)).size();
    const LONG64 bytes0 = lib.Get("bytes");
    std::wstring error;
    o.archive = OpenComicArchive(Fixture(m.file), error);
    o.unpacked = lib.Get("bytes") - bytes0;
    return o;
}

// Pages that unpack to more than the file holds (here 64 times their stored bytes): the open keeps
// prefixes only up to its kept share and reads nothing during the open for the pages past it;
// once the open is over those pages are read from the archive in full.
TEST(ComicOpenShares, PrefixesKeptWithinTheKeptShare) {
    for (const ManyPages& m : kManyPages) {
        Standin lib(m.library);
        ASSERT_TRUE(lib.ok());
        Repeated repeated(lib, 64);
        ManyOpen o = OpenMany(lib, m);
        ComicArchive* a = o.archive.get();
        ASSERT_NE(a, nullptr) << m.file;
        ASSERT_EQ(a->entries.size(), 400u) << m.file;
        EXPECT_EQ(a->entries[0].size, 1854u * 64) << m.file;
        const LONG64 bytes0 = lib.Get("bytes");
        size_t served = 0;
        std::string out;
        for (size_t i = 0; i < a->entries.size(); ++i) {
            if (!a->ReadEntry(i, out, kPrefetchBytes)) continue;
            ++served;
            EXPECT_EQ(out, ManyPage(a->entries[i].name, 64).substr(0, kPrefetchBytes)) << m.file << " " << i;
        }
        EXPECT_EQ(lib.Get("bytes"), bytes0) << m.file; // all from the prefixes, or not at all
        EXPECT_GT(served, 200u) << m.file;
        EXPECT_LE(served * kPrefetchBytes, kOpenKeptFloor + kOpenKeptPerFileByte * o.fileSize) << m.file;
        a->DropPrefetch();
        ASSERT_TRUE(a->ReadEntry(399, out, kReadWhole)) << m.file;
        EXPECT_EQ(out, ManyPage(a->entries[399].name, 64)) << m.file;
        o.archive.reset();

        // As a document: every page is there, and the last one (not kept) shows its own picture.
        Com com;
        Document* doc = nullptr;
        Renderer* render = nullptr;
        std::wstring error;
        ASSERT_TRUE(OpenComic(Fixture(m.file), doc, render, error)) << m.file;
        EXPECT_EQ(doc->pageSizes.size(), 400u) << m.file;
        RenderRequest r;
        r.page = 399;
        r.pageWidth = r.clipRight = 20;
        r.pageHeight = r.clipBottom = 30;
        RenderResult shown;
        ASSERT_TRUE(render->Render(r, shown)) << m.file;
        EXPECT_EQ(static_cast<const uint32_t*>(shown.pixels)[0], 0xFF64E98Fu) << m.file; // p399: blue 143, green 233
        delete doc;
        delete render;
    }
}

// Pages that unpack to 600 times their stored bytes (445 MB in all): the open unpacks no more than
// its share, still lists every page, and a page past the share is read in full when shown.
TEST(ComicOpenShares, UnpackingEndsAtTheShare) {
    for (const ManyPages& m : kManyPages) {
        Standin lib(m.library);
        ASSERT_TRUE(lib.ok());
        Repeated repeated(lib, 600);
        ManyOpen o = OpenMany(lib, m);
        ComicArchive* a = o.archive.get();
        ASSERT_NE(a, nullptr) << m.file;
        EXPECT_EQ(a->entries.size(), 400u) << m.file;
        EXPECT_LE(uint64_t(o.unpacked), kOpenUnpackFloor + kOpenUnpackPerFileByte * o.fileSize + 65536) << m.file;
        std::string out;
        EXPECT_FALSE(a->ReadEntry(399, out, kPrefetchBytes)) << m.file; // not during the open
        a->DropPrefetch();
        ASSERT_TRUE(a->ReadEntry(399, out, kReadWhole)) << m.file;
        EXPECT_EQ(out, ManyPage(a->entries[399].name, 600)) << m.file;
    }
}

// The same pages as one solid 7z block: a read after the open unpacks every page before its own, within a
// share of its own; page 100 (112 MB of unpacking) is shown, page 399 (445 MB) is not.
TEST(ComicOpenShares, Solid7zReadsStayWithinTheirShare) {
    Standin sz(kSevenZipDllName);
    ASSERT_TRUE(sz.ok());
    sz.Set("solid", 1);
    Repeated repeated(sz, 600);
    ManyOpen o = OpenMany(sz, kManyPages[1]);
    ComicArchive* a = o.archive.get();
    const uint64_t readShare = kReadUnpackFloor + kReadUnpackPerFileByte * o.fileSize;
    const uint64_t page = 1854 * 600;
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->entries.size(), 400u);
    ASSERT_LT(101 * page, readShare);
    ASSERT_GT(400 * page, readShare);
    a->DropPrefetch();
    std::string out;
    LONG64 before = sz.Get("bytes");
    EXPECT_FALSE(a->ReadEntry(399, out, kReadWhole));
    EXPECT_TRUE(out.empty());
    EXPECT_LE(uint64_t(sz.Get("bytes") - before), readShare + 65536);
    before = sz.Get("bytes");
    ASSERT_TRUE(a->ReadEntry(100, out, kReadWhole));
    EXPECT_EQ(out, ManyPage(a->entries[100].name, 600));
    EXPECT_EQ(uint64_t(sz.Get("bytes") - before), 101 * page);
    sz.Set("solid", 0);
}

// What the stand-in has unpacked: page tests, and solid members passed in extract mode.
LONG64 Unpacked(const Standin& rar) { return rar.Get("bytes") + rar.Get("skipped"); }

// Passing a solid member makes the library unpack it: such skips count against the open's share.
// Past the share the rest is listed by headers alone; the page after the notes is listed, and
// reading it, which unpacks every note before it, goes past a read's share and fails.
TEST(ComicOpenShares, SolidSkipsCount) {
    Standin rar(kUnrarDllName);
    ASSERT_TRUE(rar.ok());
    testutil::TempDir dir;
    std::vector<builders::RarMember> members;
    for (int i = 0; i < 20; ++i)
        members.push_back({"notes" + std::to_string(i) + ".txt", std::string(65536, 'x'), false, false, false, false, true});
    members.push_back({"z.png", Page(1, 100), false, false, false, false, true});
    const std::string file = builders::Rar(members);
    const std::wstring path = dir.Write(L"solid.cbr", file);
    Repeated repeated(rar, 512); // each note unpacks to 32 MiB
    const LONG64 unpacked0 = Unpacked(rar);
    std::wstring error;
    auto a = OpenComicArchive(path, error);
    const LONG64 unpacked = Unpacked(rar) - unpacked0;
    EXPECT_LE(uint64_t(unpacked), kOpenUnpackFloor + kOpenUnpackPerFileByte * file.size()) << unpacked;
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->entries.size(), 1u);
    EXPECT_EQ(a->entries[0].name, L"z.png");
    a->DropPrefetch();
    const LONG64 read0 = Unpacked(rar);
    std::string out;
    EXPECT_FALSE(a->ReadEntry(0, out, kReadWhole));
    EXPECT_LE(uint64_t(Unpacked(rar) - read0), kReadUnpackFloor + kReadUnpackPerFileByte * file.size());
    EXPECT_EQ(rar.Get("live"), 0);
}

// A solid comic of pages that unpack to 40 MiB each: the open tests three of them within its share
// and lists the rest by their headers, unpacking nothing more. Once the open is over, a page read
// has a share of its own: from the start, page 6 (240 MiB of unpacking) is shown and page 7
// (280 MiB) is not; right after page 6, page 7 costs only itself.
TEST(ComicOpenShares, SolidPagesPastTheShareAreListedAndShown) {
    Com com;
    Standin rar(kUnrarDllName);
    ASSERT_TRUE(rar.ok());
    testutil::TempDir dir;
    std::vector<builders::RarMember> members;
    std::vector<std::string> pages;
    for (int i = 0; i < 8; ++i) {
        const uint32_t colour = 0xFF000000u | uint32_t(30 * i) << 16 | 0x6400u | uint32_t(200 - 20 * i);
        const std::vector<uint32_t> pixels(128 * 128, colour);
        pages.push_back(builders::EncodeImage(128, 128, pixels, GUID_ContainerFormatBmp));
        ASSERT_GT(pages.back().size(), 54u);
        members.push_back({"p" + std::to_string(i) + ".bmp", pages.back(), false, false, false, false, true});
    }
    const std::string file = builders::Rar(members);
    const std::wstring path = dir.Write(L"solidpages.cbr", file);
    const int repeat = int((uint64_t(40) << 20) / pages[0].size()) + 1;
    const uint64_t pageBytes = pages[0].size() * uint64_t(repeat);
    const uint64_t openShare = kOpenUnpackFloor + kOpenUnpackPerFileByte * file.size();
    const uint64_t readShare = kReadUnpackFloor + kReadUnpackPerFileByte * file.size();
    ASSERT_LT(3 * pageBytes, openShare);
    ASSERT_GT(4 * pageBytes, openShare);
    ASSERT_LE(6 * pageBytes, readShare);
    ASSERT_GT(7 * pageBytes, readShare);
    Repeated repeated(rar, repeat);
    auto whole = [&](int i) {
        std::string s;
        for (int k = 0; k < repeat; ++k) s += pages[size_t(i)];
        return s;
    };

    LONG64 before = Unpacked(rar);
    std::wstring error;
    auto a = OpenComicArchive(path, error);
    EXPECT_LE(uint64_t(Unpacked(rar) - before), openShare + 65536);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->entries.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a->entries[size_t(i)].name, L"p" + std::to_wstring(i) + L".bmp");
        EXPECT_EQ(a->entries[size_t(i)].size, pageBytes);
    }
    std::string out;
    EXPECT_FALSE(a->ReadEntry(5, out, kPrefetchBytes)); // not during the open
    a->DropPrefetch();
    before = Unpacked(rar);
    EXPECT_FALSE(a->ReadEntry(6, out, kReadWhole));
    EXPECT_TRUE(out.empty());
    EXPECT_LE(uint64_t(Unpacked(rar) - before), readShare);
    before = Unpacked(rar);
    ASSERT_TRUE(a->ReadEntry(5, out, kReadWhole));
    EXPECT_TRUE(out == whole(5));
    EXPECT_LE(uint64_t(Unpacked(rar) - before), readShare);
    before = Unpacked(rar);
    ASSERT_TRUE(a->ReadEntry(6, out, kReadWhole));
    EXPECT_TRUE(out == whole(6));
    EXPECT_EQ(uint64_t(Unpacked(rar) - before), pageBytes);
    a.reset();
    EXPECT_EQ(rar.Get("live"), 0);

    // As a document: eight pages; shown from the start, page 7 has no picture and page 6 its own.
    Document* doc = nullptr;
    Renderer* render = nullptr;
    ASSERT_TRUE(OpenComic(path, doc, render, error));
    EXPECT_EQ(doc->pageSizes.size(), 8u);
    RenderRequest r;
    r.page = 6;
    r.pageWidth = r.clipRight = 20;
    r.pageHeight = r.clipBottom = 30;
    RenderResult refused;
    EXPECT_FALSE(render->Render(r, refused));
    r.page = 5;
    RenderResult shown;
    ASSERT_TRUE(render->Render(r, shown));
    EXPECT_EQ(static_cast<const uint32_t*>(shown.pixels)[0], 0xFF966464u); // red 150, green 100, blue 100
    delete doc;
    delete render;
    EXPECT_EQ(rar.Get("live"), 0);
}

// One set of pages in four containers gives one document.
TEST(ComicContainers, SameImagesSameDocument) {
    Com com;
    std::vector<PageSize> first;
    const char* files[] = {"pages.cbz", "pages.cbt", "pages.cbr", "pages.cb7"};
    const wchar_t* labels[] = {L"CBZ", L"CBT", L"CBR", L"CB7"};
    for (int f = 0; f < 4; ++f) {
        Document* doc = nullptr;
        Renderer* render = nullptr;
        std::wstring error;
        ASSERT_TRUE(OpenComic(Fixture(files[f]), doc, render, error)) << files[f];
        EXPECT_EQ(doc->kindLabel, labels[f]);
        ASSERT_EQ(doc->pageSizes.size(), 5u) << files[f];
        if (f == 0) {
            first = doc->pageSizes;
            EXPECT_NEAR(first[0].width, 60.0f, 0.01);
            EXPECT_NEAR(first[0].height, 90.0f, 0.01);
        } else {
            for (size_t i = 0; i < first.size(); ++i) {
                EXPECT_EQ(doc->pageSizes[i].width, first[i].width) << files[f] << " " << i;
                EXPECT_EQ(doc->pageSizes[i].height, first[i].height) << files[f] << " " << i;
            }
        }
        // Page 1 is 001.png, solid (200, 30, 30).
        RenderRequest r;
        r.pageWidth = r.clipRight = 8;
        r.pageHeight = r.clipBottom = 12;
        RenderResult out;
        ASSERT_TRUE(render->Render(r, out)) << files[f];
        EXPECT_EQ(static_cast<const uint32_t*>(out.pixels)[0], 0xFFC81E1Eu) << files[f];
        delete doc;
        delete render;
    }
}

// Run in a copy of this program placed in a folder without the libraries (see below).
TEST(ComicMissingLibrary, Texts) {
    if (!std::getenv("TAV_MISSING_LIBS")) GTEST_SKIP() << "runs only from a folder without the libraries";
    testutil::TempDir dir;
    std::wstring error;
    EXPECT_EQ(OpenComicArchive(dir.Write(L"c.cbr", builders::Rar({{"1.png", Page(1, 10)}})), error), nullptr);
    EXPECT_EQ(error, L"UNRAR64.DLL was not found in Total Commander's folder.");
    error.clear();
    EXPECT_EQ(OpenComicArchive(Fixture("pages.cb7"), error), nullptr);
    EXPECT_EQ(error, L"TC7Z64.DLL was not found in Total Commander's folder.");
    // The document layer passes the text on.
    Com com;
    Document* doc = nullptr;
    Renderer* render = nullptr;
    error.clear();
    EXPECT_FALSE(OpenComic(Fixture("pages.cbr"), doc, render, error));
    EXPECT_EQ(error, L"UNRAR64.DLL was not found in Total Commander's folder.");
    EXPECT_EQ(doc, nullptr);
}

TEST(ComicMissingLibrary, FromAFolderWithoutThem) {
    if (std::getenv("TAV_MISSING_LIBS")) GTEST_SKIP();
    testutil::TempDir dir;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring copy = dir.File(L"comic_tests.exe");
    ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));
    SetEnvironmentVariableW(L"TAV_MISSING_LIBS", L"1");
    DWORD code = 1;
    const std::string out = testutil::RunProgram(L"\"" + copy + L"\" --gtest_filter=ComicMissingLibrary.Texts", &code);
    SetEnvironmentVariableW(L"TAV_MISSING_LIBS", nullptr);
    EXPECT_EQ(code, 0u) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
}

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

HWND MessageWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TavComicTestSink";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// Stopped while it opens: nothing is posted, and the thread ends by itself after the open, freeing
// the archive it opened.
TEST(ComicEngine, StopWhileOpening) {
    Standin rar(kUnrarDllName);
    ASSERT_TRUE(rar.ok());
    testutil::TempDir dir;
    const std::wstring path = dir.Write(L"slow.cbr", builders::Rar({{"1.png", builders::SolidPng(10, 10)}}));
    HWND sink = MessageWindow();
    ASSERT_NE(sink, nullptr);
    rar.Set("delay", 400);
    const LONG64 opens0 = rar.Get("opens");
    auto engine = Engine::Start(sink, path, L"");
    ASSERT_NE(engine, nullptr);
    std::weak_ptr<EngineShared> shared = engine->shared;
    while (rar.Get("opens") == opens0) Sleep(5); // the thread is inside the library's open
    engine->Stop();
    engine.reset();
    const DWORD until = GetTickCount() + 5000;
    while (!shared.expired() && GetTickCount() < until) Sleep(10);
    EXPECT_TRUE(shared.expired()); // the thread ended and dropped the shared record
    rar.Set("delay", 0);
    MSG msg;
    int posted = 0;
    while (PeekMessageW(&msg, sink, 0, 0, PM_REMOVE))
        if (msg.message == kMsgEngineResult) ++posted;
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(rar.Get("live"), 0);
    DestroyWindow(sink);
}

// The engine's stop reaches an open under way: the open ends at the page it is on, and the thread
// ends without posting.
TEST(ComicEngine, StopEndsTheOpenScan) {
    for (const ManyPages& m : kManyPages) {
        Standin lib(m.library);
        ASSERT_TRUE(lib.ok());
        const char* counter = m.library == kUnrarDllName ? "tests" : "items";
        HWND sink = MessageWindow();
        ASSERT_NE(sink, nullptr);
        lib.Set("hold", 3);
        const LONG64 count0 = lib.Get(counter);
        auto engine = Engine::Start(sink, Fixture(m.file), L"");
        ASSERT_NE(engine, nullptr);
        std::weak_ptr<EngineShared> shared = engine->shared;
        const DWORD held = GetTickCount() + 20000;
        while (!lib.Get("held") && GetTickCount() < held) Sleep(2);
        EXPECT_EQ(lib.Get("held"), 1) << m.file;
        engine->Stop();
        engine.reset();
        lib.Set("held", 0);
        const DWORD until = GetTickCount() + 20000;
        while (!shared.expired() && GetTickCount() < until) Sleep(5);
        lib.Set("hold", 0);
        EXPECT_TRUE(shared.expired()) << m.file;
        EXPECT_EQ(lib.Get(counter) - count0, 3) << m.file;
        MSG msg;
        int posted = 0;
        while (PeekMessageW(&msg, sink, 0, 0, PM_REMOVE))
            if (msg.message == kMsgEngineResult) ++posted;
        EXPECT_EQ(posted, 0) << m.file;
        EXPECT_EQ(lib.Get("live"), 0) << m.file;
        DestroyWindow(sink);
    }
}

LRESULT CALLBACK HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// The plug-in file stays loaded while its engine thread runs, and goes once the thread has ended.
TEST(ComicEngine, PluginStaysLoadedUntilTheThreadEnds) {
    Standin rar(kUnrarDllName);
    ASSERT_TRUE(rar.ok());
    testutil::TempDir dir;
    const std::wstring path = dir.Write(L"slow2.cbr", builders::Rar({{"1.png", builders::SolidPng(10, 10)}}));
    const std::wstring plugin = testutil::BuildPath("Tavilon.wlx64");
    HMODULE dll = LoadLibraryW(plugin.c_str());
    ASSERT_NE(dll, nullptr);
    using LoadFn = HWND(__stdcall*)(HWND, WCHAR*, int);
    using CloseFn = void(__stdcall*)(HWND);
    auto load = reinterpret_cast<LoadFn>(GetProcAddress(dll, "ListLoadW"));
    auto close = reinterpret_cast<CloseFn>(GetProcAddress(dll, "ListCloseWindow"));
    ASSERT_TRUE(load && close);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TavComicTestLister";
    RegisterClassW(&wc);
    HWND lister = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    rar.Set("delay", 600);
    const LONG64 opens0 = rar.Get("opens");
    std::wstring p = path;
    HWND w = load(lister, p.data(), 0);
    ASSERT_NE(w, nullptr);
    const DWORD started = GetTickCount();
    while (rar.Get("opens") == opens0 && GetTickCount() - started < 3000) Sleep(5);
    close(w);
    FreeLibrary(dll);
    EXPECT_NE(GetModuleHandleW(plugin.c_str()), nullptr); // held by the engine thread
    const DWORD until = GetTickCount() + 8000;
    while (GetModuleHandleW(plugin.c_str()) && GetTickCount() < until) Sleep(20);
    EXPECT_EQ(GetModuleHandleW(plugin.c_str()), nullptr);
    rar.Set("delay", 0);
    EXPECT_EQ(rar.Get("live"), 0);
    DestroyWindow(lister);
}

} // namespace
