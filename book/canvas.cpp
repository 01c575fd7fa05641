/*
 * Holds one chapter's laid-out content and paints, measures and hit-tests it. Draw items refer to
 * characters in text by firstChar and count (or into literals and pictures, by kind); lines list
 * their text items through textItems. Fonts are created on demand in a private memory DC, and
 * widths of short strings are kept in a hash table keyed by font index. Hit tests run from points
 * to lines to characters (CharAtPoint, CharInLine), and carets run back (CaretRect,
 * MoveCaretVertically). One process-wide spare set of tables is passed between canvases under a
 * lock, so a new canvas starts with capacity already allocated.
 */
#include "book/canvas.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "book/layout.h"
#include "book/picture.h"
#include "settings/theme.h"

namespace {

// Longest text whose width is cached: whole words in practice.
constexpr int kCachedTextLength = 24;

// True when the item, shifted by dx and dy, touches the clip rectangle; edges count as touching.
bool Visible(const DrawItem& it, int dx, int dy, const RECT& clip) {
    return it.bottom + dy >= clip.top && it.top + dy <= clip.bottom && it.right + dx >= clip.left &&
           it.left + dx <= clip.right;
}

// Uses the DC brush, so no brush is created or deleted per fill; the DC's brush colour is left
// changed.
void FillColour(HDC hdc, int left, int top, int right, int bottom, COLORREF colour) {
    RECT r = {left, top, right, bottom};
    SetDCBrushColor(hdc, colour);
    FillRect(hdc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// Distance used by the hit tests: rows first, then columns. 64 bits, since a row distance of
// more than 2,147 pixels times 1,000,000 would overflow 32.
int64_t HitDistance(int64_t dy, int64_t dx) { return dy * 1000000 + dx; }

// Distance from v to the span, 0 inside it. For example, with low 10 and high 20: v = 5 gives 5,
// and v = 20 gives 1 when high is exclusive or 0 when it is inclusive.
int64_t SpanDistance(int v, int low, int high, bool highInclusive) {
    if (v < low) return int64_t(low) - v;
    if (highInclusive ? v <= high : v < high) return 0;
    return highInclusive ? int64_t(v) - high : int64_t(v) - high + 1;
}

// Beyond ASCII, every character that is neither space nor punctuation counts as part of a word.
bool IsWordChar(wchar_t c) {
    if (std::iswalnum(c) || c == L'_') return true;
    return c >= 128 && !std::iswspace(c) && !std::iswpunct(c);
}

// One set of four tables kept with its capacity. held says whether the set is waiting for a canvas
// to take it.
struct SpareTables {
    SRWLOCK lock = SRWLOCK_INIT;
    bool held = false;
    std::vector<DrawItem> items;
    std::vector<int32_t> textItems;
    std::vector<CanvasLine> lines;
    std::wstring text;
};

SpareTables& Spare() {
    static SpareTables spare;
    return spare;
}

// A canvas whose tables exceed 64 MiB of capacity keeps them, and they are freed with it.
constexpr size_t kMaxSpareBytes = size_t(64) << 20;

// Exchanges a canvas's four tables with the spare set; the caller holds the lock.
void SwapWithSpare(SpareTables& s, std::vector<DrawItem>& items, std::vector<int32_t>& textItems,
                   std::vector<CanvasLine>& lines, std::wstring& text) {
    s.items.swap(items);
    s.textItems.swap(textItems);
    s.lines.swap(lines);
    s.text.swap(text);
}

} // namespace

// Swaps empty tables in under the lock; the old buffers are freed when the locals go out of scope,
// after the lock is released.
void ReleaseSpareCanvasTables() {
    SpareTables& s = Spare();
    std::vector<DrawItem> items;
    std::vector<int32_t> textItems;
    std::vector<CanvasLine> lines;
    std::wstring text;
    AcquireSRWLockExclusive(&s.lock);
    SwapWithSpare(s, items, textItems, lines, text);
    s.held = false;
    ReleaseSRWLockExclusive(&s.lock);
}

// Takes the set only when one is held; the canvas's empty tables are what go back into the spare.
void LayoutCanvas::TakeSpareTables() {
    SpareTables& s = Spare();
    AcquireSRWLockExclusive(&s.lock);
    if (s.held) {
        SwapWithSpare(s, items, textItems, lines, text);
        s.held = false;
    }
    ReleaseSRWLockExclusive(&s.lock);
}

// Clears contents but keeps capacity before offering the tables. If a set is already held, nothing
// is exchanged and these buffers are freed with the canvas.
void LayoutCanvas::GiveSpareTables() {
    const size_t bytes = items.capacity() * sizeof(DrawItem) + textItems.capacity() * sizeof(int32_t) +
                         lines.capacity() * sizeof(CanvasLine) + text.capacity() * sizeof(wchar_t);
    if (bytes > kMaxSpareBytes) return;
    items.clear();
    textItems.clear();
    lines.clear();
    text.clear();
    SpareTables& s = Spare();
    AcquireSRWLockExclusive(&s.lock);
    if (!s.held) {
        SwapWithSpare(s, items, textItems, lines, text);
        s.held = true;
    }
    ReleaseSRWLockExclusive(&s.lock);
}

// Each DC and font is counted in BookGdiObjects, and the counts are decremented as they are
// deleted.
LayoutCanvas::LayoutCanvas() {
    measureDc = CreateCompatibleDC(nullptr);
    if (measureDc) ++BookGdiObjects().dcs;
    TakeSpareTables();
}

// Clear deletes the fonts first, selecting them out of measureDc; the tables are offered next, and
// the DC is deleted last.
LayoutCanvas::~LayoutCanvas() {
    Clear();
    GiveSpareTables();
    if (measureDc) {
        DeleteDC(measureDc);
        --BookGdiObjects().dcs;
    }
}

void LayoutCanvas::Clear() {
    // Selecting the stock font first ensures no font being deleted is still selected; -1 forces
    // MeasureDc to select again.
    if (measureDc) SelectObject(measureDc, GetStockObject(SYSTEM_FONT));
    selectedFont = -1;
    for (FontEntry& f : fonts) {
        if (f.handle) {
            DeleteObject(f.handle);
            --BookGdiObjects().fonts;
        }
    }
    fonts.clear();
    // Width entries are keyed by font index, and indices are reused after a clear, so both go
    // together.
    widthCache.Clear();
    items.clear();
    literals.clear();
    pictures.clear();
    textItems.clear();
    lines.clear();
    text.clear();
    anchors.clear();
    width = height = 0;
    wordCount = 0;
}

// Slots: 0 body, 1 monospace, 2 icon, 3 right-to-left, which falls back to the body family.
void LayoutCanvas::SetFamilies(const BookLayoutParams& params) {
    families[0] = params.bodyFamily;
    families[1] = params.monoFamily;
    families[2] = params.iconFamily;
    families[3] = params.rtlFamily.empty() ? params.bodyFamily : params.rtlFamily;
}

// Returns the index of a matching font, found by a linear search over family, size, bold and
// italic, or else creates one. A negative lfHeight asks for a character height of size pixels. The
// family is masked to one of four slots, and the face name is cut to LF_FACESIZE - 1 so the zeroed
// struct keeps its terminator. If creation fails, the entry is still added with a null handle, and
// drawing and measuring use the stock system font for it.
int LayoutCanvas::GetFont(int family, int size, bool bold, bool italic) {
    for (size_t i = 0; i < fonts.size(); ++i) {
        const FontEntry& f = fonts[i];
        if (f.family == family && f.size == size && f.bold == bold && f.italic == italic) return static_cast<int>(i);
    }
    FontEntry entry;
    entry.family = family;
    entry.size = size;
    entry.bold = bold;
    entry.italic = italic;
    LOGFONTW lf = {};
    lf.lfHeight = -size;
    lf.lfWeight = bold ? 600 : 400;
    lf.lfItalic = italic ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    const std::wstring& face = families[family & 3];
    face.copy(lf.lfFaceName, std::min<size_t>(face.size(), LF_FACESIZE - 1));
    entry.handle = CreateFontIndirectW(&lf);
    if (entry.handle) {
        ++BookGdiObjects().fonts;
        // Measuring changes the font selected in measureDc, which is why selectedFont is reset
        // below.
        HGDIOBJ old = SelectObject(measureDc, entry.handle);
        TEXTMETRICW tm = {};
        if (GetTextMetricsW(measureDc, &tm)) {
            entry.ascent = tm.tmAscent;
            entry.descent = tm.tmDescent;
            entry.height = tm.tmHeight;
        }
        SelectObject(measureDc, old);
    }
    selectedFont = -1;
    fonts.push_back(entry);
    return static_cast<int>(fonts.size() - 1);
}

// Selects the font only when it differs from the last one; an out-of-range index leaves the
// current font selected.
HDC LayoutCanvas::MeasureDc(int font) {
    if (font != selectedFont && font >= 0 && static_cast<size_t>(font) < fonts.size()) {
        SelectObject(measureDc, fonts[font].handle ? static_cast<HGDIOBJ>(fonts[font].handle)
                                                   : GetStockObject(SYSTEM_FONT));
        selectedFont = font;
    }
    return measureDc;
}

// FNV-1a over the UTF-16 code units, seeded with the font index.
uint32_t TextWidthCache::Hash(int font, const wchar_t* chars, int count) {
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(font);
    for (int i = 0; i < count; ++i) h = (h ^ static_cast<uint16_t>(chars[i])) * 16777619u;
    return h;
}

// Linear probing in a power-of-two table, returning the matching slot or the first empty one. The
// loop ends because Add keeps the table at most half full; slots_ must not be empty.
size_t TextWidthCache::SlotOf(uint32_t hash, int font, const wchar_t* chars, int count) const {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    for (;;) {
        const Slot& s = slots_[i];
        if (s.count == 0) return i;
        if (s.hash == hash && s.count == count && s.font == font &&
            std::wmemcmp(chars_.data() + s.offset, chars, static_cast<size_t>(count)) == 0)
            return i;
        i = (i + 1) & mask;
    }
}

// -1 means not cached.
int TextWidthCache::Find(int font, const wchar_t* chars, int count) const {
    if (slots_.empty()) return -1;
    const Slot& s = slots_[SlotOf(Hash(font, chars, count), font, chars, count)];
    return s.count ? s.width : -1;
}

void TextWidthCache::Add(int font, const wchar_t* chars, int count, int width) {
    // The limits fit the slot's 16-bit count and font fields and its 32-bit offset; values outside
    // them are simply not cached.
    if (count <= 0 || count > 0xFFFF || font < 0 || font > 0x7FFF || chars_.size() > 0x7FFFFFFF) return;
    // Grows before the table would pass half full. For example, 1024 slots with 512 used gives 513
    // * 2 > 1024, so it doubles to 2048; the first add allocates 1024. Entries are reinserted from
    // their stored hashes, and their characters stay in chars_.
    if ((used_ + 1) * 2 > slots_.size()) {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(std::max<size_t>(1024, old.size() * 2), Slot{});
        const size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (!s.count) continue;
            size_t i = s.hash & mask;
            while (slots_[i].count) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }
    const uint32_t hash = Hash(font, chars, count);
    Slot& s = slots_[SlotOf(hash, font, chars, count)];
    // An existing entry keeps its first width.
    if (s.count) return;
    s.hash = hash;
    s.width = width;
    s.offset = static_cast<uint32_t>(chars_.size());
    s.count = static_cast<uint16_t>(count);
    s.font = static_cast<int16_t>(font);
    // All cached strings share one buffer, and each slot records its offset into it.
    chars_.append(chars, static_cast<size_t>(count));
    ++used_;
}

void TextWidthCache::Clear() {
    slots_.clear();
    chars_.clear();
    used_ = 0;
}

// Only strings of up to kCachedTextLength characters go through the cache; longer ones are
// measured every time.
int LayoutCanvas::TextWidth(int font, const wchar_t* chars, int count) {
    if (count <= 0) return 0;
    if (count <= kCachedTextLength) {
        const int cached = widthCache.Find(font, chars, count);
        if (cached >= 0) return cached;
    }
    SIZE size = {};
    GetTextExtentPoint32W(MeasureDc(font), chars, count, &size);
    if (count <= kCachedTextLength) widthCache.Add(font, chars, count, size.cx);
    return size.cx;
}

// Returns how many characters fit within maxExtent and, through extent, their width. Prefixes of
// 64 characters, then doubling, are measured until one does not fully fit or the whole text is
// measured. For example, count 200 tries 64, then 128, then 200, since 200 - 128 < 128.
int LayoutCanvas::FitCount(int font, const wchar_t* chars, int count, int maxExtent, int* extent) {
    if (extent) *extent = 0;
    if (count <= 0) return 0;
    // Not even the first character fits (a word in a column narrower than a letter): its cached
    // width, the first of the extents, says so without measuring the text.
    if ((chars[0] < 0xD800 || chars[0] > 0xDFFF) && TextWidth(font, chars, 1) > maxExtent) return 0;
    HDC dc = MeasureDc(font);
    std::vector<INT>& dx = extents_;
    int n = std::min(count, 64);
    for (;;) {
        dx.assign(n, 0);
        INT fit = 0;
        SIZE size = {};
        if (!GetTextExtentExPointW(dc, chars, n, maxExtent, &fit, dx.data(), &size)) return 0;
        fit = std::clamp<INT>(fit, 0, n);
        // Within a prefix the cumulative extents are those of the whole text, so a fit shorter
        // than the prefix is the fit of the whole text.
        if (fit < n || n == count) {
            if (extent) *extent = fit > 0 ? dx[fit - 1] : 0;
            return fit;
        }
        n = count - n < n ? count : n * 2;
    }
}

// Literal items index into literals, not text; an item out of range yields an empty view.
std::wstring_view LayoutCanvas::Literal(const DrawItem& item) const {
    if (item.kind != ItemLiteral || item.firstChar < 0 || item.count <= 0 ||
        static_cast<size_t>(item.firstChar) + item.count > literals.size())
        return {};
    return std::wstring_view(literals).substr(item.firstChar, item.count);
}

// Returns a static empty pointer for a non-picture item or a bad index, so callers can test the
// result.
const std::shared_ptr<Picture>& LayoutCanvas::PictureOf(const DrawItem& item) const {
    static const std::shared_ptr<Picture> none;
    if (item.kind != ItemPicture || item.firstChar < 0 || static_cast<size_t>(item.firstChar) >= pictures.size())
        return none;
    return pictures[item.firstChar];
}

// Offsets stay valid because literals only grows until Clear.
void LayoutCanvas::SetLiteral(DrawItem& item, std::wstring_view literal) {
    item.kind = ItemLiteral;
    item.firstChar = static_cast<int32_t>(literals.size());
    item.count = static_cast<int32_t>(literal.size());
    literals.append(literal);
}

// firstChar indexes pictures, and count stays 0 so the item covers no characters.
void LayoutCanvas::SetPicture(DrawItem& item, std::shared_ptr<Picture> picture) {
    item.kind = ItemPicture;
    item.count = 0;
    // A picture shown several times in a row (a repeated ornament) is stored once.
    if (pictures.empty() || pictures.back() != picture) pictures.push_back(std::move(picture));
    item.firstChar = static_cast<int32_t>(pictures.size() - 1);
}

// Width of the item's first n characters, clamped to its count; it goes through TextWidth, so
// short prefixes are cached.
int LayoutCanvas::ItemPrefixWidth(const DrawItem& item, int n) {
    if (n <= 0) return 0;
    n = std::min(n, item.count);
    if (item.firstChar < 0 || static_cast<size_t>(item.firstChar) + n > text.size()) return 0;
    return TextWidth(item.font, text.data() + item.firstChar, n);
}

// Turns cumulative extents into per-character advances by subtracting from the end backwards, so
// each step reads an unmodified predecessor. For example, 7, 15, 22 become 7, 8, 7. The pointer
// refers to extents_ and is valid only until the next Advances or FitCount call.
const INT* LayoutCanvas::Advances(int font, const wchar_t* chars, int count) {
    std::vector<INT>& dx = extents_;
    dx.assign(static_cast<size_t>(std::max(count, 0)), 0);
    SIZE size = {};
    // Without a fit count every extent is filled in.
    if (count <= 0 || !GetTextExtentExPointW(MeasureDc(font), chars, count, 0, nullptr, dx.data(), &size))
        return nullptr;
    for (int i = count - 1; i > 0; --i) dx[i] -= dx[i - 1];
    return dx.data();
}

// The first pass paints selection, fills, boxes, pictures and check boxes; the second draws text
// and lines over them, so a selection never covers glyphs.
void LayoutCanvas::Paint(HDC hdc, int dx, int dy, const RECT& clip, int selA, int selB, int hoveredLink,
                         COLORREF selectionColour) {
    SetBkMode(hdc, TRANSPARENT);
    const int lo = std::min(selA, selB), hi = std::max(selA, selB);
    for (DrawItem& it : items) {
        if (!Visible(it, dx, dy, clip)) continue;
        RECT r = {it.left + dx, it.top + dy, it.right + dx, it.bottom + dy};
        switch (it.kind) {
        case ItemText:
            // Highlights the overlap of selection and run. For example, a run at 100 with count 10
            // and a selection of 105 to 120 gives a = 5 and b = 10. The highlight is at least 1 px
            // wide.
            if (lo < hi && it.firstChar < hi && it.firstChar + it.count > lo) {
                const int a = std::max(lo, it.firstChar) - it.firstChar;
                const int b = std::min(it.firstChar + it.count, hi) - it.firstChar;
                const int xa = it.rtl ? it.right - ItemPrefixWidth(it, a) : it.left + ItemPrefixWidth(it, a);
                const int xb = it.rtl ? it.right - ItemPrefixWidth(it, b) : it.left + ItemPrefixWidth(it, b);
                const int l = std::min(xa, xb), rr = std::max(std::max(xa, xb), l + 1);
                FillColour(hdc, l + dx, r.top, rr + dx, r.bottom, selectionColour);
            }
            break;
        case ItemFill:
            if (it.left < it.right) FillColour(hdc, r.left, r.top, r.right, r.bottom, it.colour);
            break;
        case ItemRoundBox:
            FillRoundRect(hdc, r, it.radius, it.colour, it.colour2);
            break;
        case ItemPicture:
            if (const std::shared_ptr<Picture>& picture = PictureOf(it))
                picture->Draw(hdc, r.left, r.top, it.right - it.left, it.bottom - it.top);
            break;
        // The mark is black on a fill with luminance above 0.5, and white otherwise.
        case ItemCheckBox:
            if (it.checked) {
                FillRoundRect(hdc, r, it.radius, it.colour2, it.colour2);
                const double lum =
                    (0.299 * GetRValue(it.colour2) + 0.587 * GetGValue(it.colour2) + 0.114 * GetBValue(it.colour2)) /
                    255.0;
                HFONT font = it.font >= 0 && static_cast<size_t>(it.font) < fonts.size() ? fonts[it.font].handle
                                                                                        : nullptr;
                DrawCenteredText(hdc, 0xE73E, r, lum > 0.5 ? RGB(0, 0, 0) : RGB(255, 255, 255), font);
            } else {
                FillRoundRect(hdc, r, it.radius, it.colour3, it.colour);
            }
            break;
        default:
            break;
        }
    }

    // Baseline alignment makes y the item's baseline; the alignment and the first font replaced
    // are restored at the end.
    const UINT oldAlign = SetTextAlign(hdc, TA_BASELINE);
    HGDIOBJ oldFont = nullptr;
    bool fontChanged = false;
    for (const DrawItem& it : items) {
        if ((it.kind != ItemText && it.kind != ItemLiteral) || !Visible(it, dx, dy, clip)) continue;
        if (it.font < 0 || static_cast<size_t>(it.font) >= fonts.size()) continue;
        const FontEntry& f = fonts[it.font];
        HGDIOBJ previous = SelectObject(hdc, f.handle ? static_cast<HGDIOBJ>(f.handle) : GetStockObject(SYSTEM_FONT));
        if (!fontChanged) oldFont = previous, fontChanged = true;
        SetTextColor(hdc, it.colour);
        const int x = it.left + dx, y = it.baseline + dy;
        if (it.kind == ItemLiteral) {
            const std::wstring_view literal = Literal(it);
            ExtTextOutW(hdc, x, y, 0, nullptr, literal.data(), static_cast<UINT>(literal.size()), nullptr);
        } else if (it.firstChar >= 0 && static_cast<size_t>(it.firstChar) + it.count <= text.size()) {
            // Text runs are drawn at their measured advances. Right-to-left ones are left to
            // ExtTextOutW: the order in which it applies advances to a string it reorders is not
            // the same on every system.
            const wchar_t* chars = text.data() + it.firstChar;
            ExtTextOutW(hdc, x, y, it.rtl ? ETO_RTLREADING : 0, nullptr, chars, static_cast<UINT>(it.count),
                        it.rtl ? nullptr : Advances(it.font, chars, it.count));
        }
        // Line thickness is a sixteenth of the font size, at least 1 px: a 32 px font gives 2.
        const int t = std::max(1, f.size / 16);
        const bool hovered =
            hoveredLink != -1 && it.link == hoveredLink && (it.link >= 0 || it.kind == ItemText);
        // Bit 1, or hovering over the item's link, draws a line a third of the descent below the
        // baseline. Bit 2 draws one 0.3 of the ascent above it.
        if ((it.decoration & 1) || hovered)
            FillColour(hdc, x, y + std::max(1, f.descent / 3), it.right + dx, y + std::max(1, f.descent / 3) + t,
                       it.colour);
        if (it.decoration & 2) {
            const int top = y - static_cast<int>(0.3 * f.ascent);
            FillColour(hdc, x, top, it.right + dx, top + t, it.colour);
        }
    }
    if (fontChanged) SelectObject(hdc, oldFont);
    SetTextAlign(hdc, oldAlign);
}

// Picks the line nearest the point, ranking row distance above column distance, and stops at an
// exact hit. An empty canvas gives 0.
int LayoutCanvas::CharAtPoint(int x, int y) {
    if (lines.empty()) return 0;
    size_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < lines.size(); ++i) {
        const CanvasLine& l = lines[i];
        const int64_t d = HitDistance(SpanDistance(y, l.top, l.bottom, false), SpanDistance(x, l.left, l.right, true));
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return CharInLine(lines[best], x);
}

// Left of the first run or right of the last gives that line's edge character, respecting
// direction. In a gap between runs it gives the left run's logical end, or its start when that run
// is right-to-left. Inside a run, the nearest character boundary wins. For example, with extents
// 8, 16, 24 and c = 13, j is 1, and 16 - 13 < 13 - 8, so firstChar + 2 is returned.
int LayoutCanvas::CharInLine(const CanvasLine& line, int x) {
    if (line.textCount <= 0) return line.firstChar;
    auto itemAt = [&](int k) -> const DrawItem& { return items[textItems[line.firstText + k]]; };
    auto endOf = [](const DrawItem& it) { return it.firstChar + it.count; };
    const DrawItem& first = itemAt(0);
    if (x <= first.left) return first.rtl ? endOf(first) : first.firstChar;
    const DrawItem& last = itemAt(line.textCount - 1);
    if (x >= last.right) return last.rtl ? last.firstChar : endOf(last);
    int k = 0;
    while (x >= itemAt(k).right && k + 1 < line.textCount) {
        const DrawItem& it = itemAt(k);
        if (x < itemAt(k + 1).left) return it.rtl ? it.firstChar : endOf(it);
        ++k;
    }
    const DrawItem& it = itemAt(k);
    const int c = it.rtl ? it.right - x : x - it.left;
    if (c <= 0 || it.count <= 0) return it.firstChar;
    if (it.firstChar < 0 || static_cast<size_t>(it.firstChar) + it.count > text.size()) return it.firstChar;
    std::vector<INT> dx(it.count, 0);
    SIZE size = {};
    GetTextExtentExPointW(MeasureDc(it.font), text.data() + it.firstChar, it.count, 0, nullptr, dx.data(), &size);
    for (int j = 0; j < it.count; ++j) {
        if (dx[j] > c) {
            const int previous = j > 0 ? dx[j - 1] : 0;
            return it.firstChar + j + (dx[j] - c < c - previous ? 1 : 0);
        }
    }
    return endOf(it);
}

// Returns the first linked item containing the point, with right and bottom exclusive, or -1.
int LayoutCanvas::LinkAtPoint(int x, int y) const {
    for (const DrawItem& it : items) {
        if (it.kind != ItemText && it.kind != ItemLiteral && it.kind != ItemPicture) continue;
        if (it.link != -1 && x >= it.left && x < it.right && y >= it.top && y < it.bottom) return it.link;
    }
    return -1;
}

// Clamps the range to the text and writes each newline as a CR LF pair.
std::wstring LayoutCanvas::TextRange(int a, int b) const {
    const int lo = std::max(0, std::min(a, b));
    const int hi = std::min<int64_t>(std::max(a, b), static_cast<int64_t>(text.size()));
    std::wstring out;
    for (int i = lo; i < hi; ++i) {
        if (text[i] == L'\n') out.push_back(L'\r');
        out.push_back(text[i]);
    }
    return out;
}

// A non-word character is a word of its own. At the text's end, only the backward scan can move.
void LayoutCanvas::WordAt(int pos, int& start, int& end) const {
    const int length = static_cast<int>(text.size());
    const int p = std::clamp(pos, 0, length);
    if (p < length && !IsWordChar(text[p])) {
        start = p;
        end = p + 1;
        return;
    }
    start = end = p;
    while (start > 0 && IsWordChar(text[start - 1])) --start;
    while (end < length && IsWordChar(text[end])) ++end;
}

// A line with no text runs gives lo INT32_MAX and hi INT32_MIN; callers skip such lines.
void LayoutCanvas::LineRange(const CanvasLine& line, int& lo, int& hi) const {
    lo = INT32_MAX;
    hi = INT32_MIN;
    for (int k = 0; k < line.textCount; ++k) {
        const DrawItem& it = items[textItems[line.firstText + k]];
        lo = std::min(lo, it.firstChar);
        hi = std::max(hi, it.firstChar + it.count);
    }
}

// At a boundary shared by two lines, endAffinity picks the line ending there; otherwise the line
// containing pos wins. For example, with pos 50, one line ending at 50 and the next starting at
// 50, the choice is the first line with endAffinity and the second without. Returns -1 when no
// line has text.
int LayoutCanvas::LineOfChar(int pos, bool endAffinity) const {
    int containing = -1, ending = -1, nearest = -1;
    int64_t nearestDistance = INT64_MAX;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].textCount <= 0) continue;
        int lo = 0, hi = 0;
        LineRange(lines[i], lo, hi);
        if (containing < 0 && lo <= pos && pos < hi) containing = static_cast<int>(i);
        if (ending < 0 && hi == pos) ending = static_cast<int>(i);
        const int64_t d = pos < lo ? int64_t(lo) - pos : (pos > hi ? int64_t(pos) - hi : 0);
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = static_cast<int>(i);
        }
    }
    if (endAffinity && ending >= 0) return ending;
    if (containing >= 0) return containing;
    if (ending >= 0) return ending;
    return nearest;
}

