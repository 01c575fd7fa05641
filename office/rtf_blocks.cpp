// RtfReader: the words of the body (character formatting, special characters, paragraph properties,
// code pages, Unicode characters) and the end of paragraphs, cells, rows and tables.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "markup/textutil.h"
#include "office/rtf.h"

namespace {

// The special-character words and their text.
const wchar_t* SpecialCharacter(std::string_view word) {
    static constexpr struct {
        std::string_view word;
        const wchar_t* text;
    } kSpecial[] = {
        {"tab", L"\xA0\xA0\xA0\xA0"}, {"emdash", L"\x2014"},    {"endash", L"\x2013"},    {"emspace", L"\xA0"},
        {"enspace", L"\xA0"},          {"qmspace", L"\xA0"},     {"bullet", L"\x2022"},    {"lquote", L"\x2018"},
        {"rquote", L"\x2019"},         {"ldblquote", L"\x201C"}, {"rdblquote", L"\x201D"}, {"zwj", L"\x200D"},
        {"zwnj", L"\x200C"},
    };
    for (const auto& s : kSpecial)
        if (s.word == word) return s.text;
    return nullptr;
}

bool HasContent(const Block& paragraph) {
    for (const Span& s : paragraph.spans) {
        if (s.kind == SpanImage) return true;
        if (s.kind != SpanText) continue;
        for (wchar_t c : s.text)
            if (c != L' ' && c != L'\t' && c != L'\xA0') return true;
    }
    return false;
}

} // namespace

void RtfFrame::CloseTable() {
    // A cell that "cell" never ended and a row that "row" never ended belong to this table, not to the
    // next one, nor are they lost at the end of the document.
    if (!cell.children.empty()) {
        cell.kind = BlockTableCell;
        row.children.push_back(std::move(cell));
        cell = Block();
    }
    if (!row.children.empty()) {
        row.kind = BlockTableRow;
        table.children.push_back(std::move(row));
        row = Block();
    }
    tableChars = 0;
    if (table.children.empty()) return;
    table.kind = BlockTable;
    writer.Append(std::move(table));
    table = Block();
}

void RtfReader::OnBodyWord(std::string_view word, bool hasParameter, int32_t value) {
    // A toggle is on unless its parameter is 0.
    const bool on = !hasParameter || value != 0;
    auto setBit = [&](int32_t bit) { state.style = on ? (state.style | bit) : (state.style & ~bit); };
    if (word.empty()) return;
    if (const wchar_t* special = SpecialCharacter(word)) {
        FlushBytes();
        text += special;
        return;
    }
    if (word == "b") setBit(StyleBold);
    else if (word == "i") setBit(StyleItalic);
    else if (word == "ulnone") state.style &= ~int32_t(StyleUnderline);
    else if (word == "ulc") return;
    else if (word.size() >= 2 && word.substr(0, 2) == "ul") setBit(StyleUnderline);
    else if (word == "strike" || word == "striked") setBit(StyleStrike);
    else if (word == "super") {
        if (on) state.style = (state.style & ~int32_t(StyleSub)) | StyleSuper;
        else state.style &= ~int32_t(StyleSuper);
    } else if (word == "sub") {
        if (on) state.style = (state.style & ~int32_t(StyleSuper)) | StyleSub;
        else state.style &= ~int32_t(StyleSub);
    } else if (word == "nosupersub") state.style &= ~int32_t(StyleSuper | StyleSub);
    else if (word == "v") state.hidden = on;
    else if (word == "plain") {
        state.style = 0;
        state.hidden = false;
        state.font = defaultFont;
    } else if (word == "f") state.font = value;
    else if (word == "deff") defaultFont = value;
    else if (word == "line") {
        if (TakeElements()) AppendLineBreak(Frame().paragraph.spans);
    }
    else if (word == "pard") state.ResetParagraph();
    else if (word == "ql") state.align = AlignLeft;
    else if (word == "qc") state.align = AlignCentre;
    else if (word == "qr") state.align = AlignRight;
    else if (word == "qj") state.align = AlignJustify;
    else if (word == "outlinelevel") state.outlineLevel = value;
    else if (word == "s") state.paraStyle = value;
    else if (word == "ls") state.listId = value;
    else if (word == "ilvl") state.listLevel = value;
    else if (word == "intbl") state.inTable = true;
    else if (word == "par" || word == "sect") EndParagraph();
    else if (word == "cell") EndCell();
    else if (word == "row") EndRow();
    else if (word == "ansicpg") docCodePage = value;
    else if (word == "ansi") docCodePage = 1252;
    else if (word == "mac") docCodePage = 10000;
    else if (word == "pc") docCodePage = 437;
    else if (word == "pca") docCodePage = 850;
    else if (word == "u") {
        FlushBytes();
        text.push_back(wchar_t(uint16_t(uint32_t(value) & 0xFFFF)));
        state.pendingSkip = state.ucSkip;
    } else if (word == "uc") state.ucSkip = value;
}

