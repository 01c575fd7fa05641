#include "markup/parser.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "markup/decode.h"
#include "markup/textutil.h"

// ---------------------------------------------------------------------------------------------
// XNode

XNode::XNode(XNode&& other) noexcept
    : name(std::move(other.name)), text(std::move(other.text)), attributes(std::move(other.attributes)),
      children(std::move(other.children)) {
    other.name.clear();
    other.text.clear();
}

XNode& XNode::operator=(XNode&& other) noexcept {
    if (this != &other) {
        DestroyXNode(*this);
        name = std::move(other.name);
        text = std::move(other.text);
        attributes = std::move(other.attributes);
        children = std::move(other.children);
        other.name.clear();
        other.text.clear();
        other.attributes.clear();
        other.children.clear();
    }
    return *this;
}

XNode::~XNode() { DestroyXNode(*this); }

// Children lists are detached before their nodes die, so that every node is destroyed with an
// empty children list: the native stack never grows with the depth of the tree. The walk goes
// depth first and releases a list once everything below it is gone, which frees the blocks of
// a parsed tree in about the order the parser allocated them (a list is allocated when its
// element closes), and needs room for one entry per level only.
void DestroyXNode(XNode& node) {
    if (!node.children.empty()) {
        struct Level {
            std::vector<XNode> list;
            size_t next;
        };
        std::vector<Level> walk;
        try {
            walk.reserve(16);
            walk.push_back({std::move(node.children), 0});
            while (!walk.empty()) {
                Level& top = walk.back();
                if (top.next == top.list.size()) {
                    walk.pop_back();
                    continue;
                }
                XNode& child = top.list[top.next++];
                if (!child.children.empty()) walk.push_back({std::move(child.children), 0});
            }
        } catch (const std::bad_alloc&) {
            // Out of memory while detaching: the remaining lists are destroyed the default way,
            // which the parser's depth bound keeps shallow for parsed trees.
        }
        node.children.clear();
        node.children.shrink_to_fit();
    }
    std::vector<std::pair<std::wstring, std::wstring>>().swap(node.attributes);
    std::wstring().swap(node.text);
    std::wstring().swap(node.name);
}

const std::wstring* XNode::FindAttribute(const wchar_t* attributeName) const {
    std::wstring_view want(attributeName);
    for (const auto& a : attributes)
        if (a.first == want) return &a.second;
    return nullptr;
}

std::wstring XNode::Attribute(const wchar_t* attributeName) const {
    const std::wstring* v = FindAttribute(attributeName);
    return v ? *v : std::wstring();
}

const XNode* XNode::Child(const wchar_t* elementName) const {
    std::wstring_view want(elementName);
    for (const XNode& c : children)
        if (c.name == want) return &c;
    return nullptr;
}

XNode* XNode::Child(const wchar_t* elementName) {
    return const_cast<XNode*>(static_cast<const XNode*>(this)->Child(elementName));
}


const XNode* XNode::Find(const wchar_t* elementName) const {
    std::wstring_view want(elementName);
    const XNode* found = nullptr;
    WalkDescendants(
        *this,
        [&](const XNode& c) {
            if (c.name == want) found = &c;
            return found == nullptr;
        },
        [](const XNode&) { return true; });
    return found;
}

XNode* XNode::Find(const wchar_t* elementName) {
    return const_cast<XNode*>(static_cast<const XNode*>(this)->Find(elementName));
}

void XNode::AppendText(std::wstring& out) const {
    if (name.empty()) {
        out += text;
        return;
    }
    WalkDescendants(
        *this,
        [&](const XNode& c) {
            if (c.name.empty()) out += c.text;
            return true;
        },
        [](const XNode& c) { return !c.name.empty(); });
}

namespace {

inline bool IsSpace(wchar_t c) {
    return c == L' ' || c == L'\n' || c == L'\t' || c == L'\r' || c == L'\f';
}

} // namespace

