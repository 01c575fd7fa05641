// Image elements and inline SVG: one image Span each in the current paragraph. Nothing here
// looks at picture data; decoding belongs to the layout and the picture cache.
#include <cstdint>
#include <memory>

#include "markup/parser.h"
#include "markup/textutil.h"
#include "readers/convert.h"
#include "readers/css.h"

namespace {

// The two namespace declarations written on the root of an inline SVG.
constexpr const wchar_t kSvgNamespaces[] =
    L" xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";

// True only when prefix sits at index 0: rfind starting at position 0 can match nowhere else.
bool StartsWith(const std::wstring& s, const wchar_t* prefix) { return s.rfind(prefix, 0) == 0; }

// Writes one opening tag. Only the root gets the svg and xlink namespace declarations, and every
// xmlns or xmlns: attribute of the input is dropped, so no prefix is declared twice.
void SerializeOpenTag(const XNode& node, std::wstring& out, bool rootFlag) {
    out += L'<';
    out += node.name;
    if (rootFlag) out += kSvgNamespaces;
    for (const auto& [name, value] : node.attributes) {
        if (name == L"xmlns" || StartsWith(name, L"xmlns:")) continue;
        out += L' ';
        // A plain href becomes xlink:href, the prefix bound by the declaration written on the
        // root.
        out += name == L"href" ? L"xlink:href" : name;
        out += L"=\"";
        EscapeXml(value, out);
        out += L'"';
    }
    out += L'>';
}

void SerializeCloseTag(const XNode& node, std::wstring& out) {
    out += L"</";
    out += node.name;
    out += L'>';
}

} // namespace

// The source is src, else href, else a recindex attribute turned into "recindex:N"; with none of
// them the element adds nothing. Apart from data: URIs, span.source stays empty unless a loader
// returned a picture.
void ConvertImage(ConvertState& state, const XNode& element, Block& block, Block*& openParagraph, StyleAndLink pair) {
    std::wstring source = element.Attribute(L"src");
    if (source.empty()) source = element.Attribute(L"href");
    if (source.empty())
        if (const std::wstring* recindex = element.FindAttribute(L"recindex")) source = L"recindex:" + *recindex;
    if (source.empty()) return;

    Span span;
    span.kind = SpanImage;
    span.style = pair.style;
    span.link = pair.link;
    span.text = element.Attribute(L"alt");
    const ConvertContext& context = state.context;
    if (StartsWith(source, L"data:")) {
        span.source = source; // no bytes: the layout resolves data URIs itself
    } else if (context.rawImageLoader) {
        span.image = context.rawImageLoader(source);
        if (span.image) span.source = source;
    } else {
        std::wstring resolved = ResolveRelativePath(context.basePath, source);
        if (context.resourceLoader) span.image = context.resourceLoader(resolved);
        if (span.image) span.source = std::move(resolved);
    }
    // A width holding % is stored as the negated number, and a large pixel width is capped at
    // INT32_MAX before narrowing; a percent height is dropped instead.
    const std::wstring width = element.Attribute(L"width");
    if (!width.empty()) {
        int64_t w = LeadingInt(width);
        if (width.find(L'%') != std::wstring::npos) w = -w;
        span.width = static_cast<int32_t>(w > INT32_MAX ? INT32_MAX : w);
    }
    const std::wstring height = element.Attribute(L"height");
    if (!height.empty() && height.find(L'%') == std::wstring::npos) span.height = LeadingInt(height);
    SpanTarget(block, openParagraph).push_back(std::move(span));
}

// The serialized SVG text, as UTF-8, is the span's picture itself; nothing is loaded.
void ConvertInlineSvg(const XNode& element, Block& block, Block*& openParagraph, StyleAndLink pair) {
    std::wstring text;
    SerializeSvg(element, text, true);
    Span span;
    span.kind = SpanImage;
    span.style = pair.style;
    span.link = pair.link;
    span.image = std::make_shared<const std::string>(ToUtf8(text));
    // Hash and length of the serialized text name the picture, so identical SVGs share one source.
    span.source = L"svg:" + std::to_wstring(Fnv1a64(text)) + L":" + std::to_wstring(text.size());
    SpanTarget(block, openParagraph).push_back(std::move(span));
}

// A nameless node is text and yields escaped text only; rootFlag affects only this node's opening
// tag.
void SerializeSvg(const XNode& node, std::wstring& out, bool rootFlag) {
    if (node.name.empty()) {
        EscapeXml(node.text, out);
        return;
    }
    // Depth first without recursion: an entry is an element whose children are being written.
    SerializeOpenTag(node, out, rootFlag);
    // Each entry holds an element and the index of its next child; when that index reaches the
    // child count the closing tag is written and the entry removed. Deep nesting grows this
    // vector, not the call stack.
    std::vector<std::pair<const XNode*, size_t>> walk{{&node, 0}};
    while (!walk.empty()) {
        // This reference into walk is used only before the push_back below, which may reallocate.
        auto& [parent, next] = walk.back();
        if (next == parent->children.size()) {
            SerializeCloseTag(*parent, out);
            walk.pop_back();
            continue;
        }
        const XNode& child = parent->children[next++];
        if (child.name.empty()) {
            EscapeXml(child.text, out);
        } else {
            SerializeOpenTag(child, out, false);
            walk.push_back({&child, 0});
        }
    }
}

// Escaping double quotes too makes the output valid both as element text and inside the
// double-quoted attribute values.
void EscapeXml(const std::wstring& text, std::wstring& out) {
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        default: out += c; break;
        }
    }
}

uint64_t Fnv1a64(const std::wstring& text) {
    uint64_t hash = 14695981039346656037ULL; // FNV-1a 64-bit offset basis
    for (wchar_t c : text) {
        // Each wchar_t adds its low 16 bits as two bytes, low byte first, so L'A' hashes 0x41 then
        // 0x00 whatever the size of wchar_t.
        const unsigned unit = static_cast<unsigned>(c) & 0xFFFF;
        for (unsigned byte : {unit & 0xFF, unit >> 8}) {
            hash ^= byte;
            hash *= 1099511628211ULL; // FNV 64-bit prime
        }
    }
    return hash;
}
