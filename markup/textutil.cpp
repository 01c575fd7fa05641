/*
 * Implements the text helpers: ASCII lower-casing, UTF-8 conversion through the code-page
 * functions, percent-decoding and Base64. PercentDecode gathers escaped bytes and the UTF-8 form
 * of every other character into one byte string, then converts it once, so escapes that together
 * spell a multi-byte sequence combine.
 */
#include "markup/textutil.h"

#include "markup/codepage.h"
#include "markup/utf8.h"

std::wstring AsciiLower(const std::wstring& s) {
    std::wstring out(s);
    for (wchar_t& c : out)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + (L'a' - L'A'));
    return out;
}

std::string ToUtf8(const std::wstring& s) {
    return WideToCodePage(kCodePageUtf8, s.data(), s.size());
}

std::wstring Utf8ToWide(const std::string& s) {
    return CodePageToWide(kCodePageUtf8, s.data(), s.size());
}

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

} // namespace

std::wstring PercentDecode(const std::wstring& s) {
    // Without a '%' the text comes back as written; an unpaired surrogate is then kept, not turned
    // into U+FFFD.
    if (s.find(L'%') == std::wstring::npos) return s;
    std::string bytes;
    bytes.reserve(s.size());
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned c = static_cast<unsigned>(s[i]);
        // Both digits must exist: "%4" at the end stays as written.
        if (c == L'%' && i + 2 < n) {
            int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && (static_cast<unsigned>(s[i + 1]) & 0xFC00) == 0xDC00) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned>(s[i + 1]) - 0xDC00);
            ++i;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            c = 0xFFFD; // what the system conversion makes of a lone surrogate
        }
        AppendUtf8(bytes, c);
    }
    return Utf8ToWide(bytes);
}

bool Base64Decode(const std::wstring& text, std::string& out) {
    out.reserve(out.size() + text.size() / 4 * 3);
    unsigned acc = 0;
    int bits = 0;
    for (wchar_t ch : text) {
        int v;
        if (ch >= L'A' && ch <= L'Z') v = ch - L'A';
        else if (ch >= L'a' && ch <= L'z') v = ch - L'a' + 26;
        else if (ch >= L'0' && ch <= L'9') v = ch - L'0' + 52;
        else if (ch == L'+' || ch == L'-') v = 62;
        else if (ch == L'/' || ch == L'_') v = 63;
        else if (ch == L'\t' || ch == L'\n' || ch == L'\r' || ch == L' ') continue;
        else if (ch == L'=') break;
        else return false;
        // Before this shift at most 7 bits are pending, so 24 bits hold everything still needed.
        acc = ((acc << 6) | static_cast<unsigned>(v)) & 0xFFFFFF;
        bits += 6;
        // "TWE": T and W make 12 bits and emit 0x4D ('M'), E emits 0x61 ('a'); the remaining 2
        // bits are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return !out.empty();
}
