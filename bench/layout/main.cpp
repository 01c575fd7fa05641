// bench_layout PANGO_TEXT: lays out a generated book of 20 chapters of about 1 MB each (every
// block kind, links, right-to-left text, pictures) with the book view's parameters at 1000 x 700,
// 12 pt, 96 dpi, and prints
//   layout MB ours_ms floor_ms ratio       floor: every word measured once, same fonts and process
//   pango-ours KB ms                       the paragraphs written to PANGO_TEXT (UTF-8), laid out alone
//   layout-scaling CASE t1_ms t2_ms ratio  at n and 2n
// bench_layout --digest prints a digest of every chapter's canvas (plain and justified) instead, so that
// a change meant only to speed the engine up can show that its results stay the same.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>
#include <string>
#include <vector>

#include "book/layout.h"
#include "book/picture.h"
#include "markup/textutil.h"
#include "settings/theme.h"
#include "shell/viewer.h"
#include "tests/comic/builders.h"

namespace {

// Seconds from the performance counter; the counter's frequency is read once, on the first call,
// and kept in the static.
double Now() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

// Runs work `runs` times and returns the fastest run in milliseconds, so one slow run caused by
// other load on the machine does not count; with runs of zero or less it returns 1e33.
double BestMs(int runs, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double t0 = Now();
        work();
        best = std::min(best, Now() - t0);
    }
    return best * 1000.0;
}

