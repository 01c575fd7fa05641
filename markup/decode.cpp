/*
 * Turns the bytes of a markup file into text and expands character references.
 * DetectMarkupCodePage picks the code page from a byte-order mark or, failing that, from an
 * encoding= or charset= declaration in the first kilobyte. DecodeMarkupBytes passes the bytes
 * after the mark to DecodeMarkupRange, which decodes UTF-16 itself and hands any other code page
 * to CodePageToWide. DecodeEntities copies text through and lets DecodeEntity expand each '&',
 * either as a name in the table BuildEntityTable builds once or as a decimal or hexadecimal
 * number; AppendCodePoint writes the result as UTF-16.
 */
#include "markup/decode.h"

#include <new>

#include "markup/codepage.h"

namespace {

// Pairs a lower-case charset name, as it is spelled in a declaration, with a Windows code page
// number.
struct CharsetRow {
    const char* name;
    unsigned codePage;
};

// Names are compared exactly after lower-casing, so only these spellings are recognised; any other
// name falls back to UTF-8.
constexpr CharsetRow kCharsets[] = {
    {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
    {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
    {"cp1251", 1251},       {"cp1252", 1252},       {"iso-8859-1", 28591},  {"iso-8859-2", 28592},
    {"iso-8859-5", 28595},  {"iso-8859-15", 28605}, {"latin1", 28591},      {"koi8-r", 20866},
    {"koi8-u", 21866},      {"us-ascii", 20127},    {"shift_jis", 932},     {"gb2312", 936},
    {"gbk", 936},           {"big5", 950},          {"euc-kr", 949},
};

// Only the first kilobyte is searched for a declared charset.
constexpr size_t kHeadBytes = 1024;

// One named reference: its name without the '&' and ';', and its code point.
struct EntityRow {
    const wchar_t* name;
    int codePoint;
};

// Lookup is by exact name, so "Auml" and "auml" are different entries.
constexpr EntityRow kEntities[] = {
    {L"amp", 38}, {L"lt", 60}, {L"gt", 62}, {L"quot", 34}, {L"apos", 39}, {L"nbsp", 160}, {L"copy", 169},
    {L"reg", 174}, {L"trade", 8482}, {L"hellip", 8230}, {L"mdash", 8212}, {L"ndash", 8211}, {L"lsquo", 8216},
    {L"rsquo", 8217}, {L"ldquo", 8220}, {L"rdquo", 8221}, {L"sbquo", 8218}, {L"bdquo", 8222}, {L"laquo", 171},
    {L"raquo", 187}, {L"lsaquo", 8249}, {L"rsaquo", 8250}, {L"bull", 8226}, {L"middot", 183}, {L"deg", 176},
    {L"plusmn", 177}, {L"times", 215}, {L"divide", 247}, {L"para", 182}, {L"sect", 167}, {L"euro", 8364},
    {L"pound", 163}, {L"yen", 165}, {L"cent", 162}, {L"larr", 8592}, {L"rarr", 8594}, {L"uarr", 8593},
    {L"darr", 8595}, {L"harr", 8596}, {L"emsp", 8195}, {L"ensp", 8194}, {L"thinsp", 8201}, {L"zwj", 8205},
    {L"zwnj", 8204}, {L"lrm", 8206}, {L"rlm", 8207}, {L"shy", 173}, {L"iexcl", 161}, {L"iquest", 191},
    {L"frac12", 189}, {L"frac14", 188}, {L"frac34", 190}, {L"sup1", 185}, {L"sup2", 178}, {L"sup3", 179},
    {L"le", 8804}, {L"ge", 8805}, {L"ne", 8800}, {L"asymp", 8776}, {L"infin", 8734}, {L"minus", 8722},
    {L"micro", 181}, {L"alpha", 945}, {L"beta", 946}, {L"gamma", 947}, {L"delta", 948}, {L"pi", 960},
    {L"sigma", 963}, {L"omega", 969}, {L"lambda", 955}, {L"mu", 956}, {L"dagger", 8224}, {L"Dagger", 8225},
    {L"permil", 8240}, {L"prime", 8242}, {L"Prime", 8243}, {L"loz", 9674}, {L"hearts", 9829}, {L"spades", 9824},
    {L"clubs", 9827}, {L"diams", 9830}, {L"tilde", 732}, {L"circ", 710}, {L"acute", 180}, {L"uml", 168},
    {L"cedil", 184}, {L"macr", 175}, {L"ordf", 170}, {L"ordm", 186}, {L"not", 172}, {L"brvbar", 166},
    {L"curren", 164}, {L"oline", 8254}, {L"frasl", 8260}, {L"szlig", 223}, {L"Auml", 196}, {L"Ouml", 214},
    {L"Uuml", 220}, {L"auml", 228}, {L"ouml", 246}, {L"uuml", 252}, {L"Agrave", 192}, {L"Aacute", 193},
    {L"Acirc", 194}, {L"Atilde", 195}, {L"Aring", 197}, {L"AElig", 198}, {L"Ccedil", 199}, {L"Egrave", 200},
    {L"Eacute", 201}, {L"Ecirc", 202}, {L"Euml", 203}, {L"Igrave", 204}, {L"Iacute", 205}, {L"Icirc", 206},
    {L"Iuml", 207}, {L"ETH", 208}, {L"Ntilde", 209}, {L"Ograve", 210}, {L"Oacute", 211}, {L"Ocirc", 212},
    {L"Otilde", 213}, {L"Oslash", 216}, {L"Ugrave", 217}, {L"Uacute", 218}, {L"Ucirc", 219}, {L"Yacute", 221},
    {L"THORN", 222}, {L"agrave", 224}, {L"aacute", 225}, {L"acirc", 226}, {L"atilde", 227}, {L"aring", 229},
    {L"aelig", 230}, {L"ccedil", 231}, {L"egrave", 232}, {L"eacute", 233}, {L"ecirc", 234}, {L"euml", 235},
    {L"igrave", 236}, {L"iacute", 237}, {L"icirc", 238}, {L"iuml", 239}, {L"eth", 240}, {L"ntilde", 241},
    {L"ograve", 242}, {L"oacute", 243}, {L"ocirc", 244}, {L"otilde", 245}, {L"oslash", 248}, {L"ugrave", 249},
    {L"uacute", 250}, {L"ucirc", 251}, {L"yacute", 253}, {L"thorn", 254}, {L"yuml", 255}, {L"OElig", 338},
    {L"oelig", 339}, {L"Scaron", 352}, {L"scaron", 353}, {L"Yuml", 376}, {L"fnof", 402}, {L"thetasym", 977},
    {L"forall", 8704}, {L"exist", 8707}, {L"empty", 8709}, {L"isin", 8712}, {L"sum", 8721}, {L"prod", 8719},
    {L"radic", 8730}, {L"int", 8747}, {L"there4", 8756}, {L"equiv", 8801}, {L"sub", 8834}, {L"sup", 8835},
    {L"and", 8743}, {L"or", 8744}, {L"cap", 8745}, {L"cup", 8746}, {L"rArr", 8658}, {L"lArr", 8656},
    {L"hArr", 8660}, {L"check", 10003}, {L"star", 9734}, {L"starf", 9733},
};

// A reference whose ';' lies further than this after the '&' is never decoded.
constexpr size_t kMaxReferenceLength = 32;

bool IsDecimal(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Returns the value of a hex digit in either case, or -1 for any other character, which turns the
// whole reference back into a literal '&'.
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// The head is lower-cased before the search, so key must be given in lower case.
size_t FindInHead(const std::string& head, const char* key) {
    return head.find(key);
}

} // namespace

unsigned DetectMarkupCodePage(const std::string& bytes, size_t* skip) {
    *skip = 0;
    const size_t n = bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Byte-order marks are checked first and win over any declaration: FF FE is reported as 1200
    // and FE FF as 1201, each with skip 2, and EF BB BF as UTF-8 with skip 3.
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) { *skip = 2; return 1200; }
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) { *skip = 2; return 1201; }
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) { *skip = 3; return kCodePageUtf8; }

