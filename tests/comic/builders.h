// Small writers of test fixtures: images encoded through WIC, and tar, stored-zip and RAR 4 archives
// built in memory.
#pragma once
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zip/crc32.h"

namespace builders {

// Lets fixtures checksum a whole string; the zip entries and the RAR header and data fields below
// are checked against this value.
inline uint32_t Crc32(const std::string& s) { return ::Crc32(s.data(), s.size()); }

// Appends little-endian bytes and drops bits above 16, e.g. Put16(s, 0x800) appends 00 08, and
// Put32(s, 0x5A210000) appends 00 00 21 5A because the low half goes first.
inline void Put16(std::string& s, uint32_t v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
inline void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

// Encodes 32-bit BGRA pixels (top-down, 0xAARRGGBB values) with the WIC encoder of the container.
inline std::string EncodeImage(int width, int height, const std::vector<uint32_t>& pixels,
                               const GUID& container = GUID_ContainerFormatPng) {
    std::string out;
    IWICImagingFactory* f = nullptr;
    // COM must already be initialised on the calling thread, as the tests' Com guard does; if the
    // factory cannot be created the result is an empty string.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&f))))
        return out;
    IStream* mem = nullptr;
    // TRUE makes the stream own its memory, so releasing mem at the end frees the encoded bytes
    // once they have been copied into out.
    CreateStreamOnHGlobal(nullptr, TRUE, &mem);
    IWICBitmapEncoder* enc = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    // Each step runs only if the one before it succeeded; on any failure out stays empty and only
    // the interfaces already obtained are released below.
    if (SUCCEEDED(f->CreateEncoder(container, nullptr, &enc)) && SUCCEEDED(enc->Initialize(mem, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(enc->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr))) {
        frame->SetSize(width, height);
        WICPixelFormatGUID fmt = GUID_WICPixelFormat32bppBGRA;
        // The encoder may replace fmt with the nearest format it supports, so the comparison after
        // the call decides whether the BGRA buffer can be written directly.
        frame->SetPixelFormat(&fmt);
        if (fmt == GUID_WICPixelFormat32bppBGRA) {
            // The stride is width * 4 bytes and the buffer is width * height * 4 bytes, so pixels
            // must hold at least width * height values in top-down row order.
            frame->WritePixels(height, width * 4, width * height * 4,
                               reinterpret_cast<BYTE*>(const_cast<uint32_t*>(pixels.data())));
        } else { // the encoder wants another format: convert through a WIC bitmap
            IWICBitmap* bmp = nullptr;
            // The pixels are wrapped as a BGRA bitmap and converted to the encoder's format; the
            // median-cut palette applies when that format is indexed, as for GIF.
            f->CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppBGRA, width * 4, width * height * 4,
                                      reinterpret_cast<BYTE*>(const_cast<uint32_t*>(pixels.data())), &bmp);
            IWICFormatConverter* conv = nullptr;
            f->CreateFormatConverter(&conv);
            conv->Initialize(bmp, fmt, WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeMedianCut);
            frame->WriteSource(conv, nullptr);
            conv->Release();
            bmp->Release();
        }
        // The frame must be committed before the encoder; only then does the stream hold the
        // complete file.
        frame->Commit();
        enc->Commit();
        STATSTG st = {};
        // The encoder leaves the stream position at the end, so the size is taken from Stat and
        // the position rewound before reading, or Read would return nothing.
        mem->Stat(&st, STATFLAG_NONAME);
        LARGE_INTEGER zero = {};
        mem->Seek(zero, STREAM_SEEK_SET, nullptr);
        out.resize(size_t(st.cbSize.QuadPart));
        ULONG got = 0;
        mem->Read(out.data(), ULONG(out.size()), &got);
        // Keeps only the bytes actually read.
        out.resize(got);
    }
    if (frame) frame->Release();
    if (enc) enc->Release();
    if (mem) mem->Release();
    f->Release();
    return out;
}

// A solid-colour image.
inline std::string SolidPng(int width, int height, uint32_t argb = 0xFF808080u) {
    // The pixel count is computed in size_t, e.g. 1000 x 500 gives 500000 grey pixels.
    return EncodeImage(width, height, std::vector<uint32_t>(size_t(width) * height, argb));
}

// The first 24 bytes of a PNG that claims width x height (enough for sizing, not for decoding).
inline std::string PngHeader(uint32_t width, uint32_t height) {
    // The explicit length of 16 keeps the embedded NUL bytes: 8 signature bytes, then the IHDR
    // chunk length 13 and its type.
    std::string s("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    // Width then height, each big-endian, e.g. 800 becomes 00 00 03 20.
    for (uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
    // Bit depth 8, colour type 6 and three zero method bytes; no chunk CRC follows.
    s += std::string("\x08\x06\0\0\0", 5);
    return s;
}

// ---- tar ----
struct TarMember {
    // Only the first 100 bytes reach the header; longer names need an 'L' record before the
    // member.
    std::string name;
    std::string data;
    char type = '0';
    std::string sizeField; // raw 12-byte size field; empty: octal of data.size()
};

inline std::string TarHeader(const TarMember& m) {
    // Fields not written here (uid, gid, owner names, prefix) stay zero, which is why tests can
    // poke a prefix at offset 345 afterwards.
    std::string h(512, '\0');
    std::memcpy(&h[0], m.name.data(), std::min<size_t>(m.name.size(), 100));
    std::memcpy(&h[100], "0000644", 7);
    if (m.sizeField.empty()) {
        char buf[16];
        // Eleven octal digits, e.g. 1000 bytes give "00000001750"; the twelfth byte stays NUL.
        std::snprintf(buf, sizeof buf, "%011llo", static_cast<unsigned long long>(m.data.size()));
        std::memcpy(&h[124], buf, 11);
    } else {
        // A raw field is copied as given, so tests can plant base-256 or oversized sizes while the
        // data actually written is still m.data.
        std::memcpy(&h[124], m.sizeField.data(), std::min<size_t>(m.sizeField.size(), 12));
    }
    std::memcpy(&h[136], "00000000000", 11);
    h[156] = m.type;
    // The magic "ustar" with its NUL, followed by the version "00".
    std::memcpy(&h[257], "ustar\0" "00", 8);
    // The checksum is summed with its own field as eight spaces; six octal digits and a NUL then
    // fill seven bytes, leaving the eighth a space.
    std::memset(&h[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06o", sum);
    std::memcpy(&h[148], buf, 7);
    return h;
}

inline std::string Tar(const std::vector<TarMember>& members, bool endBlocks = true) {
    std::string out;
    for (const TarMember& m : members) {
        out += TarHeader(m);
        out += m.data;
        // Pads the data to the next 512-byte boundary: 1000 bytes get 24 zeros, 512 or 0 bytes get
        // none.
        out.append((512 - m.data.size() % 512) % 512, '\0');
    }
    // Two zero blocks end the archive; passing false omits them so a test can cut the file inside
    // a member.
    if (endBlocks) out.append(1024, '\0');
    return out;
}

// ---- zip (stored) ----
inline std::string Zip(const std::vector<std::pair<std::string, std::string>>& files) {
    // Local headers and data go to out; the central directory is built alongside and appended
    // after all data.
    std::string out, central;
    for (const auto& [name, data] : files) {
        // The local header's offset is kept for its central entry.
        const uint32_t offset = uint32_t(out.size());
        const uint32_t crc = Crc32(data);
        out += std::string("PK\x03\x04", 4);
        // Version needed 10, flag 0x800 for UTF-8 names, method 0 (stored), zero time and date.
        Put16(out, 10), Put16(out, 0x800), Put16(out, 0), Put16(out, 0), Put16(out, 0);
        // Stored data, so the compressed and uncompressed sizes are both data.size().
        Put32(out, crc), Put32(out, uint32_t(data.size())), Put32(out, uint32_t(data.size()));
        Put16(out, uint16_t(name.size())), Put16(out, 0);
        out += name;
        out += data;
        central += std::string("PK\x01\x02", 4);
        // Version made by 20, version needed 10, flags, method 0, then zero time and date.
        Put16(central, 20), Put16(central, 10), Put16(central, 0x800), Put16(central, 0);
        Put16(central, 0), Put16(central, 0);
        Put32(central, crc), Put32(central, uint32_t(data.size())), Put32(central, uint32_t(data.size()));
        // Name length, then zero extra, comment, disk start, internal and external attributes,
        // then the local header offset.
        Put16(central, uint16_t(name.size())), Put16(central, 0), Put16(central, 0), Put16(central, 0);
        Put16(central, 0), Put32(central, 0), Put32(central, offset);
        central += name;
    }
    const uint32_t cdOffset = uint32_t(out.size());
    out += central;
    out += std::string("PK\x05\x06", 4);
    // End record: zero disk numbers, the entry count on this disk and in total, the directory size
    // and offset, and an empty comment.
    Put16(out, 0), Put16(out, 0), Put16(out, uint16_t(files.size())), Put16(out, uint16_t(files.size()));
    Put32(out, uint32_t(central.size())), Put32(out, cdOffset), Put16(out, 0);
    return out;
}

// ---- RAR 4 (stored members) ----
struct RarMember {
    std::string name; // UTF-8
    std::string data;
    bool directory = false;
    bool encrypted = false;
    bool badCrc = false;       // data CRC does not match
    bool badHeaderCrc = false; // header CRC does not match
    bool solid = false;
};

// The header size counts the 7 fixed bytes plus the body; the stored CRC is the low 16 bits of
// CRC-32 over everything after the CRC field, and badCrc xors it with 0x5555 so it never matches.
inline std::string RarBlock(uint8_t type, uint16_t flags, const std::string& body, bool badCrc = false) {
    std::string h;
    h += char(type);
    Put16(h, flags);
    Put16(h, uint16_t(body.size() + 7));
    h += body;
    uint16_t crc = uint16_t(Crc32(h) & 0xFFFF);
    if (badCrc) crc ^= 0x5555;
    std::string out;
    Put16(out, crc);
    return out + h;
}

inline std::string Rar(const std::vector<RarMember>& members) {
    // The 7-byte RAR 4 signature, then an archive header block of type 0x73 with six zero bytes.
    std::string out("Rar!\x1A\x07\x00", 7);
    out += RarBlock(0x73, 0, std::string(6, '\0'));
    for (const RarMember& m : members) {
        uint16_t flags = 0x8000 | 0x200; // has data; UTF-8 name
        // 0xE0 marks a directory, 0x04 a password-protected member and 0x10 a solid one.
        if (m.directory) flags |= 0xE0;
        if (m.encrypted) flags |= 0x04;
        if (m.solid) flags |= 0x10;
        std::string body;
        // Packed and unpacked sizes are equal because members are stored.
        Put32(body, uint32_t(m.data.size()));
        Put32(body, uint32_t(m.data.size()));
        body += char(2); // host OS: Windows
        // The bitwise complement always differs from the real CRC.
        Put32(body, m.badCrc ? ~Crc32(m.data) : Crc32(m.data));
        Put32(body, 0x5A210000); // time
        body += char(20);        // version
        body += char(0x30);      // stored
        Put16(body, uint16_t(m.name.size()));
        // Windows attributes: 0x10 for a directory, 0x20 for a file.
        Put32(body, m.directory ? 0x10 : 0x20);
        body += m.name;
        // The data follows its header outside the header CRC; a reader skips it using the size
        // fields.
        out += RarBlock(0x74, flags, body, m.badHeaderCrc);
        out += m.data;
    }
    // The end-of-archive block of type 0x7B closes the archive.
    out += RarBlock(0x7B, 0x4000, std::string());
    return out;
}

} // namespace builders
