/*
 * Destroys and copies Block and OutlineItem trees with explicit stacks instead of recursion,
 * cleans and merges metadata values per field, parses internal link targets, and flattens or
 * counts the text of block trees. Book::ChapterText ties these together: it loads a chapter
 * through the subclass's LoadChapter into a fresh BookChapter and flattens its root block.
 * CopyBlock builds each node on EmptyLike, so a copied node carries the same scalar fields plus
 * its spans and anchors.
 */
#include "book/model.h"

#include <cwchar>
#include <new>
#include <utility>

Block::~Block() {
    // Children are destroyed iteratively so that a deeply nested chapter cannot exhaust the stack.
    std::vector<Block> pending;
    // Swapping moves the whole subtree into a local list, so this Block's own children vector is
    // already empty when its member destructor runs.
    pending.swap(children);
    try {
        while (!pending.empty()) {
            // Each popped Block hands its children to the list and clears its own vector before
            // going out of scope, so its destructor meets an empty vector and never descends.
            Block b = std::move(pending.back());
            pending.pop_back();
            for (Block& c : b.children) pending.push_back(std::move(c));
            b.children.clear();
        }
    } catch (const std::bad_alloc&) {
        // Out of memory while the list grew (a destructor must not throw): what is left is destroyed
        // level by level, each Block again iteratively below itself.
    }
}

OutlineItem::~OutlineItem() {
    std::vector<OutlineItem> pending;
    pending.swap(children);
    try {
        while (!pending.empty()) {
            OutlineItem item = std::move(pending.back());
            pending.pop_back();
            for (OutlineItem& c : item.children) pending.push_back(std::move(c));
            item.children.clear();
        }
    } catch (const std::bad_alloc&) {
        // As for Blocks: the rest is destroyed without the list.
    }
}

// The root's fields are copied first. Pairs of (source, copy) are then walked: each pair's
// children are added as field-only leaves, and the pairs of those children are pushed so that
// their own children are filled in later.
OutlineItem::OutlineItem(const OutlineItem& other)
    : title(other.title), target(other.target), targetY(other.targetY), anchor(other.anchor),
      expanded(other.expanded) {
    // Each copied item gets its children's own fields first; their subtrees follow from the stack.
    std::vector<std::pair<const OutlineItem*, OutlineItem*>> stack{{&other, this}};
    while (!stack.empty()) {
        auto [from, to] = stack.back();
        stack.pop_back();
        to->children.reserve(from->children.size());
        for (const OutlineItem& c : from->children) {
            OutlineItem leaf;
            leaf.title = c.title;
            leaf.target = c.target;
            leaf.targetY = c.targetY;
            leaf.anchor = c.anchor;
            leaf.expanded = c.expanded;
            to->children.push_back(std::move(leaf));
        }
        // Pointers into to->children stay valid because that vector is filled completely before
        // any pointer into it is taken, and it is not grown again.
        for (size_t i = 0; i < from->children.size(); ++i) stack.emplace_back(&from->children[i], &to->children[i]);
    }
}

OutlineItem& OutlineItem::operator=(const OutlineItem& other) {
    // A full copy is built before anything here changes, so a failing copy leaves *this as it was;
    // the move then replaces the tree, and the old subtree is freed by the iterative destructor.
    if (this != &other) *this = OutlineItem(other);
    return *this;
}

// For example "<b>Jane</b>\n Doe " gives "Jane Doe": the first tag yields no space because
// lastSpace starts true, the closing tag yields one space, "\n " folds into it, and the trailing
// space is trimmed.
void AddMetadata(std::vector<MetadataItem>& list, int field, const std::wstring& value) {
    std::wstring clean;
    bool inMarkup = false, lastSpace = true;
    for (wchar_t c : value) {
        if (c == L'<') {
            inMarkup = true;
            continue;
        }
        bool space = false;
        if (inMarkup) {
            // Characters inside a tag are dropped, and a '<' that is never closed drops the rest
            // of the value.
            if (c != L'>') continue;
            inMarkup = false;
            space = true;
        } else {
            space = c == L'\t' || c == L'\n' || c == L'\r' || c == L' ' || c == 0xA0;
        }
        if (space) {
            if (!lastSpace) clean.push_back(L' ');
            lastSpace = true;
        } else {
            clean.push_back(c);
            lastSpace = false;
        }
    }
    while (!clean.empty() && clean.back() == L' ') clean.pop_back();
    // A value made only of markup or white space adds nothing, not even an empty item.
    if (clean.empty()) return;
    // Only the first item with the same field is extended: a second creator "B" after "A" gives
    // "A, B".
    for (MetadataItem& item : list) {
        if (item.field == field) {
            item.value += L", ";
            item.value += clean;
            return;
        }
    }
    list.push_back(MetadataItem{field, clean});
}

