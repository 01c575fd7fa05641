/*
 * Turns a parsed XNode tree into the Blocks, Spans and link list of one BookChapter.
 * ConvertHtmlBody finds the body, hands its children to ConvertElement, then runs FinishBlocks and
 * may append a cut line. ConvertElement asks Classify for the element's kind and style (tag table
 * plus computed CSS), applies the list and table container rules, and then acts by kind. Inline
 * content reaches spans through SpanTarget, which creates an implicit paragraph and keeps it in
 * the caller's openParagraph slot. AddChildBlock clears that slot, so text after a block starts a
 * new paragraph. The path helpers at the end resolve hrefs and detect URL schemes.
 */
#include "readers/convert.h"

#include <cwctype>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "markup/parser.h"
#include "markup/textutil.h"
#include "readers/css.h"
#include "settings/language.h"

namespace {

// What an element makes, by its ASCII-lower-cased name (kind 0 when not in the table).
enum ElementKind : uint8_t {
    // KindInline is 0, so a tag listed only in the bits table, or not listed at all, stays an
    // inline container.
    KindInline = 0, KindBlock = 1, KindSkipped = 2, KindBreak = 3, KindImage = 4, KindSvg = 5, KindRule = 6,
    KindPre = 7, KindHeading = 8, KindQuote = 9, KindList = 10, KindItem = 11, KindTable = 12, KindRow = 13,
    KindCell = 14, KindSection = 15, KindCaption = 16, KindCentre = 17,
};

// One entry of Tags(). A tag can have a kind, style bits or both: dt is a block and bold, and th
// is a cell and bold.
struct TagInfo {
    ElementKind kind = KindInline;
    int32_t bits = 0; // SpanStyle bits the tag adds to the inherited ones
};

using TagTable = std::unordered_map<std::wstring_view, TagInfo>;

// The element table and the inline style table in one map (a tag may be in both).
const TagTable& Tags() {
    // Built once, on the first call; C++11 makes the initialisation of a function-local static
    // thread-safe. The keys are views of string literals, so they stay valid for the whole run.
    static const TagTable table = [] {
        TagTable t;
        // t[tag] creates a default entry when none exists. The kind and bits helpers therefore set
        // separate fields of the same entry and never overwrite each other's work.
        auto kind = [&t](ElementKind k, std::initializer_list<const wchar_t*> tags) {
            for (const wchar_t* tag : tags) t[tag].kind = k;
        };
        auto bits = [&t](int32_t b, std::initializer_list<const wchar_t*> tags) {
            for (const wchar_t* tag : tags) t[tag].bits = b;
        };
        kind(KindBlock, {L"p", L"div", L"section", L"article", L"header", L"footer", L"main", L"aside", L"nav",
                         L"figure", L"body", L"address", L"dl", L"dt", L"dd", L"hgroup", L"form", L"fieldset",
                         L"details", L"summary"});
        kind(KindSkipped, {L"head", L"script", L"style", L"title", L"meta", L"link", L"template", L"noscript",
                           L"object", L"video", L"audio", L"iframe", L"button", L"input", L"colgroup", L"col"});
        kind(KindBreak, {L"br"});
        kind(KindImage, {L"img", L"image"});
        kind(KindSvg, {L"svg"});
        kind(KindRule, {L"hr"});
        kind(KindPre, {L"pre"});
        kind(KindHeading, {L"h1", L"h2", L"h3", L"h4", L"h5", L"h6"});
        kind(KindQuote, {L"blockquote"});
        kind(KindList, {L"ul", L"ol"});
        kind(KindItem, {L"li"});
        kind(KindTable, {L"table"});
        kind(KindRow, {L"tr"});
        kind(KindCell, {L"td", L"th"});
        kind(KindSection, {L"thead", L"tbody", L"tfoot"});
        kind(KindCaption, {L"caption", L"figcaption"});
        kind(KindCentre, {L"center"});
        bits(StyleBold, {L"b", L"strong", L"dt", L"th"});
        bits(StyleItalic, {L"i", L"em", L"cite", L"var", L"dfn"});
        bits(StyleStrike, {L"s", L"del", L"strike"});
        bits(StyleUnderline, {L"u", L"ins"});
        bits(StyleCode, {L"code"});
        bits(StyleKey, {L"kbd"});
        bits(StyleSuper, {L"sup"});
        bits(StyleSub, {L"sub"});
        bits(StyleMark, {L"mark"});
        bits(StyleSmall, {L"small"});
        bits(StyleTeletype, {L"tt", L"samp"});
        return t;
    }();
    return table;
}

// The white space of text runs (LF, TAB, CR and FF become spaces) and of TrimSpace.
bool IsRunSpace(wchar_t c) { return c == L' ' || c == L'\n' || c == L'\t' || c == L'\r' || c == L'\f'; }

// Empty text counts as blank.
bool IsBlank(const std::wstring& text) {
    for (wchar_t c : text)
        if (!IsRunSpace(c)) return false;
    return true;
}

// Only these three kinds take spans directly. Every other kind gets inline content through an
// implicit paragraph child made by SpanTarget.
bool HoldsSpans(const Block& b) {
    return b.kind == BlockParagraph || b.kind == BlockHeading || b.kind == BlockSmall;
}

Span LineBreakSpan() {
    Span s;
    s.kind = SpanLineBreak;
    return s;
}

// Anchors share one LF-separated string. Adding "a" and then "b" gives "a\nb", with no separator
// in front of the first.
void AddAnchor(Block& b, const std::wstring& id) {
    if (!b.anchors.empty()) b.anchors += L'\n';
    b.anchors += id;
}

void RemoveTrailingBreaks(Block& b) {
    while (!b.spans.empty() && b.spans.back().kind == SpanLineBreak) b.spans.pop_back();
}

// What ConvertElement needs to know of an element, worked out in a helper so that the
// recursive function keeps a small frame (the tag's string and the style computation live
// only here).
struct ElementInfo {
    ElementKind kind = KindInline;
    StyleAndLink pair;          // the new pair (style bits; link still the inherited one)
    uint8_t align = 0;          // the style's alignment
    uint8_t headingLevel = 0;   // 1-6 for h1-h6
    bool hidden = false;        // display none, or skipped by the element table
    bool isP = false, isA = false, isOl = false, isTh = false;
};

// Kept out of line so that the lower-cased tag and the CssStyle never sit in the recursive
// ConvertElement frame. Skipped tags return before any CSS is computed. display:block only
// promotes an inline (or unknown) tag; other kinds ignore display. The style bits are inherited
// bits plus tag bits, then CSS clears, then CSS sets. For example, inherited bold inside a span
// styled font-weight:normal gives (Bold|0)&~Bold|0 = 0.
[[gnu::noinline]] ElementInfo Classify(const ConvertState& state, const XNode& node, StyleAndLink inherited) {
    ElementInfo info;
    const std::wstring tag = AsciiLower(node.name);
    const TagTable& tags = Tags();
    auto it = tags.find(tag);
    TagInfo t = it == tags.end() ? TagInfo() : it->second;
    info.kind = t.kind;
    if (t.kind == KindSkipped) {
        info.hidden = true; // skipped before any style is computed
        return info;
    }
    CssStyle style = ComputeElementStyle(state.context.styleSheet, node, tag);
    if (style.display == DisplayNone) {
        info.hidden = true;
        return info;
    }
    if (info.kind == KindInline && style.display == DisplayBlock) info.kind = KindBlock;
    info.pair.style = ((inherited.style | t.bits) & ~style.clearBits) | style.setBits;
    info.pair.link = inherited.link;
    info.align = style.align;
    info.isP = tag == L"p";
    info.isA = tag == L"a";
    info.isOl = tag == L"ol";
    info.isTh = tag == L"th";
    // Only h1-h6 have KindHeading, so tag[1] is a digit from '1' to '6'.
    if (info.kind == KindHeading) info.headingLevel = static_cast<uint8_t>(tag[1] - L'0');
    return info;
}

// The element's anchor: its id, or for an a element its name.
const std::wstring* FindAnchor(const XNode& node, bool isA) {
    const std::wstring* id = node.FindAttribute(L"id");
    if ((!id || id->empty()) && isA) id = node.FindAttribute(L"name");
    return id && !id->empty() ? id : nullptr;
}

// Whitespace-only text between blocks is dropped when no paragraph is open and the block cannot
// hold spans, so indentation makes no empty paragraphs. Text standing directly in a list, table or
// row is dropped. Whitespace characters become spaces one for one and are not collapsed.
[[gnu::noinline]] void ConvertText(const XNode& node, Block& block, Block*& openParagraph, StyleAndLink pair) {
    if (IsBlank(node.text) && !openParagraph && !HoldsSpans(block)) return;
    if (block.kind == BlockList || block.kind == BlockTable || block.kind == BlockTableRow) return;
    std::wstring text = node.text;
    for (wchar_t& c : text)
        if (IsRunSpace(c)) c = L' ';
    AddTextSpan(SpanTarget(block, openParagraph), text, pair);
}

// The inline path's link: a resolved href becomes a new entry of the chapter's links.
[[gnu::noinline]] void ResolveLink(ConvertState& state, const XNode& node, StyleAndLink& pair) {
    const std::wstring* href = node.FindAttribute(L"href");
    if (!href || href->empty() || !state.context.linkResolver) return;
    std::wstring target = state.context.linkResolver(*href);
    if (target.empty()) return;
    state.chapter.links.push_back(std::move(target));
    pair.link = static_cast<int32_t>(state.chapter.links.size() - 1);
}

// An svg wrapping a raster image becomes that image; other svg content becomes an SVG picture.
[[gnu::noinline]] void ConvertSvg(ConvertState& state, const XNode& node, Block& block, Block*& openParagraph,
                                  StyleAndLink pair) {
    for (const XNode& child : node.children) {
        const XNode* image = child.name == L"image" ? &child : child.Find(L"image");
        if (image) {
            ConvertImage(state, *image, block, openParagraph, pair);
            return;
        }
    }
    if (!node.children.empty()) ConvertInlineSvg(node, block, openParagraph, pair);
}

// One leading LF is dropped. The language comes from a "language-" class token, lower-cased, up to
// the next space. For class "hl language-CPP x": at=3, start=12, end=15, giving "cpp". Classes
// shorter than 9 characters are not searched.
[[gnu::noinline]] void ConvertPre(const XNode& node, Block& code) {
    code.code = PreformattedText(node);
    if (!code.code.empty() && code.code[0] == L'\n') code.code.erase(0, 1);
    if (const XNode* child = FindCodeChild(node)) {
        const std::wstring cls = child->Attribute(L"class");
        size_t at = cls.size() >= 9 ? cls.find(L"language-") : std::wstring::npos;
        if (at != std::wstring::npos) {
            size_t start = at + 9, end = cls.find(L' ', start);
            code.language = AsciiLower(cls.substr(start, end == std::wstring::npos ? end : end - start));
        }
    }
}

void ConvertChildren(ConvertState& state, const XNode& node, Block& block, Block*& openParagraph, StyleAndLink pair,
                     bool inlineFlag) {
    for (const XNode& child : node.children) ConvertElement(state, child, block, openParagraph, pair, inlineFlag);
}

// The children of a new Block, with a fresh open paragraph.
void ConvertFresh(ConvertState& state, const XNode& node, Block& block, StyleAndLink pair, bool inlineFlag) {
    Block* openParagraph = nullptr;
    ConvertChildren(state, node, block, openParagraph, pair, inlineFlag);
}

// A new Block with the element's anchor and, when given, its alignment.
Block& MakeBlock(Block& block, uint8_t kind, Block*& openParagraph, const XNode& node, const ElementInfo& info,
                 bool useAlign) {
    Block& made = AddChildBlock(block, kind, openParagraph);
    if (useAlign && info.align != 0) made.align = info.align;
    if (const std::wstring* anchor = FindAnchor(node, info.isA)) AddAnchor(made, *anchor);
    return made;
}

// Appends an italic paragraph of the translated text with %N replaced by the bound, its digits grouped
// in threes ('.' in the German text, ',' in any other).
void AppendCutLine(Block& root, const wchar_t* german, const wchar_t* english, size_t bound) {
    const wchar_t* text = Translate(german, english);
    const std::wstring digits = std::to_wstring(bound);
    std::wstring number;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) number += text == german ? L'.' : L',';
        number += digits[i];
    }
    Span notice;
    notice.style = StyleItalic;
    notice.text = text;
    if (size_t at = notice.text.find(L"%N"); at != std::wstring::npos) notice.text.replace(at, 2, number);
    Block& line = root.children.emplace_back();
    line.spans.push_back(std::move(notice));
}

} // namespace

