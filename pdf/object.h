// PDF objects and the lexer that reads them from bytes.
//
// `pdf::Obj` is a small value type: scalars are stored inline, arrays and dictionaries live in shared storage, so a
// copy is cheap and shares its containers with the original. Code that changes the elements of an object it did
// not build gives the object fresh storage first.
//
// The lexer is lenient: it never throws, accepts damaged and truncated input and reports truncation only through
// its `error` flag (callers reading from a window of a file use that flag to read a larger window).
// Builds without Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

class File;
struct DictEntry;

enum ObjType : uint8_t {
    kNull = 0,
    kBool = 1,
    kInt = 2,
    kReal = 3,
    kString = 4,
    kName = 5,
    kArray = 6,
    kDict = 7,
    kRef = 8,
    kStream = 9,
    kKeyword = 10,
};

struct Obj {
    uint8_t type = kNull;
    bool boolValue = false;
    int64_t intValue = 0;     // integer; object number of a reference or of a stream object
    double realValue = 0;
    int32_t generation = 0;   // generation of a reference or of a stream object
    std::string text;         // string bytes, name without the slash, keyword text
    std::shared_ptr<std::vector<Obj>> array;
    std::shared_ptr<std::vector<DictEntry>> dict;
    int64_t streamOffset = -1; // file offset of a stream's first data byte

    // Element i of an array; NullObj when out of range or not an array.
    const Obj& At(size_t i) const;
    // Value of the first entry named `key` of a dictionary or stream; NullObj otherwise.
    const Obj& Get(std::string_view key) const;
    bool IsName(std::string_view name) const { return type == kName && text == name; }
    bool IsDictionary() const { return (type == kDict || type == kStream) && dict != nullptr; }
    bool IsNumber() const { return type == kInt || type == kReal; }
    size_t Count() const { return type == kArray && array ? array->size() : 0; }

    // Runs the stream's filter chain over `data` (raw bytes in, decoded bytes out). `file` resolves references in
    // /Filter and /DecodeParms when given. `maxOut` caps the output of every stage. Defined in filters.cpp.
    bool DecodeStream(File* file, std::string& data, size_t maxOut) const;
    // Appends the object in PDF syntax (strings in hexadecimal, reals with at most six decimals). cleancopy.cpp.
    void Serialize(std::string& out) const;
};

struct DictEntry {
    std::string key;
    Obj value;
};

// The process-wide null object that failed lookups return.
extern const Obj NullObj;

// The number rule: an integer as it is, a real truncated toward zero, anything else the default.
int64_t NumberOr(const Obj& o, int64_t fallback);
// Like NumberOr, but a real keeps its fraction.
double RealOr(const Obj& o, double fallback);

Obj MakeInt(int64_t v);
Obj MakeName(std::string_view name);
Obj MakeString(std::string_view bytes);
Obj MakeRef(int64_t number, int32_t generation);
Obj MakeArray();
Obj MakeDict();

// The byte classes of the lexer (a table: the lexer asks for every byte it reads). Bit 1: white space, bit 2: a
// delimiter.
inline constexpr struct ByteClasses {
    uint8_t bits[256] = {};
    constexpr ByteClasses()
    {
        for (uint8_t c : {0, 9, 10, 12, 13, 32}) bits[c] = 1;
        for (char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) bits[static_cast<uint8_t>(c)] = 2;
    }
} kByteClasses;
inline bool IsWhitespace(uint8_t c) { return kByteClasses.bits[c] & 1; }
inline bool IsDelimiter(uint8_t c) { return kByteClasses.bits[c] & 2; }
// Neither white space nor a delimiter: a byte of a name, number or keyword.
inline bool IsRegular(uint8_t c) { return kByteClasses.bits[c] == 0; }

// Room for the elements of the arrays and dictionaries a lexer is reading: each container is collected here and
// then made once at its final size. Lexers that read one after the other can share one.
struct LexerScratch {
    std::vector<Obj> items;
    std::vector<DictEntry> entries;
};

class Lexer {
public:
    bool error = false;          // input ended inside a string, array or dictionary, or the nesting limit hit
    const uint8_t* begin = nullptr;
    const uint8_t* pos = nullptr;
    const uint8_t* end = nullptr;
    File* file = nullptr;        // carried for the callers
    int depth = 0;               // arrays and dictionaries currently open
    bool nestingLimit = false;   // the error came from the nesting limit, not from the end of the input
    LexerScratch* scratch = nullptr; // shared room for containers; the lexer's own when none is given
    // Reads the same bytes the same way but keeps no dictionary below the top level and no array below the
    // second: such a value keeps its type with empty storage. For reads that look only at a few entries.
    bool shallow = false;

    Lexer(const void* data, size_t size, File* f = nullptr);

    // White space and comments.
    void SkipWhitespace()
    {
        while (pos < end) {
            const uint8_t c = *pos;
            if (IsWhitespace(c)) {
                ++pos;
            } else if (c == '%') {
                while (pos < end && *pos != '\r' && *pos != '\n') ++pos;
            } else {
                break;
            }
        }
    }
    // One scalar token at pos (no white-space skipping).
    void ReadToken(Obj& out);
    // One complete object. False only at the end of the input and at the nesting limit.
    bool ReadObject(Obj& out, bool allowReferences);

    // True when the lexer ran into the end of its buffer (and not into the nesting limit): a larger window may help.
    bool Truncated() const { return error && !nestingLimit; }

private:
    void ReadLiteralString(Obj& out);
    void ReadHexString(Obj& out);
    void ReadName(Obj& out);
    void ReadNumber(Obj& out);
    void ReadWord(Obj& out);
    void ReadArray(Obj& out, bool allowReferences);
    void ReadDictionary(Obj& out, bool allowReferences);
    LexerScratch& Scratch() { return scratch ? *scratch : ownScratch_; }
    LexerScratch ownScratch_;
};

// Rewrites the colour operators sc, scn, SC and SCN with three or four numeric operands of decoded content as rg,
// k, RG and K; content that sets a colour space or holds an inline image is left alone. True when it changed.
bool RepairColourOperators(std::string& content);

// PDF text string bytes (UTF-16BE with BOM, UTF-8 with BOM, or PDFDocEncoding) to a wide string.
std::wstring DecodePdfTextString(std::string_view bytes);

} // namespace pdf
