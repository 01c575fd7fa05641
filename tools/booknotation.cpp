/*
 * Converts books and chapters to and from a line-based text notation, and prints plain summaries
 * of any Book. The writers walk each chapter's block tree and the outline depth first with
 * explicit stacks, emitting one line per block, span or outline item with its depth and only the
 * fields that differ from a new value. Reader tokenizes each line with LineReader and rebuilds the
 * same trees, keeping a path of the last open node at each depth so that a depth number is enough
 * to find the parent. ReadTestBook and LoadTestBook fill a TestBook, which then serves chapter
 * copies from memory. DescribeBook is separate and reports counts, titles, outline rows and
 * optional chapter text.
 */
#include "tools/booknotation.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "markup/textutil.h"
#include "markup/utf8.h"
#include "zip/crc32.h"

namespace {

// ---- names ----

const char* const kBlockKinds[] = {"root",      "paragraph", "heading", "code",    "quote",       "list",
                                   "item",      "table",     "row",     "cell",    "rule",        "container",
                                   "details",   "frontmatter", "small", "indented"};
// An entry's position is the number written for a span kind and parsed back, so insertions would
// shift the meaning of existing notation.
const char* const kSpanKinds[] = {"text", "image", "break"};
// Align 0 means inherit, so the block writer prints align only when it is non-zero.
const char* const kAligns[] = {"inherit", "centre", "right", "left", "justify"};
// Bit i of a span style is named kStyles[i].
const char* const kStyles[] = {"bold",  "italic", "strike", "underline", "code",     "key",
                               "super", "sub",    "mark",   "small",     "teletype", "muted"};
// Must equal the number of entries in kStyles, since AppendStyle indexes kStyles by bit number.
constexpr int kStyleNames = 12;

// A linear search returning -1 when absent. Callers then try the word as a number, which is how
// kinds and aligns with no name round-trip.
template <size_t N> int NameIndex(const char* const (&names)[N], std::string_view word) {
    for (size_t i = 0; i < N; ++i)
        if (word == names[i]) return static_cast<int>(i);
    return -1;
}

// ---- writing ----

void AppendHex4(std::string& out, unsigned u) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04X", u & 0xFFFF);
    out += buf;
}

// A quoted text: UTF-8, with escapes for the quote, the backslash, control units and lone surrogates.
void AppendQuoted(std::string& out, const std::wstring& s) {
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        // Each wchar_t is handled as one 16-bit unit, so surrogate pairs arrive as two units.
        const unsigned u = static_cast<uint16_t>(s[i]);
        switch (u) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        // Unit 1 gets its own short escape, which the reader's '1' case maps back.
        case 1: out += "\\1"; continue;
        default: break;
        }
        if (u < 0x20 || u == 0x7F) {
            AppendHex4(out, u);
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && static_cast<uint16_t>(s[i + 1]) >= 0xDC00 &&
                   static_cast<uint16_t>(s[i + 1]) <= 0xDFFF) {
            // A high surrogate followed by a low one is joined into one code point. For example,
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four UTF-8
            // bytes.
            const unsigned low = static_cast<uint16_t>(s[++i]);
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendHex4(out, u);
        } else {
            AppendUtf8(out, u);
        }
    }
    out += '"';
}

void AppendInt(std::string& out, long long v) { out += std::to_string(v); }

void AppendAttrText(std::string& out, const char* name, const std::wstring& value) {
    out += ' ';
    out += name;
    out += '=';
    AppendQuoted(out, value);
}

void AppendAttrInt(std::string& out, const char* name, long long value) {
    out += ' ';
    out += name;
    out += '=';
    AppendInt(out, value);
}

// A kind beyond the table is written as its number; the reader accepts numbers 0 to 255 for kinds.
void AppendKind(std::string& out, unsigned kind, const char* const* names, size_t count) {
    out += ' ';
    if (kind < count) out += names[kind];
    else AppendInt(out, kind);
}

// Known bits are written by name, joined with '+', and any remaining high bits as one decimal
// number. For example, 0x1003 becomes bold+italic+4096, which ParseStyle ORs back together.
void AppendStyle(std::string& out, int32_t style) {
    out += " style=";
    // Made unsigned so a style with bit 31 set prints as a positive number within the reader's 0
    // to UINT32_MAX range.
    uint32_t bits = static_cast<uint32_t>(style);
    bool first = true;
    for (int i = 0; i < kStyleNames; ++i) {
        if (!(bits & (1u << i))) continue;
        if (!first) out += '+';
        out += kStyles[i];
        first = false;
        bits &= ~(1u << i);
    }
    if (bits) {
        if (!first) out += '+';
        AppendInt(out, bits);
    }
}

