// Dark-page recolouring of rendered PDF tiles: a lightness inversion onto the theme's background and text colours
// that keeps hue, light-blue link text, yellow highlight areas put back, and placed images put back slightly dimmed
// on the dark page. Builds without Windows headers.
#pragma once
#include <cstdint>
#include <vector>

// One image placed on a tile, in tile pixels: its rectangle clipped to the tile (not empty), the corners of its
// quadrilateral (not clipped) and whether it covers at least half of the page.
struct ImageBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    int cornerX[4] = {};
    int cornerY[4] = {};
    bool large = false;
};

// Recolours width x height 32-bit pixels (blue in the low byte) in place when dark is set. background and text are
// 0x00BBGGRR colours. Boxes are the images to put back (none in invert mode). Never throws.
bool RecolorPageDark(uint32_t* pixels, int width, int height, bool dark, uint32_t background, uint32_t text,
                     const std::vector<ImageBox>& boxes, bool invert);