// A deterministic word source.
struct Words {
    // The fixed seed makes every run generate the same words, so timings compare like with like
    // and the --digest output depends only on the layout engine.
    uint32_t state = 12345;
    uint32_t Next() {
        // A linear congruential step; Next drops the low 8 bits, whose period in such a generator
        // is short.
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
    std::wstring Word() {
        static const wchar_t* latin[] = {L"the",     L"layout",  L"engine", L"reflows", L"every",  L"chapter",
                                         L"into",    L"one",     L"column", L"with",    L"words",  L"measured",
                                         L"through", L"GDI",     L"and",    L"cached",  L"widths", L"justified",
                                         L"lines",   L"between", L"quiet",  L"margins", L"of",     L"a",
                                         L"book",    L"reader's", L"long",  L"evening"};
        static const wchar_t* hebrew[] = {L"\u05E9\u05DC\u05D5\u05DD", L"\u05E2\u05D5\u05DC\u05DD",
                                          L"\u05E1\u05E4\u05E8"};
        const uint32_t r = Next();
        // About one word in 97 comes from the right-to-left list, so paragraphs mix directions; r
        // is a multiple of 97 here, but r % 3 still picks any of the three.
        if (r % 97 == 0) return hebrew[r % 3];
        return latin[r % (sizeof latin / sizeof *latin)];
    }
    std::wstring Sentence(int n) {
        std::wstring s;
        for (int i = 0; i < n; ++i) {
            if (i) s.push_back(L' ');
            s += Word();
        }
        return s;
    }
};

Span Text(const std::wstring& t, int style = 0, int link = -1) {
    Span s;
    s.text = t;
    s.style = style;
    s.link = link;
    return s;
}

Block Kind(uint8_t kind) {
    Block b;
    b.kind = kind;
    return b;
}

// Six spans of 8 to 19 words, each ending in a space; bold is tested before italic and code, so a
// number divisible by both 11 and 13 is bold. About one span in 19 carries a link whose index
// cycles through 0..49.
Block Paragraph(Words& w, int& links) {
    Block p;
    for (int k = 0; k < 6; ++k) {
        const uint32_t r = w.Next();
        int style = 0;
        if (r % 11 == 0) style = StyleBold;
        else if (r % 13 == 0) style = StyleItalic;
        else if (r % 17 == 0) style = StyleCode;
        p.spans.push_back(Text(w.Sentence(8 + r % 12) + L" ", style, r % 19 == 0 ? links++ % 50 : -1));
    }
    return p;
}

// One chapter of about `bytes` bytes of text (UTF-16 units x 2) with every block kind.
BookChapter MakeChapter(Words& w, size_t bytes, const SharedBytes& png, std::wstring* paragraphs) {
    BookChapter ch;
    // Fifty link targets, so that every index 0..49 handed out by Paragraph refers to an existing
    // entry.
    for (int i = 0; i < 50; ++i) ch.links.push_back(L"\x01" L"3#a" + std::to_wstring(i));
    int links = 0;
    size_t units = 0;
    int index = 0;
    // Blocks are added until the flattened text reaches `bytes`; the test runs before each block,
    // so the chapter ends after the block that crosses the mark. For 1 << 20 that means at least
    // 524288 UTF-16 units.
    while (units * 2 < bytes) {
        // Picks cycle through the 14 cases in order. index has already been incremented, so the
        // index % 3, index % 2 and index % 4 tests below see the next index rather than the
        // current pick.
        const int pick = index++ % 14;
        Block b;
        switch (pick) {
        case 0: b = Kind(BlockHeading); b.level = 2; b.spans.push_back(Text(w.Sentence(5))); break;
        case 1: case 2: case 3: case 4:
            b = Paragraph(w, links);
            // Only the plain paragraphs of picks 1 to 4 go to the pango text, one line per
            // paragraph, with their spans joined.
            if (paragraphs) {
                for (const Span& s : b.spans) *paragraphs += s.text;
                *paragraphs += L"\n";
            }
            break;
        case 5: b = Kind(BlockCode); b.language = L"cpp";
            for (int k = 0; k < 12; ++k) b.code += L"    int value" + std::to_wstring(k) + L" = compute(\"" + w.Word() + L"\", " + std::to_wstring(k) + L"); // " + w.Sentence(4) + L"\n";
            break;
        case 6: b = Kind(BlockQuote); b.children.push_back(Paragraph(w, links)); b.level = index % 3 == 0 ? 1 : 0; break;
        case 7: {
            b = Kind(BlockList);
            b.ordered = index % 2 == 0;
            for (int k = 0; k < 5; ++k) {
                Block item = Kind(BlockListItem);
                item.children.push_back(Paragraph(w, links));
                // The third item of each list also holds a nested list with one checked item, so
                // list nesting and check boxes are both laid out.
                if (k == 2) {
                    Block inner = Kind(BlockList);
                    Block innerItem = Kind(BlockListItem);
                    innerItem.check = 1;
                    innerItem.children.push_back(Paragraph(w, links));
                    inner.children.push_back(std::move(innerItem));
                    item.children.push_back(std::move(inner));
                }
                b.children.push_back(std::move(item));
            }
            break;
        }
        case 8: {
            b = Kind(BlockTable);
            for (int r = 0; r < 8; ++r) {
                Block row = Kind(BlockTableRow);
                for (int c = 0; c < 4; ++c) {
                    Block cell = Kind(BlockTableCell);
                    // Only the first of the eight rows holds header cells.
                    cell.headerCell = r == 0;
                    Block p;
                    p.spans.push_back(Text(w.Sentence(1 + w.Next() % 6)));
                    cell.children.push_back(std::move(p));
                    row.children.push_back(std::move(cell));
                }
                b.children.push_back(std::move(row));
            }
            break;
        }
        case 9: b = Kind(BlockRule); break;
        case 10: {
            b = Kind(BlockDetails);
            b.index = index % 4;
            b.spans.push_back(Text(w.Sentence(3)));
            b.children.push_back(Paragraph(w, links));
            break;
        }
        case 11: {
            b = Paragraph(w, links);
            Span pic;
            pic.kind = SpanImage;
            pic.image = png;
            pic.text = L"figure";
            // The picture goes between the second and third of the paragraph's six spans, so it
            // sits inside running text.
            b.spans.insert(b.spans.begin() + 2, pic);
            break;
        }
        case 12: {
            // The block kind is left at its default; the right-to-left text wraps a left-to-right
            // sentence, giving mixed-direction runs in one span.
            b.spans.push_back(Text(L"\u05D6\u05D4 \u05E4\u05E8\u05E7 \u05D1\u05E2\u05D1\u05E8\u05D9\u05EA " +
                                   w.Sentence(3) + L" \u05D5\u05E2\u05D5\u05D3 \u05DE\u05D9\u05DC\u05D9\u05DD"));
            break;
        }
        default: b = Kind(BlockSmall); b.spans.push_back(Text(w.Sentence(10))); break;
        }
        // The size counted is the block's flattened text, the same measure main uses for the MB
        // figure.
        std::wstring flat;
        FlattenBlockText(b, flat);
        units += flat.size();
        ch.root.children.push_back(std::move(b));
    }
    return ch;
}

// Every word of the chapter's text measured once, uncached, in the body font.
double FloorMs(const std::vector<BookChapter>& chapters, const BookLayoutParams& params) {
    std::vector<std::wstring> texts;
    for (const BookChapter& ch : chapters) {
        std::wstring t;
        FlattenBlockText(ch.root, t);
        texts.push_back(std::move(t));
    }
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf = {};
    // A negative height asks GDI for that character height in pixels rather than cell height.
    lf.lfHeight = -static_cast<int>(params.basePx + 0.5);
    lf.lfWeight = 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lstrcpynW(lf.lfFaceName, params.bodyFamily.c_str(), LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    long long sink = 0;
    const double ms = BestMs(3, [&] {
        for (const std::wstring& t : texts) {
            size_t i = 0;
            while (i < t.size()) {
                while (i < t.size() && (t[i] == L' ' || t[i] == L'\n')) ++i;
                size_t j = i;
                while (j < t.size() && t[j] != L' ' && t[j] != L'\n') ++j;
                if (j > i) {
                    SIZE sz = {};
                    GetTextExtentPoint32W(dc, t.data() + i, static_cast<int>(j - i), &sz);
                    sink += sz.cx;
                }
                i = j;
            }
        }
    });
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return sink >= 0 ? ms : ms;
}

// Each run builds a fresh canvas, so the time covers the whole LayoutDocument on an empty canvas.
double LayoutMs(const BookChapter& ch, const BookLayoutParams& params, int runs = 3) {
    return BestMs(runs, [&] {
        LayoutCanvas canvas;
        LayoutDocument(canvas, ch, params);
    });
}

// Lays out the case at n and at 2n and prints t2 / t1; about 2 means time grows in step with size,
// and clearly more points to superlinear cost. The denominator is held at 1e-3 ms or more so that
// a very fast first case cannot divide by zero.
void Scaling(const char* name, const std::function<BookChapter(int)>& make, int n, const BookLayoutParams& params) {
    BookChapter a = make(n), b = make(2 * n);
    // The two sizes take turns, so a burst of the machine's other load falls on both alike.
    double t1 = 1e30, t2 = 1e30;
    for (int i = 0; i < 7; ++i) {
        t1 = std::min(t1, LayoutMs(a, params, 1));
        t2 = std::min(t2, LayoutMs(b, params, 1));
    }
    std::printf("layout-scaling %s %.1f %.1f %.2f\n", name, t1, t2, t2 / std::max(t1, 1e-3));
}

// Wraps inner in a block of `kind`, inside an item of itemKind when that is nonzero, otherwise as
// a direct child.
Block Nest(Block inner, uint8_t kind, uint8_t itemKind) {
    Block outer = Kind(kind);
    if (itemKind) {
        Block item = Kind(itemKind);
        item.children.push_back(std::move(inner));
        outer.children.push_back(std::move(item));
    } else {
        outer.children.push_back(std::move(inner));
    }
    return outer;
}

// A one-row table whose first cell holds content and whose second holds a fixed word, so applying
// it n times gives tables nested n deep.
Block OneCellTable(Block content) {
    Block cell = Kind(BlockTableCell);
    cell.children.push_back(std::move(content));
    Block other = Kind(BlockTableCell);
    Block p;
    p.spans.push_back(Text(L"cell"));
    other.children.push_back(std::move(p));
    Block row = Kind(BlockTableRow);
    row.children.push_back(std::move(cell));
    row.children.push_back(std::move(other));
    Block table = Kind(BlockTable);
    table.children.push_back(std::move(row));
    return table;
}

// FNV-1a digest of a canvas: lines, items with what they draw, anchors and text.
struct Digest {
    // FNV-1a over bytes, with the 64-bit offset basis and prime.
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // Every value is widened to 64 bits before hashing, so the digest does not depend on the width
    // of each field.
    void Int(int64_t v) { Bytes(&v, sizeof v); }
    // The length goes in before the characters, so two strings hashed one after the other cannot
    // give the same bytes as a different split of the same characters.
    void Text(std::wstring_view s) {
        Int(static_cast<int64_t>(s.size()));
        Bytes(s.data(), s.size() * sizeof(wchar_t));
    }
};

// Hashes the canvas in a fixed order: size and word count, fonts, lines, text item indices, draw
// items, anchors, then the text. Any change in position, font or order changes the result.
void DigestCanvas(Digest& d, const LayoutCanvas& c) {
    for (int64_t v : {int64_t(c.width), int64_t(c.height), static_cast<int64_t>(c.wordCount)}) d.Int(v);
    for (const FontEntry& f : c.fonts)
        for (int64_t v : {f.family, f.size, int32_t(f.bold), int32_t(f.italic)}) d.Int(v);
    for (const CanvasLine& l : c.lines)
        for (int64_t v : {l.top, l.bottom, l.left, l.right, l.baseline, l.firstText, l.textCount, l.firstChar})
            d.Int(v);
    for (int32_t t : c.textItems) d.Int(t);
    for (const DrawItem& it : c.items) {
        for (int64_t v : {int32_t(it.kind), it.left, it.top, it.right, it.bottom, int32_t(it.colour), it.link})
            d.Int(v);
        // Fields that only some kinds use are hashed for those kinds; other kinds contribute only
        // the common fields hashed above.
        switch (it.kind) {
        case ItemText:
            for (int64_t v : {int32_t(it.font), it.baseline, it.firstChar, it.count, int32_t(it.rtl),
                              int32_t(it.decoration)})
                d.Int(v);
            break;
        case ItemLiteral:
            d.Int(it.font);
            d.Int(it.baseline);
            d.Text(c.Literal(it));
            break;
        case ItemRoundBox:
            d.Int(it.colour2);
            d.Int(it.radius);
            break;
        case ItemPicture:
            // A picture item counts by its picture's width, or 0 when it has none.
            d.Int(c.PictureOf(it) ? c.PictureOf(it)->width : 0);
            break;
        case ItemCheckBox:
            for (int64_t v : {int32_t(it.colour2), int32_t(it.colour3), int32_t(it.font), int32_t(it.radius),
                              int32_t(it.checked)})
                d.Int(v);
            break;
        default:
            break;
        }
    }
    for (const AnchorPosition& a : c.anchors) {
        d.Text(a.id);
        d.Int(a.y);
    }
    d.Text(c.text);
}

} // namespace

int main(int argc, char** argv) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TavBenchView";
    RegisterClassW(&wc);
    // A popup window of the view's size with the default window procedure gives the Viewer a
    // window handle for its theme; it is never shown.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1000, 700, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    auto viewer = std::make_unique<Viewer>();
    viewer->viewWindow = window;
    viewer->theme.Init(window, 1, false);
    // Set after Init, so the layout parameters are made at 96 dpi whatever Init found.
    viewer->theme.dpi = 96;
    BookLayoutParams params;
    viewer->MakeBookLayoutParams(params, false);

