// DocxReader: inline content (runs, hyperlinks, simple and complex fields), pictures and text boxes
// of drawings, and foot- and endnotes numbered by their first reference.
#include "office/docx.h"

#include <utility>

namespace {

// The text of an element's own text children, blanks as written.
std::wstring OwnText(const XNode& node) {
    // Only direct text children are read, so the text of nested elements is not included.
    std::wstring text;
    for (const XNode& c : node.children)
        if (c.name.empty()) text += c.text;
    return text;
}

// The first element of that name: the node's child, else the first below it in document order.
const XNode* FirstNamed(const XNode& node, const wchar_t* name) {
    if (const XNode* child = node.Child(name)) return child;
    return node.Find(name);
}

} // namespace

// An external relationship yields a link to its target, with "#anchor" appended when an anchor is
// given. An unknown or internal id falls back to the anchor alone, and with neither the enclosing
// link is kept.
int32_t DocxReader::HyperlinkLink(const XNode& hyperlink, int32_t link) {
    const std::wstring id = hyperlink.Attribute(L"id");
    const std::wstring anchor = hyperlink.Attribute(L"anchor");
    if (!id.empty()) {
        auto it = relationships.find(id);
        if (it != relationships.end() && it->second.external)
            return content->AddLink(anchor.empty() ? it->second.target : it->second.target + L"#" + anchor);
    }
    if (!anchor.empty()) return content->AddAnchorLink(anchor);
    return link;
}

// Hyperlinks and simple fields recurse with a new link, and wrapper elements recurse with the same
// one. Depth is passed through unchanged. Math is flattened to its plain text.
void DocxReader::ReadInline(const XNode& container, Block& paragraph, int32_t bits, int32_t link,
                            std::vector<Block>& extras, int depth) {
    for (const XNode& c : container.children) {
        const std::wstring& n = c.name;
        if (n.empty()) continue;
        if (n == L"r") {
            ReadRun(c, paragraph, bits, link, extras, depth);
        } else if (n == L"hyperlink") {
            ReadInline(c, paragraph, bits, HyperlinkLink(c, link), extras, depth);
        } else if (n == L"bookmarkStart") {
            const std::wstring name = c.Attribute(L"name");
            if (name != L"_GoBack") AddAnchorId(paragraph, name);
        } else if (n == L"fldSimple") {
            const int32_t field = content->ParseFieldInstruction(c.Attribute(L"instr"));
            // A negative result from ParseFieldInstruction means the field gives no link, so the
            // enclosing one stays in force.
            ReadInline(c, paragraph, bits, field >= 0 ? field : link, extras, depth);
        } else if (n == L"ins" || n == L"smartTag" || n == L"customXml" || n == L"moveTo" || n == L"sdtContent" ||
                   n == L"dir" || n == L"bdo") {
            ReadInline(c, paragraph, bits, link, extras, depth);
        } else if (n == L"sdt") {
            if (const XNode* inner = c.Child(L"sdtContent")) ReadInline(*inner, paragraph, bits, link, extras, depth);
        } else if (n == L"oMath" || n == L"oMathPara") {
            AppendTextSpan(paragraph.spans, c.Text(), bits, link);
        }
    }
}

void DocxReader::ReadRun(const XNode& r, Block& paragraph, int32_t bits, int32_t link, std::vector<Block>& extras,
                         int depth) {
    bool hidden = false;
    if (const XNode* rPr = r.Child(L"rPr")) bits = ReadRunProperties(*rPr, bits, hidden);
    // A run with no link of its own takes the link in force from the innermost open complex field.
    if (link < 0 && !fieldStack.empty()) link = fieldStack.back().LinkInForce();
    // Linked runs drop the underline bit.
    if (link >= 0) bits &= ~StyleUnderline;

    for (const XNode& c : r.children) {
        const std::wstring& n = c.name;
        if (n.empty()) continue;
        // Field characters are handled before the hidden check, so field nesting stays balanced
        // inside hidden runs. A separate or end with no open field is ignored.
        if (n == L"fldChar") {
            const std::wstring type = c.Attribute(L"fldCharType");
            if (type == L"begin") {
                // The new entry records the link in force around it, so LinkInForce never has to
                // walk the stack.
                const int outer = fieldStack.empty() ? -1 : fieldStack.back().LinkInForce();
                fieldStack.emplace_back();
                fieldStack.back().outerLink = outer;
            } else if (type == L"separate") {
                if (!fieldStack.empty()) {
                    fieldStack.back().separated = true;
                    // Every instrText run seen since begin has been joined by this point; the
                    // whole instruction is parsed once, here.
                    fieldStack.back().link = content->ParseFieldInstruction(fieldStack.back().instruction);
                }
            } else if (type == L"end") {
                if (!fieldStack.empty()) fieldStack.pop_back();
            }
            continue;
        }
        if (n == L"instrText") {
            // Instruction text is gathered only before separate. Text after separate is the
            // field's result and is read as ordinary text.
            if (!fieldStack.empty() && !fieldStack.back().separated) fieldStack.back().instruction += OwnText(c);
            continue;
        }
        // Hidden runs lose their content but still take part in field tracking.
        if (hidden) continue;
        if (n == L"t") {
            AppendTextSpan(paragraph.spans, OwnText(c), bits, link);
        } else if (n == L"tab") {
            // A tab becomes four no-break spaces.
            AppendTextSpan(paragraph.spans, L"\x00A0\x00A0\x00A0\x00A0", bits, link);
        } else if (n == L"br") {
            const std::wstring type = c.Attribute(L"type");
            // Page and column breaks are dropped; any other break type becomes a line break.
            if (type != L"page" && type != L"column") AppendLineBreak(paragraph.spans);
        } else if (n == L"cr") {
            AppendLineBreak(paragraph.spans);
        } else if (n == L"noBreakHyphen") {
            AppendTextSpan(paragraph.spans, L"-", bits, link);
        } else if (n == L"footnoteReference") {
            ReadNoteReference(c, paragraph, false, depth);
        } else if (n == L"endnoteReference") {
            ReadNoteReference(c, paragraph, true, depth);
        } else if (n == L"drawing" || n == L"pict" || n == L"object" || n == L"AlternateContent") {
            ReadDrawing(c, paragraph, link, extras, depth);
        }
    }
}

