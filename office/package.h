// Office packages and the shared builders of the Office importers (DOCX, ODT, RTF).
//
// `OfficePackage` reads the parts of a ZIP-based document by name (A-Z compared without case).
// The importers write into one `OfficeContent` through `BlockWriter`, which queues list paragraphs
// until their list is complete and then nests them by level. The helpers here are shared by more
// than one importer. Nothing in this header needs Windows: the package can also be read from
// memory, so that the importers build natively for the fuzzers.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "book/model.h"
#include "zip/zipdir.h"
#include "zip/zipreader.h"

struct XNode;

// Largest main document part read (the RTF file's limit), largest other XML part, largest picture and
// largest thumbnail. A part longer than its cap is read up to the cap.
constexpr uint64_t kOfficeMainPartMaxBytes = 256ull << 20;
constexpr uint64_t kOfficeXmlMaxBytes = 64ull << 20;
constexpr uint64_t kOfficePictureMaxBytes = 64ull << 20;
constexpr uint64_t kOfficeThumbnailMaxBytes = 32ull << 20;

// Most characters of text of a chapter: a chapter ends before a Block that would take it past them, and
// an RTF paragraph of more goes on in a new paragraph. Far more than a real chapter holds.
constexpr size_t kOfficeChapterText = size_t(4) << 20;

class OfficePackage {
public:
    OfficePackage() = default;
    OfficePackage(const OfficePackage&) = delete;
    OfficePackage& operator=(const OfficePackage&) = delete;

    // Opens a ZIP file on disk; false when it cannot be opened.
    bool Open(const std::wstring& path);
    // Opens an archive of size bytes read through readAt (memory, tests, fuzzers).
    bool OpenSource(uint64_t size, ZipReadFn readAt);
    // Whether an entry of that name exists (letters A-Z compared without case).
    bool Has(const std::wstring& name) const;
    // The entry's data, at most limit bytes (a longer entry is cut there and still counts as read).
    // False when there is no such entry or it cannot be read.
    bool Read(const std::wstring& name, std::string& out, uint64_t limit);
    // Reads the entry, at most limit bytes, and parses it into root, at most kMaxDocumentElements elements:
    // the rest of a part of more is left out (`cut`, when given, tells whether it was).
    bool ReadXml(const std::wstring& name, XNode& root, uint64_t limit = kOfficeXmlMaxBytes,
                 bool* cut = nullptr);

    ZipReader zip;                          // entry list (and the file of a package on disk)
    std::map<std::wstring, int> nameIndex;  // lower-cased entry name to entry number; a later entry wins

private:
    // Reads entries through readAt from now on and indexes the entry list.
    void Attach(uint64_t size, ZipReadFn readAt);
    ZipReadFn readAt_;
    uint64_t size_ = 0;
};

// Top-level Blocks the importers set aside in one run (see OfficeContent::SetBodyAside).
constexpr size_t kOfficeBodyPartBlocks = 256;

struct OfficeContent {
    // The top-level Blocks: those of each of `bodyParts` in order, then those of `body`.
    std::vector<Block> body;
    std::vector<std::vector<Block>> bodyParts;
    std::vector<Block> notes; // note containers in the order of their first reference
    std::vector<std::wstring> linkTargets;
    std::map<std::wstring, int> targetIndex;
    std::wstring title;
    std::wstring author;
    std::vector<MetadataItem> metadata;
    int noteCount = 0; // the last note number handed out

    // The index of target in linkTargets (added when new; equal targets share one index).
    int AddLink(const std::wstring& target);
    // The index of the pending internal target U+0001 "?" id, resolved when a chapter is loaded.
    int AddAnchorLink(const std::wstring& id);
    // The link of a HYPERLINK field instruction, -1 for any other field.
    int ParseFieldInstruction(const std::wstring& instruction);
    // Moves the Blocks of `body` to a new last entry of `bodyParts` once they are kOfficeBodyPartBlocks or
    // more, so that a long body never sits in one vector of its full count (which grows by copies and
    // would be held beside the chapters cut from it). A writer on `body` goes on appending to it.
    void SetBodyAside();
};

// The start of a pending internal link target: U+0001 '?' and the anchor id.
inline constexpr wchar_t kPendingAnchorPrefix[] = L"\x0001?";

struct PendingListItem {
    Block block;
    int level = 0;
    int listId = 0;
    uint8_t ordered = 0;
    int number = 0;
};

// Where an importer puts finished Blocks. Every Block handed over is taken (the caller's is left empty).
class BlockWriter {
public:
    explicit BlockWriter(std::vector<Block>* target) : out(target) {}
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    void Append(Block&& block);
    void AddListItem(Block&& block, int level, int listId, bool ordered, int number);
    // Nests the pending list paragraphs by level and writes the lists.
    void FlushList();

    std::vector<Block>* out;
    std::vector<PendingListItem> pending;
};

// Appends the line that ends a document cut at its bound of elements (AppendDocumentCutLine).
void WriteDocumentCutLine(BlockWriter& writer);

// Appends a quote Block whose only child is the paragraph.
void AppendQuote(BlockWriter& writer, Block&& paragraph);

// One list Block of the items from position p on at this level (p advances past them).
Block BuildListBlock(std::vector<PendingListItem>& items, size_t& p, int level);
// Whether the Block's own Spans hold a picture, or text beyond blanks, TABs and no-break spaces.
bool HasVisibleContent(const Block& block);
// The Block's own Spans as text (breaks as blanks), blanks folded and trimmed.
std::wstring BlockPlainText(const Block& block);
// Appends text, merged into a last text Span of the same style and link.
void AppendTextSpan(std::vector<Span>& spans, const std::wstring& text, int32_t style, int32_t link);
void AppendLineBreak(std::vector<Span>& spans);
void AddAnchorId(Block& block, const std::wstring& id);
// Makes body the note container of anchor id with its number in front, adds it to the content's notes
// and appends the superscript reference mark to the referring paragraph's Spans.
void BuildNoteBlock(OfficeContent& content, Block&& body, int number, const std::wstring& id,
                    std::vector<Span>& refSpans);
bool IsMonospaceFont(const std::wstring& name);
// EMF, WMF, EMZ and WMZ pictures (by the extension, any case).
bool IsMetafileName(const std::wstring& path);
// An ODF length ("2cm", "12pt", ...) in pixels at 96 per inch, at most 4000; 0 for none.
int ParseOdfLength(const std::wstring& text);
// An on/off property: on unless its "val" is "0", "false" or "off".
bool ReadOnOff(const XNode& node);
// Appends the picture elements ("blip", "imagedata") and text box contents ("txbxContent") below node,
// in document order, without looking inside any of them.
void FindTextBoxContent(const XNode& node, std::vector<const XNode*>& images, std::vector<const XNode*>& boxes);
// A decimal integer of attribute text (leading blanks and a sign allowed; anything else reads as 0),
// read in 64 bits and held to the range of int32.
int32_t ParseAttributeInt(const std::wstring& text);
// The same, in 64 bits (saturating).
int64_t ParseAttributeInt64(const std::wstring& text);
