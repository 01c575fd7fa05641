// The rebuild scan: recreates the cross-reference table and a trailer of a damaged file from its bytes alone.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "pdf/file.h"
#include "pdf/filters.h"

namespace pdf {

namespace {

constexpr int64_t kScanStep = 1024 * 1024;
constexpr int64_t kScanOverlap = 64;
constexpr int64_t kScanPiece = 128 * 1024; // a window is read in pieces of this size
constexpr int64_t kScanBack = 4096;        // with the bytes before them for backward looks
constexpr int64_t kMaxRebuiltNumber = 0x7FFFFF;
constexpr int64_t kMaxObjectsPerStream = 1000000;
constexpr size_t kMaxTrailerCandidates = 1024; // only the newest "trailer" keywords are tried

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The first bytes of the matches the scan looks for: "obj", "trailer" and the names after '/'.
constexpr struct StartBytes {
    bool bits[256] = {};
    constexpr StartBytes() { bits['o'] = bits['t'] = bits['/'] = true; }
} kStarts;

bool Matches(std::string_view w, size_t i, const char* text, size_t n)
{
    return w.size() - i >= n && std::memcmp(w.data() + i, text, n) == 0;
}

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void Note(std::vector<int64_t>& list, int64_t number)
{
    if (list.empty() || list.back() != number) list.push_back(number);
}

} // namespace

bool File::Reconstruct()
{
    try {
        XrefTable table;
        std::vector<int64_t> trailers, xrefStreams, objectStreams, catalogs;
        int64_t current = -1;
        bool found = false;

        for (int64_t base = 0; base < fileSize; base += kScanStep) {
            // The window [base, windowEnd) is read in pieces that start kScanBack bytes before the positions they
            // scan, so that reads go through the file's reusable blocks. Backward looks stop at the window's
            // start: when one reaches the start of a piece instead, the rest of the window is read whole.
            const int64_t windowEnd = std::min(base + kScanStep + kScanOverlap, fileSize);
            // Digits at the window's start begin a number only when the byte before the window ends a token.
            bool startsToken = base == 0;
            if (base > 0) {
                const ByteView before = View(base - 1, 1);
                startsToken = !before.bytes.empty() && (IsWhitespace(static_cast<uint8_t>(before.bytes[0])) ||
                                                        IsDelimiter(static_cast<uint8_t>(before.bytes[0])));
            }
            const int64_t scanStop = std::min(base + kScanStep, windowEnd);
            bool whole = false;
            bool unreadable = false;
            for (int64_t at = base; at < scanStop && !unreadable;) {
                const int64_t viewStart = whole ? base : std::max(base, at - kScanBack);
                const int64_t viewEnd = whole ? windowEnd : std::min(at + kScanPiece + kScanOverlap, windowEnd);
                const int64_t stop = whole ? scanStop : std::min(at + kScanPiece, scanStop);
                const ByteView view = View(viewStart, viewEnd - viewStart);
                const std::string_view w = view.bytes;
                if (w.empty()) {
                    unreadable = true;
                    break;
                }
                const auto* b = reinterpret_cast<const uint8_t*>(w.data());
                const bool pieceStart = viewStart > base; // the bytes before b[0] belong to the window
                size_t i = static_cast<size_t>(at - viewStart);
                const size_t scanEnd = static_cast<size_t>(stop - viewStart);
                for (; i < scanEnd; ++i) {
                    while (i < scanEnd && !kStarts.bits[b[i]]) ++i; // bytes no match starts with
                    if (i == scanEnd) break;
                    uint8_t c = b[i];
                    if (c == 'o') {
                        if (!Matches(w, i, "obj", 3)) continue;
                        if (i + 3 < w.size() && !IsWhitespace(b[i + 3]) && !IsDelimiter(b[i + 3])) continue;
                        size_t j = i;
                        while (j > 0 && IsWhitespace(b[j - 1])) --j;
                        size_t genEnd = j;
                        while (j > 0 && IsDigit(b[j - 1])) --j;
                        if (j == 0 && pieceStart) break;
                        if (j == genEnd) continue;
                        size_t genStart = j;
                        while (j > 0 && IsWhitespace(b[j - 1])) --j;
                        if (j == 0 && pieceStart) break;
                        if (j == genStart) continue;
                        size_t numEnd = j;
                        while (j > 0 && IsDigit(b[j - 1]) && numEnd - j <= 8) --j;
                        if (j == 0 && pieceStart) break;
                        size_t digits = numEnd - j;
                        if (digits < 1 || digits > 8) continue;
                        // Digits that reach the start of a later window may go on before it.
                        if (j == 0 && !startsToken) continue;
                        if (j > 0 && !IsWhitespace(b[j - 1]) && !IsDelimiter(b[j - 1])) continue;
                        int64_t number = 0;
                        for (size_t k = j; k < numEnd; ++k) number = number * 10 + (b[k] - '0');
                        int64_t gen = 0;
                        for (size_t k = genStart; k < genEnd; ++k)
                            if (gen < 100000) gen = gen * 10 + (b[k] - '0');
                        if (number < 1 || number > kMaxRebuiltNumber) continue;
                        found = true;
                        current = number;
                        XrefEntry e;
                        e.kind = 1;
                        e.generation = static_cast<uint16_t>(gen);
                        e.offset = viewStart + static_cast<int64_t>(j);
                        table.Put(number, e);
                    } else if (c == 't') {
                        if (Matches(w, i, "trailer", 7)) {
                            trailers.push_back(viewStart + static_cast<int64_t>(i) + 7);
                            if (trailers.size() > 2 * kMaxTrailerCandidates)
                                trailers.erase(trailers.begin(), trailers.end() - kMaxTrailerCandidates);
                        }
                    } else if (c == '/' && current > 0) {
                        if (Matches(w, i, "/XRef", 5) && (i + 5 >= w.size() || !IsLetter(b[i + 5])))
                            Note(xrefStreams, current);
                        else if (Matches(w, i, "/ObjStm", 7))
                            Note(objectStreams, current);
                        else if (Matches(w, i, "/Catalog", 8))
                            Note(catalogs, current);
                    }
                }
                if (i < scanEnd) {
                    whole = true; // the "obj" at i is looked at again with the whole window
                    at = viewStart + static_cast<int64_t>(i);
                } else {
                    at = stop;
                }
            }
            if (unreadable) break;
        }
        if (!found) return false;
        xref.swap(table);
        DropCaches();

        rebuildObjectStreams.clear();
        std::unordered_set<int64_t> seen;
        for (int64_t number : objectStreams)
            if (seen.insert(number).second) rebuildObjectStreams.push_back(number);
        TakeObjectStreams();

        trailer = Obj();
        // An encrypted file may keep its catalog in an object stream that can only be read once the password is
        // known: the newest trailer that names /Encrypt and a /Root reference stands in when nothing else is found.
        Obj encryptedTrailer;
        auto noteEncrypted = [&encryptedTrailer](const Obj& candidate) {
            if (encryptedTrailer.type == kNull && candidate.Get("Encrypt").type != kNull &&
                candidate.Get("Root").type == kRef)
                encryptedTrailer = candidate;
        };
        for (auto it = trailers.rbegin(); it != trailers.rend(); ++it) {
            const ByteView view = View(*it, 64 * 1024);
            const std::string_view text = view.bytes;
            Lexer lexer(text.data(), text.size(), this);
            Obj candidate;
            lexer.ReadObject(candidate, true);
            if (candidate.type != kDict) continue;
            if (Resolve(candidate.Get("Root")).IsDictionary()) {
                trailer = candidate;
                return true;
            }
            noteEncrypted(candidate);
        }
        for (auto it = xrefStreams.rbegin(); it != xrefStreams.rend(); ++it) {
            Obj candidate = GetObject(*it);
            if (!candidate.IsDictionary()) continue;
            candidate.type = kDict;
            candidate.streamOffset = -1;
            if (Resolve(candidate.Get("Root")).IsDictionary()) {
                trailer = candidate;
                return true;
            }
            noteEncrypted(candidate);
        }
        for (auto it = catalogs.rbegin(); it != catalogs.rend(); ++it) {
            Obj candidate = GetObject(*it);
            if (candidate.Get("Type").IsName("Catalog")) {
                Obj made = MakeDict();
                made.dict->push_back(DictEntry{"Root", MakeRef(*it, 0)});
                trailer = made;
                return true;
            }
        }
        if (encryptedTrailer.type != kNull) {
            trailer = encryptedTrailer;
            return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

void File::TakeObjectStreams()
{
    // Objects inside object streams fill the slots that the scan left empty. Run again once the password is known,
    // every earlier object-stream entry is dropped first: read without the key, their streams gave nothing sound.
    xref.RemoveKind(2);
    for (int64_t number : rebuildObjectStreams) {
        Obj stream = GetObject(number);
        if (stream.type != kStream || !stream.Get("Type").IsName("ObjStm")) continue;
        std::string data;
        if (!ReadRawStream(stream, data)) continue;
        DecryptStreamData(stream, data);
        ++Counters().objectStreamDecodes;
        if (!stream.DecodeStream(this, data, kStreamCap)) continue;
        int64_t n = NumberOr(stream.Get("N"), 0);
        Lexer lexer(data.data(), data.size());
        for (int64_t i = 0; i < n && i < kMaxObjectsPerStream; ++i) {
            Obj num, off;
            if (!lexer.ReadObject(num, false) || num.type != kInt) break;
            if (!lexer.ReadObject(off, false)) break;
            int64_t objectNumber = num.intValue;
            if (objectNumber < 1 || objectNumber > kMaxRebuiltNumber) continue;
            XrefEntry e;
            e.kind = 2;
            e.offset = number;
            e.index = static_cast<uint32_t>(i);
            xref.Add(objectNumber, e);
        }
    }
    // Objects looked up while the table was still filling may have been cached as missing.
    DropCaches();
}

} // namespace pdf
