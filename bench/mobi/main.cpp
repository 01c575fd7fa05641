// bench_mobi make palmdoc|huff MEGABYTES OUT: writes a MOBI6 book of generated HTML, its text in PalmDOC
// records (a greedy compressor with hash chains, so the data has back references like real books) or in
// HUFF/CDIC records (a Huffman code over words, word pairs and bytes; the pairs are phrases that are
// themselves compressed, as real dictionaries hold them).
// bench_mobi open BOOK [TEXT_OUT]: the reader's opening, best of three inside the process. Prints "open SECONDS
// BYTES" and writes the text it read to TEXT_OUT.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include "bench/clock.h"
#include "readers/mobi.h"
#include "tests/readers/palmdb_build.h"

namespace {

using palmbuild::Add16;
using palmbuild::Add32;
using palmbuild::Put16;
using palmbuild::Put32;

// Decoded bytes per text record: PalmDOC compresses the text in slices of this size, HUFF text
// records end before a token would pass it, and MakeBook writes it into record 0.
constexpr size_t kRecordText = 4096;

// The order of this list matters, because Random::Word favours low indices and MakeHuff pairs only
// the first 12 entries. Every entry starts with a lowercase ASCII letter, which TokenText relies
// on when it capitalizes.
const char* const kWords[] = {
    "the", "of", "and", "a", "to", "in", "is", "was", "he", "that", "it", "with", "as", "for", "his", "on", "be",
    "at", "by", "had", "not", "are", "but", "from", "or", "have", "an", "they", "which", "one", "you", "were",
    "her", "all", "she", "there", "would", "their", "we", "him", "been", "has", "when", "who", "will", "more",
    "no", "if", "out", "so", "said", "what", "up", "its", "about", "into", "than", "them", "can", "only", "other",
    "new", "some", "could", "time", "these", "two", "may", "then", "do", "first", "any", "my", "now", "such",
    "like", "our", "over", "man", "me", "even", "most", "made", "after", "also", "did", "many", "before", "must",
    "through", "back", "years", "where", "much", "your", "way", "well", "down", "should", "because", "each",
    "just", "those", "people", "how", "too", "little", "state", "good", "very", "make", "world", "still", "own",
    "see", "men", "work", "long", "get", "here", "between", "both", "life", "being", "under", "never", "day",
    "same", "another", "know", "while", "last", "might", "us", "great", "old", "year", "off", "come", "since",
    "against", "go", "came", "right", "used", "take", "three", "harbour", "lantern", "weather", "northern",
    "mountain", "distance", "question", "evening", "morning", "remember", "together", "understand"};
constexpr int kWordCount = int(sizeof(kWords) / sizeof(kWords[0]));

// Xorshift generator with a fixed seed, so each run of make produces the same book for a given
// size.
struct Random {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Returns bits 16 to 47 of the 64-bit state.
        return uint32_t(state >> 16);
    }
    // Words drawn with a falling frequency, as in prose.
    int Word() {
        // Takes the smaller of two uniform indices, so index k comes out with probability (2(N -
        // k) - 1) / N². The first word is drawn about twice as often as the average and the last
        // almost never.
        const uint32_t a = Next() % kWordCount, b = Next() % kWordCount;
        return int(std::min(a, b));
    }
};

// The book as a sequence of tokens, each a phrase of the dictionary: 256 single bytes, then each word in four
// forms ("w ", "W ", "w. ", "w, "), then markup. Word pairs become phrases later.
enum : int { kByte = 0, kWordBase = 256 };
// Example: word 2 ("and") in form 3 is 256 + 8 + 3 = 267, whose text is "and, ".
int WordToken(int word, int form) { return kWordBase + 4 * word + form; }
// MakeTokens refers to these entries by index (kMarkupBase + 0 is "<p>", + 7 the document opening,
// + 9 "Chapter "), so reordering the array changes the book.
const char* const kMarkup[] = {"<p>", "</p>\n", "<h2>", "</h2>\n", "<mbp:pagebreak/>\n", "<i>", "</i> ",
                               "<html><head><guide></guide></head><body>\n", "</body></html>\n", "Chapter "};
constexpr int kMarkupBase = kWordBase + 4 * kWordCount;
// Count of single tokens; the pair phrases made by MakeHuff take ids from this value on.
constexpr int kSingleTokens = kMarkupBase + int(sizeof(kMarkup) / sizeof(kMarkup[0]));

