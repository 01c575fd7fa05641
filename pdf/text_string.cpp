// PDF text strings (titles, outline entries, metadata) to wide strings.
#include "pdf/object.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pdf {

namespace {

// PDFDocEncoding 0x18-0x1F: the spacing diacritics.
const wchar_t kLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};

// PDFDocEncoding 0x80-0xA0 (0x9F is undefined).
const wchar_t kHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC,
};

// Converts UTF-8 to UTF-16 wide text. Empty input returns an empty string before either decoder
// runs.
std::wstring FromUtf8(std::string_view s)
{
    std::wstring out;
    if (s.empty()) return out;
#ifdef _WIN32
    // MultiByteToWideChar takes an int length, so longer input returns empty instead of a
    // truncated count.
    if (s.size() > 0x7FFFFFFF) return out;
    // The first call, with no buffer, returns the needed length. The second fills the resized
    // string. A non-positive length means the conversion failed and the result stays empty.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return out;
    out.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
#else
    // Native builds (fuzzing): a plain decoder with U+FFFD for malformed bytes.
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        uint32_t cp = 0xFFFD;
        // Continuation bytes implied by the lead byte: 110xxxxx gives 1, 1110xxxx gives 2,
        // 11110xxx gives 3. A stray continuation byte or any other lead gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra == 0) {
            cp = c;
            ++i;
        } else if (extra < 0 || i + extra >= s.size()) {
            ++i;
        } else {
            // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
            // for four.
            uint32_t v = c & (0x3F >> extra);
            bool ok = true;
            for (int k = 1; k <= extra; ++k) {
                uint8_t d = static_cast<uint8_t>(s[i + k]);
                if ((d & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                v = (v << 6) | (d & 0x3F);
            }
            if (ok) {
                cp = v;
                i += extra + 1;
            } else {
                ++i;
            }
        }
        // Code points above the BMP become a surrogate pair. For example, U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // Four-byte sequences can carry values up to 0x1FFFFF; those above 0x10FFFF become
            // U+FFFD.
            out.push_back(static_cast<wchar_t>(cp > 0x10FFFF ? 0xFFFD : cp));
        }
    }
#endif
    return out;
}

} // namespace

// The leading bytes choose the decoding. FE FF means big-endian UTF-16, EF BB BF means UTF-8, and
// anything else is read byte by byte through the two tables. Trailing NULs are then dropped and
// other control units become spaces.
std::wstring DecodePdfTextString(std::string_view bytes)
{
    std::wstring out;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size();
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        // Two bytes after the mark make one unit, so a lone trailing byte is ignored and fewer
        // than four bytes give an empty string.
        if (n > 3) {
            out.reserve((n - 2) / 2);
            for (size_t i = 2; i + 1 < n; i += 2) out.push_back(static_cast<wchar_t>((b[i] << 8) | b[i + 1]));
        }
    } else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        out = FromUtf8(bytes.substr(3));
    } else {
        out.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            uint8_t c = b[i];
            if (c >= 0x18 && c <= 0x1F)
                out.push_back(kLow[c - 0x18]);
            else if (c >= 0x80 && c <= 0xA0)
                out.push_back(kHigh[c - 0x80]);
            else
                out.push_back(static_cast<wchar_t>(c));
        }
    }
    while (!out.empty() && out.back() == 0) out.pop_back();
    // Runs after the trailing NULs are removed, so NULs inside the text turn into spaces while
    // trailing ones disappear.
    for (wchar_t& c : out)
        if (c < 0x20) c = L' ';
    return out;
}

} // namespace pdf
