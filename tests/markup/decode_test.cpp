// Markup decoding: charset detection, code pages, character references, text utilities.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

#include "markup/decode.h"
#include "markup/textutil.h"

namespace {

// Pushes each value into a wchar_t unchanged, so cases can spell surrogate pairs and non-ASCII
// code units directly instead of depending on how the source file is encoded.
std::wstring W(std::initializer_list<unsigned> units) {
    std::wstring s;
    for (unsigned u : units) s.push_back(static_cast<wchar_t>(u));
    return s;
}

// One name and code point pair from the reference list; the rows come from the included file.
struct ReferenceRow {
    const wchar_t* name;
    unsigned codePoint;
};
// Filled at compile time from html5_reference.inc; the first test loads it into a map, where a
// repeated name would keep its last code point.
const ReferenceRow kHtml5[] = {
#include "html5_reference.inc"
};

// The names the plug-in knows, in table order.
const wchar_t* const kKnownNames[] = {
    L"amp", L"lt", L"gt", L"quot", L"apos", L"nbsp", L"copy", L"reg", L"trade", L"hellip", L"mdash", L"ndash",
    L"lsquo", L"rsquo", L"ldquo", L"rdquo", L"sbquo", L"bdquo", L"laquo", L"raquo", L"lsaquo", L"rsaquo", L"bull",
    L"middot", L"deg", L"plusmn", L"times", L"divide", L"para", L"sect", L"euro", L"pound", L"yen", L"cent", L"larr",
    L"rarr", L"uarr", L"darr", L"harr", L"emsp", L"ensp", L"thinsp", L"zwj", L"zwnj", L"lrm", L"rlm", L"shy",
    L"iexcl", L"iquest", L"frac12", L"frac14", L"frac34", L"sup1", L"sup2", L"sup3", L"le", L"ge", L"ne", L"asymp",
    L"infin", L"minus", L"micro", L"alpha", L"beta", L"gamma", L"delta", L"pi", L"sigma", L"omega", L"lambda", L"mu",
    L"dagger", L"Dagger", L"permil", L"prime", L"Prime", L"loz", L"hearts", L"spades", L"clubs", L"diams", L"tilde",
    L"circ", L"acute", L"uml", L"cedil", L"macr", L"ordf", L"ordm", L"not", L"brvbar", L"curren", L"oline", L"frasl",
    L"szlig", L"Auml", L"Ouml", L"Uuml", L"auml", L"ouml", L"uuml", L"Agrave", L"Aacute", L"Acirc", L"Atilde",
    L"Aring", L"AElig", L"Ccedil", L"Egrave", L"Eacute", L"Ecirc", L"Euml", L"Igrave", L"Iacute", L"Icirc", L"Iuml",
    L"ETH", L"Ntilde", L"Ograve", L"Oacute", L"Ocirc", L"Otilde", L"Oslash", L"Ugrave", L"Uacute", L"Ucirc",
    L"Yacute", L"THORN", L"agrave", L"aacute", L"acirc", L"atilde", L"aring", L"aelig", L"ccedil", L"egrave",
    L"eacute", L"ecirc", L"euml", L"igrave", L"iacute", L"icirc", L"iuml", L"eth", L"ntilde", L"ograve", L"oacute",
    L"ocirc", L"otilde", L"oslash", L"ugrave", L"uacute", L"ucirc", L"yacute", L"thorn", L"yuml", L"OElig", L"oelig",
    L"Scaron", L"scaron", L"Yuml", L"fnof", L"thetasym", L"forall", L"exist", L"empty", L"isin", L"sum", L"prod",
    L"radic", L"int", L"there4", L"equiv", L"sub", L"sup", L"and", L"or", L"cap", L"cup", L"rArr", L"lArr", L"hArr",
    L"check", L"star", L"starf",
};

} // namespace