    // One PNG is shared by every picture span in all chapters.
    const SharedBytes png = std::make_shared<const std::string>(builders::SolidPng(320, 200, 0xFF4080C0u));
    Words words;
    std::vector<BookChapter> chapters;
    std::wstring paragraphs;
    size_t units = 0;
    for (int i = 0; i < 20; ++i) {
        // The pango text is collected until it passes 200 K UTF-16 units; the test runs once per
        // chapter, so it can overshoot by most of a chapter and is trimmed below.
        chapters.push_back(MakeChapter(words, 1 << 20, png, paragraphs.size() < 200 * 1024 ? &paragraphs : nullptr));
        std::wstring flat;
        FlattenBlockText(chapters.back().root, flat);
        units += flat.size();
    }
    const double mb = units * 2 / 1048576.0;
    // Digest mode exits before any timing; in the other mode argv[1] is the path for the pango
    // text.
    if (argc > 1 && std::string(argv[1]) == "--digest") {
        for (const int justify : {0, 1}) {
            BookLayoutParams p = params;
            p.justify = justify;
            Digest d;
            for (const BookChapter& ch : chapters) {
                LayoutCanvas canvas;
                LayoutDocument(canvas, ch, p);
                DigestCanvas(d, canvas);
            }
            std::printf("layout-digest justify %d %016llx\n", justify, static_cast<unsigned long long>(d.h));
        }
        return 0;
    }
    // All 20 chapters laid out in each of two runs, the faster counting.
    const double ours = BestMs(2, [&] {
        for (const BookChapter& ch : chapters) {
            LayoutCanvas canvas;
            LayoutDocument(canvas, ch, params);
        }
    });
    const double floor = FloorMs(chapters, params);
    // The ratio is floor / ours, so 1.00 would mean layout costs no more than measuring each word
    // once.
    std::printf("layout %.1f %.1f %.1f %.2f\n", mb, ours, floor, floor / ours);