void DocxReader::ReadDrawing(const XNode& node, Block& paragraph, int32_t link, std::vector<Block>& extras,
                             int depth) {
    const XNode* element = &node;
    // For alternate content the Choice branch is read, and the Fallback branch only when no Choice
    // exists.
    if (node.name == L"AlternateContent") {
        element = node.Child(L"Choice");
        if (!element) element = node.Child(L"Fallback");
        if (!element) return;
    }
    std::vector<const XNode*> images, boxes;
    FindTextBoxContent(*element, images, boxes);

    int32_t width = 0;
    if (const XNode* extent = FirstNamed(*element, L"extent")) {
        // EMUs at 9525 a pixel; a width from the file is read in 64 bits and held to 4000 pixels.
        const int64_t pixels = ParseAttributeInt64(extent->Attribute(L"cx")) / 9525;
        width = pixels > 4000 ? 4000 : pixels < 0 ? 0 : int32_t(pixels);
    }
    const XNode* docPr = element->Find(L"docPr");
    const std::wstring alt = docPr ? docPr->Attribute(L"descr") : std::wstring();

    for (const XNode* image : images) {
        std::wstring id = image->Attribute(L"embed");
        if (id.empty()) id = image->Attribute(L"id");
        auto it = relationships.find(id);
        // Images whose relationship is unknown or external are skipped.
        if (it == relationships.end() || it->second.external) continue;
        Span span;
        span.kind = SpanImage;
        span.link = link;
        span.text = alt;
        span.source = it->second.target;
        // The width is applied only when the drawing holds exactly one image.
        span.width = images.size() == 1 && width >= 1 ? width : 0;
        paragraph.spans.push_back(std::move(span));
    }
    // Past kDocxMaxNestedStart (12) text boxes are skipped, while image spans are still added
    // above. Box content goes into extras, which ReadParagraph appends after the paragraph.
    if (depth > kDocxMaxNestedStart) return;
    for (const XNode* box : boxes) {
        BlockWriter writer(&extras);
        WalkBlocks(*box, writer, depth + 1);
        writer.FlushList();
    }
}

void DocxReader::ReadNoteReference(const XNode& reference, Block& paragraph, bool endnote, int depth) {
    const std::wstring id = reference.Attribute(L"id");
    // The "fn"/"en" prefix keeps footnote and endnote ids apart. The same key serves as the note's
    // anchor.
    const std::wstring key = (endnote ? L"en" : L"fn") + id;
    auto known = noteNumbers.find(key);
    // A repeated reference adds only a superscript number linking to the note; the body is built
    // once.
    if (known != noteNumbers.end()) {
        Span mark;
        mark.style = StyleSuper;
        mark.link = content->AddAnchorLink(key);
        mark.text = std::to_wstring(known->second);
        paragraph.spans.push_back(std::move(mark));
        return;
    }
    const std::map<std::wstring, const XNode*>& store = endnote ? endnotes : footnotes;
    auto note = store.find(id);
    // An unknown id adds nothing and uses up no number.
    if (note == store.end() || depth > kDocxMaxNestedStart) return;
    const int number = ++content->noteCount;
    // The number is recorded before the body is walked, so a reference to the same note from
    // inside its body finds it and adds only a mark.
    noteNumbers[key] = number;

    // Queued bookmarks and open fields are put aside, so the note neither takes the referring
    // paragraph's anchors nor inherits its field links. Both are restored afterwards.
    std::wstring savedBookmarks = std::move(pendingBookmarks);
    pendingBookmarks.clear();
    std::vector<FieldEntry> savedFields = std::move(fieldStack);
    fieldStack.clear();
    Block body;
    {
        BlockWriter writer(&body.children);
        // The body starts 12 levels deeper. Because a reference is followed only from depth 12 or
        // less, the note starts at depth 24 at most, for example 12 + 12 = 24, which WalkBlocks
        // still accepts.
        WalkBlocks(*note->second, writer, depth + kDocxNoteDepth);
        writer.FlushList();
    }
    pendingBookmarks = std::move(savedBookmarks);
    fieldStack = std::move(savedFields);
    BuildNoteBlock(*content, std::move(body), number, key, paragraph.spans);
}