std::wstring XNode::Text() const {
    std::wstring raw;
    AppendText(raw);
    std::wstring out;
    out.reserve(raw.size());
    bool pendingSpace = false;
    for (wchar_t c : raw) {
        if (IsSpace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(L' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

std::wstring StripNamePrefix(const std::wstring& name) {
    size_t colon = name.find(L':');
    return colon == std::wstring::npos ? name : name.substr(colon + 1);
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

namespace {

constexpr size_t npos = std::wstring::npos;

// The number of children from which a collected list is handed to its element without a copy.
constexpr size_t kHandOverChildren = 4096;

inline size_t FindChar(const wchar_t* s, size_t n, wchar_t c, size_t from) {
    for (size_t i = from; i < n; ++i)
        if (s[i] == c) return i;
    return npos;
}

// Appends the decoded range to `out`.
void AppendDecoded(std::wstring& out, const wchar_t* s, size_t n) {
    size_t amp = FindChar(s, n, L'&', 0);
    if (amp == npos) {
        out.append(s, n);
        return;
    }
    std::wstring_view view(s, n);
    out.append(s, amp);
    size_t i = amp;
    while (i < n) {
        if (s[i] == L'&') {
            i = DecodeEntity(view, i, out);
            continue;
        }
        size_t next = FindChar(s, n, L'&', i);
        if (next == npos) next = n;
        out.append(s + i, next - i);
        i = next;
    }
}

bool IsVoidElement(const std::wstring& l) {
    switch (l.size()) {
    case 2: return l == L"br" || l == L"hr";
    case 3: return l == L"img" || l == L"col" || l == L"wbr";
    case 4: return l == L"meta" || l == L"link" || l == L"area" || l == L"base";
    case 5: return l == L"input" || l == L"param" || l == L"embed";
    case 6: return l == L"source";
    default: return false;
    }
}

inline unsigned NameBucket(const std::wstring& lowered) {
    unsigned h = 0;
    for (wchar_t c : lowered) h = h * 31 + static_cast<unsigned>(c);
    return (h ^ (h >> 8)) & 0xFF;
}

void LowerInto(std::wstring& out, const wchar_t* s, size_t n) {
    out.assign(s, n);
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + (L'a' - L'A'));
}

// The end of a raw-text element: "</" followed by the lowered name in any letter case.
size_t FindRawTextEnd(const wchar_t* s, size_t n, size_t from, const std::wstring& lowered) {
    const size_t k = lowered.size();
    for (size_t q = from; q + 1 < n; ++q) {
        if (s[q] != L'<' || s[q + 1] != L'/') continue;
        if (q + 2 + k > n) return npos;
        size_t i = 0;
        for (; i < k; ++i) {
            wchar_t c = s[q + 2 + i];
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + (L'a' - L'A'));
            if (c != lowered[i]) break;
        }
        if (i == k) return q;
    }
    return npos;
}

// Appends an empty child. Most elements have a few children: reserving room for four at the
// first one saves the early regrowth steps of the list.
inline XNode& AddChild(XNode& parent) {
    if (parent.children.capacity() == 0) parent.children.reserve(4);
    return parent.children.emplace_back();
}

inline bool StartsWith(const wchar_t* s, size_t n, size_t at, const wchar_t* lit, size_t len) {
    return at + len <= n && std::memcmp(s + at, lit, len * sizeof(wchar_t)) == 0;
}

// The text-run rule: the decoded run goes into `last` when that is a text node, else into a new
// text node that `make` adds.
template <class MakeNode> void AddTextRun(XNode* last, MakeNode make, const wchar_t* s, size_t n) {
    if (!last || !last->name.empty()) {
        // Decoding never makes a run longer, so a new text node gets its final size at once.
        last = &make();
        last->text.reserve(n);
    }
    AppendDecoded(last->text, s, n);
}

} // namespace

void DecodeTextEntities(XNode& parent, const std::wstring& input, size_t start, size_t end) {
    if (end <= start) return;
    XNode* last = parent.children.empty() ? nullptr : &parent.children.back();
    AddTextRun(last, [&parent]() -> XNode& { return AddChild(parent); }, input.data() + start, end - start);
}

void TokenizeMarkup(TokenizerState& state, XNode& root) {
    const std::wstring& in = state.input;
    const wchar_t* s = in.data();
    const size_t n = in.size();
    std::vector<XNode*>& open = state.open;
    if (open.empty()) open.push_back(&root);

    // Lower-cased names of the open elements, and how many open elements fall into each of
    // 256 hash buckets: an end tag that matches nothing is dismissed without walking the stack.
    std::vector<std::wstring> lowered(open.size());
    unsigned short buckets[256] = {};
    for (size_t i = 1; i < open.size(); ++i) {
        lowered[i] = AsciiLower(open[i]->name);
        ++buckets[NameBucket(lowered[i])];
    }
    std::wstring lower;
    std::vector<std::pair<std::wstring, std::wstring>> scratch;

    // The children of each open element are collected in a list per stack level and handed
    // to the element when it closes, in a list of their exact number: no regrowth steps, no
    // spare room, and the collecting lists keep their memory from one element to the next.
    // An open element lives in the collecting list of the level below, which does not change
    // while the element is open, so the pointers in `open` stay valid.
    // Open elements named state.keepTextIn: while there is none, text runs are dropped.
    size_t keepingOpen = 0;
    auto keeps = [&state](const XNode& node) { return state.keepTextIn && node.name == state.keepTextIn; };
    for (size_t i = 1; i < open.size(); ++i) keepingOpen += keeps(*open[i]);
    const bool dropText = state.keepTextIn != nullptr;
    // The stack level of the outermost open element named state.boundedIn, 0 while there is none. From the
    // first start tag in it past its share of elements on, what it still holds is passed over.
    size_t boundedLevel = 0;
    auto bounds = [&state](const XNode& node) { return state.boundedIn && node.name == state.boundedIn; };
    for (size_t i = 1; i < open.size() && boundedLevel == 0; ++i)
        if (bounds(*open[i])) boundedLevel = i;
    bool& passingOver = state.passingOver;
    // A start tag passed over is read into this node, which is then dropped.
    XNode passed;
    std::vector<std::vector<XNode>> pending(open.size());
    pending.reserve(kMaxOpenElements);
    auto flush = [&](size_t level) {
        std::vector<XNode>& from = pending[level];
        if (from.empty()) return;
        std::vector<XNode>& to = open[level]->children;
        // A long list that fills most of its room is handed over as it is: a copy of it would hold it
        // twice at once (an element of a million children), to spare a quarter of its room at most.
        if (to.empty() && from.size() >= kHandOverChildren && from.size() >= from.capacity() / 4 * 3) {
            to.swap(from);
            std::vector<XNode>().swap(from);
            return;
        }
        to.reserve(to.size() + from.size());
        for (XNode& c : from) to.push_back(std::move(c));
        from.clear();
    };
    // Closes the open elements from the top of the stack down to index `keep`, that one included.
    auto closeFrom = [&](size_t keep) {
        for (size_t j = open.size(); j-- > keep;) {
            flush(j);
            --buckets[NameBucket(lowered[j])];
            keepingOpen -= keeps(*open[j]);
        }
        open.resize(keep);
        lowered.resize(keep);
        if (boundedLevel >= keep) {
            boundedLevel = 0;
            passingOver = false;
        }
    };
    auto addChild = [&]() -> XNode& { return pending[open.size() - 1].emplace_back(); };
    // Adds decoded text to the open element on top, merged into a trailing text node.
    auto addText = [&](size_t start, size_t end) {
        if (end <= start || (dropText && keepingOpen == 0) || passingOver) return;
        const size_t level = open.size() - 1;
        std::vector<XNode>& list = pending[level];
        XNode* last = !list.empty() ? &list.back()
                      : !open[level]->children.empty() ? &open[level]->children.back() : nullptr;
        AddTextRun(last, [&list]() -> XNode& { return list.emplace_back(); }, s + start, end - start);
    };

    // With partial input, a run or construct that reaches the end of the input may go on in the input still
    // to come: the tokenizer stops before it (and before a start tag it has begun, which it takes back).
    const bool partial = state.partial;
    size_t p = state.position;
    size_t& elements = state.elements;
    while (p < n) {
        if (s[p] != L'<') {
            size_t e = FindChar(s, n, L'<', p);
            if (e == npos) {
                if (partial) break;
                e = n;
            }
            addText(p, e);
            p = e;
            continue;
        }
        if (partial && p + 1 == n) break;
        if (StartsWith(s, n, p, L"<!--", 4)) {
            size_t e = in.find(L"-->", p + 4);
            if (e == npos && partial) break;
            p = e == npos ? n : e + 3;
            continue;
        }
        if (StartsWith(s, n, p, L"<![CDATA[", 9)) {
            size_t e = in.find(L"]]>", p + 9);
            if (e == npos && partial) break;
            size_t textEnd = e == npos ? n : e;
            if ((!dropText || keepingOpen > 0) && !passingOver) {
                XNode& t = addChild();
                t.text.assign(s + p + 9, textEnd - (p + 9));
            }
            p = e == npos ? n : e + 3;
            continue;
        }
        if (p + 1 < n && (s[p + 1] == L'!' || s[p + 1] == L'?')) {
            size_t e = FindChar(s, n, L'>', p);
            if (e == npos && partial) break;
            p = e == npos ? n : e + 1;
            continue;
        }
        const bool endTag = p + 1 < n && s[p + 1] == L'/';
        const size_t nameStart = p + (endTag ? 2 : 1);
        size_t nameEnd = nameStart;
        size_t colon = npos;
        while (nameEnd < n) {
            wchar_t c = s[nameEnd];
            if (IsSpace(c) || c == L'>' || c == L'/') break;
            if (c == L':' && colon == npos) colon = nameEnd;
            ++nameEnd;
        }
        if (nameEnd == n && partial) break;
        if (nameEnd == nameStart) {
            addText(p, p + 1);
            ++p;
            continue;
        }
        const bool prefixed = colon != npos;
        const size_t storedStart = prefixed ? colon + 1 : nameStart;
        LowerInto(lower, s + storedStart, nameEnd - storedStart);

        if (endTag) {
            size_t e = FindChar(s, n, L'>', nameEnd);
            if (e == npos && partial) break;
            p = e == npos ? n : e + 1;
            if (buckets[NameBucket(lower)] == 0) continue;
            for (size_t i = open.size() - 1; i >= 1; --i) {
                if (lowered[i] != lower) continue;
                closeFrom(i);
                break;
            }
            continue;
        }

        const bool inBounded = boundedLevel != 0;
        const bool passOver = inBounded && state.elementsIn >= state.maxElementsIn;
        if (!passOver && elements == state.maxElements) {
            state.cut = true;
            break;
        }
        const size_t tagStart = p;
        const bool wasPassingOver = passingOver;
        if (passOver) {
            passingOver = true;
            DestroyXNode(passed);
        } else {
            ++elements;
            state.elementsIn += inBounded;
        }
        XNode& node = passOver ? passed : addChild();
        // A start tag that the input ends in is taken back, to be read again once the input goes on.
        auto takeBack = [&] {
            if (passOver) {
                passingOver = wasPassingOver;
            } else {
                pending[open.size() - 1].pop_back();
                --elements;
                state.elementsIn -= inBounded;
            }
            p = tagStart;
        };
        node.name.assign(s + storedStart, nameEnd - storedStart);
        bool selfClosing = false, closed = false;
        p = nameEnd;
        // Attributes are collected first so that the node's list is allocated once at its size.
        size_t scratchUsed = 0;
        while (p < n) {
            const wchar_t c = s[p];
            if (IsSpace(c)) { ++p; continue; }
            if (c == L'>') { ++p; closed = true; break; }
            if (c == L'/') { selfClosing = true; ++p; continue; }
            const size_t attrStart = p;
            size_t attrColon = npos;
            while (p < n) {
                wchar_t a = s[p];
                if (IsSpace(a) || a == L'=' || a == L'>' || a == L'/') break;
                if (a == L':' && attrColon == npos) attrColon = p;
                ++p;
            }
            const size_t attrEnd = p;
            while (p < n && IsSpace(s[p])) ++p;
            size_t valueStart = p, valueEnd = p;
            if (p < n && s[p] == L'=') {
                ++p;
                while (p < n && IsSpace(s[p])) ++p;
                if (p < n && (s[p] == L'"' || s[p] == L'\'')) {
                    size_t close = FindChar(s, n, s[p], p + 1);
                    valueStart = p + 1;
                    valueEnd = close == npos ? n : close;
                    p = close == npos ? n : close + 1;
                } else {
                    valueStart = p;
                    while (p < n && !IsSpace(s[p]) && s[p] != L'>') ++p;
                    valueEnd = p;
                }
            }
            const size_t keyStart = attrColon == npos ? attrStart : attrColon + 1;
            if (attrEnd > keyStart) {
                if (scratchUsed == scratch.size()) scratch.emplace_back();
                auto& attr = scratch[scratchUsed++];
                attr.first.assign(s + keyStart, attrEnd - keyStart);
                attr.second.clear();
                attr.second.reserve(valueEnd - valueStart);
                AppendDecoded(attr.second, s + valueStart, valueEnd - valueStart);
            }
            if (p == attrStart) ++p; // always advance
        }
        if (!closed && partial) {
            takeBack();
            break;
        }
        const bool script = !selfClosing && colon == npos && lower == L"script";
        if (scratchUsed > 0 || script) {
            node.attributes.reserve(scratchUsed + (script ? 1 : 0));
            for (size_t i = 0; i < scratchUsed; ++i)
                node.attributes.emplace_back(std::move(scratch[i].first), std::move(scratch[i].second));
        }

        if (!selfClosing && !prefixed && (lower == L"script" || lower == L"style")) {
            size_t close = FindRawTextEnd(s, n, p, lower);
            if (partial && (close == npos || FindChar(s, n, L'>', close) == npos)) {
                takeBack();
                break;
            }
            size_t rawEnd = close == npos ? n : close;
            if (lower == L"style") {
                XNode& t = node.children.emplace_back();
                t.text.assign(s + p, rawEnd - p);
            } else {
                node.attributes.emplace_back(L"x-length", std::to_wstring(rawEnd - p));
            }
            if (close == npos) {
                p = n;
            } else {
                size_t e = FindChar(s, n, L'>', close);
                p = e == npos ? n : e + 1;
            }
            continue;
        }
        if (passOver || selfClosing || (!prefixed && IsVoidElement(lower)) || open.size() >= kMaxOpenElements)
            continue;
        open.push_back(&node);
        if (boundedLevel == 0 && bounds(node)) boundedLevel = open.size() - 1;
        keepingOpen += keeps(node);
        lowered.push_back(lower);
        if (pending.size() < open.size()) pending.emplace_back();
        ++buckets[NameBucket(lower)];
    }
    state.position = p;
    // Hands every collected list to its element; the elements still open are then the last
    // child of the one below them.
    for (size_t j = open.size(); j-- > 0;) flush(j);
    for (size_t j = 1; j < open.size(); ++j) open[j] = &open[j - 1]->children.back();
}

namespace {

bool ParseMarkupKeepingText(const std::wstring& text, XNode& root, const wchar_t* keepTextIn,
                            size_t maxElements = SIZE_MAX, bool* cut = nullptr) {
    if (cut) *cut = false;
    DestroyXNode(root);
    root.name = L"#document";
    if (text.empty()) return false;
    try {
        TokenizerState state{text, 0, {}, keepTextIn};
        state.maxElements = maxElements;
        state.open.reserve(kMaxOpenElements);
        state.open.push_back(&root);
        TokenizeMarkup(state, root);
        if (cut) *cut = state.cut;
        return true;
    } catch (const std::exception&) {
        // Out of memory: no partial tree.
        DestroyXNode(root);
        root.name = L"#document";
        return false;
    }
}

} // namespace

bool ParseMarkup(const std::wstring& text, XNode& root) { return ParseMarkupKeepingText(text, root, nullptr); }

bool ParseMarkupWithin(const std::wstring& text, XNode& root, size_t maxElements, bool* cut) {
    return ParseMarkupKeepingText(text, root, nullptr, maxElements, cut);
}

bool ParseMarkupBytes(const std::string& bytes, XNode& root) {
    std::wstring text = DecodeMarkupBytes(bytes);
    return ParseMarkupKeepingText(text, root, nullptr);
}

bool ParseMarkupBytesKeepingText(const std::string& bytes, XNode& root, const wchar_t* keepTextIn) {
    std::wstring text = DecodeMarkupBytes(bytes);
    return ParseMarkupKeepingText(text, root, keepTextIn);
}

namespace {

// Markup bytes given with a bound of elements are decoded and read in pieces of about this many bytes, so
// that the text of a large file is never held whole beside its tree, and what lies past the bound is not
// decoded at all.
constexpr size_t kMarkupPieceBytes = 16u << 20;

bool IsUtf16(unsigned codePage) {
    return codePage == 1200 || codePage == 1201;
}

// The end of the piece that starts at `from`: the first '<' at or after from + kMarkupPieceBytes, else the
// end of the bytes. A '<' byte is a character of its own in every code page DetectMarkupCodePage gives (it
// is never a trail byte of a double-byte one); in UTF-16 the piece ends before a '<' unit. The pieces
// of a file in its code page decode to the text of the whole.
size_t PieceEnd(const std::string& bytes, size_t from, unsigned codePage) {
    if (bytes.size() - from <= kMarkupPieceBytes) return bytes.size();
    size_t at = from + kMarkupPieceBytes;
    if (IsUtf16(codePage)) {
        const char first = codePage == 1200 ? '<' : '\0', second = codePage == 1200 ? '\0' : '<';
        for (; at + 1 < bytes.size(); at += 2)
            if (bytes[at] == first && bytes[at + 1] == second) return at;
        return bytes.size();
    }
    const size_t found = bytes.find('<', at);
    return found == std::string::npos ? bytes.size() : found;
}

} // namespace

MarkupPieces::MarkupPieces(XNode& root, const MarkupBounds& bounds)
    : root_(root), state_{text_, 0, {}, bounds.keepTextIn} {
    root_.name = L"#document";
    state_.maxElements = bounds.maxElements;
    state_.boundedIn = bounds.boundedIn;
    state_.maxElementsIn = bounds.maxElementsIn;
    state_.open.reserve(kMaxOpenElements);
    state_.open.push_back(&root_);
}

bool MarkupPieces::Add(std::wstring piece, bool last) {
    if (state_.cut) return false;
    // The piece is added to what the tokenizer left of the one before (a run or construct that went on
    // past its end), and what it has read is dropped.
    text_.erase(0, state_.position);
    state_.position = 0;
    if (text_.empty()) text_.swap(piece);
    else text_ += piece;
    std::wstring().swap(piece);
    state_.partial = !last;
    TokenizeMarkup(state_, root_);
    return !state_.cut;
}

void MarkupPieces::Finish() {
    std::wstring().swap(text_);
}

bool ParseMarkupBytesWithin(std::string bytes, XNode& root, const MarkupBounds& bounds, bool* cut) {
    if (cut) *cut = false;
    DestroyXNode(root);
    root.name = L"#document";
    try {
        size_t skip = 0;
        const unsigned codePage = DetectMarkupCodePage(bytes, &skip);
        MarkupPieces pieces(root, bounds);
        bool any = false;
        for (size_t from = skip; from < bytes.size();) {
            const size_t end = PieceEnd(bytes, from, codePage);
            std::wstring piece = DecodeMarkupRange(bytes, from, end, codePage);
            if (piece.empty() && !IsUtf16(codePage)) {
                // Bytes the code page cannot convert: the whole text is empty as well.
                DestroyXNode(root);
                root.name = L"#document";
                return false;
            }
            any = any || !piece.empty();
            from = end;
            if (!pieces.Add(std::move(piece), from >= bytes.size())) break;
        }
        if (!any) return false;
        pieces.Finish();
        if (cut) *cut = pieces.Cut();
        return true;
    } catch (const std::exception&) {
        // Out of memory: no partial tree.
        DestroyXNode(root);
        root.name = L"#document";
        return false;
    }
}