// Ids below 256 are one byte, word ids split into a word index and a form, and the rest index
// kMarkup.
std::string TokenText(int t) {
    if (t < kWordBase) return std::string(1, char(t));
    if (t < kMarkupBase) {
        const int word = (t - kWordBase) / 4, form = (t - kWordBase) % 4;
        std::string w = kWords[word];
        // Capitalizes by ASCII arithmetic, which is correct only because every entry of kWords
        // starts with a lowercase letter.
        if (form == 1) w[0] = char(w[0] - 'a' + 'A');
        return w + (form == 2 ? ". " : form == 3 ? ", " : " ");
    }
    return kMarkup[t - kMarkupBase];
}

// Size is checked only between chapters, so the result passes `bytes` by up to one chapter. A
// target of 0 yields only the opening and closing markup.
std::vector<int> MakeTokens(size_t bytes) {
    Random rng;
    std::vector<int> tokens;
    size_t size = 0;
    auto add = [&](int t) {
        tokens.push_back(t);
        size += TokenText(t).size();
    };
    auto addText = [&](const std::string& s) {
        // Chapter numbers and italic words go in as single-byte tokens, never as word tokens, so
        // MakeHuff cannot merge them into pairs.
        for (char c : s) add(kByte + static_cast<unsigned char>(c));
    };
    add(kMarkupBase + 7);
    for (int chapter = 1; size < bytes; ++chapter) {
        // A page break separates chapters, so none comes before the first chapter.
        if (chapter > 1) add(kMarkupBase + 4);
        add(kMarkupBase + 2);
        add(kMarkupBase + 9);
        addText(std::to_string(chapter));
        add(kMarkupBase + 3);
        const int paragraphs = 40 + int(rng.Next() % 60);
        for (int p = 0; p < paragraphs; ++p) {
            add(kMarkupBase + 0);
            const int sentences = 2 + int(rng.Next() % 6);
            for (int s = 0; s < sentences; ++s) {
                const int words = 6 + int(rng.Next() % 16);
                for (int w = 0; w < words; ++w) {
                    // The first word of a sentence is capitalized, the last ends in ". ", and
                    // about one in nine of the others ends in ", ".
                    const int form = w == 0 ? 1 : w == words - 1 ? 2 : (rng.Next() % 9 == 0 ? 3 : 0);
                    // About one word in forty inside a sentence is set in italics instead; "</i> "
                    // supplies the space the word token would have carried.
                    if (w > 0 && w < words - 1 && rng.Next() % 40 == 0) {
                        add(kMarkupBase + 5);
                        addText(kWords[rng.Word()]);
                        add(kMarkupBase + 6);
                    } else {
                        add(WordToken(rng.Word(), form));
                    }
                }
            }
            add(kMarkupBase + 1);
        }
    }
    add(kMarkupBase + 8);
    return tokens;
}

// ---- PalmDOC ----

std::string CompressPalmDoc(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // head holds, for each 12-bit hash of three bytes, the latest position with that hash. prev
    // links each position to the earlier one with the same hash, so a chain walks back through
    // candidate matches newest first.
    std::vector<int> head(1 << 12, -1), prev(n, -1);
    auto hash = [&](size_t i) { return ((p[i] << 8) ^ (p[i + 1] << 4) ^ p[i + 2]) & 0xFFF; };
    auto insert = [&](size_t i) {
        // Positions with fewer than three bytes left are never hashed, since the hash reads p[i +
        // 2].
        if (i + 3 > n) return;
        const int h = hash(i);
        prev[i] = head[h];
        head[h] = int(i);
    };
    std::string out;
    for (size_t i = 0; i < n;) {
        size_t bestLength = 0, bestDistance = 0;
        if (i + 3 <= n) {
            int chain = 0;
            // Only the 64 newest candidates within 2,047 bytes are tried, 2,047 being the longest
            // distance the two-byte form holds. Hash collisions are caught by the byte comparison
            // that follows.
            for (int j = head[hash(i)]; j >= 0 && i - size_t(j) <= 2047 && chain < 64; j = prev[size_t(j)], ++chain) {
                size_t length = 0;
                while (length < 10 && i + length < n && p[size_t(j) + length] == p[i + length]) ++length;
                // Only a strictly longer match replaces the best, so among equal lengths the
                // nearest candidate wins. 10 is the longest length the form holds, so the search
                // stops there.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = i - size_t(j);
                    if (length == 10) break;
                }
            }
        }
        if (bestLength >= 3) {
            // Back reference with bits 10 at the top, the distance in the next 11 bits and length
            // minus 3 in the low 3. Example: distance 100 and length 5 give 0x8000 | 800 | 2 =
            // 0x8322, written as 0x83 then 0x22.
            const unsigned v = 0x8000u | unsigned(bestDistance << 3) | unsigned(bestLength - 3);
            out.push_back(char(v >> 8));
            out.push_back(char(v));
            // Every covered position is hashed so that later matches can start inside this one.
            for (size_t k = 0; k < bestLength; ++k) insert(i + k);
            i += bestLength;
        } else if (p[i] == ' ' && i + 1 < n && p[i + 1] >= 0x40 && p[i + 1] <= 0x7F) {
            out.push_back(char(p[i + 1] ^ 0x80));
            insert(i);
            insert(i + 1);
            i += 2;
        } else if (p[i] == 0 || (p[i] >= 0x09 && p[i] <= 0x7F)) {
            out.push_back(char(p[i]));
            insert(i++);
        } else {
            // Any other byte is escaped with a count of 1 followed by the byte itself.
            out.push_back(1);
            out.push_back(char(p[i]));
            insert(i++);
        }
    }
    return out;
}

