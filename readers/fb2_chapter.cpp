// Fb2 chapter conversion: FB2's own element vocabulary into blocks and spans.
#include <algorithm>
#include <climits>
#include <cwchar>
#include <memory>
#include <utility>

#include "markup/textutil.h"
#include "readers/chapterpictures.h"
#include "readers/convert.h"
#include "readers/fb2.h"

namespace {

bool Is(const XNode& node, const wchar_t* name) { return node.name == name; }

Block MakeBlock(uint8_t kind, uint8_t align = AlignInherit) {
    Block b;
    b.kind = kind;
    b.align = align;
    return b;
}

// Maps an FB2 inline formatting element to its style bit; 0 means the element adds no style.
int32_t InlineStyleBit(const XNode& node) {
    if (Is(node, L"strong")) return StyleBold;
    if (Is(node, L"emphasis")) return StyleItalic;
    if (Is(node, L"strikethrough")) return StyleStrike;
    if (Is(node, L"code")) return StyleCode;
    if (Is(node, L"sup")) return StyleSuper;
    if (Is(node, L"sub")) return StyleSub;
    return 0;
}

} // namespace

void ParseImageStyle(const std::wstring& style, Span& span) {
    // Keys are matched case-insensitively through a lower-cased copy.
    const std::wstring s = AsciiLower(style);
    for (const wchar_t* key : {L"width", L"height"}) {
        const size_t keyLength = std::wcslen(key);
        size_t value = std::wstring::npos;
        for (size_t at = s.find(key); at != std::wstring::npos; at = s.find(key, at + 1)) {
            // A key counts only at the start or after ';' or ' ', so "max-width" is not read as
            // width; it must then be followed by optional spaces and ':'.
            if (at > 0 && s[at - 1] != L';' && s[at - 1] != L' ') continue;
            size_t q = at + keyLength;
            while (q < s.size() && s[q] == L' ') ++q;
            if (q < s.size() && s[q] == L':') {
                value = q + 1;
                break;
            }
        }
        if (value == std::wstring::npos) continue;
        // wcstod reads the leading number and ignores any unit, so "120px" gives 120; no number
        // gives 0 and the key is skipped.
        const double number = std::wcstod(s.c_str() + value, nullptr);
        if (!(number > 0)) continue;
        // Rounds to nearest and clamps to INT_MAX; a small positive value such as 0.3 rounds to 0
        // and is raised to 1.
        const double rounded = number + 0.5;
        int v = rounded >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(rounded);
        if (v < 1) v = 1;
        // The value is a percentage when '%' comes before the next ';'.
        const size_t mark = s.find_first_of(L"%;", value);
        const bool percent = mark != std::wstring::npos && s[mark] == L'%';
        // Example: "width: 50%; height:120px" gives width -50 and height 120; percentage widths
        // are stored negative and capped at 100, and percentage heights are dropped.
        if (key[0] == L'w') span.width = percent ? -std::min(v, 100) : v;
        else if (!percent) span.height = v;
    }
}

