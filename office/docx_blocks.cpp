// DocxReader: the block walk over the body, table cells, notes and text boxes; paragraphs become
// paragraphs, headings, list items or quotes, and tables keep their rows and cells.
#include "office/docx.h"

namespace {

// Builds a newline-separated list of bookmark names, skipping empty names and "_GoBack"; for
// example, adding "a" and then "b" gives "a\nb".
void AppendBookmark(std::wstring& list, const XNode& bookmark) {
    const std::wstring name = bookmark.Attribute(L"name");
    if (name.empty() || name == L"_GoBack") return;
    if (!list.empty()) list += L'\n';
    list += name;
}

} // namespace

// Past kDocxMaxBlockDepth (24) a container is dropped with everything in it. Each child is walked
// at the container's depth, so siblings share one level.
void DocxReader::WalkBlocks(const XNode& container, BlockWriter& writer, int depth) {
    if (depth > kDocxMaxBlockDepth) return;
    for (const XNode& c : container.children) WalkBlock(c, writer, depth);
}

// Text nodes and unlisted elements are ignored. Wrappers are walked one level deeper. A
// block-level bookmarkStart waits in pendingBookmarks until the next paragraph takes it as its
// anchors.
void DocxReader::WalkBlock(const XNode& c, BlockWriter& writer, int depth) {
    const std::wstring& n = c.name;
    if (n.empty()) return;
    if (n == L"p") {
        ReadParagraph(c, writer, depth);
    } else if (n == L"tbl") {
        ReadTable(c, writer, depth);
    } else if (n == L"sdt") {
        if (const XNode* inner = c.Child(L"sdtContent")) WalkBlocks(*inner, writer, depth + 1);
    } else if (n == L"sdtContent" || n == L"ins" || n == L"customXml") {
        WalkBlocks(c, writer, depth + 1);
    } else if (n == L"bookmarkStart") {
        AppendBookmark(pendingBookmarks, c);
    }
}

void DocxReader::ReadParagraph(const XNode& p, BlockWriter& writer, int depth) {
    const XNode* pPr = p.Child(L"pPr");
    const XNode* pStyle = pPr ? pPr->Child(L"pStyle") : nullptr;
    // A direct paragraph property wins over the style's only when it is set (nonzero, or a numId
    // of 0 or more). ilvl always comes from the same source as numId.
    const DocxStyle style = pStyle ? ResolveStyle(pStyle->Attribute(L"val"), 0) : DocxStyle();
    DocxStyle direct;
    ReadParagraphProperties(pPr, direct);
    uint8_t align = direct.align ? direct.align : style.align;
    const int headingLevel = direct.outlineLevel ? direct.outlineLevel : style.outlineLevel;
    const int numId = direct.numId >= 0 ? direct.numId : style.numId;
    const int ilvl = direct.numId >= 0 ? direct.ilvl : style.ilvl;

    Block paragraph;
    paragraph.kind = BlockParagraph;
    // clear() runs after the move because a moved-from string is left in an unspecified state.
    paragraph.anchors = std::move(pendingBookmarks);
    pendingBookmarks.clear();
    int32_t bits = style.charStyle;
    if (style.title) {
        align = AlignCentre;
        bits |= StyleBold;
    }
    paragraph.align = align;

    std::vector<Block> extras;
    ReadInline(p, paragraph, bits, -1, extras, depth);

    // A paragraph with nothing visible hands its anchors back to the queue, so they land on the
    // next paragraph that has content.
    if (!HasVisibleContent(paragraph)) {
        pendingBookmarks = std::move(paragraph.anchors);
    } else if (headingLevel != 0 && BlockPlainText(paragraph).size() <= kDocxMaxHeadingLength) {
        paragraph.kind = BlockHeading;
        paragraph.level = uint8_t(headingLevel > 6 ? 6 : headingLevel);
        writer.Append(std::move(paragraph));
    } else if (numId > 0 && numToAbstract.count(numId)) {
        AddListParagraph(std::move(paragraph), numId, ilvl, writer);
    } else if (style.quote) {
        AppendQuote(writer, std::move(paragraph));
    } else {
        writer.Append(std::move(paragraph));
    }
    // Text-box blocks from drawings follow the paragraph even when the paragraph itself was not
    // written.
    for (Block& extra : extras) writer.Append(std::move(extra));
}

void DocxReader::ReadTable(const XNode& tbl, BlockWriter& writer, int depth) {
    Block table;
    table.kind = BlockTable;
    for (const XNode& tr : tbl.children) {
        if (tr.name != L"tr") continue;
        Block row;
        row.kind = BlockTableRow;
        const XNode* trPr = tr.Child(L"trPr");
        // A tblHeader in the row's trPr marks every cell of that row as a header cell.
        const bool header = trPr && trPr->Child(L"tblHeader");
        for (const XNode& tc : tr.children) {
            if (tc.name != L"tc") continue;
            Block cell;
            cell.kind = BlockTableCell;
            cell.headerCell = header;
            {
                BlockWriter cellWriter(&cell.children);
                WalkBlocks(tc, cellWriter, depth + 1);
                // Lists inside the cell are closed here, before the cell is moved into its row.
                cellWriter.FlushList();
            }
            // An empty cell still gets one default block.
            if (cell.children.empty()) cell.children.emplace_back();
            row.children.push_back(std::move(cell));
        }
        table.children.push_back(std::move(row));
    }
    // A table is written only if it has at least one row, even when those rows have no cells.
    if (!table.children.empty()) writer.Append(std::move(table));
}