// The first child that is body, or in which Find locates one, supplies the body; otherwise the
// root itself is converted. Blocks are appended to chapter.root. The body's own alignment wins
// over the one a body or html rule stored in the sheet, and FinishBlocks passes it down as the
// inherited alignment.
void ConvertHtmlBody(const XNode& root, const ConvertContext& context, BookChapter& chapter, bool cut) {
    const XNode* body = nullptr;
    for (const XNode& child : root.children) {
        body = child.name == L"body" ? &child : child.Find(L"body");
        if (body) break;
    }
    if (!body) body = &root;
    ConvertState state{chapter, context};
    ConvertFresh(state, *body, chapter.root, StyleAndLink(), false);
    uint8_t bodyAlign = ComputeElementStyle(context.styleSheet, *body, L"body").align;
    if (bodyAlign == 0 && context.styleSheet) bodyAlign = context.styleSheet->bodyAlign;
    FinishBlocks(chapter.root, bodyAlign);
    if (cut) AppendChapterCutLine(chapter.root);
}

void AppendChapterCutLine(Block& root) {
    AppendCutLine(root, L"Der Rest dieses Kapitels ist ausgelassen: es besteht aus mehr als %N Elementen.",
                  L"The rest of this chapter is left out: it is made of more than %N elements.", kMaxChapterElements);
}

