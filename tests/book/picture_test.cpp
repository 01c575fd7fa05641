// Pictures and the picture cache: SVG measuring, CSS lengths, format sniffing, raster loading,
// drawing, trimming and purging, PNG export, and the hand-declared Direct2D slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "book/picture.h"
#include "book/picture_platform.h"
#include "comic/comicdoc.h"
#include "shell/comref.h"
#include "tests/comic/builders.h"
#include "tests/support/testutil.h"

namespace {

// The fixture builders call WIC through COM on the test thread.
const HRESULT g_com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

// Wraps a string as the shared read-only buffer that Picture::Load, Picture::bytes and
// PictureCache::GetBytes take; each call makes a new buffer, so two calls with equal text give two
// addresses.
SharedBytes Bytes(const std::string& s) { return std::make_shared<const std::string>(s); }

// Encodes a w x h picture whose left half is `left` and right half `right`, both given with alpha
// in the top byte. The tests read 0xFFFF0000 back as opaque red and 0x80000000 as half-transparent
// black.
std::string Pattern(int w, int h, uint32_t left, uint32_t right) {
    // The size_t casts keep w * h and the row offsets from overflowing int.
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = x < w / 2 ? left : right;
    return builders::EncodeImage(w, h, px);
}

// A white 32-bit DIB section selected into a memory DC.
struct WhiteCanvas {
    // `old` is the bitmap the fresh DC held before; the destructor puts it back so that `bitmap`
    // is no longer selected when it is deleted.
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    int w, h;
    WhiteCanvas(int width, int height) : w(width), h(height) {
        BITMAPINFO bi = {};
        // The negative height makes the DIB top-down, so row 0 is the top row, which is the layout
        // At indexes with y * w + x.
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
        void* p = nullptr;
        // `bits` points straight into the section's pixels, so GDI drawing on `dc` can be read
        // back without a copy. The result is not checked.
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        // Every byte is set to 0xFF, the top byte included, so the canvas starts white.
        std::fill(bits, bits + size_t(w) * h, 0xFFFFFFFFu);
        dc = CreateCompatibleDC(nullptr);
        // Selecting the section into the memory DC makes anything drawn on `dc` land in `bits`.
        old = SelectObject(dc, bitmap);
    }
    ~WhiteCanvas() {
        // GDI does not delete a bitmap that is still selected into a DC, so the old object goes
        // back in first.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Masks off the top byte so that a read gives 0xRRGGBB only; a white pixel reads 0xFFFFFF.
    uint32_t At(int x, int y) const { return bits[size_t(y) * w + x] & 0xFFFFFF; }
};

// Compares all four bytes on their own, each within `tolerance`: 0x7F7F7F and 0x808080 are near at
// tolerance 1, while 0x7F7F7F and 0x818181 are not.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
    return true;
}

// ---- pictures of many shapes, written here byte by byte ----

void PutBe(std::string& s, uint32_t v, int bytes) {
    // Writes the low `bytes` bytes of v, most significant first: v = 0x0102 with bytes = 2 gives
    // 0x01 then 0x02. Higher bytes are dropped.
    for (int i = bytes - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

// Builds a PNG chunk: the data length (not counting the type or checksum), the type, the data,
// then a CRC over type and data.
std::string PngChunk(const std::string& type, const std::string& data) {
    std::string out;
    PutBe(out, uint32_t(data.size()), 4);
    out += type + data;
    PutBe(out, builders::Crc32(type + data), 4);
    return out;
}

// A zlib stream of the bytes in stored blocks.
std::string StoredZlib(const std::string& raw) {
    // The stream starts with its two header bytes, then one or more stored (uncompressed) blocks.
    std::string out("\x78\x01", 2);
    size_t at = 0;
    // A do-while, so that empty input still gets one final block, of length zero.
    do {
        // A stored block holds at most 65535 bytes. 70000 bytes go out as a block of 65535 and a
        // final one of 4465.
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        // The block header byte is 1 only on the last block. The block type bits stay zero, which
        // marks a stored block.
        out += char(at + n == raw.size() ? 1 : 0);
        builders::Put16(out, uint32_t(n));
        // Each block's length is followed by its one's complement, as stored blocks require: n = 5
        // gives 0xFFFA.
        builders::Put16(out, uint32_t(~n & 0xFFFF));
        out += raw.substr(at, n);
        at += n;
    } while (at < raw.size());
    // The zlib trailer checksum over the uncompressed bytes: two sums modulo 65521, with `a`
    // starting at 1, written big-endian as b then a.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    PutBe(out, b << 16 | a, 4);
    return out;
}

// Filled by brace lists in field order. {11, 3, 16, 2, 1} is 11 x 3, 16 bits, colour type 2,
// interlaced. The defaults give a 1 x 1 picture of 8-bit colour type 2.
struct PngShape {
    uint32_t w = 1, h = 1;
    uint8_t depth = 8, colour = 2, interlace = 0;
    std::string beforeData; // chunks between the header (and palette) and the data
    bool palette = true;    // a palette for an indexed picture
};

// A PNG of zero samples (palette entry 0 is red), rows laid out as the interlace wants them.
std::string MakePng(const PngShape& shape) {
    // Samples per pixel for the PNG colour type: 2 has three, 4 has two, 6 has four, and grey (0)
    // and indexed (3) have one.
    const int channels = shape.colour == 2 ? 3 : shape.colour == 4 ? 2 : shape.colour == 6 ? 4 : 1;
    // One filter byte per row plus the row's bits rounded up to whole bytes. A 13-pixel row of one
    // 1-bit channel needs 1 + (13 + 7) / 8 = 3 bytes.
    auto rowBytes = [&](uint32_t width) { return 1 + (size_t(width) * channels * shape.depth + 7) / 8; };
    std::string raw;
    // An interlaced picture stores seven passes one after another, each a sub-picture with rows of
    // its own width.
    if (shape.interlace) {
        // Each row of the table is a pass's start column, start row, column step and row step.
        static const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : pass) {
            // Counts the pass's columns, rounding up, and gives zero when the picture is no wider
            // than the start column. At w = 11 the pass starting at column 4 with step 8 has (11 -
            // 4 + 7) / 8 = 1 column.
            const uint32_t pw = shape.w > uint32_t(p[0]) ? (shape.w - p[0] + p[2] - 1) / p[2] : 0;
            const uint32_t ph = shape.h > uint32_t(p[1]) ? (shape.h - p[1] + p[3] - 1) / p[3] : 0;
            // A pass with no columns or no rows adds nothing, not even filter bytes.
            if (pw && ph) raw += std::string(rowBytes(pw) * ph, '\0');
        }
    } else {
        raw = std::string(rowBytes(shape.w) * shape.h, '\0');
    }
    // The IHDR body: width, height, bit depth, colour type, two zero bytes for compression and
    // filter method, then the interlace flag.
    std::string ihdr;
    PutBe(ihdr, shape.w, 4);
    PutBe(ihdr, shape.h, 4);
    ihdr += char(shape.depth);
    ihdr += char(shape.colour);
    ihdr += std::string(2, '\0');
    ihdr += char(shape.interlace);
    std::string out = std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr);
    // A palette of two three-byte entries is written only for colour type 3, and only when the
    // shape asks for one.
    if (shape.colour == 3 && shape.palette) out += PngChunk("PLTE", std::string("\xFF\0\0\0\xFF\0", 6));
    // Chunk order: header, palette, the caller's extra chunks, one data chunk, end. Every sample
    // is zero, so an indexed picture uses entry 0 throughout.
    return out + shape.beforeData + PngChunk("IDAT", StoredZlib(raw)) + PngChunk("IEND", "");
}

// A progressive grey JPEG of zero coefficients (mid grey): a DC scan and one AC scan, each block
// coded as the single one-bit code of its table.
std::string ProgressiveJpeg(uint32_t w, uint32_t h) {
    // A JPEG segment: 0xFF, the marker, then a big-endian length that counts its own two bytes
    // plus the body.
    auto segment = [](unsigned char marker, const std::string& body) {
        std::string s("\xFF", 1);
        s += char(marker);
        PutBe(s, uint32_t(body.size() + 2), 2);
        return s + body;
    };
    auto codedBits = [&](size_t count) { // `count` zero bits, padded with ones
        std::string bytes((count + 7) / 8, '\xFF');
        // Clears the first `count` bits, most significant first: count = 3 gives 0x1F. The last
        // byte always keeps at least one bit cleared, so no 0xFF byte appears inside a scan and no
        // byte stuffing is needed.
        for (size_t i = 0; i < count; ++i) bytes[i / 8] = char(bytes[i / 8] & ~(0x80 >> (i % 8)));
        return bytes;
    };
    // Blocks of 8 x 8, rounded up on each side. A 13 x 7 picture has 2 x 1 = 2 blocks.
    const size_t blocks = size_t((w + 7) / 8) * ((h + 7) / 8);
    std::string frame("\x08", 1);
    // The frame header stores height before width.
    PutBe(frame, h, 2);
    PutBe(frame, w, 2);
    frame += std::string("\x01\x01\x11\x00", 4);
    std::string table(16, '\0');
    table[0] = 1; // one code of one bit, for symbol 0
    std::string out("\xFF\xD8", 2);
    out += segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    out += segment(0xC2, frame);
    out += segment(0xC4, std::string(1, '\x00') + table + std::string(1, '\0'));
    out += segment(0xC4, std::string(1, '\x10') + table + std::string(1, '\0'));
    out += segment(0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6)) + codedBits(blocks);
    // Each block needs exactly one code bit in each scan, so both scans carry `blocks` zero bits.
    out += segment(0xDA, std::string("\x01\x01\x00\x01\x3F\x00", 6)) + codedBits(blocks);
    return out + "\xFF\xD9";
}

