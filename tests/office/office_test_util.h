// Shared by the Office tests: opening generated packages and writing books in the book notation.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "office/officebook.h"
#include "tests/office/docxbuild.h"
#include "tests/support/allocbudget.h"
#include "tests/support/smallstack.h"
#include "tests/support/testutil.h"
#include "tools/booknotation.h"

namespace officetest {

// The book without its label and outline lines (picture bytes inline), or "refused".
inline std::string ContentOf(Book& book) {
    const std::string all = WriteBookNotation(book, true);
    std::string out;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        if (line.rfind("label ", 0) != 0 && line.rfind("outline ", 0) != 0) out += line + "\n";
        start = end + 1;
    }
    return out;
}

// Writes the package as doc.docx and opens it; the book's content, or "refused".
inline std::string OpenContent(const std::string& bytes) {
    testutil::TempDir dir(L"ofc");
    std::unique_ptr<Book> book = OpenOfficeBook(dir.Write(L"doc.docx", bytes));
    return book ? ContentOf(*book) : "refused";
}

// The canonical form of a book written in the notation, without label and outline lines.
inline std::string Expected(const std::string& notation) {
    TestBook book;
    std::string error;
    EXPECT_TRUE(ReadTestBook(notation, L"", book, error)) << error << "\n" << notation;
    return ContentOf(book);
}

// Opens the book, loads every chapter and its text and asks for the thumbnail; false when it does not open.
inline bool ReadAll(const std::wstring& path) {
    std::string thumbnail;
    GetOfficeThumbnail(path, thumbnail);
    std::unique_ptr<Book> book = OpenOfficeBook(path);
    if (!book) return false;
    for (size_t i = 0; i < book->chapterTitles.size(); ++i) {
        BookChapter c;
        book->LoadChapter(int(i), c);
        book->ChapterText(int(i));
    }
    return true;
}

// Opens the book, loads its second chapter and its text, and reads the thumbnail under allocation
// budgets too small for them (down from half of what opening takes): each ends without a result and without
// an exception, and the book opened before still works.
inline void ExpectNothingWithoutMemory(const std::wstring& path) {
    uint64_t opening = 0;
    {
        testutil::AllocationBudget all(1ull << 40);
        ASSERT_TRUE(OpenOfficeBook(path));
        opening = all.Peak();
    }
    std::unique_ptr<Book> book = OpenOfficeBook(path);
    ASSERT_TRUE(book);
    for (uint64_t limit : {1ull << 10, opening / 16, opening / 2}) {
        testutil::AllocationBudget budget(limit);
        std::unique_ptr<Book> small = OpenOfficeBook(path);
        BookChapter chapter;
        const bool loaded = book->LoadChapter(1, chapter);
        const std::wstring text = book->ChapterText(1);
        std::string thumbnail;
        GetOfficeThumbnail(path, thumbnail);
        EXPECT_TRUE(budget.Refused()) << limit;
        if (!loaded) {
            EXPECT_TRUE(chapter.root.children.empty());
        }
        (void)small;
        (void)text;
    }
    EXPECT_NE(book->ChapterText(1), L"");
}

// Reads 60 copies of the package, a third cut short and the rest with up to 20 bytes changed at random,
// each under a budget of 512 MiB.
inline void ReadDamagedCopies(const std::wstring& path, const wchar_t* name) {
    const std::string original = testutil::ReadFileBytes(path);
    ASSERT_GT(original.size(), 1000u);
    testutil::TempDir dir(L"ohm");
    std::mt19937 random(23);
    for (int round = 0; round < 60; ++round) {
        std::string bytes = original;
        if (round % 3 == 0) {
            bytes.resize(random() % bytes.size());
        } else {
            const int changes = 1 + int(random() % 20);
            for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = char(random());
        }
        const std::wstring copy = dir.Write(name, bytes);
        testutil::AllocationBudget budget(512ull << 20);
        ReadAll(copy);
        EXPECT_FALSE(budget.Refused()) << round;
    }
}

// The book of a paragraph inside levels nested one-cell tables: the walk reads the paragraph's text at 24
// levels and leaves an empty paragraph deeper down.
inline std::string NestedTablesExpected(int levels, const std::string& text) {
    std::string expected = "chapter \"doc\"\n";
    for (int i = 0; i < levels; ++i)
        expected += "block " + std::to_string(3 * i + 1) + " table\nblock " + std::to_string(3 * i + 2) +
                    " row\nblock " + std::to_string(3 * i + 3) + " cell\n";
    expected += "block " + std::to_string(3 * levels + 1) + " paragraph\n";
    if (levels <= 24) expected += "span text \"" + text + "\"\n";
    return Expected(expected);
}

// Reads the package (ReadAll) on a thread with a 1 MiB stack: it must open and end.
inline void ExpectReadInSmallStack(const std::wstring& path, const char* name) {
    bool opened = false;
    EXPECT_TRUE(testutil::RunWithStack(testutil::kHostStack, [&] { opened = ReadAll(path); })) << name;
    EXPECT_TRUE(opened) << name;
}

// Opens a package one part of which inflates to a gibibyte within 1600 MiB of allocations and checks
// the first chapter's text; the book, or null.
inline std::unique_ptr<Book> OpenWithinBudget(const char* file, const wchar_t* text) {
    testutil::AllocationBudget budget(1600ull << 20);
    std::unique_ptr<Book> book = OpenOfficeBook(testutil::BuildPath(file));
    EXPECT_TRUE(book) << file;
    if (book) {
        EXPECT_EQ(book->ChapterText(0), text) << file;
    }
    EXPECT_FALSE(budget.Refused()) << file;
    std::printf("%s: peak %llu MiB\n", file, static_cast<unsigned long long>(budget.Peak() >> 20));
    return book;
}

// Reads the thumbnail 20 times on each of four threads while another thread loads the first two chapters
// (whose first Block must start with a picture) over and over; the count of wrong results.
inline int ThumbnailMisreadsWhileLoading(const std::wstring& path, const std::string& thumbnail) {
    std::unique_ptr<Book> book = OpenOfficeBook(path);
    if (!book || book->chapterTitles.size() < 2) return -1;
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop) {
            for (int i = 0; i < 2; ++i) {
                BookChapter c;
                if (!book->LoadChapter(i, c) || c.root.children.empty() || c.root.children[0].spans.empty() ||
                    !c.root.children[0].spans[0].image)
                    ++wrong;
            }
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                std::string out;
                if (!GetOfficeThumbnail(path, out) || out != thumbnail) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    stop = true;
    loader.join();
    return wrong.load();
}

} // namespace officetest
