// The layout pass: spacing between blocks, dispatch by block kind, headings, rules and the
// direction of text.
#include "book/layout.h"
#include "book/picture.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace {

// Blocks this returns true for get no spacing and no layout at all. A quote or container with a
// nonzero level still counts as content even without children. Kinds not listed here are never
// empty.
bool IsEmptyBlock(const Block& b) {
    switch (b.kind) {
    case BlockParagraph:
    case BlockSmall:
        return b.spans.empty() && b.anchors.empty();
    case BlockQuote:
    case BlockContainer:
        return b.children.empty() && b.level == 0 && b.anchors.empty();
    case BlockList:
    case BlockTable:
        return b.children.empty();
    default:
        return false;
    }
}

// Counts the direction of every block of the tree once, children before parents, without
// recursion. The table keeps the counts of the root and of the kinds whose layout asks for their
// direction (quotes, lists, tables): a chapter of countless paragraphs adds no entry for each.
void CountDirections(const Block& root, std::unordered_map<const Block*, DirectionCounter>& table) {
    // One frame of the explicit depth-first walk: next is the index of the next child to visit,
    // and children collects the totals of the children already finished.
    struct Step {
        const Block* block;
        size_t next;
        DirectionCounter children; // what its children counted so far
    };
    std::vector<Step> stack{{&root, 0, {}}};
    while (!stack.empty()) {
        // s is not used after the push_back below, which may reallocate the stack; the walk
        // continues from the new top instead.
        Step& s = stack.back();
        if (s.next < s.block->children.size()) {
            const Block* child = &s.block->children[s.next++];
            stack.push_back({child, 0, {}});
            continue;
        }
        const Block& b = *s.block;
        DirectionCounter counter;
        // Code, front matter and indented blocks add nothing, not even their children's counts.
        // Monospace text spans are skipped too. The block's own spans are counted before its
        // children, so their first letter decides `first`.
        if (b.kind != BlockCode && b.kind != BlockFrontMatter && b.kind != BlockIndented) {
            for (const Span& span : b.spans)
                if (span.kind == SpanText && !(span.style & StyleMonospaceGroup)) counter.CountText(span.text);
            counter.Add(s.children);
        }
        stack.pop_back();
        // The root is stored because it is popped last, with an empty stack. Any block passed in
        // as root therefore gets an entry, whatever its kind.
        if (stack.empty() || b.kind == BlockQuote || b.kind == BlockList || b.kind == BlockTable) table[&b] = counter;
        // Hands this block's totals up to its parent frame, which is now on top.
        if (!stack.empty()) stack.back().children.Add(counter);
    }
}

} // namespace

// A NaN fails v == v and gives 0. Values are clamped to ±2147483647 before rounding. lround rounds
// halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483647.0) return -2147483647;
    return static_cast<int>(std::lround(v));
}

// A word is counted once, by its first letter. Digits neither start nor end a word, so "abc1def"
// is one left-to-right word. Only spaces or punctuation end it.
void DirectionCounter::CountText(std::wstring_view text) {
    bool inWord = false;
    for (wchar_t c : text) {
        if (IsLetterChar(c)) {
            if (!inWord) {
                const bool rtl = InRtlRange(c);
                if (rtl) ++rtlWords;
                else ++ltrWords;
                if (first == -1) first = rtl ? 1 : 0;
                inWord = true;
            }
        } else if (IsSpaceOrPunctuation(c)) {
            inWord = false;
        }
    }
}

// Uses a fresh table on each call, so nothing is cached between calls.
void DirectionCounter::CountBlock(const Block& block) {
    std::unordered_map<const Block*, DirectionCounter> table;
    CountDirections(block, table);
    Add(table[&block]);
}

// `first` keeps its own value when already set, so the earlier-counted text wins.
void DirectionCounter::Add(const DirectionCounter& other) {
    rtlWords += other.rtlWords;
    ltrWords += other.ltrWords;
    if (first == -1) first = other.first;
}

// The script of the first letter decides the direction unless the other script has more than twice
// as many words. With first right-to-left, 5 ltr and 2 rtl give 5 > 4, so left-to-right; 4 ltr and
// 2 rtl stay right-to-left. The int64 casts keep the doubling from overflowing.
bool DirectionCounter::IsRtl(bool fallback) const {
    if (first == -1) return fallback;
    if (first == 1) return !(int64_t(ltrWords) > 2 * int64_t(rtlWords));
    return int64_t(rtlWords) > 2 * int64_t(ltrWords);
}

int LayoutContext::Round(double v) const { return RoundHalfAway(v); }