bool RtfReader::EndParagraph() {
    RtfFrame& f = Frame();
    Block block = std::move(f.paragraph);
    f.paragraph = Block();
    const size_t chars = f.paragraphChars;
    f.paragraphChars = 0;
    if (!HasContent(block)) {
        // A blank paragraph names the next one.
        f.paragraph.anchors = std::move(block.anchors);
        return false;
    }
    block.kind = BlockParagraph;
    block.align = uint8_t(state.align);
    int level = 0;
    if (state.outlineLevel >= 0 && state.outlineLevel <= 5 && BlockPlainText(block).size() <= kRtfMaxHeadingLength) {
        level = state.outlineLevel + 1;
    } else if (state.paraStyle >= 0) {
        auto style = styleNames.find(state.paraStyle);
        if (style != styleNames.end()) {
            const std::wstring name = AsciiLower(style->second);
            if (name.size() > 8 && name.compare(0, 8, L"heading ") == 0 && name[8] >= L'0' && name[8] <= L'9')
                level = std::min(name[8] - L'0', 6);
        }
    }
    const bool heading = level >= 1;
    if (heading) {
        block.kind = BlockHeading;
        block.level = uint8_t(level);
    }
    const bool listItem = !heading && (state.listId > 0 || listTextSeen);
    listTextSeen = false;
    if (state.inTable) {
        f.cell.children.push_back(std::move(block));
        return AddTableText(f, chars);
    }
    f.CloseTable();
    if (!listItem || !TakeElements()) {
        f.writer.Append(std::move(block));
        return false;
    }
    const int32_t key = state.listId > 0 ? state.listId : -1;
    const int32_t itemLevel = std::clamp(state.listLevel, 0, 8);
    auto found = listCounters.find(key);
    if (found == listCounters.end()) found = listCounters.emplace(key, std::array<int32_t, 9>{}).first;
    std::array<int32_t, 9>& counters = found->second;
    if (counters[size_t(itemLevel)] < INT32_MAX) ++counters[size_t(itemLevel)];
    for (int deeper = itemLevel + 1; deeper < 9; ++deeper) counters[size_t(deeper)] = 0;
    f.writer.AddListItem(std::move(block), itemLevel, key, listOrdered, counters[size_t(itemLevel)]);
    if (f.writer.pending.size() == 1) f.listChars = 0;
    f.listChars += chars;
    if (f.listChars >= kOfficeChapterText) f.writer.FlushList();
    return false;
}

bool RtfReader::AddTableText(RtfFrame& f, size_t chars) {
    f.tableChars += chars;
    if (f.tableChars < kOfficeChapterText) return false;
    f.CloseTable();
    return true;
}

void RtfReader::EndCell() {
    const bool inTable = state.inTable;
    state.inTable = true;
    const bool emitted = EndParagraph();
    state.inTable = inTable;
    // The cell's last paragraph took the table to the text bound: the table was emitted with this cell
    // ending its last row (both count here: "row" finds no row left to count), and the next table starts
    // without them.
    if (emitted) {
        TakeElements(2);
        return;
    }
    RtfFrame& f = Frame();
    // A cell without a paragraph holds an empty one. When the document is cut here, the cell is not made
    // (a paragraph it holds still goes into its table when the table is emitted at the end).
    const size_t count = f.cell.children.empty() ? 2 : 1;
    if (!TakeElements(count)) return;
    Block cell = std::move(f.cell);
    f.cell = Block();
    cell.kind = BlockTableCell;
    if (cell.children.empty()) cell.children.emplace_back();
    f.row.children.push_back(std::move(cell));
}

void RtfReader::EndRow() {
    RtfFrame& f = Frame();
    if (!f.row.children.empty()) {
        if (!TakeElements()) return;
        f.row.kind = BlockTableRow;
        f.table.children.push_back(std::move(f.row));
        f.row = Block();
        return;
    }
    f.row = Block();
}