// The segment of the given marker put right after the start of a JPEG.
std::string WithSegment(const std::string& jpeg, unsigned char marker, const std::string& body) {
    std::string s("\xFF", 1);
    s += char(marker);
    PutBe(s, uint32_t(body.size() + 2), 2);
    // The segment goes in right after the first two bytes, ahead of everything else. When calls
    // are nested, the outer call's segment ends up first.
    return jpeg.substr(0, 2) + s + body + jpeg.substr(2);
}

// The first frame marker (C0-C2) of a JPEG, or npos.
size_t FrameMarker(const std::string& jpeg) {
    // Scans raw byte pairs from offset 2 without walking the segments, so it returns the first
    // such pair wherever it lies.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == '\xFF' && jpeg[i + 1] >= '\xC0' && jpeg[i + 1] <= '\xC2') return i;
    return std::string::npos;
}

// A GIF of a screen and one image of two colours; the image's pixels are coded with a clear code
// before every two, so that the code width stays three bits.
std::string MakeGif(uint32_t screenW, uint32_t screenH, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                    const std::string& extensions = "") {
    std::string out = "GIF89a";
    builders::Put16(out, screenW);
    builders::Put16(out, screenH);
    out += std::string("\x80\0\0", 3);
    // Six bytes: the global table of two three-byte colours.
    out += std::string("\xFF\0\0\0\0\xFF", 6);
    out += extensions;
    // The image separator, then left, top, width and height, then a zero flags byte, so the image
    // has no table of its own.
    out += ',';
    for (uint32_t v : {x, y, w, h}) builders::Put16(out, v);
    out += '\0';
    std::string data;
    uint32_t acc = 0;
    int bits = 0;
    // Packs three-bit codes least significant bit first and sends out each byte as it fills. Codes
    // 4, 1, 4 give acc = 4 | 1 << 3 | 4 << 6 = 268; 0x0C goes out and one bit stays behind.
    auto put = [&](uint32_t code) {
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) data += char(acc & 0xFF), acc >>= 8, bits -= 8;
    };
    // Each pixel is code 1, the second colour. With a minimum code size of two, code 4 is clear
    // and code 5 is end, so three pixels give 4, 1, 1, 4, 1, 5.
    for (uint32_t i = 0; i < w * h; ++i) {
        if (i % 2 == 0) put(4);
        put(1);
    }
    put(5);
    // Sends out the bits left over from the last partial byte.
    if (bits) data += char(acc & 0xFF);
    // The minimum code size of two, which the clear (4) and end (5) codes above depend on.
    out += '\x02';
    // Splits the data into sub-blocks of at most 255 bytes, each preceded by its length.
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out += char(n);
        out += data.substr(at, n);
    }
    // A zero-length sub-block ends the image data, and ';' ends the file.
    return out + std::string("\0;", 2);
}

