// RtfReader: the groups that act at their end: pictures (PNG and JPEG from hex digits), fields (a
// HYPERLINK instruction links the result text), footnotes (read into a frame of their own) and
// bookmarks (anchor ids of the paragraph they stand in); and the list-text groups before list items.
#include <algorithm>
#include <memory>
#include <utility>

#include "office/rtf.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool RtfReader::OnContentDestination(std::string_view word) {
    if (word == "pict") {
        state.destination = RtfPicture;
        state.groupKind = RtfGroupPicture;
        pictHex.clear();
        pictFormat = 0;
        pictWidthGoal = 0;
    } else if (word == "fldinst") {
        state.destination = RtfFieldInstruction;
        state.groupKind = RtfGroupFieldInstruction;
        fieldInstruction.clear();
    } else if (word == "fldrslt") {
        state.inFieldResult = true;
    } else if (word == "field") {
        state.groupKind = RtfGroupField;
    } else if (word == "footnote") {
        // Past the deepest saved group the footnote's end would never be seen, nor its frame let go.
        if (overflowDepth == 0) StartFootnote();
    } else if (word == "listtext" || word == "pntext") {
        state.destination = RtfListText;
        state.groupKind = RtfGroupListText;
        listText.clear();
    } else if (word == "bkmkstart") {
        state.destination = RtfBookmarkStart;
        state.groupKind = RtfGroupBookmark;
        bookmarkName.clear();
    } else {
        return false;
    }
    return true;
}

void RtfReader::EndPicture() {
    if ((pictFormat == 1 || pictFormat == 2) && !pictHex.empty() && TakeElements()) {
        auto bytes = std::make_shared<std::string>();
        bytes->reserve(pictHex.size() / 2);
        int high = -1;
        for (char c : pictHex) {
            const int v = HexDigit(c);
            if (v < 0) continue;
            if (high < 0) {
                high = v;
            } else {
                bytes->push_back(char(high * 16 + v));
                high = -1;
            }
        }
        Span image;
        image.kind = SpanImage;
        image.image = std::move(bytes);
        if (pictWidthGoal > 0) image.width = std::min(std::max(pictWidthGoal / 15, 1), 4000);
        Frame().paragraph.spans.push_back(std::move(image));
    }
    pictHex.clear();
    std::string().swap(pictHex);
}

void RtfReader::StartFootnote() {
    // The citation, and the note with the number and blank before its text.
    if (!TakeElements(4)) return;
    const int32_t number = ++content->noteCount;
    std::wstring id = L"fn" + std::to_wstring(number);
    Span citation;
    citation.text = std::to_wstring(number);
    citation.style = StyleSuper;
    citation.link = content->AddAnchorLink(id);
    Frame().paragraph.spans.push_back(std::move(citation));
    frames.push_back(std::make_unique<RtfFrame>());
    noteStack.push_back({number, std::move(id)});
    state.groupKind = RtfGroupFootnote;
    state.style = 0;
    state.hidden = false;
    state.inFieldResult = false;
    state.ResetParagraph();
}

void RtfReader::EndFootnote() {
    if (noteStack.empty() || frames.size() <= 1) return;
    EndParagraph();
    RtfFrame& note = Frame();
    note.CloseTable();
    note.writer.FlushList();
    Block body;
    body.children = std::move(note.blocks);
    note.blocks.clear();
    RtfNote entry = std::move(noteStack.back());
    noteStack.pop_back();
    frames.pop_back();
    std::vector<Span> unused;
    BuildNoteBlock(*content, std::move(body), entry.number, entry.id, unused);
}
