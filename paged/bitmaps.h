// Page bitmaps shared by every page rasteriser: the 32-bit top-down DIB a RenderResult carries,
// rendering a page in one of the four quarter turns, and the two-tone recolouring of comic pages.
#pragma once
#include <windows.h>

#include <cstdint>

#include "paged/document.h"

// The header of a 32-bit top-down BI_RGB bitmap of width x height.
BITMAPINFO TopDownBitmapInfo(int width, int height);
// Makes a 32-bit top-down BI_RGB DIB section of width x height into out (any bitmap out held is
// deleted first). False, with out left without a bitmap, when none could be made.
bool CreateTopDownDib(int width, int height, RenderResult& out);
// A 32-bit top-down BI_RGB DIB section and its pixels; null when none could be made (also for a
// side not above 0 or more than 1 GiB of pixels).
HBITMAP CreateTopDownDibSection(int width, int height, void** pixels);

// Renders the request's clip rectangle of the page as shown in the request's rotation: the renderer
// always sees the unrotated page, and the pixels are turned afterwards.
bool RenderPageRotated(Renderer& renderer, const RenderRequest& request, RenderResult& out);

// Lightness inversion that keeps hue and saturation, mapped from black-white onto text-background.
void RecolorTwoTone(uint32_t* pixels, int width, int height, COLORREF background, COLORREF text);
