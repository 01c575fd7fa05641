/*
 * Builds the per-window theme and the GDI helpers that the painters share. UiTheme::Init picks the
 * dark or light palette, replaces the accent rows with colours derived from the Windows accent
 * palette, creates every font scaled to the window's DPI and measures the row height from the UI
 * font. BufferedPaint draws into a memory bitmap between Begin and End, and End copies that bitmap
 * to the window in one step. Number grouping follows the interface language, so it depends on the
 * language code having been loaded.
 */
#include "settings/theme.h"

#include <dwmapi.h>

#include <mutex>

#include "settings/language.h"
#include "shell/handles.h"

namespace {

// Rows are indexed by ThemeColor and hold COLORREF values (0x00BBGGRR). The zero entries are
// ColOnAccent, ColAccentStrong, ColTextFaint and ColAccentFaint, which Init always overwrites.
const COLORREF kDark[ThemeColorCount] = {
    0x202020, 0x1C1C1C, 0x2B2B2B, 0x3A3A3A, 0xFFFFFF, 0xC5C5C5, 0x2D2D2D, 0x292929, 0x373737, 0xFFCD60,
    0,        0,        0,        0x262626, 0,        0x3A3A3A, 0x2A2A2A, 0x48A0FC, 0xFFB66C, 0x60A0F0,
    0x7EC67B, 0xAFA39C, 0xEA92C7, 0xE1D04D, 0xFFB879, 0xF7A6D7};
const COLORREF kLight[ThemeColorCount] = {
    0xF3F3F3, 0xFFFFFF, 0xFBFBFB, 0xE5E5E5, 0x1B1B1B, 0x5D5D5D, 0xEAEAEA, 0xE2E2E2, 0xFFFFFF, 0xB85F00,
    0,        0,        0,        0xF7F7F7, 0,        0xDCDCDC, 0xF0F0F0, 0x1050CA, 0xC8661E, 0x0C41C2,
    0x327D2E, 0x80726B, 0xAD448E, 0x8F8300, 0xC06515, 0xAA248E};

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// The function is looked up at run time and is nullptr when user32 does not export it; call_once
// makes the lookup happen once even when several threads call it.
GetDpiForWindowFn DpiFunction() {
    static std::once_flag once;
    static GetDpiForWindowFn fn = nullptr;
    std::call_once(once, [] {
        if (HMODULE user = GetModuleHandleW(L"user32.dll"))
            fn = reinterpret_cast<GetDpiForWindowFn>(GetProcAddress(user, "GetDpiForWindow"));
    });
    return fn;
}

// Returning 0 stops the enumeration at the first matching family, because existence is all that is
// needed.
int CALLBACK FoundFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FontFamilyInstalled(const wchar_t* face) {
    HDC screen = GetDC(nullptr);
    LOGFONTW lf = {};
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExW(screen, &lf, FoundFamily, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

} // namespace

bool IsFontInstalled(const std::wstring& face) { return FontFamilyInstalled(face.c_str()); }

int WindowDpi(HWND window) {
    if (GetDpiForWindowFn fn = DpiFunction(); fn && window) {
        if (UINT dpi = fn(window)) return static_cast<int>(dpi);
    }
    // Used without a window, without GetDpiForWindow, or when it returns 0; the screen's DPI comes
    // next, then 96.
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

bool WindowsAppsUseDarkTheme() {
    // A missing or unreadable value counts as light; only an explicit 0 (light theme off) means
    // dark.
    DWORD value = 1, size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return false;
    return value == 0;
}

bool ThemeIsDark(int themeSetting, bool hostDark, bool windowsAppsDark) {
    switch (themeSetting) {
    case 0: return hostDark || windowsAppsDark;
    case 2: return true;
    case 3: return hostDark;
    default: return false;
    }
}

COLORREF ReadAccentColor(int index, COLORREF fallback) {
    BYTE palette[64];
    DWORD size = sizeof palette;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent",
                     L"AccentPalette", RRF_RT_REG_BINARY, nullptr, palette, &size) != ERROR_SUCCESS ||
        size < 32 || index < 0 || index > 7)
        return fallback;
    // Each palette entry is four bytes with red, green and blue first, so index 4 reads bytes 16
    // to 18. The size check guarantees all eight entries are present.
    return RGB(palette[index * 4], palette[index * 4 + 1], palette[index * 4 + 2]);
}

HFONT CreateUiFont(const wchar_t* face, int tenthsOfPoint, int weight, int dpi) {
    LOGFONTW lf = {};
    // 720 is 72 points per inch times ten; the negative height asks for character height. Example:
    // 90 tenths at 96 DPI gives -12 pixels.
    lf.lfHeight = -MulDiv(tenthsOfPoint, dpi, 720);
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectW(&lf);
}

COLORREF BlendColor(COLORREF a, COLORREF b, double t) {
    COLORREF out = 0;
    // Each channel moves linearly from a toward b; t = 0 gives a and t = 1 gives b. Example: black
    // and white at t = 0.5 give 127 per channel, 0x7F7F7F.
    for (int shift = 0; shift <= 16; shift += 8) {
        int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        int c = static_cast<int>(ca + (cb - ca) * t);
        out |= static_cast<COLORREF>(c & 0xFF) << shift;
    }
    return out;
}

void UiTheme::ReleaseFonts() {
    for (HFONT& f : fonts) {
        if (f) DeleteObject(f);
        f = nullptr;
    }
}

void UiTheme::Init(HWND window, int themeSetting, bool hostDark) {
    ReleaseFonts();
    dpi = WindowDpi(window);
    // Windows is queried only when the automatic setting could still be decided by it, that is,
    // when the host is not already dark.
    dark = ThemeIsDark(themeSetting, hostDark, themeSetting == 0 && !hostDark && WindowsAppsUseDarkTheme());
    const COLORREF* base = dark ? kDark : kLight;
    for (int i = 0; i < ThemeColorCount; ++i) colors[i] = base[i];
    COLORREF accent = dark ? ReadAccentColor(1, 0xFFCD60) : ReadAccentColor(4, 0xB85F00);
    colors[ColAccent] = accent;
    // Perceived brightness picks black or white text on the accent. Example: RGB(0,120,215) gives
    // about 0.37, so the text is white.
    double luma = (0.299 * GetRValue(accent) + 0.587 * GetGValue(accent) + 0.114 * GetBValue(accent)) / 255.0;
    colors[ColOnAccent] = luma > 0.5 ? 0x000000 : 0xFFFFFF;
    colors[ColAccentStrong] = BlendColor(colors[ColPage], accent, dark ? 0.35 : 0.22);
    colors[ColTextFaint] = BlendColor(colors[ColPage], colors[ColText], dark ? 0.14 : 0.09);
    colors[ColAccentFaint] = BlendColor(colors[ColPage], accent, dark ? 0.16 : 0.09);

    const wchar_t* icon = FontFamilyInstalled(L"Segoe Fluent Icons") ? L"Segoe Fluent Icons" : L"Segoe MDL2 Assets";
    fonts[FontUi] = CreateUiFont(L"Segoe UI", 90, 400, dpi);
    fonts[FontUiBold] = CreateUiFont(L"Segoe UI", 90, 600, dpi);
    fonts[FontTitle] = CreateUiFont(L"Segoe UI", 110, 600, dpi);
    fonts[FontIcon] = CreateUiFont(icon, 105, 400, dpi);
    fonts[FontIconSmall] = CreateUiFont(icon, 70, 400, dpi);
    fonts[FontSmallBold] = CreateUiFont(L"Segoe UI", 70, 700, dpi);
    fonts[FontLarge] = CreateUiFont(L"Segoe UI", 130, 400, dpi);

    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, fonts[FontUi]);
    TEXTMETRICW tm = {};
    GetTextMetricsW(screen, &tm);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    // The row is the UI font's height plus 7 device-independent pixels, for example 14 extra
    // pixels at 192 DPI.
    rowHeight = tm.tmHeight + MulDiv(7, dpi, 96);
}

