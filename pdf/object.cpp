// PDF objects and the lexer (lexical conventions and object syntax of the PDF format).
#include "pdf/object.h"

#include <cstring>

namespace pdf {

// At and Get return this shared null for every miss, so lookups can be chained without checks.
const Obj NullObj;

namespace {

// Nesting limit for arrays and dictionaries; input nested deeper makes ReadObject stop the whole
// read.
constexpr int kMaxDepth = 100;

// Returns -1 for anything not a hex digit; callers skip such bytes or keep them literally.
int HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The object back to null in place: the lexer sets one up for every token, and its string keeps a small buffer.
void Clear(Obj& o)
{
    o.type = kNull;
    o.boolValue = false;
    o.intValue = 0;
    o.realValue = 0;
    o.generation = 0;
    // A buffer above 64 bytes is freed so one long token does not pin its memory; a smaller one is
    // kept for reuse.
    if (o.text.capacity() > 64)
        std::string().swap(o.text);
    else
        o.text.clear();
    o.array.reset();
    o.dict.reset();
    o.streamOffset = -1;
}

bool IsKeyword(const Obj& o, const char* word) { return o.type == kKeyword && o.text == word; }

// Keywords that end an array or a dictionary and are left for the caller.
bool IsStopKeyword(const Obj& o)
{
    // Callers rewind to the start of such a keyword so the code reading the object around the
    // container sees it.
    return o.type == kKeyword && (o.text == "endobj" || o.text == "stream" || o.text == "obj");
}

} // namespace

const Obj& Obj::At(size_t i) const
{
    if (type != kArray || !array || i >= array->size()) return NullObj;
    return (*array)[i];
}

// A linear scan where the first entry with the key wins; arrays and other types give NullObj.
const Obj& Obj::Get(std::string_view key) const
{
    if ((type != kDict && type != kStream) || !dict) return NullObj;
    for (const DictEntry& e : *dict)
        if (e.key == key) return e.value;
    return NullObj;
}

// Reals are truncated toward zero (3.9 gives 3, -3.9 gives -3); NaN gives the fallback and values
// beyond about ±9.2e18 saturate, since converting an out-of-range double to int64 is undefined.
int64_t NumberOr(const Obj& o, int64_t fallback)
{
    if (o.type == kInt) return o.intValue;
    if (o.type == kReal) {
        double v = o.realValue;
        if (!(v == v)) return fallback;
        if (v >= 9.2e18) return INT64_MAX;
        if (v <= -9.2e18) return INT64_MIN;
        return static_cast<int64_t>(v);
    }
    return fallback;
}

double RealOr(const Obj& o, double fallback)
{
    if (o.type == kInt) return static_cast<double>(o.intValue);
    if (o.type == kReal) return o.realValue;
    return fallback;
}

Obj MakeInt(int64_t v)
{
    Obj o;
    o.type = kInt;
    o.intValue = v;
    return o;
}

Obj MakeName(std::string_view name)
{
    Obj o;
    o.type = kName;
    o.text.assign(name);
    return o;
}

Obj MakeString(std::string_view bytes)
{
    Obj o;
    o.type = kString;
    o.text.assign(bytes);
    return o;
}

Obj MakeRef(int64_t number, int32_t generation)
{
    Obj o;
    o.type = kRef;
    o.intValue = number;
    o.generation = generation;
    return o;
}

Obj MakeArray()
{
    Obj o;
    o.type = kArray;
    o.array = std::make_shared<std::vector<Obj>>();
    return o;
}

Obj MakeDict()
{
    Obj o;
    o.type = kDict;
    o.dict = std::make_shared<std::vector<DictEntry>>();
    return o;
}

Lexer::Lexer(const void* data, size_t size, File* f)
    : begin(static_cast<const uint8_t*>(data)), pos(begin), end(begin + size), file(f)
{
    // A null buffer becomes an empty range, so every read finds pos at end.
    if (!data) begin = pos = end = nullptr;
}

// Keeps balanced inner parentheses; escapes map to control characters, a backslash before a line
// break joins the lines, and any other escaped byte is kept as itself.
void Lexer::ReadLiteralString(Obj& out)
{
    Clear(out);
    out.type = kString;
    ++pos; // (
    int nesting = 0;
    std::string& s = out.text;
    while (pos < end) {
        uint8_t c = *pos++;
        if (c == '(') {
            ++nesting;
            s.push_back('(');
        } else if (c == ')') {
            if (nesting == 0) return;
            --nesting;
            s.push_back(')');
        } else if (c == '\\') {
            if (pos >= end) break;
            uint8_t e = *pos++;
            switch (e) {
            case 'n': s.push_back('\n'); break;
            case 'r': s.push_back('\r'); break;
            case 't': s.push_back('\t'); break;
            case 'b': s.push_back('\b'); break;
            case 'f': s.push_back('\f'); break;
            case '\n': break;
            case '\r':
                if (pos < end && *pos == '\n') ++pos;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    unsigned v = e - '0';
                    // Up to three octal digits: \101 gives 0x41; the mask keeps \777 within one
                    // byte.
                    for (int k = 0; k < 2 && pos < end && *pos >= '0' && *pos <= '7'; ++k) v = v * 8 + (*pos++ - '0');
                    s.push_back(static_cast<char>(v & 0xFF));
                } else {
                    s.push_back(static_cast<char>(e));
                }
            }
        } else {
            s.push_back(static_cast<char>(c));
        }
    }
    // Reached only when the loop runs out of bytes, either with parentheses still open or right
    // after a backslash.
    error = true; // the buffer ended inside the string
}

