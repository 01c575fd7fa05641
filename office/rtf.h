// The RTF importer: one pass over the bytes of an RTF file into an OfficeContent.
//
// A tokenizer splits the bytes into braces, control words, control symbols and text. The group state
// (formatting, destination, paragraph properties) is saved at '{' and restored at '}' on a stack of at
// most 5000 states; deeper groups share the state of the deepest saved one. Text bytes are converted
// to UTF-16 through the code page of the current font's character set (else the document's), and
// every word is acted on by the destination it occurs in: the body builds paragraphs, headings, lists
// and tables; the font table, style sheet, document information, list texts, field instructions,
// pictures and bookmark names collect their text for the end of their group. Nothing here needs
// Windows, so the importer also builds natively for the fuzzer.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "office/package.h"
#include "readers/convert.h"

enum RtfDestination : int32_t {
    RtfBody = 0, RtfSkip = 1, RtfFontTable = 2, RtfStyleSheet = 3, RtfInfo = 4, RtfInfoTitle = 5,
    RtfInfoAuthor = 6, RtfInfoSubject = 7, RtfInfoKeywords = 8, RtfInfoComment = 9, RtfListText = 10,
    RtfFieldInstruction = 11, RtfPicture = 12, RtfBookmarkStart = 13,
};

// What the end of a group completes.
enum RtfGroupKind : int32_t {
    RtfGroupNone = 0, RtfGroupPicture = 1, RtfGroupFieldInstruction = 2, RtfGroupFootnote = 3, RtfGroupField = 4,
    RtfGroupListText = 5, RtfGroupInfoItem = 6, RtfGroupBookmark = 7,
};

// The state a group inherits and that its '}' restores.
struct RtfGroupState {
    int32_t style = 0; // SpanStyle bits
    bool hidden = false;
    bool inFieldResult = false;
    int32_t ucSkip = 1;      // fallback characters after each \u character
    int32_t pendingSkip = 0; // fallback characters still to pass over
    int32_t font = -1;
    int32_t destination = RtfBody;
    int32_t groupKind = RtfGroupNone;
    int32_t align = 0; // BlockAlign
    int32_t outlineLevel = -1;
    int32_t paraStyle = -1;
    int32_t listId = 0;
    int32_t listLevel = 0;
    bool inTable = false;

    // The paragraph properties back to their start values.
    void ResetParagraph() {
        align = 0;
        outlineLevel = -1;
        paraStyle = -1;
        listId = 0;
        listLevel = 0;
        inTable = false;
    }
};

struct RtfFont {
    std::wstring name;
    int32_t charset = 0;
    bool monospace = false;
};

// Where Blocks are built: the document, or one open footnote.
struct RtfFrame {
    RtfFrame() = default;
    RtfFrame(const RtfFrame&) = delete;
    RtfFrame& operator=(const RtfFrame&) = delete;

    // Emits the table under construction, its open row and cell included, when it has rows.
    void CloseTable();

    std::vector<Block> blocks;
    BlockWriter writer{&blocks};
    Block paragraph;
    Block table;
    Block row;
    Block cell;
    // Characters of `paragraph`, of the table under construction and of the list items pending in the
    // writer.
    size_t paragraphChars = 0;
    size_t tableChars = 0;
    size_t listChars = 0;
};

struct RtfNote {
    int32_t number = 0;
    std::wstring id;
};

// Deepest group whose state is saved; deeper groups share it.
constexpr size_t kRtfMaxGroupDepth = 5000;
// Longest heading text by outline level.
constexpr size_t kRtfMaxHeadingLength = 250;

class RtfReader {
public:
    explicit RtfReader(OfficeContent& content);
    RtfReader(const RtfReader&) = delete;
    RtfReader& operator=(const RtfReader&) = delete;

