// Quotes and alerts, lists with their markers and task boxes, tables, details and front matter.
#include <algorithm>

#include "book/layout.h"
#include "settings/language.h"

namespace {

struct AlertType {
    const wchar_t* german;
    const wchar_t* english;
    wchar_t icon;
};
const AlertType kAlerts[5] = {
    {L"Hinweis", L"Note", 0xE946},   {L"Tipp", L"Tip", 0xE82F},         {L"Wichtig", L"Important", 0xE8C9},
    {L"Warnung", L"Warning", 0xE7BA}, {L"Vorsicht", L"Caution", 0xE783},
};

// Callers pass a type only after checking it lies in 1 to 5; there is no bounds check here, and
// type 1 maps to alert1.
COLORREF AlertColour(const BookLayoutParams& c, int type) {
    const COLORREF colours[5] = {c.alert1, c.alert2, c.alert3, c.alert4, c.alert5};
    return colours[type - 1];
}

// A details block counts as open only when its index is a valid position in detailsOpen and that
// entry is non-zero, so a negative or out-of-range index reads as closed.
bool IsOpen(const BookLayoutParams& p, const Block& b) {
    return b.index >= 0 && static_cast<size_t>(b.index) < p.detailsOpen.size() && p.detailsOpen[b.index] != 0;
}

// Details and front matter headers both use this glyph to show their open or closed state.
wchar_t Chevron(bool open) { return open ? 0xE70D : 0xE76C; }

// Only the text and style are set; every other span field keeps its default.
Span TextSpan(const std::wstring& text, int style) {
    Span s;
    s.text = text;
    s.style = style;
    return s;
}

// Moves items [items0, items1) and lines [lines0, lines1) down by dy.
void ShiftDown(LayoutCanvas& c, size_t items0, size_t items1, size_t lines0, size_t lines1, int dy) {
    // All three vertical coordinates move together so baselines stay in step with their boxes;
    // horizontal positions are untouched.
    for (size_t i = items0; i < items1; ++i) {
        c.items[i].top += dy;
        c.items[i].bottom += dy;
        c.items[i].baseline += dy;
    }
    for (size_t i = lines0; i < lines1; ++i) {
        c.lines[i].top += dy;
        c.lines[i].bottom += dy;
        c.lines[i].baseline += dy;
    }
}

} // namespace

// The bar's item is reserved before the children are laid out, so it sits ahead of their items in
// the list, and it is filled once the final height is known. With basePx 16 the bar is 4 px wide,
// the gap 16 px, and the content is narrowed by 20 px.
int LayoutContext::LayoutQuote(const Block& block, const LayoutFrame& frame, int top) {
    const BookLayoutParams& p = *params;
    const bool blockRtl = IsRtl(block);
    const int bar = std::max(2, Round(0.25 * p.basePx));
    const int gap = Round(p.basePx);
    const size_t reserved = ReserveItem();
    LayoutFrame inner = frame;
    // In right-to-left text the bar is on the right, so only the width shrinks; left-to-right
    // content also moves right.
    if (!blockRtl) inner.x += bar + gap;
    inner.width -= bar + gap;
    inner.tight = 0;
    // The level selects the kind: 0 is a plain quote in the muted colour, and 1 to 5 are alerts.
    // Any other value is neither muted nor an alert.
    const int type = block.level;
    const bool alert = type >= 1 && type <= 5;
    if (type == 0) inner.colour = colours->muted;
    int y = top;
    if (alert) {
        const AlertType& a = kAlerts[type - 1];
        std::vector<Span> title;
        title.push_back(TextSpan(Translate(a.german, a.english), 0));
        TextStyle style;
        style.bold = 1;
        style.colour = AlertColour(*colours, type);
        style.glyph = a.icon;
        // The alert title is one bold paragraph holding the translated label, drawn in the alert
        // colour with the alert's icon as its glyph.
        y = LayoutParagraph(title, style, inner, y, 0, 0);
        // The half-base gap is added only when a body follows the title.
        if (!block.children.empty()) y += Round(0.5 * p.basePx);
    }
    y = LayoutBlocks(block.children, inner, y);
    // An empty quote still gets 1.5 base widths of height so its bar stays visible.
    if (y == top) y += Round(1.5 * p.basePx);
    const COLORREF colour = alert ? AlertColour(*colours, type) : colours->quoteBar;
    // The bar runs from the quote's top to its final bottom; int64_t keeps x plus width from
    // overflowing.
    if (blockRtl) SetFill(reserved, int64_t(frame.x) + frame.width - bar, top, int64_t(frame.x) + frame.width, y, colour);
    else SetFill(reserved, frame.x, top, int64_t(frame.x) + bar, y, colour);
    return y;
}

