// OdtReader: the order in which the package parts are read, the style tables (common styles, then the
// automatic styles of the content), list styles, style resolution and the document properties.
#include "office/odt.h"

#include "markup/textutil.h"
#include "readers/convert.h"

namespace {

// The element of that name of a parsed part: a child of the root of that name, else the first element
// of that name below a child.
XNode* FindPartElement(XNode& root, const wchar_t* name) {
    // Each child is tried in document order: first the child itself by name, then whatever `Find`
    // returns below it. A match below an earlier child is therefore taken before a later direct
    // child of that name. Unnamed nodes (text) are skipped.
    for (XNode& c : root.children) {
        if (c.name.empty()) continue;
        if (c.name == name) return &c;
        if (XNode* below = c.Find(name)) return below;
    }
    return nullptr;
}

// When `s` is shorter than `head`, `compare` weighs all of `s` against `head`, which is unequal,
// so the result is false rather than an out-of-range read.
bool StartsWith(const std::wstring& s, const wchar_t* head) { return s.compare(0, std::wcslen(head), head) == 0; }

bool Contains(const std::wstring& s, const wchar_t* part) { return s.find(part) != std::wstring::npos; }

// Whether the leading number of a text position (blanks and a '+' allowed before it) is above 0.
bool LeadingNumberAboveZero(const std::wstring& value) {
    // Trace " +0.5": the blank and the '+' are skipped, '0' is not above zero, '.' is taken once,
    // and '5' returns true. For "0% 100%", '0' is followed by '%', which stops the scan and
    // returns false. A second '.' also stops it.
    size_t i = 0;
    while (i < value.size() && (value[i] == L' ' || value[i] == L'\t' || value[i] == L'\r' || value[i] == L'\n')) ++i;
    if (i < value.size() && value[i] == L'+') ++i;
    bool point = false;
    for (; i < value.size(); ++i) {
        const wchar_t c = value[i];
        if (c == L'.' && !point) {
            point = true;
        } else if (c >= L'0' && c <= L'9') {
            if (c != L'0') return true;
        } else {
            break;
        }
    }
    return false;
}

// Whether a line style ("text-underline-style", "text-line-through-style") draws a line.
bool DrawsLine(const XNode& properties, const wchar_t* attribute) {
    // A missing value, an empty value and "none" draw nothing; any other value, such as "solid" or
    // "wave", counts as a line.
    const std::wstring* v = properties.FindAttribute(attribute);
    return v && !v->empty() && *v != L"none";
}

// Applies the attributes of a "text-properties" element to a style.
void ApplyTextProperties(const XNode& properties, OdtStyle& style) {
    // Bold comes from "bold" or a number above 599: "600" and "700" set it, while "500" leaves the
    // bit as it was. The first-character digit test keeps non-numbers away from the parse.
    // "normal" clears only this style's own bit; `ResolveStyle` ORs bits onto the ancestors', so a
    // child cannot turn off a parent's bold.
    if (const std::wstring* weight = properties.FindAttribute(L"font-weight")) {
        if (*weight == L"bold" ||
            (!weight->empty() && (*weight)[0] >= L'0' && (*weight)[0] <= L'9' && ParseAttributeInt64(*weight) > 599))
            style.style |= StyleBold;
        else if (*weight == L"normal")
            style.style &= ~StyleBold;
    }
    if (const std::wstring* slant = properties.FindAttribute(L"font-style")) {
        if (*slant == L"italic" || *slant == L"oblique") style.style |= StyleItalic;
        else if (*slant == L"normal") style.style &= ~StyleItalic;
    }
    if (DrawsLine(properties, L"text-underline-style")) style.style |= StyleUnderline;
    if (DrawsLine(properties, L"text-line-through-style")) style.style |= StyleStrike;
    // "33% 58%" or "super" gives superscript, "-33% 58%" or "sub" gives subscript, and "0% 100%"
    // gives neither, because no leading number is above zero.
    if (const std::wstring* position = properties.FindAttribute(L"text-position")) {
        const bool lowered = StartsWith(*position, L"-") || StartsWith(*position, L"sub");
        if (StartsWith(*position, L"super") || (!lowered && LeadingNumberAboveZero(*position)))
            style.style |= StyleSuper;
        else if (lowered)
            style.style |= StyleSub;
    }
    // Either attribute naming a font that `IsMonospaceFont` accepts adds teletype. Nothing here
    // removes it.
    for (const wchar_t* font : {L"font-name", L"font-family"})
        if (const std::wstring* name = properties.FindAttribute(font))
            if (IsMonospaceFont(*name)) style.style |= StyleTeletype;
    // A hidden style makes `ReadInline` drop a span of that style together with all its content.
    if (const std::wstring* display = properties.FindAttribute(L"display"))
        if (*display == L"none") style.hidden = true;
}

// A missing or unknown value gives `AlignInherit`, which `ResolveStyle` treats as "not set", so
// the ancestor's alignment stands.
uint8_t ParagraphAlign(const XNode& properties) {
    const std::wstring align = properties.Attribute(L"text-align");
    if (align == L"center") return AlignCentre;
    if (align == L"end" || align == L"right") return AlignRight;
    if (align == L"start" || align == L"left") return AlignLeft;
    if (align == L"justify") return AlignJustify;
    return AlignInherit;
}

} // namespace