// Bytes that are not hex digits, whitespace included, are skipped; an odd digit count pads the
// last with 0, so <414> gives 0x41 0x40.
void Lexer::ReadHexString(Obj& out)
{
    Clear(out);
    out.type = kString;
    ++pos; // <
    int high = -1;
    while (pos < end) {
        uint8_t c = *pos++;
        if (c == '>') {
            if (high >= 0) out.text.push_back(static_cast<char>(high << 4));
            return;
        }
        int v = HexValue(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.text.push_back(static_cast<char>((high << 4) | v));
            high = -1;
        }
    }
    if (high >= 0) out.text.push_back(static_cast<char>(high << 4));
    error = true;
}

void Lexer::ReadName(Obj& out)
{
    Clear(out);
    out.type = kName;
    ++pos; // /
    const uint8_t* run = pos;
    while (run < end && IsRegular(*run) && *run != '#') ++run;
    out.text.assign(reinterpret_cast<const char*>(pos), static_cast<size_t>(run - pos));
    pos = run;
    while (pos < end && !IsWhitespace(*pos) && !IsDelimiter(*pos)) {
        uint8_t c = *pos;
        if (c == '#' && end - pos >= 3 && HexValue(pos[1]) >= 0 && HexValue(pos[2]) >= 0) {
            out.text.push_back(static_cast<char>(HexValue(pos[1]) * 16 + HexValue(pos[2])));
            pos += 3;
        } else {
            out.text.push_back(static_cast<char>(c));
            ++pos;
        }
    }
}

void Lexer::ReadNumber(Obj& out)
{
    Clear(out);
    bool negative = false;
    // Any run of signs is accepted, each '-' flipping the sign, so --5 reads as 5.
    while (pos < end && (*pos == '+' || *pos == '-')) {
        if (*pos == '-') negative = !negative;
        ++pos;
    }
    int64_t whole = 0;
    double fraction = 0, scale = 0.1;
    bool point = false, digits = false;
    // The digits before a point, most numbers whole, in a loop of their own.
    for (; pos < end && IsDigit(*pos); ++pos) {
        digits = true;
        if (whole < 1000000000000000LL) whole = whole * 10 + (*pos - '0');
    }
    while (pos < end) {
        uint8_t c = *pos;
        if (IsDigit(c)) {
            digits = true;
            if (!point) {
                if (whole < 1000000000000000LL) whole = whole * 10 + (c - '0');
            } else {
                fraction += (c - '0') * scale;
                scale /= 10;
            }
        } else if (c == '.') {
            // With 1.2.3 the fraction keeps collecting after the skipped point: 0.2 then 0.03,
            // giving 1.23.
            point = true; // a second point is skipped
        } else if (c == '-') {
            // skipped
        } else {
            break; // '+' and anything else end the number
        }
        ++pos;
    }
    // A sign or a point without digits reads as the integer 0.
    if (!digits) {
        out.type = kInt;
        out.intValue = 0;
    } else if (point) {
        out.type = kReal;
        double v = static_cast<double>(whole) + fraction;
        out.realValue = negative ? -v : v;
    } else {
        out.type = kInt;
        out.intValue = negative ? -whole : whole;
    }
}

