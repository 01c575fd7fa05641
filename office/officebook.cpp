// OfficeBook: chapters, titles, outline and anchors from an importer's content; chapters served with
// their own link tables and with package pictures read through a weak cache.
#include "office/officebook.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "readers/convert.h"
#include "settings/language.h"

namespace {

// The elements of a Block and its descendants, counted up to just past limit: each Block and each Span is
// one element of what a chapter holds.
size_t CountElements(const Block& block, size_t limit = SIZE_MAX) {
    if (block.children.empty()) return 1 + block.spans.size();
    size_t elements = 0;
    std::vector<const Block*> stack{&block};
    while (!stack.empty() && elements <= limit) {
        const Block* b = stack.back();
        stack.pop_back();
        elements += 1 + b->spans.size();
        for (const Block& c : b->children) stack.push_back(&c);
    }
    return elements;
}

// Whether adding more to what a chapter holds would pass the bound.
bool Passes(uint64_t held, uint64_t more, uint64_t bound) { return more > bound - std::min(held, bound); }

// A Block of more elements than a chapter is made of at most (no real document has one): what a chapter
// holds stays within what the layout of one chapter costs.
bool IsOversized(const Block& block) {
    return CountElements(block, kMaxChapterElements) > kMaxChapterElements;
}

// Where a top-level Block stands among the chapters' Blocks: whole, or the first or a later piece of one
// taken in pieces.
enum PieceKind : uint8_t { kWhole, kFirstPiece, kLaterPiece };

// An oversized Block as pieces of at most a chapter's worth of elements each, in order. It is cut at the
// deepest Blocks too large for a piece: their Spans (as many as a piece has room for) and then their
// children (each whole where a piece has room for it, and a child too large for any piece starting one)
// go into the pieces in order, and each piece holds the Blocks around them as shells of their own
// (EmptyLike), so that a part of a paragraph in a table cell is still in a cell of a table. A list goes on
// counting from the item its piece begins with; the anchors stay with the first piece.
std::vector<Block> SplitOversizedBlock(Block&& block) {
    struct Level {
        Block* from;       // the Block whose Spans, then children, are being placed
        Block* into;       // its shell in the last piece
        size_t span = 0;   // its next Span
        size_t child = 0;  // its next child
        int32_t items = 0; // the list items among its children before `child`
    };
    std::vector<Block> pieces;
    std::vector<Level> levels{Level{&block, nullptr}};
    size_t weight = 0;   // elements of the last piece
    bool filled = false; // whether the last piece holds more than its shells
    // Starts a piece made of a shell of each level, each inside the one above it.
    auto startPiece = [&] {
        Block* parent = nullptr;
        for (size_t d = 0; d < levels.size(); ++d) {
            Level& l = levels[d];
            Block shell = EmptyLike(*l.from);
            // A level above the last goes on with the child being placed below it, the last with its next.
            const bool within = d + 1 < levels.size() && l.from->children[l.child - 1].kind == BlockListItem;
            const int64_t start = int64_t(l.from->start) + l.items - (within ? 1 : 0);
            shell.start = start > INT32_MAX ? INT32_MAX : int32_t(start);
            if (parent) {
                parent->children.push_back(std::move(shell));
                l.into = &parent->children.back();
            } else {
                pieces.push_back(std::move(shell));
                l.into = &pieces.back();
            }
            parent = l.into;
        }
        weight = levels.size();
        filled = false;
    };
    startPiece();
    pieces[0].anchors = std::move(block.anchors);
    while (!levels.empty()) {
        Level& l = levels.back();
        if (l.span < l.from->spans.size()) {
            if (filled && weight >= kMaxChapterElements) startPiece();
            // As many Spans as the piece has room for, at least one.
            std::vector<Span>& from = l.from->spans;
            const size_t room = weight < kMaxChapterElements ? kMaxChapterElements - weight : 1;
            const size_t count = std::min(room, from.size() - l.span);
            l.into->spans.reserve(l.into->spans.size() + count);
            std::move(from.begin() + l.span, from.begin() + l.span + count, std::back_inserter(l.into->spans));
            l.span += count;
            weight += count;
            filled = true;
            continue;
        }
        if (l.child == l.from->children.size()) {
            // What was moved out of it is let go as soon as it is done with.
            std::vector<Span>().swap(l.from->spans);
            std::vector<Block>().swap(l.from->children);
            levels.pop_back();
            continue;
        }
        Block& c = l.from->children[l.child];
        const size_t w = CountElements(c, kMaxChapterElements);
        const bool fits = levels.size() + w <= kMaxChapterElements; // in a piece of nothing but shells
        if (filled && (!fits || Passes(weight, w, kMaxChapterElements))) startPiece();
        ++l.child;
        l.items += c.kind == BlockListItem;
        if (fits) {
            l.into->children.push_back(std::move(c));
            weight += w;
            filled = true;
            continue;
        }
        Block shell = EmptyLike(c);
        shell.anchors = std::move(c.anchors);
        l.into->children.push_back(std::move(shell));
        Block* into = &l.into->children.back();
        levels.push_back(Level{&c, into});
        ++weight;
    }
    return pieces;
}

// Takes over a list of Blocks, each as it is or, when it holds more than a chapter's worth of elements,
// in pieces; `kinds` tells which. Each list is let go once its Blocks are moved.
void TakeBlocks(std::vector<std::vector<Block>>& lists, std::vector<Block>& into, std::vector<uint8_t>& kinds) {
    size_t total = 0;
    for (const std::vector<Block>& list : lists) total += list.size();
    into.reserve(into.size() + total);
    kinds.reserve(kinds.size() + total);
    for (std::vector<Block>& list : lists) {
        for (Block& b : list) {
            if (!IsOversized(b)) {
                into.push_back(std::move(b));
                kinds.push_back(kWhole);
                continue;
            }
            uint8_t kind = kFirstPiece;
            for (Block& p : SplitOversizedBlock(std::move(b))) {
                into.push_back(std::move(p));
                kinds.push_back(kind);
                kind = kLaterPiece;
            }
        }
        std::vector<Block>().swap(list);
    }
    lists.clear();
}

// What the chapter being cut holds, against the bounds of one chapter: it ends before a Block that would take
// it past the elements or the text of a chapter, and a piece of a Block is a chapter of its own.
struct ChapterFill {
    size_t elements = 0;
    uint64_t text = 0;