void FillRoundRect(HDC hdc, const RECT& rect, int radius, COLORREF fill, COLORREF border) {
    // The stock DC brush and pen take their colours from SetDCBrushColor and SetDCPenColor, so
    // nothing has to be created or deleted.
    HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(DC_BRUSH));
    HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(DC_PEN));
    SetDCBrushColor(hdc, fill);
    SetDCPenColor(hdc, border);
    RoundRect(hdc, rect.left, rect.top, rect.right, rect.bottom, 2 * radius, 2 * radius);
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
}

void DrawCenteredText(HDC hdc, wchar_t glyph, const RECT& rect, COLORREF colour, HFONT font) {
    if (!glyph) return;
    HGDIOBJ old = SelectObject(hdc, font);
    SetTextColor(hdc, colour);
    SetBkMode(hdc, TRANSPARENT);
    RECT r = rect;
    wchar_t text[2] = {glyph, 0};
    DrawTextW(hdc, text, 1, &r, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    SelectObject(hdc, old);
}

void SetDarkTitleBar(HWND window, bool dark) {
    BOOL value = dark ? TRUE : FALSE;
    if (FAILED(DwmSetWindowAttribute(window, 20, &value, sizeof value)))
        DwmSetWindowAttribute(window, 19, &value, sizeof value);
}

bool CopyTextToClipboard(HWND owner, const std::wstring& text) {
    if (!OpenClipboard(owner)) return false;
    EmptyClipboard();
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* p = GlobalLock(block)) {
            memcpy(p, text.c_str(), bytes);
            GlobalUnlock(block);
            // After a successful SetClipboardData the clipboard owns the block; it is freed here
            // only on failure. The result reports only whether the clipboard could be closed.
            if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
        } else {
            GlobalFree(block);
        }
    }
    return CloseClipboard() != FALSE;
}