// A block's own line: depth, kind and every field that differs from a new block.
void AppendBlockLine(std::string& out, const Block& b, size_t depth) {
    out += "block ";
    AppendInt(out, static_cast<long long>(depth));
    AppendKind(out, b.kind, kBlockKinds, std::size(kBlockKinds));
    // Each field is left out when it has a new block's value; the reader builds blocks with
    // emplace_back(), so left-out fields stay at those defaults. The literals used for check,
    // start and index must match Block's defaults for the round trip to hold.
    if (b.level) AppendAttrInt(out, "level", b.level);
    if (b.align) {
        out += " align=";
        // An align beyond the name table is written as a number, as the reader accepts.
        if (b.align < std::size(kAligns)) out += kAligns[b.align];
        else AppendInt(out, b.align);
    }
    if (b.ordered) out += " ordered";
    if (b.tight) out += " tight";
    if (b.altColour) out += " alt-colour";
    if (b.compact) out += " compact";
    if (b.headerCell) out += " header-cell";
    if (b.check != 0xFF) AppendAttrInt(out, "check", b.check);
    if (b.start != 1) AppendAttrInt(out, "start", b.start);
    if (b.index != -1) AppendAttrInt(out, "index", b.index);
    if (!b.anchors.empty()) AppendAttrText(out, "anchors", b.anchors);
    if (!b.language.empty()) AppendAttrText(out, "language", b.language);
    if (!b.code.empty()) AppendAttrText(out, "code", b.code);
    out += '\n';
}

void AppendSpanLine(std::string& out, const Span& s, bool inlineImages) {
    out += "span";
    AppendKind(out, s.kind, kSpanKinds, std::size(kSpanKinds));
    if (s.style) AppendStyle(out, s.style);
    if (s.link != -1) AppendAttrInt(out, "link", s.link);
    if (s.width) AppendAttrInt(out, "width", s.width);
    if (s.height) AppendAttrInt(out, "height", s.height);
    if (!s.source.empty()) AppendAttrText(out, "source", s.source);
    if (s.image) {
        // Images are either inlined as lowercase hex or summarised as size/CRC-32. The summary is
        // written only and cannot be read back.
        const std::string& bytes = *s.image;
        char buf[48];
        if (inlineImages) {
            // An empty image is written as a quoted empty value. The reader accepts image-hex
            // quoted or bare.
            out += bytes.empty() ? " image-hex=\"\"" : " image-hex=";
            static const char digits[] = "0123456789abcdef";
            for (unsigned char c : bytes) {
                out += digits[c >> 4];
                out += digits[c & 15];
            }
        } else {
            // The reader refuses the image= key, so notation written without inline images cannot
            // be loaded again.
            std::snprintf(buf, sizeof buf, " image=%zu/%08x", bytes.size(),
                          static_cast<unsigned>(Crc32(bytes.data(), bytes.size())));
            out += buf;
        }
    }
    // The text goes last, as the only positional token after the kind.
    if (!s.text.empty()) {
        out += ' ';
        AppendQuoted(out, s.text);
    }
    out += '\n';
}

// True when the root differs from a new block only in its children. Then its line is left out,
// since Begin already opens the chapter root and depth-1 blocks attach to it. A root with spans
// always gets a line, because the reader refuses spans before any block line.
bool IsPlainRoot(const Block& b) {
    const Block fresh;
    return b.kind == BlockRoot && b.level == fresh.level && b.align == fresh.align && !b.ordered && !b.tight &&
           !b.altColour && !b.compact && !b.headerCell && b.check == fresh.check && b.start == fresh.start &&
           b.index == fresh.index && b.spans.empty() && b.code.empty() && b.language.empty() && b.anchors.empty();
}

// Writes the links, then the blocks in pre-order with each block's spans right after its line.
// Children are pushed in reverse so the first child is popped first. For a root with children A
// (holding A1) and B, the output is A at depth 1, A1 at 2, then B at 1.
void AppendChapter(std::string& out, const BookChapter& chapter, bool inlineImages) {
    for (const std::wstring& link : chapter.links) {
        out += "link ";
        AppendQuoted(out, link);
        out += '\n';
    }
    if (!IsPlainRoot(chapter.root)) {
        AppendBlockLine(out, chapter.root, 0);
        for (const Span& s : chapter.root.spans) AppendSpanLine(out, s, inlineImages);
    }
    std::vector<std::pair<const Block*, size_t>> stack;
    // The root's children start at depth 1; depth 0 is reserved for the root's own line.
    for (auto it = chapter.root.children.rbegin(); it != chapter.root.children.rend(); ++it) stack.emplace_back(&*it, 1);
    while (!stack.empty()) {
        auto [b, depth] = stack.back();
        stack.pop_back();
        AppendBlockLine(out, *b, depth);
        for (const Span& s : b->spans) AppendSpanLine(out, s, inlineImages);
        for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.emplace_back(&*it, depth + 1);
    }
}

// Same pre-order walk as the chapter blocks, with top-level items at depth 0.
void AppendOutline(std::string& out, const std::vector<OutlineItem>& outline) {
    std::vector<std::pair<const OutlineItem*, size_t>> stack;
    for (auto it = outline.rbegin(); it != outline.rend(); ++it) stack.emplace_back(&*it, 0);
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        out += "outline ";
        AppendInt(out, static_cast<long long>(depth));
        out += ' ';
        AppendInt(out, item->target);
        out += item->expanded ? " open " : " closed ";
        AppendQuoted(out, item->title);
        if (!item->anchor.empty()) AppendAttrText(out, "anchor", item->anchor);
        // -1 is the value for which no y is written. %.9g keeps enough significant digits for a
        // float to read back exactly through strtof.
        if (item->targetY != -1.0f) {
            char buf[40];
            std::snprintf(buf, sizeof buf, " y=%.9g", static_cast<double>(item->targetY));
            out += buf;
        }
        out += '\n';
        for (auto it = item->children.rbegin(); it != item->children.rend(); ++it)
            stack.emplace_back(&*it, depth + 1);
    }
}