// "BM", the file header and a 40-byte info header.
std::string BmpHeaders(uint32_t fileSize, uint32_t pixelOffset, int32_t w, int32_t h, uint32_t bits,
                       uint32_t compression, uint32_t imageSize, uint32_t colours = 0) {
    std::string out = "BM";
    // File header: size, reserved, pixel offset. Then the info header: its size of 40, width, and
    // height (a negative height keeps its sign).
    for (uint32_t v : {fileSize, 0u, pixelOffset, 40u, uint32_t(w), uint32_t(h)}) builders::Put32(out, v);
    builders::Put16(out, 1);
    builders::Put16(out, bits);
    // Compression, image size, two zero resolutions, colours used, and zero important colours.
    for (uint32_t v : {compression, imageSize, 0u, 0u, colours, 0u}) builders::Put32(out, v);
    return out;
}

// A 24-bit BMP of grey rows; a negative height stores them top-down. With `core` the header is the
// 12-byte one of 16-bit sides.
std::string MakeBmp(int32_t w, int32_t h, bool core = false) {
    const uint32_t rows = uint32_t(h < 0 ? -h : h);
    // Rows are padded to a multiple of four bytes: w = 7 needs 21 bytes and stores 24.
    const uint32_t stride = (uint32_t(w) * 3 + 3) & ~3u;
    std::string out;
    if (core) {
        out = "BM";
        // The core layout: file size, reserved, pixel offset 14 + 12, header size 12. Sides follow
        // as 16-bit values, and the height is written positive, so rows are bottom-up.
        for (uint32_t v : {14 + 12 + stride * rows, 0u, 14u + 12u, 12u}) builders::Put32(out, v);
        builders::Put16(out, uint32_t(w));
        builders::Put16(out, rows);
        builders::Put16(out, 1);
        builders::Put16(out, 24);
    } else {
        out = BmpHeaders(14 + 40 + stride * rows, 14 + 40, w, h, 24, 0, stride * rows);
    }
    // Every pixel byte is 0x80, so the picture is uniform grey.
    return out + std::string(size_t(stride) * rows, '\x80');
}

// A 4 x 2 BMP of 8-bit runs (two colours), bottom-up.
std::string RleBmp() {
    const std::string pixels("\x04\x01\x00\x00\x04\x00\x00\x01", 8);
    // The pixel offset covers the 8-byte colour table of two four-byte entries. Compression 1 and
    // a colour count of 2 go into the info header.
    std::string out = BmpHeaders(14 + 40 + 8 + uint32_t(pixels.size()), 14 + 40 + 8, 4, 2, 8, 1,
                                 uint32_t(pixels.size()), 2);
    out += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
    return out + pixels;
}

// An icon of one PNG picture.
std::string PngIcon(const std::string& png, int side) {
    // The icon directory is 6 bytes. Its single entry puts `side` into the one-byte width and
    // height fields, so a side can be at most 255.
    std::string out("\0\0\1\0\1\0", 6);
    out += char(side);
    out += char(side);
    out += std::string("\0\0\1\0\x20\0", 6);
    builders::Put32(out, uint32_t(png.size()));
    // The picture starts at offset 22: the 6-byte directory plus the 16-byte entry.
    builders::Put32(out, 22);
    return out + png;
}

// The size of the first frame as a WIC decoder of its own reads it.
bool WicFrameSize(const std::string& bytes, UINT& w, UINT& h) {
    // Uses a WIC factory of its own, independent of the code under test, so the sizes it reads
    // serve as a reference.
    ComRef<IWICImagingFactory> factory;
    factory.p = CreateWicFactory();
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    // The && chain stops at the first failing call and returns false, leaving w and h as the
    // caller set them. The stream reads the string's own buffer, and the const_cast is there only
    // because the API takes a non-const pointer.
    return factory && SUCCEEDED(factory->CreateStream(&stream)) &&
           SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                                  DWORD(bytes.size()))) &&
           SUCCEEDED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                                      &decoder)) &&
           SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h));
}