bool Fb2::LoadChapter(int index, BookChapter& out) {
    try {
        // Reset inside the try, so any false return leaves out empty.
        out = BookChapter();
        if (index < 0 || static_cast<size_t>(index) >= chapters.size()) return false;
        BookChapter chapter;
        // currentChapter and currentPictures point at locals only while this call runs; both are
        // cleared on every exit after this point.
        currentChapter = &chapter;
        sectionCounter = 0;
        // The sections of the chapters before this one, as counted when the book opened.
        if (static_cast<size_t>(index) < firstSection.size()) sectionCounter = firstSection[static_cast<size_t>(index)];
        chapterElements = 0;
        chapterCut = false;
        ChapterPictures pictures;
        currentPictures = &pictures;
        Block& root = chapter.root;
        // The first chapter opens with the cover picture when it can be read; -60 is a width of 60
        // per cent in the negative form ParseImageStyle uses.
        if (index == 0 && !coverHref.empty()) {
            if (SharedBytes bytes = LoadPicture(coverHref)) {
                Block cover = MakeBlock(BlockParagraph, AlignCentre);
                Span picture;
                picture.kind = SpanImage;
                picture.source = L"#" + coverHref;
                picture.image = std::move(bytes);
                picture.width = -60;
                cover.spans.push_back(std::move(picture));
                root.children.push_back(std::move(cover));
            }
        }
        const Fb2Chapter& c = chapters[static_cast<size_t>(index)];
        // Only the first chapter of the main body shows the body's leading image, title and
        // epigraphs, each costing one element.
        if (c.leading) {
            const size_t leadingEnd = Fb2LeadingChildren(*c.body);
            for (size_t k = 0; k < leadingEnd; ++k) {
                const XNode& child = c.body->children[k];
                if (child.name.empty()) continue;
                if (!TakeElement()) break;
                if (Is(child, L"image")) {
                    AddImageBlock(child, root);
                } else if (Is(child, L"title")) {
                    AddTitle(child, root, 0);
                } else if (Is(child, L"epigraph")) {
                    Block epigraph = MakeBlock(BlockContainer, AlignRight);
                    ConvertBlocks(child, epigraph, 0);
                    root.children.push_back(std::move(epigraph));
                }
            }
        }
        if (c.IsRun()) {
            // A run converts its own children and stops once the element limit is reached.
            for (size_t k = c.first; k < c.first + c.count && !chapterCut; ++k)
                ConvertBlock(c.body->children[k], root, 0);
        } else if (c.node == c.body) {
            // A named body such as the notes converts at depth 1, so its titles become level 2
            // headings, while the main body's are level 1.
            if (TakeElement()) ConvertBlocks(*c.body, root, c.body->Attribute(L"name").empty() ? 0 : 1);
        } else if (TakeElement()) {
            ConvertSection(*c.node, root, 0);
        }
        // A cut chapter ends with a line saying so; the document cut line goes only at the end of
        // the last chapter.
        if (chapterCut) AppendChapterCutLine(root);
        if (documentCut && static_cast<size_t>(index) + 1 == chapters.size()) AppendDocumentCutLine(root);
        currentChapter = nullptr;
        currentPictures = nullptr;
        out = std::move(chapter);
        return true;
    } catch (...) {
        // Out of memory: the chapter cannot be made.
        currentChapter = nullptr;
        currentPictures = nullptr;
        out = BookChapter();
        return false;
    }
}

// Every converted element costs one, including each table row, cell, stanza line and title
// paragraph; the first refusal marks the chapter cut, which stops ConvertBlocks and ConvertInline.
bool Fb2::TakeElement() {
    if (chapterElements >= kMaxChapterElements) {
        chapterCut = true;
        return false;
    }
    ++chapterElements;
    return true;
}

void Fb2::ConvertSection(const XNode& section, Block& parent, int depth) {
    Block container = MakeBlock(BlockContainer);
    container.anchors = section.Attribute(L"id");
    // Numbering matches BuildSectionOutline: the id if present, else "fb2s" and the counter, which
    // advances for every section either way.
    if (container.anchors.empty()) container.anchors = L"fb2s" + std::to_wstring(sectionCounter);
    ++sectionCounter;
    ConvertBlocks(section, container, depth);
    parent.children.push_back(std::move(container));
}

void Fb2::ConvertBlocks(const XNode& node, Block& parent, int depth) {
    for (const XNode& child : node.children) {
        if (chapterCut) return;
        ConvertBlock(child, parent, depth);
    }
}

