// Page text from the interpreter's glyphs: lines, word spaces, boxes and right-to-left lines.
#include <algorithm>
#include <cmath>
#include <cwctype>

#include "pdf/normalize.h"
#include "pdf/text.h"

namespace pdf {

namespace {

// A line being gathered. It holds indices into the glyph vector, the unit direction of its first
// glyph, that glyph's start offset across the direction, the extent covered along it, and the size
// that scales the joining tolerances.
struct TextLine {
    std::vector<size_t> glyphs;
    float dx = 1, dy = 0;
    float offset = 0;
    float minAlong = 0, maxAlong = 0;
    float size = 1;
};

// The unit direction of the pen's advance from start to end. A tiny, zero or NaN length falls back
// to (1, 0); the negated comparison also catches NaN.
void Direction(const TextGlyph& g, float& dx, float& dy)
{
    const float x = g.endX - g.startX, y = g.endY - g.startY;
    const float len = std::sqrt(x * x + y * y);
    if (!(len >= 0.0001f)) {
        dx = 1;
        dy = 0;
        return;
    }
    dx = x / len;
    dy = y / len;
}

// Smallest and largest projection of the glyph's box corners on the direction (dx, dy).
void Extent(const TextGlyph& g, float dx, float dy, float& lo, float& hi)
{
    const float xs[2] = {g.left, g.right}, ys[2] = {g.top, g.bottom};
    lo = hi = xs[0] * dx + ys[0] * dy;
    for (float x : xs)
        for (float y : ys) {
            const float v = x * dx + y * dy;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
}

bool IsRightToLeft(wchar_t u)
{
    // Unicode ranges treated as right-to-left. They are used to count a line's direction and to
    // keep such units out of left-to-right runs.
    return (u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
}

// std::iswalpha and std::iswdigit answer according to the current C locale, so the runs found can
// change with it.
bool IsLeftToRightLetter(wchar_t u) { return !IsRightToLeft(u) && std::iswalpha(static_cast<wint_t>(u)); }

bool IsRunCharacter(wchar_t u) { return IsLeftToRightLetter(u) || std::iswdigit(static_cast<wint_t>(u)); }

// Connectors join a run only when a run character follows them; see the loop below.
bool IsRunConnector(wchar_t u) { return u == L' ' || u == L'.' || u == L',' || u == L':' || u == L'/' || u == L'-'; }

// Reverses a line written right to left, then turns runs of left-to-right letters and digits back.
void ReverseRightToLeft(std::wstring& text, std::vector<float>& boxes)
{
    // The boxes hold four floats per unit (left, top, right, bottom) and are reversed in step with
    // the text, so each box stays with its unit.
    const size_t n = text.size();
    std::reverse(text.begin(), text.end());
    // Swaps box quadruples from both ends toward the middle; for odd n the middle box stays put.
    for (size_t i = 0, j = n; i < n / 2; ++i) {
        --j;
        for (int k = 0; k < 4; ++k) std::swap(boxes[4 * i + k], boxes[4 * j + k]);
    }
    size_t i = 0;
    while (i < n) {
        if (!IsRunCharacter(text[i])) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < n) {
            if (IsRunCharacter(text[end])) {
                ++end;
            } else if (IsRunConnector(text[end]) && end + 1 < n && IsRunCharacter(text[end + 1])) {
                end += 2;
            } else {
                break;
            }
        }
        std::reverse(text.begin() + static_cast<std::ptrdiff_t>(i), text.begin() + static_cast<std::ptrdiff_t>(end));
        // Mirrors the std::reverse above on the boxes of [i, end). It stops when the two indices
        // meet.
        for (size_t a = i, b = end; a < b;) {
            --b;
            if (a >= b) break;
            for (int k = 0; k < 4; ++k) std::swap(boxes[4 * a + k], boxes[4 * b + k]);
            ++a;
        }
        i = end;
    }
}

void PushBox(std::vector<float>& boxes, float l, float t, float r, float b)
{
    boxes.push_back(l);
    boxes.push_back(t);
    boxes.push_back(r);
    boxes.push_back(b);
}

} // namespace

// Returns a copy of the input when no unit lies in U+FB00 to U+FEFF; only then is the string
// rebuilt.
std::wstring NormalizePresentationForms(const std::wstring& text)
{
    bool any = false;
    for (wchar_t u : text)
        if (u >= 0xFB00 && u <= 0xFEFF) any = true;
    if (!any) return text;
    std::wstring out;
    for (wchar_t u : text) {
        if (u == 0xFEFF) continue;
        // Variation selectors U+FE00 to U+FE0F are kept as they are. A unit for which
        // NormalizeUnitKC returns an empty string is also kept.
        if (u >= 0xFB00 && u <= 0xFEFF && !(u >= 0xFE00 && u <= 0xFE0F)) {
            std::wstring n = NormalizeUnitKC(u);
            if (!n.empty()) {
                out += n;
                continue;
            }
        }
        out.push_back(u);
    }
    return out;
}

// Works in two passes. The first assigns glyphs to lines, and a glyph may join only the most
// recent line, so content order decides line breaks. The second sorts each line and emits its text
// and boxes, with one line feed and box between lines.
void AssemblePageText(const std::vector<TextGlyph>& glyphs, PageText& out)
{
    out.text.clear();
    out.boxes.clear();
    std::vector<TextLine> lines;
    for (size_t gi = 0; gi < glyphs.size(); ++gi) {
        const TextGlyph& g = glyphs[gi];
        float gdx, gdy;
        Direction(g, gdx, gdy);
        if (!lines.empty()) {
            TextLine& l = lines.back();
            // The tolerance p is the smaller of the line and glyph sizes, at least 1. With a line
            // of size 10 and a glyph of 12, p is 10: the glyph joins when its start lies within 5
            // across the line and its box within 200 along it.
            const float p = std::max(std::min(l.size, g.size), 1.0f);
            float lo, hi;
            Extent(g, l.dx, l.dy, lo, hi);
            // The perpendicular distance of the glyph's start from the line, measured with the
            // same cross product that set the line's offset.
            const float across = std::fabs(g.startY * l.dx - g.startX * l.dy - l.offset);
            const float gap = lo > l.maxAlong ? lo - l.maxAlong : (hi < l.minAlong ? l.minAlong - hi : 0.0f);
            // Directions must agree within about 25.8 degrees (cosine above 0.9). A lone space
            // joins regardless of its own direction.
            const bool aligned = l.dx * gdx + l.dy * gdy > 0.9f || g.text == L" ";
            if (across <= 0.5f * p && gap <= 20 * p && aligned) {
                l.glyphs.push_back(gi);
                l.minAlong = std::min(l.minAlong, lo);
                l.maxAlong = std::max(l.maxAlong, hi);
                continue;
            }
        }
        TextLine l;
        l.dx = gdx;
        l.dy = gdy;
        // Uses the same measure as the across test, so the line's first glyph is at distance zero.
        l.offset = g.startY * gdx - g.startX * gdy;
        Extent(g, gdx, gdy, l.minAlong, l.maxAlong);
        l.size = std::max(g.size, 1.0f);
        l.glyphs.push_back(gi);
        lines.push_back(std::move(l));
    }

    std::wstring text;
    std::vector<float> boxes;
    for (size_t li = 0; li < lines.size(); ++li) {
        TextLine& l = lines[li];
        // The line feed gets a zero-width box at the right edge of the last unit emitted, with
        // that unit's top and bottom. Before any box exists, it is all zeros.
        if (li > 0) {
            float r = 0, t = 0, b = 0;
            if (!out.boxes.empty()) {
                const size_t k = out.boxes.size() - 4;
                r = out.boxes[k + 2];
                t = out.boxes[k + 1];
                b = out.boxes[k + 3];
            }
            out.text.push_back(L'\n');
            PushBox(out.boxes, r, t, r, b);
        }
        // A stable sort by position along the line's direction, so glyphs at equal positions keep
        // content order.
        std::stable_sort(l.glyphs.begin(), l.glyphs.end(), [&](size_t a, size_t b) {
            return glyphs[a].startX * l.dx + glyphs[a].startY * l.dy < glyphs[b].startX * l.dx + glyphs[b].startY * l.dy;
        });
        text.clear();
        boxes.clear();
        int rtl = 0, ltr = 0;
        const TextGlyph* prev = nullptr;
        float phi = 0; // the end of prev's extent along the line
        for (size_t gi : l.glyphs) {
            const TextGlyph& g = glyphs[gi];
            float glo, ghi;
            Extent(g, l.dx, l.dy, glo, ghi);
            if (prev && !g.text.empty() && !prev->text.empty()) {
                // A space is inserted when the gap exceeds 0.15 of the smaller size (at least 1)
                // and neither side already is a space. At size 10, a gap over 1.5 counts. Its box
                // spans between the previous glyph's right edge and this one's left edge.
                if (glo - phi > 0.15f * std::max(std::min(prev->size, g.size), 1.0f) && prev->text.back() != L' ' &&
                    g.text.front() != L' ') {
                    text.push_back(L' ');
                    PushBox(boxes, std::min(prev->right, g.left), std::min(prev->top, g.top),
                            std::max(prev->right, g.left), std::max(prev->bottom, g.bottom));
                }
            }
            const size_t n = g.text.size();
            for (size_t k = 0; k < n; ++k) {
                wchar_t u = g.text[k];
                if (IsRightToLeft(u)) ++rtl;
                else if (IsLeftToRightLetter(u)) ++ltr;
                // Control units become spaces so that each unit still has exactly one box.
                text.push_back(u < 0x20 ? L' ' : u);
                if (n == 1) {
                    PushBox(boxes, g.left, g.top, g.right, g.bottom);
                } else {
                    // A glyph with several units splits its width evenly. For example, "ffi" 9
                    // wide gives boxes of 3 each.
                    const float w = (g.right - g.left) / static_cast<float>(n);
                    PushBox(boxes, g.left + static_cast<float>(k) * w, g.top, g.left + static_cast<float>(k + 1) * w,
                            g.bottom);
                }
            }
            prev = &g;
            phi = ghi;
        }
        // The line is reversed only when right-to-left units outnumber left-to-right letters.
        // Digits count for neither side, and a tie keeps content order.
        if (ltr < rtl) ReverseRightToLeft(text, boxes);
        out.text += text;
        out.boxes.insert(out.boxes.end(), boxes.begin(), boxes.end());
    }
}

} // namespace pdf