// Returns an index, not a reference, because later emplace_back calls can reallocate the items and
// leave references dangling.
size_t LayoutContext::ReserveItem() {
    canvas->items.emplace_back();
    DrawItem& it = canvas->items.back();
    it.kind = ItemFill; // an empty rectangle until filled
    return canvas->items.size() - 1;
}

// The int64 coordinates are narrowed to int32 by static_cast.
void LayoutContext::SetFill(size_t index, int64_t left, int64_t top, int64_t right, int64_t bottom,
                            COLORREF colour) {
    DrawItem& it = canvas->items[index];
    it.kind = ItemFill;
    it.left = static_cast<int32_t>(left);
    it.top = static_cast<int32_t>(top);
    it.right = static_cast<int32_t>(right);
    it.bottom = static_cast<int32_t>(bottom);
    it.colour = colour;
}

// Code-like blocks take the chapter's direction. Any other block is looked up, and counted on its
// first query if missing. The count walks that block as root, which stores it along with its
// nested quotes, lists and tables.
bool LayoutContext::IsRtl(const Block& block) {
    if (block.kind == BlockCode || block.kind == BlockFrontMatter || block.kind == BlockIndented) return rtl;
    auto it = directions.find(&block);
    if (it == directions.end()) {
        CountDirections(block, directions);
        it = directions.find(&block);
    }
    return it->second.IsRtl(rtl != 0);
}

namespace {

// Room for the canvas's tables from the chapter's size, so that they are not copied again and again while they
// grow: about one item per word. Capped, so that a chapter of one endless word reserves little it does not use.
void ReserveCanvas(LayoutCanvas& canvas, size_t units) {
    // Assumes about five units per word. For 100000 units: 20000 words, 20016 items and text
    // items, 2516 lines and 100016 text units. The cap is 131072 words and 1048576 text units.
    constexpr size_t kMaxReservedItems = 1 << 17;
    const size_t words = std::min(units / 5, kMaxReservedItems);
    canvas.items.reserve(words + 16);
    canvas.textItems.reserve(words + 16);
    canvas.lines.reserve(words / 8 + 16);
    canvas.text.reserve(std::min(units, 8 * kMaxReservedItems) + 16);
}

} // namespace

void LayoutDocument(LayoutCanvas& canvas, const BookChapter& chapter, const BookLayoutParams& params) {
    canvas.Clear();
    canvas.SetFamilies(params);
    // The pictures of the pass that need a decoder for their size share one imaging factory and a bound.
    PictureCache::Pass pictures(params.pictureCache);
    ReserveCanvas(canvas, static_cast<size_t>(CountBlockText(chapter.root, true)));
    LayoutContext context;
    context.canvas = &canvas;
    context.params = &params;
    context.colours = &params;
    context.fontSize = std::max(6, RoundHalfAway(params.basePx));
    context.linkCount = static_cast<int32_t>(std::min<size_t>(chapter.links.size(), INT32_MAX));

    LayoutFrame frame;
    frame.width = std::max(50, params.columnWidth);
    frame.colour = params.text;

    // The directions must be counted before any block is laid out, because IsRtl consults this
    // table and the chapter direction comes from the root's entry.
    CountDirections(chapter.root, context.directions);
    const DirectionCounter& all = context.directions[&chapter.root];
    // A plain majority of words, with a tie giving left-to-right. It does not use the first-letter
    // rule of DirectionCounter::IsRtl.
    context.rtl = all.rtlWords > all.ltrWords ? 1 : 0;

    canvas.height = context.LayoutBlocks(chapter.root.children, frame, 0);
    // The final width is the widest of the canvas width, the frame width and any item's right
    // edge, so content wider than the column still fits.
    int width = std::max(canvas.width, frame.width);
    for (const DrawItem& it : canvas.items) width = std::max(width, it.right);
    canvas.width = width;
}

// Spacing between blocks collapses: the gap is the larger of the previous block's space after and
// this block's space before. For example, with basePx 16 and paraSpacing 0.65, a paragraph (after
// 10) followed by a heading (before 24) is 24 apart. There is no gap before the first non-empty
// block, and skipped empty blocks leave `after` unchanged.
int LayoutContext::LayoutBlocks(const std::vector<Block>& blocks, const LayoutFrame& frame, int y) {
    const BookLayoutParams& p = *params;
    int after = 0;
    bool first = true;
    for (const Block& b : blocks) {
        if (IsEmptyBlock(b)) continue;
        if (!first) {
            int before = 0;
            if (b.kind == BlockHeading || b.kind == BlockRule) before = Round(1.5 * p.basePx);
            else if (b.kind == BlockSmall) before = Round(0.75 * p.basePx);
            y += std::max(after, before);
        }
        first = false;
        y = LayoutBlock(b, frame, y);
        switch (b.kind) {
        case BlockParagraph:
            after = frame.tight ? 0 : b.compact ? Round(0.3 * p.basePx) : Round(p.paraSpacing * p.basePx);
            break;
        case BlockList:
            // Only nested lists in a tight frame sit flush against what follows.
            after = frame.depth > 0 && frame.tight ? 0 : Round(p.basePx);
            break;
        case BlockRule:
            after = Round(1.5 * p.basePx);
            break;
        case BlockContainer:
            after = Round(p.paraSpacing * p.basePx);
            break;
        case BlockSmall:
            after = Round(0.25 * p.basePx);
            break;
        case BlockIndented:
            after = Round(0.75 * p.basePx);
            break;
        default:
            after = Round(p.basePx);
            break;
        }
    }
    return y;
}

