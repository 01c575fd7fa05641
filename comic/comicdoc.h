// Comic documents: the pages of a comic archive in reading order as a paged Document, their sizes
// read from the image headers, and the renderer that decodes one page through WIC.
#pragma once
#include <windows.h>
#include <wincodec.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comic/archive.h"
#include "paged/document.h"
#include "shell/comref.h"

// One open comic: the archive and its page list (entry indices in reading order).
struct Comic {
    std::unique_ptr<ComicArchive> archive;
    std::vector<size_t> pages;
};

// The Document of a comic: its kind label and page sizes only.
class ComicDoc : public Document {};

class ComicRender : public Renderer {
public:
    // Takes over the caller's reference to factory.
    ComicRender(std::shared_ptr<Comic> comic, IWICImagingFactory* factory);
    ComicRender(const ComicRender&) = delete;
    ComicRender& operator=(const ComicRender&) = delete;
    bool Render(const RenderRequest& request, RenderResult& result) override;

private:
    std::shared_ptr<Comic> comic_;
    ComRef<IWICImagingFactory> factory_;
};

// Opens the comic at path on a thread that has initialised COM. On success replaces doc and render
// with new objects (deleting what they held). On failure returns false; errorText then holds the
// archive layer's message (a missing host library) or is empty. A raised stop flag (may be null)
// ends the open early with false: it is looked at for every member listed and every page sized.
bool OpenComic(const std::wstring& path, Document*& doc, Renderer*& render, std::wstring& errorText,
               const std::atomic<bool>* stop = nullptr);

// Largest image side taken from a header; a larger claim counts as unknown.
constexpr int kMaxImageSide = 65535;
// Largest image DecodeImageFitted decodes, in pixels: a small file can declare a huge frame.
constexpr uint64_t kMaxFittedPixels = uint64_t(1) << 26;

// Pixel size from the header bytes of a PNG, GIF, BMP, WebP or JPEG image.
bool ReadImageSize(const std::string& bytes, int& width, int& height);
// The pixel size that such a header claims, however large; false when the header is not read.
bool ReadImageHeaderClaim(const std::string& bytes, int64_t& width, int64_t& height);
// The pixel size that the header of a PNG, JPEG, GIF or BMP picture gives, read only where the header
// is whole and of a kind every decoder reads alike (the size of a GIF's first image, a BMP's height
// without its sign); false leaves the size to a decoder.
bool ReadRasterHeaderSize(const std::string& bytes, uint32_t& width, uint32_t& height);

// Decodes an image, scales it to the request's page size and copies the request's clip rectangle
// into a new DIB in result (composited onto white; recoloured for a dark request).
bool DecodeImageToDib(IWICImagingFactory* factory, const std::string& bytes, const RenderRequest& request,
                      RenderResult& result);

// The image scaled to fit a box of boxWidth x boxHeight pixels, keeping its aspect ratio; false for
// a frame above kMaxFittedPixels, before anything is decoded.
bool DecodeImageFitted(const std::string& bytes, int boxWidth, int boxHeight, RenderResult& result);

// A WIC imaging factory (null on failure); the caller releases it.
IWICImagingFactory* CreateWicFactory();