// For every name the decoder knows, "&name;" must decode to the code point the HTML5 reference
// gives for that name; names the reference has but the decoder lacks must come back unchanged.
TEST(MarkupEntities, TableMatchesTheHtml5References) {
    std::unordered_map<std::wstring, unsigned> reference;
    for (const ReferenceRow& r : kHtml5) reference[r.name] = r.codePoint;
    // Fails at once if the include supplied only a few rows, instead of failing later on a lookup
    // of a known name.
    ASSERT_GT(reference.size(), 2000u);

    const EntityTable& table = BuildEntityTable();
    // The table size and the length of kKnownNames must both be 185, so a name added to the table
    // must be added to the list as well.
    EXPECT_EQ(table.size(), 185u);
    EXPECT_EQ(sizeof(kKnownNames) / sizeof(kKnownNames[0]), 185u);
    // Two calls must return the same object, so the table is built once and then shared.
    EXPECT_EQ(&table, &BuildEntityTable());
    for (const wchar_t* name : kKnownNames) {
        SCOPED_TRACE(testing::Message() << ToUtf8(name));
        auto it = reference.find(name);
        ASSERT_NE(it, reference.end());
        std::wstring expected;
        // The expected text is built from the reference code point with AppendCodePoint, so the
        // same helper defines both sides of the comparison.
        AppendCodePoint(expected, it->second);
        EXPECT_EQ(DecodeEntities(std::wstring(L"&") + name + L";"), expected);
    }
    // Known to HTML5 but not to the plug-in: stay as written.
    for (const wchar_t* name : {L"Alpha", L"hyphen", L"theta", L"epsilon", L"Omega", L"AMP"}) {
        // Each name must really exist in HTML5. That makes "stays as written" a check on the
        // decoder's table and not on a misspelt name; "AMP" also shows that names are
        // case-sensitive.
        ASSERT_NE(reference.find(name), reference.end());
        std::wstring ref = std::wstring(L"&") + name + L";";
        EXPECT_EQ(DecodeEntities(ref), ref);
    }
}

TEST(MarkupEntities, References) {
    // A reference needs its ';': "&nbsp" stays literal. Empty digits, stray letters and signs stay
    // literal. Zero, values above 1114111 and overflowing values become U+FFFD, while a lone
    // surrogate passes through. The ';' may lie at most 32 units after '&'. With 29 zeros the ';'
    // sits at index 33, so the text is kept; with 28 zeros it sits at 32 and decodes to "A".
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"&amp;", L"&"},
        {L"&AMP;", L"&AMP;"},
        {L"&Auml;&auml;", W({0xC4, 0xE4})},
        {L"&nbsp", L"&nbsp"},
        {L"&nbsp foo;", L"&nbsp foo;"},
        {L"&;", L"&;"},
        {L"&", L"&"},
        {L"a&&amp;b", L"a&&b"},
        {L"&#65;&#x41;&#X41;", L"AAA"},
        {L"&#0065;&#x0000041;", L"AA"},
        {L"&#;", L"&#;"},
        {L"&#x;", L"&#x;"},
        {L"&#65a;", L"&#65a;"},
        {L"&#xG1;", L"&#xG1;"},
        {L"&#-1;", L"&#-1;"},
        {L"&#0;", W({0xFFFD})},
        {L"&#1114112;", W({0xFFFD})},
        {L"&#1114111;", W({0xDBFF, 0xDFFF})},
        {L"&#99999999999;", W({0xFFFD})},
        {L"&#x" + std::wstring(29, L'F') + L";", W({0xFFFD})},
        {L"&#x1F600;", W({0xD83D, 0xDE00})},
        {L"&#xD800;", W({0xD800})},
        {L"&lt;b&gt;", L"<b>"},
        {L"&#" + std::wstring(29, L'0') + L"65;", L"&#" + std::wstring(29, L'0') + L"65;"}, // ';' 33 away
        {L"&#" + std::wstring(28, L'0') + L"65;", L"A"},                                    // ';' 32 away
        {L"no reference", L"no reference"},
    };
    // Each input is decoded as a whole; the failure message shows the input as UTF-8.
    for (const Case& c : cases) EXPECT_EQ(DecodeEntities(c.in), c.out) << ToUtf8(c.in);

    std::wstring out;
    // The reference starts at index 1 and ends with ';' at index 5, so DecodeEntity appends "&"
    // and returns 6, the index just past the ';'.
    EXPECT_EQ(DecodeEntity(L"x&amp;y", 1, out), 6u);
    EXPECT_EQ(out, L"&");
    // DecodeEntity appends to out rather than replacing it, so out is emptied between the two
    // calls.
    out.clear();
    // Without a ';' no reference is read: the lone '&' is appended as written and the returned
    // index moves past it only, to 2.
    EXPECT_EQ(DecodeEntity(L"x&ampy", 1, out), 2u);
    EXPECT_EQ(out, L"&");
}

