// OfficePackage's byte-level side (the index and entry reads over a read function) and the shared
// builders of the Office importers.
#include "office/package.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <cwctype>
#include <utility>

#include "markup/decode.h"
#include "markup/parser.h"
#include "markup/textutil.h"
#include "readers/convert.h"

bool OfficePackage::OpenSource(uint64_t size, ZipReadFn readAt) {
    nameIndex.clear();
    zip.entries.clear();
    if (!ReadZipDirectory(size, readAt, DecodeZipNamePortable, zip.entries)) return false;
    Attach(size, std::move(readAt));
    return true;
}

void OfficePackage::Attach(uint64_t size, ZipReadFn readAt) {
    readAt_ = std::move(readAt);
    size_ = size;
    nameIndex.clear();
    for (size_t i = 0; i < zip.entries.size(); ++i) nameIndex[AsciiLower(zip.entries[i].name)] = int(i);
}

bool OfficePackage::Has(const std::wstring& name) const { return nameIndex.count(AsciiLower(name)) != 0; }

bool OfficePackage::Read(const std::wstring& name, std::string& out, uint64_t limit) {
    out.clear();
    auto it = nameIndex.find(AsciiLower(name));
    if (it == nameIndex.end() || !readAt_) return false;
    return ExtractZipEntry(size_, readAt_, zip.entries[size_t(it->second)], out, limit);
}

namespace {

// The first bytes of a part that are decoded and parsed at first.
constexpr uint64_t kFirstXmlBytes = 16ull << 20;

size_t CountElements(const XNode& root) {
    size_t count = 0;
    WalkDescendants(
        root,
        [&count](const XNode& c) {
            count += !c.name.empty();
            return true;
        },
        [](const XNode&) { return true; });
    return count;
}

// The length of the first `length` bytes without a character cut at their end: UTF-16 keeps whole units,
// other encodings drop the continuation bytes of UTF-8 (a character cut in another multi-byte code page
// decodes to one replacement character).
size_t WholeCharacters(const std::string& bytes, size_t length) {
    size_t skip = 0;
    const unsigned cp = DetectMarkupCodePage(bytes, &skip);
    if (cp == 1200 || cp == 1201) return length - (length - skip) % 2;
    while (length > skip && (static_cast<unsigned char>(bytes[length - 1]) & 0xC0) == 0x80) --length;
    if (length > skip && static_cast<unsigned char>(bytes[length - 1]) >= 0xC0) --length;
    return length;
}

} // namespace

