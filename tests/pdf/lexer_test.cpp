// The PDF lexer and object parser: a table of texts with the object each must give, plus the cases where the
// position left behind or the error flag matters.
#include <gtest/gtest.h>

#include "pdf/object.h"
#include "pdf_test_util.h"

using pdftest::Describe;
using pdftest::Parse;

namespace {

// One row of the table: the input text, whether ReadObject may join "int int R" into a reference,
// the object expected in Describe's notation, and the error flag expected afterwards.
struct LexCase {
    const char* text;
    // With false, "1 0 R" stays two integers and a keyword, as the two "[1 0 R 5]" rows show; a
    // negative first number is never joined.
    bool refs;
    // Describe's notation: "kw:" marks a keyword, "r" a real, and bytes outside printable ASCII,
    // and the backslash, appear as \xHH.
    const char* expected;
    // Set only for input that ends inside an object, such as an unclosed dictionary, array or
    // string.
    bool error;
};

TEST(PdfLexer, ObjectTable)
{
    const LexCase cases[] = {
        // references
        {"[1 2 R]", true, "[1 2 R]", false},
        {"[1 R]", true, "[1 kw:R]", false},
        {"[1 0 R 5]", true, "[1 0 R 5]", false},
        {"[1 0 R 5]", false, "[1 0 kw:R 5]", false},
        {"[-1 0 R]", true, "[-1 0 kw:R]", false},
        {"12 0 %c\n R", true, "12 0 R", false},
        // dictionaries
        {"<< /A 1 /B >>", true, "<</A 1 /B null>>", false},
        {"<< /A 1 > /C 2 >>", true, "<</A 1>>", false},
        {"<< 5 /A 1 >>", true, "<</A 1>>", false},
        {"<</A<</B[1 2]>>/C(x)>>", true, "<</A <</B [1 2]>> /C (x)>>", false},
        {"<< /A 1 /A 2 >>", true, "<</A 1 /A 2>>", false},
        {"<< /A 1", true, "<</A 1>>", true},
        {"<< /A", true, "<</A null>>", true},
        {"<<>>", true, "<<>>", false},
        // arrays: stray ) and > are dropped, other keywords kept
        {"[1 ) 2 > 3 { }]", true, "[1 2 3 kw:{ kw:}]", false},
        {"[1 2", true, "[1 2]", true},
        {"[true false null]", true, "[true false null]", false},
        // strings
        {"(a(b)c)", true, "(a(b)c)", false},
        {"(\\101\\n)", true, "(A\\x0A)", false},
        {"(abc", true, "(abc)", true},
        {"(a\\", true, "(a)", true},
        {"(\\0053)", true, "(\\x053)", false},
        {"(\\777)", true, "(\\xFF)", false},
        {"(a\\\r\nb\\\nc)", true, "(abc)", false},
        {"(\\q\\(\\)\\\\)", true, "(q()\\x5C)", false},
        {"(a\r\nb)", true, "(a\\x0D\\x0Ab)", false},
        {"<41 42 4>", true, "(AB@)", false},
        {"<4a4B>", true, "(JK)", false},
        {"<41", true, "(A)", true},
        // names
        {"/A#20B", true, "/A B", false},
        {"/A#2", true, "/A#2", false},
        {"/", true, "/", false},
        {"/Name/Other", true, "/Name", false},
        // numbers
        {"--5", true, "5", false},
        {"+-5", true, "-5", false},
        {"4-2", true, "42", false},
        {"1.2.3", true, "r1.23", false},
        {".", true, "0", false},
        {"-", true, "0", false},
        {"12345678901234567", true, "1234567890123456", false},
        {"-.5", true, "r-0.5", false},
        {"3+4", true, "3", false},
        // keywords and comments
        {"% comment\n  endobj", true, "kw:endobj", false},
        {")", true, "kw:)", false},
        {"]", true, "kw:]", false},
        {"Tj", true, "kw:Tj", false},
    };
    for (const LexCase& c : cases) {
        std::string text = c.text;
        // The lexer reads straight from the local string's buffer, so the string must stay alive
        // for the whole iteration.
        pdf::Lexer lexer(text.data(), text.size());
        pdf::Obj o;
        lexer.ReadObject(o, c.refs);
        EXPECT_EQ(Describe(o), c.expected) << "text: " << c.text;
        EXPECT_EQ(lexer.error, c.error) << "text: " << c.text;
        // Depth must return to zero after every read, including the truncated rows, so each error
        // path has to unwind the nesting counter.
        EXPECT_EQ(lexer.depth, 0) << "text: " << c.text;
    }
}

TEST(PdfLexer, PositionAfterObject)
{
    // Checks where pos is left, because callers go on reading from that point after each object.
    struct PosCase {
        const char* text;
        const char* rest; // what is left at pos
    };
    const PosCase cases[] = {
        {"1 0 Rx", " 0 Rx"},                     // not a reference: pos right after the integer
        {"<< /Length 10 endobj", "endobj"},      // stop keywords are left for the caller
        {"<< /Length 10 stream\ndata", "stream\ndata"},
        {"<< /A 1 obj", "obj"},
        {"[1 2 endobj", "endobj"},
        {"[1 2 stream", "stream"},
        {"<< /A endobj", "endobj"},
        {"<< /A 1 > /C 2 >>", " /C 2 >>"},
        {"(a) rest", " rest"},
    };
    for (const PosCase& c : cases) {
        std::string text = c.text;
        pdf::Lexer lexer(text.data(), text.size());
        pdf::Obj o;
        EXPECT_TRUE(lexer.ReadObject(o, true));
        // Copies the bytes from pos to end. For "1 0 Rx", "Rx" is not the keyword R, so pos goes
        // back to just after the first integer.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(lexer.pos), lexer.end - lexer.pos), c.rest)
            << "text: " << c.text;
    }
    // The dictionary cut by endobj keeps what was read before it.
    EXPECT_EQ(Describe(Parse("<< /Length 10 endobj")), "<</Length 10>>");
    // Parse drops the lexer, so this row checks only the partial dictionary: a key cut short by
    // endobj gets null.
    EXPECT_EQ(Describe(Parse("<< /A endobj")), "<</A null>>");
}

TEST(PdfLexer, EndOfInputAndNestingLimit)
{
    std::string empty = "  % only a comment";
    pdf::Lexer lexer(empty.data(), empty.size());
    pdf::Obj o;
    // Whitespace and a comment alone yield no object, and reaching the end of input like this is
    // not an error.
    EXPECT_FALSE(lexer.ReadObject(o, true));
    EXPECT_FALSE(lexer.error);

    // 150 opening brackets: 101 arrays are built, the innermost empty, the rest abandoned.
    std::string deep(150, '[');
    // Only the innermost array is closed; the expected result is 101 levels, the innermost one
    // empty.
    deep += "1]";
    pdf::Lexer deepLexer(deep.data(), deep.size());
    ASSERT_TRUE(deepLexer.ReadObject(o, true));
    EXPECT_TRUE(deepLexer.error);
    EXPECT_TRUE(deepLexer.nestingLimit);
    // The nesting-limit error is told apart from running out of input.
    EXPECT_FALSE(deepLexer.Truncated());
    // pos reaches end, so the brackets beyond the limit are consumed rather than left for the
    // caller.
    EXPECT_EQ(deepLexer.pos, deepLexer.end);
    EXPECT_EQ(deepLexer.depth, 0);
    int arrays = 0;
    const pdf::Obj* cur = &o;
    // Walks the first elements downward and counts the array levels until it meets an empty array.
    while (cur->type == pdf::kArray) {
        ++arrays;
        if (cur->Count() == 0) break;
        cur = &cur->At(0);
    }
    EXPECT_EQ(arrays, 101);
    EXPECT_EQ(cur->Count(), 0u);

    // Deep dictionaries stop the same way, without running out of stack.
    std::string dicts;
    // 5000 nested dictionaries, each holding a key with no value and never closed: the read must
    // stop at the nesting limit instead of recursing 5000 levels.
    for (int i = 0; i < 5000; ++i) dicts += "<</A ";
    pdf::Lexer dictLexer(dicts.data(), dicts.size());
    EXPECT_TRUE(dictLexer.ReadObject(o, true));
    EXPECT_TRUE(dictLexer.error);
}

TEST(PdfLexer, ObjectsShareStorageWhenCopied)
{
    pdf::Obj a = Parse("[1 2 3]");
    pdf::Obj b = a;
    // A copied Obj points at the same array storage as its source.
    EXPECT_EQ(a.array.get(), b.array.get());
    // An index out of range and a missing key both return a reference to the shared NullObj, so
    // lookups can be chained without checks.
    EXPECT_EQ(&a.At(7), &pdf::NullObj);
    EXPECT_EQ(&a.Get("X"), &pdf::NullObj);
    pdf::Obj d = Parse("<< /K /V >>");
    EXPECT_TRUE(d.Get("K").IsName("V"));
    EXPECT_TRUE(d.IsDictionary());
    // The real -3.9 becomes -3, truncated toward zero; a name is not a number, so the fallback 7
    // is returned.
    EXPECT_EQ(pdf::NumberOr(Parse("-3.9"), 7), -3);
    EXPECT_EQ(pdf::NumberOr(Parse("/N"), 7), 7);
    pdf::Obj empty;
    EXPECT_EQ(empty.streamOffset, -1);
    EXPECT_FALSE(empty.array || empty.dict);
}

TEST(PdfTextString, Encodings)
{
    using pdf::DecodePdfTextString;
    // FE FF selects UTF-16BE, and decoding stops at a 00 00 code unit; an odd trailing byte adds
    // nothing, as the next two lines show.
    EXPECT_EQ(DecodePdfTextString(std::string("\xFE\xFF\x00\x41\x00\x00", 6)), L"A");
    EXPECT_EQ(DecodePdfTextString(std::string("\xFE\xFF\x00", 3)), L"");
    EXPECT_EQ(DecodePdfTextString(std::string("\xFE\xFF\x04\x1F\x00", 5)), L"\x041F");
    // Without a byte order mark, PDFDocEncoding applies: the newline becomes a space and 0x84
    // becomes U+2014.
    EXPECT_EQ(DecodePdfTextString("A\n\x84"), L"A \x2014");
    // 0x9F has no mapping and becomes U+FFFD; 0xA0 becomes the euro sign; 0xAD and 0x7F are kept
    // as they are.
    EXPECT_EQ(DecodePdfTextString("\x18\x9F\xA0\xAD\x7F"), L"\x02D8\xFFFD\x20AC\x00AD\x007F");
    EXPECT_EQ(DecodePdfTextString("\xEF\xBB\xBF\xC3\xA9t\xC3\xA9"), L"\x00E9t\x00E9");
    // The tab turns into a space and the trailing NUL bytes are dropped.
    EXPECT_EQ(DecodePdfTextString(std::string("a\tb\0\0", 5)), L"a b");
    // A single E9 with no UTF-8 mark is read as one PDFDocEncoding byte.
    EXPECT_EQ(DecodePdfTextString("\xE9"), L"\x00E9");
}

} // namespace
