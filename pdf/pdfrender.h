// The renderer of PDF pages: the Windows PDF API draws each page or tile on a software Direct3D 11 device through
// Direct2D; the pixels are read back into a DIB and recoloured for dark pages. Files the Windows loader refuses
// and pages it draws all white are given a clean copy written by the own reader.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "paged/document.h"
#include "paged/recolor.h"

namespace winpdf {
struct IPdfDocument;
struct IPdfPage;
struct IPdfRendererNative;
} // namespace winpdf
struct ID3D11Device;
struct ID2D1Device;
struct ID2D1DeviceContext;
struct ID2D1Bitmap1;
struct IStream;

class PdfRender : public Renderer {
public:
    PdfRender() = default;
    ~PdfRender() override;
    PdfRender(const PdfRender&) = delete;
    PdfRender& operator=(const PdfRender&) = delete;

    bool Render(const RenderRequest& request, RenderResult& result) override;

    // Pages of the loaded document; 0 without a render object or when the count cannot be read.
    static int PageCount(const PdfRender* render);
    // Size of page i in points; 612 x 792 when it cannot be read.
    PageSize GetPageSize(int i);

    bool CreateDevices();
    bool RenderTile(const RenderRequest& request, RenderResult& result, bool& allWhite);
    bool Reload();

    std::wstring path;
    std::wstring password;
    bool repaired = false;
    winpdf::IPdfDocument* document = nullptr;
    ID3D11Device* d3dDevice = nullptr;
    ID2D1Device* d2dDevice = nullptr;
    ID2D1DeviceContext* deviceContext = nullptr;
    winpdf::IPdfRendererNative* pdfRenderer = nullptr;
    ID2D1Bitmap1* targetBitmap = nullptr;
    ID2D1Bitmap1* readbackBitmap = nullptr;
    int bitmapWidth = 0, bitmapHeight = 0;
    int cachedPageIndex = -1;
    winpdf::IPdfPage* cachedPage = nullptr;
    bool fromCopy = false; // the document was loaded from a clean copy

private:
    void ReleaseDevices();
};

// Makes the renderer of a PDF file (on the calling thread, which runs in the multithreaded apartment). `sizes`,
// when given, receives every page's size in points. `needsPassword` is cleared first and set when the file needs a
// (different) password. None on any failure; nothing is thrown.
std::unique_ptr<PdfRender> CreatePdfRender(const std::wstring& path, const std::wstring& password,
                                           std::vector<PageSize>* sizes, bool& needsPassword);

// An IStream over a file, opened for reading with every sharing mode; null when the file cannot be opened.
IStream* CreateFileStream(const std::wstring& path);

// The image boxes of a dark tile, in tile pixels, from the page's image quadrilaterals.
std::vector<ImageBox> BuildImageBoxes(const RenderRequest& request, int tileWidth, int tileHeight);
