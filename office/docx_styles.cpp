// DocxReader: styles and their inheritance, paragraph and run properties, numbering and list counters.
#include "office/docx.h"

#include "markup/textutil.h"

namespace {

// The heading level of "heading N" style names and "HeadingN" ids: N for 0 to 5 (0 = none), 6 for
// other digits.
int HeadingLevelOf(const std::wstring& lowered, const wchar_t* prefix) {
    // For example, "heading 3" gives 3 and "heading 7" gives 6. "heading 0", "heading x" or a name
    // ending at the prefix give 0. At least one character must follow the prefix.
    const std::wstring p(prefix);
    if (lowered.size() <= p.size() || lowered.compare(0, p.size(), p) != 0) return 0;
    const wchar_t digit = lowered[p.size()];
    if (digit < L'0' || digit > L'9') return 0;
    return digit <= L'5' ? int(digit - L'0') : 6;
}

// Empty when the child is missing.
std::wstring ChildVal(const XNode& node, const wchar_t* child) {
    const XNode* c = node.Child(child);
    return c ? c->Attribute(L"val") : std::wstring();
}

} // namespace

// Only direct style children of the first "styles" element are read. A repeated styleId replaces
// the earlier record.
void DocxReader::ReadStyles(const XNode& tree) {
    const XNode* root = tree.Find(L"styles");
    if (!root) return;
    for (const XNode& s : root->children) {
        if (s.name != L"style") continue;
        DocxStyle record;
        record.name = ChildVal(s, L"name");
        record.basedOn = ChildVal(s, L"basedOn");
        const std::wstring id = s.Attribute(L"styleId");
        const std::wstring ln = AsciiLower(record.name);
        const std::wstring li = AsciiLower(id);
        // The style name is checked first, with a space ("heading 2"). The id, without one
        // ("heading2" after lowering), is used only when the name gives no level.
        record.outlineLevel = HeadingLevelOf(ln, L"heading ");
        if (record.outlineLevel == 0) record.outlineLevel = HeadingLevelOf(li, L"heading");
        record.title = ln == L"title" || ln == L"subtitle";
        record.quote = ln == L"quote" || ln == L"intense quote" || ln == L"block text" || ln == L"blockquote";
        if (ln.find(L"preformatted") != std::wstring::npos || ln.find(L"source code") != std::wstring::npos ||
            ln.find(L"html code") != std::wstring::npos || ln == L"code")
            record.charStyle = StyleTeletype;
        if (ln == L"caption") record.charStyle |= StyleItalic;
        // An outlineLvl in the style's pPr overrides the level taken from its name.
        ReadParagraphProperties(s.Child(L"pPr"), record);
        // A heading style carries no numbering, either itself or through styles resolved from it.
        if (record.outlineLevel != 0) record.numId = -1;
        if (const XNode* rPr = s.Child(L"rPr")) {
            bool hidden = false;
            // Run properties start from the bits derived from the name, so they can add to those
            // bits or clear them.
            record.charStyle = ReadRunProperties(*rPr, record.charStyle, hidden);
            record.hidden = hidden;
        }
        styles[id] = std::move(record);
    }
}

// Only jc, outlineLvl and numPr are read. A jc value not listed maps to AlignInherit.
void ReadParagraphProperties(const XNode* pPr, DocxStyle& record) {
    if (!pPr) return;
    for (const XNode& c : pPr->children) {
        if (c.name == L"jc") {
            const std::wstring v = c.Attribute(L"val");
            record.align = v == L"center"                    ? AlignCentre
                           : v == L"right" || v == L"end"    ? AlignRight
                           : v == L"left" || v == L"start"   ? AlignLeft
                           : v == L"both" || v == L"distribute" ? AlignJustify
                                                             : AlignInherit;
        } else if (c.name == L"outlineLvl") {
            const int32_t v = ParseAttributeInt(c.Attribute(L"val"));
            // Levels 0 to 5 become headings 1 to 6. Any other value leaves the record unchanged.
            if (v >= 0 && v <= 5) record.outlineLevel = v + 1;
        } else if (c.name == L"numPr") {
            for (const XNode& n : c.children) {
                // ilvl and numId are taken as written. ReadParagraph later treats numId 0 as no
                // list.
                if (n.name == L"ilvl") record.ilvl = ParseAttributeInt(n.Attribute(L"val"));
                else if (n.name == L"numId") record.numId = ParseAttributeInt(n.Attribute(L"val"));
            }
        }
    }
}

// Follows basedOn to at most 10 ancestors, which also ends a cycle. Character bits are ORed down
// the chain, so a derived style cannot clear a bit its base sets. Align and outline level come
// from the nearest style that sets them. numId and ilvl come as a pair from whichever style sets
// numId, and the flags are ORed.
DocxStyle DocxReader::ResolveStyle(const std::wstring& id, int depth) const {
    auto it = styles.find(id);
    if (it == styles.end()) return DocxStyle();
    const DocxStyle& own = it->second;
    DocxStyle parent;
    if (!own.basedOn.empty() && depth < 10) parent = ResolveStyle(own.basedOn, depth + 1);
    DocxStyle out;
    out.name = own.name;
    out.basedOn = own.basedOn;
    out.charStyle = parent.charStyle | own.charStyle;
    out.align = own.align ? own.align : parent.align;
    out.outlineLevel = own.outlineLevel ? own.outlineLevel : parent.outlineLevel;
    if (own.numId >= 0) {
        out.numId = own.numId;
        out.ilvl = own.ilvl;
    } else {
        out.numId = parent.numId;
        out.ilvl = parent.ilvl;
    }
    out.quote = own.quote || parent.quote;
    out.title = own.title || parent.title;
    out.hidden = own.hidden || parent.hidden;
    return out;
}