// Returns a 1 px wide caret rectangle. It uses the run containing pos, else one ending at pos (the
// last such run under endAffinity), else the first run after pos; with no line at all it returns
// 0,0,1,1.
RECT LayoutCanvas::CaretRect(int pos, bool endAffinity) {
    const int index = LineOfChar(pos, endAffinity);
    if (index < 0) return RECT{0, 0, 1, 1};
    const CanvasLine& line = lines[index];
    const DrawItem* chosen = nullptr;
    for (int k = 0; k < line.textCount && !chosen; ++k) {
        const DrawItem& it = items[textItems[line.firstText + k]];
        if (it.firstChar <= pos && pos < it.firstChar + it.count) chosen = &it;
    }
    if (!chosen) {
        for (int k = 0; k < line.textCount; ++k) {
            const DrawItem& it = items[textItems[line.firstText + k]];
            if (it.firstChar + it.count == pos && (!chosen || endAffinity)) chosen = &it;
        }
    }
    if (!chosen) {
        for (int k = 0; k < line.textCount && !chosen; ++k) {
            const DrawItem& it = items[textItems[line.firstText + k]];
            if (it.firstChar > pos) chosen = &it;
        }
    }
    int x = line.left;
    if (chosen) {
        const int n = std::max(0, std::min(pos - chosen->firstChar, chosen->count));
        const int w = ItemPrefixWidth(*chosen, n);
        x = chosen->rtl ? chosen->right - w : chosen->left + w;
    }
    return RECT{x, line.top, x + 1, line.bottom};
}