void Fb2::ConvertBlock(const XNode& child, Block& parent, int depth) {
    // Text directly inside a block container is ignored; unknown elements cost an element but add
    // nothing.
    if (child.name.empty() || !TakeElement()) return;
    if (Is(child, L"p")) {
        AddParagraph(child, parent, 0, AlignInherit, 0);
    } else if (Is(child, L"title")) {
        AddTitle(child, parent, depth);
    } else if (Is(child, L"subtitle")) {
        AddParagraph(child, parent, StyleBold, AlignCentre, 0);
    } else if (Is(child, L"empty-line")) {
        // An empty-line becomes a paragraph holding one no-break space.
        Block empty = MakeBlock(BlockParagraph);
        Span space;
        space.text = L"\u00A0";
        empty.spans.push_back(std::move(space));
        parent.children.push_back(std::move(empty));
    } else if (Is(child, L"image")) {
        AddImageBlock(child, parent);
    } else if (Is(child, L"section")) {
        ConvertSection(child, parent, depth + 1);
    } else if (Is(child, L"epigraph")) {
        Block epigraph = MakeBlock(BlockContainer, AlignRight);
        ConvertBlocks(child, epigraph, depth);
        parent.children.push_back(std::move(epigraph));
    } else if (Is(child, L"cite") || Is(child, L"annotation")) {
        Block quote = MakeBlock(BlockQuote);
        quote.anchors = child.Attribute(L"id");
        ConvertBlocks(child, quote, depth);
        parent.children.push_back(std::move(quote));
    } else if (Is(child, L"poem")) {
        Block poem = MakeBlock(BlockContainer);
        poem.anchors = child.Attribute(L"id");
        ConvertBlocks(child, poem, depth);
        parent.children.push_back(std::move(poem));
    } else if (Is(child, L"stanza")) {
        Block stanza = MakeBlock(BlockContainer);
        // A stanza's lines become compact paragraphs; its other elements cost an element but are
        // dropped.
        for (const XNode& line : child.children) {
            if (line.name.empty()) continue;
            if (!TakeElement()) break;
            if (Is(line, L"v")) AddParagraph(line, stanza, 0, AlignInherit, 1);
            else if (Is(line, L"title")) AddTitle(line, stanza, depth + 1);
            else if (Is(line, L"subtitle")) AddParagraph(line, stanza, StyleBold, AlignInherit, 1);
        }
        parent.children.push_back(std::move(stanza));
    } else if (Is(child, L"text-author") || Is(child, L"date")) {
        AddParagraph(child, parent, StyleItalic, AlignRight, 0);
    } else if (Is(child, L"table")) {
        Block table = MakeBlock(BlockTable);
        for (const XNode& tr : child.children) {
            if (tr.name.empty()) continue;
            if (!TakeElement()) break;
            // Non-row children of a table, and non-cell children of a row, still cost an element
            // before being skipped.
            if (!Is(tr, L"tr")) continue;
            Block row = MakeBlock(BlockTableRow);
            for (const XNode& cell : tr.children) {
                if (cell.name.empty()) continue;
                if (!TakeElement()) break;
                const bool header = Is(cell, L"th");
                if (!header && !Is(cell, L"td")) continue;
                Block cellBlock = MakeBlock(BlockTableCell);
                cellBlock.headerCell = header;
                // Header cells are bold.
                AddParagraph(cell, cellBlock, header ? StyleBold : 0, AlignInherit, 0);
                row.children.push_back(std::move(cellBlock));
            }
            table.children.push_back(std::move(row));
        }
        parent.children.push_back(std::move(table));
    }
}

void Fb2::AddParagraph(const XNode& node, Block& parent, int32_t style, uint8_t align, uint8_t compact) {
    Block paragraph = MakeBlock(BlockParagraph, align);
    paragraph.compact = compact != 0;
    paragraph.anchors = node.Attribute(L"id");
    ConvertInline(node, paragraph.spans, style, -1);
    parent.children.push_back(std::move(paragraph));
}

void Fb2::AddImageBlock(const XNode& image, Block& parent) {
    Block paragraph = MakeBlock(BlockParagraph, AlignCentre);
    paragraph.anchors = image.Attribute(L"id");
    AppendImageSpan(image, paragraph.spans, -1);
    parent.children.push_back(std::move(paragraph));
}

void Fb2::AddTitle(const XNode& title, Block& parent, int depth) {
    Block heading = MakeBlock(BlockHeading, AlignCentre);
    // The heading level is depth + 1, capped at 6.
    heading.level = static_cast<uint8_t>(std::min(depth + 1, 6));
    for (const XNode& p : title.children) {
        if (p.name.empty()) continue;
        if (!TakeElement()) break;
        if (!Is(p, L"p")) continue;
        // Each further paragraph of a title is separated from the one before it by a line break
        // span.
        if (!heading.spans.empty()) {
            Span lineBreak;
            lineBreak.kind = SpanLineBreak;
            heading.spans.push_back(std::move(lineBreak));
        }
        ConvertInline(p, heading.spans, 0, -1);
    }
    parent.children.push_back(std::move(heading));
}

