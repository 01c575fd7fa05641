/*
 * Loads, measures, decodes, draws and exports pictures kept as encoded bytes, raster ones through
 * WIC and SVG ones through one shared Direct2D device. Picture::Load only measures, from a header,
 * the SVG root or a WIC frame, and keeps the bytes; Draw decodes on demand into a cached top-down
 * DIB of the requested size, and Decode does the pixel work for both Draw and EncodePng.
 * PictureCache maps paths and byte keys to shared Pictures; a Pass lets loads share one WIC
 * factory and a budget of decoder-measured loads, and Trim drops the least recently drawn DIBs
 * over budget. SVG is rendered by rewriting the root's width, height and viewBox, then drawing
 * under one mutex.
 */
#include "book/picture.h"

#include <d3d11.h>
#include <dxgi.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "book/picture_platform.h"
#include "comic/comicdoc.h"
#include "markup/parser.h"
#include "paged/bitmaps.h"
#include "markup/textutil.h"
#include "markup/decode.h"
#include "shell/comref.h"

namespace {

// Encoded raster bytes above this never reach a decoder; picture files above kMaxPictureFile are
// not read at all.
constexpr uint64_t kMaxEncodedPicture = 256u << 20; // 256 MiB
constexpr uint64_t kMaxPictureFile = 128u << 20;    // 128 MiB
// Draw refuses larger sides before any DIB is allocated.
constexpr int kMaxDrawSide = 16384;

// Process-wide stamp for Picture::lastUse; Trim drops the DIBs with the lowest stamps first.
std::atomic<int32_t> g_drawCounter{0};

// prefix holds no NUL except where written as "\0" before its end: compared by its literal length.
template <size_t N>
bool StartsWith(const std::string& s, const char (&prefix)[N], size_t at = 0) {
    // N counts the literal's terminating NUL, so "BM" compares 2 bytes and "II*\0" compares 4, its
    // written NUL included.
    const size_t n = N - 1;
    return s.size() >= at + n && std::memcmp(s.data() + at, prefix, n) == 0;
}

// The bytes begin with the signature of a raster format that WIC may decode.
bool HasRasterSignature(const std::string& b) {
    // Only leading bytes are checked, and the RIFF case also needs the second tag at offset 8. A
    // match keeps Load on the raster path even when "<svg" appears early in the bytes.
    return StartsWith(b, "\xFF\xD8") || StartsWith(b, "\x89PNG") || StartsWith(b, "GIF8") || StartsWith(b, "BM") ||
           (StartsWith(b, "RIFF") && StartsWith(b, "WEBP", 8)) || StartsWith(b, "II*\0") ||
           StartsWith(b, "MM\0*") || (b.size() >= 4 && b.compare(0, 4, std::string("\0\0\1\0", 4)) == 0);
}

bool RasterSizeAllowed(uint64_t w, uint64_t h) {
    // Both sides must be positive and within kMaxPictureSide before the product is formed in 64
    // bits and checked against kMaxPicturePixels.
    return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxPicturePixels;
}

// An imaging factory for pictures, counted.
IWICImagingFactory* MakePictureFactory() {
    IWICImagingFactory* factory = CreateWicFactory();
    // The factories counter grows only for factories actually made.
    if (factory) ++PictureDecoderCalls().factories;
    return factory;
}

// Stream, decoder and first frame over encoded bytes of 1 byte to 256 MiB.
bool OpenFrame(IWICImagingFactory* factory, const std::string& bytes, ComRef<IWICStream>& stream,
               ComRef<IWICBitmapDecoder>& decoder, ComRef<IWICBitmapFrameDecode>& frame) {
    // Checks run cheapest first: length, then a size claimed by the header, and only then stream
    // and decoder.
    if (bytes.empty() || bytes.size() > kMaxEncodedPicture) return false;
    // A header that claims an enormous image is refused before any decoder sees it.
    int64_t cw = 0, ch = 0;
    // Bytes with no readable claim go on to the decoder; only a readable claim out of range
    // refuses them.
    if (ReadImageHeaderClaim(bytes, cw, ch) && !RasterSizeAllowed(uint64_t(cw), uint64_t(ch))) return false;
    // The stream reads the string's memory in place, so bytes must outlive stream, decoder and
    // frame; the DWORD cast is exact because the length is at most 256 MiB.
    if (FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                            static_cast<DWORD>(bytes.size()))))
        return false;
    // The decoders counter grows once a stream exists, even if creating the decoder then fails.
    ++PictureDecoderCalls().decoders;
    return SUCCEEDED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                                      &decoder)) &&
           SUCCEEDED(decoder->GetFrame(0, &frame));
}

// COM for the duration of one WIC operation, an imaging factory (its own, or the one of a share,
// made there on first use), and the first frame of encoded bytes.
struct WicSession {
    // Members are destroyed in reverse order, so frame, decoder, stream and factory are released
    // before com ends the COM initialisation.
    ReleaseComInit com;
    ComRef<IWICImagingFactory> factory;
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;

