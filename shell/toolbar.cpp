// The toolbar (top) or status bar (bottom) of the main window: the layout of the main window,
// the button table and its groups, painting, hit-testing, tooltips and the "Buttons" submenu.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "book/model.h"
#include "paged/document.h"
#include "settings/language.h"
#include "shell/module.h"
#include "shell/search.h"
#include "shell/viewer.h"

namespace {

// Bounds of the button ids. Tooltips for every id in this range are deleted before the current
// buttons are added again.
constexpr int kFirstButtonId = 1;
constexpr int kLastButtonId = 18;

// Ids of the "Buttons" submenu and the reload switch beside it.
constexpr int kLayoutTop = 300, kLayoutBottom = 301, kLayoutHidden = 302, kReloadSwitch = 303;

// The page or chapter count, capped to fit an int. It is used only to size the counter field.
int TotalForCounter(const Viewer& v) {
    if (v.document) return static_cast<int>(std::min<size_t>(v.document->pageSizes.size(), 0x7FFFFFFF));
    if (v.book) return static_cast<int>(std::min<size_t>(v.book->chapterTitles.size(), 0x7FFFFFFF));
    return 0;
}

// The main window's DC with font 1 selected, for measuring; both are put back on every way out
// (a failed allocation while laying out must not leave the theme's font selected into a DC).
class MeasuringDc {
public:
    // GetDC can fail. In that case no font is selected, dc() returns null and callers skip
    // measuring.
    MeasuringDc(HWND window, HFONT font) : window_(window), dc_(GetDC(window)) {
        if (dc_) old_ = SelectObject(dc_, font);
    }
    // The previous font is put back before the DC is released, and only when a DC was obtained.
    ~MeasuringDc() {
        if (!dc_) return;
        SelectObject(dc_, old_);
        ReleaseDC(window_, dc_);
    }
    // Copying is disabled because a copy would restore and release the same DC twice.
    MeasuringDc(const MeasuringDc&) = delete;
    MeasuringDc& operator=(const MeasuringDc&) = delete;
    HDC dc() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
    // The object selected before the measuring font. The destructor reselects it.
    HGDIOBJ old_ = nullptr;
};

// Returns 0 when measuring fails, because size starts zeroed.
int TextWidth(HDC dc, const std::wstring& text) {
    SIZE size = {};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// The text of a text button (3 or 6) as it stands now.
std::wstring ButtonText(const Viewer& v, int id) {
    // Id 3 gives the 1-based position over the total (chapter index 4 of 12 gives "5 / 12"). Any
    // other id gives the font size for books or the zoom percent for documents. Both show an en
    // dash while nothing is shown.
    const bool paged = v.loadState == LoadShown && v.document;
    const bool book = v.loadState == LoadShown && v.book;
    if (id == 3) {
        if (book)
            return std::to_wstring(v.currentChapter + 1) + L" / " + std::to_wstring(v.book->chapterTitles.size());
        if (paged) return std::to_wstring(v.CurrentPage() + 1) + L" / " + std::to_wstring(v.PageCount());
        return L"\u2013";
    }
    if (book) return std::to_wstring(v.BookFontSize) + L" pt";
    if (paged) return std::to_wstring(CurrentZoomPercent(v)) + L" %";
    return L"\u2013";
}

bool SomePageRotated(const Viewer& v) {
    // Drives the checked state of the rotate button 11.
    return std::any_of(v.rotations.begin(), v.rotations.end(), [](uint8_t r) { return r != 0; });
}

// Whether a button is drawn as switched on.
bool ButtonChecked(const Viewer& v, int id, bool enabled) {
    // Button 8 shows fit width (ZoomMode 0) for documents and the full-width column for books.
    // Button 1 is shown on only while enabled, so a document without an outline never shows it
    // checked.
    const bool paged = v.loadState == LoadShown && v.document;
    const bool book = v.loadState == LoadShown && v.book;
    switch (id) {
    case 13: return v.searchBoxOpen;
    case 17: return v.SearchRegex;
    case 1: return v.Sidebar && enabled;
    case 8: return (v.ZoomMode == 0 && paged) || (book && !v.BookNarrow);
    case 9: return v.ZoomMode == 1 && paged;
    case 10: return v.DarkPages && paged;
    case 11: return paged && SomePageRotated(v);
    case 12: return !v.SinglePage && paged;
    default: return false;
    }
}

} // namespace

int CurrentZoomPercent(const Viewer& v) {
    // dpi/72 is the scale at 100 %. For example, dpi 144 with defaultScale 3 gives 3 / 2 × 100 =
    // 150 %. A dpi of 0 is treated as 96.
    const double dpi = v.theme.dpi > 0 ? v.theme.dpi : 96;
    return static_cast<int>(v.defaultScale / (dpi / 72.0) * 100.0 + 0.5);
}

// With Buttons 1 the bar is on top and 40 scaled pixels tall. Any other value reserves a 30-pixel
// status strip at the bottom, which still holds button 18 when hidden. The panel and the view
// share the height between the two.
void Viewer::LayoutMainWindow() {
    if (!mainWindow) return;
    RECT client = {};
    GetClientRect(mainWindow, &client);
    const int CW = client.right, CH = client.bottom;
    const bool top = Buttons == 1;
    const int T = top ? theme.Scale(40) : 0;
    const int B = top ? 0 : theme.Scale(30);
    toolbarRect = RECT{0, 0, CW, T};
    // When the bar is on top, B is 0 and statusRect is an empty strip at the bottom edge, so
    // contentHeight reaches the window bottom.
    statusRect = RECT{0, std::max(T, CH - B), CW, CH};

    // Contents panel and view.
    const bool outline = (document && !document->outline.empty()) || (book && !book->outline.empty());
    // The panel appears only when the setting is on, a file is shown and its outline has entries.
    // It takes a third of the width, at most 270 scaled pixels.
    const bool panel = Sidebar && loadState == LoadShown && outline;
    const int panelWidth = panel ? std::min(CW / 3, theme.Scale(270)) : 0;
    const int contentHeight = std::max(0, static_cast<int>(statusRect.top) - T);
    if (panelWindow) {
        ShowWindow(panelWindow, panel ? SW_SHOWNA : SW_HIDE);
        if (panel) MoveWindow(panelWindow, 0, T, panelWidth, contentHeight, TRUE);
    }
    if (viewWindow) MoveWindow(viewWindow, panelWidth, T, std::max(0, CW - panelWidth), contentHeight, TRUE);

    // Button geometry of the bar.
    const int barTop = top ? 0 : statusRect.top;
    const int barHeight = top ? T : B;
    const int W = theme.Scale(top ? 34 : 30);
    const int H = theme.Scale(top ? 30 : 24);
    const int buttonTop = top ? theme.Scale(5) : barTop + (barHeight - H) / 2;

    MeasuringDc measuring(mainWindow, theme.fonts[FontUi]);
    const HDC dc = measuring.dc();
    const int total = TotalForCounter(*this);
    // One 8 per digit of the total, so 250 pages measure "888 / 888". The counter then keeps its
    // width as the page number changes.
    const std::wstring run(std::to_wstring(total).size(), L'8');
    const int counterWidth = theme.Scale(20) + (dc ? TextWidth(dc, run + L" / " + run) : 0);
    const int zoomWidth = theme.Scale(16) + (dc ? TextWidth(dc, L"888 %") : 0);

    toolbarButtons.clear();
    int x = theme.Scale(8);
    // Text buttons carry glyph 0, and only button 17 gets a fixed text.
    auto make = [&](int id, wchar_t glyph, int left, int width, int t, int h) {
        ToolbarButton b;
        b.id = id;
        b.glyph = glyph;
        if (id == 17) b.text = L".*";
        b.rect = RECT{left, t, left + width, t + h};
        return b;
    };
    // In the bottom layout, button 18 is a 26-pixel square at the far left, centred vertically,
    // and the left group starts after it.
    if (!top) {
        const int s = theme.Scale(26);
        const int t = barTop + (barHeight - s) / 2;
        toolbarButtons.push_back(make(18, 0xE946, theme.Scale(6), s, t, s));
        x = theme.Scale(8) + s + theme.Scale(6);
    }

    // Left group.
    auto left = [&](int id, wchar_t glyph, int width) {
        toolbarButtons.push_back(make(id, glyph, x, width, buttonTop, H));
        x += width;
    };
    left(1, 0xE8A4, W);
    x += theme.Scale(10);
    left(2, 0xE70E, W);
    left(3, 0, counterWidth);
    left(4, 0xE70D, W);
    // Search 1 always shows the field. Search 2 shows button 13 and shows the field only while the
    // box is open. Search 0 shows neither.
    if (Search != 0) {
        x += theme.Scale(10);
        if (Search == 2) left(13, 0xE721, W);
        if (Search == 1 || (Search == 2 && searchBoxOpen)) {
            left(14, 0, theme.Scale(190));
            left(15, 0xE70E, W);
            left(16, 0xE70D, W);
            left(17, 0, W);
        }
    }

    // Right group, collected from the right edge leftwards.
    std::vector<ToolbarButton> right;
    // Each add ends its button at r and moves r left, so the first one added is the rightmost.
    // Button 12 appears only when ZoomMode is not 0, and 10 only with a dark theme.
    int r = CW - theme.Scale(8);
    auto add = [&](int id, wchar_t glyph, int width) {
        right.push_back(make(id, glyph, r - width, width, buttonTop, H));
        r -= width;
    };
    if (top) {
        add(18, 0xE946, W);
        r -= theme.Scale(10);
    }
    if (theme.dark && !book) {
        add(10, 0xE708, W);
        r -= theme.Scale(10);
    }
    if (!book) {
        add(11, 0xE7AD, W);
        if (ZoomMode != 0) add(12, 0xF58D, W);
        r -= theme.Scale(10);
        add(9, 0xE799, W);
    }
    add(8, 0xE9A6, W);
    r -= theme.Scale(10);
    add(7, 0xE8A3, W);
    add(6, 0, zoomWidth);
    add(5, 0xE71F, W);
    const int leftEnd = x + theme.Scale(8);
    // Right-group buttons that would reach the left group plus 8 pixels are dropped. In a narrow
    // window this removes 5 first, then 6, and so on, since the last ones added lie leftmost.
    for (const ToolbarButton& b : right)
        if (b.rect.left > leftEnd) toolbarButtons.push_back(b);

    // The hidden layout keeps only button 18.
    if (Buttons == 0)
        toolbarButtons.erase(std::remove_if(toolbarButtons.begin(), toolbarButtons.end(),
                                            [](const ToolbarButton& b) { return b.id != 18; }),
                             toolbarButtons.end());

    // The search box lies on the search field.
    const RECT field = ToolbarButtonRect(14);
    // The edit control is created lazily, the first time a field rectangle exists.
    if (!IsRectEmpty(&field) && !searchEdit) CreateSearchBox(*this);
    if (searchEdit) {
        if (!IsRectEmpty(&field)) {
            TEXTMETRICW tm = {};
            if (dc) GetTextMetricsW(dc, &tm);
            // The edit height comes from the font, and is 0 when no DC was obtained. It is centred
            // on the field with an 8-pixel inset on each side.
            const int h = tm.tmHeight;
            MoveWindow(searchEdit, field.left + theme.Scale(8), (field.top + field.bottom) / 2 - (h + 2) / 2,
                       std::max(0, static_cast<int>(field.right - field.left) - theme.Scale(16)), h + 2, TRUE);
            ShowWindow(searchEdit, SW_SHOWNA);
        } else {
            // Focus moves to the view before the edit is hidden, so focus does not stay in a
            // hidden window.
            if (GetFocus() == searchEdit && viewWindow) SetFocus(viewWindow);
            ShowWindow(searchEdit, SW_HIDE);
        }
    }

    if (toolbarTooltip) {
        TOOLINFOW ti = {};
        ti.cbSize = sizeof ti;
        ti.hwnd = mainWindow;
        // Every id in the range is removed, not only the current ones, because the previous layout
        // may have held other buttons.
        for (int id = kFirstButtonId; id <= kLastButtonId; ++id) {
            ti.uId = static_cast<UINT_PTR>(id);
            SendMessageW(toolbarTooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        }
        for (const ToolbarButton& b : toolbarButtons) {
            TOOLINFOW add = {};
            add.cbSize = sizeof add;
            add.uFlags = TTF_SUBCLASS;
            add.hwnd = mainWindow;
            add.uId = static_cast<UINT_PTR>(b.id);
            add.rect = b.rect;
            // The text is asked for when the tip shows, so it can follow the current language and
            // mode.
            add.lpszText = LPSTR_TEXTCALLBACKW;
            SendMessageW(toolbarTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&add));
        }
    }
    InvalidateRect(mainWindow, nullptr, FALSE);
}

RECT Viewer::ToolbarButtonRect(int id) const {
    // Searches from the back. It returns an empty RECT when the id is absent, which callers test
    // with IsRectEmpty.
    for (auto it = toolbarButtons.rbegin(); it != toolbarButtons.rend(); ++it)
        if (it->id == id) return it->rect;
    return RECT{};
}

bool Viewer::IsToolbarButtonEnabled(int id) const {
    // For books, only 1, 2 and 4 depend on state, and all others stay enabled even before loading.
    // For documents, everything except 18 needs a shown document.
    if (book) {
        const bool loaded = loadState == LoadShown;
        switch (id) {
        case 1: return loaded && !book->outline.empty();
        case 2: return loaded && currentChapter > 0;
        case 4: return loaded && currentChapter + 1 < static_cast<int>(book->chapterTitles.size());
        default: return true;
        }
    }
    const bool shown = loadState == LoadShown && document;
    switch (id) {
    case 1: return shown && !document->outline.empty();
    case 2: return shown && CurrentPage() > 0;
    case 4: return shown && CurrentPage() + 1 < PageCount();
    case 18: return true;
    default: return shown;
    }
}

int Viewer::HitTestToolbar(POINT point) const {
    // Returns an index into toolbarButtons, not an id. Disabled buttons are never hit, so they get
    // no hover or press.
    for (size_t i = 0; i < toolbarButtons.size(); ++i)
        if (PtInRect(&toolbarButtons[i].rect, point) && IsToolbarButtonEnabled(toolbarButtons[i].id))
            return static_cast<int>(i);
    return -1;
}

const wchar_t* Viewer::ToolbarTooltipText(int id) const {
    const bool withBook = book != nullptr;
    switch (id) {
    case 1: return Translate(L"Inhaltsverzeichnis ein-/ausblenden", L"Show/hide table of contents");
    case 2:
        return withBook ? Translate(L"Vorheriges Kapitel", L"Previous chapter")
                        : Translate(L"Vorherige Seite", L"Previous page");
    case 3: return withBook ? Translate(L"Kapitel", L"Chapter") : Translate(L"Seite", L"Page");
    case 4:
        return withBook ? Translate(L"Nächstes Kapitel", L"Next chapter") : Translate(L"Nächste Seite", L"Next page");
    case 5:
        return withBook ? Translate(L"Schrift verkleinern", L"Decrease font size")
                        : Translate(L"Verkleinern", L"Zoom out");
    case 6: return withBook ? Translate(L"Schriftgröße", L"Font size") : Translate(L"Zoomstufe", L"Zoom level");
    case 7:
        return withBook ? Translate(L"Schrift vergrößern", L"Increase font size")
                        : Translate(L"Vergrößern", L"Zoom in");
    case 8:
        return withBook ? Translate(L"Volle Breite / Lesespalte", L"Full width / reading column")
                        : Translate(L"Seitenbreite", L"Fit width");
    case 9: return Translate(L"Ganze Seite", L"Fit page");
    case 10: return Translate(L"Seiten abdunkeln", L"Darken pages");
    case 11: return Translate(L"Seiten drehen (Strg+R / Strg+L)", L"Rotate pages (Ctrl+R / Ctrl+L)");
    case 12: return Translate(L"Fortlaufendes Scrollen (Strg+3)", L"Continuous scrolling (Ctrl+3)");
    case 13: {
        const wchar_t* search = Translate(L"Suchen", L"Search");
        if (searchKeyVk == 0) return search;
        // One buffer of the module, valid until the next call; a long translation is cut to fit.
        static wchar_t text[48];
        // Builds a label such as "Search (Ctrl+Shift+F)" from the virtual key taken as a
        // character.
        _snwprintf(text, 48, L"%ls (%ls+%ls%lc)", search, Translate(L"Strg", L"Ctrl"),
                   searchKeyShift ? Translate(L"Umschalt+", L"Shift+") : L"", static_cast<wchar_t>(searchKeyVk));
        // _snwprintf writes no terminator when the text fills the buffer, so the last slot is set
        // by hand.
        text[47] = 0;
        return text;
    }
    case 14:
        return Translate(L"Suchbegriff (Eingabe: weiter, Umschalt+Eingabe: zurück)",
                         L"Search text (Enter: next, Shift+Enter: previous)");
    case 15: return Translate(L"Vorheriger Treffer", L"Previous match");
    case 16: return Translate(L"Nächster Treffer", L"Next match");
    case 17: return Translate(L"Regulärer Ausdruck", L"Regular expression");
    case 18: return Translate(L"Info (F1)", L"About (F1)");
    default: return L"";
    }
}

void DrawContinuousScrollGlyph(HDC hdc, const RECT& button, COLORREF colour, const UiTheme& theme) {
    // Draws button 12's icon from lines at two thirds of the scaled sizes, in a 16 by 18 box
    // centred on the button. q, half the pen width, keeps strokes inside the box.
    auto s = [&](int n) { return (2 * theme.Scale(n)) / 3; };
    const int w = s(16), h = s(18);
    const int x0 = (button.left + button.right - w) / 2, y0 = (button.top + button.bottom - h) / 2;
    const int p = std::max(1, theme.Scale(1));
    HPEN pen = CreatePen(PS_SOLID, p, colour);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    const int q = p / 2;
    const int yb = y0 + q + s(4);
    // The end of the previous page.
    MoveToEx(hdc, x0 + q, y0, nullptr);
    LineTo(hdc, x0 + q, yb);
    LineTo(hdc, x0 + w - q, yb);
    MoveToEx(hdc, x0 + w - q - 1, yb, nullptr);
    LineTo(hdc, x0 + w - q - 1, y0);
    // The next page with two lines of text.
    RoundRect(hdc, x0 + q, y0 + s(6), x0 + w - q, y0 + h, s(4), s(4));
    MoveToEx(hdc, x0 + s(4), y0 + s(10), nullptr);
    LineTo(hdc, x0 + w - s(4), y0 + s(10));
    MoveToEx(hdc, x0 + s(4), y0 + s(13), nullptr);
    LineTo(hdc, x0 + s(10), y0 + s(13));
    // The pen is deselected before DeleteObject, since a pen still selected into a DC should not
    // be deleted.
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(pen);
}

void Viewer::PaintToolbar(HDC hdc, const RECT& client) {
    const COLORREF* c = theme.colors;
    SetDCBrushColor(hdc, c[ColWindow]);
    FillRect(hdc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));