// Worked sizes: 10cm is 10 * 96 / 2.54 = 377.95, giving 378, and the 40 x 20 viewBox then makes
// the height 189. A lone height of 5 gives a width of 10. With no usable size the result is 300 x
// 150.
TEST(Picture, MeasureSvgCases) {
    struct Case {
        const char* svg;
        bool ok;
        int w, h;
    } cases[] = {
        {"<svg xmlns='http://www.w3.org/2000/svg'></svg>", true, 300, 150},
        {"<svg viewBox='0 0 40 20' width='10cm'/>", true, 378, 189},
        {"<svg viewBox='0 0 40 20' height='5'/>", true, 10, 5},
        {"<svg viewBox='0,0,100,50'/>", true, 100, 50},
        {"<svg viewBox='0 0 40 20' width='50%'/>", true, 40, 20}, // a percentage counts as not given
        {"<svg viewBox='0 0 0 20' width='8'/>", true, 300, 150},  // unusable viewBox, one side only
        {"<svg width='12pt' height='3in'/>", true, 16, 288},
        {"<svg width='20000' height='10'/>", false, 20000, 10},
        {"<?xml version='1.0'?><html><body><svg width='7' height='9'/></body></html>", true, 7, 9},
        {"<svg:svg xmlns:svg='http://www.w3.org/2000/svg' width='3' height='4'/>", true, 3, 4},
        {"<html><p>no picture</p></html>", false, 0, 0},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        double vb[4] = {};
        EXPECT_EQ(MeasureSvg(c.svg, w, h, vb), c.ok) << c.svg;
        // Cases with a nonzero expected width check the size even when MeasureSvg fails: the
        // 20000-wide case shows the size is still written.
        if (c.w) {
            EXPECT_EQ(w, c.w) << c.svg;
            EXPECT_EQ(h, c.h) << c.svg;
        }
    }
    int w = 0, h = 0;
    double vb[4] = {};
    // The viewBox is returned in vb as x, y, width, height, and a nonzero origin is kept.
    ASSERT_TRUE(MeasureSvg("<svg viewBox='1 2 40 20'/>", w, h, vb));
    EXPECT_EQ(vb[0], 1);
    EXPECT_EQ(vb[1], 2);
    EXPECT_EQ(vb[2], 40);
    EXPECT_EQ(vb[3], 20);
}

// At 96 px per inch: 12pt = 16, 2pc = 32, 2.54cm = 25.4mm = 96. Spaces and capitals are accepted
// (10 PT = 40 / 3). An unknown unit keeps only the number, while negative values, percentages and
// text with no number give 0.
TEST(Picture, ParseCssLengthCases) {
    struct Case {
        const wchar_t* text;
        double px;
    } cases[] = {
        {L"", 0},         {L"50%", 0},     {L"10", 10},        {L"10px", 10},     {L"12pt", 16},
        {L"2pc", 32},     {L"1em", 16},    {L"1ex", 8},        {L"1in", 96},      {L"2.54cm", 96},
        {L"25.4mm", 96},  {L"10 PT", 40.0 / 3}, {L"3furlongs", 3}, {L"-5", 0},    {L"abc", 0},
    };
    // The tolerance allows for the division in cm and mm.
    for (const Case& c : cases) EXPECT_NEAR(ParseCssLength(c.text), c.px, 1e-9) << c.text;
}

// Sixteen bytes of RIFF are enough to tell WebP, ten are not. A TIFF signature gets no extension.
TEST(Picture, SniffExtensionCases) {
    struct Case {
        std::string bytes;
        const wchar_t* ext;
    } cases[] = {
        {"\xFF\xD8\xFF\xE0rest", L".jpg"},
        {"\x89PNG\r\n\x1A\n", L".png"},
        {"GIF89a", L".gif"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), L".webp"},
        {std::string("RIFF\0\0\0\0WE", 10), nullptr}, // ten bytes of RIFF: too short to tell
        {"BM\0\0", L".bmp"},
        {"II*\0", nullptr},
    };
    for (const Case& c : cases) {
        Picture p;
        p.bytes = Bytes(c.bytes);
        const wchar_t* got = p.SniffExtension();
        if (c.ext) EXPECT_STREQ(got, c.ext) << c.bytes;
        else EXPECT_EQ(got, nullptr) << c.bytes;
    }
    // The SVG case goes through Load, since the test sniffs an SVG only after it has been loaded.
    Picture svg;
    ASSERT_TRUE(svg.Load(Bytes("<svg width='4' height='4'/>")));
    EXPECT_STREQ(svg.SniffExtension(), L".svg");
}

TEST(Picture, LoadsRasterSizesAndRefusesBadInput) {
    Picture png;
    ASSERT_TRUE(png.Load(Bytes(builders::SolidPng(30, 20))));
    EXPECT_EQ(png.width, 30);
    EXPECT_EQ(png.height, 20);
    EXPECT_FALSE(png.isSvg);

    // A raster signature wins over an "<svg" that happens to lie in the data.
    std::string tricky = builders::SolidPng(5, 6);
    tricky += "<svg width='900' height='900'/>";
    Picture raster;
    ASSERT_TRUE(raster.Load(Bytes(tricky)));
    EXPECT_FALSE(raster.isSvg);
    EXPECT_EQ(raster.width, 5);

    // 20000 x 20000 is 4e8 pixels, above 2^28 = 268,435,456, so the header alone is enough to
    // refuse it.
    const std::string bad[] = {
        "",
        builders::PngHeader(100000, 100000) + std::string(64, '\0'), // refused before decoding
        builders::PngHeader(20000, 20000) + std::string(64, '\0'),   // 2^28 pixels exceeded
        std::string("RIFF\x30\0\0\0WEBPVP8L\x10\0\0\0\x2f\0\0\0\0", 25) + std::string(32, '\0'),
        "not a picture at all",
        "<svg width='20000' height='5'/>",
    };
    for (const std::string& b : bad) {
        Picture p;
        // The empty case passes a null buffer, so Load is also tried with no bytes at all. The
        // size labels which case failed.
        EXPECT_FALSE(p.Load(b.empty() ? nullptr : Bytes(b))) << b.size();
    }
}