    // Only the first kilobyte is copied and lower-cased, so keys and charset names match whatever
    // letter case the input uses.
    std::string head(bytes, 0, n < kHeadBytes ? n : kHeadBytes);
    for (char& c : head)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    // encoding= is searched first and wins over charset= even when charset= comes earlier. Both
    // are plain substring searches, so text or a comment inside the head can also match.
    size_t at = FindInHead(head, "encoding=");
    if (at != std::string::npos) {
        at += 8; // the '='
    } else {
        at = FindInHead(head, "charset=");
        if (at == std::string::npos) return kCodePageUtf8;
        at += 7;
    }
    while (at < head.size() && (head[at] == '=' || head[at] == '"' || head[at] == '\'' || head[at] == ' ')) ++at;
    // The name starts after any '=', quotes and spaces and ends at a quote, space, ';', '>', '/'
    // or '?', or at the end of the head. So encoding="ISO-8859-1"?> gives iso-8859-1 (28591), and
    // content="text/html; charset=koi8-r" gives koi8-r.
    size_t end = at;
    while (end < head.size()) {
        char c = head[end];
        if (c == '"' || c == '\'' || c == ' ' || c == ';' || c == '>' || c == '/' || c == '?') break;
        ++end;
    }
    std::string_view name(head.data() + at, end - at);
    for (const CharsetRow& row : kCharsets)
        if (name == row.name) return row.codePage;
    // An unknown or empty name is treated the same as no declaration at all: UTF-8.
    return kCodePageUtf8;
}

// Requires from <= end <= bytes.size(); a span of zero bytes gives empty text.
std::wstring DecodeMarkupRange(const std::string& bytes, size_t from, size_t end, unsigned codePage) {
    if (codePage != 1200 && codePage != 1201) return CodePageToWide(codePage, bytes.data() + from, end - from);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // UTF-16 is decoded here, two bytes per unit, with an odd trailing byte dropped and units
    // copied as they are. The bytes 3C 00 read as '<' in 1200 and as U+3C00 in 1201.
    std::wstring out((end - from) / 2, L'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned a = p[from + 2 * i], b = p[from + 2 * i + 1];
        out[i] = static_cast<wchar_t>(codePage == 1200 ? (a | (b << 8)) : ((a << 8) | b));
    }
    return out;
}

