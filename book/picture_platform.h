// Platform interfaces that the pictures call and the installed headers lack: WIC's reduced
// decoding (IWICBitmapSourceTransform) and the part of Direct2D's SVG interface that the renderer
// calls (the headers stop at ID2D1DeviceContext). Slots are those of the Windows binary interface:
// ID2D1DeviceContext has 92, the four later device-context versions add 3 + 11 + 2 + 7 methods
// (never called here, kept as placeholders), so CreateSvgDocument is slot 115 and
// DrawSvgDocument slot 116. The root element's size and viewBox are written into the SVG text
// instead of being set through ID2D1SvgElement, whose overloaded accessors have uncertain slots.
#pragma once
#include <windows.h>
#include <d2d1_1.h>
#include <wincodec.h>
#include <objidl.h>

#include <cstdint>
#include <string>

// {3b16811b-6a43-4ec9-b713-3d5a0c13b940}: offered by decoders that decode at reduced sizes.
constexpr GUID kIidWicBitmapSourceTransform = {0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};

struct IWicBitmapSourceTransform : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT width, UINT height,
                                                 WICPixelFormatGUID* format, WICBitmapTransformOptions transform,
                                                 UINT stride, UINT bufferSize, BYTE* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* width, UINT* height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* format) = 0;
    virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform, BOOL* supported) = 0;
};

// High-quality cubic scaling (Windows 10); Fant is the fallback where it is refused.
constexpr WICBitmapInterpolationMode kWicInterpolationHighQualityCubic = static_cast<WICBitmapInterpolationMode>(4);

// {7836d248-68cc-4df6-b9e8-de991bf62eb7}
constexpr GUID kIidD2D1DeviceContext5 = {0x7836d248, 0x68cc, 0x4df6, {0xb9, 0xe8, 0xde, 0x99, 0x1b, 0xf6, 0x2e, 0xb7}};

// Opaque here: created by CreateSvgDocument, passed to DrawSvgDocument and released.
struct ID2D1SvgDocument : public ID2D1Resource {};

struct ID2D1DeviceContext5 : public ID2D1DeviceContext {
    // ID2D1DeviceContext1 (3), 2 (11), 3 (2) and 4 (7): slots 92 to 114, never called.
#define TAV_D2D_PLACEHOLDER(n) virtual void STDMETHODCALLTYPE Unused##n() = 0;
    TAV_D2D_PLACEHOLDER(92) TAV_D2D_PLACEHOLDER(93) TAV_D2D_PLACEHOLDER(94) TAV_D2D_PLACEHOLDER(95)
    TAV_D2D_PLACEHOLDER(96) TAV_D2D_PLACEHOLDER(97) TAV_D2D_PLACEHOLDER(98) TAV_D2D_PLACEHOLDER(99)
    TAV_D2D_PLACEHOLDER(100) TAV_D2D_PLACEHOLDER(101) TAV_D2D_PLACEHOLDER(102) TAV_D2D_PLACEHOLDER(103)
    TAV_D2D_PLACEHOLDER(104) TAV_D2D_PLACEHOLDER(105) TAV_D2D_PLACEHOLDER(106) TAV_D2D_PLACEHOLDER(107)
    TAV_D2D_PLACEHOLDER(108) TAV_D2D_PLACEHOLDER(109) TAV_D2D_PLACEHOLDER(110) TAV_D2D_PLACEHOLDER(111)
    TAV_D2D_PLACEHOLDER(112) TAV_D2D_PLACEHOLDER(113) TAV_D2D_PLACEHOLDER(114)
#undef TAV_D2D_PLACEHOLDER
    // slot 115
    virtual HRESULT STDMETHODCALLTYPE CreateSvgDocument(IStream* inputXmlStream, D2D1_SIZE_F viewportSize,
                                                        ID2D1SvgDocument** svgDocument) = 0;
    // slot 116
    virtual void STDMETHODCALLTYPE DrawSvgDocument(ID2D1SvgDocument* svgDocument) = 0;
};

// Draws an SVG text on a device context (Direct2D state as RenderSvg leaves it); exposed for tests
// that stand in for the device context.
bool DrawSvgOnContext(ID2D1DeviceContext5* context, const std::string& svgText, int w, int h, uint32_t* out);