    // The first 200 KB of paragraphs, alone, for the comparison with pango.
    std::string utf8 = ToUtf8(paragraphs);
    if (utf8.size() > 200 * 1024) {
        // The cut falls just after the last newline at or before 200 KB, so no paragraph, and no
        // UTF-8 sequence, is split; only when no newline is found is the text cut at exactly 200
        // KB.
        size_t cut = utf8.rfind('\n', 200 * 1024);
        utf8.resize(cut == std::string::npos ? 200 * 1024 : cut + 1);
    }
    // The digest case has returned already, so any first argument here is the output path.
    if (argc > 1) {
        if (FILE* f = std::fopen(argv[1], "wb")) {
            std::fwrite(utf8.data(), 1, utf8.size(), f);
            std::fclose(f);
        }
    }
    {
        BookChapter ch;
        // The chapter is rebuilt from the trimmed UTF-8, so what is laid out is exactly what was
        // written to the file, one paragraph per line. The trailing newline ends the loop without
        // adding an empty paragraph.
        std::wstring text = Utf8ToWide(utf8);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(L'\n', start);
            if (end == std::wstring::npos) end = text.size();
            Block p;
            p.spans.push_back(Text(text.substr(start, end - start)));
            ch.root.children.push_back(std::move(p));
            start = end + 1;
        }
        std::printf("pango-ours %.1f %.2f\n", utf8.size() / 1024.0, LayoutMs(ch, params, 5));
    }

    Scaling("long-word", [](int n) {
        BookChapter ch;
        Block p;
        std::wstring word;
        // A single word of n letters cycling a to z, with nowhere to break.
        for (int i = 0; i < n; ++i) word.push_back(static_cast<wchar_t>(L'a' + i % 26));
        p.spans.push_back(Text(word));
        ch.root.children.push_back(std::move(p));
        return ch;
    }, 200000, params);
    Scaling("long-code-line", [](int n) {
        BookChapter ch;
        Block code = Kind(BlockCode);
        code.language = L"cpp";
        // A space every ninth character, so the code line has break points but no newline.
        for (int i = 0; i < n; ++i) code.code.push_back(i % 9 == 8 ? L' ' : static_cast<wchar_t>(L'a' + i % 26));
        ch.root.children.push_back(std::move(code));
        return ch;
    }, 200000, params);
    Scaling("nested-tables", [](int n) {
        Block inner;
        inner.spans.push_back(Text(L"innermost cell text"));
        for (int i = 0; i < n; ++i) inner = OneCellTable(std::move(inner));
        BookChapter ch;
        ch.root.children.push_back(std::move(inner));
        return ch;
    }, 20, params);
    Scaling("nested-lists", [](int n) {
        Block inner;
        inner.spans.push_back(Text(L"innermost item"));
        for (int i = 0; i < n; ++i) {
            Block p;
            p.spans.push_back(Text(L"item at this level"));
            Block list = Nest(std::move(inner), BlockList, BlockListItem);
            // Each level's own item text is placed before the nested list, so every level has a
            // line of its own.
            list.children[0].children.insert(list.children[0].children.begin(), std::move(p));
            inner = std::move(list);
        }
        BookChapter ch;
        ch.root.children.push_back(std::move(inner));
        return ch;
    }, 100, params);
    Scaling("table-rows", [](int n) {
        Block table = Kind(BlockTable);
        for (int r = 0; r < n; ++r) {
            Block row = Kind(BlockTableRow);
            for (int c = 0; c < 3; ++c) {
                Block cell = Kind(BlockTableCell);
                Block p;
                p.spans.push_back(Text(L"row " + std::to_wstring(r) + L" cell " + std::to_wstring(c)));
                cell.children.push_back(std::move(p));
                row.children.push_back(std::move(cell));
            }
            table.children.push_back(std::move(row));
        }
        BookChapter ch;
        ch.root.children.push_back(std::move(table));
        return ch;
    }, 2000, params);

    // The viewer lets go of the window handle and is destroyed before the window itself.
    viewer->viewWindow = nullptr;
    viewer.reset();
    DestroyWindow(window);
    return 0;
}