// The size read from a header is the size a decoder gives, for every shape the header path takes;
// other shapes (damaged, unusual, or formats without such a header) are left to the decoder, and a
// picture sized by its header that fails to decode is never drawn.
TEST(Picture, HeaderSizesAreTheDecodersSizes) {
    // Encodes a solid colour with WIC into the given container.
    auto wic = [](int w, int h, const GUID& container) { // as WIC writes it
        return builders::EncodeImage(w, h, std::vector<uint32_t>(size_t(w) * h, 0xFF336699u), container);
    };
    const std::string wicJpeg = wic(30, 20, GUID_ContainerFormatJpeg);
    const std::string thumb = wic(5, 4, GUID_ContainerFormatJpeg);
    // An Exif body whose embedded 5 x 4 JPEG thumbnail carries its own frame marker. The expected
    // size stays 30 x 20, so the thumbnail's size must not be taken as the picture's.
    const std::string exif = std::string("Exif\0\0MM\0*\0\0\0\x08\0\0\0\0\0\0", 20) + thumb;
    const std::string progressive = ProgressiveJpeg(13, 7);
    const size_t sof = FrameMarker(wicJpeg);
    ASSERT_NE(sof, std::string::npos);
    std::string lossless = wicJpeg, noHeight = wicJpeg, filled = wicJpeg;
    // Turns the frame marker into the lossless kind, which the header path declines.
    lossless[sof + 1] = '\xC3';
    // The height sits at sof + 5 and sof + 6, after the marker (2 bytes), length (2) and precision
    // (1); both bytes are zeroed.
    noHeight[sof + 5] = noHeight[sof + 6] = '\0';
    // Three 0xFF fill bytes go right before the frame marker.
    filled.insert(sof, "\xFF\xFF\xFF");
    const std::string png = builders::SolidPng(30, 20);
    // 33 bytes are the 8-byte signature plus the 25-byte IHDR chunk, so `truncated` ends right
    // after the header. The CRIT chunk is inserted at that point; its capital first letter marks
    // it as critical.
    std::string badCrc = png, truncated = png.substr(0, 33), critical = MakePng({3, 2});
    // Byte 30 lies inside the IHDR checksum, which occupies bytes 29 to 32.
    badCrc[30] ^= 1;
    critical.insert(33, PngChunk("CRIT", "x"));
    const std::string text = PngChunk("tEXt", std::string("Comment\0made here", 17));
    // Three extension blocks, each ending in a zero-length sub-block, which the header reader has
    // to skip before it reaches the image.
    const std::string gifExtensions = std::string("\x21\xF9\x04\x01\0\0\0\0", 8) +
                                      std::string("\x21\xFE\x03" "abc\0", 7) +
                                      std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19);
    std::string bmpJpeg = MakeBmp(6, 3);
    // Byte 30 is the compression field: 14 bytes of file header plus 16 bytes into the info
    // header.
    bmpJpeg[30] = 4; // BI_JPEG

    struct Case {
        const char* what;
        std::string bytes;
        bool header;       // sized from the header alone
        bool draws = true; // decoded when drawn, where a decoder opens it
    } cases[] = {
        {"PNG, as WIC writes it", png, true},
        {"PNG, grey of 1 bit", MakePng({13, 7, 1, 0}), true},
        {"PNG, grey and alpha of 16 bits", MakePng({3, 5, 16, 4}), true},
        {"PNG, indexed with its palette", MakePng({5, 9, 8, 3}), true},
        {"PNG, indexed of 2 bits", MakePng({7, 3, 2, 3}), true},
        {"PNG, interlaced RGB of 16 bits", MakePng({11, 3, 16, 2, 1}), true},
        {"PNG, interlaced RGBA", MakePng({9, 10, 8, 6, 1}), true},
        {"PNG, a text chunk before the data", MakePng({6, 2, 8, 2, 0, text}), true},
        {"PNG, indexed without a palette", MakePng({5, 9, 8, 3, 0, "", false}), false},
        {"PNG, a damaged header checksum", badCrc, false},
        {"PNG, cut after its header", truncated, false},
        {"PNG, an unknown critical chunk", critical, false},
        {"JPEG, baseline as WIC writes it", wicJpeg, true},
        {"JPEG, an Exif thumbnail of 5 x 4 before the frame", WithSegment(wicJpeg, 0xE1, exif), true},
        {"JPEG, an ICC profile and a comment before the frame",
         WithSegment(WithSegment(wicJpeg, 0xFE, "made here"), 0xE2, "ICC_PROFILE" + std::string(40, '\x01')),
         true},
        {"JPEG, progressive", progressive, true},
        {"JPEG, fill bytes before the frame", filled, true},
        {"JPEG, lossless", lossless, false},
        {"JPEG, a height left to a later marker", noHeight, false},
        {"JPEG, cut before its first scan", wicJpeg.substr(0, sof + 12), false},
        {"GIF, as WIC writes it", wic(30, 20, GUID_ContainerFormatGif), true},
        {"GIF, a first image of 5 x 4 on a screen of 20 x 10", MakeGif(20, 10, 3, 2, 5, 4), true},
        {"GIF, extensions before the image", MakeGif(6, 6, 0, 0, 6, 6, gifExtensions), true},
        {"GIF, cut before its image", MakeGif(6, 6, 0, 0, 6, 6).substr(0, 19), false},
        {"BMP, bottom-up as WIC writes it", wic(30, 20, GUID_ContainerFormatBmp), true},
        {"BMP, top-down", MakeBmp(7, -5), true},
        {"BMP, bottom-up", MakeBmp(7, 5), true},
        {"BMP, a core header", MakeBmp(6, 3, true), false},
        {"BMP, 8-bit runs", RleBmp(), true},
        {"BMP, JPEG inside", bmpJpeg, false, false},
        {"TIFF", wic(4, 3, GUID_ContainerFormatTiff), false},
        {"icon of a PNG", PngIcon(MakePng({16, 16, 8, 6}), 16), false},
    };
    for (const Case& c : cases) {
        uint32_t hw = 0, hh = 0;
        // The header reader is checked alone first: it must either size the case or decline it, as
        // the case says.
        EXPECT_EQ(ReadRasterHeaderSize(c.bytes, hw, hh), c.header) << c.what;
        UINT ww = 0, wh = 0;
        const bool decodable = WicFrameSize(c.bytes, ww, wh) && ww > 0 && wh > 0;
        if (c.header) {
            // A header size is accepted only if WIC decodes the same bytes to the same size.
            ASSERT_TRUE(decodable) << c.what;
            EXPECT_EQ(hw, ww) << c.what;
            EXPECT_EQ(hh, wh) << c.what;
        }
        // Snapshots the decoder counter. A header-sized Load must not call any decoder, so the
        // count stays unchanged.
        const int decoders = PictureDecoderCalls().decoders.load();
        Picture p;
        const bool loaded = p.Load(Bytes(c.bytes));
        if (c.header) {
            EXPECT_EQ(PictureDecoderCalls().decoders.load(), decoders) << c.what;
        }
        // A header-sized case must load. Other cases may fail to load, and those are not drawn.
        EXPECT_TRUE(loaded || !c.header) << c.what;
        if (!loaded) continue;
        EXPECT_TRUE(decodable) << c.what;
        // Whichever path sized the picture, the size must match WIC's.
        EXPECT_EQ(p.width, int32_t(ww)) << c.what;
        EXPECT_EQ(p.height, int32_t(wh)) << c.what;
        // Sized from its header or not, the picture draws.
        WhiteCanvas canvas(40, 40);
        // Every case fits the 40 x 40 canvas at its natural size; the largest is 30 x 20.
        p.Draw(canvas.dc, 0, 0, p.width, p.height);
        // `failed` is set exactly when drawing left no DIB: BMP with JPEG inside loads but does
        // not draw.
        EXPECT_NE(p.failed, c.draws) << c.what;
        EXPECT_EQ(p.dib != nullptr, c.draws) << c.what;
    }

    // A header the decoder reads but data it cannot decode: sized, then never drawn.
    const std::string garbage =
        png.substr(0, 33) + PngChunk("IDAT", "\x78\x01not deflate at all") + PngChunk("IEND", "");
    Picture p;
    ASSERT_TRUE(p.Load(Bytes(garbage)));
    EXPECT_EQ(p.width, 30);
    const int dibs = BookGdiObjects().dibs.load();
    WhiteCanvas canvas(40, 40);
    p.Draw(canvas.dc, 0, 0, 30, 20);
    EXPECT_TRUE(p.failed);
    EXPECT_EQ(p.dib, nullptr);
    // The failed draw leaves no DIB counted and the canvas untouched.
    EXPECT_EQ(BookGdiObjects().dibs.load(), dibs);
    EXPECT_EQ(canvas.At(5, 5), 0xFFFFFFu);
}

