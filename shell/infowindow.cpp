// The info window: a modal popup of class TavilonAbout with the program's name, version and
// description, the open document's rows and cover, the maker's box and the OK and copy buttons.
#include "shell/infowindow.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>

#include "book/bookview.h"
#include "book/model.h"
#include "book/picture.h"
#include "comic/comicdoc.h"
#include "paged/document.h"
#include "settings/language.h"
#include "settings/theme.h"
#include "shell/detect.h"
#include "shell/module.h"
#include "shell/preview.h"
#include "shell/product.h"
#include "shell/search.h"
#include "shell/viewer.h"

namespace {

// Joins the parts of one row value: a middle dot with two spaces on each side.
const wchar_t kSeparator[] = L"  \u00B7  ";
// Layout sizes are in unscaled units; every use goes through theme.Scale.
constexpr int kClientWidth = 500;
constexpr int kMargin = 24;

// Returns the part after the last backslash or slash, or the whole path when there is neither.
std::wstring FileNameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring DescriptionText() {
    return Translate(L"Zeigt PDF-Dokumente, E-Books (EPUB, FB2, FB3), Textdokumente (DOCX, ODT, RTF) und Comics (CBZ, "
                     L"CBR, CB7, CBT) im Lister von Total Commander an \u2013 schnell und sparsam, mit "
                     L"Inhaltsverzeichnis, Textsuche, Links und dunklem Design.",
                     L"Shows PDF documents, e-books (EPUB, FB2, FB3), text documents (DOCX, ODT, RTF) and comic books "
                     L"(CBZ, CBR, CB7, CBT) in Total Commander's Lister \u2013 fast and light, with contents, text "
                     L"search, links and a dark theme.");
}

// Only measures (DT_CALCRECT) with the font selected in dc. The width is raised to at least 1 so
// that word breaking always has a positive width.
int TextHeight(HDC dc, const std::wstring& text, int width) {
    RECT r = {0, 0, std::max(1, width), 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return r.bottom - r.top;
}

// Selects the font for one call and puts the previous object back, so the caller's DC keeps its
// font; the transparent mode lets the fill underneath show through.
void DrawTextIn(HDC dc, const std::wstring& text, RECT r, HFONT font, COLORREF colour, UINT format) {
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_NOPREFIX);
    SelectObject(dc, old);
}

// Uses the stock DC brush coloured per call, so no brush has to be created or freed.
void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
    SetDCBrushColor(dc, colour);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// The view height of a scrolling row's value.
int ViewHeight(const InfoRow& row) { return row.valueRect.bottom - row.valueRect.top; }

// Half-open: the right and bottom edges are outside.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

} // namespace

// MakeInfoRows asks for fields 0 to 8 in this order; any other number gets an empty label.
std::wstring MetadataFieldLabel(int field) {
    switch (field) {
    case 0: return Translate(L"Reihe", L"Series");
    case 1: return Translate(L"Verlag", L"Publisher");
    case 2: return Translate(L"Datum", L"Date");
    case 3: return Translate(L"Sprache", L"Language");
    case 4: return L"ISBN";
    case 5: return Translate(L"Themen", L"Subjects");
    case 6: return Translate(L"Beschreibung", L"Description");
    case 7: return Translate(L"Erstellt mit", L"Created with");
    case 8: return Translate(L"PDF-Erzeuger", L"PDF producer");
    }
    return std::wstring();
}

// Uses MB with one decimal from 1,048,576 bytes up, and rounded KB below. For example, 1,572,864
// bytes gives "1.5 MB" and 512,000 bytes gives "500 KB".
std::wstring FileSizeText(uint64_t bytes) {
    const double x = static_cast<double>(bytes) / (1024.0 * 1024.0);
    wchar_t text[64];
    if (x >= 1) swprintf(text, 64, L"%.1f MB", x);
    else swprintf(text, 64, L"%.0f KB", x * 1024);
    return text;
}