// Each child is one list item. Its children are laid out in a frame indented by 2 base widths, and
// its marker is drawn in that gutter, aligned to the item's first line.
int LayoutContext::LayoutList(const Block& block, const LayoutFrame& frame, int y) {
    const BookLayoutParams& p = *params;
    LayoutCanvas& c = *canvas;
    const bool listRtl = IsRtl(block);
    const int indent = Round(2 * p.basePx);
    // The counter advances only for ordered items that draw a number, not for task boxes.
    int64_t number = block.start;
    const double scale = block.compact ? frame.scale * 0.85 : frame.scale;
    // An empty list returns y unchanged, before any font is requested.
    if (block.children.empty()) return y;
    const int markerFont = c.GetFont(0, std::max(6, Round(scale * p.basePx)), false, false);
    bool firstItem = true;
    for (const Block& item : block.children) {
        // Items are spaced a quarter of a base width apart in tight lists and a full base width
        // otherwise.
        if (!firstItem) y += block.tight ? Round(0.25 * p.basePx) : Round(p.basePx);
        firstItem = false;
        LayoutFrame itemFrame = frame;
        if (!listRtl) itemFrame.x += indent;
        itemFrame.width -= indent;
        itemFrame.align = 0;
        itemFrame.tight = block.tight ? 1 : 0;
        // The depth grows by one so nested unordered lists pick the next bullet in the cycle.
        itemFrame.depth = frame.depth + 1;
        itemFrame.scale = scale;
        // This records where the item's own lines start, so its first line can be found after
        // layout.
        const size_t linesBefore = c.lines.size();
        int bottom = LayoutBlocks(item.children, itemFrame, y);
        const FontEntry marker = c.fonts[markerFont];
        const int mh = Round(marker.size * 1.5);
        int b = 0;
        // The marker takes the baseline of the item's first line. With no lines it is centred in a
        // line of 1.5 times the marker size, and the item's bottom is forced to that height. For
        // size 16, ascent 13 and descent 3, mh is 24 and b is y + 13 + 4 = y + 17.
        if (c.lines.size() > linesBefore) {
            b = c.lines[linesBefore].baseline;
        } else {
            b = y + marker.ascent + (mh - marker.descent - marker.ascent) / 2;
            bottom = y + mh;
        }
        // e is the marker's inner edge, 0.4 base widths from the content. Left-to-right markers
        // end at e; right-to-left markers begin at e.
        const int e = listRtl ? frame.x + frame.width - indent + Round(0.4 * p.basePx)
                              : frame.x + indent - Round(0.4 * p.basePx);
        DrawItem it;
        // A check value below 128 makes a task box, checked only when the value is 1. Larger
        // values draw a bullet or number.
        if (item.check < 128) {
            const int s = std::max(8, Round(scale * 0.9 * p.basePx));
            it.kind = ItemCheckBox;
            // The box is s px square, centred on the baseline and then raised by 36 % of the
            // marker ascent.
            it.top = b - s / 2 - static_cast<int>(0.36 * marker.ascent);
            it.bottom = it.top + s;
            it.left = listRtl ? e : e - s;
            it.right = listRtl ? e + s : e;
            it.checked = item.check == 1 ? 1 : 0;
            it.colour = colours->muted;
            it.colour2 = colours->link;
            it.colour3 = colours->background;
            it.font = static_cast<int16_t>(c.GetFont(2, std::max(6, static_cast<int>(s * 0.75)), false, false));
            it.radius = SmallLength(std::max(2, Round(0.2 * p.basePx)));
        } else {
            // Bullets cycle by nesting depth, 0, 1 and 2 then repeating; a negative remainder
            // falls back to the first bullet.
            static const wchar_t kBullets[3] = {0x2022, 0x25E6, 0x25AA};
            std::wstring literal;
            if (block.ordered) {
                // Ordered markers read "N.", so a list starting at 3 shows "3." and then "4.".
                literal = std::to_wstring(number) + L".";
                ++number;
            } else {
                literal.assign(1, kBullets[frame.depth % 3 < 0 ? 0 : frame.depth % 3]);
            }
            c.SetLiteral(it, literal);
            it.font = static_cast<int16_t>(markerFont);
            it.colour = frame.colour;
            // The marker's measured width puts its outer side w px beyond e, away from the
            // content.
            const int w = c.TextWidth(markerFont, literal.data(), static_cast<int>(literal.size()));
            it.left = listRtl ? e : e - w;
            it.right = listRtl ? e + w : e;
            it.top = b - marker.ascent;
            it.bottom = b + marker.descent;
            it.baseline = b;
        }
        c.items.push_back(it);
        // The next item starts below this item's content, or below the marker line when the item
        // is empty.
        y = bottom;
    }
    return y;
}

