// The book view's links: following internal targets with a back history, handing web and mail
// addresses to the system, and the link tooltips with their footnote previews.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "book/bookview.h"
#include "paged/pageview.h"
#include "settings/language.h"
#include "shell/viewer.h"

using namespace bookview;

namespace {

constexpr size_t kBackHistory = 50;
constexpr size_t kPreviewLength = 500;

int ClampInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN / 2, INT_MAX / 2)); }

bool IsFoldedBlank(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r' || c == L' ' || c == 0xA0; }

// Whether one of the block's anchor ids (joined by LF) is exactly id.
bool HasAnchor(const Block& block, const std::wstring& id) {
    const std::wstring_view all(block.anchors);
    size_t at = 0;
    while (at <= all.size()) {
        const size_t end = std::min(all.find(L'\n', at), all.size());
        if (all.substr(at, end - at) == id) return true;
        at = end + 1;
    }
    return false;
}

// The block's own text: its text spans, a space per line break, a code block's code, then a space.
void CollectOwnText(PreviewCollector& c, const Block& block) {
    for (const Span& span : block.spans) {
        if (span.kind == SpanText) AppendFoldedText(c, span.text);
        else if (span.kind == SpanLineBreak) AppendFoldedText(c, L" ");
    }
    if (block.kind == BlockCode) AppendFoldedText(c, block.code);
    if (!block.spans.empty() || block.kind == BlockCode) AppendFoldedText(c, L" ");
}

// The link code under a point of the view and the cached chapter there (-1 for none of them).
int LinkAt(const Viewer& v, POINT p, int& chapter) {
    chapter = -1;
    if (v.loadState != LoadShown || !v.book) return -1;
    LaidOutChapter* e = v.ChapterLayoutAt(ClampInt(int64_t(v.scrollY) + p.y));
    if (!e) return -1;
    chapter = e->chapter;
    int width = 0;
    return e->canvas.LinkAtPoint(ClampInt(int64_t(p.x) + v.scrollX - v.BookColumn(width)),
                                 ClampInt(int64_t(p.y) + v.scrollY - e->top));
}

} // namespace

void AppendFoldedText(PreviewCollector& c, std::wstring_view text) {
    for (wchar_t unit : text) {
        if (!IsFoldedBlank(unit)) c.text.push_back(unit);
        else if (!c.text.empty() && c.text.back() != L' ') c.text.push_back(L' ');
    }
}

void CollectBlockText(PreviewCollector& c, const Block& block, bool inside) {
    // Each frame is a block whose own text has been taken, with the next child to visit; the
    // check for a full preview runs when a block's children are done.
    struct Frame {
        const Block* block;
        bool inside;
        size_t next;
    };
    std::vector<Frame> stack;
    auto enter = [&](const Block& b, bool in) {
        if (c.done) return;
        if (!c.found) {
            if (HasAnchor(b, c.anchor)) {
                c.found = true;
                in = true;
                CollectOwnText(c, b);
            }
        } else if (in || b.anchors.empty() || c.text.empty()) {
            CollectOwnText(c, b);
        } else {
            c.done = true; // the next anchored block ends the preview
            return;
        }
        stack.push_back(Frame{&b, in, 0});
    };
    enter(block, inside);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (!c.done && top.next < top.block->children.size()) {
            const Block& child = top.block->children[top.next++];
            enter(child, top.inside);
            continue;
        }
        stack.pop_back();
        if (c.found && c.text.size() >= kPreviewLength) c.done = true;
    }
}

void Viewer::FollowBookLink(int linkIndex) {
    const LaidOutChapter* e = FindChapterLayout(linkChapter);
    if (!e || linkIndex < 0 || linkIndex >= static_cast<int>(e->content.links.size())) {
        linkTooltipText.clear();
        PlaceTooltipAtCursor();
        return;
    }
    FollowBookLinkTarget(std::wstring(e->content.links[linkIndex]));
}

