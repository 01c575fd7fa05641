// The HTML-to-Block converter shared by the HTML-based readers (HTML files, EPUB, MOBI): a
// parsed XNode tree becomes the Blocks, Spans and link table of one BookChapter, by a fixed
// mapping of elements to Block kinds, a few container rules, implicit paragraphs for loose
// inline content and a final clean-up pass. It never fails: unknown elements are inline
// containers, whatever cannot be placed is dropped. The recursion follows the element tree,
// whose depth the parser bounds (kMaxOpenElements); a frame is small enough that a tree at that
// bound converts within a 1 MiB stack. The converter keeps nothing between calls; the callbacks
// of the ConvertContext are called synchronously, in document order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "book/model.h"

struct XNode;
class StyleSheet;

// What a reader hands the converter for one chapter.
struct ConvertContext {
    // Path of the chapter document inside the book; image sources are resolved against its folder.
    std::wstring basePath;
    // Loads an image by its resolved path; null when not found.
    std::function<SharedBytes(const std::wstring& resolvedPath)> resourceLoader;
    // Maps an href as written to a link target (internal link or external address); empty = no link.
    std::function<std::wstring(const std::wstring& href)> linkResolver;
    // Loads an image by its source exactly as written; when set, the only loader tried.
    std::function<SharedBytes(const std::wstring& source)> rawImageLoader;
    // The chapter's CSS; may be null.
    const StyleSheet* styleSheet = nullptr;
};

// The chapter being filled and the context of one conversion.
struct ConvertState {
    BookChapter& chapter;
    const ConvertContext& context;
};

// The SpanStyle bits and the link index in force, passed down by value.
struct StyleAndLink {
    int32_t style = 0;
    int32_t link = -1;
};

// The most elements of a chapter document that are read (ParseMarkupWithin): a document of more is cut
// there, and its chapter ends with a line saying that the rest is left out. Far more than a chapter of a
// real book holds, while a chapter of that many tiny paragraphs still opens and lays out within a few
// seconds and a few hundred megabytes.
constexpr size_t kMaxChapterElements = 300000;

// The most elements of a whole document that is read at once (FB2 and FB3 books, each XML part of a DOCX
// or ODT document; an RTF document counts its runs of text, table cells and rows, list items, notes,
// bookmarks, fields and font and style entries): the rest is left out and the document ends with a line
// saying so. A real document of a few thousand pages holds a fraction of it.
constexpr size_t kMaxDocumentElements = 2000000;

// The italic paragraph that ends a chapter cut at kMaxChapterElements, and the one that ends a document
// cut at kMaxDocumentElements, appended to root.
void AppendChapterCutLine(Block& root);
void AppendDocumentCutLine(Block& root);

// Converts the body of the parsed document root into chapter (appended; not cleared first). When the
// parser cut the document (`cut`, as ParseMarkupWithin told), the chapter ends with a paragraph saying so.
void ConvertHtmlBody(const XNode& root, const ConvertContext& context, BookChapter& chapter, bool cut);

// Converts one node into block. openParagraph is the slot of block's current implicit paragraph.
void ConvertElement(ConvertState& state, const XNode& node, Block& block, Block*& openParagraph, StyleAndLink pair,
                    bool inlineFlag);

// The span list that inline content of block goes to (making the implicit paragraph if needed).
std::vector<Span>& SpanTarget(Block& block, Block*& openParagraph);
// Appends text, merged into a last text Span of the same style and link.
void AddTextSpan(std::vector<Span>& spans, const std::wstring& text, StyleAndLink pair);
// Appends a new child Block of that kind; empties the open paragraph.
Block& AddChildBlock(Block& block, uint8_t kind, Block*& openParagraph);

// The text of a pre element: text nodes as they are, br as LF.
std::wstring PreformattedText(const XNode& node);
// The first direct child element named "code" (any case), or null.
const XNode* FindCodeChild(const XNode& node);

// The final pass: trailing breaks and blanks removed, picture-only paragraphs centred, empty
// containers removed.
void FinishBlocks(Block& block, uint8_t inheritedAlign);
void RemoveEmptyContainers(Block& block);

// Resolves an href against the path of the document that holds it: '/'-separated, "." and ".."
// resolved, never beginning or ending with '/'. Schemes and drive letters are not recognised.
std::wstring ResolveRelativePath(const std::wstring& base, const std::wstring& href);
// Whether a reference begins with a URL scheme: letters, '+', '-' and '.' up to a first ':' at
// index minimumColon .. 10 (the default 2 keeps "C:" a drive).
bool HasUrlScheme(const std::wstring& text, size_t minimumColon = 2);

// Images and inline SVG.
void ConvertImage(ConvertState& state, const XNode& element, Block& block, Block*& openParagraph, StyleAndLink pair);
void ConvertInlineSvg(const XNode& element, Block& block, Block*& openParagraph, StyleAndLink pair);
// Appends the SVG text of a node and its subtree; with rootFlag the SVG and XLink namespaces
// are declared on it.
void SerializeSvg(const XNode& node, std::wstring& out, bool rootFlag);
// Appends text with &, <, > and " escaped.
void EscapeXml(const std::wstring& text, std::wstring& out);
// The 64-bit FNV-1a hash of the text's UTF-16LE bytes.
uint64_t Fnv1a64(const std::wstring& text);