// Candidate lines must start at or below the middle of the current line when moving down, or end
// at or above it when moving up. For example, a line from 100 to 120 accepts only tops from 110
// down. The nearest candidate by rows, then by distance to caretX, wins. Returns -1 at the first
// or last line, leaving newEndAffinity unset.
int LayoutCanvas::MoveCaretVertically(int pos, bool endAffinity, int direction, int caretX, bool& newEndAffinity) {
    const int index = LineOfChar(pos, endAffinity);
    if (index < 0) return -1;
    const CanvasLine current = lines[index];
    const int half = std::max(1, current.bottom - current.top) / 2;
    int best = -1;
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < lines.size(); ++i) {
        const CanvasLine& l = lines[i];
        if (l.textCount <= 0) continue;
        int64_t dy = 0;
        if (direction > 0) {
            if (l.top < current.top + half || l.top < current.bottom - half) continue;
            dy = int64_t(l.top) - current.top;
        } else {
            if (l.bottom > current.bottom - half || l.bottom > current.top + half) continue;
            dy = int64_t(current.top) - l.top;
        }
        const int64_t d = HitDistance(dy, SpanDistance(caretX, l.left, l.right, true));
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    if (best < 0) return -1;
    int lo = 0, hi = 0;
    LineRange(lines[best], lo, hi);
    const int p = std::clamp(CharInLine(lines[best], caretX), lo, hi);
    // Landing on a non-empty line's end keeps the caret on that line rather than at the next
    // line's start.
    newEndAffinity = p == hi && hi > lo;
    return p;
}