// The red half covers x 2..5 and the black half x 6..9, rows 3..6. Black at alpha 0x80 over white
// gives 255 * 127 / 255 = 127, that is 0x7F7F7F.
TEST(Picture, DrawsWithAlphaOntoWhiteAtOneToOne) {
    Picture p;
    ASSERT_TRUE(p.Load(Bytes(Pattern(8, 4, 0xFFFF0000u, 0x80000000u))));
    WhiteCanvas canvas(20, 10);
    const int before = BookGdiObjects().dibs.load();
    p.Draw(canvas.dc, 2, 3, 8, 4);
    // The first draw creates exactly one counted DIB.
    EXPECT_EQ(BookGdiObjects().dibs.load(), before + 1);
    EXPECT_TRUE(Near(canvas.At(3, 4), 0xFF0000, 1));   // opaque red
    EXPECT_TRUE(Near(canvas.At(8, 5), 0x7F7F7F, 2));   // half-transparent black on white
    EXPECT_EQ(canvas.At(1, 3), 0xFFFFFFu);             // outside
    EXPECT_EQ(canvas.At(12, 5), 0xFFFFFFu);
    EXPECT_EQ(p.dibWidth, 8);
    HBITMAP dib = p.dib;
    p.Draw(canvas.dc, 2, 3, 8, 4); // same size: the cached DIB is reused
    EXPECT_EQ(p.dib, dib);
    // Dropping the cached DIB brings the counter back to where it started.
    p.DropDib();
    EXPECT_EQ(BookGdiObjects().dibs.load(), before);
}

TEST(Picture, AFailedDecodeIsNeverRetried) {
    // A BMP whose header promises pixels that are not there: sized at load, fails at draw.
    std::string bmp = BmpHeaders(54 + 64 * 64 * 4, 54, 64, 64, 32, 0, 0);
    bmp += std::string(16, '\x7f');
    Picture p;
    if (!p.Load(Bytes(bmp))) GTEST_SKIP() << "this decoder refuses the header already";
    WhiteCanvas canvas(70, 70);
    p.Draw(canvas.dc, 0, 0, 64, 64);
    ASSERT_TRUE(p.failed);
    EXPECT_EQ(p.dib, nullptr);
    // Even with good bytes and another size the picture stays undrawn.
    p.bytes = Bytes(builders::SolidPng(4, 4, 0xFF000000u));
    p.Draw(canvas.dc, 0, 0, 10, 10);
    EXPECT_EQ(p.dib, nullptr);
    EXPECT_EQ(canvas.At(5, 5), 0xFFFFFFu);
}