void AppendDocumentCutLine(Block& root) {
    AppendCutLine(root, L"Der Rest dieses Dokuments ist ausgelassen: es besteht aus mehr als %N Elementen.",
                  L"The rest of this document is left out: it is made of more than %N elements.",
                  kMaxDocumentElements);
}

// Text nodes have empty names. Hidden elements are dropped together with their whole subtree.
void ConvertElement(ConvertState& state, const XNode& node, Block& block, Block*& openParagraph, StyleAndLink pair,
                    bool inlineFlag) {
    if (node.name.empty()) {
        ConvertText(node, block, openParagraph, pair);
        return;
    }
    const ElementInfo info = Classify(state, node, pair);
    if (info.hidden) return;

    // Container rules: what may stand directly in a list, a table and a table row.
    if (block.kind == BlockList && info.kind != KindItem) {
        Block& item = AddChildBlock(block, BlockListItem, openParagraph);
        Block* fresh = nullptr;
        ConvertElement(state, node, item, fresh, pair, false);
        return;
    }
    if (block.kind == BlockTable) {
        if (info.kind == KindCell) {
            Block& row = AddChildBlock(block, BlockTableRow, openParagraph);
            Block* fresh = nullptr;
            ConvertElement(state, node, row, fresh, pair, false);
            return;
        }
        if (info.kind != KindRow && info.kind != KindSection) return;
    } else if (block.kind == BlockTableRow && info.kind != KindCell) {
        return;
    }

    ElementKind kind = info.kind;
    // Inside a paragraph, heading or caption, block elements flatten into line breaks. A break is
    // added only after non-break content, so there is no leading or doubled break. For
    // <p>a<div>b</div><div>c</div></p> the spans are "a", break, "b", break, "c".
    if (inlineFlag && kind != KindInline && kind != KindBreak && kind != KindImage && kind != KindSvg) {
        // Inside a paragraph, heading or caption a block element only breaks the line.
        std::vector<Span>& spans = SpanTarget(block, openParagraph);
        if (!spans.empty() && spans.back().kind != SpanLineBreak) spans.push_back(LineBreakSpan());
        ConvertChildren(state, node, block, openParagraph, info.pair, true);
        return;
    }

    switch (kind) {
    // Headings and captions take anchors themselves. Otherwise SpanTarget first ensures an
    // implicit paragraph exists, so the anchor attaches to the paragraph that will hold this text.
    // In a block that holds spans, openParagraph stays null and the block takes the anchor.
    case KindInline: {
        StyleAndLink inner = info.pair;
        if (info.isA) ResolveLink(state, node, inner);
        if (const std::wstring* anchor = FindAnchor(node, info.isA)) {
            if (block.kind == BlockHeading || block.kind == BlockSmall) {
                AddAnchor(block, *anchor);
            } else {
                SpanTarget(block, openParagraph);
                AddAnchor(openParagraph ? *openParagraph : block, *anchor);
            }
        }
        ConvertChildren(state, node, block, openParagraph, inner, inlineFlag);
        break;
    }
    case KindBlock:
        // An empty p is still made; RemoveEmptyContainers removes only BlockContainer blocks, so
        // the paragraph survives.
        if (!info.isP && node.children.empty() && !FindAnchor(node, info.isA)) {
            // An empty container would only be removed again by FinishBlocks; it still ends
            // the open paragraph. (Pages of a million empty divs stay cheap.)
            openParagraph = nullptr;
            break;
        }
        // p becomes a paragraph converted with inlineFlag set, so nested blocks only break its
        // lines. Other block tags become containers whose children are converted normally.
        ConvertFresh(state, node, MakeBlock(block, info.isP ? BlockParagraph : BlockContainer, openParagraph, node,
                                            info, true),
                     info.pair, info.isP);
        break;
    case KindBreak:
        SpanTarget(block, openParagraph).push_back(LineBreakSpan());
        break;
    case KindImage:
        ConvertImage(state, node, block, openParagraph, info.pair);
        break;
    case KindSvg:
        ConvertSvg(state, node, block, openParagraph, info.pair);
        break;
    case KindRule:
        AddChildBlock(block, BlockRule, openParagraph);
        break;
    case KindPre:
        ConvertPre(node, MakeBlock(block, BlockCode, openParagraph, node, info, false));
        break;
    // A caption keeps level 0. The flattened children can leave a break at the end, and it is
    // removed here.
    case KindHeading:
    case KindCaption: {
        Block& made = MakeBlock(block, kind == KindHeading ? BlockHeading : BlockSmall, openParagraph, node, info, true);
        made.level = info.headingLevel;
        ConvertFresh(state, node, made, info.pair, true);
        RemoveTrailingBreaks(made);
        break;
    }
    case KindQuote:
        ConvertFresh(state, node, MakeBlock(block, BlockQuote, openParagraph, node, info, true), info.pair, false);
        break;
    // Lists start out tight. The start attribute is read by LeadingInt, so start="3rd" gives 3 and
    // a non-numeric value gives 0.
    case KindList: {
        Block& list = MakeBlock(block, BlockList, openParagraph, node, info, false);
        list.ordered = info.isOl;
        list.tight = true;
        if (const std::wstring* start = node.FindAttribute(L"start")) list.start = LeadingInt(*start);
        ConvertFresh(state, node, list, info.pair, false);
        break;
    }
    // An li outside a list becomes a plain container.
    case KindItem:
        ConvertFresh(state, node,
                     MakeBlock(block, block.kind == BlockList ? BlockListItem : BlockContainer, openParagraph, node,
                               info, true),
                     info.pair, false);
        break;
    case KindTable:
        ConvertFresh(state, node, MakeBlock(block, BlockTable, openParagraph, node, info, false), info.pair, false);
        break;
    // Inside a row, non-cells were already dropped above. A tr anywhere but directly in a table is
    // dropped with its content.
    case KindRow:
        if (block.kind == BlockTable)
            ConvertFresh(state, node, AddChildBlock(block, BlockTableRow, openParagraph), info.pair, false);
        break;
    case KindCell: {
        Block& cell = MakeBlock(block, BlockTableCell, openParagraph, node, info, true);
        cell.headerCell = info.isTh;
        ConvertFresh(state, node, cell, info.pair, false);
        break;
    }
    // thead, tbody and tfoot make no block of their own: their rows go straight into the enclosing
    // table.
    case KindSection:
        ConvertChildren(state, node, block, openParagraph, info.pair, false);
        break;
    case KindCentre: {
        Block& made = MakeBlock(block, BlockContainer, openParagraph, node, info, false);
        made.align = AlignCentre;
        ConvertFresh(state, node, made, info.pair, false);
        break;
    }
    case KindSkipped:
        break;
    }
}