// When both are given, the book is used. The rows are title, author, then metadata in field order,
// then Format and File. Row order matters because Paint draws row 0 in bold. The result is empty
// only when there is neither a book nor a document.
std::vector<InfoRow> MakeInfoRows(const Book* book, Document* document, const std::wstring& path,
                                  uint64_t wordsInChapter) {
    std::vector<InfoRow> rows;
    if (!book && !document) return rows;
    auto add = [&rows](std::wstring label, std::wstring value) {
        InfoRow row;
        row.label = std::move(label);
        row.value = std::move(value);
        rows.push_back(std::move(row));
    };
    const std::wstring& title = book ? book->title : document->title;
    const std::wstring& author = book ? book->authors : document->author;
    const std::vector<MetadataItem>& metadata = book ? book->metadata : document->metadata;
    if (!title.empty()) add(Translate(L"Titel", L"Title"), title);
    if (!author.empty()) add(Translate(L"Autor", L"Author"), author);
    // The outer loop runs over field numbers, so rows follow field order rather than metadata
    // order. Every item of a field gets its own row, and fields outside 0–8 are skipped.
    for (int key = 0; key <= 8; ++key)
        for (const MetadataItem& item : metadata)
            if (item.field == key) add(MetadataFieldLabel(key), item.value);

    std::wstring format = (book ? book->kindLabel : document->kindLabel) + kSeparator;
    if (book) {
        const size_t chapters = book->chapterTitles.size();
        // Both German branches read " Kapitel", since German singular and plural are the same
        // here.
        format += FormatGroupedNumber(chapters) +
                  (chapters == 1 ? Translate(L" Kapitel", L" chapter") : Translate(L" Kapitel", L" chapters"));
        if (wordsInChapter > 0)
            format += kSeparator + FormatGroupedNumber(wordsInChapter) +
                      Translate(L" Wörter im Kapitel", L" words in this chapter");
    } else {
        const size_t pages = document->pageSizes.size();
        format += FormatGroupedNumber(pages) +
                  (pages == 1 ? Translate(L" Seite", L" page") : Translate(L" Seiten", L" pages"));
        if (document->kindLabel == L"PDF" && !document->HasTextLayer())
            format += Translate(L"  \u00B7  ohne Textebene", L"  \u00B7  no text layer");
    }
    add(L"Format", format);

    std::wstring file = FileNameOf(path);
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    // The size is appended only when the attributes can be read; otherwise the row shows only the
    // file name.
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        file += kSeparator + FileSizeText((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    add(Translate(L"Datei", L"File"), file);
    return rows;
}

// Fits the picture to 110 wide. If that makes it taller than 170, height is capped at 170 and
// width recomputed, but not below 40. For example, 600×900 gives 110×165, 600×1200 gives 85×170,
// and 100×1000 gives 40×170. Sizes of 0 or less give 0×0; the int64 products cannot overflow.
void CoverBox(int pictureWidth, int pictureHeight, int& width, int& height) {
    width = height = 0;
    if (pictureWidth <= 0 || pictureHeight <= 0) return;
    width = 110;
    height = static_cast<int>(int64_t(110) * pictureHeight / pictureWidth);
    if (height > 170) {
        height = 170;
        width = std::max(40, static_cast<int>(int64_t(170) * pictureWidth / pictureHeight));
    }
}

// Returns nullptr on every failure. The header check applies only when ReadImageHeaderClaim
// succeeds, so the decoded size is checked against kMaxFittedPixels again after Load.
std::shared_ptr<Picture> LoadBookCover(int kind, const std::wstring& path) {
    std::string bytes;
    if (!ReadCoverBytes(static_cast<FileKind>(kind), path, bytes)) return nullptr;
    // The header's claim is checked before anything is decoded.
    int64_t w = 0, h = 0;
    if (ReadImageHeaderClaim(bytes, w, h) && (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kMaxFittedPixels))
        return nullptr;
    auto picture = std::make_shared<Picture>();
    if (!picture->Load(std::make_shared<const std::string>(std::move(bytes)))) return nullptr;
    if (picture->width <= 0 || picture->height <= 0 ||
        uint64_t(picture->width) * uint64_t(picture->height) > kMaxFittedPixels)
        return nullptr;
    return picture;
}

// Builds "label: value" lines ending in CRLF, which the copy button and Ctrl+C put on the
// clipboard.
std::wstring InfoWindow::InfoText() const {
    std::wstring text;
    for (const InfoRow& row : rows) text += row.label + L": " + row.value + L"\r\n";
    return text;
}

// Clamps first to contentHeight minus the view height, then to 0, so a negative range gives 0. It
// redraws only when the scroll really changes, and ignores an out-of-range row.
void InfoWindow::ScrollRowTo(int row, int position) {
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return;
    InfoRow& r = rows[static_cast<size_t>(row)];
    position = std::min(position, r.contentHeight - ViewHeight(r));
    position = std::max(position, 0);
    if (position == r.scroll) return;
    r.scroll = position;
    if (window) InvalidateRect(window, nullptr, FALSE);
}

// Must run before the window is created, since its result is the client height. It also sets each
// row's height, contentHeight and lineHeight, plus okRect and copyRect, which Paint and the mouse
// code use.
int InfoWindow::Measure() {
    const UiTheme& theme = viewer->theme;
    auto S = [&theme](int v) { return theme.Scale(v); };
    HWND measureWindow = viewer->mainWindow;
    HDC dc = GetDC(measureWindow);
    HGDIOBJ old = SelectObject(dc, theme.fonts[FontUi]);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    description = DescriptionText();
    descriptionHeight = TextHeight(dc, description, S(kClientWidth) - 2 * S(kMargin)) + S(4);
    // 146 leaves room for the label column; when there is a cover, its box and a 16 gap are taken
    // off as well.
    int valueWidth = S(kClientWidth) - 2 * S(kMargin) - S(146);
    if (cover) valueWidth -= S(coverWidth) + S(16);
    const std::wstring descriptionLabel = Translate(L"Beschreibung", L"Description");
    rowsHeight = 0;
    for (InfoRow& row : rows) {
        const int measured = TextHeight(dc, row.value, valueWidth);
        // The description row is found by its translated label, which must match
        // MetadataFieldLabel(6). Rows show up to 5 lines, or 8 for the description.
        const int lines = row.label == descriptionLabel ? 8 : 5;
        const int limit = lines * tm.tmHeight;
        row.height = std::min(limit, measured) + S(14);
        // Only a row taller than its limit scrolls: contentHeight and lineHeight are set then, and
        // stay 0 otherwise. The 14 added to the height is the 7 above and 7 below that Paint uses.
        row.contentHeight = measured > limit ? measured : 0;
        row.lineHeight = measured > limit ? tm.tmHeight : 0;
        rowsHeight += row.height;
    }
    // A cover taller than the rows stretches the rows box to the cover's height.
    if (cover) rowsHeight = std::max(rowsHeight, S(coverHeight));
    SelectObject(dc, old);
    ReleaseDC(measureWindow, dc);

    // These steps must match Paint. The header ends at 24 + 64 = 88, where the description starts;
    // then come 16. The rows heading takes 26, then the rows and 16; the maker's box takes 88,
    // then 20. The buttons are 32 high with 20 below.
    int y = S(kMargin) + S(64) + descriptionHeight + S(16);
    if (!rows.empty()) y += S(26) + rowsHeight + S(16);
    y += S(88) + S(20);
    const int width = S(kClientWidth);
    // OK is 96 wide at the right margin; the copy button is 130 wide, 12 to its left.
    okRect = RECT{width - S(96) - S(kMargin), y, width - S(kMargin), y + S(32)};
    copyRect = RECT{okRect.left - S(12) - S(130), y, okRect.left - S(12), y + S(32)};
    return y + S(32) + S(20);
}

// Besides drawing, Paint stores each row's valueRect and thumbRect and the linkRect, which
// hit-testing reads, so the mouse code works from the last paint.
void InfoWindow::Paint(HDC dc, const RECT& client) {
    const UiTheme& theme = viewer->theme;
    auto S = [&theme](int v) { return theme.Scale(v); };
    const COLORREF* c = theme.colors;
    const int r = client.right - S(kMargin);
    FillSolid(dc, client, c[ColWindow]);

    // Logo, name, version, description.
    FillRoundRect(dc, RECT{S(24), S(24), S(72), S(72)}, S(8), c[ColAccent], c[ColAccent]);
    LOGFONTW lf = {};
    GetObjectW(theme.fonts[FontIcon], sizeof lf, &lf);
    // The logo font is the icon font at twice its height; it is created and deleted on every
    // paint.
    lf.lfHeight *= 2;
    if (HFONT logo = CreateFontIndirectW(&lf)) {
        DrawCenteredText(dc, 0xE736, RECT{S(24), S(24), S(72), S(72)}, c[ColOnAccent], logo);
        DeleteObject(logo);
    }
    DrawTextIn(dc, kProductName, RECT{S(88), S(24), r, S(48)}, theme.fonts[FontTitle], c[ColText],
               DT_SINGLELINE | DT_VCENTER);
    DrawTextIn(dc, std::wstring(L"Version ") + kProductVersion, RECT{S(88), S(48), r, S(68)}, theme.fonts[FontUi],
               c[ColTextSecondary], DT_SINGLELINE | DT_VCENTER);
    DrawTextIn(dc, description, RECT{S(24), S(88), r, S(88) + descriptionHeight}, theme.fonts[FontUi],
               c[ColTextSecondary], DT_WORDBREAK);
    int y = S(88) + descriptionHeight + S(16);

    if (!rows.empty()) {
        DrawTextIn(dc, Translate(L"Buchinfo", L"Book info"), RECT{S(24), y, r, y + S(20)}, theme.fonts[FontUiBold],
                   c[ColText], DT_SINGLELINE | DT_VCENTER);
        y += S(26);
        int left = S(24);
        if (cover) {
            const RECT box = {S(24), y, S(24) + S(coverWidth), y + S(coverHeight)};
            FillSolid(dc, box, c[ColRaised]);
            cover->Draw(dc, box.left, box.top, box.right - box.left, box.bottom - box.top);
            SetDCBrushColor(dc, c[ColBorder]);
            FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
            left = box.right + S(16);
        }
        // With a cover, the rows box starts 16 to the right of it.
        FillRoundRect(dc, RECT{left, y, r, y + rowsHeight}, S(6), c[ColRaised], c[ColBorder]);
        int t = y;
        for (size_t i = 0; i < rows.size(); ++i) {
            InfoRow& row = rows[i];
            if (i > 0) FillSolid(dc, RECT{left, t, r, t + 1}, c[ColBorder]);
            DrawTextIn(dc, row.label, RECT{left + S(16), t + S(7), left + S(122), t + row.height}, theme.fonts[FontUi],
                       c[ColTextSecondary], DT_SINGLELINE | DT_END_ELLIPSIS);
            // Inset by the 7 above and below that Measure added, so ViewHeight is the shown text
            // height.
            row.valueRect = RECT{left + S(130), t + S(7), r - S(16), t + row.height - S(7)};
            if (row.contentHeight > 0) {
                const int view = ViewHeight(row);
                // The scroll is clamped again against the view height just computed.
                row.scroll = std::clamp(row.scroll, 0, std::max(0, row.contentHeight - view));
                const int saved = SaveDC(dc);
                IntersectClipRect(dc, row.valueRect.left, row.valueRect.top, row.valueRect.right,
                                  row.valueRect.bottom);
                RECT text = row.valueRect;
                // The text rect is shifted up by the scroll and made as tall as the whole content.
                // Drawing inside the clip shows only the visible slice.
                text.top -= row.scroll;
                text.bottom = text.top + row.contentHeight;
                DrawTextIn(dc, row.value, text, theme.fonts[FontUi], c[ColText], DT_WORDBREAK);
                RestoreDC(dc, saved);
                // The track is 6 wide and lies right of the text area, which ends 16 from r.
                const RECT track = {r - S(12), row.valueRect.top, r - S(12) + S(6), row.valueRect.bottom};
                FillRoundRect(dc, track, S(3), BlendColor(c[ColRaised], c[ColText], 0.06),
                              BlendColor(c[ColRaised], c[ColText], 0.06));
                // The thumb height is view²/content, but at least 24. Its top moves over view −
                // thumb as scroll runs from 0 to range. For example, view 100 and content 400 give
                // a thumb of 25; at scroll 300 of 300 it sits at the bottom.
                const int thumb = std::max(S(24), static_cast<int>(int64_t(view) * view / row.contentHeight));
                const int range = std::max(1, row.contentHeight - view);
                const int top = row.valueRect.top + static_cast<int>(int64_t(view - thumb) * row.scroll / range);
                row.thumbRect = RECT{track.left, top, track.right, top + thumb};
                // The thumb is drawn in the accent colour while it is being dragged.
                const COLORREF fill = dragRow == static_cast<int>(i) ? c[ColAccent]
                                                                    : BlendColor(c[ColRaised], c[ColText], 0.4);
                FillRoundRect(dc, row.thumbRect, S(3), fill, fill);
            } else {
                SetRectEmpty(&row.thumbRect);
                // A row that does not scroll is cut with an ellipsis instead; row 0, the title
                // when there is one, is bold.
                DrawTextIn(dc, row.value, row.valueRect, theme.fonts[i == 0 ? FontUiBold : FontUi], c[ColText],
                           DT_WORDBREAK | DT_END_ELLIPSIS);
            }
            t += row.height;
        }
        y += S(16) + rowsHeight;
    }

    // The maker's box.
    FillRoundRect(dc, RECT{S(24), y, r, y + S(88)}, S(6), c[ColRaised], c[ColBorder]);
    // Splits the 88-high box into two 44-high lines.
    FillSolid(dc, RECT{S(24), y + S(44), r, y + S(44) + 1}, c[ColBorder]);
    DrawTextIn(dc, Translate(L"Entwickler", L"Developer"), RECT{S(40), y, S(150), y + S(44)}, theme.fonts[FontUi],
               c[ColTextSecondary], DT_SINGLELINE | DT_VCENTER);
    DrawTextIn(dc, kDeveloperName, RECT{S(154), y, r - S(16), y + S(44)}, theme.fonts[FontUiBold], c[ColText],
               DT_SINGLELINE | DT_VCENTER);
    DrawTextIn(dc, L"Website", RECT{S(40), y + S(44), S(150), y + S(88)}, theme.fonts[FontUi], c[ColTextSecondary],
               DT_SINGLELINE | DT_VCENTER);
    DrawTextIn(dc, kDeveloperWebsite, RECT{S(154), y + S(44), r - S(16), y + S(88)}, theme.fonts[FontUi],
               c[ColAccent], DT_SINGLELINE | DT_VCENTER);
    {
        // Measures the website text so that the underline and the clickable linkRect cover only
        // the text.
        HGDIOBJ old = SelectObject(dc, theme.fonts[FontUi]);
        SIZE size = {};
        GetTextExtentPoint32W(dc, kDeveloperWebsite, static_cast<int>(wcslen(kDeveloperWebsite)), &size);
        SelectObject(dc, old);
        linkRect = RECT{S(154), y + S(56), S(154) + size.cx, y + S(76)};
        if (hover == 1) FillSolid(dc, RECT{linkRect.left, linkRect.bottom - 1, linkRect.right, linkRect.bottom}, c[ColAccent]);
    }

    // Buttons.
    const COLORREF border = BlendColor(c[ColControl], c[ColText], theme.dark ? 0.10 : 0.15);
    auto button = [&](const RECT& rect, bool hot, const std::wstring& text) {
        FillRoundRect(dc, rect, S(4), hot ? c[ColHover] : c[ColControl], border);
        DrawTextIn(dc, text, rect, theme.fonts[FontUi], c[ColText], DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    };
    // The hover codes are 1 for the link, 2 for OK and 3 for copy. The copy button appears only
    // when there are rows, and the mouse code tests the same condition.
    button(okRect, hover == 2, L"OK");
    if (!rows.empty())
        button(copyRect, hover == 3,
               copied ? Translate(L"Kopiert", L"Copied") : Translate(L"Info kopieren", L"Copy info"));
}

// The InfoWindow comes in as the create parameter and is stored in GWLP_USERDATA at WM_NCCREATE.
// Messages without it get default handling, and the catch keeps exceptions from leaving the window
// procedure.
LRESULT CALLBACK InfoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        if (message == WM_NCCREATE) {
            auto* info = static_cast<InfoWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            if (info) info->window = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(info));
            return DefWindowProcW(window, message, wParam, lParam);
        }
        auto* info = reinterpret_cast<InfoWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!info) return DefWindowProcW(window, message, wParam, lParam);
        // These are client coordinates for the mouse messages; WM_MOUSEWHEEL carries screen
        // coordinates and converts them itself.
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        switch (message) {
        case WM_NCDESTROY:
            // Also when the window goes with its owner: the modal loop then ends.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            info->window = nullptr;
            info->closeRequested = true;
            break;
        case WM_PAINT: {
            // WM_ERASEBKGND returns 1 without erasing, since Paint fills the whole client area.
            BufferedPaint paint;
            if (HDC dc = paint.Begin(window)) info->Paint(dc, paint.client());
            paint.End();
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_SETCURSOR:
            if (info->hover == 1) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                return 1;
            }
            break;
        case WM_MOUSEMOVE: {
            if (info->dragRow >= 0) {
                const InfoRow& row = info->rows[static_cast<size_t>(info->dragRow)];
                const int view = ViewHeight(row);
                const int thumb = row.thumbRect.bottom - row.thumbRect.top;
                // The mouse travel is scaled by (content − view) / (view − thumb), so moving the
                // thumb along its free track covers the whole scroll range. For example, content
                // 400, view 100 and thumb 25: 75 pixels give a scroll of 300.
                info->ScrollRowTo(info->dragRow, info->dragStartScroll + static_cast<int>(
                                                     int64_t(y - info->dragStartY) *
                                                     std::max(0, row.contentHeight - view) / std::max(1, view - thumb)));
                return 0;
            }
            int hover = 0;
            if (Inside(info->linkRect, x, y)) hover = 1;
            else if (Inside(info->okRect, x, y)) hover = 2;
            else if (!info->rows.empty() && Inside(info->copyRect, x, y)) hover = 3;
            if (hover != info->hover) {
                info->hover = hover;
                InvalidateRect(window, nullptr, FALSE);
                // Asks for WM_MOUSELEAVE, so the hover highlight clears when the pointer leaves
                // the window.
                TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, window, 0};
                TrackMouseEvent(&tme);
            }
            return 0;
        }
        case WM_MOUSELEAVE:
            info->hover = 0;
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
            // A press on a thumb starts a drag with mouse capture.
            for (size_t i = 0; i < info->rows.size(); ++i) {
                const InfoRow& row = info->rows[i];
                if (row.contentHeight <= 0 || !Inside(row.thumbRect, x, y)) continue;
                info->dragRow = static_cast<int>(i);
                info->dragStartY = y;
                info->dragStartScroll = row.scroll;
                SetCapture(window);
                InvalidateRect(window, nullptr, FALSE);
                return 0;
            }
            for (size_t i = 0; i < info->rows.size(); ++i) {
                const InfoRow& row = info->rows[i];
                if (row.contentHeight <= 0 || x < row.thumbRect.left || x >= row.thumbRect.right ||
                    y < row.valueRect.top || y >= row.valueRect.bottom)
                    continue;
                const int page = ViewHeight(row) - row.lineHeight;
                info->ScrollRowTo(static_cast<int>(i), row.scroll + (y < row.thumbRect.top ? -page : page));
                return 0;
            }
            return 0;
        case WM_LBUTTONUP:
            // Ending a drag consumes the release. Otherwise link, OK and copy act on the release,
            // at the point where the button went up.
            if (info->dragRow >= 0) {
                info->dragRow = -1;
                ReleaseCapture();
                InvalidateRect(window, nullptr, FALSE);
                return 0;
            }
            if (Inside(info->linkRect, x, y)) {
                ShellExecuteW(window, L"open", kDeveloperWebsite, nullptr, nullptr, SW_SHOWNORMAL);
            } else if (Inside(info->okRect, x, y)) {
                info->closeRequested = true;
            } else if (!info->rows.empty() && Inside(info->copyRect, x, y)) {
                CopyTextToClipboard(window, info->InfoText());
                info->copied = true;
                InvalidateRect(window, nullptr, FALSE);
            }
            return 0;
        case WM_CLOSE:
            info->closeRequested = true; // destroyed by the modal run, not here
            return 0;
        case WM_MOUSEWHEEL: {
            POINT p = {x, y};
            ScreenToClient(window, &p);
            UINT lines = 3;
            // Falls back to 3 lines when the setting cannot be read or is 0 or above 20.
            if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0) || lines == 0 || lines > 20) lines = 3;
            for (size_t i = 0; i < info->rows.size(); ++i) {
                const InfoRow& row = info->rows[i];
                RECT area = row.valueRect;
                // The hit area is widened to the right to take in the row's scroll track.
                area.right += 16;
                if (row.contentHeight <= 0 || !Inside(area, p.x, p.y)) continue;
                const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
                info->ScrollRowTo(static_cast<int>(i),
                                  row.scroll - static_cast<int>(int64_t(delta) * row.lineHeight * int(lines) / 120));
                return 0;
            }
            return 0;
        }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Rows are built only for a fully shown book or document, and a book passes no document. Measure