bool OfficePackage::ReadXml(const std::wstring& name, XNode& root, uint64_t limit, bool* cut) {
    // A part is parsed from its first bytes on: when the parser reaches its bound of elements within them,
    // it has read them exactly as it reads the whole part up to that point (everything before its cut
    // ends within them), and the text of what it leaves out is never decoded. Otherwise the part is read
    // again with room for the elements still missing, at last whole. The bytes are let go before the
    // tree is built: a part at its cap does not hold its bytes, its text and its tree at once.
    if (cut) *cut = false;
    uint64_t first = kFirstXmlBytes;
    while (true) {
        const uint64_t want = first < limit ? first : limit;
        std::string bytes;
        if (!Read(name, bytes, want)) return false;
        const bool whole = want == limit || bytes.size() < want;
        if (!whole) bytes.resize(WholeCharacters(bytes, bytes.size()));
        std::wstring text = DecodeMarkupBytes(bytes);
        std::string().swap(bytes);
        bool bounded = false;
        if (!ParseMarkupWithin(text, root, kMaxDocumentElements, &bounded)) return false;
        if (whole || bounded) {
            if (cut) *cut = bounded;
            return true;
        }
        // Room for the elements still missing at the rate of those read, and at least half as much again.
        const size_t made = CountElements(root);
        DestroyXNode(root);
        const double rate = made > 0 ? double(kMaxDocumentElements) / double(made) * 1.05 : 2.0;
        const uint64_t next = uint64_t(double(first) * (rate > 1.5 ? rate : 1.5));
        first = next > first ? next : first + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Links

int OfficeContent::AddLink(const std::wstring& target) {
    auto it = targetIndex.find(target);
    if (it != targetIndex.end()) return it->second;
    linkTargets.push_back(target);
    const int index = int(linkTargets.size()) - 1;
    targetIndex.emplace(target, index);
    return index;
}

void OfficeContent::SetBodyAside() {
    if (body.size() < kOfficeBodyPartBlocks) return;
    bodyParts.push_back(std::move(body));
    body = std::vector<Block>();
}

int OfficeContent::AddAnchorLink(const std::wstring& id) { return AddLink(kPendingAnchorPrefix + id); }

int OfficeContent::ParseFieldInstruction(const std::wstring& instruction) {
    size_t start = 0;
    while (start < instruction.size() && (instruction[start] == L' ' || instruction[start] == L'\t' ||
                                          instruction[start] == L'\r' || instruction[start] == L'\n'))
        ++start;
    const std::wstring text = instruction.substr(start);
    static const wchar_t kKeyword[] = L"hyperlink";
    if (text.size() < 9) return -1;
    for (size_t i = 0; i < 9; ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') c = wchar_t(c + (L'a' - L'A'));
        if (c != kKeyword[i]) return -1;
    }
    // The quoted strings after the keyword; a string that is the argument of a switch other than \l is dropped.
    std::vector<std::wstring> strings;
    size_t i = 9;
    while (i < text.size()) {
        if (text[i] != L'"') {
            ++i;
            continue;
        }
        // Is this string the argument of a switch: a backslash and a letter, then blanks, right before it?
        bool otherSwitch = false;
        size_t k = i;
        while (k > 9 && (text[k - 1] == L' ' || text[k - 1] == L'\t')) --k;
        if (k >= 11 && text[k - 2] == L'\\' && iswalpha(text[k - 1]) && text[k - 1] != L'l' && text[k - 1] != L'L')
            otherSwitch = true;
        const size_t close = text.find(L'"', i + 1);
        const size_t end = close == std::wstring::npos ? text.size() : close;
        if (!otherSwitch) strings.push_back(text.substr(i + 1, end - (i + 1)));
        i = close == std::wstring::npos ? text.size() : close + 1;
    }
    const bool localSwitch =
        text.find(L"\\l ") != std::wstring::npos || text.find(L"\\L ") != std::wstring::npos;
    if (strings.empty()) return -1;
    if (!localSwitch) return AddLink(strings[0]);
    if (strings.size() == 1) return AddAnchorLink(strings[0]);
    return AddLink(strings[0] + L"#" + strings[1]);
}

// ---------------------------------------------------------------------------------------------
// Lists

BlockWriter::~BlockWriter() {
    try {
        FlushList();
    } catch (...) {
        // Out of memory while nesting the last list: its items are dropped with the writer.
    }
}

void BlockWriter::Append(Block&& block) {
    FlushList();
    out->push_back(std::move(block));
}

void WriteDocumentCutLine(BlockWriter& writer) {
    Block line;
    AppendDocumentCutLine(line);
    writer.Append(std::move(line.children.back()));
}

void AppendQuote(BlockWriter& writer, Block&& paragraph) {
    Block quote;
    quote.kind = BlockQuote;
    quote.children.push_back(std::move(paragraph));
    writer.Append(std::move(quote));
}

void BlockWriter::AddListItem(Block&& block, int level, int listId, bool ordered, int number) {
    if (!pending.empty() && level <= 0 && listId != pending.back().listId) FlushList();
    PendingListItem item;
    item.block = std::move(block);
    item.level = level;
    item.listId = listId;
    item.ordered = ordered ? 1 : 0;
    item.number = number;
    pending.push_back(std::move(item));
}

void BlockWriter::FlushList() {
    size_t p = 0;
    while (p < pending.size()) out->push_back(BuildListBlock(pending, p, pending[p].level));
    pending.clear();
}

Block BuildListBlock(std::vector<PendingListItem>& items, size_t& p, int level) {
    Block list;
    list.kind = BlockList;
    list.ordered = items[p].ordered != 0;
    list.start = items[p].number;
    list.tight = true;
    while (p < items.size() && items[p].level >= level) {
        if (items[p].level > level) {
            Block nested = BuildListBlock(items, p, items[p].level);
            list.children.back().children.push_back(std::move(nested));
            continue;
        }
        Block item;
        item.kind = BlockListItem;
        item.children.push_back(std::move(items[p].block));
        list.children.push_back(std::move(item));
        ++p;
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Spans and blocks

namespace {

bool IsFoldedBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == 0x00A0; }

Span TextSpan(const std::wstring& text, int32_t style, int32_t link) {
    Span s;
    s.kind = SpanText;
    s.style = style;
    s.link = link;
    s.text = text;
    return s;
}

} // namespace

std::wstring BlockPlainText(const Block& block) {
    std::wstring raw;
    for (const Span& s : block.spans) {
        if (s.kind == SpanText) raw += s.text;
        else if (s.kind == SpanLineBreak) raw += L' ';
    }
    std::wstring out;
    out.reserve(raw.size());
    bool pending = false;
    for (wchar_t c : raw) {
        if (IsFoldedBlank(c)) {
            pending = !out.empty();
            continue;
        }
        if (pending) out.push_back(L' ');
        pending = false;
        out.push_back(c);
    }
    return out;
}

bool HasVisibleContent(const Block& block) {
    for (const Span& s : block.spans) {
        if (s.kind == SpanImage) return true;
        if (s.kind != SpanText) continue;
        for (wchar_t c : s.text)
            if (c != L' ' && c != L'\t' && c != 0x00A0) return true;
    }
    return false;
}

void AppendTextSpan(std::vector<Span>& spans, const std::wstring& text, int32_t style, int32_t link) {
    if (text.empty()) return;
    if (!spans.empty()) {
        Span& last = spans.back();
        if (last.kind == SpanText && last.style == style && last.link == link) {
            last.text += text;
            return;
        }
    }
    spans.push_back(TextSpan(text, style, link));
}

void AppendLineBreak(std::vector<Span>& spans) {
    Span s;
    s.kind = SpanLineBreak;
    spans.push_back(std::move(s));
}

void AddAnchorId(Block& block, const std::wstring& id) {
    if (id.empty()) return;
    if (!block.anchors.empty()) block.anchors += L'\n';
    block.anchors += id;
}

void BuildNoteBlock(OfficeContent& content, Block&& body, int number, const std::wstring& id,
                    std::vector<Span>& refSpans) {
    Block note = std::move(body);
    note.kind = BlockContainer;
    note.anchors = id;
    const std::wstring digits = std::to_wstring(number);
    Span numberSpan = TextSpan(digits, StyleSuper, -1);
    Span space = TextSpan(L" ", 0, -1);
    if (!note.children.empty() &&
        (note.children[0].kind == BlockParagraph || note.children[0].kind == BlockHeading)) {
        std::vector<Span>& spans = note.children[0].spans;
        spans.insert(spans.begin(), std::move(space));
        spans.insert(spans.begin(), std::move(numberSpan));
    } else {
        Block first;
        first.kind = BlockParagraph;
        first.spans.push_back(std::move(numberSpan));
        first.spans.push_back(std::move(space));
        note.children.insert(note.children.begin(), std::move(first));
    }
    content.notes.push_back(std::move(note));
    refSpans.push_back(TextSpan(digits, StyleSuper, content.AddAnchorLink(id)));
}

bool IsMonospaceFont(const std::wstring& name) {
    const std::wstring l = AsciiLower(name);
    for (const wchar_t* word :
         {L"courier", L"consolas", L"mono", L"lucida console", L"cascadia", L"menlo", L"monaco", L"typewriter"})
        if (l.find(word) != std::wstring::npos) return true;
    return false;
}

bool IsMetafileName(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    if (path.empty() || dot == std::wstring::npos) return false;
    const std::wstring ext = AsciiLower(path.substr(dot + 1));
    return ext == L"emf" || ext == L"wmf" || ext == L"emz" || ext == L"wmz";
}

namespace {

// What a decimal number beyond the range of double stands for: infinity when it is too large, 0 when
// too small (its order of magnitude decides, which is far from 0 for a number out of range).
double OutOfRangeValue(const char* first, const char* last) {
    int64_t magnitude = 0;
    bool seenPoint = false, seenDigit = false;
    const char* p = first;
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') seenPoint = true;
        else if (*p != '0' || seenDigit) {
            if (!seenDigit && seenPoint) --magnitude; // the first significant digit after the point
            seenDigit = true;
            if (!seenPoint) ++magnitude;
        } else if (seenPoint) {
            --magnitude; // a zero between the point and the first significant digit
        }
    }
    int64_t exponent = 0;
    if (p < last) {
        ++p;
        const bool negative = p < last && *p == '-';
        if (p < last && (*p == '-' || *p == '+')) ++p;
        for (; p < last && *p >= '0' && *p <= '9'; ++p) exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), 1 << 30);
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

} // namespace

int ParseOdfLength(const std::wstring& text) {
    if (text.empty()) return 0;
    const std::string narrow = ToUtf8(text);
    const char* first = narrow.c_str();
    const char* last = first + narrow.size();
    // Only a decimal number: no "inf", "nan" or hexadecimal forms. The point is always '.', whatever the
    // process's locale says (std::from_chars reads as the "C" locale does).
    while (*first == ' ' || *first == '\t' || *first == '\n' || *first == '\r' || *first == '\f' || *first == '\v') ++first;
    if (*first == '-') return 0; // no length is negative
    if (*first == '+') ++first;
    if (!((*first >= '0' && *first <= '9') || *first == '.')) return 0;
    if (first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) return 0;
    double value = 0;
    const std::from_chars_result read = std::from_chars(first, last, value, std::chars_format::general);
    if (read.ec == std::errc::result_out_of_range) value = OutOfRangeValue(first, read.ptr);
    else if (read.ec != std::errc()) return 0;
    if (!(value > 0)) return 0;
    const char* end = read.ptr;
    const std::wstring unit = AsciiLower(Utf8ToWide(std::string(end)));
    if (unit.size() != 2) return 0;
    double pixels;
    if (unit == L"cm") pixels = value * 37.795;
    else if (unit == L"mm") pixels = value * 3.7795;
    else if (unit == L"in") pixels = value * 96;
    else if (unit == L"pt") pixels = value * 4 / 3;
    else if (unit == L"pc") pixels = value * 16;
    else if (unit == L"px") pixels = value;
    else return 0;
    if (!(pixels >= 1)) return 0;
    return pixels > 4000 ? 4000 : int(pixels);
}

bool ReadOnOff(const XNode& node) {
    const std::wstring* val = node.FindAttribute(L"val");
    if (!val) return true;
    return !(*val == L"0" || *val == L"false" || *val == L"off");
}

void FindTextBoxContent(const XNode& node, std::vector<const XNode*>& images, std::vector<const XNode*>& boxes) {
    WalkDescendants(
        node,
        [&](const XNode& c) {
            if (c.name == L"txbxContent") boxes.push_back(&c);
            else if (c.name == L"blip" || c.name == L"imagedata") images.push_back(&c);
            return true;
        },
        [](const XNode& c) {
            return !c.name.empty() && c.name != L"txbxContent" && c.name != L"blip" && c.name != L"imagedata";
        });
}

int64_t ParseAttributeInt64(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t' || text[i] == L'\r' || text[i] == L'\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    uint64_t value = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const uint64_t digit = uint64_t(text[i] - L'0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    if (negative) return value == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(value);
    return int64_t(value);
}

int32_t ParseAttributeInt(const std::wstring& text) {
    const int64_t v = ParseAttributeInt64(text);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
