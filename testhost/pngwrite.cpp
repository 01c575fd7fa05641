/*
 * Saves pixels as PNG files through WIC. WritePng encodes a top-down 32-bit BGRA buffer, and
 * WriteBitmapPng first copies any bitmap into such a buffer with GetDIBits, then hands it over.
 * COM must already be initialized on the calling thread, or CoCreateInstance fails and false is
 * returned.
 */
#include "pngwrite.h"

#include <wincodec.h>

#include <vector>

bool WritePng(const wchar_t* path, const void* bgra, int width, int height, int stride) {
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return false;
    bool ok = false;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    if (SUCCEEDED(factory->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromFilename(path, GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(width, height))) {
        // SetPixelFormat may swap in the nearest format the encoder supports; any change is
        // refused because the buffer is written as BGRA unchanged.
        WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
        if (SUCCEEDED(frame->SetPixelFormat(&format)) && IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
            SUCCEEDED(frame->WritePixels(height, stride, stride * height,
                                         static_cast<BYTE*>(const_cast<void*>(bgra)))) &&
            SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()))
            ok = true;
    }
    // Each pointer stays null until its creation succeeds, so this cleanup fits whichever step
    // failed.
    if (frame) frame->Release();
    if (encoder) encoder->Release();
    if (stream) stream->Release();
    factory->Release();
    return ok;
}

bool WriteBitmapPng(const wchar_t* path, HBITMAP bitmap) {
    BITMAP bm = {};
    if (!GetObjectW(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight == 0) return false;
    // A negative height marks a top-down bitmap; the copy is always requested top-down, so only
    // the magnitude counts.
    int w = bm.bmWidth, h = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    BITMAPINFO bi = TopDown32(w, h);
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
    HDC screen = GetDC(nullptr);
    // Fewer copied lines than h count as failure.
    int lines = GetDIBits(screen, bitmap, 0, h, pixels.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (lines != h) return false;
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255; // GDI leaves alpha undefined
    return WritePng(path, pixels.data(), w, h, w * 4);
}
