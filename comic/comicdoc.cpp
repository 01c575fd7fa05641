#include "comic/comicdoc.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "paged/bitmaps.h"
#include "shell/comref.h"
#include "zip/crc32.h"

namespace {

// Page sides are kept below this many points, so that no header can blow up the page layout.
constexpr float kMaxPagePoints = 49152.0f;
constexpr uint64_t kMaxSizingDecode = 0x4000000; // members this large are not decoded for their size

uint32_t Be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Be16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le24(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
uint32_t Le32(const unsigned char* p) { return Le24(p) | uint32_t(p[3]) << 24; }

bool HeaderSize(const unsigned char* b, size_t n, int64_t& w, int64_t& h) {
    if (n >= 24 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) {
        w = static_cast<int32_t>(Be32(b + 16));
        h = static_cast<int32_t>(Be32(b + 20));
        return w > 0 && h > 0;
    }
    if (n >= 10 && std::memcmp(b, "GIF", 3) == 0) {
        w = Le16(b + 6);
        h = Le16(b + 8);
        return w > 0 && h != 0;
    }
    if (n >= 26 && b[0] == 'B' && b[1] == 'M') {
        w = static_cast<int32_t>(Le32(b + 18));
        h = static_cast<int32_t>(Le32(b + 22));
        if (h < 0) h = -h;
        return w > 0 && h > 0;
    }
    if (n >= 30 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) {
        if (std::memcmp(b + 12, "VP8 ", 4) == 0) {
            w = Le16(b + 26) & 0x3FFF;
            h = Le16(b + 28) & 0x3FFF;
        } else if (std::memcmp(b + 12, "VP8L", 4) == 0) {
            const uint32_t v = Le32(b + 21);
            w = (v & 0x3FFF) + 1;
            h = ((v >> 14) & 0x3FFF) + 1;
        } else if (std::memcmp(b + 12, "VP8X", 4) == 0) {
            w = int64_t(Le24(b + 24)) + 1;
            h = int64_t(Le24(b + 27)) + 1;
        } else {
            return false;
        }
        return w > 0 && h != 0;
    }
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        if (n < 12) return false;
        size_t pos = 2;
        while (pos + 9 < n) {
            if (b[pos] != 0xFF) {
                ++pos;
                continue;
            }
            const unsigned char m = b[pos + 1];
            if (m == 0xFF) {
                ++pos;
                continue;
            }
            if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
                pos += 2;
                continue;
            }
            if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
                h = Be16(b + pos + 5);
                w = Be16(b + pos + 7);
                return w != 0 && h > 0;
            }
            pos += Be16(b + pos + 2) + 2;
        }
        return false;
    }
    return false;
}

// The first frame of an encoded image held in memory (the stream and decoder must outlive it).
bool OpenFirstFrame(IWICImagingFactory* factory, const std::string& bytes, ComRef<IWICStream>& stream,
                    ComRef<IWICBitmapDecoder>& decoder, ComRef<IWICBitmapFrameDecode>& frame) {
    return SUCCEEDED(factory->CreateStream(&stream)) &&
           SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                                  static_cast<DWORD>(bytes.size()))) &&
           SUCCEEDED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
           SUCCEEDED(decoder->GetFrame(0, &frame));
}

