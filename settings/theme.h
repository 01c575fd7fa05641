// The interface theme of one viewer window (light or dark, DPI, palette, fonts) and the
// small drawing helpers that the painters share.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// Palette rows (0-based indices into UiTheme::colors).
enum ThemeColor {
    ColWindow = 0, ColPage, ColRaised, ColBorder, ColText, ColTextSecondary, ColHover, ColPressed, ColControl,
    ColAccent, ColOnAccent, ColAccentStrong, ColTextFaint, ColNeutral14, ColAccentFaint, ColNeutral16, ColNeutral17,
    ColOrange18, ColBlue19, ColOrange20, ColGreen21, ColBlueGrey22, ColPurple23, ColCyan24, ColBlue25, ColViolet26,
    ThemeColorCount
};

enum ThemeFont { FontUi = 0, FontUiBold, FontTitle, FontIcon, FontIconSmall, FontSmallBold, FontLarge, ThemeFontCount };

struct UiTheme {
    bool dark = false;
    int dpi = 96;
    COLORREF colors[ThemeColorCount] = {};
    HFONT fonts[ThemeFontCount] = {};
    int rowHeight = 22;

    UiTheme() = default;
    UiTheme(const UiTheme&) = delete;
    UiTheme& operator=(const UiTheme&) = delete;
    ~UiTheme() { ReleaseFonts(); }

    void Init(HWND window, int themeSetting, bool hostDark);
    void ReleaseFonts();
    int Scale(int dip) const { return MulDiv(dip, dpi, 96); }
};

// Whether theme setting s (0 automatic, 1 light, 2 dark, 3 like the host) means dark, given the
// host's flag and whether Windows apps use the dark theme.
bool ThemeIsDark(int themeSetting, bool hostDark, bool windowsAppsDark);
bool WindowsAppsUseDarkTheme();
COLORREF ReadAccentColor(int index, COLORREF fallback);
HFONT CreateUiFont(const wchar_t* face, int tenthsOfPoint, int weight, int dpi);
int WindowDpi(HWND window);
// Whether a font family of that face name (at most 31 characters are used) is installed.
bool IsFontInstalled(const std::wstring& face);
COLORREF BlendColor(COLORREF a, COLORREF b, double t);
void FillRoundRect(HDC hdc, const RECT& rect, int radius, COLORREF fill, COLORREF border);
void DrawCenteredText(HDC hdc, wchar_t glyph, const RECT& rect, COLORREF colour, HFONT font);
void SetDarkTitleBar(HWND window, bool dark);
bool CopyTextToClipboard(HWND owner, const std::wstring& text);
// Fills a window's client area with one colour (double-buffered), for windows that show nothing else.
void PaintSolidWindow(HWND window, COLORREF colour);

// The decimal digits of n with separator before every group of three digits from the right.
std::wstring GroupDigits(uint64_t n, wchar_t separator);
// n grouped with '.' in the German interface, else with ','.
std::wstring FormatGroupedNumber(uint64_t n);

// Double-buffered painting of a whole client area. End copies the buffer to the window; the
// destructor frees what is left (also when painting ended early by an exception) and ends the paint.
class BufferedPaint {
public:
    BufferedPaint() = default;
    BufferedPaint(const BufferedPaint&) = delete;
    BufferedPaint& operator=(const BufferedPaint&) = delete;
    ~BufferedPaint() { Release(); }
    HDC Begin(HWND window);
    void End();
    HDC dc() const { return mem_; }
    const RECT& client() const { return client_; }

private:
    void Release();

    HWND window_ = nullptr;
    bool painting_ = false;
    PAINTSTRUCT ps_ = {};
    RECT client_ = {};
    HDC mem_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};