    // The separator between the bar and the content.
    const int lineY = Buttons == 1 ? toolbarRect.bottom - 1 : statusRect.top;
    RECT line = {client.left, lineY, client.right, lineY + 1};
    SetDCBrushColor(hdc, c[ColBorder]);
    FillRect(hdc, &line, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));

    const COLORREF fieldFill = theme.dark ? c[ColRaised] : c[ColControl];
    const COLORREF disabled = BlendColor(c[ColWindow], c[ColText], 0.35);
    const int radius = theme.Scale(4);
    SetBkMode(hdc, TRANSPARENT);
    for (size_t i = 0; i < toolbarButtons.size(); ++i) {
        const ToolbarButton& b = toolbarButtons[i];
        RECT inner = b.rect;
        InflateRect(&inner, -theme.Scale(2), -theme.Scale(2));
        // Only the frame of the search field is drawn here, and the edit control draws the text.
        // The border turns red after a failed search or takes the accent while the edit has focus.
        if (b.id == 14) {
            COLORREF border = c[ColBorder];
            if (searchNotFound) border = RGB(204, 64, 64);
            else if (searchEdit && GetFocus() == searchEdit) border = c[ColAccent];
            FillRoundRect(hdc, inner, radius, fieldFill, border);
            continue;
        }
        const bool enabled = IsToolbarButtonEnabled(b.id);
        const bool checked = ButtonChecked(*this, b.id, enabled);
        const bool hovered = toolbarHover == static_cast<int>(i);
        // Checked buttons get a frame, with the hover fill on top of it while hovered. The pressed
        // fill shows only while the pressed button is also hovered.
        if (checked) {
            FillRoundRect(hdc, inner, radius, hovered ? c[ColHover] : fieldFill, c[ColBorder]);
        } else if (hovered) {
            const COLORREF f = toolbarPressed == static_cast<int>(i) ? c[ColPressed] : c[ColHover];
            FillRoundRect(hdc, inner, radius, f, f);
        }
        const COLORREF fore = enabled ? (checked ? c[ColAccent] : c[ColText]) : disabled;
        if (b.id == 3 || b.id == 6) {
            // While the inline page edit is active, the counter is drawn as an empty accent-framed
            // field with no text.
            if (b.id == 3 && inlineEdit && inlineEditMode == 1) {
                FillRoundRect(hdc, inner, radius, fieldFill, c[ColAccent]);
                continue;
            }
            const std::wstring text = ButtonText(*this, b.id);
            HGDIOBJ old = SelectObject(hdc, theme.fonts[FontUi]);
            SetTextColor(hdc, enabled ? c[ColText] : disabled);
            RECT r = b.rect;
            DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(hdc, old);
        } else if (b.id == 17) {
            HGDIOBJ old = SelectObject(hdc, theme.fonts[FontUi]);
            SetTextColor(hdc, fore);
            RECT r = b.rect;
            DrawTextW(hdc, b.text.c_str(), static_cast<int>(b.text.size()), &r,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(hdc, old);
        } else if (b.id == 12) {
            DrawContinuousScrollGlyph(hdc, b.rect, fore, theme);
        } else {
            DrawCenteredText(hdc, b.glyph, b.rect, fore, theme.fonts[FontIcon]);
        }
    }
}