// ---- reading ----

struct Token {
    std::string key;    // empty for a positional token
    // For a key=value token this is the value; for a positional token, the whole word or the
    // quoted text.
    std::wstring value; // decoded text (bare words as they stand)
    bool quoted = false;
    // Set for every key=value token, whether the value is quoted or bare.
    bool hasValue = false; // key=value
};

// Splits one line into tokens with a single cursor, p_. Tokens are bare words, quoted texts,
// key=bare and key="quoted". The same escapes AppendQuoted writes are decoded here.
class LineReader {
public:
    explicit LineReader(std::string_view line) : s_(line) {}

    // Splits the line into tokens; false with a reason.
    bool Tokens(std::vector<Token>& out, std::string& why) {
        // Each pass skips blanks and reads one token, returning only at the end of the line or on
        // an error.
        while (true) {
            while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
            if (p_ >= s_.size()) return true;
            Token t;
            // A quoted token with no key is a positional text.
            if (s_[p_] == '"') {
                t.quoted = true;
                if (!Quoted(t.value, why)) return false;
            } else {
                size_t start = p_;
                while (p_ < s_.size() && s_[p_] != ' ' && s_[p_] != '\t' && s_[p_] != '=' && s_[p_] != '"') ++p_;
                std::string word(s_.substr(start, p_ - start));
                // A quote touching a word, as in abc"def", is refused rather than split.
                if (p_ < s_.size() && s_[p_] == '"') {
                    why = "a quote inside a word";
                    return false;
                }
                // A key=value token. A bare value runs up to the next blank, so it may itself
                // contain '=' or '"'.
                if (p_ < s_.size() && s_[p_] == '=') {
                    ++p_;
                    t.key = word;
                    t.hasValue = true;
                    if (word.empty()) {
                        why = "'=' without a name";
                        return false;
                    }
                    if (p_ < s_.size() && s_[p_] == '"') {
                        t.quoted = true;
                        if (!Quoted(t.value, why)) return false;
                    } else {
                        size_t vs = p_;
                        while (p_ < s_.size() && s_[p_] != ' ' && s_[p_] != '\t') ++p_;
                        if (!Widen(s_.substr(vs, p_ - vs), t.value, why)) return false;
                    }
                } else if (!Widen(word, t.value, why)) {
                    return false;
                }
            }
            // After a quoted text the next character must be a blank or the end of the line, so
            // "a"b is refused.
            if (p_ < s_.size() && s_[p_] != ' ' && s_[p_] != '\t') {
                why = "no space after a token";
                return false;
            }
            out.push_back(std::move(t));
        }
    }

private:
    // Decodes UTF-8 bytes into UTF-16 units. Any invalid sequence fails the whole token.
    static bool Widen(std::string_view bytes, std::wstring& out, std::string& why) {
        for (size_t i = 0; i < bytes.size();) {
            unsigned c = 0;
            if (!DecodeOne(bytes, i, c)) {
                why = "text that is not UTF-8";
                return false;
            }
            AppendUnit(out, c);
        }
        return true;
    }

    // Code points above the BMP become a surrogate pair. For example, 0x1F600 minus 0x10000 is
    // 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
    static void AppendUnit(std::wstring& out, unsigned c) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }

    // Decodes one sequence at i and moves i past it. Utf8Lead supplies the continuation count, the
    // lead byte's bits and the allowed range for the first continuation byte; later ones must be
    // 80 to BF.
    static bool DecodeOne(std::string_view s, size_t& i, unsigned& c) {
        const unsigned b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            c = b;
            ++i;
            return true;
        }
        unsigned need = 0, lo = 0, hi = 0;
        // need continuation bytes must fit after the lead: a lead byte at the last position, with
        // need 1, fails.
        if (!Utf8Lead(b, need, c, lo, hi) || need >= s.size() - i) return false;
        for (unsigned k = 1; k <= need; ++k) {
            const unsigned cb = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (cb < lo || cb > hi) : (cb < 0x80 || cb > 0xBF)) return false;
            c = (c << 6) | (cb & 0x3F);
        }
        i += need + 1;
        return true;
    }

    // Starts on the opening quote and ends just past the closing one. Plain characters are decoded
    // as UTF-8 and escapes are turned into units.
    bool Quoted(std::wstring& out, std::string& why) {
        ++p_; // opening quote
        while (true) {
            if (p_ >= s_.size()) {
                why = "a text without its closing quote";
                return false;
            }
            const char ch = s_[p_];
            if (ch == '"') {
                ++p_;
                return true;
            }
            if (ch != '\\') {
                unsigned c = 0;
                if (!DecodeOne(s_, p_, c)) {
                    why = "text that is not UTF-8";
                    return false;
                }
                AppendUnit(out, c);
                continue;
            }
            if (p_ + 1 >= s_.size()) {
                why = "a backslash at the end of the line";
                return false;
            }
            const char e = s_[p_ + 1];
            p_ += 2;
            switch (e) {
            case '"': out.push_back(L'"'); break;
            case '\\': out.push_back(L'\\'); break;
            case 'n': out.push_back(L'\n'); break;
            case 'r': out.push_back(L'\r'); break;
            case 't': out.push_back(L'\t'); break;
            case '1': out.push_back(static_cast<wchar_t>(1)); break;
            case 'u': {
                unsigned v = 0;
                // Exactly four hex digits. Running off the line reads as '\0' and fails. The value
                // is pushed as one unit, so a lone surrogate written by AppendQuoted returns
                // unchanged.
                for (int k = 0; k < 4; ++k, ++p_) {
                    const char h = p_ < s_.size() ? s_[p_] : '\0';
                    int d = h >= '0' && h <= '9' ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
                    if (d < 0) {
                        why = "\\u without four hex digits";
                        return false;
                    }
                    v = v * 16 + static_cast<unsigned>(d);
                }
                out.push_back(static_cast<wchar_t>(v));
                break;
            }
            default:
                why = std::string("unknown escape \\") + e;
                return false;
            }
        }
    }

    std::string_view s_;
    size_t p_ = 0;
};