    bool Ends(const std::vector<uint8_t>& kinds, size_t i, size_t moreElements, uint64_t moreText) const {
        return kinds[i] != kWhole || (i > 0 && kinds[i - 1] != kWhole) ||
               Passes(elements, moreElements, kMaxChapterElements) || Passes(text, moreText, kOfficeChapterText);
    }
};

} // namespace

OfficeBook::~OfficeBook() = default;

void OfficeBook::BuildChapters(OfficeContent& content, const std::wstring& stem) {
    linkTargets = std::move(content.linkTargets);
    // The Blocks are taken over as they are, the runs the importer set aside first, each let go once its
    // Blocks are moved: the chapters are ranges of them, so that a large document is never held twice. A
    // Block of more than a chapter's worth of elements is taken in pieces, each a chapter of its own; so is
    // a note.
    std::vector<uint8_t> piece;
    if (content.bodyParts.empty() && std::none_of(content.body.begin(), content.body.end(), IsOversized)) {
        // A body in one list (RTF) is taken over as it is.
        body = std::move(content.body);
        content.body = std::vector<Block>();
        piece.assign(body.size(), kWhole);
    }
    content.bodyParts.push_back(std::move(content.body));
    content.body = std::vector<Block>();
    TakeBlocks(content.bodyParts, body, piece);
    std::vector<uint8_t> notePiece;
    std::vector<std::vector<Block>> noteLists;
    noteLists.push_back(std::move(content.notes));
    content.notes = std::vector<Block>();
    TakeBlocks(noteLists, notes, notePiece);

    // A heading taken in pieces is one heading, of its first piece.
    auto isHeading = [&](size_t i) { return body[i].kind == BlockHeading && piece[i] != kLaterPiece; };
    int counts[7] = {};
    for (size_t i = 0; i < body.size(); ++i)
        if (isHeading(i)) ++counts[body[i].level > 6 ? 6 : body[i].level];
    int split = 0;
    for (int level = 1; level <= 3 && split == 0; ++level)
        if (counts[level] >= 2) split = level;

    chapters.assign(1, OfficeChapter());
    std::vector<std::wstring> titles(1);
    std::vector<HeadingEntry> headings;
    int number = 0;
    ChapterFill fill;
    for (size_t i = 0; i < body.size(); ++i) {
        Block& b = body[i];
        const bool heading = isHeading(i);
        const size_t elements = CountElements(b);
        const uint64_t text = CountBlockText(b);
        const size_t held = chapters.back().end - chapters.back().begin;
        if (held > 0 && ((heading && split != 0 && b.level <= split) || held >= kOfficeChapterBlocks ||
                         fill.Ends(piece, i, elements, text))) {
            chapters.push_back(OfficeChapter{false, i, i});
            titles.emplace_back();
            fill = ChapterFill();
        }
        fill.elements += elements;
        fill.text += text;
        if (heading) {
            HeadingEntry entry;
            entry.level = b.level;
            entry.chapter = int(chapters.size()) - 1;
            entry.text = BlockPlainText(b);
            entry.anchor = L"ofh" + std::to_wstring(number++);
            b.anchors = b.anchors.empty() ? entry.anchor : entry.anchor + L"\n" + b.anchors;
            if (titles.back().empty()) titles.back() = entry.text;
            headings.push_back(std::move(entry));
        }
        chapters.back().end = i + 1;
    }
    for (size_t j = 0; j < titles.size(); ++j) {
        if (!titles[j].empty()) continue;
        if (j == 0) titles[j] = title.empty() ? stem : title;
        else titles[j] = Translate(L"Teil ", L"Part ") + std::to_wstring(j + 1);
    }
    // The notes follow in chapters of their own, cut by the same bounds and without a count of Blocks:
    // "Notes", then "Notes 2", "Notes 3" and so on.
    const size_t firstNotes = chapters.size();
    for (size_t i = 0; i < notes.size(); ++i) {
        const size_t elements = CountElements(notes[i]);
        const uint64_t text = CountBlockText(notes[i]);
        if (i == 0 || fill.Ends(notePiece, i, elements, text)) {
            chapters.push_back(OfficeChapter{true, i, i});
            std::wstring name = Translate(L"Anmerkungen", L"Notes");
            if (i > 0) name += L" " + std::to_wstring(chapters.size() - firstNotes);
            titles.push_back(std::move(name));
            fill = ChapterFill();
        }
        fill.elements += elements;
        fill.text += text;
        chapters.back().end = i + 1;
    }
    chapterTitles = std::move(titles);

    for (size_t k = 0; k < chapters.size(); ++k) {
        // A Block before its children, in document order, without recursion.
        const std::vector<Block>& from = chapters[k].notes ? notes : body;
        std::vector<const Block*> stack;
        for (size_t i = chapters[k].end; i-- > chapters[k].begin;) stack.push_back(&from[i]);
        while (!stack.empty()) {
            const Block* b = stack.back();
            stack.pop_back();
            AddAnchors(*b, int(k));
            for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
        }
    }

    outline.clear();
    auto makeItem = [](const std::wstring& itemTitle, int target, const std::wstring& anchor) {
        OutlineItem item;
        item.title = itemTitle;
        item.target = target;
        item.anchor = anchor;
        return item;
    };
    if (!headings.empty()) {
        std::vector<std::pair<int, std::vector<OutlineItem>*>> stack;
        for (const HeadingEntry& h : headings) {
            while (!stack.empty() && stack.back().first >= h.level) stack.pop_back();
            std::vector<OutlineItem>& parent = stack.empty() ? outline : *stack.back().second;
            parent.push_back(makeItem(h.text, h.chapter, h.anchor));
            stack.emplace_back(h.level, &parent.back().children);
        }
        for (size_t k = firstNotes; k < chapters.size(); ++k)
            outline.push_back(makeItem(chapterTitles[k], int(k), L""));
    } else if (chapters.size() >= 2) {
        for (size_t k = 0; k < chapters.size(); ++k) outline.push_back(makeItem(chapterTitles[k], int(k), L""));
    }
}

