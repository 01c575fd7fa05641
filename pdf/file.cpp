// pdf::File: header, cross-reference chain, indirect objects, object streams and raw stream data.
#include "pdf/file.h"

#include <algorithm>
#include <cstring>

#include "pdf/filters.h"

namespace pdf {

namespace {

constexpr int kMaxSectionDepth = 64;
constexpr int kMaxSections = 1024;            // sections read in one chain, all branches together
constexpr int64_t kMaxObjectNumber = 0x800000;
constexpr int64_t kTableWindow = 64 * 1024;
constexpr int64_t kObjectWindow = 16 * 1024;
constexpr int64_t kMaxWindow = 0x4000000;
constexpr int64_t kMaxRawStream = 0x10000000;
constexpr size_t kObjectStreamCacheLimit = 0x2000000;
constexpr int64_t kMaxObjectsPerStream = 1000000;
constexpr int kMaxLoadDepth = 32;

bool IsWs(uint8_t c) { return IsWhitespace(c); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Decimal digits at the start of `s` (saturating far beyond any useful value).
int64_t ParseDecimal(std::string_view s)
{
    int64_t v = 0;
    for (char ch : s) {
        if (!IsDigit(static_cast<uint8_t>(ch))) break;
        if (v < 100000000000000000LL) v = v * 10 + (ch - '0');
    }
    return v;
}

// The words of a cross-reference table, white-space separated, read through the file's blocks from `start` up to
// `limit`: a word is cut only at the limit. A word stays valid until the next one is asked for.
class TableWords {
public:
    TableWords(File& file, int64_t start, int64_t limit) : file_(file), base_(start), limit_(limit) {}

    // The next word; empty at the limit (or where the file cannot be read).
    std::string_view Next()
    {
        SkipSpace();
        for (int64_t length = kTableWindow;; length *= 2) {
            size_t end = pos_;
            while (end < bytes_.size() && !IsWs(static_cast<uint8_t>(bytes_[end]))) ++end;
            // A word running into the end of the view may go on past it: it is read again from its start.
            if (end == bytes_.size() && Refill(length)) continue;
            if (bytes_.empty()) return std::string_view();
            word_ = pos_;
            pos_ = end;
            return bytes_.substr(word_, end - word_);
        }
    }

    // The three words of an entry: its offset (a word starting with a digit), its generation and the first byte of
    // its kind; false when a word is missing or the first does not start with a digit. The usual form, ten and
    // five digits and one letter each followed by white space, is read at once.
    bool Entry(int64_t& offset, int64_t& generation, char& kind)
    {
        SkipSpace();
        if (bytes_.size() - pos_ >= 19) {
            const char* p = bytes_.data() + pos_;
            auto digits = [p](size_t from, size_t n, int64_t& value) {
                value = 0;
                for (size_t k = from; k < from + n; ++k) {
                    if (!IsDigit(static_cast<uint8_t>(p[k]))) return false;
                    value = value * 10 + (p[k] - '0');
                }
                return true;
            };
            if (IsWs(static_cast<uint8_t>(p[10])) && IsWs(static_cast<uint8_t>(p[16])) &&
                !IsWs(static_cast<uint8_t>(p[17])) && IsWs(static_cast<uint8_t>(p[18])) && digits(0, 10, offset) &&
                digits(11, 5, generation)) {
                kind = p[17];
                word_ = pos_ + 17;
                pos_ += 18;
                return true;
            }
        }
        std::string_view word = Next();
        if (word.empty() || !IsDigit(static_cast<uint8_t>(word[0]))) return false;
        offset = ParseDecimal(word);
        word = Next();
        generation = ParseDecimal(word);
        if (word.empty() || (word = Next()).empty()) return false;
        kind = word[0];
        return true;
    }

    // File offset of the word Next gave last.
    int64_t WordOffset() const { return base_ + static_cast<int64_t>(word_); }

private:
    // Skips white space, reading on through the views.
    void SkipSpace()
    {
        for (;;) {
            while (pos_ < bytes_.size() && IsWs(static_cast<uint8_t>(bytes_[pos_]))) ++pos_;
            if (pos_ < bytes_.size() || !Refill(kTableWindow)) return;
        }
    }

    // Views the bytes from the current position on, more than are left in the view and at least `length` where the
    // limit allows. False at the limit; a failed read leaves no bytes.
    bool Refill(int64_t length)
    {
        const size_t left = bytes_.size() - pos_;
        const int64_t at = base_ + static_cast<int64_t>(pos_);
        if (at + static_cast<int64_t>(left) >= limit_) return false;
        view_ = File::ByteView(); // so that its block can serve the next view
        view_ = file_.View(at, std::min(std::max(length, 2 * static_cast<int64_t>(left) + 1), limit_ - at));
        bytes_ = view_.bytes.size() > left ? view_.bytes : std::string_view();
        base_ = at;
        pos_ = 0;
        return !bytes_.empty();
    }

    File& file_;
    int64_t base_;  // file offset of bytes_[0]
    int64_t limit_;
    File::ByteView view_;
    std::string_view bytes_;
    size_t pos_ = 0;
    size_t word_ = 0;
};

// Rough memory of a parsed object: its record, its bytes and its containers.
size_t ObjectBytes(const Obj& o)
{
    size_t n = sizeof(Obj) + o.text.size();
    if (o.array)
        for (const Obj& e : *o.array) n += ObjectBytes(e);
    if (o.dict)
        for (const DictEntry& e : *o.dict) n += sizeof(std::string) + e.key.size() + ObjectBytes(e.value);
    return n;
}

// Offset of an object in a decoded object stream: the pair at `index` when it has the number, else the first pair
// with the number (one lookup table per stream, built when first needed); -1 when there is none.
int64_t OffsetInStream(ObjectStream& os, uint32_t index, int64_t objectNumber)
{
    if (index < os.objects.size() && os.objects[index].first == objectNumber) return os.objects[index].second;
    if (objectNumber < INT32_MIN || objectNumber > INT32_MAX) return -1;
    if (os.byNumber.empty() && !os.objects.empty())
        for (const auto& [number, at] : os.objects) os.byNumber.emplace(number, at);
    auto found = os.byNumber.find(static_cast<int32_t>(objectNumber));
    return found == os.byNumber.end() ? -1 : found->second;
}

// The object at `at` in a decoded object stream; null when there is none.
Obj ObjectInStream(const ObjectStream& os, int64_t at, LexerScratch* scratch)
{
    if (at < 0 || at >= static_cast<int64_t>(os.data.size())) return Obj();
    Lexer lexer(os.data.data() + at, os.data.size() - static_cast<size_t>(at));
    lexer.scratch = scratch;
    Obj value;
    lexer.ReadObject(value, true);
    if (value.type == kKeyword) return Obj();
    return value;
}

// Row length in bytes of the PNG predictor a stream's data is written with (the parameters as written, of the
// first filter that has them); 0 without a predictor.
uint64_t PredictorRowLength(const Obj& stream)
{
    Obj params = stream.Get("DecodeParms");
    if (params.type == kNull) params = stream.Get("DP");
    if (params.type == kArray) {
        Obj list = params;
        params = Obj();
        for (size_t i = 0; i < list.Count() && !params.IsDictionary(); ++i) params = list.At(i);
    }
    if (!params.IsDictionary() || NumberOr(params.Get("Predictor"), 0) < 2) return 0;
    const uint64_t colors = static_cast<uint64_t>(std::clamp<int64_t>(NumberOr(params.Get("Colors"), 1), 1, 32));
    const uint64_t bits = static_cast<uint64_t>(std::clamp<int64_t>(NumberOr(params.Get("BitsPerComponent"), 8), 1, 16));
    const uint64_t columns = static_cast<uint64_t>(std::clamp<int64_t>(NumberOr(params.Get("Columns"), 1), 1, 0x100000));
    return (colors * bits * columns + 7) / 8;
}

struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

ReaderCounters& Counters()
{
    static ReaderCounters counters;
    return counters;
}

const XrefEntry& XrefTable::operator[](size_t number) const
{
    static const XrefEntry none;
    if (number < dense_.size()) return dense_[number];
    if (number >= static_cast<size_t>(kMaxObjectNumber)) return none;
    auto it = sparse_.find(static_cast<int32_t>(number));
    return it == sparse_.end() ? none : it->second;
}

XrefEntry* XrefTable::Slot(int64_t number)
{
    if (number < 0 || number >= kMaxObjectNumber) return nullptr;
    const size_t n = static_cast<size_t>(number);
    if (n >= dense_.size()) {
        // The array doubles to take the number when it stays within a few slots per entry present; otherwise the
        // entry goes to the map.
        size_t want = dense_.empty() ? 1024 : dense_.size();
        while (want <= n) want *= 2;
        if (want > std::max<size_t>(1024, 4 * (count_ + 1))) {
            XrefEntry& e = sparse_[static_cast<int32_t>(number)];
            return &e;
        }
        Grow(want);
    }
    return &dense_[n];
}

void XrefTable::Grow(size_t size)
{
    dense_.resize(size);
    auto stop = sparse_.lower_bound(static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)));
    for (auto it = sparse_.begin(); it != stop; ++it) dense_[static_cast<size_t>(it->first)] = it->second;
    sparse_.erase(sparse_.begin(), stop);
}

void XrefTable::Reserve(int64_t highest, size_t listed)
{
    if (highest < 0 || highest >= kMaxObjectNumber) return;
    const size_t want = static_cast<size_t>(highest) + 1;
    if (want > dense_.size() && want <= std::max<size_t>(1024, 4 * (count_ + listed))) Grow(want);
}

bool XrefTable::Add(int64_t number, const XrefEntry& entry)
{
    if (entry.kind == 0 || number < 0 || number >= kMaxObjectNumber || (*this)[static_cast<size_t>(number)].kind != 0)
        return false;
    Put(number, entry);
    return true;
}

void XrefTable::Put(int64_t number, const XrefEntry& entry)
{
    if (entry.kind == 0) return;
    XrefEntry* slot = Slot(number);
    if (!slot) return;
    if (slot->kind == 0) ++count_;
    *slot = entry;
    end_ = std::max(end_, static_cast<size_t>(number) + 1);
}

void XrefTable::RemoveKind(uint8_t kind)
{
    count_ = 0;
    end_ = 0;
    for (size_t n = 0; n < dense_.size(); ++n) {
        if (dense_[n].kind == kind) dense_[n] = XrefEntry();
        if (dense_[n].kind != 0) {
            ++count_;
            end_ = n + 1;
        }
    }
    for (auto it = sparse_.begin(); it != sparse_.end();) {
        if (it->second.kind == kind) {
            it = sparse_.erase(it);
        } else {
            ++count_;
            end_ = static_cast<size_t>(it->first) + 1;
            ++it;
        }
    }
}

size_t XrefTable::MemoryBytes() const
{
    // A map node holds the pair and about four pointers of bookkeeping.
    return dense_.capacity() * sizeof(XrefEntry) + sparse_.size() * (sizeof(std::pair<int32_t, XrefEntry>) + 4 * sizeof(void*));
}

void XrefTable::clear()
{
    std::vector<XrefEntry>().swap(dense_);
    sparse_.clear();
    count_ = 0;
    end_ = 0;
}

void XrefTable::swap(XrefTable& other) noexcept
{
    dense_.swap(other.dense_);
    sparse_.swap(other.sparse_);
    std::swap(count_, other.count_);
    std::swap(end_, other.end_);
}

File::File() = default;

File::~File()
{
    CloseHandle();
    Wipe(fileKey);
    for (wchar_t& c : password) *const_cast<volatile wchar_t*>(&c) = 0;
}

bool File::MergeEntry(int64_t number, const XrefEntry& entry) { return xref.Add(number, entry); }

bool File::Open(const std::wstring& path, std::string& errorWord, const std::wstring& pw)
{
    try {
        password = pw;
        return OpenInner(path, errorWord);
    } catch (...) {
        // Out of memory somewhere below: the file cannot be used.
        xref.clear();
        DropCaches();
        errorWord = "damaged";
        return false;
    }
}

void File::ResolveCatalog() { catalog = Resolve(trailer.Get("Root")); }

void File::DropCaches()
{
    objectCache.clear();
    objectStreamCache.clear();
    objectStreamBytes = 0;
    parsedAheadBytes = 0;
}

bool File::OpenInner(const std::wstring& path, std::string& errorWord)
{
    if (!OpenHandle(path)) {
        errorWord = "open";
        return false;
    }
    if (fileSize < 16) {
        errorWord = "size";
        return false;
    }
    std::string head = ReadAt(0, 1024);
    size_t header = head.find("%PDF-");
    if (header == std::string::npos) {
        errorWord = "no PDF";
        return false;
    }
    headerOffset = static_cast<int64_t>(header);

    // Encryption is set up as soon as a trailer is known, so that a catalog kept in an (encrypted) object stream
    // can be read.
    auto secure = [&]() {
        if (trailer.Get("Encrypt").type == kNull) return;
        encrypted = true;
        authorised = Authenticate(errorWord);
        DropCaches();
    };

    int64_t tailStart = fileSize > 8192 ? fileSize - 8192 : 0;
    std::string tail = ReadAt(tailStart, fileSize - tailStart);
    size_t sx = tail.rfind("startxref");
    if (sx != std::string::npos) {
        size_t p = sx + 9;
        while (p < tail.size() && (tail[p] == ' ' || tail[p] == '\r' || tail[p] == '\n' || tail[p] == '\t')) ++p;
        while (p < tail.size() && IsWs(static_cast<uint8_t>(tail[p]))) ++p;
        bool negative = false;
        if (p < tail.size() && (tail[p] == '-' || tail[p] == '+')) negative = tail[p++] == '-';
        int64_t number = ParseDecimal(std::string_view(tail).substr(p));
        if (negative) number = -number;
        bool ok = ReadXref(number, 0);
        if (!ok && headerOffset != 0 && number >= 0) ok = ReadXref(number + headerOffset, 0);
        if (ok) {
            secure();
            ResolveCatalog();
            if (catalog.IsDictionary()) return true;
            // A wrong password hides a catalog kept in an object stream; the rebuild cannot do better.
            if (encrypted && !authorised) return true;
        }
    }

    xref.clear();
    DropCaches();
    trailer = Obj();
    catalog = Obj();
    encrypted = false;
    authorised = true;
    rebuilt = true;
    if (Reconstruct()) {
        if (trailer.Get("Encrypt").type != kNull) {
            secure();
            // The rebuild read the object streams before the key existed: with the key they give their objects.
            if (authorised) TakeObjectStreams();
        }
        ResolveCatalog();
        // A wrong password hides a catalog kept in an object stream; the caller asks for another one.
        if (catalog.IsDictionary() || (encrypted && !authorised)) return true;
    }
    errorWord = "damaged";
    return false;
}

bool File::ReadXref(int64_t offset, int depth)
{
    if (depth > kMaxSectionDepth || offset < 1 || offset >= fileSize) return false;
    // Sections that point at each other through /Prev and /XRefStm are read once each.
    if (sectionsRead.count(offset) || sectionCount >= kMaxSections) return false;
    sectionsRead.insert(offset);
    ++sectionCount;

    const ByteView view = View(offset, 16);
    const std::string_view probe = view.bytes;
    size_t p = 0;
    while (p < probe.size() && IsWs(static_cast<uint8_t>(probe[p]))) ++p;
    if (probe.size() - p >= 4 && probe.compare(p, 4, "xref") == 0)
        return ReadClassicTable(offset, offset + static_cast<int64_t>(p) + 4, depth);

    Obj stream = ReadObjectAt(offset, -1);
    if (stream.type != kStream || !stream.Get("Type").IsName("XRef") || !ParseXrefStream(stream)) return false;
    if (trailer.type == kNull) {
        trailer = stream;
        trailer.type = kDict;
        trailer.streamOffset = -1;
    }
    const Obj& prev = stream.Get("Prev");
    if (prev.type == kInt && prev.intValue != offset) ReadXref(prev.intValue, depth + 1);
    return true;
}

bool File::ReadClassicTable(int64_t offset, int64_t tableStart, int depth)
{
    // The table is read no further than a window of kMaxWindow bytes from its start. A first pass finds the
    // trailer; only when it is a dictionary does a second pass take the entries, straight into the table.
    const int64_t limit = fileSize - tableStart < kMaxWindow ? fileSize : tableStart + kMaxWindow;
    int64_t highest = -1;
    size_t listed = 0;
    auto walk = [&](bool take) -> int64_t {
        TableWords words(*this, tableStart, limit);
        for (;;) {
            std::string_view word = words.Next();
            if (word.empty()) return -1;
            if (word.size() >= 7 && word.compare(0, 7, "trailer") == 0) return words.WordOffset() + 7;
            if (!IsDigit(static_cast<uint8_t>(word[0]))) return -1;
            const int64_t first = ParseDecimal(word);
            const int64_t count = ParseDecimal(words.Next()); // an empty word gives 0, and the next one ends
            if (count > 0x800000) return -1;
            for (int64_t i = 0; i < count; ++i) {
                int64_t entryOffset = 0, generation = 0;
                char kind = 0;
                if (!words.Entry(entryOffset, generation, kind)) return -1;
                if (kind != 'n' || entryOffset == 0) continue;
                if (!take) {
                    ++listed;
                    highest = std::max(highest, first + i);
                    continue;
                }
                XrefEntry e;
                e.kind = 1;
                e.generation = static_cast<uint16_t>(generation);
                e.offset = entryOffset;
                MergeEntry(first + i, e);
            }
        }
    };
    const int64_t trailerStart = walk(false);
    if (trailerStart < 0) return false;
    // The trailer dictionary, from a window that grows until it holds the dictionary or reaches the limit.
    Obj sectionTrailer;
    for (int64_t length = kTableWindow;; length *= 4) {
        const int64_t room = std::max<int64_t>(0, std::min(length, limit - trailerStart));
        const ByteView view = View(trailerStart, room);
        Lexer lexer(view.bytes.data(), view.bytes.size(), this);
        const bool read = lexer.ReadObject(sectionTrailer, true);
        const bool ranOut = lexer.Truncated() || (!read && !lexer.nestingLimit);
        if (!ranOut || room < length) break;
    }
    if (!sectionTrailer.IsDictionary() || sectionTrailer.type != kDict) return false;
    xref.Reserve(highest, listed);
    walk(true);
    if (trailer.type == kNull) trailer = sectionTrailer;
    const Obj& xrefStm = sectionTrailer.Get("XRefStm");
    if (xrefStm.type == kInt) ReadXref(xrefStm.intValue, depth + 1);
    const Obj& prev = sectionTrailer.Get("Prev");
    if (prev.type == kInt && prev.intValue != offset) ReadXref(prev.intValue, depth + 1);
    return true;
}

bool File::ParseXrefStream(const Obj& stream)
{
    const Obj& w = stream.Get("W");
    if (w.type != kArray || w.Count() < 3) return false;
    int widths[3];
    int sum = 0;
    for (int i = 0; i < 3; ++i) {
        int64_t v = NumberOr(w.At(static_cast<size_t>(i)), -1);
        if (v < 0 || v > 8) return false;
        widths[i] = static_cast<int>(v);
        sum += widths[i];
    }
    if (sum <= 0) return false;

    std::vector<std::pair<int64_t, int64_t>> sections;
    const Obj& index = stream.Get("Index");
    if (index.Count() < 2) {
        sections.emplace_back(0, NumberOr(stream.Get("Size"), 0));
    } else {
        for (size_t i = 0; i + 1 < index.Count(); i += 2)
            sections.emplace_back(NumberOr(index.At(i), 0), NumberOr(index.At(i + 1), 0));
    }

    // The table needs sum(/W) bytes per entry listed: the stream is decoded no further than that (with a PNG
    // predictor's tag byte per row, and room for compressed data between the stages of a filter chain).
    uint64_t entries = 0;
    for (const auto& section : sections)
        if (section.second > 0) entries = std::min<uint64_t>(entries + static_cast<uint64_t>(section.second), kXrefStreamCap);
    uint64_t needed = entries * static_cast<uint64_t>(sum);
    if (uint64_t row = PredictorRowLength(stream)) needed += needed / row + 1;
    needed += needed / 2 + 4096;
    std::string data;
    if (!ReadRawStream(stream, data)) return false;
    if (!stream.DecodeStream(nullptr, data, static_cast<size_t>(std::min<uint64_t>(needed, kXrefStreamCap)))) return false;
    size_t peak = Counters().xrefStreamPeak;
    while (data.capacity() > peak && !Counters().xrefStreamPeak.compare_exchange_weak(peak, data.capacity())) {
    }

    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    size_t pos = 0;
    auto field = [&](int width) {
        uint64_t v = 0;
        for (int k = 0; k < width; ++k) v = (v << 8) | bytes[pos++];
        return v;
    };
    for (const auto& [first, count] : sections) {
        for (int64_t i = 0; i < count; ++i) {
            if (data.size() - pos < static_cast<size_t>(sum)) return true;
            uint64_t type = widths[0] == 0 ? 1 : field(widths[0]);
            uint64_t f2 = field(widths[1]);
            uint64_t f3 = field(widths[2]);
            // An object number out of range only skips its entry; the next one may still be taken.
            if (first > INT64_MAX - i) continue;
            int64_t number = first + i;
            XrefEntry e;
            if (type == 1) {
                e.kind = 1;
                e.offset = static_cast<int64_t>(f2);
                e.generation = static_cast<uint16_t>(f3);
            } else if (type == 2) {
                e.kind = 2;
                e.offset = static_cast<int64_t>(f2);
                e.index = static_cast<uint32_t>(f3);
            } else {
                continue;
            }
            MergeEntry(number, e);
        }
    }
    return true;
}

Obj File::ReadObjectAt(int64_t offset, int64_t expectedNumber, bool shallow)
{
    int64_t windowLength = kObjectWindow;
    for (;;) {
        const ByteView view = View(offset, windowLength);
        const std::string_view window = view.bytes;
        if (window.empty()) return Obj();
        const bool reachesEnd = static_cast<int64_t>(window.size()) >= fileSize - offset;
        Lexer lexer(window.data(), window.size(), this);
        lexer.scratch = &lexerScratch;
        Obj n, g, keyword;
        lexer.ReadObject(n, false);
        lexer.ReadObject(g, false);
        lexer.ReadObject(keyword, false);
        if (n.type != kInt || g.type != kInt || keyword.type != kKeyword || keyword.text != "obj") return Obj();
        if (expectedNumber >= 0 && n.intValue != expectedNumber) return Obj();
        Obj value;
        lexer.shallow = shallow;
        bool read = lexer.ReadObject(value, true);
        if (!reachesEnd && windowLength < kMaxWindow) {
            bool ranOut = lexer.Truncated() || (!read && !lexer.nestingLimit);
            if (!ranOut && value.IsDictionary()) {
                // The "stream" keyword may lie just past the window.
                Lexer look = lexer;
                look.SkipWhitespace();
                if (look.end - look.pos < 7) ranOut = true;
            }
            if (ranOut) {
                windowLength *= 4;
                continue;
            }
        }
        lexer.SkipWhitespace();
        if (value.IsDictionary() && lexer.end - lexer.pos >= 6 && std::memcmp(lexer.pos, "stream", 6) == 0) {
            lexer.pos += 6;
            if (lexer.pos < lexer.end && *lexer.pos == '\r') ++lexer.pos;
            if (lexer.pos < lexer.end && *lexer.pos == '\n') ++lexer.pos;
            value.type = kStream;
            value.streamOffset = offset + (lexer.pos - lexer.begin);
            value.intValue = n.intValue;
            value.generation = static_cast<int32_t>(g.intValue);
        }
        if (value.type == kKeyword) return Obj();
        return value;
    }
}

Obj File::GetObject(int64_t number)
{
    try {
        auto it = objectCache.find(number);
        if (it != objectCache.end()) return it->second;
        if (number < 1 || number >= static_cast<int64_t>(xref.size()) || loadDepth > kMaxLoadDepth) return Obj();
        Obj result;
        const int64_t refusedBefore = refusedLoads;
        {
            DepthGuard guard(loadDepth);
            result = LoadObject(number);
        }
        // A null that a refused re-entry gave is not kept: once its stream is decoded the object can be read.
        if (result.type == kNull && refusedLoads != refusedBefore) return result;
        objectCache[number] = result;
        return result;
    } catch (...) {
        return Obj();
    }
}

Obj File::PeekObject(int64_t number, bool& shallow)
{
    shallow = false;
    try {
        auto it = objectCache.find(number);
        if (it != objectCache.end()) return it->second;
        if (number >= 1 && number < static_cast<int64_t>(xref.size()) && loadDepth <= kMaxLoadDepth) {
            const XrefEntry entry = xref[static_cast<size_t>(number)];
            if (entry.kind == 1) {
                // Only a plain dictionary found where the table says: anything else takes the whole read.
                Obj value = ReadObjectAt(entry.offset, number, true);
                if (value.type == kDict && value.dict) {
                    shallow = true;
                    return value;
                }
            }
        }
    } catch (...) {
        shallow = false;
    }
    return GetObject(number);
}

Obj File::LoadObject(int64_t number)
{
    const XrefEntry entry = xref[static_cast<size_t>(number)];
    if (entry.kind == 2)
        return ReadFromObjectStream(entry.offset, entry.index, number);
    if (entry.kind != 1) return Obj();

    Obj result = ReadObjectAt(entry.offset, number);
    if (result.type == kNull && headerOffset != 0 && entry.offset >= 0 && entry.offset < fileSize)
        result = ReadObjectAt(entry.offset + headerOffset, number);
    if (result.type == kNull && entry.offset >= 0 && entry.offset < fileSize) {
        // Not at its recorded offset: look for its header nearby.
        int64_t start = entry.offset > 512 ? entry.offset - 512 : 0;
        const ByteView view = View(start, 1024);
        const std::string_view window = view.bytes;
        std::string pattern = std::to_string(number) + " " + std::to_string(entry.generation) + " obj";
        size_t at = 0;
        while ((at = window.find(pattern, at)) != std::string::npos) {
            if (at == 0 || !IsDigit(static_cast<uint8_t>(window[at - 1]))) {
                result = ReadObjectAt(start + static_cast<int64_t>(at), number);
                break;
            }
            ++at;
        }
    }
    if (encrypted && authorised && !fileKey.empty() && number != encryptObjectNumber) {
        if (result.type == kString)
            DecryptBytes(result.text, number, entry.generation, kStringData);
        else if (result.type == kArray || result.type == kDict || result.type == kStream)
            DecryptObjectStrings(result, number, entry.generation);
    }
    return result;
}

std::shared_ptr<ObjectStream> File::DecodeObjectStream(int64_t streamNumber)
{
    Obj stream = GetObject(streamNumber);
    if (stream.type != kStream) return nullptr;
    auto fresh = std::make_shared<ObjectStream>();
    if (!ReadRawStream(stream, fresh->data)) return nullptr;
    DecryptStreamData(stream, fresh->data);
    ++Counters().objectStreamDecodes;
    if (!stream.DecodeStream(this, fresh->data, kStreamCap)) return nullptr;
    int64_t n = NumberOr(Resolve(stream.Get("N")), 0);
    int64_t first = NumberOr(Resolve(stream.Get("First")), 0);
    Lexer lexer(fresh->data.data(), fresh->data.size());
    for (int64_t i = 0; i < n && i < kMaxObjectsPerStream; ++i) {
        Obj num, off;
        if (!lexer.ReadObject(num, false) || num.type != kInt) break;
        if (!lexer.ReadObject(off, false) || off.type != kInt) break;
        int64_t at = off.intValue + first;
        if (at < 0 || at > INT32_MAX || off.intValue < 0) at = -1;
        int64_t number = num.intValue < INT32_MIN || num.intValue > INT32_MAX ? -1 : num.intValue;
        fresh->objects.emplace_back(static_cast<int32_t>(number), static_cast<int32_t>(at));
    }
    return fresh;
}

void File::ParseAhead(int64_t streamNumber, ObjectStream& os, int64_t askedNumber, bool& complete)
{
    complete = true;
    const size_t count = os.objects.size();
    for (size_t i = 0; i < count; ++i) {
        const int64_t number = os.objects[i].first;
        const int64_t at = os.objects[i].second;
        if (number < 1 || at < 0 || number == askedNumber) continue;
        const XrefEntry& e = xref[static_cast<size_t>(number)];
        if (e.kind != 2 || e.offset != streamNumber || OffsetInStream(os, e.index, number) != at) continue;
        if (objectCache.count(number)) continue;
        // The bytes up to the next object bound what parsing can cost before it is done.
        int64_t next = i + 1 < count && os.objects[i + 1].second > at ? os.objects[i + 1].second
                                                                        : static_cast<int64_t>(os.data.size());
        if (parsedAheadBytes + static_cast<size_t>(next - at) > kObjectStreamCacheLimit) {
            complete = false;
            continue;
        }
        Obj value = ObjectInStream(os, at, &lexerScratch);
        const size_t bytes = ObjectBytes(value);
        if (parsedAheadBytes + bytes > kObjectStreamCacheLimit) {
            complete = false;
            continue;
        }
        parsedAheadBytes += bytes;
        objectCache[number] = std::move(value);
    }
}

Obj File::ReadFromObjectStream(int64_t streamNumber, uint32_t index, int64_t objectNumber)
{
    std::shared_ptr<ObjectStream> os;
    auto it = objectStreamCache.find(streamNumber);
    if (it != objectStreamCache.end()) {
        os = it->second;
    } else {
        // Only one level decodes a stream: a /Length or a filter parameter kept inside the stream itself would
        // otherwise have it decoded again at every level of nesting.
        if (std::find(streamsLoading.begin(), streamsLoading.end(), streamNumber) != streamsLoading.end()) {
            ++refusedLoads;
            return Obj();
        }
        streamsLoading.push_back(streamNumber);
        struct Pop {
            std::vector<int64_t>& list;
            ~Pop() { list.pop_back(); }
        } pop{streamsLoading};
        os = DecodeObjectStream(streamNumber);
        if (!os) return Obj();
        it = objectStreamCache.find(streamNumber);
        if (it != objectStreamCache.end()) {
            os = it->second;
        } else {
            // The stream's other objects are kept parsed, so that asking for them needs no second decode; the
            // decoded bytes are kept only for those that did not fit.
            bool complete = true;
            ParseAhead(streamNumber, *os, objectNumber, complete);
            if (!complete) {
                if (objectStreamBytes > kObjectStreamCacheLimit) {
                    objectStreamCache.clear();
                    objectStreamBytes = 0;
                }
                objectStreamCache[streamNumber] = os;
                objectStreamBytes += os->data.size();
            }
        }
    }
    return ObjectInStream(*os, OffsetInStream(*os, index, objectNumber), &lexerScratch);
}

Obj File::Resolve(const Obj& object)
{
    try {
        if (object.type != kRef) return object;
        Obj result = GetObject(object.intValue);
        for (int i = 0; i < 8 && result.type == kRef; ++i) result = GetObject(result.intValue);
        return result;
    } catch (...) {
        return Obj();
    }
}

bool File::ReadRawStream(const Obj& stream, std::string& out)
{
    try {
        out.clear();
        if (stream.type != kStream || stream.streamOffset < 0 || stream.streamOffset > fileSize) return false;
        const int64_t start = stream.streamOffset;
        const Obj& lengthObj = stream.Get("Length");
        int64_t length = -1;
        if (lengthObj.type == kInt) {
            length = lengthObj.intValue;
        } else if (lengthObj.type == kRef && loadDepth <= kMaxLoadDepth - 1) {
            Obj resolved;
            {
                DepthGuard guard(loadDepth);
                resolved = Resolve(lengthObj);
            }
            length = resolved.IsNumber() ? NumberOr(resolved, -1) : -1;
        }
        // A length that is negative, past the end of the file or beyond the cap is not used as it is.
        if (length >= 0 && length <= kMaxRawStream && length <= fileSize - start) {
            bool ends = start + length == fileSize;
            if (!ends) {
                const ByteView view = View(start + length, 32);
                const std::string_view probe = view.bytes;
                size_t p = 0;
                while (p < probe.size() && IsWs(static_cast<uint8_t>(probe[p]))) ++p;
                ends = probe.compare(p, 9, "endstream") == 0;
            }
            if (ends) {
                out = ReadAt(start, length);
                return static_cast<int64_t>(out.size()) == length;
            }
        }
        // Read up to "endstream".
        const int64_t step = 64 * 1024;
        int64_t at = start;
        while (static_cast<int64_t>(out.size()) < kMaxRawStream && at < fileSize) {
            std::string chunk = ReadAt(at, step);
            if (chunk.empty()) break;
            size_t searchFrom = out.size() >= 9 ? out.size() - 9 : 0;
            out += chunk;
            at += static_cast<int64_t>(chunk.size());
            size_t found = out.find("endstream", searchFrom);
            if (found != std::string::npos) {
                out.resize(found);
                if (!out.empty() && out.back() == '\n') out.pop_back();
                if (!out.empty() && out.back() == '\r') out.pop_back();
                return true;
            }
        }
        return !out.empty();
    } catch (...) {
        out.clear();
        return false;
    }
}

} // namespace pdf