int LayoutContext::LayoutBlock(const Block& block, const LayoutFrame& frame, int y) {
    const BookLayoutParams& p = *params;
    // Anchors are newline-separated names, each recorded at the block's top y; empty pieces
    // between consecutive newlines are skipped.
    if (!block.anchors.empty()) {
        size_t start = 0;
        // Ends once start passes the size, after the last piece's end + 1.
        while (start <= block.anchors.size()) {
            size_t end = block.anchors.find(L'\n', start);
            if (end == std::wstring::npos) end = block.anchors.size();
            if (end > start) canvas->anchors.push_back(AnchorPosition{block.anchors.substr(start, end - start), y});
            start = end + 1;
        }
    }
    switch (block.kind) {
    case BlockParagraph: {
        TextStyle style;
        style.colour = frame.colour;
        return LayoutParagraph(block.spans, style, frame, y, block.align,
                               p.paraIndent > 0 ? Round(p.paraIndent * p.basePx) : 0);
    }
    case BlockHeading:
        return LayoutHeading(block, frame, y);
    case BlockCode:
        return LayoutCode(block.code, block.language, frame, y, true, colours->codeText, 0);
    case BlockQuote:
        return LayoutQuote(block, frame, y);
    case BlockList:
        return LayoutList(block, frame, y);
    case BlockTable:
        return LayoutTable(block, frame, y);
    case BlockRule: {
        // The thickness is at least 2 pixels; at basePx 16 it is Round(4.0) = 4.
        const int t = std::max(2, Round(0.25 * p.basePx));
        AddFill(frame.x, y, int64_t(frame.x) + frame.width, y + t, colours->border);
        return y + t;
    }
    case BlockDetails:
        return LayoutDetails(block, frame, y);
    case BlockFrontMatter:
        return LayoutFrontMatter(block, frame, y);
    case BlockSmall: {
        TextStyle style;
        style.scale = 0.8;
        style.colour = colours->muted;
        return LayoutParagraph(block.spans, style, frame, y, block.align, 0);
    }
    case BlockIndented: {
        LayoutFrame inner = frame;
        // The indented text is shifted right by half the base size and the width shrinks by the
        // same amount, so its right edge stays put.
        const int shift = Round(0.5 * p.basePx);
        inner.x += shift;
        inner.width -= shift;
        return LayoutCode(block.code, std::wstring(), inner, y, false,
                          block.altColour ? colours->token14 : frame.colour, 0);
    }
    default: {
        // Other kinds lay out their children in the same frame, taking the block's own alignment
        // when it is nonzero.
        LayoutFrame inner = frame;
        if (block.align != 0) inner.align = block.align;
        return LayoutBlocks(block.children, inner, y);
    }
    }
}

int LayoutContext::LayoutHeading(const Block& block, const LayoutFrame& frame, int y) {
    static const double kScales[6] = {2.0, 1.5, 1.25, 1.0, 0.875, 0.85};
    const BookLayoutParams& p = *params;
    // The level is clamped to 1..6, so level 0 is sized as 1 and level 9 as 6.
    const int level = std::clamp<int>(block.level, 1, 6);
    TextStyle style;
    style.scale = kScales[level - 1];
    style.bold = 1;
    style.lineHeight = 1.25;
    style.colour = level == 6 ? colours->muted : frame.colour;
    int bottom = LayoutParagraph(block.spans, style, frame, y, block.align, 0);
    // With headingRule set, levels 1 and 2 get a rule below them. At level 1 with basePx 16 the
    // gap is Round(2.0 × 0.3 × 16) = 10. The rule is max(1, Round(dpiScale)) thick and is added to
    // the returned bottom.
    if (level <= 2 && p.headingRule) {
        bottom += Round(style.scale * 0.3 * p.basePx);
        const int t = std::max(1, Round(p.dpiScale));
        AddFill(frame.x, bottom, int64_t(frame.x) + frame.width, bottom + t, colours->border);
        bottom += t;
    }
    return bottom;
}
