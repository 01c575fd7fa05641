// Markup decoding: raw bytes of a markup file to text (byte-order marks, the XML declaration
// and the HTML meta charset), and character references (named, decimal and hexadecimal).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// The code page the bytes of a markup file are read with, and the number of leading bytes
// (a UTF-8 byte-order mark) to skip. UTF-16 with a byte-order mark is reported as 1200 or 1201.
unsigned DetectMarkupCodePage(const std::string& bytes, size_t* skip);

// The text of a markup file; empty when the input is empty or cannot be converted.
std::wstring DecodeMarkupBytes(const std::string& bytes);
// The text of bytes[from, end) in a code page DetectMarkupCodePage gave; empty when it cannot be converted.
std::wstring DecodeMarkupRange(const std::string& bytes, size_t from, size_t end, unsigned codePage);

// Decodes the reference that starts at text[amp] == '&' and appends it to out; a reference
// that is malformed or unknown appends '&' alone. Returns the index where scanning continues.
size_t DecodeEntity(std::wstring_view text, size_t amp, std::wstring& out);

// A copy of s with every character reference decoded.
std::wstring DecodeEntities(const std::wstring& s);

// Appends one code point as UTF-16; 0 and values above U+10FFFF give U+FFFD.
void AppendCodePoint(std::wstring& out, uint32_t c);

struct EntityNameHash {
    using is_transparent = void;
    size_t operator()(std::wstring_view s) const noexcept { return std::hash<std::wstring_view>()(s); }
};
using EntityTable = std::unordered_map<std::wstring, int, EntityNameHash, std::equal_to<>>;

// The shared table of named references, built on first use (thread-safe) and never changed.
const EntityTable& BuildEntityTable();