std::wstring DecodeMarkupBytes(const std::string& bytes) {
    // Exceptions thrown while decoding, such as failed allocations, end in empty text instead of
    // leaving the call.
    try {
        size_t skip = 0;
        const unsigned cp = DetectMarkupCodePage(bytes, &skip);
        return DecodeMarkupRange(bytes, skip, bytes.size(), cp);
    } catch (const std::exception&) {
        return std::wstring();
    }
}

// &#0; gives U+FFFD, and &#x1F600; appends the pair D83D DE00.
void AppendCodePoint(std::wstring& out, uint32_t c) {
    if (c == 0 || c > 0x10FFFF) {
        out.push_back(static_cast<wchar_t>(0xFFFD));
    } else if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<wchar_t>(c));
    }
}

const EntityTable& BuildEntityTable() {
    // reserve sizes the buckets for every row up front; the lambda runs once, on the first call.
    static const EntityTable table = [] {
        EntityTable t;
        t.reserve(sizeof(kEntities) / sizeof(kEntities[0]));
        for (const EntityRow& row : kEntities) t.emplace(row.name, row.codePoint);
        return t;
    }();
    return table;
}

size_t DecodeEntity(std::wstring_view text, size_t amp, std::wstring& out) {
    const size_t n = text.size();
    // Not a reference: only the '&' is emitted, and scanning resumes just after it, so the
    // characters that follow are copied by the caller as plain text.
    auto literal = [&] {
        out.push_back(L'&');
        return amp + 1;
    };
    // A '&' as the last character cannot start a reference.
    if (amp + 1 >= n) return literal();
    // The ';' is looked for only as far as it may stand, so that a long run of '&' stays linear.
    size_t limit = amp + kMaxReferenceLength;
    // limit is the last index the ';' may occupy, so a name has at most kMaxReferenceLength - 1
    // characters. For "&amp;" with amp = 0 and n = 5, limit is min(32, 4) = 4, and semi stops at
    // 4.
    if (limit >= n) limit = n - 1;
    size_t semi = amp + 1;
    while (semi <= limit && text[semi] != L';') ++semi;
    if (semi > limit) return literal();
    std::wstring_view name = text.substr(amp + 1, semi - amp - 1);
    // Anything not starting with '#' is a named reference, looked up directly by view through the
    // transparent hash and std::equal_to<>. An empty name, as in "&;", is not in the table and
    // stays literal.
    if (name.empty() || name[0] != L'#') {
        const EntityTable& table = BuildEntityTable();
        auto it = table.find(name);
        if (it == table.end()) return literal();
        AppendCodePoint(out, static_cast<uint32_t>(it->second));
        return semi + 1;
    }
    // Numeric: the value is exact whatever the number of digits; anything beyond U+10FFFF
    // saturates and becomes U+FFFD.
    uint64_t value = 0;
    // Hexadecimal needs at least one digit after x or X, so "&#x;" stays literal; "&#X41;" gives
    // 'A'.
    if (name.size() >= 2 && (name[1] == L'x' || name[1] == L'X')) {
        if (name.size() < 3) return literal();
        for (size_t i = 2; i < name.size(); ++i) {
            int d = HexDigit(name[i]);
            if (d < 0) return literal();
            value = value * 16 + static_cast<unsigned>(d);
            // Saturating keeps value bounded, so any number of further digits cannot overflow:
            // 0x110000 * 16 + 15 still fits and is clamped again.
            if (value > 0x10FFFF) value = 0x110000;
        }
    } else {
        // Decimal needs at least one digit: "&#;" stays literal, while "&#65;" gives 'A'.
        if (name.size() < 2) return literal();
        for (size_t i = 1; i < name.size(); ++i) {
            if (!IsDecimal(name[i])) return literal();
            value = value * 10 + static_cast<unsigned>(name[i] - L'0');
            if (value > 0x10FFFF) value = 0x110000;
        }
    }
    // A saturated 0x110000 lies past U+10FFFF, so AppendCodePoint turns it into U+FFFD.
    AppendCodePoint(out, static_cast<uint32_t>(value));
    return semi + 1;
}

std::wstring DecodeEntities(const std::wstring& s) {
    size_t amp = s.find(L'&');
    // Text without any '&' is returned as a plain copy.
    if (amp == std::wstring::npos) return s;
    std::wstring out;
    out.reserve(s.size());
    // The prefix before the first '&' is copied in one piece.
    out.append(s, 0, amp);
    std::wstring_view view(s);
    size_t i = amp;
    // Each step either expands one reference or copies the run up to the next '&'. DecodeEntity
    // always returns an index past amp, so the loop ends.
    while (i < s.size()) {
        if (s[i] == L'&') {
            i = DecodeEntity(view, i, out);
        } else {
            size_t next = s.find(L'&', i);
            if (next == std::wstring::npos) next = s.size();
            out.append(s, i, next - i);
            i = next;
        }
    }
    return out;
}