    // Without a share each session makes its own factory. With one, the first session initialises
    // COM on the share and makes the factory there, and every session adds its own reference,
    // separate from the one the Pass destructor releases.
    explicit WicSession(PictureLoadShare* share = nullptr) {
        if (!share) {
            factory.p = MakePictureFactory();
            return;
        }
        if (!share->factory) {
            // COM stays initialised for as long as the shared factory lives.
            share->comHeld = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
            share->factory = MakePictureFactory();
            // Without a factory, COM is released at once and comHeld cleared, so the share holds
            // nothing and the next session with it tries again.
            if (!share->factory && share->comHeld) {
                CoUninitialize();
                share->comHeld = false;
            }
        }
        if (share->factory) (factory.p = share->factory)->AddRef();
    }
    // The frame and its size, which must be one a picture may have.
    bool OpenFrame(const std::string& bytes) {
        // Fails without a factory, when ::OpenFrame refuses, or when the frame's size is outside
        // RasterSizeAllowed; width and height are still set in that last case.
        return factory && ::OpenFrame(factory.p, bytes, stream, decoder, frame) &&
               SUCCEEDED(frame->GetSize(&width, &height)) && RasterSizeAllowed(width, height);
    }
};

// Bits per pixel of a WIC pixel format; 32 when it cannot be told.
UINT FormatBits(IWICImagingFactory* factory, const WICPixelFormatGUID& format) {
    ComRef<IWICComponentInfo> info;
    ComRef<IWICPixelFormatInfo> pixel;
    UINT bits = 0;
    if (SUCCEEDED(factory->CreateComponentInfo(format, &info)) &&
        SUCCEEDED(info->QueryInterface(IID_IWICPixelFormatInfo, reinterpret_cast<void**>(&pixel))) &&
        SUCCEEDED(pixel->GetBitsPerPixel(&bits)) && bits > 0)
        return bits;
    return 32;
}

// Premultiplied to straight alpha, in place.
void Unpremultiply(uint32_t* px, size_t count) {
    // Each colour channel c becomes c * 255 / a, rounded to nearest and capped at 255: with a =
    // 128 and c = 64, (16320 + 64) / 128 = 128. Opaque pixels stay as they are; fully transparent
    // ones become all zero.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = px[i];
        const uint32_t a = v >> 24;
        if (a == 255) continue;
        if (a == 0) {
            px[i] = 0;
            continue;
        }
        auto ch = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
        px[i] = a << 24 | ch((v >> 16) & 0xFF) << 16 | ch((v >> 8) & 0xFF) << 8 | ch(v & 0xFF);
    }
}

bool ReadWholeStream(IStream* stream, std::string& out) {
    STATSTG st = {};
    // The limit keeps the length within the ULONG that Read takes.
    if (FAILED(stream->Stat(&st, STATFLAG_NONAME)) || st.cbSize.QuadPart > 0x7FFFFFFF) return false;
    LARGE_INTEGER zero = {};
    if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return false;
    out.resize(static_cast<size_t>(st.cbSize.QuadPart));
    ULONG got = 0;
    // One Read only; out is cut to the count it reports, and an empty result is a failure.
    if (!out.empty() && FAILED(stream->Read(out.data(), static_cast<ULONG>(out.size()), &got))) return false;
    out.resize(got);
    return !out.empty();
}

// Caps lengths at 1e9, which still fits an int after rounding, so MeasureSvg compares sides with
// kMaxSvgSide without overflow.
double ClampLength(double v) { return v > 1e9 ? 1e9 : v; }

// The svg element that sizes a document: the first top-level one, else the first below a
// top-level node.
const XNode* FindSvgRoot(const XNode& document) {
    // A direct child named svg wins; only when there is none is each top-level node searched in
    // turn with Find.
    for (const XNode& top : document.children)
        if (top.name == L"svg") return &top;
    for (const XNode& top : document.children)
        if (const XNode* found = top.Find(L"svg")) return found;
    return nullptr;
}

// The shared Direct2D device for SVG, made once; its mutex serialises every use.
struct SvgDeviceState {
    std::mutex mutex;
    // A failed creation sets attempted and leaves context null, so it is not retried for the life
    // of the process.
    bool attempted = false;
    ID2D1DeviceContext5* context = nullptr; // kept until the process ends
};

SvgDeviceState& SvgState() {
    static SvgDeviceState state;
    return state;
}