// sizes the client area, and the popup is centred on the root owner. The owner is disabled, and a
// local message loop runs until closeRequested.
void Viewer::ShowInfoWindow() {
    if (!mainWindow) return;
    ModalScope modal(*this);
    InfoWindow info;
    info.viewer = this;
    if (loadState == LoadShown && (book || document)) {
        // A book's format row counts the words of the current chapter as the view laid it out.
        const LaidOutChapter* current = book ? FindChapterLayout(currentChapter) : nullptr;
        info.rows = MakeInfoRows(book, book ? nullptr : document, path, current ? current->canvas.wordCount : 0);
        if (book) {
            info.cover = LoadBookCover(DetectFileKind(path), path);
            if (info.cover) CoverBox(info.cover->width, info.cover->height, info.coverWidth, info.coverHeight);
        }
    }
    const int height = info.Measure();
    HWND owner = GetAncestor(mainWindow, GA_ROOT);
    RECT rect = {0, 0, theme.Scale(kClientWidth), height};
    // Turns the client size into the outer window size for these styles.
    AdjustWindowRectEx(&rect, WS_POPUPWINDOW | WS_DLGFRAME, FALSE, WS_EX_DLGMODALFRAME);
    RECT ownerRect = {};
    GetWindowRect(owner, &ownerRect);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    const int x = (ownerRect.left + ownerRect.right - w) / 2, y = (ownerRect.top + ownerRect.bottom - h) / 2;
    const std::wstring title = std::wstring(Translate(L"Über ", L"About ")) + kProductName;
    HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, kAboutClass, title.c_str(), WS_POPUPWINDOW | WS_DLGFRAME, x, y,
                                  w, h, owner, nullptr, g_module, &info);
    if (!window) return;
    SetDarkTitleBar(window, theme.dark);
    // Disabling the owner makes the popup modal; the owner is enabled again before the popup is
    // destroyed, so activation can return to it.
    EnableWindow(owner, FALSE);
    ShowWindow(window, SW_SHOW);

    MSG msg;
    // A WM_QUIT is posted again so the outer loop sees it too, and −1 ends the loop. Messages for
    // every window of the thread are dispatched here.
    while (!info.closeRequested) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam)); // the host's loop ends too
            break;
        }
        if (got == -1) break;
        // Keys are caught before dispatch: Ctrl+C copies, and Enter, Esc and Space close.
        if (msg.message == WM_KEYDOWN) {
            if (msg.wParam == 'C' && GetKeyState(VK_CONTROL) < 0) {
                if (!info.rows.empty()) {
                    CopyTextToClipboard(info.window, info.InfoText());
                    info.copied = true;
                    if (info.window) InvalidateRect(info.window, nullptr, FALSE);
                }
                // Skips TranslateMessage and DispatchMessageW, so the key reaches no window.
                continue;
            }
            if (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE || msg.wParam == VK_SPACE) {
                info.closeRequested = true;
                break;
            }
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The owner may have been destroyed while the loop ran, hence the IsWindow checks.
    if (IsWindow(owner)) EnableWindow(owner, TRUE);
    if (info.window) DestroyWindow(info.window);
    if (modal.WindowGone()) return; // the Lister went while the window was open
    if (IsWindow(owner)) SetActiveWindow(owner);
    // Gives keyboard focus back to the view window.
    if (viewWindow) SetFocus(viewWindow);
}