// ---- HUFF/CDIC ----

struct Code {
    // Code length in bits; 0 until MakeHuff assigns a code.
    int length = 0;
    uint32_t bits = 0; // the code, `length` bits
};

// Huffman lengths of at most 24 bits (frequencies flattened until they fit).
std::vector<int> HuffmanLengths(std::vector<uint64_t> freq) {
    // Each pass builds a Huffman tree with a min-heap; ties between equal weights go to the lower
    // node number, because std::pair compares its second member.
    for (;;) {
        const size_t n = freq.size();
        // Leaves are 0 to n - 1 and internal nodes are numbered from n, so 2n slots hold every
        // node; the root keeps parent -1.
        std::vector<int> parent(2 * n, -1);
        using Item = std::pair<uint64_t, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
        // One is added to each frequency, so symbols never seen still get a code and every weight
        // stays positive after halving.
        for (size_t i = 0; i < n; ++i) heap.push({freq[i] + 1, int(i)});
        int next = int(n);
        while (heap.size() > 1) {
            const Item a = heap.top();
            heap.pop();
            const Item b = heap.top();
            heap.pop();
            parent[size_t(a.second)] = parent[size_t(b.second)] = next;
            heap.push({a.first + b.first, next++});
        }
        std::vector<int> lengths(n);
        int longest = 0;
        for (size_t i = 0; i < n; ++i) {
            int d = 0;
            // A symbol's code length is its depth, counted by walking parent links up to the root.
            for (int k = int(i); parent[size_t(k)] >= 0; k = parent[size_t(k)]) ++d;
            lengths[i] = d;
            longest = std::max(longest, d);
        }
        if (longest <= 24) return lengths;
        // Halving flattens the distribution so the next tree is shallower; the +1 above keeps the
        // rarest weights from dropping to zero.
        for (auto& f : freq) f = f / 2;
    }
}

// Packs codes most significant bit first. Finish returns the bytes and resets the counters, and
// MakeHuff then reuses the same writer for the next text record.
class BitWriter {
public:
    void Put(const Code& c) {
        for (int b = c.length - 1; b >= 0; --b) {
            acc_ = (acc_ << 1) | ((c.bits >> b) & 1);
            if (++count_ == 8) {
                out.push_back(char(acc_));
                acc_ = 0;
                count_ = 0;
            }
        }
    }
    std::string Finish() {
        // Zero bits pad the last byte: a prefix of the longest code, which never completes.
        if (count_) out.push_back(char(acc_ << (8 - count_)));
        count_ = 0;
        acc_ = 0;
        return std::move(out);
    }
    std::string out;

private:
    uint32_t acc_ = 0;
    int count_ = 0;
};

struct HuffBook {
    // These records are written after the text records in the database.
    std::vector<std::string> records; // HUFF, then the CDICs
    std::vector<std::string> textRecords;
    // Total decoded bytes over all text records.
    uint32_t textLength = 0;
};