// The caller must hold s.mutex. Builds a WARP Direct3D device with BGRA support, its DXGI
// interface, a multithreaded Direct2D factory and device, and a context queried for
// ID2D1DeviceContext5, which the SVG calls need.
bool GetSvgDeviceLocked(SvgDeviceState& s) {
    if (s.context) return true;
    if (s.attempted) return false;
    s.attempted = true;
    ComRef<ID3D11Device> d3d;
    ComRef<IDXGIDevice> dxgi;
    ComRef<ID2D1Factory1> factory;
    ComRef<ID2D1Device> device;
    ComRef<ID2D1DeviceContext> context;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr,
                                 0, D3D11_SDK_VERSION, &d3d, nullptr, nullptr)) ||
        FAILED(d3d->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgi))) ||
        FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, IID_ID2D1Factory1, nullptr,
                                 reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateDevice(dxgi.p, &device)))
        return false;
    // Caps the Direct2D device's texture memory at 16 MiB.
    device->SetMaximumTextureMemory(16u << 20);
    if (FAILED(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &context))) return false;
    ID2D1DeviceContext5* context5 = nullptr;
    if (FAILED(context->QueryInterface(kIidD2D1DeviceContext5, reinterpret_cast<void**>(&context5))) || !context5)
        return false;
    s.context = context5; // holds the device and factory alive
    return true;
}

// Start tag of the root svg element within text: [begin, end) covers "<svg ... >".
bool FindSvgStartTag(const std::wstring& t, size_t& begin, size_t& end, size_t& nameEnd) {
    size_t i = 0;
    const size_t n = t.size();
    while ((i = t.find(L'<', i)) != std::wstring::npos) {
        if (t.compare(i, 4, L"<!--") == 0) {
            size_t e = t.find(L"-->", i + 4);
            if (e == std::wstring::npos) return false;
            i = e + 3;
            continue;
        }
        if (t.compare(i, 9, L"<![CDATA[") == 0) {
            size_t e = t.find(L"]]>", i + 9);
            if (e == std::wstring::npos) return false;
            i = e + 3;
            continue;
        }
        if (i + 1 < n && (t[i + 1] == L'?' || t[i + 1] == L'!' || t[i + 1] == L'/')) {
            int bracket = 0;
            size_t j = i + 1;
            for (; j < n; ++j) {
                if (t[j] == L'[') ++bracket;
                else if (t[j] == L']') --bracket;
                else if (t[j] == L'>' && bracket <= 0) break;
            }
            i = j + 1;
            continue;
        }
        size_t j = i + 1;
        while (j < n && !iswspace(t[j]) && t[j] != L'>' && t[j] != L'/') ++j;
        std::wstring name = StripNamePrefix(t.substr(i + 1, j - i - 1));
        if (name == L"svg") {
            // The end of the tag, skipping quoted attribute values.
            wchar_t quote = 0;
            size_t k = j;
            for (; k < n; ++k) {
                if (quote) {
                    if (t[k] == quote) quote = 0;
                } else if (t[k] == L'"' || t[k] == L'\'') {
                    quote = t[k];
                } else if (t[k] == L'>') {
                    break;
                }
            }
            if (k >= n) return false;
            begin = i;
            end = k + 1;
            nameEnd = j;
            return true;
        }
        i = j;
    }
    return false;
}

std::wstring FormatNumber(double v) {
    wchar_t buf[64];
    // Up to nine significant digits without trailing zeros: 100.0 prints as "100" and 0.5 as
    // "0.5".
    std::swprintf(buf, 64, L"%.9g", v);
    return buf;
}

} // namespace

// Function-local static, made on first use and shared by every caller.
BookGdiCounters& BookGdiObjects() {
    static BookGdiCounters counters;
    return counters;
}

PictureDecoderCounters& PictureDecoderCalls() {
    static PictureDecoderCounters counters;
    return counters;
}

Picture::~Picture() { DropDib(); }

// Does nothing without a DIB, so the dibs counter drops once per DIB however often this is called.
void Picture::DropDib() {
    if (!dib) return;
    DeleteObject(dib);
    dib = nullptr;
    dibWidth = dibHeight = 0;
    --BookGdiObjects().dibs;
}

bool Picture::Load(SharedBytes encoded, PictureLoadShare* share) {
    if (!encoded || encoded->empty()) return false;
    const std::string& b = *encoded;
    // The window of 4096 + 3 bytes lets "<svg" start at any offset below 4096 with all four of its
    // bytes inside it.
    const size_t svgAt = std::string_view(b).substr(0, 4096 + 3).find("<svg");
    if (!HasRasterSignature(b) && svgAt != std::string_view::npos && svgAt < 4096) {
        int w = 0, h = 0;
        double vb[4] = {};
        // SVG is measured by parsing its root; on failure nothing is stored.
        if (!MeasureSvg(b, w, h, vb)) return false;
        width = w;
        height = h;
        std::copy(vb, vb + 4, viewBox);
        isSvg = true;
        bytes = std::move(encoded);
        return true;
    }
    // This limit is on the raster path; SVG bytes were handled above.
    if (b.size() > kMaxEncodedPicture) return false;
    // The size comes from the header where it gives it as any decoder reads it; the picture is
    // decoded only when it is drawn. Other pictures are measured by a decoder.
    uint32_t w = 0, h = 0;
    int64_t cw = 0, ch = 0;
    if (ReadRasterHeaderSize(b, w, h)) {
        // A claim that keeps the bytes from any decoder (checked when they are drawn) refuses them here.
        if (!RasterSizeAllowed(w, h) ||
            (ReadImageHeaderClaim(b, cw, ch) && !RasterSizeAllowed(uint64_t(cw), uint64_t(ch))))
            return false;
    } else {
        // Within a Pass, decoder-measured loads count down decoderSizedLeft; once it reaches zero,
        // further such pictures fail to load instead of opening a decoder. Without a share there
        // is no such limit.
        if (share) {
            if (share->decoderSizedLeft <= 0) return false;
            --share->decoderSizedLeft;
        }
        WicSession wic(share);
        if (!wic.OpenFrame(b)) return false;
        w = wic.width;
        h = wic.height;
    }
    // Nothing is stored before this point, so a failed Load leaves the Picture as it was.
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    isSvg = false;
    bytes = std::move(encoded);
    return true;
}

