// Pictures of books: encoded raster images (decoded through WIC) and SVG (measured from its root
// element, rendered through Direct2D on one shared WARP device), with a DIB of the last drawn size;
// and the viewer's picture cache, which maps a file path or an in-memory key to a shared Picture.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "book/model.h"

struct IWICImagingFactory;

// GDI objects held by canvases and pictures, counted process-wide (GetGuiResources is no help under
// Wine): tests and the book view check that laying out and dropping chapters gives them all back.
struct BookGdiCounters {
    std::atomic<int> fonts{0};
    std::atomic<int> dcs{0};
    std::atomic<int> dibs{0};
    int Total() const { return fonts.load() + dcs.load() + dibs.load(); }
};
BookGdiCounters& BookGdiObjects();

// Imaging factories made and decoders opened for pictures, counted process-wide: tests check that a
// layout learns the size of a picture whose header gives it without opening a decoder.
struct PictureDecoderCounters {
    std::atomic<int> factories{0};
    std::atomic<int> decoders{0};
};
PictureDecoderCounters& PictureDecoderCalls();

// Undoes a CoInitializeEx that succeeded (S_OK or S_FALSE) when it goes out of scope.
class ReleaseComInit {
public:
    ReleaseComInit() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ReleaseComInit() {
        if (ok_) CoUninitialize();
    }
    ReleaseComInit(const ReleaseComInit&) = delete;
    ReleaseComInit& operator=(const ReleaseComInit&) = delete;

private:
    bool ok_;
};

// Raster pictures larger than this on a side, or than kMaxPicturePixels in all, are not loaded.
constexpr int kMaxPictureSide = 32768;
constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 28;
// SVG pictures measuring more than this on a side are not loaded.
constexpr int kMaxSvgSide = 16384;

// Pictures that need a decoder for their size (none of PNG, JPEG, GIF and BMP with a whole header),
// at most this many in one layout pass: the ones after them show as placeholders. No real chapter
// holds that many pictures of other kinds; a decoder takes about a millisecond to size one.
constexpr int kMaxDecoderSizedPerPass = 2000;

// What the pictures loaded in one pass share: an imaging factory, made (with COM initialised for it,
// when comHeld) for the first of them that needs a decoder for its size, and how many more may.
struct PictureLoadShare {
    IWICImagingFactory* factory = nullptr;
    bool comHeld = false;
    int decoderSizedLeft = kMaxDecoderSizedPerPass;
};

class Picture {
public:
    Picture() = default;
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Takes the encoded bytes; true when their size and kind could be read. With a share, a picture
    // that needs a decoder for its size takes the shared factory, and fails when the share allows
    // no more such pictures.
    bool Load(SharedBytes encoded, PictureLoadShare* share = nullptr);
    // Renders the picture scaled to w x h into out (w x h premultiplied BGRA pixels, top-down).
    bool Decode(int w, int h, uint32_t* out) const;
    // Paints the picture into the rectangle with per-pixel alpha, through the cached DIB.
    void Draw(HDC hdc, int x, int y, int w, int h);
    // ".jpg", ".png", ".gif", ".webp", ".bmp" or ".svg" by the encoded format; null when unknown.
    const wchar_t* SniffExtension() const;
    // A PNG of the picture (natural size; SVG at least 1200 px on its longer side).
    bool EncodePng(std::string& out) const;
    // Deletes the cached DIB.
    void DropDib();

    int32_t width = 0;
    int32_t height = 0;
    int32_t lastUse = 0;
    SharedBytes bytes;
    HBITMAP dib = nullptr;
    int32_t dibWidth = 0;
    int32_t dibHeight = 0;
    bool failed = false;
    bool isSvg = false;
    double viewBox[4] = {0, 0, 0, 0};
};

// Exported pictures (PNG, clipboard) larger than this in all are not made.
constexpr uint64_t kMaxExportPixels = 16777216; // 4096 x 4096

// Sizes for exporting a picture of natural size w x h: SVG grows to at least 1200 px on its longer
// side, and one factor keeps both sides within 4000 px.
void PictureExportSize(const Picture& picture, int& w, int& h);

// Natural size and viewBox of SVG bytes; false when they cannot be parsed, have no svg element or
// measure more than kMaxSvgSide on a side (the sizes are stored either way).
bool MeasureSvg(const std::string& bytes, int& w, int& h, double viewBox[4]);
// A CSS length in pixels at 96 dpi; 0 for an empty text, a percentage or a value not above 0.
double ParseCssLength(const std::wstring& text);
// The SVG text with its root element's width and height set to w x h and its viewBox set.
std::string SetSvgRootSize(const std::string& bytes, int w, int h, const double viewBox[4]);
// Whether the process has a Direct2D device that draws SVG (created on first call, once).
bool GetSvgDevice();
// Renders SVG bytes at w x h into out (premultiplied BGRA, top-down); any thread.
bool RenderSvg(const std::string& bytes, const double viewBox[4], int naturalW, int naturalH, int w, int h,
               uint32_t* out);

// The viewer's pictures by key: a full file path, or a key the layout makes for in-memory bytes.
// A key whose load failed maps to null until the next Purge.
class PictureCache {
public:
    // While a pass lives (a layout holds one), the pictures the cache loads share what
    // PictureLoadShare holds: its count starts anew with the outermost pass, and its factory goes
    // with that pass.
    class Pass {
    public:
        explicit Pass(PictureCache* cache);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        PictureCache* cache_;
    };

    std::shared_ptr<Picture> GetFile(const std::wstring& path);
    std::shared_ptr<Picture> GetBytes(const std::wstring& key, const SharedBytes& bytes);
    // Deletes the least recently drawn DIBs until those left take at most 48 MiB.
    void Trim();
    // Drops null entries and pictures that nobody but the cache holds.
    void Purge();
    void Clear() { entries.clear(); }

    struct Entry {
        std::shared_ptr<Picture> picture;
        SharedBytes bytes; // the bytes an in-memory entry was made from, kept also when it failed
    };
    std::map<std::wstring, Entry> entries;

private:
    PictureLoadShare* LoadShare() { return passes_ > 0 ? &share_ : nullptr; }

    int passes_ = 0;
    PictureLoadShare share_;
};

constexpr uint64_t kPictureDibBudget = 50331648; // 48 MiB