HuffBook MakeHuff(const std::vector<int>& single) {
    // Word pairs of the commonest words become phrases of their own, stored compressed.
    std::map<std::pair<int, int>, int> pairIds;
    // pairs[i] is the pair whose token id is kSingleTokens + i; pairIds maps the other way.
    std::vector<std::pair<int, int>> pairs;
    // 12 x 12 = 144 pairs built from the plain form ("w ") of the first 12 words, the ones
    // Random::Word favours most.
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 12; ++b) {
            pairIds[{WordToken(a, 0), WordToken(b, 0)}] = kSingleTokens + int(pairs.size());
            pairs.push_back({WordToken(a, 0), WordToken(b, 0)});
        }
    std::vector<int> tokens;
    tokens.reserve(single.size());
    // Merges greedily from the left: when a pair matches, both tokens become one and the scan
    // skips the second.
    for (size_t i = 0; i < single.size(); ++i) {
        if (i + 1 < single.size()) {
            auto it = pairIds.find({single[i], single[i + 1]});
            if (it != pairIds.end()) {
                tokens.push_back(it->second);
                ++i;
                continue;
            }
        }
        tokens.push_back(single[i]);
    }
    const size_t symbols = size_t(kSingleTokens) + pairs.size();
    std::vector<uint64_t> freq(symbols, 0);
    for (int t : tokens) ++freq[size_t(t)];
    // Each pair phrase is stored in the CDIC as the codes of its two halves, so those uses count
    // toward the halves' frequencies too.
    for (const auto& pr : pairs) ++freq[size_t(pr.first)], ++freq[size_t(pr.second)];
    const std::vector<int> lengths = HuffmanLengths(freq);

    // Canonical codes, shortest first; the dictionary holds the symbols in that order, and each code is stored
    // complemented, so that longer codes are the smaller numbers, as the format's decoding loop expects.
    std::vector<int> order(symbols);
    for (size_t i = 0; i < symbols; ++i) order[i] = int(i);
    // The stable sort keeps symbols of equal length in id order, which fixes each symbol's rank in
    // the dictionary.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[size_t(a)] < lengths[size_t(b)]; });
    std::vector<Code> codes(symbols);
    // Indexed by code length. base is the rank of the first symbol of that length, minCode is the
    // smallest complemented code of that length, and maxCode is the largest complemented code plus
    // base.
    uint32_t minCode[33] = {}, maxCode[33] = {}, base[33] = {};
    bool present[33] = {};
    uint64_t code = 0;
    int length = 0;
    for (size_t rank = 0; rank < symbols; ++rank) {
        const int s = order[rank];
        if (lengths[size_t(s)] != length) {
            // When the length changes, the running code is shifted left by the difference, as in
            // the usual canonical construction.
            if (length) code = code << (lengths[size_t(s)] - length);
            length = lengths[size_t(s)];
            base[length] = uint32_t(rank);
            present[length] = true;
            // maxCode minus any complemented code of this length equals that symbol's rank.
            // Example: lengths 2, 2, 3 give codes 00, 01, 100, complemented 11, 10, 011; for
            // length 3, base is 2 and maxCode is 3 + 2 = 5, and 5 - 3 = rank 2.
            maxCode[length] = uint32_t(((uint64_t(1) << length) - 1) - code) + base[length];
        }
        const uint32_t complemented = uint32_t(((uint64_t(1) << length) - 1) - code);
        codes[size_t(s)] = {length, complemented};
        // Complemented codes fall as rank rises, so the last one written is the smallest of its
        // length.
        minCode[length] = complemented;
        ++code;
    }

    HuffBook book;
    // In the header, offset 8 points at the 256-entry table at byte 24 and offset 12 at the
    // 64-word table right after its 1,024 bytes.
    std::string huff = "HUFF";
    Put32(huff, 4, 24);
    Put32(huff, 8, 24);
    Put32(huff, 12, 24 + 1024);
    huff.resize(24, '\0');
    // One entry for each value of the first 8 bits of the stream. Because the code is prefix-free,
    // at most one length from 1 to 8 can match a given prefix.
    for (uint32_t prefix = 0; prefix < 256; ++prefix) {
        uint32_t entry = 9; // longer than 8 bits: the length search starts at 9
        for (int l = 1; l <= 8; ++l) {
            if (!present[l]) continue;
            const uint32_t top = prefix >> (8 - l);
            // A match stores maxCode above the low byte, with bit 0x80 set and the code length in
            // the low bits.
            if (top >= minCode[l] && top <= maxCode[l] - base[l]) entry = (maxCode[l] << 8) | 0x80 | uint32_t(l);
        }
        Add32(huff, entry);
    }
    // Lengths without codes: a lowest code above every longer code, so the search passes them.
    uint64_t lowestSoFar = uint64_t(1) << 32;
    // 32 pairs of words, minCode then maxCode, one pair for each length from 1 to 32.
    for (int l = 1; l <= 32; ++l) {
        if (present[l]) {
            Add32(huff, minCode[l]);
            Add32(huff, maxCode[l]);
            // Keeps the smallest code of the latest present length, aligned to 32 bits, so that
            // absent longer lengths get a lowest code derived from it.
            lowestSoFar = uint64_t(minCode[l]) << (32 - l);
        } else {
            // Shifted back to l bits and clamped to the largest l-bit value; maxCode 0 leaves the
            // range empty.
            Add32(huff, uint32_t(std::min<uint64_t>(lowestSoFar >> (32 - l), (uint64_t(1) << l) - 1)));
            Add32(huff, 0);
        }
    }
    // Little-endian copies of both tables follow, as in the files Kindle tools write (readers check the size).
    Put32(huff, 16, uint32_t(huff.size()));
    Put32(huff, 20, uint32_t(huff.size() + 1024));
    // Copies bytes 24 up to the end of both tables (1,024 + 256 bytes), with each 4-byte word
    // reversed.
    for (size_t at = 24; at < 24 + 1024 + 256; at += 4)
        for (int k = 3; k >= 0; --k) huff.push_back(huff[at + size_t(k)]);
    book.records.push_back(huff);

    // The dictionary in rank order, 1,024 phrases a CDIC record.
    const uint32_t bits = 10;
    for (size_t first = 0; first < symbols; first += size_t(1) << bits) {
        const size_t count = std::min(symbols - first, size_t(1) << bits);
        std::string cdic = "CDIC";
        Put32(cdic, 4, 16);
        // Each CDIC header repeats the total symbol count and the index width.
        Put32(cdic, 8, uint32_t(symbols));
        Put32(cdic, 12, bits);
        std::string offsets, data;
        for (size_t k = 0; k < count; ++k) {
            const int s = order[first + k];
            // Each offset counts from the start of the offset table, which is 2 × count bytes
            // long, so the first phrase sits at 2 × count.
            Add16(offsets, uint32_t(2 * count + data.size()));
            if (s < kSingleTokens) {
                const std::string text = TokenText(s);
                // The 0x8000 bit marks a phrase stored as plain bytes. Without the bit, the bytes
                // are Huffman codes that must be expanded again.
                Add16(data, uint32_t(text.size()) | 0x8000);
                data += text;
            } else {
                // A pair phrase is its two halves' codes, padded to a whole byte by Finish.
                BitWriter w;
                w.Put(codes[size_t(pairs[size_t(s - kSingleTokens)].first)]);
                w.Put(codes[size_t(pairs[size_t(s - kSingleTokens)].second)]);
                const std::string packed = w.Finish();
                Add16(data, uint32_t(packed.size()));
                data += packed;
            }
        }
        book.records.push_back(cdic + offsets + data);
    }

    // Text records of at most 4,096 decoded bytes each.
    BitWriter w;
    // Counts the decoded bytes in the open record. The check comes before each token, so no record
    // passes 4,096.
    size_t recordText = 0;
    for (int t : tokens) {
        const size_t size = t < kSingleTokens ? TokenText(t).size()
                                              : TokenText(pairs[size_t(t - kSingleTokens)].first).size() +
                                                    TokenText(pairs[size_t(t - kSingleTokens)].second).size();
        // A record ends before the token that would overflow it, so tokens never split across
        // records and each record's bits start on a byte boundary.
        if (recordText + size > kRecordText) {
            book.textRecords.push_back(w.Finish());
            recordText = 0;
        }
        w.Put(codes[size_t(t)]);
        recordText += size;
        book.textLength += uint32_t(size);
    }
    // The last, partly filled record.
    book.textRecords.push_back(w.Finish());
    return book;
}

