// The book view's layout parameters: colours from the theme (or for white paper), sizes from the
// settings, the font families chosen once per process, and the column.
#include <algorithm>

#include "book/layout.h"
#include "settings/theme.h"
#include "shell/viewer.h"

namespace {

// The body, monospace and icon families picked once and shared by every layout the view builds.
struct BookFamilies {
    std::wstring body, mono, icon;
};

// Chosen by installed fonts on first use, once per process.
const BookFamilies& DefaultFamilies() {
    // A function-local static set by an immediately invoked lambda is initialised once and
    // thread-safely, so installed fonts are checked only on the first call; a font installed later
    // is not seen until the process restarts.
    static const BookFamilies families = [] {
        BookFamilies f;
        f.body = IsFontInstalled(L"Georgia") ? L"Georgia" : L"Cambria";
        f.mono = IsFontInstalled(L"Cascadia Mono") ? L"Cascadia Mono" : L"Consolas";
        f.icon = IsFontInstalled(L"Segoe Fluent Icons") ? L"Segoe Fluent Icons" : L"Segoe MDL2 Assets";
        return f;
    }();
    return families;
}

} // namespace

// Returns the left margin of the text column and writes its width into width. For example, a 1000
// px client with Scale(24) at 24 and BookNarrow off gives width max(100, 1000 - 48) = 952 and
// margin max(24, 24) = 24. With BookNarrow on and a 12 pt font at 96 dpi, the cap is 16 * 38 =
// 608, which leaves a margin of (1000 - 608) / 2 = 196.
int Viewer::BookColumn(int& width) const {
    RECT client = {};
    // Without a window the client rectangle stays zero, so the width falls to its floor of 100 and
    // the margin to Scale(24).
    if (viewWindow) GetClientRect(viewWindow, &client);
    const int clientWidth = client.right - client.left;
    width = std::max(100, clientWidth - 2 * theme.Scale(24));
    // The cast truncates the font's pixel size before it is multiplied by 38 characters.
    if (BookNarrow) width = std::min(width, static_cast<int>(BookFontSize * theme.dpi / 72.0) * 38);
    return std::max(theme.Scale(24), (clientWidth - width) / 2);
}

// Fills every field from the theme, or from white paper and fixed dark ink when printing.
// Dark-theme colours are never used for print, whatever the theme.
void Viewer::MakeBookLayoutParams(BookLayoutParams& p, bool forPrinting) {
    const COLORREF a = forPrinting ? RGB(255, 255, 255) : theme.colors[ColPage];
    const COLORREF b = forPrinting ? RGB(0x1F, 0x23, 0x28) : theme.colors[ColText];
    const bool dark = theme.dark && !forPrinting;
    // blend(t) hands paper, ink and t to BlendColor; the small fractions below make the code,
    // border, table and quote tints.
    auto blend = [a, b](double t) { return BlendColor(a, b, t); };
    // Unpacks a 0xRRGGBB literal into a COLORREF, whose bytes are stored as 0x00BBGGRR by RGB.
    auto hex = [](unsigned v) { return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); };

    p.background = a;
    // On a dark theme the text is a blend toward the ink rather than the theme's text colour
    // itself.
    p.text = dark ? blend(0.86) : b;
    p.muted = dark ? hex(0x9198A1) : hex(0x59636E);
    p.link = forPrinting ? hex(0x0969DA) : theme.colors[ColAccent];
    p.codeBackground = blend(dark ? 0.07 : 0.04);
    p.codeText = dark ? hex(0xE6EDF3) : hex(0x1F2328);
    p.inlineCode = dark ? hex(0xFF7B72) : hex(0xCF222E);
    p.border = blend(dark ? 0.2 : 0.14);
    p.tableHeader = blend(dark ? 0.09 : 0.05);
    p.quoteBar = blend(dark ? 0.3 : 0.2);
    p.tableStripe = blend(dark ? 0.04 : 0.025);
    p.markBackground = dark ? hex(0x5C4D12) : hex(0xFFF2A8);
    p.selection = forPrinting ? RGB(255, 255, 255) : theme.colors[ColOnAccent];
    p.token1 = dark ? hex(0xFF7B72) : hex(0xCF222E);
    p.token2 = dark ? hex(0xA5D6FF) : hex(0x0A3069);
    p.token3 = dark ? hex(0x8B949E) : hex(0x6E7781);
    p.token4 = dark ? hex(0x79C0FF) : hex(0x0550AE);
    p.token5 = dark ? hex(0xD2A8FF) : hex(0x8250DF);
    p.token6 = dark ? hex(0x7EE787) : hex(0x116329);
    p.token7 = dark ? hex(0x79C0FF) : hex(0x0550AE);
    p.token8 = dark ? hex(0x79C0FF) : hex(0x0550AE);
    // Set after p.text so this token follows the body text colour.
    p.token9 = p.text;
    p.token13 = dark ? hex(0x7EE787) : hex(0x116329);
    p.token14 = dark ? hex(0xFFA198) : hex(0x82071E);
    p.reserved = 0;
    // Assigned after p.muted, which every alert colour copies.
    p.alert1 = p.alert2 = p.alert3 = p.alert4 = p.alert5 = p.muted;

    // A dpi of zero or less falls back to 96, so sizes stay positive. For example, 12 pt at 144
    // dpi gives basePx 24 and dpiScale 1.5.
    const int dpi = theme.dpi > 0 ? theme.dpi : 96;
    p.basePx = BookFontSize * dpi / 72.0;
    p.dpiScale = dpi / 96.0;
    p.monoScale = 0.85;
    p.rtlScale = 1.0;
    int width = 0;
    // Only the width is used; the returned margin is dropped.
    BookColumn(width);
    p.columnWidth = width;
    p.spare = 1;
    const BookFamilies& families = DefaultFamilies();
    // A user-chosen font leaves rtlFamily empty, and SetFamilies then uses the body family for
    // right-to-left text too.
    p.bodyFamily = BookFont.empty() ? families.body : BookFont;
    p.monoFamily = families.mono;
    p.iconFamily = families.icon;
    p.rtlFamily = BookFont.empty() ? std::wstring(L"Segoe UI") : std::wstring();
    p.bookFolder.clear();
    p.paraSpacing = 0.65;
    RECT client = {};
    if (viewWindow) GetClientRect(viewWindow, &client);
    // Client height less two Scale(18) margins, never below 100.
    p.pageHeight = std::max(100, static_cast<int>(client.bottom - client.top) - 2 * theme.Scale(18));
    p.justify = Justify;
    p.paraIndent = ParaIndent;
    p.headingRule = 0;
    p.detailsOpen.clear();
    // Points at the viewer's own cache, so these parameters must not be used after the Viewer is
    // gone.
    p.pictureCache = &pictureCache;
}

BookLayoutParams Viewer::MakeBookLayoutParams(bool forPrinting) {
    BookLayoutParams params;
    MakeBookLayoutParams(params, forPrinting);
    return params;
}
