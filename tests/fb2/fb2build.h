// Small writers of FB2 test books.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "tests/comic/builders.h"

namespace fb2test {

// A PNG of one colour, encoded through WIC (COM started on the calling thread).
inline std::string Png(int width, int height, uint32_t argb = 0xFF808080u) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return builders::SolidPng(width, height, argb);
}

inline std::string Base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// A binary element holding bytes in base64.
inline std::string Binary(const std::string& id, const std::string& bytes, const std::string& type = "image/png") {
    return "<binary id=\"" + id + "\" content-type=\"" + type + "\">" + Base64(bytes) + "</binary>";
}

// A FictionBook document around the given description, bodies and binaries.
inline std::string FictionBook(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
           "xmlns:l=\"http://www.w3.org/1999/xlink\">" +
           inner + "</FictionBook>";
}

} // namespace fb2test
