// tavlayout FILE [--chapter N] [--view WxH] [--dpi N] [--dark] [--font-size N] [--font FACE]
//                [--justify N] [--indent X] [--wide] [--open N,N...]
// Lays one chapter of a book (a .tbook, or any book the factory opens) out with the book view's
// parameters and prints the canvas: its size, fonts, lines, display items, anchors and text.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "book/bookopen.h"
#include "book/layout.h"
#include "book/picture.h"
#include "settings/theme.h"
#include "shell/detect.h"
#include "shell/viewer.h"
#include "tools/booknotation.h"

namespace {

// Defaults: chapter 1 (1-based), a 1000 x 700 view at 96 dpi, 12-point text, narrow column unless
// --wide.
struct Options {
    std::wstring path;
    int chapter = 1;
    int viewWidth = 1000, viewHeight = 700;
    int dpi = 96;
    bool dark = false;
    int fontSize = 12;
    std::wstring font;
    int justify = 0;
    double indent = 0;
    bool narrow = true;
    // One byte per index, 1 where the index was listed in --open; it replaces the layout's
    // detailsOpen.
    std::vector<uint8_t> open;
};

// Any unknown word, a malformed value or a value option without a value makes the whole parse
// fail.
bool ParseOptions(int argc, wchar_t** argv, Options& o) {
    if (argc < 2) return false;
    o.path = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::wstring a = argv[i];
        // Consumes the next argument, or yields null at the end; then the option's condition
        // fails, the chain falls through to the final else and the parse fails.
        auto value = [&]() -> const wchar_t* { return i + 1 < argc ? argv[++i] : nullptr; };
        const wchar_t* v = nullptr;
        // _wtoi gives 0 for text that is not a number, so `--dpi x` fails the final check, and
        // `--chapter x` is rejected in wmain.
        if (a == L"--dark") o.dark = true;
        else if (a == L"--wide") o.narrow = false;
        else if (a == L"--chapter" && (v = value())) o.chapter = _wtoi(v);
        else if (a == L"--dpi" && (v = value())) o.dpi = _wtoi(v);
        else if (a == L"--font-size" && (v = value())) o.fontSize = _wtoi(v);
        else if (a == L"--font" && (v = value())) o.font = v;
        else if (a == L"--justify" && (v = value())) o.justify = _wtoi(v);
        else if (a == L"--indent" && (v = value())) o.indent = _wtof(v);
        else if (a == L"--view" && (v = value())) {
            // Both numbers are required, e.g. "800x600" gives 800 and 600; "800" alone fails.
            if (swscanf(v, L"%dx%d", &o.viewWidth, &o.viewHeight) != 2) return false;
        } else if (a == L"--open" && (v = value())) {
            // Example: "2,5" grows open to 6 bytes with entries 2 and 5 set. A non-number (end ==
            // p) fails, as does a separator other than a comma, because the next pass starts at
            // that character; a trailing comma simply ends the loop.
            for (const wchar_t* p = v; *p;) {
                wchar_t* end = nullptr;
                const long n = wcstol(p, &end, 10);
                // The 100000 cap bounds the resize below.
                if (end == p || n < 0 || n > 100000) return false;
                if (o.open.size() <= static_cast<size_t>(n)) o.open.resize(static_cast<size_t>(n) + 1, 0);
                o.open[static_cast<size_t>(n)] = 1;
                p = *end == L',' ? end + 1 : end;
            }
        } else {
            return false;
        }
    }
    // Zero or negative sizes and dpi are rejected; the font size must be 6 to 40.
    return o.viewWidth > 0 && o.viewHeight > 0 && o.dpi > 0 && o.fontSize >= 6 && o.fontSize <= 40;
}