// The implicit paragraph is a default-constructed child whose address is kept in openParagraph.
// That pointer into block.children stays usable only while the vector does not grow, which is why
// AddChildBlock clears the slot before adding a child.
std::vector<Span>& SpanTarget(Block& block, Block*& openParagraph) {
    if (HoldsSpans(block)) return block.spans;
    if (!openParagraph) {
        block.children.emplace_back();
        openParagraph = &block.children.back();
    }
    return openParagraph->spans;
}

// Adjacent text with equal style and link merges: "Hello" followed by " world" becomes one span
// "Hello world". A break or image span in between prevents the merge.
void AddTextSpan(std::vector<Span>& spans, const std::wstring& text, StyleAndLink pair) {
    if (!spans.empty()) {
        Span& last = spans.back();
        if (last.kind == SpanText && last.style == pair.style && last.link == pair.link) {
            last.text += text;
            return;
        }
    }
    Span s;
    s.style = pair.style;
    s.link = pair.link;
    s.text = text;
    spans.push_back(std::move(s));
}

// Clearing the slot also keeps document order: inline content after this block opens a new
// paragraph instead of going back to the earlier one.
Block& AddChildBlock(Block& block, uint8_t kind, Block*& openParagraph) {
    openParagraph = nullptr;
    block.children.emplace_back();
    Block& made = block.children.back();
    made.kind = kind;
    return made;
}