// Pixel size of an image as WIC reads it; false when it cannot, or when a side is out of bounds.
bool WicImageSize(IWICImagingFactory* factory, const std::string& bytes, int& width, int& height) {
    if (!factory || bytes.empty() || bytes.size() > 0xFFFFFFFFu) return false;
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    if (!OpenFirstFrame(factory, bytes, stream, decoder, frame)) return false;
    UINT w = 0, h = 0;
    if (FAILED(frame->GetSize(&w, &h))) return false;
    if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Most pages share one width; pages of another width are scaled to it (double-page spreads to
// twice it), and no side may exceed the page bound.
void NormalisePageSizes(std::vector<PageSize>& sizes) {
    std::map<int, int> counts;
    for (const PageSize& s : sizes) ++counts[static_cast<int>(s.width)];
    int common = 0, best = 0;
    for (const auto& [width, count] : counts)
        if (count > best) best = count, common = width;
    if (common > 0) {
        for (PageSize& s : sizes) {
            if (static_cast<int>(s.width) == common || !(s.width > 0)) continue;
            float f = static_cast<float>(common) / s.width;
            if (s.width > 1.2f * s.height) f *= 2;
            s.width *= f;
            s.height *= f;
        }
    }
    for (PageSize& s : sizes) {
        const float longest = std::max(s.width, s.height);
        if (longest > kMaxPagePoints) {
            const float f = kMaxPagePoints / longest;
            s.width *= f;
            s.height *= f;
        }
    }
}

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// PNG: the signature, a checked IHDR of a valid kind, then whole chunks with good checksums up to the
// first IDAT, among them the palette an indexed picture needs and no other critical chunk.
bool PngHeaderSize(const unsigned char* b, size_t n, uint32_t& w, uint32_t& h) {
    if (n < 33 || std::memcmp(b, "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) != 0 ||
        Crc32(b + 12, 17) != Be32(b + 29))
        return false;
    const unsigned depth = b[24], colour = b[25];
    const bool low = depth == 1 || depth == 2 || depth == 4;
    const bool depthOk = colour == 0 ? low || depth == 8 || depth == 16
                         : colour == 3 ? low || depth == 8
                         : colour == 2 || colour == 4 || colour == 6 ? depth == 8 || depth == 16
                                                                   : false;
    if (!depthOk || b[26] != 0 || b[27] != 0 || b[28] > 1) return false;
    bool palette = false;
    for (size_t at = 33; n - at >= 12;) {
        const uint32_t length = Be32(b + at);
        const unsigned char* type = b + at + 4;
        if (!std::all_of(type, type + 4, IsAsciiLetter)) return false;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (colour == 3 && !palette) return false;
            w = Be32(b + 16);
            h = Be32(b + 20);
            return true;
        }
        if (length > n - at - 12 || Crc32(type, size_t(length) + 4) != Be32(type + 4 + length)) return false;
        if (std::memcmp(type, "PLTE", 4) == 0) {
            if (palette || colour == 0 || colour == 4 || length == 0 || length % 3 != 0 || length > 768)
                return false;
            palette = true;
        } else if ((type[0] & 0x20) == 0) {
            return false;
        }
        at += size_t(length) + 12;
    }
    return false;
}

// JPEG: whole marker segments from the start of the image to the first scan, with one baseline,
// extended or progressive 8-bit frame header before it (whatever the application segments before
// the frame hold: an Exif thumbnail is a JPEG of its own).
bool JpegHeaderSize(const unsigned char* b, size_t n, uint32_t& w, uint32_t& h) {
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    bool frame = false;
    size_t at = 2;
    while (true) {
        if (at >= n || b[at] != 0xFF) return false;
        while (at < n && b[at] == 0xFF) ++at; // fill bytes
        if (n - at < 3) return false;
        const unsigned char marker = b[at];
        const size_t length = Be16(b + at + 1);
        // Only segments with a length may come before the first scan.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9) || length < 2 ||
            length > n - at - 1)
            return false;
        const unsigned char* segment = b + at + 3;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (frame || marker > 0xC2 || length < 8) return false;
            const unsigned components = segment[5];
            if (segment[0] != 8 || (components != 1 && components != 3 && components != 4) ||
                length != 8 + 3 * size_t(components))
                return false;
            for (unsigned c = 0; c < components; ++c) {
                const unsigned char sampling = segment[6 + 3 * c + 1];
                if ((sampling >> 4) < 1 || (sampling >> 4) > 4 || (sampling & 15) < 1 ||
                    (sampling & 15) > 4 || segment[6 + 3 * c + 2] > 3)
                    return false;
            }
            h = Be16(segment + 1);
            w = Be16(segment + 3);
            if (w == 0 || h == 0) return false; // a height given only after the scan
            frame = true;
        } else if (marker == 0xDA) {
            return frame && length >= 8;
        }
        at += 1 + length;
    }
}

// GIF: the screen descriptor and its colour table, whole extension blocks, then the descriptor of the
// first image, whose size (not the screen's) is the size of the picture's first frame.
bool GifHeaderSize(const unsigned char* b, size_t n, uint32_t& w, uint32_t& h) {
    if (n < 13 || (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0)) return false;
    size_t at = 13;
    if (b[10] & 0x80) at += size_t(3) << ((b[10] & 7) + 1);
    while (at < n) {
        if (b[at] == 0x21) {
            at += 2;
            while (true) {
                if (at >= n) return false;
                const size_t length = b[at++];
                if (length == 0) break;
                at += length;
            }
        } else if (b[at] == 0x2C) {
            if (n - at < 10) return false;
            const unsigned char flags = b[at + 9];
            if (!(b[10] & 0x80) && !(flags & 0x80)) return false; // no colour table at all
            const size_t data = at + 10 + ((flags & 0x80) ? size_t(3) << ((flags & 7) + 1) : 0);
            // The image's code size must follow its descriptor and colour table.
            if (data >= n || b[data] < 1 || b[data] > 11) return false;
            w = Le16(b + at + 5);
            h = Le16(b + at + 7);
            return w > 0 && h > 0;
        } else {
            return false;
        }
    }
    return false;
}

