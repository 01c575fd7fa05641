#include "comic/comicdoc.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "paged/bitmaps.h"
#include "shell/comref.h"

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