// 1024 x 2560 x 4 bytes is 10 MiB. After the redraw the oldest are 1, 2, 3, 4, 5, 0; freeing 1
// leaves 50 MiB and freeing 2 leaves 40 MiB, at or under 48 MiB, so the trim stops there.
TEST(Picture, TrimFreesTheOldestDibsDownTo48MiB) {
    PictureCache cache;
    WhiteCanvas canvas(4, 4);
    std::vector<std::shared_ptr<Picture>> held;
    const std::string png = builders::SolidPng(4, 4);
    for (int i = 0; i < 6; ++i) {
        // Distinct keys, so each picture gets its own entry and its own DIB.
        held.push_back(cache.GetBytes(L"mem:" + std::to_wstring(i), Bytes(png)));
        ASSERT_TRUE(held.back());
        // The DIB is sized to the requested size, not to the 4 x 4 canvas.
        held.back()->Draw(canvas.dc, 0, 0, 1024, 2560); // 10 MiB each, 60 MiB in all
        ASSERT_NE(held.back()->dib, nullptr);
    }
    // A redraw at the same size reuses the DIB and marks it as the most recently used.
    held[0]->Draw(canvas.dc, 0, 0, 1024, 2560); // the first becomes the most recent
    cache.Trim();
    EXPECT_NE(held[0]->dib, nullptr);
    EXPECT_EQ(held[1]->dib, nullptr);
    EXPECT_EQ(held[2]->dib, nullptr);
    for (int i = 3; i < 6; ++i) EXPECT_NE(held[i]->dib, nullptr) << i;
    EXPECT_EQ(cache.entries.size(), 6u); // pictures stay, only their bitmaps go
}

TEST(Picture, PurgeDropsFailuresAndUnheldPictures) {
    PictureCache cache;
    std::shared_ptr<Picture> kept = cache.GetBytes(L"res:kept.png", Bytes(builders::SolidPng(3, 3)));
    ASSERT_TRUE(kept);
    ASSERT_TRUE(cache.GetBytes(L"res:loose.png", Bytes(builders::SolidPng(3, 3))));
    // A failed load returns null but is still kept as an entry, hence three entries.
    EXPECT_FALSE(cache.GetBytes(L"res:broken.png", Bytes("broken")));
    EXPECT_EQ(cache.entries.size(), 3u);
    // Purge keeps only entries held outside the cache: `loose` is held by the cache alone, and
    // `broken` is a failure.
    cache.Purge();
    ASSERT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(cache.entries.begin()->first, L"res:kept.png");
}

TEST(Picture, FilesAreReadOncePerKey) {
    testutil::TempDir dir(L"pic");
    PictureCache cache;
    const std::wstring empty = dir.Write(L"empty.png", "");
    EXPECT_FALSE(cache.GetFile(empty));
    testutil::WriteFileBytes(empty, builders::SolidPng(2, 2));
    // Failures are cached by path, so fixing the file changes nothing until the purge.
    EXPECT_FALSE(cache.GetFile(empty)); // the failure is remembered until a purge
    cache.Purge();
    EXPECT_TRUE(cache.GetFile(empty));

    const std::wstring good = dir.Write(L"good.png", builders::SolidPng(7, 3));
    std::shared_ptr<Picture> first = cache.GetFile(good);
    ASSERT_TRUE(first);
    // Once cached, the picture is served from memory even after its file is gone.
    DeleteFileW(good.c_str());
    EXPECT_EQ(cache.GetFile(good), first);
    EXPECT_FALSE(cache.GetFile(dir.File(L"missing.png")));
}

TEST(Picture, InMemoryKeysServeOnlyTheirBytes) {
    PictureCache cache;
    // A failed entry keeps its bytes, so no later buffer can take over its address and its failure.
    SharedBytes broken = Bytes("not decodable");
    // The key is built from the buffer's address, as an in-memory key can be.
    const std::wstring key = L"mem:" + std::to_wstring(reinterpret_cast<uintptr_t>(broken.get()));
    EXPECT_FALSE(cache.GetBytes(key, broken));
    const long uses = broken.use_count();
    broken.reset();
    // Before the reset, the cache held the bytes besides the test, so the failed entry keeps its
    // buffer alive.
    EXPECT_GE(uses, 2);
    EXPECT_TRUE(cache.entries.at(key).bytes);

    // One resource name with other bytes loads under a key of its own.
    std::shared_ptr<Picture> a = cache.GetBytes(L"res:a.png", Bytes(builders::SolidPng(3, 3)));
    // Under one key, GetBytes compares the bytes: different bytes give a separate entry, and equal
    // bytes in another buffer return the first one.
    std::shared_ptr<Picture> b = cache.GetBytes(L"res:a.png", Bytes(builders::SolidPng(5, 5)));
    std::shared_ptr<Picture> again = cache.GetBytes(L"res:a.png", Bytes(builders::SolidPng(3, 3)));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->width, 5);
    EXPECT_EQ(again, a); // identical bytes in another buffer share the entry
}

TEST(Picture, HalfTransparentTiffRoundTripsThroughPng) {
    // Alphas from 0x00 to 0xFF, with a different colour in each pixel.
    std::vector<uint32_t> px = {0x80FF0000u, 0x8000FF00u, 0x400000FFu, 0xFF123456u,
                                0x00000000u, 0xC0808080u, 0x80FFFFFFu, 0x10FF8000u};
    const std::string tiff = builders::EncodeImage(4, 2, px, GUID_ContainerFormatTiff);
    ASSERT_FALSE(tiff.empty());
    Picture p;
    ASSERT_TRUE(p.Load(Bytes(tiff)));
    std::string png;
    ASSERT_TRUE(p.EncodePng(png));
    testutil::TempDir dir(L"png");
    const std::wstring path = dir.Write(L"out.png", png);
    testutil::Image image;
    ASSERT_TRUE(testutil::ReadImage(path, image));
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 2);
    for (size_t i = 0; i < px.size(); ++i) {
        const uint32_t got = image.pixels[i];
        EXPECT_NEAR(int(got >> 24), int(px[i] >> 24), 1) << i;
        // Colour is compared only where alpha is at least 0x40; the fully transparent pixel and
        // the 0x10 one are checked for alpha alone.
        if ((px[i] >> 24) >= 0x40) {
            EXPECT_TRUE(Near(got & 0xFFFFFF, px[i] & 0xFFFFFF, 2)) << i << " " << std::hex << got;
        }
    }
}