// BMP: a Windows 3, 4 or 5 information header, one plane, and a bit count the compression allows
// (run-length pictures bottom-up only); the height's sign gives the row order. (The 12-byte header
// of 16-bit sides is left to the decoder.)
bool BmpHeaderSize(const unsigned char* b, size_t n, uint32_t& w, uint32_t& h) {
    if (n < 26 || b[0] != 'B' || b[1] != 'M') return false;
    const uint32_t header = Le32(b + 14);
    const uint32_t offset = Le32(b + 10);
    if (header != 40 && header != 108 && header != 124) return false;
    if (n < 14 + size_t(header)) return false;
    const int32_t width = static_cast<int32_t>(Le32(b + 18));
    const int32_t height = static_cast<int32_t>(Le32(b + 22));
    const uint32_t bits = Le16(b + 28), compression = Le32(b + 30);
    // BI_BITFIELDS masks follow a Windows 3 header.
    const size_t masks = header == 40 && compression == 3 ? 12 : 0;
    if (offset < 14 + header + masks || offset > n || Le16(b + 26) != 1 || width <= 0 || height == 0 ||
        height == INT32_MIN)
        return false;
    bool bitsOk = false;
    switch (compression) {
    case 0: bitsOk = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; break;
    case 1: bitsOk = bits == 8 && height > 0; break;
    case 2: bitsOk = bits == 4 && height > 0; break;
    case 3: bitsOk = bits == 16 || bits == 32; break;
    default: break;
    }
    if (!bitsOk) return false;
    w = static_cast<uint32_t>(width);
    h = static_cast<uint32_t>(height < 0 ? -height : height);
    return true;
}

} // namespace

IWICImagingFactory* CreateWicFactory() {
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return nullptr;
    return factory;
}

bool ReadImageHeaderClaim(const std::string& bytes, int64_t& width, int64_t& height) {
    return HeaderSize(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), width, height);
}

bool ReadRasterHeaderSize(const std::string& bytes, uint32_t& width, uint32_t& height) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    uint32_t w = 0, h = 0;
    if (!PngHeaderSize(b, n, w, h) && !JpegHeaderSize(b, n, w, h) && !GifHeaderSize(b, n, w, h) &&
        !BmpHeaderSize(b, n, w, h))
        return false;
    width = w;
    height = h;
    return true;
}