// Lays out record 0, then the text records, then the HUFF/CDIC records; PalmDOC books pass none of
// the latter.
std::string MakeBook(const std::vector<std::string>& textRecords, uint32_t textLength, uint16_t compression,
                     const std::vector<std::string>& huffRecords) {
    palmbuild::Record0 r0;
    r0.compression = compression;
    r0.textLength = textLength;
    r0.textRecords = uint16_t(textRecords.size());
    r0.mobiLength = 232;
    r0.fullName = "Benchmark Book";
    // Index of the first record after the text, where the HUFF record sits when there is one.
    const uint32_t afterText = uint32_t(textRecords.size()) + 1;
    // The field at offset 80 gets the index just past the last record, 112 the first HUFF record
    // or 0, and 116 the HUFF/CDIC count.
    r0.fields = {{24, 2},
                 {80, afterText + uint32_t(huffRecords.size())},
                 {108, 0xFFFFFFFF},
                 {112, huffRecords.empty() ? 0 : afterText},
                 {116, uint32_t(huffRecords.size())},
                 {244, 0xFFFFFFFF}};
    std::string record0 = r0.Bytes();
    // Record 0 is patched after Bytes(): 4,096 goes at offset 10, and 1 and the text record count
    // go at 192 and 194.
    Put16(record0, 10, uint32_t(kRecordText));
    Put16(record0, 192, 1);
    Put16(record0, 194, uint32_t(textRecords.size()));
    std::vector<std::string> records{record0};
    records.insert(records.end(), textRecords.begin(), textRecords.end());
    records.insert(records.end(), huffRecords.begin(), huffRecords.end());
    return palmbuild::Database(records, "Benchmark_Book");
}

