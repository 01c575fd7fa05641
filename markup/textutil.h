// Small text helpers shared by the shell, the readers and the layout: UTF-8 conversion,
// percent-decoding of references, Base64 and ASCII lower-casing. None of them keeps state.
#pragma once
#include <string>

// A copy with the letters A-Z lower-cased and every other character unchanged.
std::wstring AsciiLower(const std::wstring& s);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(const std::wstring& s);

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring Utf8ToWide(const std::string& s);

// Resolves %XX escapes of an href, src or path. The escaped bytes are read as UTF-8 together
// with the rest of the text; a '%' that does not start two hexadecimal digits stays as written.
std::wstring PercentDecode(const std::wstring& s);

// Decodes standard or URL-safe Base64 and appends the bytes to out. White space is skipped
// and '=' ends the text. False for an invalid character (what came before it stays in out)
// or when out is still empty at the end.
bool Base64Decode(const std::wstring& text, std::string& out);