// Worked cases: a 300 x 150 SVG exports at 1200 x 600, while a 100 x 3000 SVG keeps its size. SVGs
// over 4000 wide are scaled to 4000 wide with the ratio kept (16000 x 200 gives 4000 x 50), and a
// raster keeps its size even at 5000 wide.
TEST(Picture, ExportSizesKeepTheAspectRatio) {
    struct Case {
        bool svg;
        int w, h, ew, eh;
    } cases[] = {
        {true, 300, 150, 1200, 600},  {true, 8000, 2000, 4000, 1000}, {true, 16000, 200, 4000, 50},
        {true, 100, 3000, 100, 3000}, {false, 5000, 10, 5000, 10},
    };
    for (const Case& c : cases) {
        Picture p;
        p.isSvg = c.svg;
        p.width = c.w;
        p.height = c.h;
        int w = 0, h = 0;
        PictureExportSize(p, w, h);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
}

// The XML declaration is dropped, and the "<svg" inside a comment is skipped. A '>' inside a
// quoted value does not end the tag. The old width and viewBox are removed, and width, height and
// the new viewBox go after the remaining attributes; a self-closing root stays self-closing.
TEST(Picture, SvgRootSizeIsWrittenIntoTheText) {
    const double vb[4] = {0, 0, 40, 20};
    EXPECT_EQ(SetSvgRootSize("<?xml version='1.0' encoding='ISO-8859-1'?><!-- <svg no> --><svg width=\"5\" "
                             "id='a>b' viewBox=\"1 2 3 4\"><rect/></svg>",
                             10, 20, vb),
              "<!-- <svg no> --><svg id='a>b' width=\"10\" height=\"20\" viewBox=\"0 0 40 20\"><rect/></svg>");
    EXPECT_EQ(SetSvgRootSize("<svg/>", 3, 4, vb), "<svg width=\"3\" height=\"4\" viewBox=\"0 0 40 20\"/>");
}

TEST(Picture, SvgIsMeasuredButOnlyDrawnWhereTheDeviceOffersSvg) {
    Picture p;
    ASSERT_TRUE(p.Load(Bytes("<svg width='16' height='8'><rect width='16' height='8' fill='red'/></svg>")));
    EXPECT_TRUE(p.isSvg);
    EXPECT_EQ(p.width, 16);
    WhiteCanvas canvas(20, 10);
    p.Draw(canvas.dc, 0, 0, 16, 8);
    if (!GetSvgDevice()) { // Wine offers no ID2D1DeviceContext5: measured, never drawn
        EXPECT_TRUE(p.failed);
        EXPECT_EQ(canvas.At(4, 4), 0xFFFFFFu);
        // A second call still finds no device, so the lookup is made once and its result kept.
        EXPECT_FALSE(GetSvgDevice()); // one attempt only
    } else {
        EXPECT_TRUE(Near(canvas.At(4, 4), 0xFF0000, 2));
    }
}

// A stand-in device context: a table of 119 slots that fail, except the two recorded ones.
struct FakeContext {
    // A vtable pointer as the first and only member matches a COM object's layout, so calls
    // through the interface go into `slots`.
    void** vtable;
};
// Counters and the last viewport, recorded by the two slots below.
int g_created = 0, g_drawn = 0;
float g_viewportW = 0, g_viewportH = 0;
// Records the viewport, then fails without a document; E_POINTER comes back only when no stream
// was given.
HRESULT STDMETHODCALLTYPE FakeCreateSvg(void*, IStream* stream, D2D1_SIZE_F size, ID2D1SvgDocument** out) {
    ++g_created;
    g_viewportW = size.width;
    g_viewportH = size.height;
    *out = nullptr;
    return stream ? E_FAIL : E_POINTER;
}
void STDMETHODCALLTYPE FakeDrawSvg(void*, ID2D1SvgDocument*) { ++g_drawn; }
HRESULT STDMETHODCALLTYPE FakeFail() { return E_NOTIMPL; }

TEST(Picture, SvgMethodsSitInSlots115And116) {
    // Every slot returns E_NOTIMPL until overwritten. If the interface declared CreateSvgDocument
    // at any other index, a failing slot would run and g_created would stay 0.
    void* slots[119];
    for (void*& s : slots) s = reinterpret_cast<void*>(&FakeFail);
    slots[115] = reinterpret_cast<void*>(&FakeCreateSvg);
    slots[116] = reinterpret_cast<void*>(&FakeDrawSvg);
    FakeContext fake{slots};
    auto* context = reinterpret_cast<ID2D1DeviceContext5*>(&fake);
    uint32_t pixel = 0;
    // Creation fails, so DrawSvgOnContext returns false, but the call shows that the requested 30
    // x 40 reached slot 115 as the viewport.
    EXPECT_FALSE(DrawSvgOnContext(context, "<svg/>", 30, 40, &pixel));
    EXPECT_EQ(g_created, 1);
    EXPECT_EQ(g_viewportW, 30.0f);
    EXPECT_EQ(g_viewportH, 40.0f);
    // A direct call checks that DrawSvgDocument dispatches through slot 116.
    context->DrawSvgDocument(nullptr);
    EXPECT_EQ(g_drawn, 1);
}

TEST(Picture, GdiObjectsComeBack) {
    const int before = BookGdiObjects().Total();
    {
        PictureCache cache;
        WhiteCanvas canvas(4, 4);
        for (int i = 0; i < 3; ++i) {
            auto p = cache.GetBytes(L"mem:" + std::to_wstring(i), Bytes(builders::SolidPng(2, 2)));
            ASSERT_TRUE(p);
            // Different keys and sizes give three DIBs. Each `p` is released at the end of its
            // iteration, but the cache still holds the pictures.
            p->Draw(canvas.dc, 0, 0, 2 + i, 2);
        }
        EXPECT_EQ(BookGdiObjects().Total(), before + 3);
    }
    // Destroying the cache releases all three DIBs.
    EXPECT_EQ(BookGdiObjects().Total(), before);
}

} // namespace