// At most 12 characters, so the digit loop cannot overflow a long long before the range check. For
// example, "-" alone and "+5" are both refused.
bool ParseInt(const std::wstring& w, long long low, long long high, long long& out) {
    if (w.empty() || w.size() > 12) return false;
    size_t i = 0;
    bool neg = false;
    if (w[0] == L'-') {
        neg = true;
        i = 1;
    }
    if (i >= w.size()) return false;
    long long v = 0;
    for (; i < w.size(); ++i) {
        if (w[i] < L'0' || w[i] > L'9') return false;
        v = v * 10 + (w[i] - L'0');
    }
    if (neg) v = -v;
    if (v < low || v > high) return false;
    out = v;
    return true;
}

// Reads the file in 64 KiB chunks. ferror separates a read error from a normal end of file.
bool ReadFileAll(const std::wstring& path, std::string& out) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Non-ASCII characters become '?', so a non-ASCII word never matches a name table and falls to the
// numeric or error path.
std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

// Reads notation lines into a book (bookMode) or into one chapter.
class Reader {
public:
    Reader(std::wstring folder, bool bookMode) : folder_(std::move(folder)), bookMode_(bookMode) {}

    // Splits on '\n', drops one trailing '\r' and numbers lines from 1 for the error text. A final
    // newline does not add an empty line. In chapter mode, every line goes into single from the
    // start.
    bool Run(std::string_view text, TestBook& book, BookChapter* single, std::string& error) {
        book_ = &book;
        if (!bookMode_) Begin(single);
        size_t pos = 0, number = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            pos = end + 1;
            ++number;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            std::string why;
            if (!Line(line, why)) {
                error = "line " + std::to_string(number) + ": " + why;
                return false;
            }
        }
        return true;
    }