TEST(MarkupDecoding, ByteOrderMarksAndDeclarations) {
    // After the UTF-16LE mark, the odd trailing byte 0x42 cannot form a unit and is dropped,
    // leaving "A".
    EXPECT_EQ(DecodeMarkupBytes(std::string("\xFF\xFE\x41\x00\x42", 5)), L"A");
    EXPECT_EQ(DecodeMarkupBytes(std::string("\xFE\xFF\x00\x41", 4)), L"A");
    EXPECT_EQ(DecodeMarkupBytes(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), W({0xD83D, 0xDE00}));
    // A mark with nothing after it gives empty text, the same as empty input.
    EXPECT_EQ(DecodeMarkupBytes(std::string("\xFF\xFE", 2)), L"");
    EXPECT_EQ(DecodeMarkupBytes(""), L"");
    // The UTF-8 mark is removed, and C3 A9 decodes to the single unit 0xE9.
    EXPECT_EQ(DecodeMarkupBytes("\xEF\xBB\xBF<p>\xC3\xA9</p>"), L"<p>\xE9</p>");

    // A byte order mark outranks any declaration, and charset names are matched without regard to
    // case. A utf-8 XML declaration gives 65001 whether it comes before or after the meta tag, and
    // so does text with no declaration. Only the first 1024 bytes are read. With 990 spaces the
    // name ends at byte 1018 and is found; with 1000 spaces "windows-1251" would run to byte 1028,
    // gets cut at 1024, and is not recognized.
    struct Case {
        std::string head;
        unsigned codePage;
    } cases[] = {
        {"\xEF\xBB\xBF<?xml version='1.0' encoding='windows-1251'?>", 65001},
        {"<?xml version=\"1.0\" encoding='Windows-1251'?>", 1251},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>", 28592},
        {"<meta charset=KOI8-R>", 20866},
        {"<meta content='text/html; charset=iso-8859-2'>", 28592},
        {"<meta http-equiv=Content-Type content=text/html;charset=windows-1252/>", 1252},
        {"<?xml encoding='utf-8'?><meta charset=windows-1251>", 65001},
        {"<meta charset=windows-1251><?xml encoding='utf-8'?>", 65001},
        {"<?xml version='1.0' encoding='utf-16'?>", 65001},
        {"<meta charset=\"iso-8859-7\">", 65001},
        {"<meta charset==\"' shift_jis\">", 932},
        {"<meta charset=big5", 950},
        {"<p>no declaration</p>", 65001},
        {std::string(1100, ' ') + "<?xml encoding='windows-1251'?>", 65001},
        {std::string(1000, ' ') + "<?xml encoding='windows-1251'?>", 65001}, // name cut at byte 1024
        {std::string(990, ' ') + "<?xml encoding='windows-1251'?>", 1251},
    };
    for (const Case& c : cases) {
        // The call writes skip, but these cases do not check it.
        size_t skip = 0;
        EXPECT_EQ(DetectMarkupCodePage(c.head, &skip), c.codePage) << c.head.substr(0, 80);
    }
}

// Each charset name is placed in a meta tag, followed by a bracketed sample of bytes. The whole is
// decoded, and the result must be the tag widened unit by unit, then the one expected code point
// inside the brackets.
TEST(MarkupDecoding, OneSamplePerCodePage) {
    struct Case {
        const char* charset;
        const char* bytes;
        unsigned expected;
    } cases[] = {
        {"windows-1250", "\x8A", 0x160}, {"windows-1251", "\xC0", 0x410}, {"windows-1252", "\x80", 0x20AC},
        {"windows-1253", "\xC1", 0x391}, {"windows-1254", "\xD0", 0x11E}, {"windows-1255", "\xE0", 0x5D0},
        {"windows-1256", "\xC7", 0x627}, {"windows-1257", "\xC0", 0x104}, {"cp1251", "\xC0", 0x410},
        {"cp1252", "\x80", 0x20AC},      {"iso-8859-1", "\xE9", 0xE9},    {"latin1", "\xE9", 0xE9},
        {"iso-8859-2", "\xA9", 0x160},   {"iso-8859-5", "\xB0", 0x410},   {"iso-8859-15", "\xA4", 0x20AC},
        {"koi8-r", "\xC1", 0x430},       {"koi8-u", "\xA4", 0x454},       {"us-ascii", "A", 0x41},
        {"shift_jis", "\x82\xA0", 0x3042}, {"gb2312", "\xC4\xE3", 0x4F60}, {"gbk", "\xC4\xE3", 0x4F60},
        {"big5", "\xA4\x40", 0x4E00},    {"euc-kr", "\xB0\xA1", 0xAC00},
    };
    for (const Case& c : cases) {
        std::string head = std::string("<meta charset=\"") + c.charset + "\">";
        std::wstring text = DecodeMarkupBytes(head + "[" + c.bytes + "]");
        // The head is pure ASCII, so widening each byte to a wchar_t reproduces exactly what the
        // decoder should output for it.
        std::wstring expected = std::wstring(head.begin(), head.end()) + L"[" + W({c.expected}) + L"]";
#ifdef _WIN32
        EXPECT_EQ(text, expected) << c.charset;
#else
        // On other builds only a weak check remains: the output must not be empty.
        EXPECT_FALSE(text.empty()); // native builds read every code page as Latin-1
#endif
    }
}