// Widths are accumulated into the caller's minimum and maximum, which are only ever raised.
// minimum is the widest stretch that cannot be broken, and maximum is the width of the unwrapped
// content.
void LayoutContext::MeasureBlocks(const std::vector<Block>& blocks, const LayoutFrame& frame, int& minimum,
                                  int& maximum) {
    const BookLayoutParams& p = *params;
    for (const Block& b : blocks) {
        switch (b.kind) {
        case BlockParagraph:
        case BlockHeading:
        case BlockSmall: {
            TextStyle style;
            style.colour = frame.colour;
            if (b.kind == BlockHeading) {
                style.bold = 1;
                // Heading levels 1 or lower scale by 2, level 2 by 1.5, level 3 by 1.25, and
                // deeper levels not at all.
                style.scale = b.level <= 1 ? 2.0 : b.level == 2 ? 1.5 : b.level == 3 ? 1.25 : 1.0;
            }
            // The shared paragraph runs are reused, with exactRuns forced true during the build
            // and then restored to the caller's setting.
            ParagraphRuns& runs = paragraph;
            const bool exact = exactRuns;
            exactRuns = true;
            BuildRuns(b.spans, style, frame, runs);
            exactRuns = exact;
            // sumA is the width of the current chain of runs that cannot break; sumB is the line
            // width since the last forced break. Each run adds its ink width at the end and
            // carries its advance width on. For example, two unbreakable runs of width 30 and ink
            // 28 give a minimum of at least 58.
            int64_t sumA = 0, sumB = 0;
            for (const TextRun& r : runs.runs) {
                if (r.forcedBreak) {
                    sumA = sumB = 0;
                    continue;
                }
                // Pictures count at most 4 times fontSize toward the minimum; the clamp to
                // INT32_MAX / 4 keeps later sums in range.
                const int64_t w = r.picture >= 0 ? std::min(4 * fontSize, r.pictureWidth) : r.inkWidth;
                minimum = static_cast<int>(std::clamp<int64_t>(std::max<int64_t>(minimum, sumA + w), 0, INT32_MAX / 4));
                sumA = r.canBreak ? 0 : sumA + r.width;
                maximum = static_cast<int>(
                    std::clamp<int64_t>(std::max<int64_t>(maximum, sumB + r.inkWidth), 0, INT32_MAX / 4));
                sumB += r.width;
            }
            break;
        }
        case BlockCode:
        case BlockIndented: {
            // Code is measured in the monospaced font, line by line after tab expansion.
            const int font = canvas->GetFont(1, std::max(6, Round(frame.scale * p.monoScale * p.basePx)), false, false);
            const std::wstring text = ExpandTabs(b.code);
            int widest = 0;
            size_t start = 0;
            // The condition is <= so the piece after the last newline, even an empty one, is
            // measured too; the loop ends once start passes the text's end.
            while (start <= text.size()) {
                size_t end = text.find(L'\n', start);
                if (end == std::wstring::npos) end = text.size();
                widest = std::max(widest, canvas->TextWidth(font, text.data() + start,
                                                            static_cast<int>(std::min<size_t>(end - start, INT32_MAX))));
                start = end + 1;
            }
            // One base width of padding is added on each side. The minimum is capped at 10 base
            // widths, so a long code line never demands more than that.
            const int t = widest + 2 * Round(p.basePx);
            maximum = std::max(maximum, t);
            minimum = std::max(minimum, std::min(Round(10 * p.basePx), t));
            break;
        }
        case BlockQuote:
        case BlockList: {
            // A quote measures its children and a list measures each item's children; both then
            // add 2 base widths.
            int m = 0, M = 0;
            if (b.kind == BlockQuote) {
                MeasureBlocks(b.children, frame, m, M);
            } else {
                for (const Block& item : b.children) MeasureBlocks(item.children, frame, m, M);
            }
            minimum = std::max(minimum, m + Round(2 * p.basePx));
            maximum = std::max(maximum, M + Round(2 * p.basePx));
            break;
        }
        case BlockTable: {
            // For a nested table, each row sums its cells' measures plus 1.5 base widths per cell,
            // and the widest row sets both values.
            const int extra = Round(1.5 * p.basePx);
            for (const Block& row : b.children) {
                int64_t rowMin = 0, rowMax = 0;
                for (const Block& cell : row.children) {
                    const std::pair<int, int> m = MeasureCell(cell, frame);
                    rowMin += m.first + extra;
                    rowMax += m.second + extra;
                }
                minimum = static_cast<int>(std::clamp<int64_t>(std::max<int64_t>(minimum, rowMin), 0, INT32_MAX / 4));
                maximum = static_cast<int>(std::clamp<int64_t>(std::max<int64_t>(maximum, rowMax), 0, INT32_MAX / 4));
            }
            break;
        }
        case BlockRule:
            break;
        default:
            // Any other kind is measured through its children.
            MeasureBlocks(b.children, frame, minimum, maximum);
            break;
        }
    }
}