private:
    // Points the open-block path at the chapter's root, so depth-1 blocks attach to it, and resets
    // the block count that gates depth 0 and spans.
    void Begin(BookChapter* chapter) {
        chapter_ = chapter;
        path_.assign(1, &chapter->root);
        blocks_ = 0;
    }

    // Blank lines and lines starting with '#' are skipped. Every other line must start with a bare
    // directive word.
    bool Line(std::string_view line, std::string& why) {
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') return true;
        std::vector<Token> t;
        if (!LineReader(line).Tokens(t, why)) return false;
        if (t.empty() || t[0].quoted || t[0].hasValue) {
            why = "a line must start with a directive";
            return false;
        }
        const std::wstring& d = t[0].value;
        if (d == L"block") return BlockLine(t, why);
        if (d == L"span") return SpanLine(t, why);
        // Links are the only directive besides block and span allowed in chapter mode.
        if (d == L"link") {
            if (!chapter_) return Fail(why, "a link outside a chapter");
            std::wstring target;
            if (!OneText(t, target, why)) return false;
            chapter_->links.push_back(std::move(target));
            return true;
        }
        if (!bookMode_) return Fail(why, "'" + Narrow(d) + "' in a chapter (only link, block and span)");
        if (d == L"chapter") return ChapterLine(t, why);
        if (d == L"outline") return OutlineLine(t, why);
        if (d == L"label") return OneText(t, book_->kindLabel, why);
        if (d == L"title") return OneText(t, book_->title, why);
        if (d == L"authors") return OneText(t, book_->authors, why);
        // The field number may be any 32-bit value; the value must be quoted.
        if (d == L"meta") {
            long long field = 0;
            if (t.size() != 3 || t[1].quoted || t[1].hasValue || !ParseInt(t[1].value, INT32_MIN, INT32_MAX, field) ||
                !t[2].quoted || t[2].hasValue)
                return Fail(why, "meta needs a field number and a quoted value");
            book_->metadata.push_back(MetadataItem{static_cast<int32_t>(field), t[2].value});
            return true;
        }
        // Bare refused sets refused; refused drm also sets drm.
        if (d == L"refused") {
            if (t.size() == 1) {
                book_->refused = true;
                return true;
            }
            if (t.size() == 2 && !t[1].quoted && !t[1].hasValue && t[1].value == L"drm") {
                book_->refused = book_->drm = true;
                return true;
            }
            return Fail(why, "refused takes only 'drm'");
        }
        return Fail(why, "unknown directive '" + Narrow(d) + "'");
    }

    static bool Fail(std::string& why, std::string reason) {
        why = std::move(reason);
        return false;
    }

    // Used for directives that take exactly one quoted text and nothing else.
    static bool OneText(const std::vector<Token>& t, std::wstring& out, std::string& why) {
        if (t.size() != 2 || !t[1].quoted || t[1].hasValue) return Fail(why, Narrow(t[0].value) + " needs one quoted text");
        out = t[1].value;
        return true;
    }

    // Titles, chapters and failing flags grow together, index for index. Begin must follow
    // emplace_back, since growing chapters may move earlier chapters and leave their block
    // pointers stale.
    bool ChapterLine(const std::vector<Token>& t, std::string& why) {
        if (t.size() < 2 || t.size() > 3 || !t[1].quoted || t[1].hasValue ||
            (t.size() == 3 && (t[2].quoted || t[2].hasValue || t[2].value != L"fails")))
            return Fail(why, "chapter needs a quoted title and optionally 'fails'");
        book_->chapterTitles.push_back(t[1].value);
        book_->chapters.emplace_back();
        book_->failing.push_back(t.size() == 3 ? 1 : 0);
        failing_ = t.size() == 3;
        Begin(&book_->chapters.back());
        return true;
    }

    // Depth may be at most one more than the deepest open item. For depths 0, 1, 1, 0, the first
    // item goes into the book's outline, the next two into its children, and the last is a second
    // top-level item.
    bool OutlineLine(const std::vector<Token>& t, std::string& why) {
        long long depth = 0, target = 0;
        if (t.size() < 5 || t[1].quoted || t[1].hasValue || t[2].quoted || t[2].hasValue || t[3].quoted ||
            t[3].hasValue || !t[4].quoted || t[4].hasValue)
            return Fail(why, "outline needs depth, target, open or closed, and a quoted title");
        if (!ParseInt(t[1].value, 0, INT32_MAX, depth) || depth > static_cast<long long>(outlinePath_.size()))
            return Fail(why, "outline depth out of order");
        if (!ParseInt(t[2].value, INT32_MIN, INT32_MAX, target)) return Fail(why, "bad outline target");
        if (t[3].value != L"open" && t[3].value != L"closed") return Fail(why, "outline state must be open or closed");
        OutlineItem item;
        item.title = t[4].value;
        item.target = static_cast<int32_t>(target);
        item.expanded = t[3].value == L"open";
        for (size_t i = 5; i < t.size(); ++i) {
            if (t[i].key == "anchor" && t[i].quoted) {
                item.anchor = t[i].value;
            } else if (t[i].key == "y" && !t[i].quoted) {
                // strtof must consume the whole narrowed value; empty or trailing text is refused.
                std::string n = Narrow(t[i].value);
                char* end = nullptr;
                item.targetY = std::strtof(n.c_str(), &end);
                if (n.empty() || *end) return Fail(why, "bad outline y");
            } else {
                return Fail(why, "unknown outline field");
            }
        }
        const size_t d = static_cast<size_t>(depth);
        std::vector<OutlineItem>& list = d == 0 ? book_->outline : outlinePath_[d - 1]->children;
        // Drops pointers at depth d and deeper before the push, since push_back may move items in
        // list that those pointers reach. The list reference was taken beforehand from a path
        // entry the resize keeps.
        outlinePath_.resize(d);
        list.push_back(std::move(item));
        outlinePath_.push_back(&list.back());
        return true;
    }

    // Depth 0 is allowed only on a chapter's first block line and reuses the existing root. Depth
    // d adds a child to the open block at d-1, so depth may be at most path_.size(). Right after
    // Begin that size is 1, so only depth 0 or 1 can start a chapter.
    bool BlockLine(const std::vector<Token>& t, std::string& why) {
        if (!chapter_) return Fail(why, "a block outside a chapter");
        // A chapter marked fails has no content, matching what LoadChapter gives for it.
        if (failing_) return Fail(why, "a failing chapter has no content");
        long long depth = 0;
        if (t.size() < 3 || t[1].quoted || t[1].hasValue || t[2].quoted || t[2].hasValue)
            return Fail(why, "block needs a depth and a kind");
        if (!ParseInt(t[1].value, 0, INT32_MAX, depth) || depth > static_cast<long long>(path_.size()))
            return Fail(why, "block depth out of order");
        const std::string kindName = Narrow(t[2].value);
        int kind = NameIndex(kBlockKinds, kindName);
        long long number = 0;
        if (kind < 0) {
            if (!ParseInt(t[2].value, 0, 255, number)) return Fail(why, "unknown block kind '" + kindName + "'");
            kind = static_cast<int>(number);
        }
        Block* b = nullptr;
        if (depth == 0) {
            if (blocks_ != 0) return Fail(why, "the root block must come first");
            b = &chapter_->root;
        } else {
            const size_t d = static_cast<size_t>(depth);
            Block* parent = path_[d - 1];
            // Truncation comes before emplace_back, because growing children may move the previous
            // sibling and its descendants, which are exactly the entries removed.
            path_.resize(d);
            parent->children.emplace_back();
            b = &parent->children.back();
            path_.push_back(b);
        }
        ++blocks_;
        b->kind = static_cast<uint8_t>(kind);
        // Fields are applied after the kind, so a later duplicate field overwrites an earlier one.
        for (size_t i = 3; i < t.size(); ++i)
            if (!BlockField(*b, t[i], why)) return false;
        return true;
    }

    // Bare words are flags, key="text" sets the text fields and key=bare sets the numeric ones. A
    // number out of range falls to the bad-field error.
    static bool BlockField(Block& b, const Token& f, std::string& why) {
        long long v = 0;
        if (!f.hasValue && !f.quoted) {
            const std::wstring& w = f.value;
            if (w == L"ordered") b.ordered = true;
            else if (w == L"tight") b.tight = true;
            else if (w == L"alt-colour") b.altColour = true;
            else if (w == L"compact") b.compact = true;
            else if (w == L"header-cell") b.headerCell = true;
            else return Fail(why, "unknown block flag '" + Narrow(w) + "'");
            return true;
        }
        // A flag word was handled above, so what reaches here is a positional quoted text, which
        // blocks do not take.
        if (!f.hasValue) return Fail(why, "a block takes no positional text");
        if (f.quoted) {
            if (f.key == "anchors") b.anchors = f.value;
            else if (f.key == "language") b.language = f.value;
            else if (f.key == "code") b.code = f.value;
            else return Fail(why, "unknown block field '" + f.key + "'");
            return true;
        }
        if (f.key == "align") {
            int a = NameIndex(kAligns, Narrow(f.value));
            if (a < 0) {
                if (!ParseInt(f.value, 0, 255, v)) return Fail(why, "bad align");
                a = static_cast<int>(v);
            }
            b.align = static_cast<uint8_t>(a);
        } else if (f.key == "level" && ParseInt(f.value, 0, 255, v)) {
            b.level = static_cast<uint8_t>(v);
        } else if (f.key == "check" && ParseInt(f.value, 0, 255, v)) {
            b.check = static_cast<uint8_t>(v);
        } else if (f.key == "start" && ParseInt(f.value, INT32_MIN, INT32_MAX, v)) {
            b.start = static_cast<int32_t>(v);
        } else if (f.key == "index" && ParseInt(f.value, INT32_MIN, INT32_MAX, v)) {
            b.index = static_cast<int32_t>(v);
        } else {
            return Fail(why, "bad block field '" + f.key + "'");
        }
        return true;
    }

    // The span goes to the block named by the latest block line, the one the writer printed it
    // under. Spans before any block line are refused, even though the root is already open.
    bool SpanLine(const std::vector<Token>& t, std::string& why) {
        if (!chapter_) return Fail(why, "a span outside a chapter");
        if (blocks_ == 0) return Fail(why, "a span before any block");
        if (t.size() < 2 || t[1].quoted || t[1].hasValue) return Fail(why, "span needs a kind");
        const std::string kindName = Narrow(t[1].value);
        int kind = NameIndex(kSpanKinds, kindName);
        long long v = 0;
        if (kind < 0) {
            if (!ParseInt(t[1].value, 0, 255, v)) return Fail(why, "unknown span kind '" + kindName + "'");
            kind = static_cast<int>(v);
        }
        Span s;
        s.kind = static_cast<uint8_t>(kind);
        bool haveText = false;
        for (size_t i = 2; i < t.size(); ++i) {
            const Token& f = t[i];
            if (!f.hasValue) {
                // At most one positional quoted text; a second one is refused.
                if (!f.quoted || haveText) return Fail(why, "a span takes one quoted text");
                s.text = f.value;
                haveText = true;
            } else if (f.key == "style" && !f.quoted) {
                if (!ParseStyle(f.value, s.style)) return Fail(why, "bad style");
            } else if (f.key == "link" && !f.quoted && ParseInt(f.value, INT32_MIN, INT32_MAX, v)) {
                s.link = static_cast<int32_t>(v);
            } else if (f.key == "width" && !f.quoted && ParseInt(f.value, INT32_MIN, INT32_MAX, v)) {
                s.width = static_cast<int32_t>(v);
            } else if (f.key == "height" && !f.quoted && ParseInt(f.value, INT32_MIN, INT32_MAX, v)) {
                s.height = static_cast<int32_t>(v);
            } else if (f.key == "source" && f.quoted) {
                s.source = f.value;
            } else if (f.key == "image-hex") {
                std::string bytes;
                if (!Unhex(f.value, bytes)) return Fail(why, "bad image-hex");
                s.image = std::make_shared<const std::string>(std::move(bytes));
            } else if (f.key == "image-file" && f.quoted) {
                std::string bytes;
                // A relative name is joined to the notation file's folder with a backslash.
                const std::wstring file = folder_.empty() ? f.value : folder_ + L"\\" + f.value;
                if (!ReadFileAll(file, bytes)) return Fail(why, "cannot read image file '" + Narrow(f.value) + "'");
                s.image = std::make_shared<const std::string>(std::move(bytes));
            } else if (f.key == "image") {
                // The size/checksum summary written without inline images carries no bytes to
                // rebuild.
                return Fail(why, "image bytes given by size and checksum only; use image-file or image-hex");
            } else {
                return Fail(why, "bad span field '" + f.key + "'");
            }
        }
        path_.back()->spans.push_back(std::move(s));
        return true;
    }

    // Splits on '+' and ORs names as their bit and numbers as given. The loop ends when no '+' is
    // left, since start then passes the string's size. An empty string, or a trailing "+", leaves
    // an empty part, which fails.
    static bool ParseStyle(const std::wstring& w, int32_t& style) {
        uint32_t bits = 0;
        size_t start = 0;
        while (start <= w.size()) {
            size_t plus = w.find(L'+', start);
            if (plus == std::wstring::npos) plus = w.size();
            const std::wstring part = w.substr(start, plus - start);
            int named = NameIndex(kStyles, Narrow(part));
            long long v = 0;
            if (named >= 0) bits |= 1u << named;
            else if (ParseInt(part, 0, UINT32_MAX, v)) bits |= static_cast<uint32_t>(v);
            else return false;
            start = plus + 1;
        }
        style = static_cast<int32_t>(bits);
        return true;
    }

    static bool Unhex(const std::wstring& w, std::string& out) {
        // An odd length is refused. For an empty value the loop never runs and the image is empty.
        if (w.size() % 2) return false;
        for (size_t i = 0; i < w.size(); i += 2) {
            int hi = HexDigit(w[i]), lo = HexDigit(w[i + 1]);
            if (hi < 0 || lo < 0) return false;
            out.push_back(static_cast<char>(hi * 16 + lo));
        }
        return true;
    }

    static int HexDigit(wchar_t c) {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    }

    std::wstring folder_;
    bool bookMode_;
    TestBook* book_ = nullptr;
    BookChapter* chapter_ = nullptr;
    // Set by each chapter line; it refuses block lines for a chapter marked fails.
    bool failing_ = false;
    std::vector<Block*> path_;               // the open blocks, the chapter root first
    size_t blocks_ = 0;                      // block lines read in the current chapter
    std::vector<OutlineItem*> outlinePath_;  // the last outline item at each depth
};