// Text nodes are copied verbatim and br becomes LF. Other elements add only the text of their
// descendants, in document order.
std::wstring PreformattedText(const XNode& node) {
    std::wstring text;
    WalkDescendants(
        node,
        [&text](const XNode& child) {
            if (child.name.empty()) text += child.text;
            else if (AsciiLower(child.name) == L"br") text += L'\n';
            return true;
        },
        [](const XNode&) { return true; });
    return text;
}

const XNode* FindCodeChild(const XNode& node) {
    for (const XNode& child : node.children)
        if (!child.name.empty() && AsciiLower(child.name) == L"code") return &child;
    return nullptr;
}

// Trailing breaks and blank text spans are removed from the end only; blanks in the middle stay.
// Children are finished before RemoveEmptyContainers runs. A container whose children were all
// removed inside their own call is therefore empty by then and is removed by its parent, so the
// clean-up cascades upwards.
void FinishBlocks(Block& block, uint8_t inheritedAlign) {
    if (HoldsSpans(block)) {
        auto removable = [](const Span& s) {
            return s.kind == SpanLineBreak || (s.kind == SpanText && IsBlank(s.text));
        };
        while (!block.spans.empty() && removable(block.spans.back())) block.spans.pop_back();
        // True only when spans remain and each one is an image or a blank or a break. A picture
        // paragraph is centred only when neither it nor any ancestor sets an alignment.
        bool picturesOnly = !block.spans.empty();
        for (const Span& s : block.spans)
            if (s.kind != SpanImage && !removable(s)) picturesOnly = false;
        if (picturesOnly && block.align == 0 && inheritedAlign == 0) block.align = AlignCentre;
    }
    // A block's own alignment replaces the inherited one for its whole subtree.
    const uint8_t pass = block.align != 0 ? block.align : inheritedAlign;
    for (Block& child : block.children) FinishBlocks(child, pass);
    RemoveEmptyContainers(block);
}