int32_t DocxReader::ReadRunProperties(const XNode& rPr, int32_t bits, bool& hidden) const {
    // ReadOnOff sets the bit when on and clears it when off, so a direct "b" set to off can cancel
    // bold from a style.
    auto onOff = [&bits](const XNode& c, int32_t bit) {
        if (ReadOnOff(c)) bits |= bit;
        else bits &= ~bit;
    };
    // Elements apply in document order, so a later element overrides an earlier one.
    for (const XNode& c : rPr.children) {
        const std::wstring& n = c.name;
        if (n.empty()) continue;
        if (n == L"rStyle") {
            const DocxStyle style = ResolveStyle(c.Attribute(L"val"), 0);
            bits |= style.charStyle;
            // A hidden character style can set hidden but never clear it. A later vanish element
            // may still clear it.
            if (style.hidden) hidden = true;
        } else if (n == L"b") {
            onOff(c, StyleBold);
        } else if (n == L"i") {
            onOff(c, StyleItalic);
        } else if (n == L"strike" || n == L"dstrike") {
            onOff(c, StyleStrike);
        } else if (n == L"u") {
            // Only the value "none" clears underline; any other value, or none at all, sets it.
            if (c.Attribute(L"val") == L"none") bits &= ~StyleUnderline;
            else bits |= StyleUnderline;
        } else if (n == L"vertAlign") {
            // Both bits are cleared first, so a baseline or unknown value leaves the run at normal
            // position.
            bits &= ~(StyleSuper | StyleSub);
            const std::wstring v = c.Attribute(L"val");
            if (v == L"superscript") bits |= StyleSuper;
            else if (v == L"subscript") bits |= StyleSub;
        } else if (n == L"highlight") {
            if (c.Attribute(L"val") == L"none") bits &= ~StyleMark;
            else bits |= StyleMark;
        } else if (n == L"vanish") {
            hidden = ReadOnOff(c);
        } else if (n == L"rFonts") {
            std::wstring font = c.Attribute(L"ascii");
            if (font.empty()) font = c.Attribute(L"hAnsi");
            // Without a font name the teletype bit is left as it was. A named font that is not
            // monospace clears the bit.
            if (!font.empty()) {
                if (IsMonospaceFont(font)) bits |= StyleTeletype;
                else bits &= ~StyleTeletype;
            }
        }
    }
    return bits;
}

void DocxReader::ReadNumbering(const XNode& tree) {
    const XNode* root = tree.Find(L"numbering");
    if (!root) return;
    for (const XNode& c : root->children) {
        if (c.name == L"abstractNum") {
            // Levels are kept per abstract definition and keyed by ilvl.
            std::map<int, NumberingLevel>& levels = abstractLevels[ParseAttributeInt(c.Attribute(L"abstractNumId"))];
            for (const XNode& lvl : c.children) {
                if (lvl.name != L"lvl") continue;
                NumberingLevel record;
                if (const XNode* start = lvl.Child(L"start")) record.start = ParseAttributeInt(start->Attribute(L"val"));
                if (const XNode* format = lvl.Child(L"numFmt")) {
                    const std::wstring v = format->Attribute(L"val");
                    // A level is ordered unless its format is "bullet" or "none". A level without
                    // numFmt stays unordered, and one without start begins at 1.
                    record.ordered = v != L"bullet" && v != L"none";
                }
                levels[ParseAttributeInt(lvl.Attribute(L"ilvl"))] = record;
            }
        } else if (c.name == L"num") {
            // A num without abstractNumId is left out, and ReadParagraph then does not treat its
            // paragraphs as list items.
            if (const XNode* abstract = c.Child(L"abstractNumId"))
                numToAbstract[ParseAttributeInt(c.Attribute(L"numId"))] = ParseAttributeInt(abstract->Attribute(L"val"));
        }
    }
}

void DocxReader::AddListParagraph(Block&& paragraph, int numId, int ilvl, BlockWriter& writer) {
    // ilvl is clamped to the nine levels 0 to 8.
    const int level = ilvl < 0 ? 0 : ilvl > 8 ? 8 : ilvl;
    const NumberingLevel* record = nullptr;
    auto abstract = abstractLevels.find(numToAbstract[numId]);
    if (abstract != abstractLevels.end()) {
        auto found = abstract->second.find(level);
        if (found != abstract->second.end()) record = &found->second;
    }
    // Counters belong to the numbering instance, so two instances sharing one abstract definition
    // count separately.
    std::vector<int>& counters = listCounters[numId];
    if (counters.empty()) counters.assign(9, 0);
    int& counter = counters[size_t(level)];
    // The first item at a level takes the start value, and each later item adds one, stopping at
    // INT32_MAX.
    if (counter == 0) counter = record ? record->start : 1;
    else if (counter < INT32_MAX) ++counter;
    // Returning to a level resets all deeper counters. For example, with start 1, items at levels
    // 0, 1, 1, 0, 1 are numbered 1, 1, 2, 2, 1.
    for (int deeper = level + 1; deeper <= 8; ++deeper) counters[size_t(deeper)] = 0;
    writer.AddListItem(std::move(paragraph), level, numId, record && record->ordered, counter);
}