// COLORREF as #RRGGBB, e.g. RGB(255, 128, 0) gives "#FF8000".
std::string Hex(COLORREF c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

void PrintCanvas(const LayoutCanvas& c) {
    std::printf("canvas: width %d height %d lines %zu items %zu words %llu\n", c.width, c.height, c.lines.size(),
                c.items.size(), static_cast<unsigned long long>(c.wordCount));
    for (size_t i = 0; i < c.fonts.size(); ++i) {
        const FontEntry& f = c.fonts[i];
        // Only the low two bits of family choose the name; bold prints weight 600, else 400.
        std::printf("font %zu: %s %d %d %d\n", i, InspectText(c.families[f.family & 3]).c_str(), f.size,
                    f.bold ? 600 : 400, f.italic ? 1 : 0);
    }
    for (size_t i = 0; i < c.lines.size(); ++i) {
        const CanvasLine& l = c.lines[i];
        std::printf("line %zu: %d %d %d %d %d %d %d %d\n", i, l.top, l.bottom, l.left, l.right, l.baseline,
                    l.firstText, l.textCount, l.firstChar);
    }
    for (size_t i = 0; i < c.items.size(); ++i) {
        const DrawItem& it = c.items[i];
        // Names indexed by the item kind; any kind of 6 or more prints "unknown".
        static const char* kKinds[] = {"text", "literal", "fill", "box", "picture", "check"};
        std::printf("item %zu: %s %d %d %d %d", i, it.kind < 6 ? kKinds[it.kind] : "unknown", it.left, it.top,
                    it.right, it.bottom);
        switch (it.kind) {
        case ItemText: {
            std::wstring run;
            // The run is cut out only when it lies wholly inside the canvas text; e.g. firstChar
            // 10 with count 5 in a 12-character text leaves it empty.
            if (it.firstChar >= 0 && static_cast<size_t>(it.firstChar) + it.count <= c.text.size())
                run = c.text.substr(it.firstChar, it.count);
            std::printf(" %s font %d link %d baseline %d chars %d %d rtl %d deco %d | %s", Hex(it.colour).c_str(),
                        it.font, it.link, it.baseline, it.firstChar, it.count, it.rtl, it.decoration,
                        InspectText(run).c_str());
            break;
        }
        case ItemLiteral:
            std::printf(" %s font %d link %d baseline %d | %s", Hex(it.colour).c_str(), it.font, it.link, it.baseline,
                        InspectText(std::wstring(c.Literal(it))).c_str());
            break;
        case ItemFill:
            std::printf(" %s", Hex(it.colour).c_str());
            break;
        case ItemRoundBox:
            std::printf(" %s %s radius %d", Hex(it.colour).c_str(), Hex(it.colour2).c_str(), it.radius);
            break;
        case ItemPicture:
        {
            const std::shared_ptr<Picture>& picture = c.PictureOf(it);
            // An item without a picture prints 0x0.
            std::printf(" link %d picture %dx%d", it.link, picture ? picture->width : 0, picture ? picture->height : 0);
            break;
        }
        case ItemCheckBox:
            std::printf(" %s %s %s font %d radius %d checked %d", Hex(it.colour).c_str(), Hex(it.colour2).c_str(),
                        Hex(it.colour3).c_str(), it.font, it.radius, it.checked);
            break;
        default:
            break;
        }
        std::printf("\n");
    }
    // Each anchor prints its id and vertical position.
    for (const AnchorPosition& a : c.anchors) std::printf("anchor: %s %d\n", InspectText(a.id).c_str(), a.y);
    std::printf("text: %s\n", InspectText(c.text).c_str());
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        // A parse failure exits with 2; an unopenable book or a bad chapter exits with 1.
        std::fprintf(stderr, "usage: tavlayout FILE [--chapter N] [--view WxH] [--dpi N] [--dark] [--font-size N] "
                             "[--font FACE] [--justify N] [--indent X] [--wide] [--open N,N...]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool drm = false;
    std::unique_ptr<Book> book;
    std::string error;
    // A .tbook is recognised by its extension before any detection; a detected kind that is not a
    // book leaves book null.
    if (IsTestBookPath(o.path)) {
        book = OpenTestBook(o.path, drm, &error);
    } else {
        const FileKind kind = DetectFileKind(o.path);
        if (IsBookKind(kind)) book = OpenBookFile(kind, o.path, drm);
    }
    // A book with no chapters is treated as unopenable; an error text exists only from the .tbook
    // path.
    if (!book || book->chapterTitles.empty()) {
        std::fprintf(stderr, "tavlayout: the book cannot be opened%s%s\n", error.empty() ? "" : ": ", error.c_str());
        return 1;
    }
    // The < 1 test runs first, so the cast to size_t never sees a negative chapter.
    if (o.chapter < 1 || static_cast<size_t>(o.chapter) > book->chapterTitles.size()) {
        std::fprintf(stderr, "tavlayout: no chapter %d (the book has %zu)\n", o.chapter, book->chapterTitles.size());
        return 1;
    }

    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TavLayoutView";
    RegisterClassW(&wc);
    // A popup of the view's size, never shown, so the viewer and theme have a window to work from.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, o.viewWidth, o.viewHeight, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    // Stays 1 unless the layout is printed.
    int status = 1;
    {
        // The inner scope ends the viewer's life before the window is destroyed.
        auto viewer = std::make_unique<Viewer>();
        viewer->viewWindow = window;
        viewer->theme.Init(window, o.dark ? 2 : 1, false);
        // Assigned after Init, so the --dpi value is the one used.
        viewer->theme.dpi = o.dpi;
        viewer->BookFontSize = o.fontSize;
        viewer->BookFont = o.font;
        viewer->Justify = o.justify;
        viewer->ParaIndent = o.indent;
        viewer->BookNarrow = o.narrow;
        BookLayoutParams params;
        // Built from the viewer fields set above; detailsOpen is then replaced by the --open list.
        viewer->MakeBookLayoutParams(params, false);
        params.detailsOpen = o.open;
        BookChapter chapter;
        // On failure the chapter is still laid out as default-constructed, and the exit status
        // stays 0.
        if (!book->LoadChapter(o.chapter - 1, chapter))
            std::fprintf(stderr, "tavlayout: chapter %d fails to load; laid out empty\n", o.chapter);
        LayoutCanvas canvas;
        LayoutDocument(canvas, chapter, params);
        PrintCanvas(canvas);
        status = 0;
        // Cleared before the viewer goes out of scope; the window itself is destroyed below.
        viewer->viewWindow = nullptr;
    }
    DestroyWindow(window);
    return status;
}