std::pair<int, int> LayoutContext::MeasureCell(const Block& cell, const LayoutFrame& frame) {
    // Results are memoised by the cell's address together with the frame's bold flag and scale, so
    // a repeat call with the same key returns the stored pair.
    const MeasureKey key{&cell, frame.bold, frame.scale};
    auto it = measured.find(key);
    if (it != measured.end()) return it->second;
    int minimum = 0, maximum = 0;
    MeasureBlocks(cell.children, frame, minimum, maximum);
    measured.emplace(key, std::make_pair(minimum, maximum));
    return {minimum, maximum};
}

int LayoutContext::LayoutTable(const Block& block, const LayoutFrame& frame, int y) {
    const BookLayoutParams& p = *params;
    LayoutCanvas& c = *canvas;
    size_t widest = 0;
    for (const Block& row : block.children) widest = std::max(widest, row.children.size());
    // When no row has any cells, the table takes no space.
    if (widest == 0) return y;
    // As many columns as the widest row has cells, up to the cap; the cells of a row beyond the last
    // column are stacked in it. Every row's work follows the cells it has.
    const size_t n = std::min(widest, kMaxTableColumns);
    // Cells past the last column are clamped into it.
    auto columnOf = [n](size_t i) { return std::min(i, n - 1); };
    const int padX = Round(0.75 * p.basePx);
    const int padY = Round(0.4 * p.basePx);
    // Rules are at least 1 px thick.
    const int line = std::max(1, Round(p.dpiScale));
    LayoutFrame cellTemplate = frame;
    cellTemplate.align = 0;
    cellTemplate.tight = 1;
    // The depth is reset to 0 so lists inside cells start again at the first bullet.
    cellTemplate.depth = 0;

    std::vector<int64_t> colMin(n, 0), colMax(n, 0);
    for (const Block& row : block.children) {
        for (size_t i = 0; i < row.children.size(); ++i) {
            const Block& cell = row.children[i];
            LayoutFrame f = cellTemplate;
            f.bold = cell.headerCell ? 1 : 0;
            const std::pair<int, int> m = MeasureCell(cell, f);
            const size_t k = columnOf(i);
            // A column's minimum and maximum include padding on both sides and one rule, taken
            // over every row.
            colMin[k] = std::max<int64_t>(colMin[k], 2 * padX + int64_t(m.first) + line);
            colMax[k] = std::max<int64_t>(colMax[k], 2 * padX + int64_t(m.second) + line);
        }
    }
    int64_t sumMin = 0, sumMax = 0;
    for (size_t i = 0; i < n; ++i) {
        // Each column gets at least 2 base widths, and its maximum is never below its minimum.
        colMin[i] = std::max<int64_t>(colMin[i], Round(2 * p.basePx));
        colMax[i] = std::max(colMax[i], colMin[i]);
        sumMin += colMin[i];
        sumMax += colMax[i];
    }
    // The width available leaves room for the table's closing rule.
    const int64_t avail = int64_t(frame.width) - line;
    std::vector<int64_t> width(n);
    for (size_t i = 0; i < n; ++i) {
        // If every column fits at its maximum, it gets it. If only the minimums fit, the spare
        // width is shared in proportion to each column's max-minus-min. Otherwise minimums are
        // used even if they overflow. For mins {40, 60}, maxes {100, 200} and avail 200, this
        // gives 70 and 130.
        if (sumMax <= avail) width[i] = colMax[i];
        else if (sumMin < avail)
            width[i] = colMin[i] + (colMax[i] - colMin[i]) * (avail - sumMin) / std::max<int64_t>(1, sumMax - sumMin);
        else width[i] = colMin[i];
        width[i] = std::min<int64_t>(width[i], INT32_MAX / 8);
    }
    int64_t tw = line;
    for (int64_t w : width) tw += w;
    tw = std::min<int64_t>(tw, INT32_MAX / 4);
    const bool rtlTable = IsRtl(block);
    int64_t x0 = frame.x;
    // A right-to-left table narrower than the frame is aligned to the frame's right edge.
    if (rtlTable && tw < frame.width) x0 = int64_t(frame.x) + frame.width - tw;
    // e holds the n + 1 column edges: running sums from x0 in left-to-right tables, and mirrored
    // from the right edge, less one rule, in right-to-left ones. Widths {70, 130} at x0 0 give 0,
    // 70 and 200.
    std::vector<int64_t> e(n + 1);
    int64_t before = 0;
    for (size_t i = 0; i <= n; ++i) {
        e[i] = rtlTable ? x0 + tw - before - line : x0 + before;
        if (i < n) before += width[i];
    }

    int r = y;
    int bodyCount = 0;
    size_t fewest = n; // the fewest columns a row has cells in
    std::vector<int> heights(n);
    std::vector<size_t> itemStart(n), lineStart(n);
    for (const Block& row : block.children) {
        // A row is a header row when its first cell is a header cell.
        const bool header = !row.children.empty() && row.children[0].headerCell;
        // The row background is reserved before the row's content, so vertical centring never
        // moves it.
        const size_t background = ReserveItem();
        const size_t cells = row.children.size();
        const size_t used = std::min(cells, n);
        // Cells are separated by TAB and rows ended by LF, a row with fewer cells than there are columns
        // padded with TABs; the final LF of what a cell itself added is replaced, never one that came
        // before it.
        const size_t positions = std::max(cells, n);
        int stackBottom = 0;
        for (size_t i = 0; i < cells; ++i) {
            const size_t k = columnOf(i);
            int top = stackBottom; // a cell beyond the last column goes below the one before it
            // Only the first cell placed in a column starts at the row top and marks where that
            // column's items and lines begin.
            if (i == k) {
                itemStart[k] = c.items.size();
                lineStart[k] = c.lines.size();
                top = r + padY;
            }
            const size_t textBefore = c.text.size();
            const Block& cell = row.children[i];
            LayoutFrame f = cellTemplate;
            // The smaller of the two edges is the cell's left side in either direction; content
            // starts after the rule and the padding.
            f.x = static_cast<int32_t>(std::min(e[k], e[k + 1]) + line + padX);
            f.width = static_cast<int32_t>(std::max<int64_t>(1, width[k] - 2 * padX - line));
            f.align = cell.align;
            f.bold = cell.headerCell ? 1 : 0;
            stackBottom = LayoutBlocks(cell.children, f, top);
            // Heights are measured from the row top, including the bottom padding; for the last
            // column the lowest stacked cell sets it.
            heights[k] = stackBottom - r + padY;
            const wchar_t separator = i + 1 < positions ? L'\t' : L'\n';
            if (c.text.size() > textBefore && c.text.back() == L'\n') c.text.back() = separator;
            else c.text.push_back(separator);
        }
        for (size_t i = cells; i < positions; ++i) c.text.push_back(i + 1 < positions ? L'\t' : L'\n');
        // Every row is at least 2 paddings plus 1.5 base widths tall.
        int H = 2 * padY + Round(1.5 * p.basePx);
        for (size_t k = 0; k < used; ++k) H = std::max(H, heights[k]);
        // Each column's content is moved down by half its spare height. Its items run up to where
        // the next column began, and the last column's run to the end.
        for (size_t k = 0; k < used; ++k) {
            const int dy = (H - heights[k]) / 2;
            if (dy <= 0) continue;
            const size_t itemsEnd = k + 1 < used ? itemStart[k + 1] : c.items.size();
            const size_t linesEnd = k + 1 < used ? lineStart[k + 1] : c.lines.size();
            ShiftDown(c, itemStart[k], itemsEnd, lineStart[k], linesEnd, dy);
        }
        if (header) {
            SetFill(background, x0, r, x0 + tw, r + H, colours->tableHeader);
        } else {
            // Odd body rows are striped. Even rows still set their reserved slot, to an empty
            // rectangle.
            if (bodyCount % 2 == 1) SetFill(background, x0, r, x0 + tw, r + H, colours->tableStripe);
            else SetFill(background, x0, r, x0, r, colours->tableStripe);
            ++bodyCount;
        }
        // This is the row's top rule.
        AddFill(x0, r, x0 + tw, r + line, colours->border);
        // The edges of the cells the row has and the table's far edge; the edges between cells a row
        // lacks are drawn once for the whole table below.
        for (size_t k = 0; k <= used; ++k) AddFill(e[k], r, e[k] + line, r + H, colours->border);
        if (used < n) AddFill(e[n], r, e[n] + line, r + H, colours->border);
        fewest = std::min(fewest, used);
        r += H;
    }
    // Edges past the fewest cells any row has are drawn once over the full table height, covering
    // the rows that lacked them.
    for (size_t k = fewest + 1; k < n; ++k) AddFill(e[k], y, e[k] + line, r, colours->border);
    AddFill(x0, r, x0 + tw, r + line, colours->border);
    c.width = std::max<int32_t>(c.width, static_cast<int32_t>(x0 + tw));
    return r + line;
}

