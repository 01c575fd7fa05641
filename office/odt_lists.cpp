// OdtReader: lists nested as Blocks, numbered from their list style's level (a nested list without a
// style of its own takes its enclosing list's), and tables with header rows; covered cells are left out.
#include "office/odt.h"

void OdtReader::ReadList(const XNode& node, BlockWriter& writer, int depth, const std::wstring& listStyle, int level) {
    // A list without a style name of its own uses the style of the list around it.
    std::wstring name = node.Attribute(L"style-name");
    if (name.empty()) name = listStyle;
    Block list;
    list.kind = BlockList;
    list.tight = true;
    // Nesting levels count from 1: the outermost list, called with level 0, looks up level 1 of
    // its style.
    const int here = level + 1;
    auto style = listStyles.find(name);
    // Without a matching style or level, the list keeps the Block's own defaults for `ordered` and
    // `start`.
    if (style != listStyles.end()) {
        auto entry = style->second.find(here);
        if (entry != style->second.end()) {
            list.ordered = entry->second.ordered;
            list.start = entry->second.start;
        }
    }
    for (const XNode& c : node.children) {
        if (c.name != L"list-item" && c.name != L"list-header") continue;
        Block item;
        item.kind = BlockListItem;
        {
            BlockWriter itemWriter(&item.children);
            // Children are walked with this list's style and level, so a nested list without a
            // style of its own looks up level `here + 1` of the same style.
            WalkBlocks(c, itemWriter, depth + 1, name, here);
            itemWriter.FlushList();
        }
        // Items and lists with nothing in them are left out.
        if (!item.children.empty()) list.children.push_back(std::move(item));
    }
    if (!list.children.empty()) writer.Append(std::move(list));
}

void OdtReader::ReadTable(const XNode& node, BlockWriter& writer, int depth) {
    Block table;
    table.kind = BlockTable;
    ReadTableRows(node, table, false, depth);
    if (!table.children.empty()) writer.Append(std::move(table));
}

void OdtReader::ReadTableRows(const XNode& node, Block& table, bool header, int depth) {
    for (const XNode& c : node.children) {
        // The header flag passes into nested row groups, so every cell under "table-header-rows"
        // is a header cell.
        if (c.name == L"table-header-rows") {
            ReadTableRows(c, table, true, depth);
        } else if (c.name == L"table-rows" || c.name == L"table-row-group") {
            ReadTableRows(c, table, header, depth);
        } else if (c.name == L"table-row") {
            Block row;
            row.kind = BlockTableRow;
            for (const XNode& cellNode : c.children) {
                // Covered cells are skipped, so a row after a spanning cell holds fewer cells.
                if (cellNode.name != L"table-cell") continue;
                Block cell;
                cell.kind = BlockTableCell;
                cell.headerCell = header;
                {
                    BlockWriter cellWriter(&cell.children);
                    // Cells start without a list style, so a list inside a cell does not continue
                    // a list outside it.
                    WalkBlocks(cellNode, cellWriter, depth + 1, std::wstring(), 0);
                    cellWriter.FlushList();
                }
                // An empty cell gets one default Block, so that the cell keeps its place.
                if (cell.children.empty()) cell.children.emplace_back();
                row.children.push_back(std::move(cell));
            }
            // A row is kept even when it has no cells.
            table.children.push_back(std::move(row));
        }
    }
}