    // Reads the whole file; any byte sequence is read (always true).
    bool Read(std::string_view bytes);
    // Reads the file in pieces, as Read does: each call is given the bytes not yet read (what the last call
    // left over, then the next piece) and returns how many of them it read; a control word or symbol that
    // may go on past them is left for the next call, unless `last`. Finish ends the document after the
    // last piece, or once `cut` is set (the rest of the file is not needed).
    size_t ReadPiece(std::string_view bytes, bool last);
    void Finish();

    void OnControlWord(std::string_view word, bool hasParameter, int32_t value, bool groupStart, bool ignorable);
    void OnGroupEnd();
    void AddByte(unsigned char b);
    void FlushBytes();
    void FlushText();
    void EmitText(const std::wstring& t);

    // Paragraphs and tables of the current frame. EndParagraph is true when the paragraph went into the open
    // cell and took the table to kOfficeChapterText characters: the table was then emitted with that cell in
    // it.
    bool EndParagraph();
    void EndCell();
    void EndRow();
    // Footnotes: each opens a frame of its own.
    void StartFootnote();
    void EndFootnote();

    OfficeContent* content;
    RtfGroupState state;
    std::vector<RtfGroupState> groupStack;
    int32_t overflowDepth = 0;
    uint64_t binLeft = 0; // raw bytes of a "bin" word still to pass over in the next piece
    std::vector<std::unique_ptr<RtfFrame>> frames;
    std::vector<RtfNote> noteStack;
    std::wstring text;
    std::string pendingBytes;
    bool awaitingTrail = false; // pendingBytes ends with the first byte of a double-byte character
    int32_t convCodePage = 1252;
    int32_t docCodePage = 1252;
    int32_t defaultFont = 0;
    std::map<int32_t, RtfFont> fonts;
    std::map<int32_t, std::wstring> styleNames;
    int32_t fontNumber = -1;
    int32_t sheetStyle = -1;
    std::wstring fontName;
    std::wstring styleName;
    std::wstring fieldInstruction;
    std::wstring listText;
    std::wstring infoText;
    std::wstring bookmarkName;
    std::string pictHex;
    int32_t pictFormat = 0; // 1 PNG, 2 JPEG, 0 any other
    int32_t pictWidthGoal = 0;
    int32_t currentLink = -1;
    bool listOrdered = false;
    bool listTextSeen = false;
    bool groupStart = false;
    bool ignorable = false;
    std::map<int32_t, std::array<int32_t, 9>> listCounters;
    // Elements of the document made so far (see TakeElements); set `cut` once one more was wanted than
    // kMaxDocumentElements allows: reading ends there and the document ends with a line saying so.
    size_t elements = 0;
    bool cut = false;

private:
    RtfFrame& Frame() { return *frames.back(); }
    // Counts `count` more elements of the document: every Span (a paragraph's first one stands for the
    // paragraph), every table cell, row and list item, a footnote's note, a bookmark's id, a field, and
    // the entries of the font table and the style sheet. False, and the document is cut, when they would
    // pass kMaxDocumentElements; the caller then does not make them.
    bool TakeElements(size_t count = 1);
    // Adds to the characters the open table holds. A paragraph, table or list that reaches
    // kOfficeChapterText characters ends there and the rest goes on in a new one, so that the chapters cut
    // from the document stay within that bound too (no real document comes near it); at the bound the
    // table is emitted (true). Elements are not counted here: the book takes a Block of more elements than
    // a chapter holds in pieces, as it does for every document.
    bool AddTableText(RtfFrame& f, size_t chars);
    // The code page of the current font's character set, else the document's.
    int32_t FontCodePage() const;
    // The words of the body destination: formatting, special characters, paragraphs, tables, code pages
    // and Unicode characters.
    void OnBodyWord(std::string_view word, bool hasParameter, int32_t value);
    // The destination words that start pictures, fields, footnotes, list texts and bookmarks; false for
    // any other word.
    bool OnContentDestination(std::string_view word);
    // The end of a picture group: a PNG or JPEG becomes an image Span.
    void EndPicture();
    void EndInfoItem();
};

// The code page of a font character set; 0 when the set names none (the document's code page applies).
int32_t RtfCharsetCodePage(int32_t charset);
