// OfficeBook: chapters, titles, outline and anchors from an importer's content; chapters served with
// their own link tables and with package pictures read through a weak cache.
#include "office/officebook.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "readers/convert.h"
#include "settings/language.h"

namespace {

struct BlockSize {
    size_t elements = 0; // each Block counts as its Spans, or as one when it has none
    size_t text = 0;     // characters of its Spans
};

void AddBlockSize(const Block& b, BlockSize& size) {
    size.elements += std::max<size_t>(b.spans.size(), 1);
    for (const Span& s : b.spans) size.text += s.text.size();
}

BlockSize MeasureBlock(const Block& block) {
    BlockSize size;
    AddBlockSize(block, size);
    if (block.children.empty()) return size;
    std::vector<const Block*> stack;
    for (const Block& c : block.children) stack.push_back(&c);
    while (!stack.empty()) {
        const Block* b = stack.back();
        stack.pop_back();
        AddBlockSize(*b, size);
        for (const Block& c : b->children) stack.push_back(&c);
    }
    return size;
}

// Whether adding more to what a chapter holds would pass the bound.
bool Passes(size_t held, size_t more, size_t bound) { return more > bound - std::min(held, bound); }

// The Blocks and Spans of a Block and its descendants, counted up to just past limit.
size_t BlockWeight(const Block& block, size_t limit) {
    size_t weight = 0;
    std::vector<const Block*> stack{&block};
    while (!stack.empty() && weight <= limit) {
        const Block* b = stack.back();
        stack.pop_back();
        weight += 1 + b->spans.size();
        for (const Block& c : b->children) stack.push_back(&c);
    }
    return weight;
}

// A table, list or paragraph of more Blocks and Spans than a chapter is made of at most (no real
// document has one): what a chapter holds stays within what the layout of one chapter costs.
bool IsOversized(const Block& block) {
    return (block.kind == BlockTable || block.kind == BlockList || block.kind == BlockParagraph) &&
           BlockWeight(block, kMaxChapterElements) > kMaxChapterElements;
}

// An oversized Block as pieces of at most a chapter's worth each (at least one row, item or Span each);
// an ordered list goes on counting from where the piece before it ended.
std::vector<Block> SplitOversizedBlock(Block&& block) {
    std::vector<Block> pieces;
    if (block.kind != BlockParagraph) {
        size_t weight = 0;
        int32_t items = 0;
        for (Block& c : block.children) {
            const size_t w = BlockWeight(c, kMaxChapterElements);
            if (pieces.empty() || (weight + w > kMaxChapterElements && !pieces.back().children.empty())) {
                pieces.push_back(EmptyLike(block));
                const int64_t start = int64_t(block.start) + items;
                pieces.back().start = start > INT32_MAX ? INT32_MAX : int32_t(start);
                weight = 1 + block.spans.size();
            }
            weight += w;
            items += c.kind == BlockListItem;
            pieces.back().children.push_back(std::move(c));
        }
        if (pieces.empty()) pieces.push_back(EmptyLike(block));
        pieces[0].spans = std::move(block.spans);
    } else {
        for (size_t i = 0; i < block.spans.size(); ++i) {
            if (i % kMaxChapterElements == 0) pieces.push_back(EmptyLike(block));
            pieces.back().spans.push_back(std::move(block.spans[i]));
        }
        if (pieces.empty()) pieces.push_back(EmptyLike(block));
        for (Block& c : block.children) pieces.back().children.push_back(std::move(c));
    }
    pieces[0].anchors = std::move(block.anchors);
    return pieces;
}

} // namespace

OfficeBook::~OfficeBook() = default;

void OfficeBook::BuildChapters(OfficeContent& content, const std::wstring& stem) {
    linkTargets = std::move(content.linkTargets);
    // The Blocks are taken over as they are, the runs the importer set aside first, each let go once its
    // Blocks are moved: the chapters are ranges of them, so that a large document is never held twice. A
    // table, list or paragraph of more than a chapter's worth is taken in pieces, each a chapter of its own.
    std::vector<bool> piece;
    if (content.bodyParts.empty() && std::none_of(content.body.begin(), content.body.end(), IsOversized)) {
        // A body in one list (RTF) is taken over as it is.
        body = std::move(content.body);
        content.body = std::vector<Block>();
        piece.assign(body.size(), false);
    }
    content.bodyParts.push_back(std::move(content.body));
    content.body = std::vector<Block>();
    size_t total = 0;
    for (const std::vector<Block>& part : content.bodyParts) total += part.size();
    body.reserve(body.size() + total);
    piece.reserve(body.size() + total);
    for (std::vector<Block>& part : content.bodyParts) {
        for (Block& b : part) {
            if (!IsOversized(b)) {
                body.push_back(std::move(b));
                piece.push_back(false);
                continue;
            }
            for (Block& p : SplitOversizedBlock(std::move(b))) {
                body.push_back(std::move(p));
                piece.push_back(true);
            }
        }
        std::vector<Block>().swap(part);
    }
    content.bodyParts.clear();
    notes = std::move(content.notes);
    content.notes.clear();

    int counts[7] = {};
    for (const Block& b : body)
        if (b.kind == BlockHeading) ++counts[b.level > 6 ? 6 : b.level];
    int split = 0;
    for (int level = 1; level <= 3 && split == 0; ++level)
        if (counts[level] >= 2) split = level;

    chapters.assign(1, OfficeChapter());
    std::vector<std::wstring> titles(1);
    std::vector<HeadingEntry> headings;
    int number = 0;
    BlockSize chapterSize;
    for (size_t i = 0; i < body.size(); ++i) {
        Block& b = body[i];
        const bool heading = b.kind == BlockHeading;
        const BlockSize size = MeasureBlock(b);
        const size_t held = chapters.back().end - chapters.back().begin;
        if (held > 0 && (piece[i] || piece[i - 1] || (heading && split != 0 && b.level <= split) ||
                         held >= kOfficeChapterBlocks ||
                         Passes(chapterSize.elements, size.elements, kMaxChapterElements) ||
                         Passes(chapterSize.text, size.text, kOfficeChapterText))) {
            chapters.push_back(OfficeChapter{false, i, i});
            titles.emplace_back();
            chapterSize = BlockSize();
        }
        chapterSize.elements += size.elements;
        chapterSize.text += size.text;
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
    int notesChapter = -1;
    if (!notes.empty()) {
        notesChapter = int(chapters.size());
        chapters.push_back(OfficeChapter{true, 0, notes.size()});
        titles.emplace_back(Translate(L"Anmerkungen", L"Notes"));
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
        if (notesChapter >= 0) outline.push_back(makeItem(chapterTitles[size_t(notesChapter)], notesChapter, L""));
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