bool ParseInternalLink(const std::wstring& target, int& chapter, std::wstring& anchor) {
    // Anything not starting with U+0001 is not an internal link, and chapter and anchor are left
    // untouched.
    if (target.empty() || target[0] != 1) return false;
    // Read as the 32-bit wcstol reads it: a number beyond the range saturates.
    long long n = std::wcstoll(target.c_str() + 1, nullptr, 10);
    chapter = n > INT32_MAX ? INT32_MAX : (n < INT32_MIN ? INT32_MIN : static_cast<int>(n));
    size_t hash = target.find(L'#');
    // The anchor is everything after the first '#', possibly empty; without a '#' it is cleared.
    anchor = hash == std::wstring::npos ? std::wstring() : target.substr(hash + 1);
    return true;
}

// Each block with spans or code adds one line: its text spans in order, line breaks as spaces,
// image spans skipped, then its code. Children are pushed in reverse so the first child is popped
// first.
void FlattenBlockText(const Block& root, std::wstring& text) {
    // Depth first in document order, without recursion.
    std::vector<const Block*> stack{&root};
    while (!stack.empty()) {
        const Block* b = stack.back();
        stack.pop_back();
        for (const Span& s : b->spans) {
            if (s.kind == SpanText) text += s.text;
            else if (s.kind == SpanLineBreak) text += L' ';
        }
        if (!b->code.empty()) text += b->code;
        // Blocks with neither spans nor code, such as lists or the root, add no empty line.
        if (!b->spans.empty() || !b->code.empty()) text += L'\n';
        for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
    }
}

Book::~Book() = default;

// Each call loads into a fresh chapter. A failed load and a thrown exception both give an empty
// string, the same result as a chapter with no text.
std::wstring Book::ChapterText(int index) {
    try {
        BookChapter chapter;
        if (!LoadChapter(index, chapter)) return std::wstring();
        std::wstring text;
        FlattenBlockText(chapter.root, text);
        return text;
    } catch (...) {
        // Out of memory, or a reader's failure: the chapter has no text.
        return std::wstring();
    }
}

// Every scalar field and the code and language strings are copied; spans, children and anchors
// stay empty. CopyBlock copies only what this copies plus spans and anchors, so a field not listed
// here is lost in copies too.
Block EmptyLike(const Block& b) {
    Block c;
    c.kind = b.kind;
    c.level = b.level;
    c.align = b.align;
    c.ordered = b.ordered;
    c.tight = b.tight;
    c.altColour = b.altColour;
    c.compact = b.compact;
    c.headerCell = b.headerCell;
    c.check = b.check;
    c.start = b.start;
    c.index = b.index;
    c.code = b.code;
    c.language = b.language;
    return c;
}

// Same pair-stack walk as the OutlineItem copy: the children of each node are added shallow, and
// each child vector is complete before pointers into it are pushed.
Block CopyBlock(const Block& from) {
    auto shallow = [](const Block& b) {
        Block c = EmptyLike(b);
        c.spans = b.spans;
        c.anchors = b.anchors;
        return c;
    };
    Block root = shallow(from);
    std::vector<std::pair<const Block*, Block*>> stack{{&from, &root}};
    while (!stack.empty()) {
        auto [src, dst] = stack.back();
        stack.pop_back();
        dst->children.reserve(src->children.size());
        for (const Block& c : src->children) dst->children.push_back(shallow(c));
        for (size_t i = 0; i < src->children.size(); ++i) stack.emplace_back(&src->children[i], &dst->children[i]);
    }
    return root;
}

// Counts wide-character units of span texts, including the alternative text of image spans, and of
// code when withCode is set. The sum does not depend on order, so children are pushed without
// reversing.
uint64_t CountBlockText(const Block& block, bool withCode) {
    uint64_t total = 0;
    std::vector<const Block*> pending{&block};
    while (!pending.empty()) {
        const Block* b = pending.back();
        pending.pop_back();
        if (withCode) total += b->code.size();
        for (const Span& s : b->spans) total += s.text.size();
        for (const Block& child : b->children) pending.push_back(&child);
    }
    return total;
}