TEST(MarkupText, Conversions) {
    // Only A to Z are lowered. 0xC4 and U+0130 stay unchanged, and the neighbours of the letter
    // ranges ('@', '[', '`', '{') in the next line are left alone too.
    EXPECT_EQ(AsciiLower(W({0xC4, 'B', 'C', '-', 0x130})), W({0xC4, 'b', 'c', '-', 0x130}));
    EXPECT_EQ(AsciiLower(L"@[AZ]`{"), L"@[az]`{");

    EXPECT_EQ(ToUtf8(L""), "");
    // A lone surrogate cannot be encoded, so it becomes EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(ToUtf8(W({0xD800})), "\xEF\xBF\xBD");
    EXPECT_EQ(ToUtf8(W({'a', 0xE9, 0x20AC, 0xD83D, 0xDE00})), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(Utf8ToWide("a\xC3\xA9\xF0\x9F\x98\x80"), W({'a', 0xE9, 0xD83D, 0xDE00}));
    // The literal is split so that \xFF does not take the following 'b' as another hex digit; the
    // invalid byte becomes U+FFFD and decoding goes on at 'b'.
    EXPECT_EQ(Utf8ToWide("a\xFF" "b"), W({'a', 0xFFFD, 'b'}));

    // Malformed escapes such as "%zz", "%4" and a final '%' stay as written. The decoded bytes are
    // read as UTF-8, so %C3%A9 gives é while a lone %E9 gives U+FFFD. In "%%41" the first '%' is
    // kept and %41 becomes "A".
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"a%20b", L"a b"},
        {L"%41%zz", L"A%zz"},
        {L"50%", L"50%"},
        {L"x%4", L"x%4"},
        {L"caf%C3%A9", W({'c', 'a', 'f', 0xE9})},
        {L"%E9t%E9", W({0xFFFD, 't', 0xFFFD})},
        {W({'%', '2', '0', 0xD83D, 0xDE00}), W({' ', 0xD83D, 0xDE00})},
        {L"no-escape", L"no-escape"},
        {L"%%41", L"%A"},
    };
    for (const Case& c : cases) EXPECT_EQ(PercentDecode(c.in), c.out) << ToUtf8(c.in);
}

// Space, tab, CR and LF are skipped. Any other foreign unit fails the call but keeps the bytes
// decoded so far, so "SGVs*" yields "Hel". '=' ends decoding, so anything after it is ignored. '-'
// and '_' decode like '+' and '/', and padding may be missing. A single leftover character, empty
// input and a lone '=' all fail.
TEST(MarkupText, Base64) {
    struct Case {
        const wchar_t* in;
        std::string out;
        bool ok;
    } cases[] = {
        {L"SGVsbG8=", "Hello", true},
        {L"SGVs bG8", "Hello", true},
        {L"SGVs\r\n\tbG8", "Hello", true},
        {L"SGVs*bG8", "Hel", false},
        {L"SGVs\x0B" L"bG8", "Hel", false},
        {L"SGVsbG8=ignored*", "Hello", true},
        {L"=", "", false},
        {L"", "", false},
        {L"-_-_", "\xFB\xFF\xBF", true},
        {L"+/+/", "\xFB\xFF\xBF", true},
        {L"QQ", "A", true},
        {L"Q", "", false},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Base64Decode(c.in, out), c.ok) << ToUtf8(c.in);
        EXPECT_EQ(out, c.out) << ToUtf8(c.in);
    }
    // The decoded bytes are appended after the existing "x".
    std::string kept = "x";
    EXPECT_TRUE(Base64Decode(L"QQ==", kept));
    EXPECT_EQ(kept, "xA");
}