// An in-place, order-keeping compaction. Empty containers that carry anchors stay.
void RemoveEmptyContainers(Block& block) {
    std::vector<Block>& c = block.children;
    size_t kept = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        if (c[i].kind == BlockContainer && c[i].children.empty() && c[i].anchors.empty()) continue;
        if (kept != i) c[kept] = std::move(c[i]);
        ++kept;
    }
    while (c.size() > kept) c.pop_back();
}

// The fragment and query are cut off before percent-decoding, so an encoded %23 stays in the path.
// A leading '/' means the book root; otherwise the path is joined to the base's folder. ".." above
// the root is dropped, and empty and "." segments vanish. Example: base "OEBPS/text/ch1.xhtml" and
// href "../img/a%20b.png#x" give "OEBPS/text/../img/a b.png", which becomes "OEBPS/img/a b.png".
std::wstring ResolveRelativePath(const std::wstring& base, const std::wstring& href) {
    std::wstring path = PercentDecode(href.substr(0, href.find_first_of(L"#?")));
    for (wchar_t& c : path)
        if (c == L'\\') c = L'/';
    std::wstring joined;
    if (!path.empty() && path[0] == L'/') {
        joined = path.substr(1);
    } else {
        size_t slash = base.rfind(L'/');
        if (slash != std::wstring::npos) joined = base.substr(0, slash + 1);
        joined += path;
    }
    std::vector<std::wstring_view> kept;
    std::wstring_view rest(joined);
    for (;;) {
        size_t slash = rest.find(L'/');
        std::wstring_view segment = rest.substr(0, slash);
        if (segment == L"..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != L".") {
            kept.push_back(segment);
        }
        if (slash == std::wstring_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::wstring out;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out += L'/';
        out += kept[i];
    }
    return out;
}

bool HasUrlScheme(const std::wstring& text, size_t minimumColon) {
    size_t colon = text.find(L':');
    if (colon == std::wstring::npos || colon < minimumColon || colon > 10) return false;
    for (size_t i = 0; i < colon; ++i) {
        wchar_t c = text[i];
        if (!std::iswalpha(c) && c != L'+' && c != L'-' && c != L'.') return false;
    }
    return true;
}