// Without a slash or backslash the folder is empty, and image files are opened by the given name
// as it stands.
std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

} // namespace

// A failing or out-of-range chapter yields false. Otherwise the caller gets a copy of the root and
// links, never the stored chapter itself.
bool TestBook::LoadChapter(int index, BookChapter& out) {
    if (index < 0 || static_cast<size_t>(index) >= chapters.size() || failing[static_cast<size_t>(index)]) return false;
    BookChapter copy;
    copy.root = CopyBlock(chapters[static_cast<size_t>(index)].root);
    copy.links = chapters[static_cast<size_t>(index)].links;
    out = std::move(copy);
    return true;
}

// Parses into a local book and moves the fields into out only on success, so a failed parse leaves
// out as it was.
bool ReadTestBook(const std::string& text, const std::wstring& folder, TestBook& out, std::string& error) {
    TestBook book;
    Reader reader(folder, true);
    if (!reader.Run(text, book, nullptr, error)) return false;
    out.kindLabel = std::move(book.kindLabel);
    out.title = std::move(book.title);
    out.authors = std::move(book.authors);
    out.metadata = std::move(book.metadata);
    out.chapterTitles = std::move(book.chapterTitles);
    out.outline = std::move(book.outline);
    out.refused = book.refused;
    out.drm = book.drm;
    out.chapters = std::move(book.chapters);
    out.failing = std::move(book.failing);
    return true;
}