void Lexer::ReadWord(Obj& out)
{
    Clear(out);
    const uint8_t* start = pos;
    // Everything else runs to the next whitespace or delimiter and becomes a keyword unless it is
    // true, false or null.
    if (pos < end && IsDelimiter(*pos)) {
        // A delimiter that no other rule takes is a one-byte keyword.
        ++pos;
    } else {
        while (pos < end && !IsWhitespace(*pos) && !IsDelimiter(*pos)) ++pos;
    }
    size_t n = static_cast<size_t>(pos - start);
    if (n == 4 && std::memcmp(start, "true", 4) == 0) {
        out.type = kBool;
        out.boolValue = true;
    } else if (n == 5 && std::memcmp(start, "false", 5) == 0) {
        out.type = kBool;
    } else if (n == 4 && std::memcmp(start, "null", 4) == 0) {
        out.type = kNull;
    } else {
        out.type = kKeyword;
        out.text.assign(reinterpret_cast<const char*>(start), n);
    }
}

void Lexer::ReadToken(Obj& out)
{
    // At end of input the token is a keyword with empty text, which matches no keyword test.
    if (pos >= end) {
        Clear(out);
        out.type = kKeyword;
        return;
    }
    uint8_t c = *pos;
    if (c == '(')
        ReadLiteralString(out);
    else if (c == '<')
        ReadHexString(out);
    else if (c == '/')
        ReadName(out);
    else if (IsDigit(c) || c == '+' || c == '-' || c == '.')
        ReadNumber(out);
    else
        ReadWord(out);
}

namespace {

// Takes the elements a container collected above `mark` out of the scratch list, even when the reading stops early.
template <class T>
struct ScratchTail {
    // Nested containers share one scratch list: each collects above the mark taken when it
    // started, and truncating back to that mark on exit hands the list back to the container
    // around it intact.
    std::vector<T>& list;
    size_t mark;
    ~ScratchTail()
    {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(mark), list.end());
        // A huge container does not leave its room behind in a scratch kept for later reads.
        if (mark == 0 && list.capacity() > 4096) std::vector<T>().swap(list);
    }
    // The collected elements moved into a new vector of their size.
    std::shared_ptr<std::vector<T>> Take()
    {
        auto made = std::make_shared<std::vector<T>>();
        made->reserve(list.size() - mark);
        for (size_t i = mark; i < list.size(); ++i) made->push_back(std::move(list[i]));
        return made;
    }
};

} // namespace

void Lexer::ReadArray(Obj& out, bool allowReferences)
{
    ++pos; // [
    // depth counts open containers for kMaxDepth and for the shallow cut-off below.
    ++depth;
    std::vector<Obj>& items = Scratch().items;
    ScratchTail<Obj> tail{items, items.size()};
    for (;;) {
        SkipWhitespace();
        if (pos >= end) {
            error = true;
            break;
        }
        if (*pos == ']') {
            ++pos;
            break;
        }
        const uint8_t* start = pos;
        Obj item;
        if (!ReadObject(item, allowReferences)) break;
        if (IsStopKeyword(item)) {
            pos = start;
            break;
        }
        // Stray > or ) tokens inside an array are dropped.
        if (IsKeyword(item, ">") || IsKeyword(item, ")")) continue;
        items.push_back(std::move(item));
    }
    out = Obj();
    out.type = kArray;
    // In a shallow read an array keeps its elements only at depth 1 or 2, so a top-level
    // dictionary's array values stay whole while anything deeper is typed but empty.
    if (!shallow || depth <= 2) out.array = tail.Take();
    --depth;
}