int Make(const std::wstring& kind, size_t megabytes, const std::wstring& path) {
    // MEGABYTES counts mebibytes: the target is megabytes << 20 bytes.
    const std::vector<int> tokens = MakeTokens(megabytes << 20);
    std::string db;
    if (kind == L"palmdoc") {
        std::string text;
        // PalmDOC works on the flat text cut into independent 4,096-byte slices, so back
        // references never cross a record.
        for (int t : tokens) text += TokenText(t);
        std::vector<std::string> records;
        for (size_t at = 0; at < text.size(); at += kRecordText)
            records.push_back(CompressPalmDoc(text.substr(at, kRecordText)));
        db = MakeBook(records, uint32_t(text.size()), kMobiCompressionPalmDoc, {});
        std::fprintf(stderr, "palmdoc: %zu bytes of text in %zu records\n", text.size(), records.size());
    } else if (kind == L"huff") {
        const HuffBook huff = MakeHuff(tokens);
        db = MakeBook(huff.textRecords, huff.textLength, kMobiCompressionHuff, huff.records);
        std::fprintf(stderr, "huff: %u bytes of text in %zu records\n", huff.textLength, huff.textRecords.size());
    } else {
        // An unknown kind returns 2, the same code as the usage error in wmain.
        return 2;
    }
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out.write(db.data(), std::streamsize(db.size()));
    // Returns 1 when the file could not be opened or written.
    return out ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    // make needs exactly four arguments after the program name. _wtoi yields 0 for a non-number,
    // which gives a book with no chapters.
    if (mode == L"make" && argc == 5) return Make(argv[2], size_t(_wtoi(argv[3])), argv[4]);
    if (mode != L"open" || argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: bench_mobi make palmdoc|huff MEGABYTES OUT | bench_mobi open BOOK [TEXT_OUT]\n");
        return 2;
    }
    const std::wstring path = argv[2];
    double best = 1e30;
    size_t bytes = 0;
    std::string text;
    // Each run opens a fresh Mobi and only Open itself is timed; a failed open ends the program
    // with 1.
    for (int i = 0; i < 3; ++i) {
        Mobi book;
        // Open fills drm, but the value is not checked.
        bool drm = false;
        const double t0 = Now();
        const bool ok = book.Open(path, drm);
        const double t = Now() - t0;
        if (!ok) {
            std::fprintf(stderr, "bench_mobi: the book did not open\n");
            return 1;
        }
        bytes = book.text.size();
        best = std::min(best, t);
        // Only the text of the last run is kept, for TEXT_OUT.
        if (i == 2) text = std::move(book.text);
    }
    if (argc == 4) {
        std::ofstream out(std::filesystem::path(argv[3]), std::ios::binary);
        out.write(text.data(), std::streamsize(text.size()));
    }
    // bytes is the decoded text size of the last run.
    std::printf("open %.4f %zu\n", best, bytes);
    return 0;
}