void OfficeBook::AddAnchors(const Block& block, int chapter) {
    size_t start = 0;
    while (start <= block.anchors.size()) {
        size_t end = block.anchors.find(L'\n', start);
        if (end == std::wstring::npos) end = block.anchors.size();
        if (end > start) anchorChapter.emplace(block.anchors.substr(start, end - start), chapter);
        start = end + 1;
    }
}

bool OfficeBook::FillChapter(int index, BookChapter& out, bool pictures) {
    out = BookChapter();
    if (index < 0 || size_t(index) >= chapters.size()) return false;
    const OfficeChapter& chapter = chapters[size_t(index)];
    const std::vector<Block>& from = chapter.notes ? notes : body;
    out.root.children.reserve(chapter.end - chapter.begin);
    for (size_t i = chapter.begin; i < chapter.end; ++i) out.root.children.push_back(CopyBlock(from[i]));
    std::map<int, int> linkMap;
    ChapterPictures held;
    for (Block& b : out.root.children) FixChapterBlock(b, out, linkMap, pictures ? &held : nullptr);
    return true;
}

void OfficeBook::FixChapterBlock(Block& block, BookChapter& out, std::map<int, int>& linkMap,
                                 ChapterPictures* pictures) {
    // The Block, then its descendants, without recursion.
    std::vector<Block*> stack{&block};
    while (!stack.empty()) {
        Block* b = stack.back();
        stack.pop_back();
        for (Span& s : b->spans) {
            if (s.link >= 0) {
                auto mapped = linkMap.find(s.link);
                if (mapped != linkMap.end()) {
                    s.link = mapped->second;
                } else {
                    int value = -1;
                    if (size_t(s.link) < linkTargets.size()) {
                        const std::wstring& t = linkTargets[size_t(s.link)];
                        if (t.size() >= 2 && t.compare(0, 2, kPendingAnchorPrefix) == 0) {
                            const std::wstring id = t.substr(2);
                            auto holder = anchorChapter.find(id);
                            if (holder != anchorChapter.end()) {
                                out.links.push_back(L"\x0001" + std::to_wstring(holder->second) + L"#" + id);
                                value = int(out.links.size()) - 1;
                            }
                        } else {
                            out.links.push_back(t);
                            value = int(out.links.size()) - 1;
                        }
                    }
                    linkMap.emplace(s.link, value);
                    s.link = value;
                }
            }
            if (pictures && zipBased && s.kind == SpanImage && !s.image && !s.source.empty() &&
                !IsMetafileName(s.source)) {
                const std::wstring& path = s.source;
                s.image = pictures->Get(path, kOfficePictureMaxBytes,
                                        [this, &path](uint64_t cap) { return LoadPackageImage(path, cap); });
            }
        }
        for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
    }
}

SharedBytes OfficeBook::LoadPackageImage(const std::wstring& path, uint64_t cap) {
    auto cached = imageCache.find(path);
    if (cached != imageCache.end())
        if (SharedBytes live = cached->second.lock()) return live;
    auto bytes = std::make_shared<std::string>();
    if (!package.Read(path, *bytes, cap) || bytes->empty()) return nullptr;
    // Bytes cut short by the cap are no picture worth keeping for other chapters.
    if (cap < kOfficePictureMaxBytes && bytes->size() >= cap) return SharedBytes(std::move(bytes));
    SharedBytes shared = std::move(bytes);
    imageCache[path] = shared;
    return shared;
}

bool OfficeBook::LoadChapter(int index, BookChapter& out) {
    try {
        return FillChapter(index, out, true);
    } catch (...) {
        // Out of memory: no chapter.
        out = BookChapter();
        return false;
    }
}

std::wstring OfficeBook::ChapterText(int index) {
    try {
        BookChapter chapter;
        if (!FillChapter(index, chapter, false)) return std::wstring();
        std::wstring text;
        FlattenBlockText(chapter.root, text);
        return text;
    } catch (...) {
        return std::wstring();
    }
}