bool LoadTestBook(const std::wstring& path, TestBook& out, std::string& error) {
    std::string text;
    if (!ReadFileAll(path, text)) {
        error = "cannot read the file";
        return false;
    }
    // Image files named in the notation are looked up next to the notation file.
    return ReadTestBook(text, FolderOf(path), out, error);
}

// Chapter mode: only link, block and span are accepted. The TestBook passed to Run receives
// nothing in this mode.
bool ReadChapterNotation(const std::string& text, const std::wstring& folder, BookChapter& out, std::string& error) {
    TestBook unused;
    BookChapter chapter;
    Reader reader(folder, false);
    if (!reader.Run(text, unused, &chapter, error)) return false;
    out = std::move(chapter);
    return true;
}

std::string WriteChapterNotation(const BookChapter& chapter, bool inlineImages) {
    std::string out;
    AppendChapter(out, chapter, inlineImages);
    return out;
}

// Works for any Book. Lines go in reader order: refused, then non-empty label, title and authors,
// then meta, outline and chapters. A chapter whose load fails or throws is written as fails, which
// the reader turns back into a failing chapter.
std::string WriteBookNotation(Book& book, bool inlineImages) {
    std::string out;
    // Only a TestBook can carry the refused state.
    if (auto* test = dynamic_cast<TestBook*>(&book); test && test->refused) out += test->drm ? "refused drm\n" : "refused\n";
    auto line = [&out](const char* name, const std::wstring& value) {
        if (value.empty()) return;
        out += name;
        out += ' ';
        AppendQuoted(out, value);
        out += '\n';
    };
    line("label", book.kindLabel);
    line("title", book.title);
    line("authors", book.authors);
    for (const MetadataItem& m : book.metadata) {
        out += "meta ";
        AppendInt(out, m.field);
        out += ' ';
        AppendQuoted(out, m.value);
        out += '\n';
    }
    AppendOutline(out, book.outline);
    for (size_t i = 0; i < book.chapterTitles.size(); ++i) {
        out += "chapter ";
        AppendQuoted(out, book.chapterTitles[i]);
        BookChapter chapter;
        bool loaded = false;
        try {
            loaded = book.LoadChapter(static_cast<int>(i), chapter);
        } catch (...) {
            loaded = false;
        }
        if (!loaded) {
            out += " fails\n";
            continue;
        }
        out += '\n';
        AppendChapter(out, chapter, inlineImages);
    }
    return out;
}