void Viewer::AppendLayoutMenu(HMENU menu) {
    HMENU popup = CreatePopupMenu();
    if (!popup) return;
    AppendMenuW(popup, MF_STRING, kLayoutTop, Translate(L"Oben", L"Top"));
    AppendMenuW(popup, MF_STRING, kLayoutBottom, Translate(L"Unten (Statusleiste)", L"Bottom (status bar)"));
    AppendMenuW(popup, MF_STRING, kLayoutHidden, Translate(L"Ausgeblendet", L"Hidden"));
    // Buttons 1 and 2 map to top and bottom, and any other value checks Hidden.
    const int checked = Buttons == 1 ? kLayoutTop : (Buttons == 2 ? kLayoutBottom : kLayoutHidden);
    CheckMenuRadioItem(popup, kLayoutTop, kLayoutHidden, checked, MF_BYCOMMAND);
    // The popup is attached as a submenu, so it is destroyed together with menu.
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), Translate(L"Knöpfe", L"Buttons"));
    AppendMenuW(menu, MF_STRING | (AutoReload ? MF_CHECKED : 0), kReloadSwitch,
                Translate(L"Bei Änderung neu laden", L"Reload when the file changes"));
}

void Viewer::ApplyLayoutCommand(int id) {
    if (id == kReloadSwitch) {
        ToggleAutoReload();
        return;
    }
    // Any id other than top or bottom selects hidden (0). The bar is laid out before the content,
    // which is then laid out again.
    Buttons = id == kLayoutTop ? 1 : (id == kLayoutBottom ? 2 : 0);
    SaveSettings();
    LayoutMainWindow();
    Layout(true);
}
