// OdtReader: the block walk over the body (sections and indexes walked through), paragraphs, headings
// with their outline anchors, quotations and titles; inline content (spans, links, spaces, tabs, breaks,
// bookmarks), frames with pictures and text boxes, and notes.
#include "office/odt.h"

#include "markup/textutil.h"
#include "readers/convert.h"

namespace {

// Named bookmarks are joined into `list` with LF between them; a bookmark without a name adds
// nothing.
void AddPending(std::wstring& list, const XNode& bookmark) {
    const std::wstring name = bookmark.Attribute(L"name");
    if (name.empty()) return;
    if (!list.empty()) list += L'\n';
    list += name;
}

// The elements whose content is walked as if it stood in their container.
bool IsBlockGroup(const std::wstring& n) {
    // A text box met at block level is walked like a section: its paragraphs stand in the
    // enclosing container.
    for (const wchar_t* group : {L"section", L"index-body", L"table-of-content", L"alphabetical-index", L"user-index",
                                 L"illustration-index", L"table-index", L"object-index", L"bibliography",
                                 L"index-title", L"text-box"})
        if (n == group) return true;
    return false;
}

// A heading's text: its text Spans, without leading and trailing blanks (U+0020).
std::wstring HeadingText(const Block& heading) {
    // Only text Spans are joined; image and other Spans add nothing to the heading text.
    std::wstring text;
    for (const Span& s : heading.spans)
        if (s.kind == SpanText) text += s.text;
    const size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos) return std::wstring();
    // Only U+0020 is trimmed, so "  Intro " gives "Intro". The length is last + 1 − first.
    // No-break spaces from `<s>` stay in.
    return text.substr(first, text.find_last_not_of(L' ') + 1 - first);
}

} // namespace

// "a \n\t b" becomes "a b". A run at the start or end becomes one blank rather than none. Each
// call starts fresh, so runs are folded only within one text.
std::wstring FoldOdfWhitespace(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    bool blank = false;
    for (wchar_t c : text) {
        if (c == L' ' || c == L'\t' || c == L'\n' || c == L'\r') {
            if (!blank) out.push_back(L' ');
            blank = true;
        } else {
            out.push_back(c);
            blank = false;
        }
    }
    return out;
}

void OdtReader::WalkBlocks(const XNode& node, BlockWriter& writer, int depth, const std::wstring& listStyle,
                           int listLevel) {
    // Containers deeper than `kOdtMaxBlockDepth` (24) are left out with all their content.
    if (depth > kOdtMaxBlockDepth) return;
    for (const XNode& c : node.children) WalkBlock(c, writer, depth, listStyle, listLevel);
}

void OdtReader::WalkBlock(const XNode& c, BlockWriter& writer, int depth, const std::wstring& listStyle,
                          int listLevel) {
    // Text directly in a block container is ignored, as are elements not listed here. Bookmarks
    // between paragraphs wait in `pendingAnchors` for the next paragraph that has visible content.
    const std::wstring& n = c.name;
    if (n.empty()) return;
    if (n == L"p" || n == L"h") ReadParagraph(c, writer, depth, n == L"h");
    else if (n == L"list") ReadList(c, writer, depth, listStyle, listLevel);
    else if (n == L"table") ReadTable(c, writer, depth);
    else if (IsBlockGroup(n)) WalkBlocks(c, writer, depth + 1, listStyle, listLevel);
    else if (n == L"bookmark" || n == L"bookmark-start") AddPending(pendingAnchors, c);
}

void OdtReader::ReadParagraph(const XNode& node, BlockWriter& writer, int depth, bool heading) {
    const OdtStyle style = ResolveStyle(node.Attribute(L"style-name"), 0);
    Block paragraph;
    paragraph.kind = BlockParagraph;
    paragraph.align = style.align;
    // The waiting anchors go to this paragraph. The moved-from string is cleared, because its
    // state after the move is unspecified.
    paragraph.anchors = std::move(pendingAnchors);
    pendingAnchors.clear();
    int32_t bits = style.style;
    // A title or subtitle style is always centred and bold, whatever alignment it sets.
    if (style.title) {
        paragraph.align = AlignCentre;
        bits |= StyleBold;
    }
    std::vector<Block> extra;
    // The link value -1 means no link.
    ReadInline(node, paragraph, bits, -1, extra, depth);

    // A paragraph with nothing visible is not written, and its anchors (the waiting ones plus its
    // own bookmarks) go back to wait for the next paragraph. Its text boxes are still appended
    // below.
    if (!HasVisibleContent(paragraph)) {
        pendingAnchors = std::move(paragraph.anchors);
    } else if (heading) {
        // The level is clamped to 1..6: an outline level of 8 becomes 6, and 0 or less becomes 1.
        const int32_t level = ParseAttributeInt(node.Attribute(L"outline-level"));
        paragraph.kind = BlockHeading;
        paragraph.level = uint8_t(level < 1 ? 1 : level > 6 ? 6 : level);
        // The heading gets the id of its trimmed text plus "|outline"; a heading "Intro" gets
        // "Intro|outline".
        AddAnchorId(paragraph, HeadingText(paragraph) + L"|outline");
        writer.Append(std::move(paragraph));
    } else if (style.quote) {
        AppendQuote(writer, std::move(paragraph));
    } else {
        writer.Append(std::move(paragraph));
    }
    // The Blocks of text boxes found inside the paragraph follow it, because Spans cannot hold
    // Blocks.
    for (Block& b : extra) writer.Append(std::move(b));
}

