// The DOCX importer: a WordprocessingML package read into an OfficeContent. The main part is found
// through the package relationships; styles, numbering and notes beside it by their fixed names.
// The walks are bounded by depth counters (block containers 24 levels; text boxes and notes start from
// depth 12 or less), inline content by the markup parser's element bound, so that a document at
// those bounds is read within a 1 MiB stack.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "markup/parser.h"
#include "office/package.h"

// A style, and also the shape of the paragraph properties read from a "pPr".
struct DocxStyle {
    std::wstring name;
    std::wstring basedOn;
    int32_t charStyle = 0;  // Span style bits
    uint8_t align = 0;      // BlockAlign
    int outlineLevel = 0;   // heading level, 0 none
    int numId = -1;         // numbering instance, -1 none
    int ilvl = 0;
    bool quote = false;
    bool title = false;
    bool hidden = false;
};

struct NumberingLevel {
    bool ordered = false;
    int start = 1;
};

struct DocxRelationship {
    std::wstring target; // a package path, or the target as written when external
    bool external = false;
};

// One open complex field.
struct FieldEntry {
    std::wstring instruction;
    bool separated = false;
    int link = -1;
    // The link in force from the fields around this one (the innermost separated one with a link), so
    // that a run finds its field link without walking a stack that a file may leave thousands deep.
    int outerLink = -1;

    int LinkInForce() const { return separated && link >= 0 ? link : outerLink; }
};

// Deepest block container walked, deepest walk a text box or note is read from, and how far a note's
// body starts below its reference.
constexpr int kDocxMaxBlockDepth = 24;
constexpr int kDocxMaxNestedStart = 12;
constexpr int kDocxNoteDepth = 12;
// Longest heading text; a longer heading-styled paragraph is an ordinary one.
constexpr size_t kDocxMaxHeadingLength = 250;

class DocxReader {
public:
    DocxReader(OfficePackage& package, OfficeContent& content) : package(&package), content(&content) {}

    // Imports the whole document; false when the main part is missing, is not XML or has no body.
    bool Read();
    void ReadMetadata();

    // Styles and numbering.
    void ReadStyles(const XNode& tree);
    void ReadNumbering(const XNode& tree);
    DocxStyle ResolveStyle(const std::wstring& id, int depth) const;
    int32_t ReadRunProperties(const XNode& rPr, int32_t bits, bool& hidden) const;

    // The block walk.
    void WalkBlocks(const XNode& container, BlockWriter& writer, int depth);
    // One element of a block container (depth is the container's).
    void WalkBlock(const XNode& element, BlockWriter& writer, int depth);
    void ReadParagraph(const XNode& p, BlockWriter& writer, int depth);
    void ReadTable(const XNode& tbl, BlockWriter& writer, int depth);

    // Inline content.
    void ReadInline(const XNode& container, Block& paragraph, int32_t bits, int32_t link, std::vector<Block>& extras,
                    int depth);
    void ReadRun(const XNode& r, Block& paragraph, int32_t bits, int32_t link, std::vector<Block>& extras, int depth);
    void ReadDrawing(const XNode& node, Block& paragraph, int32_t link, std::vector<Block>& extras, int depth);
    void ReadNoteReference(const XNode& reference, Block& paragraph, bool endnote, int depth);

    OfficePackage* package;
    OfficeContent* content;
    std::map<std::wstring, DocxStyle> styles;
    std::map<std::wstring, DocxRelationship> relationships;
    std::map<int, int> numToAbstract;
    std::map<int, std::map<int, NumberingLevel>> abstractLevels;
    std::map<int, std::vector<int>> listCounters;
    XNode footnotesXml;
    XNode endnotesXml;
    std::map<std::wstring, const XNode*> footnotes;
    std::map<std::wstring, const XNode*> endnotes;
    std::map<std::wstring, int> noteNumbers;
    std::vector<FieldEntry> fieldStack;
    std::wstring pendingBookmarks;

private:
    // The link of a hyperlink element, or link when it names none.
    int32_t HyperlinkLink(const XNode& hyperlink, int32_t link);
    // Counts a list paragraph of numbering instance numId at level ilvl and queues it.
    void AddListParagraph(Block&& paragraph, int numId, int ilvl, BlockWriter& writer);
};

// Applies a "pPr" element (none: nothing) to a style-shaped record.
void ReadParagraphProperties(const XNode* pPr, DocxStyle& record);