// out must hold w * h pixels; it receives premultiplied BGRA. Raster pictures open their own
// session, may let the decoder shrink them, are scaled by WIC to the exact size and converted to
// 32bppPBGRA.
bool Picture::Decode(int w, int h, uint32_t* out) const {
    if (!bytes || w < 1 || h < 1 || !out) return false;
    if (isSvg) return RenderSvg(*bytes, viewBox, width, height, w, h, out);
    WicSession wic;
    if (!wic.OpenFrame(*bytes)) return false;
    IWICImagingFactory* factory = wic.factory.p;
    ComRef<IWICBitmapFrameDecode>& frame = wic.frame;
    IWICBitmapSource* source = frame.p;
    UINT sw = wic.width, sh = wic.height;

    // Reduced decoding: let the decoder produce a size close to the target when it can.
    ComRef<IWicBitmapSourceTransform> transform;
    ComRef<IWICBitmap> reduced;
    std::vector<BYTE> reducedPixels;
    // Used only when the decoder's closest size covers the target and is narrower than the frame:
    // for a 4000-wide frame drawn 900 wide, a closest width of 1000 is decoded and scaled to 900
    // below.
    if (SUCCEEDED(frame->QueryInterface(kIidWicBitmapSourceTransform, reinterpret_cast<void**>(&transform)))) {
        UINT cw = static_cast<UINT>(w), ch = static_cast<UINT>(h);
        WICPixelFormatGUID format = GUID_WICPixelFormat32bppPBGRA;
        if (SUCCEEDED(transform->GetClosestSize(&cw, &ch)) && cw >= UINT(w) && ch >= UINT(h) && cw < sw &&
            SUCCEEDED(transform->GetClosestPixelFormat(&format))) {
            const uint64_t bits = FormatBits(factory, format);
            // Rows are rounded up to whole bytes, then to a multiple of 4: at 24 bits and cw =
            // 1001, 3003 bytes become 3004.
            const uint64_t stride = ((bits * cw + 7) / 8 + 3) & ~uint64_t(3);
            const uint64_t size = stride * ch;
            // The size must fit the UINT arguments of CopyPixels. A failed allocation, copy or
            // bitmap creation leaves source as the full frame.
            if (size > 0 && size <= 0x7FFFFFFF) {
                try {
                    reducedPixels.resize(static_cast<size_t>(size));
                } catch (const std::bad_alloc&) {
                    reducedPixels.clear();
                }
                if (!reducedPixels.empty() &&
                    SUCCEEDED(transform->CopyPixels(nullptr, cw, ch, &format, WICBitmapTransformRotate0,
                                                    static_cast<UINT>(stride), static_cast<UINT>(size),
                                                    reducedPixels.data())) &&
                    SUCCEEDED(factory->CreateBitmapFromMemory(cw, ch, format, static_cast<UINT>(stride),
                                                              static_cast<UINT>(size), reducedPixels.data(),
                                                              &reduced))) {
                    source = reduced.p;
                    sw = cw;
                    sh = ch;
                }
            }
        }
    }

    ComRef<IWICBitmapScaler> scaler;
    // Fant is used when shrinking and kWicInterpolationHighQualityCubic otherwise; if that mode
    // fails to initialise, Fant is tried before the scaler is given up.
    if ((sw != UINT(w) || sh != UINT(h)) && SUCCEEDED(factory->CreateBitmapScaler(&scaler))) {
        const WICBitmapInterpolationMode mode =
            UINT(w) < sw ? WICBitmapInterpolationModeFant : kWicInterpolationHighQualityCubic;
        if (SUCCEEDED(scaler->Initialize(source, w, h, mode)) ||
            SUCCEEDED(scaler->Initialize(source, w, h, WICBitmapInterpolationModeFant)))
            source = scaler.p;
    }
    ComRef<IWICFormatConverter> converter;
    const uint64_t stride = uint64_t(w) * 4;
    const uint64_t size = stride * uint64_t(h);
    // The whole buffer must fit the UINT size that CopyPixels takes.
    if (size > 0xFFFFFFFFu) return false;
    return SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
           SUCCEEDED(converter->Initialize(source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                           0.0, WICBitmapPaletteTypeCustom)) &&
           SUCCEEDED(converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(size),
                                           reinterpret_cast<BYTE*>(out)));
}

