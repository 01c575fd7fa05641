// One laid-out chapter of the book view's chapter cache, and the view's fixed distances.
#pragma once
#include "book/canvas.h"
#include "book/model.h"

struct LaidOutChapter {
    int chapter = 0;
    BookChapter content; // kept, so that a relayout needs no reload
    LayoutCanvas canvas;
    int top = 0; // y of the canvas top in the continuous scroll space, pixels
};

namespace bookview {
constexpr int kTopMargin = 18;    // DIP above the first cached chapter, and below the last
constexpr int kChapterGap = 72;   // DIP between two chapters
constexpr int kAnchorOffset = 8;  // DIP: a jump shows its anchor this far below the view top
constexpr int kMinViewHeight = 100;
} // namespace bookview