void Viewer::FollowBookLinkTarget(const std::wstring& target) {
    linkTooltipText.clear();
    PlaceTooltipAtCursor();
    int chapter = 0;
    std::wstring anchor;
    if (ParseInternalLink(target, chapter, anchor)) {
        FollowToChapter(chapter, anchor);
        return;
    }
    // Only web and mail addresses reach the system, as one address nothing can split.
    const std::wstring url = LinkToOpen(target, false, false);
    if (url.empty()) {
        MessageBeep(MB_ICONWARNING);
        return;
    }
    ShellExecuteW(mainWindow, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Viewer::FollowToChapter(int chapter, const std::wstring& anchor) {
    if (!book || chapter < 0 || chapter >= static_cast<int>(book->chapterTitles.size())) return;
    const LaidOutChapter* current = FindChapterLayout(currentChapter);
    bookBack.emplace_back(currentChapter, current ? ClampInt(int64_t(scrollY) - current->top) : 0);
    if (bookBack.size() > kBackHistory) bookBack.erase(bookBack.begin());
    GoToChapter(chapter, 0, anchor);
}

void Viewer::GoBackInBook() {
    if (bookBack.empty()) return;
    const auto [chapter, offset] = bookBack.back();
    bookBack.pop_back();
    // At or above the chapter's top: 1 px below it, without the top margin.
    GoToChapter(chapter, offset > 0 ? offset : 1, std::wstring());
}

std::wstring Viewer::LinkTooltipText(int chapter, int linkIndex) {
    const LaidOutChapter* e = FindChapterLayout(chapter);
    if (!e || linkIndex < 0 || linkIndex >= static_cast<int>(e->content.links.size())) return std::wstring();
    const std::wstring target = e->content.links[linkIndex];
    int to = 0;
    std::wstring anchor;
    if (!ParseInternalLink(target, to, anchor)) return target;
    if (FootnotePreview) {
        std::wstring preview = LinkPreviewText(to, anchor);
        if (!preview.empty()) return preview;
    }
    if (to == chapter) return Translate(L"Sprung im Kapitel", L"Jump within the chapter");
    if (book && to >= 0 && to < static_cast<int>(book->chapterTitles.size()) && !book->chapterTitles[to].empty())
        return book->chapterTitles[to];
    return std::wstring(Translate(L"Kapitel ", L"Chapter ")) + std::to_wstring(int64_t(to) + 1);
}

std::wstring Viewer::LinkPreviewText(int chapter, const std::wstring& anchor) {
    if (anchor.empty() || !book || chapter < 0 || chapter >= static_cast<int>(book->chapterTitles.size()))
        return std::wstring();
    const BookChapter* content = nullptr;
    if (const LaidOutChapter* e = FindChapterLayout(chapter)) {
        content = &e->content;
    } else {
        // One chapter is kept for previews, so that hovering the notes of one chapter loads it once.
        if (previewChapterIndex != chapter) {
            previewChapter = BookChapter();
            previewChapterIndex = -1;
            if (!book->LoadChapter(chapter, previewChapter)) previewChapter = BookChapter();
            previewChapterIndex = chapter;
        }
        content = &previewChapter;
    }
    PreviewCollector c;
    c.anchor = anchor;
    CollectBlockText(c, content->root, false);
    while (!c.text.empty() && c.text.back() == L' ') c.text.pop_back();
    if (c.text.size() > kPreviewLength) {
        c.text.resize(kPreviewLength);
        c.text += L'\x2026';
    }
    return c.text;
}

void Viewer::HoverBookLink(POINT p) {
    int chapter = -1;
    const int code = LinkAt(*this, p, chapter);
    if (code != hoveredBookLink || (code >= 0 && chapter != linkChapter)) {
        hoveredBookLink = code;
        linkChapter = chapter;
        linkTooltipText = code >= 0 ? LinkTooltipText(chapter, code) : std::wstring();
        PlaceTooltipAtCursor();
        if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
    }
    TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, viewWindow, 0};
    if (viewWindow) TrackMouseEvent(&track);
}

void Viewer::EndBookHover() {
    if (dragMode != 0 || hoveredBookLink == -1) return;
    hoveredBookLink = -1;
    linkTooltipText.clear();
    PlaceTooltipAtCursor();
    if (viewWindow) InvalidateRect(viewWindow, nullptr, FALSE);
}

void Viewer::ReleaseBookLink(POINT p) {
    const int pressed = pressedBookLink;
    pressedBookLink = -1;
    if (dragMoved || pressed < 0) return;
    int chapter = -1;
    if (LinkAt(*this, p, chapter) != pressed || chapter != linkChapter) return;
    selectionAnchor = selectionCaret;
    FollowBookLink(pressed);
}