void Picture::Draw(HDC hdc, int x, int y, int w, int h) {
    // Once Decode has failed, failed makes every later Draw return at once.
    if (!bytes || failed || w < 1 || w > kMaxDrawSide || h < 1 || h > kMaxDrawSide) return;
    // Every accepted call stamps lastUse, including one that reuses the cached DIB.
    lastUse = ++g_drawCounter;
    // The DIB is cached at one size only; drawing at another size decodes again and replaces it.
    if (!dib || dibWidth != w || dibHeight != h) {
        DropDib();
        void* bits = nullptr;
        HBITMAP section = CreateTopDownDibSection(w, h, &bits);
        if (!section) return;
        // Decode writes straight into the section's bits.
        if (!Decode(w, h, static_cast<uint32_t*>(bits))) {
            // The section is deleted here without touching the dibs counter, which counts only
            // kept DIBs.
            DeleteObject(section);
            failed = true;
            return;
        }
        dib = section;
        dibWidth = w;
        dibHeight = h;
        ++BookGdiObjects().dibs;
    }
    HDC mem = CreateCompatibleDC(hdc);
    if (!mem) return;
    HGDIOBJ old = SelectObject(mem, dib);
    // AC_SRC_ALPHA expects premultiplied pixels, which Decode produces.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(hdc, x, y, w, h, mem, 0, 0, w, h, blend);
    SelectObject(mem, old);
    DeleteDC(mem);
}

// Recognises fewer formats than HasRasterSignature; others give nullptr.
const wchar_t* Picture::SniffExtension() const {
    if (isSvg) return L".svg";
    if (!bytes) return nullptr;
    const std::string& b = *bytes;
    if (StartsWith(b, "\xFF\xD8")) return L".jpg";
    if (StartsWith(b, "\x89PNG")) return L".png";
    if (StartsWith(b, "GIF")) return L".gif";
    if (b.size() >= 12 && StartsWith(b, "RIFF") && StartsWith(b, "WEBP", 8)) return L".webp";
    if (StartsWith(b, "BM")) return L".bmp";
    return nullptr;
}

// Raster pictures keep their size. SVG is grown so its longer side reaches 1200, then capped at
// 4000 on the longer side: 300x150 gives 1200x600, and 100x5000 stays at grow 1 and becomes
// 80x4000.
void PictureExportSize(const Picture& picture, int& w, int& h) {
    w = picture.width;
    h = picture.height;
    if (!picture.isSvg || w <= 0 || h <= 0) return;
    const double longer = std::max(w, h);
    const double grow = std::max(1.0, 1200.0 / longer);
    double fw = std::trunc(w * grow), fh = std::trunc(h * grow);
    const double longest = std::max(fw, fh);
    if (longest > 4000) { // one factor for both sides keeps the aspect ratio
        const double f = 4000.0 / longest;
        fw = std::max(1.0, std::trunc(fw * f));
        fh = std::max(1.0, std::trunc(fh * f));
    }
    w = static_cast<int>(fw);
    h = static_cast<int>(fh);
}

bool Picture::EncodePng(std::string& out) const {
    out.clear();
    int w = 0, h = 0;
    PictureExportSize(*this, w, h);
    // The pixel bound is checked before the buffer is allocated.
    if (!bytes || w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kMaxExportPixels) return false;
    std::vector<uint32_t> pixels;
    try {
        pixels.resize(size_t(w) * size_t(h));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!Decode(w, h, pixels.data())) return false;
    // The PNG encoder takes straight alpha: a premultiplied image would come out darkened.
    Unpremultiply(pixels.data(), pixels.size());

    ReleaseComInit com;
    ComRef<IWICImagingFactory> factory;
    // A factory of its own, not a Pass share.
    factory.p = MakePictureFactory();
    if (!factory) return false;
    ComRef<IStream> stream;
    stream.p = SHCreateMemStream(nullptr, 0);
    ComRef<IWICBitmapEncoder> encoder;
    ComRef<IWICBitmapFrameEncode> frame;
    if (!stream || FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
        FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(w, h)))
        return false;
    // SetPixelFormat may replace the format with one the encoder takes; the branch below converts
    // when it did.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(frame->SetPixelFormat(&format))) return false;
    const UINT stride = UINT(w) * 4;
    const UINT size = stride * UINT(h);
    BYTE* data = reinterpret_cast<BYTE*>(pixels.data());
    if (format == GUID_WICPixelFormat32bppBGRA) {
        if (FAILED(frame->WritePixels(h, stride, size, data))) return false;
    } else { // the encoder takes another format: convert to it
        ComRef<IWICBitmap> bitmap;
        ComRef<IWICFormatConverter> converter;
        if (FAILED(factory->CreateBitmapFromMemory(w, h, GUID_WICPixelFormat32bppBGRA, stride, size, data, &bitmap)) ||
            FAILED(factory->CreateFormatConverter(&converter)) ||
            FAILED(converter->Initialize(bitmap.p, format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeMedianCut)) ||
            FAILED(frame->WriteSource(converter.p, nullptr)))
            return false;
    }
    if (FAILED(frame->Commit()) || FAILED(encoder->Commit())) return false;
    // The memory stream now holds the PNG; ReadWholeStream seeks to its start before reading it.
    return ReadWholeStream(stream.p, out);
}

