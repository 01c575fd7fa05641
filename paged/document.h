// The paged-document model: what an open PDF or comic is (Document), how its pages become
// pixels (Renderer), and the records that cross between the engine thread and the page view.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "book/model.h"
#include "paged/pagedata.h"

struct RenderRequest {
    int page = 0;
    int zoomKey = 1000;
    int pageWidth = 0, pageHeight = 0; // displayed orientation
    unsigned char rotation = 0;
    int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    bool dark = false;
    COLORREF background = 0;
    COLORREF text = 0;
    bool invert = false;
    bool keepImages = false;
    std::vector<ImageQuad> images;

    // A whole page drawn at width x height, outside the view's tile cache (zoom key 0).
    static RenderRequest WholePage(int page, int width, int height) {
        RenderRequest request;
        request.page = page;
        request.zoomKey = 0;
        request.pageWidth = request.clipRight = width;
        request.pageHeight = request.clipBottom = height;
        return request;
    }
};

// One rendered page or tile. Owns its bitmap: move-only, the bitmap is deleted exactly once.
struct RenderResult {
    int page = 0;
    int zoomKey = 0;
    int rotation = 0;
    int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    bool dark = false;
    // The colour mode it was drawn in (with dark): all colours inverted, images spared.
    bool invert = false;
    bool keepImages = false;
    HBITMAP bitmap = nullptr;
    void* pixels = nullptr;
    int useStamp = 0;

    RenderResult() = default;
    RenderResult(const RenderResult&) = delete;
    RenderResult& operator=(const RenderResult&) = delete;
    RenderResult(RenderResult&& o) noexcept { *this = std::move(o); }
    RenderResult& operator=(RenderResult&& o) noexcept {
        if (this != &o) {
            Reset();
            page = o.page;
            zoomKey = o.zoomKey;
            rotation = o.rotation;
            clipLeft = o.clipLeft, clipTop = o.clipTop, clipRight = o.clipRight, clipBottom = o.clipBottom;
            dark = o.dark;
            invert = o.invert;
            keepImages = o.keepImages;
            bitmap = o.bitmap;
            pixels = o.pixels;
            useStamp = o.useStamp;
            o.bitmap = nullptr;
            o.pixels = nullptr;
        }
        return *this;
    }
    ~RenderResult() { Reset(); }
    // Takes the identity of the request it answers: page, zoom key, rotation, clip and flags.
    void Describe(const RenderRequest& q) {
        page = q.page;
        zoomKey = q.zoomKey;
        rotation = q.rotation;
        clipLeft = q.clipLeft, clipTop = q.clipTop, clipRight = q.clipRight, clipBottom = q.clipBottom;
        dark = q.dark;
        invert = q.invert;
        keepImages = q.keepImages;
    }
    void Reset() {
        if (bitmap) DeleteObject(bitmap);
        bitmap = nullptr;
        pixels = nullptr;
    }
};

class Document {
public:
    virtual ~Document();
    virtual bool HasTextLayer();
    virtual bool GetPageText(int page, PageText& out);
    virtual void GetPageLinks(int page, std::vector<PageLink>& out);
    virtual void GetPageImages(int page, std::vector<ImageQuad>& out);

    std::wstring kindLabel;
    std::wstring title;
    std::wstring author;
    std::vector<MetadataItem> metadata;
    std::vector<PageSize> pageSizes;
    std::vector<OutlineItem> outline;
};

// The minimal document of a PDF that only the system renderer can describe.
class PlainDoc : public Document {
public:
    PlainDoc() { kindLabel = L"PDF"; }
};

class Renderer {
public:
    virtual ~Renderer();
    virtual bool Render(const RenderRequest& request, RenderResult& out) = 0;
};

struct LoadResult {
    bool ok = false;
    bool needsPassword = false;
    std::wstring errorText;
    Document* document = nullptr; // owned until the viewer takes it

    LoadResult() = default;
    LoadResult(const LoadResult&) = delete;
    LoadResult& operator=(const LoadResult&) = delete;
    ~LoadResult() { delete document; }
};
