// bench_preview DIR: makes the benchmark's books in DIR (once) and prints, for each, the best of five
// preview bitmaps of 200 x 200 against the best of five WIC decodes and scalings of its picture alone:
// `preview ROW ours_ms decode_ms ratio`.
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/clock.h"
#include "shell/preview.h"
#include "tests/comic/builders.h"
#include "tests/epub/epubbuild.h"
#include "tests/fb2/fb2build.h"
#include "tests/office/docxbuild.h"
#include "tests/readers/palmdb_build.h"
#include "tests/support/testutil.h"

namespace {

// A 2000 x 3000 JPEG of gradients and a fine pattern, so that it does not compress to nothing.
std::string Picture() {
    // r rises with x, g rises with y, and b repeats every 32 pixels from (x ^ y), which gives the
    // fine pattern.
    const int w = 2000, h = 3000;
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t r = uint32_t(x * 255 / w), g = uint32_t(y * 255 / h), b = uint32_t(((x ^ y) & 31) * 8);
            px[size_t(y) * w + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return builders::EncodeImage(w, h, px, GUID_ContainerFormatJpeg);
}

// The JPEG is page 1 and the 499 small PNG pages are page0002.png to page0500.png, so the
// zero-padded names sort after it.
std::string Cbz(const std::string& picture) {
    std::vector<std::pair<std::string, std::string>> files{{"page0001.jpg", picture}};
    const std::string small = builders::SolidPng(200, 300, 0xFF405060u);
    for (int i = 2; i <= 500; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "page%04d.png", i);
        files.emplace_back(name, small);
    }
    return builders::Zip(files);
}

std::string Epub(const std::string& picture) {
    using namespace epubtest;
    std::string text;
    // 2,000 paragraphs in one chapter make the book larger without adding pictures.
    for (int i = 0; i < 2000; ++i) text += "<p>A paragraph of the chapter, number " + std::to_string(i) + ".</p>";
    // The picture is listed with the cover-image property, and x.xhtml is the only chapter.
    return Book(Package("<dc:title>Bench</dc:title>", Item("c", "c.jpg", "image/jpeg", "cover-image") +
                                                          Item("x", "x.xhtml"),
                        Ref("x")),
                {{"OEBPS/c.jpg", picture}, {"OEBPS/x.xhtml", Xhtml(text)}});
}

std::string Mobi(const std::string& picture) { return palmbuild::CoverBook("<p>text of the book</p>", picture); }

std::string Docx(const std::string& picture) {
    docxtest::Docx d;
    for (int i = 0; i < 500; ++i) d.body += docxtest::P("Paragraph " + std::to_string(i));
    // The picture goes in as the document's thumbnail part.
    d.extra = {{"docProps/thumbnail.jpeg", picture}};
    return d.Build();
}

std::string Fb2(const std::string& picture) {
    std::string body = "<body><section>";
    const std::string para = "<p>Words of a long book, written again and again to make it big enough.</p>\n";
    while (body.size() < size_t(30) << 20) body += para;
    body += "</section></body>";
    return fb2test::FictionBook("<description><title-info><coverpage><image l:href=\"#cover\"/></coverpage>"
                                "</title-info></description>" +
                                body + fb2test::Binary("cover", picture, "image/jpeg"));
}

// WIC alone: decode the picture from memory and scale it into 200 x 200 as 32-bit pixels.
bool DecodeAlone(IWICImagingFactory* f, const std::string& bytes) {
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICBitmapScaler* scaler = nullptr;
    IWICFormatConverter* converter = nullptr;
    bool ok = false;
    UINT w = 0, h = 0;
    if (SUCCEEDED(f->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                               DWORD(bytes.size()))) &&
        SUCCEEDED(f->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) && w && h) {
        // Fits the picture inside 200 x 200 while keeping its aspect. Example: 2000 x 3000 gives s
        // = min(0.1, 0.0667) = 0.0667, so 133 x 200.
        const double s = std::min(200.0 / w, 200.0 / h);
        // Rounded to the nearest pixel and never below 1.
        const UINT tw = std::max(1u, UINT(w * s + 0.5)), th = std::max(1u, UINT(h * s + 0.5));
        std::vector<uint32_t> pixels(size_t(tw) * th);
        ok = SUCCEEDED(f->CreateBitmapScaler(&scaler)) &&
             SUCCEEDED(scaler->Initialize(frame, tw, th, WICBitmapInterpolationModeFant)) &&
             SUCCEEDED(f->CreateFormatConverter(&converter)) &&
             SUCCEEDED(converter->Initialize(scaler, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                             0.0, WICBitmapPaletteTypeCustom)) &&
             SUCCEEDED(converter->CopyPixels(nullptr, tw * 4, tw * th * 4, reinterpret_cast<BYTE*>(pixels.data())));
    }
    // Released in reverse order of creation; pointers that were never filled stay null and are
    // skipped.
    for (IUnknown* u : std::initializer_list<IUnknown*>{converter, scaler, frame, decoder, stream})
        if (u) u->Release();
    return ok;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_preview DIR\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::wstring dir = argv[1];
    const std::wstring picturePath = dir + L"\\picture.jpg";
    // The picture is cached in DIR; a missing or empty file makes it generate again.
    std::string picture = testutil::ReadFileBytes(picturePath);
    if (picture.empty()) {
        picture = Picture();
        testutil::WriteFileBytes(picturePath, picture);
    }
    struct Row {
        const char* name;
        const wchar_t* file;
        std::string (*make)(const std::string&);
    } rows[] = {{"cbz", L"book.cbz", Cbz},     {"epub", L"book.epub", Epub}, {"mobi", L"book.mobi", Mobi},
                {"docx", L"book.docx", Docx}, {"fb2", L"book.fb2", Fb2}};
    IWICImagingFactory* factory = nullptr;
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     reinterpret_cast<void**>(&factory));
    if (!factory) return 1;
    for (const Row& row : rows) {
        const std::wstring path = dir + L"\\" + row.file;
        // A book is made only when its file is missing, so a changed builder takes effect only
        // after its file in DIR is deleted.
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) testutil::WriteFileBytes(path, row.make(picture));
        bool made = true;
        const double ours = BestOfFive([&] {
            HBITMAP b = MakePreviewBitmap(path, 200, 200);
            // made stays true only if all five runs produced a bitmap.
            made = made && b;
            if (b) DeleteObject(b);
        });
        bool decoded = true;
        const double decode = BestOfFive([&] { decoded = decoded && DecodeAlone(factory, picture); });
        if (!made || !decoded) std::fprintf(stderr, "%s: %s\n", row.name, made ? "the picture alone failed" : "no preview");
        // The ratio is decode time over preview time, so above 1 the preview is faster than
        // decoding the picture alone.
        std::printf("preview %s %.1f %.1f %.2f\n", row.name, ours * 1000, decode * 1000, decode / ours);
        std::fflush(stdout);
    }
    factory->Release();
    CoUninitialize();
    return 0;
}