void OdtReader::ReadInline(const XNode& node, Block& block, int32_t bits, int32_t link, std::vector<Block>& extra,
                           int depth) {
    for (const XNode& c : node.children) {
        const std::wstring& n = c.name;
        if (n.empty()) {
            AppendTextSpan(block.spans, FoldOdfWhitespace(c.text), bits, link);
        } else if (n == L"span") {
            const std::wstring* name = c.FindAttribute(L"style-name");
            const OdtStyle s = ResolveStyle(name ? *name : std::wstring(), 0);
            // A hidden span is dropped with everything inside it. The bits of nested spans
            // accumulate, so bold inside italic is both.
            if (!s.hidden) ReadInline(c, block, bits | s.style, link, extra, depth);
        } else if (n == L"a") {
            const std::wstring href = c.Attribute(L"href");
            int32_t target = link;
            // A '#' link points inside the document and is percent-decoded. Any other href is an
            // outside link. An empty href keeps the enclosing link.
            if (!href.empty() && href[0] == L'#') target = content->AddAnchorLink(PercentDecode(href.substr(1)));
            else if (!href.empty()) target = content->AddLink(href);
            // Underline is taken off the link's text.
            ReadInline(c, block, bits & ~StyleUnderline, target, extra, depth);
        } else if (n == L"s") {
            const std::wstring count = c.Attribute(L"c");
            // The count is clamped to 1..200. One blank stays an ordinary space; c="3" gives three
            // U+00A0.
            int32_t blanks = count.empty() ? 1 : ParseAttributeInt(count);
            blanks = blanks > 200 ? 200 : blanks < 1 ? 1 : blanks;
            AppendTextSpan(block.spans, blanks == 1 ? std::wstring(1, L' ') : std::wstring(size_t(blanks), L'\x00A0'),
                           bits, link);
        } else if (n == L"tab") {
            // A tab becomes four no-break spaces.
            AppendTextSpan(block.spans, L"\x00A0\x00A0\x00A0\x00A0", bits, link);
        } else if (n == L"line-break") {
            AppendLineBreak(block.spans);
        } else if (n == L"bookmark" || n == L"bookmark-start") {
            // A bookmark inside the paragraph anchors the paragraph itself.
            AddPending(block.anchors, c);
        } else if (n == L"note") {
            ReadNote(c, block, depth);
        } else if (n == L"frame" || n == L"image") {
            ReadFrame(c, block, link, extra, depth);
        } else if (n != L"annotation" && n != L"annotation-end" && n != L"tracked-changes" &&
                   n != L"soft-page-break") {
            // Fields, references, index marks, ruby bases and the like: their text in place.
            ReadInline(c, block, bits, link, extra, depth);
        }
    }
}

void OdtReader::ReadFrame(const XNode& node, Block& block, int32_t link, std::vector<Block>& extra, int depth) {
    // The description gives the picture's alternative text, falling back to the title.
    const XNode* described = node.Child(L"desc");
    if (!described) described = node.Child(L"title");
    const std::wstring alt = described ? described->Text() : std::wstring();
    const int frameWidth = ParseOdfLength(node.Attribute(L"width"));
    const bool image = node.name == L"image";

    std::vector<const XNode*> pictures;
    // An "image" element is its own picture; a frame's pictures are each of its "image" children.
    if (image) pictures.push_back(&node);
    for (const XNode& c : node.children)
        if (c.name == L"image") pictures.push_back(&c);
    // Text boxes are read only up to `kOdtMaxNestedStart` (12). Their Blocks go to `extra` through
    // a writer of their own, so they come after the paragraph.
    if (depth <= kOdtMaxNestedStart)
        for (const XNode& c : node.children) {
            if (c.name != L"text-box") continue;
            BlockWriter writer(&extra);
            WalkBlocks(c, writer, depth + 1, std::wstring(), 0);
            writer.FlushList();
        }
    for (const XNode* picture : pictures) {
        const std::wstring href = picture->Attribute(L"href");
        // Empty hrefs, '#' targets and hrefs containing "://" are skipped; only paths inside the
        // package are resolved, relative to "content.xml".
        if (href.empty() || href[0] == L'#' || href.find(L"://") != std::wstring::npos) continue;
        Span span;
        span.kind = SpanImage;
        span.link = link;
        span.text = alt;
        span.source = ResolveRelativePath(L"content.xml", href);
        // A bare image uses its own width; a frame's pictures take the frame's width.
        span.width = image ? ParseOdfLength(picture->Attribute(L"width")) : frameWidth;
        block.spans.push_back(std::move(span));
    }
}

void OdtReader::ReadNote(const XNode& node, Block& block, int depth) {
    const XNode* noteBody = node.Child(L"note-body");
    // A note without a body, or one too deep, is dropped whole and takes no number.
    if (!noteBody || depth > kOdtMaxNestedStart) return;
    // The number is taken before the body is walked, so a note inside this note gets a later
    // number. The id is "fn3" or "en3" for the third note.
    const int number = ++content->noteCount;
    const std::wstring id = (node.Attribute(L"note-class") == L"endnote" ? L"en" : L"fn") + std::to_wstring(number);
    // Anchors waiting before the note's reference are set aside, so the note's first paragraph
    // does not take them; they are restored after the walk.
    std::wstring kept = std::move(pendingAnchors);
    pendingAnchors.clear();
    Block body;
    {
        BlockWriter writer(&body.children);
        // The note body starts `kOdtNoteDepth` (12) deeper, so with the limit of 24 it has at most
        // twelve more levels of containers.
        WalkBlocks(*noteBody, writer, depth + kOdtNoteDepth, std::wstring(), 0);
        writer.FlushList();
    }
    pendingAnchors = std::move(kept);
    BuildNoteBlock(*content, std::move(body), number, id, block.spans);
}