bool OdtReader::Read() {
    XNode document;
    // A part of more elements than a document is read with is cut; one cut before its body text shows just
    // the line that says so.
    bool cut = false;
    // Failing to read "content.xml" fails the import. A part that was cut short is still used for
    // whatever it holds.
    if (!package->ReadXml(L"content.xml", document, kOfficeMainPartMaxBytes, &cut)) return false;
    XNode* root = FindPartElement(document, L"document-content");
    // Without the root, only a cut part goes on, so that the cut line can still be written. An
    // uncut part without the root is no document.
    if (!root && !cut) return false;
    {
        // The common styles are read before the content's automatic styles, so an automatic style
        // of the same name replaces the common one in `styles`. The scope lets the common tree go
        // before the body walk.
        XNode common;
        // A missing or unreadable "styles.xml" is not an error; paragraphs then resolve only
        // automatic styles.
        if (package->ReadXml(L"styles.xml", common, kOfficeXmlMaxBytes))
            if (const XNode* stylesRoot = FindPartElement(common, L"document-styles")) ReadStyles(*stylesRoot);
    }
    if (root) ReadStyles(*root);
    ReadMetadata();

    XNode* body = root ? root->Child(L"body") : nullptr;
    XNode* text = body ? body->Child(L"text") : nullptr;
    // An uncut part without body text fails. A cut part goes on, so that at least the cut line is
    // written.
    if (!text && !cut) return false;
    BlockWriter writer(&content->body);
    if (text)
        for (XNode& c : text->children) {
            // Each top-level element starts at depth 0 with no list style and list level 0.
            WalkBlock(c, writer, 0, std::wstring(), 0);
            // What a body element held is no longer needed once it is converted.
            DestroyXNode(c);
            content->SetBodyAside();
        }
    if (cut) WriteDocumentCutLine(writer);
    writer.FlushList();
    // Anchors from bookmarks after the last paragraph with visible content have no Block to go to
    // and are dropped here.
    pendingAnchors.clear();
    return true;
}

// Only the "automatic-styles" and "styles" groups are entered; other children are ignored. A later
// definition of a name replaces an earlier one.
void OdtReader::ReadStyles(const XNode& node) {
    for (const XNode& c : node.children) {
        if (c.name == L"style") ReadStyle(c);
        else if (c.name == L"list-style") ReadListStyle(c);
        else if (c.name == L"automatic-styles" || c.name == L"styles") ReadStyles(c);
    }
}