void Fb2::AppendImageSpan(const XNode& image, std::vector<Span>& spans, int32_t link) {
    std::wstring ref = image.Attribute(L"href");
    if (!ref.empty() && ref[0] == L'#') ref.erase(0, 1);
    Span picture;
    picture.kind = SpanImage;
    picture.link = link;
    // source is set only when the bytes were read; the alt text and style size are kept either
    // way.
    if (SharedBytes bytes = LoadPicture(ref)) {
        picture.image = std::move(bytes);
        picture.source = L"#" + ref;
    }
    picture.text = image.Attribute(L"alt");
    ParseImageStyle(image.Attribute(L"style"), picture);
    spans.push_back(std::move(picture));
}

SharedBytes Fb2::LoadPicture(const std::wstring& ref) {
    auto read = [this, &ref](uint64_t cap) -> SharedBytes {
        std::string bytes;
        if (!ReadImage(ref, bytes, cap)) return nullptr;
        return std::make_shared<const std::string>(std::move(bytes));
    };
    // While a chapter is converted, the read goes through the chapter's pictures keyed by
    // reference; otherwise the picture is read directly. Both use the kFb3PartMaxBytes cap.
    return currentPictures ? currentPictures->Get(ref, kFb3PartMaxBytes, read) : read(kFb3PartMaxBytes);
}

void Fb2::ConvertInline(const XNode& node, std::vector<Span>& spans, int32_t style, int32_t link) {
    for (const XNode& child : node.children) {
        if (chapterCut) return;
        // Named children cost an element; text nodes cost nothing.
        if (!child.name.empty() && !TakeElement()) return;
        if (child.name.empty()) {
            std::wstring text = child.text;
            // Line breaks and tabs become spaces; other whitespace is kept as is.
            for (wchar_t& ch : text)
                if (ch == L'\n' || ch == L'\t' || ch == L'\r') ch = L' ';
            // Adjacent text with the same style and link joins the previous span instead of adding
            // a new one.
            if (!spans.empty() && spans.back().kind == SpanText && spans.back().style == style &&
                spans.back().link == link) {
                spans.back().text += text;
            } else {
                Span span;
                span.style = style;
                span.link = link;
                span.text = std::move(text);
                spans.push_back(std::move(span));
            }
        } else if (const int32_t bit = InlineStyleBit(child)) {
            ConvertInline(child, spans, style | bit, link);
        } else if (Is(child, L"a")) {
            // The link index is the position in the chapter's links, and -1 means no link; an href
            // that does not resolve keeps the enclosing link.
            int32_t childLink = link;
            std::wstring target = MapLink(child.Attribute(L"href"));
            if (!target.empty() && currentChapter) {
                currentChapter->links.push_back(std::move(target));
                childLink = static_cast<int32_t>(currentChapter->links.size() - 1);
            }
            const std::wstring* type = child.FindAttribute(L"type");
            // Note references are shown as superscript.
            ConvertInline(child, spans, type && *type == L"note" ? style | StyleSuper : style, childLink);
        } else if (Is(child, L"image")) {
            AppendImageSpan(child, spans, link);
        } else {
            // Unknown inline elements are passed through, keeping the current style and link.
            ConvertInline(child, spans, style, link);
        }
    }
}

std::wstring Fb2::MapLink(const std::wstring& href) const {
    // Hrefs not starting with '#' are returned unchanged as external targets, and an empty href
    // stays empty.
    if (href.empty() || href[0] != L'#') return href;
    const std::wstring id = href.substr(1);
    auto it = anchorChapters.find(id);
    // An id held by no chapter gives an empty string, so ConvertInline makes no link.
    if (it == anchorChapters.end()) return std::wstring();
    // Example: "#n1" registered for chapter 4 gives U+0001 followed by "4#n1", the same form Epub
    // uses for internal links.
    return L"\x01" + std::to_wstring(it->second) + L"#" + id;
}