HDC BufferedPaint::Begin(HWND window) {
    // Ends any earlier paint first, so one object can be reused.
    Release();
    window_ = window;
    HDC paint = BeginPaint(window, &ps_);
    painting_ = true;
    GetClientRect(window, &client_);
    int w = client_.right - client_.left, h = client_.bottom - client_.top;
    mem_ = CreateCompatibleDC(paint);
    // At least one pixel each way, so an empty client area still gets a valid bitmap.
    bitmap_ = CreateCompatibleBitmap(paint, w > 0 ? w : 1, h > 0 ? h : 1);
    old_ = SelectObject(mem_, bitmap_);
    return mem_;
}

void BufferedPaint::End() {
    if (mem_ && painting_)
        BitBlt(ps_.hdc, client_.left, client_.top, client_.right - client_.left, client_.bottom - client_.top, mem_,
               client_.left, client_.top, SRCCOPY);
    Release();
}

void BufferedPaint::Release() {
    if (mem_) {
        // The original bitmap is put back before DeleteDC so that the buffer bitmap is no longer
        // selected when it is deleted.
        if (old_) SelectObject(mem_, old_);
        DeleteDC(mem_);
    }
    if (bitmap_) DeleteObject(bitmap_);
    if (painting_) EndPaint(window_, &ps_);
    mem_ = nullptr;
    bitmap_ = nullptr;
    old_ = nullptr;
    painting_ = false;
}

std::wstring GroupDigits(uint64_t n, wchar_t separator) {
    std::wstring digits = std::to_wstring(n);
    std::wstring out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes wherever the number of digits still to come is a multiple of three.
        // Example: 1234567 gets one before positions 1 and 4, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

std::wstring FormatGroupedNumber(uint64_t n) { return GroupDigits(n, IsGermanInterface() ? L'.' : L','); }

void PaintSolidWindow(HWND window, COLORREF colour) {
    BufferedPaint paint;
    HDC hdc = paint.Begin(window);
    GdiObject<HBRUSH> brush(CreateSolidBrush(colour));
    FillRect(hdc, &paint.client(), brush.get());
    paint.End();
}