// Converts to CSS pixels at 96 per inch, with em as 16 and ex as 8: "12pt" gives 16, "2.54cm"
// gives 96. Unknown units count as pixels, so "10px" and "10foo" give 10; percentages, empty text
// and results not above zero give 0.
double ParseCssLength(const std::wstring& text) {
    if (text.empty() || text.find(L'%') != std::wstring::npos) return 0;
    const wchar_t* start = text.c_str();
    wchar_t* end = nullptr;
    double v = std::wcstod(start, &end);
    std::wstring unit = AsciiLower(std::wstring(end ? end : start));
    size_t a = unit.find_first_not_of(L' ');
    unit = a == std::wstring::npos ? std::wstring() : unit.substr(a);
    while (!unit.empty() && iswspace(unit.back())) unit.pop_back();
    if (unit == L"pt") v *= 4.0 / 3.0;
    else if (unit == L"pc") v *= 16;
    else if (unit == L"em") v *= 16;
    else if (unit == L"ex") v *= 8;
    else if (unit == L"in") v *= 96;
    else if (unit == L"cm") v *= 96 / 2.54;
    else if (unit == L"mm") v *= 96 / 25.4;
    return v > 0 ? v : 0;
}

bool MeasureSvg(const std::string& bytes, int& w, int& h, double viewBox[4]) {
    XNode document;
    if (!ParseMarkupBytes(bytes, document)) return false;
    const XNode* svg = FindSvgRoot(document);
    if (!svg) return false;

    double vb[4] = {0, 0, 0, 0};
    bool usable = false;
    if (const std::wstring* attr = svg->FindAttribute(L"viewBox")) {
        std::wstring s = *attr;
        // Commas count as separators, so "0,0,100,50" reads as four numbers.
        std::replace(s.begin(), s.end(), L',', L' ');
        const wchar_t* p = s.c_str();
        int read = 0;
        for (; read < 4; ++read) {
            wchar_t* e = nullptr;
            vb[read] = std::wcstod(p, &e);
            if (e == p) break;
            p = e;
        }
        // Without four numbers and a positive width and height, zeros are stored, and RenderSvg
        // takes a zero width as no viewBox.
        usable = read == 4 && vb[2] > 0 && vb[3] > 0;
    }
    if (!usable) vb[2] = vb[3] = 0;
    std::copy(vb, vb + 4, viewBox);

    double fw = ParseCssLength(svg->Attribute(L"width"));
    double fh = ParseCssLength(svg->Attribute(L"height"));
    // With viewBox "0 0 100 50", width="200" alone gives height 100, and neither attribute gives
    // 100x50.
    if (usable) {
        if (fw > 0 && !(fh > 0)) fh = ClampLength(fw * vb[3] / vb[2]);
        else if (fh > 0 && !(fw > 0)) fw = ClampLength(fh * vb[2] / vb[3]);
        else if (!(fw > 0) && !(fh > 0)) fw = vb[2], fh = vb[3];
    }
    if (!(fw > 0) || !(fh > 0)) fw = 300, fh = 150;
    fw = ClampLength(fw);
    fh = ClampLength(fh);
    w = std::max(1, static_cast<int>(std::lround(fw)));
    h = std::max(1, static_cast<int>(std::lround(fh)));
    // Sides below 0.5 round to 0 and become 1; the result fails only when a side exceeds
    // kMaxSvgSide.
    return w <= kMaxSvgSide && h <= kMaxSvgSide;
}