// The summary paragraph carries the chevron glyph and a link override of -2 minus the block index,
// so index 0 gives -2. Its children are laid out half a base width below it, and only while the
// block is open.
int LayoutContext::LayoutDetails(const Block& block, const LayoutFrame& frame, int y) {
    const BookLayoutParams& p = *params;
    const bool open = IsOpen(p, block);
    TextStyle style;
    style.colour = frame.colour;
    style.linkOverride = -2 - block.index;
    style.glyph = Chevron(open);
    std::vector<Span> fallback;
    // Without spans, a translated "Details" label stands in as the summary.
    if (block.spans.empty()) fallback.push_back(TextSpan(Translate(L"Details", L"Details"), 0));
    y = LayoutParagraph(block.spans.empty() ? fallback : block.spans, style, frame, y, AlignLeft, 0);
    if (open && !block.children.empty()) y = LayoutBlocks(block.children, frame, y + Round(0.5 * p.basePx));
    return y;
}

int LayoutContext::LayoutFrontMatter(const Block& block, const LayoutFrame& frame, int y) {
    const BookLayoutParams& p = *params;
    // The rounded box is reserved first and filled last, once its bottom is known.
    const size_t reserved = ReserveItem();
    const int padY = Round(0.55 * p.basePx);
    const int padX = Round(0.8 * p.basePx);
    int64_t count = 0;
    // The lines are counted as newlines plus one, less one when the text ends in a newline:
    // "a\nb\n" gives 2, and empty text gives 0.
    if (!block.code.empty()) {
        count = 1 + std::count(block.code.begin(), block.code.end(), L'\n');
        if (block.code.back() == L'\n') --count;
    }
    LayoutFrame inner = frame;
    inner.x += padX;
    inner.width -= 2 * padX;
    std::vector<Span> header;
    header.push_back(TextSpan(L"Front Matter", StyleBold));
    // The muted part shows the count with the singular word only for exactly 1.
    header.push_back(TextSpan(std::wstring(L"  \u00B7  ") + std::to_wstring(count) +
                                  (count == 1 ? Translate(L" Zeile", L" line") : Translate(L" Zeilen", L" lines")),
                              StyleMuted));
    TextStyle style;
    style.scale = 0.9;
    style.colour = colours->link;
    style.linkOverride = -2 - block.index;
    style.glyph = Chevron(IsOpen(p, block));
    ParagraphRuns& runs = paragraph;
    BuildRuns(header, style, inner, runs);
    // The header goes through the shared paragraph runs and is broken into lines below the top
    // padding.
    const int headerBottom = BreakLines(runs, inner, AlignLeft, y + padY, false);
    // When open, the YAML body is laid out 0.3 base widths under the header without a box of its
    // own; a factor of 0 selects monoScale.
    const int end = IsOpen(p, block) ? LayoutCode(block.code, L"yaml", inner, headerBottom + Round(0.3 * p.basePx),
                                                  false, colours->codeText, 0)
                                     : headerBottom;
    DrawItem& it = canvas->items[reserved];
    it.kind = ItemRoundBox;
    it.left = frame.x;
    it.top = y;
    it.right = frame.x + frame.width;
    it.bottom = end + padY;
    it.colour = colours->codeBackground;
    it.colour2 = colours->border;
    it.radius = SmallLength(std::max(3, Round(p.dpiScale * 6)));
    return end + padY;
}
