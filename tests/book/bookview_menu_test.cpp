// The book view's picture copy: a bottom-up 32-bit DIB composited on white, SVG at its export
// size, nothing for pictures that cannot be decoded.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "book/bookview.h"
#include "book/picture.h"
#include "tests/comic/builders.h"

namespace {

const HRESULT g_com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

struct Dib {
    BITMAPINFOHEADER header = {};
    std::vector<uint32_t> pixels; // as stored: the bottom row first
    size_t size = 0;
};

bool ReadDib(HGLOBAL block, Dib& out) {
    if (!block) return false;
    out.size = GlobalSize(block);
    const auto* base = static_cast<const uint8_t*>(GlobalLock(block));
    if (!base) return false;
    std::memcpy(&out.header, base, sizeof out.header);
    const size_t count = (out.size - sizeof out.header) / 4;
    out.pixels.resize(count);
    std::memcpy(out.pixels.data(), base + sizeof out.header, count * 4);
    GlobalUnlock(block);
    GlobalFree(block);
    return true;
}

TEST(BookPictureCopy, BottomUpRowsOnWhite) {
    // Top row: a transparent pixel with a colour of its own, opaque red; bottom row: green, blue.
    const std::string png = builders::EncodeImage(2, 2, {0x00123456u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu});
    ASSERT_FALSE(png.empty());
    Picture picture;
    ASSERT_TRUE(picture.Load(std::make_shared<const std::string>(png)));
    Dib dib;
    ASSERT_TRUE(ReadDib(PictureDibBlock(picture), dib));
    EXPECT_EQ(dib.header.biSize, 40u);
    EXPECT_EQ(dib.header.biWidth, 2);
    EXPECT_EQ(dib.header.biHeight, 2); // positive: bottom-up
    EXPECT_EQ(dib.header.biPlanes, 1);
    EXPECT_EQ(dib.header.biBitCount, 32);
    EXPECT_EQ(dib.header.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(dib.header.biSizeImage, 0u);
    ASSERT_GE(dib.size, 40u + 16u);
    // Blue, green, red and a zero byte per pixel; the transparent one is white.
    EXPECT_EQ(std::vector<uint32_t>(dib.pixels.begin(), dib.pixels.begin() + 4),
              (std::vector<uint32_t>{0x0000FF00u, 0x000000FFu, 0x00FFFFFFu, 0x00FF0000u}));
}

TEST(BookPictureCopy, NothingWithoutADecodablePicture) {
    Picture empty;
    EXPECT_EQ(PictureDibBlock(empty), nullptr);
    Picture broken;
    broken.Load(std::make_shared<const std::string>("\x89PNG\r\n\x1a\n-not-a-png"));
    EXPECT_EQ(PictureDibBlock(broken), nullptr);
    // SVG of natural size 100 x 50 copies at 1200 x 600 where the platform draws SVG; nothing elsewhere.
    Picture svg;
    svg.Load(std::make_shared<const std::string>(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\"><rect width=\"100\" height=\"50\" "
        "fill=\"red\"/></svg>"));
    ASSERT_TRUE(svg.isSvg);
    HGLOBAL block = PictureDibBlock(svg);
    if (GetSvgDevice()) {
        Dib dib;
        ASSERT_TRUE(ReadDib(block, dib));
        EXPECT_EQ(dib.header.biWidth, 1200);
        EXPECT_EQ(dib.header.biHeight, 600);
    } else {
        EXPECT_EQ(block, nullptr);
    }
}

} // namespace
