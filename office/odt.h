// The ODT importer: an OpenDocument Text package read into an OfficeContent. "content.xml" holds the
// body and the automatic styles, "styles.xml" the common styles, "meta.xml" the document properties.
// Paragraph and text styles share one table; a style resolves through at most ten ancestors. The block
// walk is bounded by depth counters (block containers 24 levels; text boxes and notes start from depth
// 12 or less), inline content by the markup parser's element bound, so that a document at those
// bounds is read within a 1 MiB stack.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "markup/parser.h"
#include "office/package.h"

// A style definition, and also the result of resolving one (then without parent).
struct OdtStyle {
    std::wstring parent;
    int32_t style = 0;  // Span style bits the style turns on
    uint8_t align = 0;  // BlockAlign; 0 = not set
    bool hidden = false;
    bool quote = false;
    bool title = false;
};

// One level of a list style.
struct OdtListLevel {
    bool ordered = false;
    int32_t start = 1;
};

// Deepest block container walked, deepest walk a text box or note is read from, how far a note's body
// starts below its reference, and how many ancestors a style resolves through.
constexpr int kOdtMaxBlockDepth = 24;
constexpr int kOdtMaxNestedStart = 12;
constexpr int kOdtNoteDepth = 12;
constexpr int kOdtMaxStyleAncestors = 10;

class OdtReader {
public:
    OdtReader(OfficePackage& package, OfficeContent& content) : package(&package), content(&content) {}

    // Imports the whole document; false when "content.xml" is missing, is not XML, or has no body text.
    bool Read();
    // Reads the style and list-style definitions among the node's children (and in its style groups).
    void ReadStyles(const XNode& node);
    // The style merged with its ancestors; all zero for a name never defined.
    OdtStyle ResolveStyle(const std::wstring& name, int depth) const;
    void ReadMetadata();

    // The block walk, paragraphs and inline content.
    void WalkBlocks(const XNode& node, BlockWriter& writer, int depth, const std::wstring& listStyle, int listLevel);
    // One element of a block container (depth is the container's).
    void WalkBlock(const XNode& element, BlockWriter& writer, int depth, const std::wstring& listStyle, int listLevel);
    void ReadParagraph(const XNode& node, BlockWriter& writer, int depth, bool heading);
    void ReadInline(const XNode& node, Block& block, int32_t bits, int32_t link, std::vector<Block>& extra, int depth);
    void ReadFrame(const XNode& node, Block& block, int32_t link, std::vector<Block>& extra, int depth);
    void ReadNote(const XNode& node, Block& block, int depth);

    // Lists and tables.
    void ReadList(const XNode& node, BlockWriter& writer, int depth, const std::wstring& listStyle, int level);
    void ReadTable(const XNode& node, BlockWriter& writer, int depth);
    void ReadTableRows(const XNode& node, Block& table, bool header, int depth);

    OfficePackage* package;
    OfficeContent* content;
    std::map<std::wstring, OdtStyle> styles;
    std::map<std::wstring, std::map<int32_t, OdtListLevel>> listStyles;
    std::wstring pendingAnchors; // anchor ids no Block has taken yet, joined by LF

private:
    void ReadStyle(const XNode& node);
    void ReadListStyle(const XNode& node);
};

// Every run of blanks, TABs, LFs and CRs becomes one blank (also at the start and the end).
std::wstring FoldOdfWhitespace(const std::wstring& text);
