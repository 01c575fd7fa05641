// The page records a paged document gives the page view: sizes, text with boxes, links and image placements.
// Free of Windows headers, so that the PDF text layer can also be built natively.
#pragma once
#include <string>
#include <vector>

// Page size in points (1/72 inch; comic images: pixels x 0.75).
struct PageSize {
    float width = 0;
    float height = 0;
};

// The text of one page with one box (left, top, right, bottom in page points) per UTF-16 unit.
struct PageText {
    std::wstring text;
    std::vector<float> boxes; // 4 floats per unit
};

struct PageLink {
    float left = 0, top = 0, right = 0, bottom = 0;
    std::wstring uri;
    int targetPage = -1;
    float targetY = -1.0f;
};

// Corners of one image's unit square, as fractions of the page width and height.
struct ImageQuad {
    float x[4] = {};
    float y[4] = {};
};