// Parse errors return null with the reason in error, if given. A refused book also returns null,
// with drm reported, so callers can tell the two apart.
std::unique_ptr<Book> OpenTestBook(const std::wstring& path, bool& drm, std::string* error) {
    drm = false;
    auto book = std::make_unique<TestBook>();
    std::string why;
    if (!LoadTestBook(path, *book, why)) {
        if (error) *error = why;
        return nullptr;
    }
    if (book->refused) {
        drm = book->drm;
        return nullptr;
    }
    return book;
}

// A case-insensitive check of the last six characters; a path of exactly ".tbook" also matches.
bool IsTestBookPath(const std::wstring& path) {
    if (path.size() < 6) return false;
    std::wstring ext = path.substr(path.size() - 6);
    for (wchar_t& c : ext)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return ext == L".tbook";
}

// Escapes only newlines and backslashes, so each value prints on one line and a literal
// backslash-n stays distinct.
std::string InspectText(const std::wstring& w) {
    std::wstring escaped;
    escaped.reserve(w.size());
    for (wchar_t c : w) {
        if (c == L'\n') escaped += L"\\n";
        else if (c == L'\\') escaped += L"\\\\";
        else escaped += c;
    }
    return ToUtf8(escaped);
}

namespace {

void Line(std::string& out, const std::string& text) {
    out += text;
    out += '\n';
}

} // namespace

// A null book, or one with no chapters, gives a single line. It says drm only when no book was
// returned and drm is set.
std::string DescribeBook(Book* book, bool drm, bool withText) {
    std::string out;
    if (!book || book->chapterTitles.empty()) {
        Line(out, std::string("document: ") + (!book && drm ? "drm" : "no"));
        return out;
    }
    Line(out, "document: yes");
    Line(out, "label: " + InspectText(book->kindLabel));
    Line(out, "title: " + InspectText(book->title));
    Line(out, "authors: " + InspectText(book->authors));
    for (size_t i = 0; i < book->metadata.size(); ++i)
        Line(out, "metadata " + std::to_string(i + 1) + ": " + InspectText(book->metadata[i].value));
    Line(out, "chapters: " + std::to_string(book->chapterTitles.size()));
    for (size_t i = 0; i < book->chapterTitles.size(); ++i)
        Line(out, "chapter " + std::to_string(i + 1) + ": " + InspectText(book->chapterTitles[i]));

    size_t count = 0;
    // Counts items at every depth with a stack of lists, before any item is listed.
    std::vector<const std::vector<OutlineItem>*> lists{&book->outline};
    while (!lists.empty()) {
        const auto* list = lists.back();
        lists.pop_back();
        count += list->size();
        for (const OutlineItem& item : *list) lists.push_back(&item.children);
    }
    Line(out, "outline: " + std::to_string(count));
    // Depth first: each item, then its children.
    std::vector<std::pair<const OutlineItem*, size_t>> stack;
    for (auto it = book->outline.rbegin(); it != book->outline.rend(); ++it) stack.emplace_back(&*it, 0);
    size_t k = 0;
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        // Each row gives the running number, depth, target (a negative one shows as "-"), anchor,
        // state and title.
        Line(out, "outline " + std::to_string(++k) + ": " + std::to_string(depth) + " " +
                      (item->target < 0 ? std::string("-") : std::to_string(item->target)) + " " +
                      (item->anchor.empty() ? std::string("-") : InspectText(item->anchor)) + " " +
                      (item->expanded ? "open " : "closed ") + InspectText(item->title));
        for (auto it = item->children.rbegin(); it != item->children.rend(); ++it) stack.emplace_back(&*it, depth + 1);
    }

    std::vector<std::wstring> texts;
    size_t chars = 0;
    for (size_t i = 0; i < book->chapterTitles.size(); ++i) {
        std::wstring text;
        try {
            // A chapter whose text throws counts as empty instead of aborting the description.
            text = book->ChapterText(static_cast<int>(i));
        } catch (...) {
            text.clear();
        }
        chars += text.size();
        // Without --text only the count is printed: a large book's text is not held whole.
        if (withText) texts.push_back(std::move(text));
    }
    Line(out, "text-chars: " + std::to_string(chars));
    if (withText)
        for (size_t i = 0; i < texts.size(); ++i)
            Line(out, "chapter " + std::to_string(i + 1) + " text: " + InspectText(texts[i]));
    return out;
}
