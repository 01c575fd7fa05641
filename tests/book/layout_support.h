// Building chapters and layout parameters for the layout tests, and GDI measurements in the
// same fonts as the layout asks for.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "book/layout.h"
#include "book/model.h"

namespace layouttest {

// The body and monospace families that Params hands to the layout and that Gdi defaults to. Widths
// measured here are therefore in the same faces the layout uses.
inline const wchar_t* kBody = L"DejaVu Sans";
inline const wchar_t* kMono = L"DejaVu Sans Mono";

// 12 pt at 96 dpi (16 px), a 600 px column, and a distinct colour per role.
inline BookLayoutParams Params(int column = 600) {
    // Every colour role gets its own near-black value: the role's number in each channel, and in
    // red only for the alerts. A test can then tell an item's role by its colour, for example
    // RGB(2, 2, 2) for muted text or RGB(7, 7, 7) for grid and border lines.
    BookLayoutParams p;
    p.background = RGB(255, 255, 255);
    p.text = RGB(1, 1, 1);
    p.muted = RGB(2, 2, 2);
    p.link = RGB(3, 3, 3);
    p.codeBackground = RGB(4, 4, 4);
    p.codeText = RGB(5, 5, 5);
    p.inlineCode = RGB(6, 6, 6);
    p.border = RGB(7, 7, 7);
    p.tableHeader = RGB(8, 8, 8);
    p.quoteBar = RGB(9, 9, 9);
    p.tableStripe = RGB(10, 10, 10);
    p.markBackground = RGB(11, 11, 11);
    p.token14 = RGB(14, 14, 14);
    p.alert1 = RGB(21, 0, 0);
    p.alert2 = RGB(22, 0, 0);
    p.alert3 = RGB(23, 0, 0);
    p.alert4 = RGB(24, 0, 0);
    p.alert5 = RGB(25, 0, 0);
    p.basePx = 16.0;
    p.dpiScale = 1.0;
    p.columnWidth = column;
    p.bodyFamily = kBody;
    p.monoFamily = kMono;
    p.iconFamily = kBody;
    p.rtlFamily = kBody;
    return p;
}

// A text span. Style 0 and link -1 are the defaults for plain, unlinked text.
inline Span T(const std::wstring& text, int style = 0, int link = -1) {
    Span s;
    s.text = text;
    s.style = style;
    s.link = link;
    return s;
}

// A span of kind SpanLineBreak with no text, for a forced line break inside a paragraph.
inline Span Break() {
    Span s;
    s.kind = SpanLineBreak;
    return s;
}

// A block with only its kind set. Children, spans and the other fields keep Block's defaults.
inline Block Make(uint8_t kind) {
    Block b;
    b.kind = kind;
    return b;
}

// The kind is left at Block's default, which these tests use as a paragraph. The overload below
// wraps a single plain span.
inline Block P(std::vector<Span> spans) {
    Block b;
    b.spans = std::move(spans);
    return b;
}
inline Block P(const std::wstring& text) { return P(std::vector<Span>{T(text)}); }

// The level is cast to uint8_t without clamping, so callers can pass levels such as 0 or 9 to test
// how the layout treats them.
inline Block Heading(int level, const std::wstring& text) {
    Block b = P(text);
    b.kind = BlockHeading;
    b.level = static_cast<uint8_t>(level);
    return b;
}

// A code block holding its raw code and optional language name. It has no spans.
inline Block Code(const std::wstring& code, const std::wstring& language = L"") {
    Block b = Make(BlockCode);
    b.code = code;
    b.language = language;
    return b;
}

// Both blocks are taken by value and the parent is returned, so calls nest to build trees such as
// With(Make(BlockListItem), P(L"item")).
inline Block With(Block parent, Block child) {
    parent.children.push_back(std::move(child));
    return parent;
}

// Appends a top-level block to the chapter's root, in reading order.
inline void Add(BookChapter& c, Block b) { c.root.children.push_back(std::move(b)); }

// Width and metrics of a text in a font made as the canvas makes it.
struct Gdi {
    // A memory DC compatible with the screen, used only for measuring text. It is owned by this
    // object and deleted in the destructor.
    HDC dc = CreateCompatibleDC(nullptr);
    ~Gdi() { DeleteDC(dc); }
    template <class F>
    void With(const wchar_t* face, int size, bool bold, bool italic, F&& f) {
        LOGFONTW lf = {};
        lf.lfHeight = -size;
        lf.lfWeight = bold ? 600 : 400;
        lf.lfItalic = italic;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = CLEARTYPE_QUALITY;
        lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        f(dc);
        SelectObject(dc, old);
        DeleteObject(font);
    }
    // Measures the whole string in one GetTextExtentPoint32W call, so the width is that of the run
    // as GDI measures it, not a sum of single characters.
    int Width(const std::wstring& s, int size = 16, const wchar_t* face = kBody, bool bold = false) {
        SIZE sz = {};
        With(face, size, bold, false,
             [&](HDC d) { GetTextExtentPoint32W(d, s.c_str(), static_cast<int>(s.size()), &sz); });
        return sz.cx;
    }
    // Text metrics (ascent, descent and the like) of the same face, size and weight, through the
    // same font creation as Width.
    TEXTMETRICW Metrics(int size = 16, const wchar_t* face = kBody, bool bold = false) {
        TEXTMETRICW tm = {};
        With(face, size, bold, false, [&](HDC d) { GetTextMetricsW(d, &tm); });
        return tm;
    }
};

// The text items of one canvas line, in their stored order.
inline std::vector<const DrawItem*> LineTexts(const LayoutCanvas& c, size_t line) {
    std::vector<const DrawItem*> out;
    const CanvasLine& l = c.lines.at(line);
    for (int k = 0; k < l.textCount; ++k) out.push_back(&c.items[c.textItems[l.firstText + k]]);
    return out;
}

// Pointers to all items of one kind, in the canvas's item order. They stay valid only while the
// canvas is not laid out again.
inline std::vector<const DrawItem*> ItemsOf(const LayoutCanvas& c, uint8_t kind) {
    std::vector<const DrawItem*> out;
    for (const DrawItem& it : c.items)
        if (it.kind == kind) out.push_back(&it);
    return out;
}

} // namespace layouttest