// Rebuilds the first svg start tag: its attributes are kept in order except width, height and
// viewBox, which are appended with the given values, and all other text is unchanged. Without such
// a tag the text is only re-encoded.
std::string SetSvgRootSize(const std::string& bytes, int w, int h, const double viewBox[4]) {
    std::wstring text = DecodeMarkupBytes(bytes);
    // The text goes out as UTF-8, so a declaration naming another encoding is dropped.
    if (text.compare(0, 5, L"<?xml") == 0) {
        size_t e = text.find(L"?>");
        text.erase(0, e == std::wstring::npos ? text.size() : e + 2);
    }
    size_t begin = 0, end = 0, nameEnd = 0;
    if (!FindSvgStartTag(text, begin, end, nameEnd)) return ToUtf8(text);
    std::wstring tag = text.substr(begin, nameEnd - begin);
    // A tag ending in "/>" keeps that ending; the attributes are read up to the '/' or the '>'.
    const bool selfClosing = end >= 2 && text[end - 2] == L'/';
    const size_t attrEnd = selfClosing ? end - 2 : end - 1;
    size_t i = nameEnd;
    while (i < attrEnd) {
        while (i < attrEnd && iswspace(text[i])) ++i;
        if (i >= attrEnd) break;
        const size_t nameStart = i;
        while (i < attrEnd && !iswspace(text[i]) && text[i] != L'=') ++i;
        std::wstring name = text.substr(nameStart, i - nameStart);
        size_t j = i;
        while (j < attrEnd && iswspace(text[j])) ++j;
        if (j < attrEnd && text[j] == L'=') {
            ++j;
            while (j < attrEnd && iswspace(text[j])) ++j;
            if (j < attrEnd && (text[j] == L'"' || text[j] == L'\'')) {
                size_t close = text.find(text[j], j + 1);
                // A quote with no closing partner inside the tag ends the value at the tag's end.
                j = close == std::wstring::npos || close > attrEnd ? attrEnd : close + 1;
            } else {
                while (j < attrEnd && !iswspace(text[j])) ++j;
            }
            i = j;
        }
        // Names are compared exactly, so only these spellings are replaced.
        if (name != L"width" && name != L"height" && name != L"viewBox")
            tag += L' ' + text.substr(nameStart, i - nameStart);
    }
    tag += L" width=\"" + std::to_wstring(w) + L"\" height=\"" + std::to_wstring(h) + L"\" viewBox=\"" +
           FormatNumber(viewBox[0]) + L' ' + FormatNumber(viewBox[1]) + L' ' + FormatNumber(viewBox[2]) + L' ' +
           FormatNumber(viewBox[3]) + L'"';
    tag += selfClosing ? L"/>" : L">";
    // The new tag is spliced between the text before and after the old one, and the result is
    // converted to UTF-8.
    return ToUtf8(text.substr(0, begin) + tag + text.substr(end));
}

bool GetSvgDevice() {
    SvgDeviceState& s = SvgState();
    // The lock covers creation, so two threads never build the device together.
    std::lock_guard<std::mutex> lock(s.mutex);
    return GetSvgDeviceLocked(s);
}

// The caller must hold the SVG mutex. The document is drawn at a viewport of w by h into a target
// bitmap cleared to transparent, copied to a CPU-readable bitmap, mapped and copied out.
bool DrawSvgOnContext(ID2D1DeviceContext5* context, const std::string& svgText, int w, int h, uint32_t* out) {
    ComRef<IStream> stream;
    stream.p = SHCreateMemStream(reinterpret_cast<const BYTE*>(svgText.data()), static_cast<UINT>(svgText.size()));
    ComRef<ID2D1SvgDocument> document;
    if (!stream ||
        FAILED(context->CreateSvgDocument(stream.p, D2D1::SizeF(FLOAT(w), FLOAT(h)), &document)) || !document)
        return false;
    D2D1_BITMAP_PROPERTIES1 props = {};
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    props.dpiX = props.dpiY = 96.0f;
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
    ComRef<ID2D1Bitmap1> target;
    ComRef<ID2D1Bitmap1> readable;
    const D2D1_SIZE_U size = {UINT32(w), UINT32(h)};
    if (FAILED(context->CreateBitmap(size, nullptr, 0, &props, &target))) return false;
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
    if (FAILED(context->CreateBitmap(size, nullptr, 0, &props, &readable))) return false;
    context->SetTarget(target.p);
    context->BeginDraw();
    const D2D1_COLOR_F clear = {0, 0, 0, 0};
    context->Clear(&clear);
    context->DrawSvgDocument(document.p);
    const HRESULT drawn = context->EndDraw(nullptr, nullptr);
    // The target is detached whether or not drawing succeeded, so the shared context keeps no
    // bitmap between calls.
    context->SetTarget(nullptr);
    if (FAILED(drawn) || FAILED(readable->CopyFromBitmap(nullptr, target.p, nullptr))) return false;
    D2D1_MAPPED_RECT mapped = {};
    if (FAILED(readable->Map(D2D1_MAP_OPTIONS_READ, &mapped))) return false;
    // mapped.pitch may exceed w * 4, so rows are copied one at a time.
    for (int row = 0; row < h; ++row)
        std::memcpy(out + size_t(row) * size_t(w), mapped.bits + size_t(row) * mapped.pitch, size_t(w) * 4);
    readable->Unmap();
    return true;
}

