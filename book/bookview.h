// One laid-out chapter of the book view's chapter cache, and the view's fixed distances.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "book/canvas.h"
#include "book/model.h"

class Picture;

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

// The text collected for one footnote preview: from the block carrying the anchor up to the next
// block with anchors of its own once some text was found.
struct PreviewCollector {
    std::wstring anchor;
    std::wstring text;
    bool found = false;
    bool done = false;
};

// Walks a block tree (without recursion) collecting the preview's text.
void CollectBlockText(PreviewCollector& collector, const Block& block, bool inside);
// Appends text with each run of blanks, tabs, line ends and no-break spaces folded into one space
// (none at the start).
void AppendFoldedText(PreviewCollector& collector, std::wstring_view text);

// A movable global block holding a bottom-up 32-bit DIB of the picture composited on white (SVG at
// its export size); null when the picture cannot be decoded at a sane size.
HGLOBAL PictureDibBlock(const Picture& picture);
// Puts the picture on the clipboard as CF_DIB; nothing when it cannot be decoded.
void CopyPictureToClipboard(HWND owner, const Picture& picture);
// Asks for a file name and writes the picture there: its own bytes in its own format when that is
// known, else a PNG. A cancelled dialog or a picture without bytes does nothing.
void SavePictureAs(HWND owner, const Picture& picture);