bool ReadImageSize(const std::string& bytes, int& width, int& height) {
    int64_t w = 0, h = 0;
    if (!ReadImageHeaderClaim(bytes, w, h)) return false;
    // A header claiming a side beyond any real page counts as unknown.
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

ComicRender::ComicRender(std::shared_ptr<Comic> comic, IWICImagingFactory* factory) : comic_(std::move(comic)) {
    factory_.p = factory;
}

bool ComicRender::Render(const RenderRequest& request, RenderResult& result) {
    if (!comic_ || !comic_->archive || request.page < 0 ||
        static_cast<size_t>(request.page) >= comic_->pages.size())
        return false;
    if (!factory_) factory_.p = CreateWicFactory();
    if (!factory_) return false;
    std::string bytes;
    try {
        if (!comic_->archive->ReadEntry(comic_->pages[request.page], bytes, kReadWhole)) return false;
    } catch (...) {
        return false;
    }
    return DecodeImageToDib(factory_.p, bytes, request, result);
}

namespace {

// Scales an opened frame to the request's page size and copies the clip rectangle into a new DIB
// (composited onto white; recoloured for a dark request).
bool FrameToDib(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, const RenderRequest& request,
                RenderResult& result) {
    ComRef<IWICBitmapScaler> scaler;
    ComRef<IWICFormatConverter> converter;
    const UINT pw = static_cast<UINT>(std::max(1, request.pageWidth));
    const UINT ph = static_cast<UINT>(std::max(1, request.pageHeight));
    if (FAILED(factory->CreateBitmapScaler(&scaler)) ||
        FAILED(scaler->Initialize(frame, pw, ph, WICBitmapInterpolationModeFant)) ||
        FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(scaler.p, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return false;

    const int cw = request.clipRight - request.clipLeft;
    const int chh = request.clipBottom - request.clipTop;
    if (cw < 1 || chh < 1) return false;
    if (!CreateTopDownDib(cw, chh, result)) return false;
    const WICRect rect = {request.clipLeft, request.clipTop, cw, chh};
    const UINT stride = 4u * static_cast<UINT>(cw);
    if (FAILED(converter->CopyPixels(&rect, stride, stride * static_cast<UINT>(chh),
                                     static_cast<BYTE*>(result.pixels)))) {
        result.Reset();
        return false;
    }
    uint32_t* px = static_cast<uint32_t*>(result.pixels);
    const size_t count = static_cast<size_t>(cw) * static_cast<size_t>(chh);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = px[i];
        const uint32_t a = v >> 24;
        if (a == 255) continue;
        const uint32_t add = 255 - a;
        const uint32_t b = std::min<uint32_t>(255, (v & 0xFF) + add);
        const uint32_t g = std::min<uint32_t>(255, ((v >> 8) & 0xFF) + add);
        const uint32_t r = std::min<uint32_t>(255, ((v >> 16) & 0xFF) + add);
        px[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    result.Describe(request);
    if (request.dark) RecolorTwoTone(px, cw, chh, request.background, request.text);
    return true;
}

} // namespace

bool DecodeImageToDib(IWICImagingFactory* factory, const std::string& bytes, const RenderRequest& request,
                      RenderResult& result) {
    if (!factory || bytes.empty() || bytes.size() > 0xFFFFFFFFu) return false;
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    if (!OpenFirstFrame(factory, bytes, stream, decoder, frame)) return false;
    return FrameToDib(factory, frame.p, request, result);
}

bool DecodeImageFitted(const std::string& bytes, int boxWidth, int boxHeight, RenderResult& result) {
    if (boxWidth <= 0 || boxHeight <= 0 || bytes.empty() || bytes.size() > 0xFFFFFFFFu) return false;
    // Some decoders decode the whole frame as they open it: a header's claim is checked first.
    int64_t claimedWidth = 0, claimedHeight = 0;
    if (ReadImageHeaderClaim(bytes, claimedWidth, claimedHeight) &&
        (claimedWidth <= 0 || claimedHeight <= 0 ||
         static_cast<uint64_t>(claimedWidth) * static_cast<uint64_t>(claimedHeight) > kMaxFittedPixels))
        return false;
    ComRef<IWICImagingFactory> factory;
    factory.p = CreateWicFactory();
    if (!factory) return false;
    // One decoder gives the frame's size and its pixels: opening it twice would decode twice.
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    if (!OpenFirstFrame(factory.p, bytes, stream, decoder, frame)) return false;
    UINT w = 0, h = 0;
    if (FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxFittedPixels)
        return false;
    const double s = std::min(static_cast<double>(boxHeight) / h, static_cast<double>(boxWidth) / w);
    const int tw = std::max(1, static_cast<int>(s * w + 0.5));
    const int th = std::max(1, static_cast<int>(s * h + 0.5));
    return FrameToDib(factory.p, frame.p, RenderRequest::WholePage(0, tw, th), result);
}

bool OpenComic(const std::wstring& path, Document*& doc, Renderer*& render, std::wstring& errorText,
               const std::atomic<bool>* stop) {
    errorText.clear();
    try {
        auto comic = std::make_shared<Comic>();
        comic->archive = OpenComicArchive(path, errorText, stop);
        if (!comic->archive) return false;
        ComicArchive& archive = *comic->archive;
        for (size_t i = 0; i < archive.entries.size(); ++i)
            if (IsComicPageName(archive.entries[i].name)) comic->pages.push_back(i);
        if (comic->pages.empty()) return false;
        // Reading order: folders group, numbers compare by value. The merge sort stays inside the
        // range whatever the comparison answers.
        std::stable_sort(comic->pages.begin(), comic->pages.end(), [&archive](size_t a, size_t b) {
            return StrCmpLogicalW(archive.entries[a].name.c_str(), archive.entries[b].name.c_str()) < 0;
        });

        // The factory stays owned here until the renderer holds it, also when making the renderer fails.
        ComRef<IWICImagingFactory> factory;
        factory.p = CreateWicFactory();
        if (!factory) return false;
        IWICImagingFactory* const wic = factory.p;
        auto renderer = std::make_unique<ComicRender>(comic, wic);
        factory.p = nullptr;
        auto document = std::make_unique<ComicDoc>();
        document->kindLabel = archive.typeLabel;
        document->pageSizes.reserve(comic->pages.size());

        PageSize running{600.0f, 900.0f};
        std::string bytes;
        for (size_t entry : comic->pages) {
            if (stop && stop->load(std::memory_order_relaxed)) return false;
            int w = 0, h = 0;
            bool known = archive.ReadEntry(entry, bytes, kPrefetchBytes) && ReadImageSize(bytes, w, h);
            if (!known && archive.entries[entry].size < kMaxSizingDecode) {
                bytes.clear();
                known = archive.ReadEntry(entry, bytes, kReadWhole) && WicImageSize(wic, bytes, w, h);
            }
            if (known) running = PageSize{w * 0.75f, h * 0.75f};
            document->pageSizes.push_back(running);
            bytes.clear();
        }
        bytes.shrink_to_fit();
        archive.DropPrefetch();
        NormalisePageSizes(document->pageSizes);

        delete doc;
        doc = document.release();
        delete render;
        render = renderer.release();
        return true;
    } catch (...) {
        return false;
    }
}