bool RenderSvg(const std::string& bytes, const double viewBox[4], int naturalW, int naturalH, int w, int h,
               uint32_t* out) {
    if (w < 1 || h < 1 || !out) return false;
    SvgDeviceState& s = SvgState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!GetSvgDeviceLocked(s)) return false;
    // Without a usable viewBox, the natural size gives the box, so content scales from its
    // measured size to w by h.
    double box[4] = {0, 0, double(naturalW), double(naturalH)};
    if (viewBox[2] > 0) std::copy(viewBox, viewBox + 4, box);
    try {
        // The mutex stays held through the rewrite and the draw, so renders run one at a time; a
        // bad_alloc while building the text gives false.
        return DrawSvgOnContext(s.context, SetSvgRootSize(bytes, w, h, box), w, h, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Passes nest: only the outermost one resets the share when it begins and releases it when it
// ends.
PictureCache::Pass::Pass(PictureCache* cache) : cache_(cache) {
    if (cache_ && cache_->passes_++ == 0) cache_->share_ = PictureLoadShare();
}

// Release balances the reference the share got from MakePictureFactory, and CoUninitialize the
// successful CoInitializeEx in WicSession; COM rules make this belong on the thread where that
// initialisation happened.
PictureCache::Pass::~Pass() {
    if (!cache_ || --cache_->passes_ > 0) return;
    PictureLoadShare& share = cache_->share_;
    if (share.factory) share.factory->Release();
    if (share.comHeld) CoUninitialize();
    share = PictureLoadShare();
}

// Results are cached by path, failures included: a file that fails to open, read or load is stored
// as null and returned as null without another attempt until Purge removes it. Files from 1 byte
// to 128 MiB are read whole in one ReadFile.
std::shared_ptr<Picture> PictureCache::GetFile(const std::wstring& path) {
    auto it = entries.find(path);
    if (it != entries.end()) return it->second.picture;
    std::shared_ptr<Picture> picture;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size = {};
        if (GetFileSizeEx(file, &size) && size.QuadPart >= 1 && uint64_t(size.QuadPart) <= kMaxPictureFile) {
            try {
                auto data = std::make_shared<std::string>(static_cast<size_t>(size.QuadPart), '\0');
                DWORD got = 0;
                if (ReadFile(file, data->data(), static_cast<DWORD>(data->size()), &got, nullptr) &&
                    got == data->size()) {
                    auto loaded = std::make_shared<Picture>();
                    if (loaded->Load(std::move(data), LoadShare())) picture = std::move(loaded);
                }
            } catch (const std::bad_alloc&) {
                picture.reset();
            }
        }
        CloseHandle(file);
    }
    // File entries keep no bytes, since the Picture holds its own.
    entries[path] = Entry{picture, nullptr};
    return picture;
}

std::shared_ptr<Picture> PictureCache::GetBytes(const std::wstring& key, const SharedBytes& bytes) {
    auto it = entries.find(key);
    if (it != entries.end()) {
        const SharedBytes& had = it->second.bytes;
        // The same buffer, or bytes of equal content, return the cached result.
        if (had == bytes || (had && bytes && *had == *bytes)) return it->second.picture;
        // Other bytes under a key already taken load under a key of their own buffer.
        wchar_t own[40];
        std::swprintf(own, 40, L"mem:%llu",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(bytes.get())));
        // Other bytes go to a key made from their buffer's address. The recursion goes one level
        // at most: that key is new, holds equal bytes, or equals the key itself and returns the
        // stored picture.
        if (key != own) return GetBytes(own, bytes);
        return it->second.picture;
    }
    std::shared_ptr<Picture> picture;
    if (bytes) {
        auto loaded = std::make_shared<Picture>();
        if (loaded->Load(bytes, LoadShare())) picture = std::move(loaded);
    }
    // The entry keeps the bytes alive, so a failed in-memory key is never inherited by new bytes
    // that happen to get the same address.
    entries[key] = Entry{picture, bytes};
    return picture;
}

// Counts 4 bytes per DIB pixel. Over kPictureDibBudget, DIBs are dropped from the least recently
// drawn until the sum fits; stable_sort keeps map order among equal stamps. Pictures also held
// elsewhere lose their DIB too and decode again when next drawn.
void PictureCache::Trim() {
    uint64_t sum = 0;
    std::vector<Picture*> withDib;
    for (auto& [key, entry] : entries) {
        Picture* p = entry.picture.get();
        if (!p || !p->dib) continue;
        sum += uint64_t(p->dibWidth) * uint64_t(p->dibHeight) * 4;
        withDib.push_back(p);
    }
    if (sum <= kPictureDibBudget) return;
    std::stable_sort(withDib.begin(), withDib.end(),
                     [](const Picture* a, const Picture* b) { return a->lastUse < b->lastUse; });
    for (Picture* p : withDib) {
        if (sum <= kPictureDibBudget) break;
        sum -= uint64_t(p->dibWidth) * uint64_t(p->dibHeight) * 4;
        p->DropDib();
    }
}

void PictureCache::Purge() {
    for (auto it = entries.begin(); it != entries.end();) {
        // Entries whose picture is null or held only by the cache are erased, so failed keys are
        // tried again next time; pictures still in use elsewhere stay.
        if (!it->second.picture || it->second.picture.use_count() == 1) it = entries.erase(it);
        else ++it;
    }
}
