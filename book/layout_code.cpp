// Code blocks, indented text and the YAML body of front matter: tabs expanded, every source line
// kept, long lines wrapped at the column edge, tokens coloured by the highlighter.
#include <algorithm>

#include "book/highlight.h"
#include "book/layout.h"

namespace {
// Tokens up to this length are measured through the canvas's width cache.
constexpr int kShortToken = 24;
} // namespace

// Carriage returns are dropped, and each tab becomes spaces up to the next multiple of 4 columns,
// counted from the last newline. For example, "ab\tc" becomes "ab" plus 2 spaces plus "c".
std::wstring ExpandTabs(const std::wstring& code) {
    std::wstring out;
    out.reserve(code.size());
    size_t column = 0;
    for (wchar_t c : code) {
        if (c == L'\r') continue;
        if (c == L'\t') {
            const size_t spaces = 4 - column % 4;
            out.append(spaces, L' ');
            column += spaces;
        } else if (c == L'\n') {
            out.push_back(c);
            column = 0;
        } else {
            out.push_back(c);
            ++column;
        }
    }
    return out;
}

int LayoutContext::LayoutCode(const std::wstring& code, const std::wstring& language, const LayoutFrame& frame,
                              int top, bool box, COLORREF colour, double factorArgument) {
    const BookLayoutParams& p = *params;
    LayoutCanvas& c = *canvas;
    // A positive factor argument overrides the configured monospace scale.
    const double factor = factorArgument > 0 ? factorArgument : p.monoScale;
    std::wstring text = ExpandTabs(code);
    while (!text.empty() && text.back() == L'\n') text.pop_back();

    const int pad = box ? Round(p.basePx) : 0;
    const int s = std::max(6, Round(factor * frame.scale * p.basePx));
    const int regular = c.GetFont(1, s, false, false);
    int boldFont = -1, italicFont = -1;
    const int lh = Round(s * 1.45);
    // The box item is reserved ahead of the text items; without a box, slot 0 is a placeholder
    // that is never written.
    const size_t reserved = box ? ReserveItem() : 0;

    std::vector<HighlightSpan> spans = HighlightCode(text, language);
    // Spans are ordered by start, and the stable sort keeps spans with equal starts in the
    // highlighter's order.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const HighlightSpan& a, const HighlightSpan& b) { return a.start < b.start; });

    // L0 is where this text begins in the canvas text, and every item and line offset adds it. The
    // appended newline ends the block.
    const int L0 = static_cast<int>(c.text.size());
    c.text += text;
    c.text.push_back(L'\n');

    // The wrap width is never below 2 base widths.
    const int ww = std::max(Round(2 * p.basePx), frame.width - 2 * pad);
    const int x0 = frame.x + pad;
    const FontEntry regularEntry = c.fonts[regular];
    // bo centres the font's ascent and descent within the 1.45 times line height.
    const int bo = regularEntry.ascent + (lh - regularEntry.descent - regularEntry.ascent) / 2;
    const bool markdown = language == L"markdown";
    int y = top + pad;
    int widest = x0;

    struct Segment {
        size_t start, end;
        int font;
        COLORREF colour;
    };
    // styleOf maps a token class to a colour and font. Bold and italic fonts are created on first
    // use and then reused. Class 1 is bold only in markdown, and unknown classes keep the
    // defaults.
    auto styleOf = [&](uint8_t cls, int& font, COLORREF& col) {
        font = regular;
        col = colour;
        auto bold = [&]() {
            if (boldFont < 0) boldFont = c.GetFont(1, s, true, false);
            return boldFont;
        };
        switch (cls) {
        case 1: col = colours->token1; if (markdown) font = bold(); break;
        case 2: col = colours->token2; break;
        case 3: col = colours->token3; break;
        case 4: col = colours->token4; break;
        case 5: col = colours->token5; break;
        case 6: col = colours->token6; break;
        case 7: col = colours->token7; break;
        case 8: col = colours->token8; font = bold(); break;
        case 9:
            col = colours->token9;
            if (italicFont < 0) italicFont = c.GetFont(1, s, false, true);
            font = italicFont;
            break;
        case 10: col = colours->token2; break;
        case 11: col = colours->link; break;
        case 12: col = colours->muted; break;
        case 13: col = colours->token13; break;
        case 14: col = colours->token14; break;
        default: break;
        }
    };

    CanvasLine line;
    int lineX = 0;
    // Each visual line records the index of its first text item and its character offset in the
    // canvas text.
    auto openLine = [&](size_t firstChar) {
        line = CanvasLine{};
        line.top = y;
        line.bottom = y + lh;
        line.left = line.right = x0;
        line.baseline = y + bo;
        line.firstText = static_cast<int32_t>(c.textItems.size());
        line.firstChar = static_cast<int32_t>(L0 + firstChar);
        lineX = 0;
    };
    // Closing a line stores it, widens the block's measured width, and moves y down by one line
    // height.
    auto closeLine = [&]() {
        c.lines.push_back(line);
        widest = std::max(widest, line.right);
        y += lh;
    };

    std::vector<Segment> segments;
    size_t si = 0;
    size_t ls = 0;
    for (;;) {
        size_t le = text.find(L'\n', ls);
        if (le == std::wstring::npos) le = text.size();
        segments.clear();
        while (si < spans.size() && spans[si].start + spans[si].length <= ls) ++si;
        size_t covered = ls;
        // Spans are clipped to this line and to what is already covered, so an earlier span wins
        // where spans overlap; gaps become segments in the regular font and given colour.
        for (size_t k = si; k < spans.size() && spans[k].start < le; ++k) {
            const size_t s0 = std::max<size_t>(spans[k].start, covered);
            const size_t s1 = std::min<size_t>(spans[k].start + spans[k].length, le);
            if (s1 <= s0) continue;
            if (s0 > covered) segments.push_back({covered, s0, regular, colour});
            Segment seg{s0, s1, regular, colour};
            styleOf(spans[k].tokenClass, seg.font, seg.colour);
            segments.push_back(seg);
            covered = s1;
        }
        if (covered < le) segments.push_back({covered, le, regular, colour});

        openLine(ls);
        for (const Segment& seg : segments) {
            size_t pos = seg.start;
            while (pos < seg.end) {
                const int remaining = static_cast<int>(std::min<size_t>(seg.end - pos, INT32_MAX));
                const int room = std::max(0, ww - lineX);
                // A short token (most are) is looked up in the width cache first: when it fits, its
                // width is all that is needed. Otherwise the extents of what fits, which end with the
                // width of the whole when all of it fits.
                int f = 0, w = 0;
                if (remaining <= kShortToken) {
                    w = c.TextWidth(seg.font, text.data() + pos, remaining);
                    f = w <= room ? remaining : c.FitCount(seg.font, text.data() + pos, remaining, room);
                } else {
                    f = c.FitCount(seg.font, text.data() + pos, remaining, room, &w);
                }
                if (f >= remaining) {
                    f = remaining;
                } else {
                    // When nothing fits on a non-empty line, the line is wrapped and the same
                    // position retried on a fresh one.
                    if (f == 0 && lineX > 0) {
                        closeLine();
                        openLine(pos - 0);
                        continue;
                    }
                    // On an empty line at least one character is forced, so the loop always makes
                    // progress.
                    if (f == 0) {
                        f = 1;
                    } else {
                        // A break after a space in the second half of the fitted part is
                        // preferred; for f = 10 with a space at offset 6, f becomes 7.
                        for (int m = f; m > f / 2; --m) {
                            if (text[pos + m - 1] == L' ') {
                                f = m;
                                break;
                            }
                        }
                        const wchar_t last = text[pos + f - 1];
                        // A high surrogate is never left at the end of a piece, so surrogate pairs
                        // stay together.
                        if (f > 1 && last >= 0xD800 && last <= 0xDBFF) --f;
                    }
                    w = c.TextWidth(seg.font, text.data() + pos, f);
                }
                DrawItem it;
                it.kind = ItemText;
                it.font = static_cast<int16_t>(seg.font);
                it.colour = seg.colour;
                it.left = x0 + lineX;
                it.top = line.top;
                it.right = x0 + lineX + w;
                it.bottom = line.bottom;
                it.baseline = line.baseline;
                it.firstChar = static_cast<int32_t>(L0 + pos);
                it.count = f;
                c.items.push_back(it);
                c.textItems.push_back(static_cast<int32_t>(c.items.size() - 1));
                ++line.textCount;
                lineX += w;
                line.right = x0 + lineX;
                pos += f;
                // A segment that does not fit continues on a new visual line.
                if (pos < seg.end) {
                    closeLine();
                    openLine(pos);
                }
            }
        }
        // Each source line closes a line here, so empty source lines still take a line height.
        closeLine();
        if (le >= text.size()) break;
        ls = le + 1;
    }

    y += pad;
    if (box) {
        DrawItem& it = c.items[reserved];
        it.kind = ItemRoundBox;
        it.left = frame.x;
        it.top = top;
        it.right = frame.x + frame.width;
        it.bottom = y;
        it.colour = colours->codeBackground;
        it.colour2 = colours->border;
        it.radius = SmallLength(std::max(3, Round(p.dpiScale * 6)));
    }
    // The block's width includes the right padding.
    c.width = std::max(c.width, widest + pad);
    return y;
}