void OdtReader::ReadStyle(const XNode& node) {
    const std::wstring name = node.Attribute(L"name");
    OdtStyle style;
    style.parent = node.Attribute(L"parent-style-name");
    // The match runs on the lowered name and display name together, so a style named
    // "Source_20_Text" contains "source" and starts as teletype.
    const std::wstring key = AsciiLower(name + L" " + node.Attribute(L"display-name"));
    const std::wstring lowered = AsciiLower(name);
    style.quote = Contains(key, L"quotation") || Contains(key, L"quote");
    // Title and subtitle are matched on the exact name only, case-insensitively, and not on the
    // display name.
    style.title = lowered == L"title" || lowered == L"subtitle";
    // The teletype bit is assigned before the properties are read, so text properties can add bits
    // onto it.
    if (Contains(key, L"preformatted") || Contains(key, L"source") || Contains(key, L"code")) style.style = StyleTeletype;
    for (const XNode& c : node.children) {
        // When a style has several "paragraph-properties" children, the last one sets the
        // alignment.
        if (c.name == L"paragraph-properties") style.align = ParagraphAlign(c);
        else if (c.name == L"text-properties") ApplyTextProperties(c, style);
    }
    styles[name] = std::move(style);
}

// `operator[]` creates the entry even for a style with no levels. A repeated name adds to the
// levels of the earlier definition instead of starting fresh.
void OdtReader::ReadListStyle(const XNode& node) {
    std::map<int32_t, OdtListLevel>& levels = listStyles[node.Attribute(L"name")];
    for (const XNode& c : node.children) {
        // Image bullets count as unordered, like plain bullets.
        const bool numbered = c.name == L"list-level-style-number";
        if (!numbered && c.name != L"list-level-style-bullet" && c.name != L"list-level-style-image") continue;
        OdtListLevel level;
        level.ordered = numbered;
        const std::wstring start = c.Attribute(L"start-value");
        // Without "start-value" the level keeps its start of 1.
        if (!start.empty()) level.start = ParseAttributeInt(start);
        // Levels are keyed by the parsed "level" attribute; `ReadList` looks up its nesting level
        // plus 1, so the outermost list reads level 1.
        levels[ParseAttributeInt(c.Attribute(L"level"))] = level;
    }
}

// The ancestors are resolved first and the style's own values are laid on top: bits are ORed,
// alignment replaces the inherited one only when set, and the flags are ORed. For P1 → "Text Body"
// → "Standard", the calls run at depths 0, 1 and 2. At depth 10 the parent is no longer followed,
// which also ends a cycle of parent names. An unknown or empty name gives an all-default style.
OdtStyle OdtReader::ResolveStyle(const std::wstring& name, int depth) const {
    auto it = styles.find(name);
    if (it == styles.end()) return OdtStyle();
    const OdtStyle& own = it->second;
    OdtStyle result;
    if (!own.parent.empty() && depth < kOdtMaxStyleAncestors) result = ResolveStyle(own.parent, depth + 1);
    // The resolved result carries no parent, so callers never follow it again.
    result.parent.clear();
    result.style |= own.style;
    if (own.align != AlignInherit) result.align = own.align;
    result.hidden = result.hidden || own.hidden;
    result.quote = result.quote || own.quote;
    result.title = result.title || own.title;
    return result;
}

void OdtReader::ReadMetadata() {
    XNode tree;
    // Without "meta.xml" the title, author and other properties keep their prior values.
    if (!package->ReadXml(L"meta.xml", tree, kOfficeXmlMaxBytes)) return;
    const XNode* meta = FindPartElement(tree, L"meta");
    if (!meta) return;
    std::wstring creator;
    for (const XNode& c : meta->children) {
        const std::wstring& n = c.name;
        if (n.empty()) continue;
        const std::wstring value = c.Text();
        // Title and author take the last element of each name. Subjects and keywords are added one
        // by one through `AddMetadata`. The creation date keeps its first ten characters, the date
        // part of an ISO 8601 date-time.
        if (n == L"title") content->title = value;
        else if (n == L"initial-creator") content->author = value;
        else if (n == L"creator") creator = value;
        else if (n == L"subject" || n == L"keyword") AddMetadata(content->metadata, MetaSubjects, value);
        else if (n == L"description") AddMetadata(content->metadata, MetaDescription, value);
        else if (n == L"creation-date") AddMetadata(content->metadata, MetaDate, value.substr(0, 10));
        else if (n == L"language") AddMetadata(content->metadata, MetaLanguage, value);
        else if (n == L"generator") AddMetadata(content->metadata, MetaCreator, value);
    }
    // The last editor ("creator") stands in only when no initial creator was given or it was
    // empty.
    if (content->author.empty()) content->author = creator;
}