void Lexer::ReadDictionary(Obj& out, bool allowReferences)
{
    pos += 2; // <<
    ++depth;
    std::vector<DictEntry>& entries = Scratch().entries;
    ScratchTail<DictEntry> tail{entries, entries.size()};
    SkipWhitespace();
    if (pos >= end) {
        error = true;
    } else {
        for (;;) {
            // A single '>' also ends the dictionary; a following second '>' is consumed when
            // present.
            if (*pos == '>') {
                ++pos;
                if (pos < end && *pos == '>') ++pos;
                break;
            }
            const uint8_t* keyStart = pos;
            Obj key;
            if (!ReadObject(key, allowReferences)) break;
            if (key.type == kName) {
                SkipWhitespace();
                // A key followed directly by the closing bracket gets a null value.
                if (pos < end && *pos == '>') {
                    entries.push_back(DictEntry{std::move(key.text), Obj()});
                } else {
                    const uint8_t* valueStart = pos;
                    Obj value;
                    if (!ReadObject(value, allowReferences)) {
                        entries.push_back(DictEntry{std::move(key.text), Obj()});
                        error = true;
                        break;
                    }
                    if (IsStopKeyword(value)) {
                        pos = valueStart;
                        entries.push_back(DictEntry{std::move(key.text), Obj()});
                        break;
                    }
                    entries.push_back(DictEntry{std::move(key.text), std::move(value)});
                }
            } else if (IsStopKeyword(key)) {
                pos = keyStart;
                break;
            }
            SkipWhitespace();
            if (pos >= end) {
                error = true;
                break;
            }
        }
    }
    out = Obj();
    out.type = kDict;
    if (!shallow || depth <= 1) out.dict = tail.Take();
    --depth;
}

// Reads one object and returns false only when nothing is left or the nesting limit is hit; with
// allowReferences, "12 0 R" becomes a reference with number 12 and generation 0.
bool Lexer::ReadObject(Obj& out, bool allowReferences)
{
    // Every way of reading sets `out` up afresh; the two that read nothing leave it null.
    SkipWhitespace();
    if (pos >= end) {
        Clear(out);
        return false;
    }
    if (depth > kMaxDepth) {
        Clear(out);
        // Moving to the end stops every enclosing read as well.
        pos = end;
        error = true;
        nestingLimit = true;
        return false;
    }
    if (*pos == '[') {
        ReadArray(out, allowReferences);
        return true;
    }
    if (*pos == '<' && end - pos >= 2 && pos[1] == '<') {
        ReadDictionary(out, allowReferences);
        return true;
    }
    ReadToken(out);
    if (allowReferences && out.type == kInt && out.intValue >= 0) {
        const uint8_t* mark = pos;
        SkipWhitespace();
        if (pos < end && IsDigit(*pos)) {
            int64_t gen = 0;
            while (pos < end && IsDigit(*pos)) {
                // Digits past the cap are consumed but not added, so the generation stays within
                // int32.
                if (gen < 100000000) gen = gen * 10 + (*pos - '0');
                ++pos;
            }
            SkipWhitespace();
            // R has to stand alone, so text such as "12 0 RG" is not taken as a reference.
            if (pos < end && *pos == 'R' && (end - pos == 1 || IsWhitespace(pos[1]) || IsDelimiter(pos[1]))) {
                ++pos;
                out.type = kRef;
                out.generation = static_cast<int32_t>(gen);
                return true;
            }
        }
        // Without a following R, reading resumes right after the first integer, so the next number
        // is read as a token of its own.
        pos = mark;
    }
    return true;
}

} // namespace pdf
