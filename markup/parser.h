// The lenient markup parser: HTML, XHTML and XML text becomes a tree of XNode records.
// It never rejects input; names lose their namespace prefix and keep their letter case.
// Nothing here recurses on the depth of the input.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One element, text run or document root. A node owns its subtree; a node with an empty
// name is a text node.
struct XNode {
    std::wstring name;
    std::wstring text;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::vector<XNode> children;

    XNode() = default;
    XNode(XNode&& other) noexcept;
    XNode& operator=(XNode&& other) noexcept;
    XNode(const XNode&) = delete;
    XNode& operator=(const XNode&) = delete;
    ~XNode();

    // Value of the first attribute named exactly so, or null.
    const std::wstring* FindAttribute(const wchar_t* attributeName) const;
    // That value, or an empty string.
    std::wstring Attribute(const wchar_t* attributeName) const;
    // First direct child named exactly so, or null.
    const XNode* Child(const wchar_t* elementName) const;
    XNode* Child(const wchar_t* elementName);
    // First descendant of that name in document order (the node itself is not tested), or null.
    const XNode* Find(const wchar_t* elementName) const;
    XNode* Find(const wchar_t* elementName);
    // Appends the text of this text node, or of every text node below this element.
    void AppendText(std::wstring& out) const;
    // The text with white space folded: trimmed, inner runs become one space.
    std::wstring Text() const;
    bool NameIsNot(const wchar_t* elementName) const { return name != elementName; }
};

// Visits the descendants of root in document order without recursion. visit(child) returns
// false to stop the walk; a child's own children are visited when descend(child) is true.
template <typename Visit, typename Descend>
void WalkDescendants(const XNode& root, Visit visit, Descend descend) {
    std::vector<std::pair<const XNode*, size_t>> walk;
    walk.emplace_back(&root, 0);
    while (!walk.empty()) {
        auto& top = walk.back();
        if (top.second >= top.first->children.size()) {
            walk.pop_back();
            continue;
        }
        const XNode* c = &top.first->children[top.second++];
        if (!visit(*c)) return;
        if (!c->children.empty() && descend(*c)) walk.emplace_back(c, 0);
    }
}

// Empties a node: children, attributes, text and name, in that order, without recursion.
void DestroyXNode(XNode& node);

// The open-element stack never holds more entries than this, the root included.
constexpr size_t kMaxOpenElements = 400;

struct TokenizerState {
    const std::wstring& input;
    size_t position = 0;
    std::vector<XNode*> open; // bottom entry is the root
    // When set, text runs (CDATA sections included) are kept only inside an element of this exact name (prefix
    // removed); elements and attributes are as without it.
    const wchar_t* keepTextIn = nullptr;
    // At most this many elements are made; the tokenizer stops before the start tag of the next one
    // and sets `cut`.
    size_t maxElements = SIZE_MAX;
    bool cut = false;
    // The elements made so far, over every run.
    size_t elements = 0;
    // When set, at most maxElementsIn elements are made inside the elements of this exact name (prefix
    // removed), all of them together; they count towards maxElements as well. From the start tag of the
    // next one on, what such an element still holds (start tags, text runs, CDATA sections) is passed over
    // until its end tag: nothing is made of it, and it does not count. The input after it is read as before.
    const wchar_t* boundedIn = nullptr;
    size_t maxElementsIn = SIZE_MAX;
    // The elements made inside elements named boundedIn so far, over every run.
    size_t elementsIn = 0;
    // Set while the rest of an element named boundedIn is passed over.
    bool passingOver = false;
    // When set, the input is a first part that more may follow: the tokenizer stops before a text run or
    // construct that reaches the end of the input (its end, or a character reference, may be in what
    // follows), with `position` at its start. The caller drops input[0, position), adds what follows and
    // runs the tokenizer again: the tree is the one the whole input gives.
    bool partial = false;
};

// Parses text into root (named "#document"); false for empty text (or when memory runs out).
bool ParseMarkup(const std::wstring& text, XNode& root);
// As ParseMarkup, with at most maxElements elements: the text from the start tag of the next one on is
// left out. `cut`, when given, tells whether it was (only the parse knows: nothing in the tree says so).
// The work and the tree of a document of countless tiny elements stay within what a real one costs.
bool ParseMarkupWithin(const std::wstring& text, XNode& root, size_t maxElements, bool* cut = nullptr);
// Decodes the bytes of a markup file (byte-order mark, declared charset) and parses them.
bool ParseMarkupBytes(const std::string& bytes, XNode& root);
// The same tree without the text outside every element named `keepTextIn` (see TokenizerState): for readers
// that need the structure of a large file and only a few of its texts.
bool ParseMarkupBytesKeepingText(const std::string& bytes, XNode& root, const wchar_t* keepTextIn);
// The bounds of a parse of markup read in pieces (see TokenizerState for each).
struct MarkupBounds {
    size_t maxElements = SIZE_MAX;
    const wchar_t* keepTextIn = nullptr;
    const wchar_t* boundedIn = nullptr;
    size_t maxElementsIn = SIZE_MAX;
};

// As ParseMarkupBytes (ParseMarkupBytesKeepingText when keepTextIn is set), within the bounds: at most
// maxElements elements as in ParseMarkupWithin (`cut`, when given, tells whether text was left out there),
// and at most maxElementsIn of them inside elements named boundedIn. The bytes are decoded and read piece
// by piece: the text of a large file is not held whole beside its tree, and the text past the last element
// read is not decoded.
bool ParseMarkupBytesWithin(std::string bytes, XNode& root, const MarkupBounds& bounds, bool* cut = nullptr);
// Runs the tokenizer from state.position to the end of the input; state.open holds the root.
void TokenizeMarkup(TokenizerState& state, XNode& root);

// Reads text that arrives in pieces into one tree, within the bounds: the tree the whole text gives
// through ParseMarkupWithin (root named "#document"). Only what the tokenizer has not yet read is held
// between pieces.
class MarkupPieces {
public:
    MarkupPieces(XNode& root, const MarkupBounds& bounds);
    MarkupPieces(const MarkupPieces&) = delete;
    MarkupPieces& operator=(const MarkupPieces&) = delete;
    // Reads the next piece; `last` when nothing follows it. False once the element bound was met: what
    // follows is left out.
    bool Add(std::wstring piece, bool last);
    // Ends the tree after the last piece (or the one that met the bound).
    void Finish();
    // Whether the element bound left text out.
    bool Cut() const { return state_.cut; }

private:
    XNode& root_;
    std::wstring text_;
    TokenizerState state_;
};
// Decodes input[start, end) and adds it to parent as text, merged into a trailing text node.
void DecodeTextEntities(XNode& parent, const std::wstring& input, size_t start, size_t end);
// The part after the first ':', or the whole string.
std::wstring StripNamePrefix(const std::wstring& name);
