/*
 * Converts between code-page bytes and UTF-16 text. On both platforms, UTF-8 input first goes
 * through DecodeWellFormedUtf8, which writes into a buffer sized to the byte count and trims it
 * afterwards. When that decode fails, or for other code pages, Windows uses the system converter.
 * Other platforms replace each maximal ill-formed UTF-8 subsequence with U+FFFD and read every
 * other code page byte for byte. In the reverse direction, Windows again asks the system;
 * elsewhere, surrogate pairs are joined into UTF-8, and other code pages get units below 0x100 as
 * bytes and '?' otherwise.
 */
#include "markup/codepage.h"

#include <climits>

#include "markup/utf8.h"

namespace {

// Decodes well-formed UTF-8 into UTF-16; false at the first ill-formed sequence. Well-formed
// input has exactly one reading, so this agrees with any conforming converter; ill-formed input
// is left to the system, whose replacement rules then apply.
bool DecodeWellFormedUtf8(const unsigned char* p, size_t size, std::wstring& out) {
    out.resize(size); // never more units than bytes
    wchar_t* w = out.data();
    size_t i = 0;
    while (i < size) {
        unsigned b = p[i];
        if (b < 0x80) {
            *w++ = static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        unsigned need, c, lo, hi;
        if (!Utf8Lead(b, need, c, lo, hi)) return false;
        // The sequence occupies bytes i through i + need, so its last byte must lie before size; a
        // sequence cut off by the end of the input fails here instead of reading past it.
        if (i + need >= size) return false;
        for (unsigned k = 1; k <= need; ++k) {
            unsigned t = p[i + k];
            // Only the first continuation byte uses the range Utf8Lead gave; every later one must
            // be 0x80..0xBF.
            if (t < lo || t > hi) return false;
            lo = 0x80; hi = 0xBF;
            c = (c << 6) | (t & 0x3F);
        }
        // Code points past U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
        // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00. Four bytes give two units, so the
        // buffer sized to the byte count suffices.
        if (c >= 0x10000) {
            c -= 0x10000;
            *w++ = static_cast<wchar_t>(0xD800 + (c >> 10));
            *w++ = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            *w++ = static_cast<wchar_t>(c);
        }
        i += need + 1;
    }
    out.resize(static_cast<size_t>(w - out.data()));
    return true;
}

} // namespace

#ifdef _WIN32
#include <windows.h>

std::wstring CodePageToWide(unsigned codePage, const char* bytes, size_t size) {
    std::wstring out;
    // Empty input and input longer than INT_MAX bytes both return empty, since the system calls
    // take an int length.
    if (size == 0 || size > static_cast<size_t>(INT_MAX)) return out;
    // A failed UTF-8 decode leaves out partly written, which is why it is cleared before the
    // system conversion.
    if (codePage == kCodePageUtf8 && DecodeWellFormedUtf8(reinterpret_cast<const unsigned char*>(bytes), size, out))
        return out;
    out.clear();
    // The first call, with no buffer, asks for the number of units; the second converts into a
    // buffer of that size, and the result is trimmed to what it actually wrote.
    int n = MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), nullptr, 0);
    if (n <= 0) return out;
    out.resize(static_cast<size_t>(n));
    int done = MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), out.data(), n);
    if (done <= 0) return std::wstring();
    out.resize(static_cast<size_t>(done));
    return out;
}

std::string WideToCodePage(unsigned codePage, const wchar_t* text, size_t size) {
    std::string out;
    // Input longer than INT_MAX / 4 units is refused and yields empty, as does empty input.
    if (size == 0 || size > static_cast<size_t>(INT_MAX) / 4) return out;
    int n = WideCharToMultiByte(codePage, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.resize(static_cast<size_t>(n));
    int done = WideCharToMultiByte(codePage, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
    if (done <= 0) return std::string();
    out.resize(static_cast<size_t>(done));
    return out;
}

#else

namespace {

void PutUnit(std::wstring& out, unsigned c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<wchar_t>(c));
    }
}

} // namespace

// UTF-8 with one U+FFFD per maximal invalid subsequence; everything else byte for byte.
std::wstring CodePageToWide(unsigned codePage, const char* bytes, size_t size) {
    std::wstring out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    // Every other code page is read as Latin-1: each byte becomes the unit of the same value, so
    // the output has exactly size units.
    if (codePage != kCodePageUtf8) {
        out.resize(size);
        for (size_t i = 0; i < size; ++i) out[i] = static_cast<wchar_t>(p[i]);
        return out;
    }
    // Only when the fast path fails is the replacing loop run, starting again from the first byte.
    if (DecodeWellFormedUtf8(p, size, out)) return out;
    out.clear();
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
        unsigned b = p[i];
        if (b < 0x80) { out.push_back(static_cast<wchar_t>(b)); ++i; continue; }
        unsigned need, c, lo, hi;
        // A byte that cannot lead a sequence is replaced on its own, and scanning moves on by one
        // byte.
        if (!Utf8Lead(b, need, c, lo, hi)) { out.push_back(0xFFFD); ++i; continue; }
        size_t j = i + 1;
        bool ok = true;
        for (unsigned k = 0; k < need; ++k, ++j) {
            if (j >= size) { ok = false; break; }
            unsigned t = p[j];
            if (t < lo || t > hi) { ok = false; break; }
            lo = 0x80; hi = 0xBF;
            c = (c << 6) | (t & 0x3F);
        }
        // On a truncated or bad continuation, j stops at the offending byte, which is then read
        // again as a new lead: E2 82 41 gives U+FFFD followed by 'A'.
        if (!ok) { out.push_back(0xFFFD); i = j; continue; }
        PutUnit(out, c);
        i = j;
    }
    return out;
}

std::string WideToCodePage(unsigned codePage, const wchar_t* text, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        // Masked to 16 bits, since wchar_t may be wider than a UTF-16 unit here.
        unsigned c = static_cast<unsigned>(text[i]) & 0xFFFF;
        if (codePage != kCodePageUtf8) { out.push_back(c < 0x100 ? static_cast<char>(c) : '?'); continue; }
        // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate of either kind is written as
        // U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && (text[i + 1] & 0xFC00) == 0xDC00) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((static_cast<unsigned>(text[i + 1]) & 0xFFFF) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

#endif
