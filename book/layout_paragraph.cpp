// Paragraph layout: spans gathered into one folded text, cut into measured runs (words with
// their trailing spaces, pictures, glyphs), given bidirectional levels, broken into lines,
// ordered visually, aligned, justified and emitted into the canvas.
#include <usp10.h>

#include <algorithm>
#include <cwctype>

#include "book/layout.h"
#include "book/picture.h"
#include "markup/textutil.h"

namespace {

// Style bits whose text is drawn on a rounded box. Justification keeps items with any of these
// bits whole instead of splitting them at spaces.
constexpr int kCodeKeyMark = StyleCode | StyleKey | StyleMark; // 0x130: drawn on a box

// Each character in these ranges becomes a run of its own in BuildRuns and allows a line break
// before and after it. Only single UTF-16 code units are tested.
bool IsIdeographic(wchar_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

// Any bit of StyleMonospaceGroup makes a segment monospace: its spaces are kept one for one, it is
// left out of the direction count, and its levels are forced to an even value.
bool IsMonospace(int style) { return (style & StyleMonospaceGroup) != 0; }

// Appends text folded (CR dropped; TAB, LF and space as one space after a non-space, or each as a
// space in monospace) and one text segment for what it added.
void AppendFoldedText(std::wstring& out, bool& whitespace, std::vector<InlineSegment>& segments,
                      const std::wstring& text, int style, int link) {
    // The start offset is taken before appending, so the segment covers exactly the characters
    // this call added.
    const size_t start = out.size();
    const bool mono = IsMonospace(style);
    for (wchar_t c : text) {
        if (c == L'\r') continue;
        if (c == L'\t' || c == L'\n' || c == L' ') {
            // The whitespace flag persists across calls, so a space ending one span and another
            // starting the next fold into one. Because BuildRuns starts it true, leading blanks of
            // a proportional paragraph are dropped; "a \t b" becomes "a b".
            if (mono || !whitespace) {
                out.push_back(L' ');
                whitespace = true;
            }
            continue;
        }
        out.push_back(c);
        whitespace = false;
    }
    // Text that adds nothing (only CR, or blanks folded into an earlier space) gets no segment, so
    // segments made here never have zero length.
    if (out.size() > start) {
        InlineSegment seg;
        seg.start = static_cast<int32_t>(start);
        seg.length = static_cast<int32_t>(out.size() - start);
        seg.style = style;
        seg.link = link;
        segments.push_back(seg);
    }
}

// A glyph segment carries its character and colour instead of a range of the paragraph text.
// BuildRuns measures it with its own font.
void AddLiteral(std::vector<InlineSegment>& segments, wchar_t glyph, COLORREF colour, int link) {
    InlineSegment seg;
    seg.glyph = glyph;
    seg.glyphColour = colour;
    seg.link = link;
    segments.push_back(seg);
}

// One space in the text after a glyph, as a segment of its own.
void AddSpace(std::wstring& text, std::vector<InlineSegment>& segments, int link) {
    // The lone space becomes a text run made only of trailing space, which BuildRuns marks as
    // breakable, so a line may end right after the glyph.
    InlineSegment seg;
    seg.start = static_cast<int32_t>(text.size());
    seg.length = 1;
    seg.link = link;
    text.push_back(L' ');
    segments.push_back(seg);
}

// Returns 0 for a zero divisor instead of dividing. The product is formed in 64 bits, so pixel
// size times pixel size stays in range.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c) { return c == 0 ? 0 : a * b / c; }

// Pieces longer than this are measured only as far as a line reaches, unless exact widths are asked
// for (table measurement).
constexpr int kLongPiece = 256;

} // namespace

// In-memory bytes are cached under the span's source or, without one, under the buffer's address.
// data: URIs are decoded; anything else must name a file that resolves inside the book folder.
// Null is returned without a cache, for malformed data URIs, other schemes, UNC paths, or paths
// outside the folder.
std::shared_ptr<Picture> ResolvePicture(const LayoutContext& context, const Span& span) {
    const BookLayoutParams& p = *context.params;
    if (!p.pictureCache) return nullptr;
    if (span.image) {
        std::wstring key;
        if (!span.source.empty()) {
            key = L"res:" + span.source;
        } else {
            // The same shared buffer yields the same key for as long as it is alive.
            key = L"mem:" + std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(span.image.get())));
        }
        return p.pictureCache->GetBytes(key, span.image);
    }
    // data: URIs carry their bytes, so they resolve also where there is no book folder.
    if (span.source.compare(0, 5, L"data:") == 0) {
        const size_t comma = span.source.find(L',');
        const size_t base64 = span.source.find(L";base64");
        // Only base64 data URIs are accepted, and ";base64" must come before the first comma, as
        // in "data:image/png;base64,AAAA".
        if (comma == std::wstring::npos || base64 == std::wstring::npos || base64 > comma) return nullptr;
        std::string decoded;
        if (!Base64Decode(span.source.substr(comma + 1), decoded)) return nullptr;
        return p.pictureCache->GetBytes(span.source, std::make_shared<const std::string>(std::move(decoded)));
    }
    if (p.bookFolder.empty()) return nullptr;
    std::wstring path = span.source;
    if (path.size() >= 8 && AsciiLower(path.substr(0, 8)) == L"file:///") path.erase(0, 8);
    else if (path.size() > 2 && path.find(L"://") != std::wstring::npos) return nullptr;
    // Query and fragment are cut before percent-decoding, so an encoded %3F or %23 stays part of
    // the file name.
    const size_t cut = path.find_first_of(L"?#");
    if (cut != std::wstring::npos) path.erase(cut);
    path = PercentDecode(path);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    // Empty paths and paths starting with two backslashes (network shares) are refused.
    if (path.empty() || path.compare(0, 2, L"\\\\") == 0) return nullptr;
    // Only a drive-letter form such as "C:..." counts as absolute. Anything else loses one leading
    // backslash and is joined to the book folder.
    const bool absolute = path.size() >= 2 && path[1] == L':';
    if (!absolute) {
        if (path[0] == L'\\') path.erase(0, 1);
        path = p.bookFolder + L"\\" + path;
    }
    // GetFullPathNameW collapses "." and ".." segments. If it fails or the result does not fit 520
    // characters, the input is returned unchanged.
    auto normalise = [](const std::wstring& in) {
        wchar_t buffer[520];
        const DWORD n = GetFullPathNameW(in.c_str(), 520, buffer, nullptr);
        return n > 0 && n < 520 ? std::wstring(buffer, n) : in;
    };
    path = normalise(path);
    // Pictures come only from inside the book's folder.
    std::wstring folder = normalise(p.bookFolder);
    // The trailing backslash stops "C:\\Book" from matching "C:\\Book2\\a.png". The path must also
    // be strictly longer than the folder, so the folder itself is refused. The prefix test ignores
    // ASCII case.
    if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');
    if (path.size() <= folder.size() || AsciiLower(path.substr(0, folder.size())) != AsciiLower(folder))
        return nullptr;
    return p.pictureCache->GetFile(path);
}

// Builds runs into the member paragraph, then breaks, aligns and emits them. Returns the y just
// below the last line, or y unchanged when there are no runs.
int LayoutContext::LayoutParagraph(const std::vector<Span>& spans, const TextStyle& style, const LayoutFrame& frame,
                                   int y, uint8_t align, int indent) {
    ParagraphRuns& para = paragraph;
    BuildRuns(spans, style, frame, para);
    para.indent = indent;
    return BreakLines(para, frame, align, y, true);
}

void LayoutContext::BuildRuns(const std::vector<Span>& spans, const TextStyle& style, const LayoutFrame& frame,
                              ParagraphRuns& out) {
    const BookLayoutParams& p = *params;
    LayoutCanvas& c = *canvas;
    // The base font is font family 0 at the scaled base size, never below 6 px. It sets the
    // minimum line box later in BreakLines.
    out.Reset();
    out.lineHeight = style.lineHeight;
    const bool bold = style.bold || frame.bold;
    const double sizeFactor = frame.scale * style.scale;
    out.baseFont = c.GetFont(0, std::max(6, Round(sizeFactor * p.basePx)), bold, false);

    segments.clear();
    std::wstring& text = out.text;
    // A style glyph comes first, followed by a space segment with no link, so a break can follow
    // it. A zero glyphColour falls back to the text colour.
    if (style.glyph) {
        AddLiteral(segments, static_cast<wchar_t>(style.glyph), style.glyphColour ? style.glyphColour : style.colour,
                   style.linkOverride);
        AddSpace(text, segments, -1);
    }
    // Starting true drops blanks at the very start of the paragraph.
    bool whitespace = true;
    for (const Span& span : spans) {
        const int bits = span.style | style.extraStyle;
        // linkOverride applies to every span. A span link at or beyond linkCount becomes -1, so an
        // out-of-range index never reaches colouring or drawing.
        int link = style.linkOverride != -1 ? style.linkOverride : span.link;
        if (style.linkOverride == -1 && link >= linkCount) link = -1;
        // A space is appended first unless the text already ends in one, so the run before the
        // break can end a line. Whitespace is then set, so leading blanks after the break are
        // dropped.
        if (span.kind == SpanLineBreak) {
            if (!whitespace) AppendFoldedText(text, whitespace, segments, L" ", bits, -1);
            InlineSegment seg;
            seg.lineBreak = 1;
            segments.push_back(seg);
            whitespace = true;
        } else if (span.kind == SpanImage) {
            std::shared_ptr<Picture> picture = ResolvePicture(*this, span);
            if (picture) {
                InlineSegment seg;
                seg.link = link;
                // seg.image points into spans, which the run loop below reads again; the picture
                // itself is owned by out.pictures at the index stored here.
                seg.image = &span;
                seg.picture = static_cast<int32_t>(out.pictures.size());
                out.pictures.push_back(std::move(picture));
                segments.push_back(seg);
                whitespace = false;
            } else {
                // An unresolved picture becomes a muted placeholder glyph, a space and a label:
                // the span's text or, failing that, the file name after the last slash or
                // backslash, cut to 40 characters plus an ellipsis.
                std::wstring label = span.text;
                if (label.empty()) {
                    const size_t slash = span.source.find_last_of(L"/\\");
                    label = slash == std::wstring::npos ? span.source : span.source.substr(slash + 1);
                    if (label.size() > 40) {
                        // Cut at a character boundary: never between the two halves of a surrogate pair.
                        const size_t cut = label[39] >= 0xD800 && label[39] <= 0xDBFF ? 39 : 40;
                        label = label.substr(0, cut) + L"\u2026";
                    }
                }
                AddLiteral(segments, 0xEB9F, colours->muted, link);
                AddSpace(text, segments, link);
                whitespace = true;
                AppendFoldedText(text, whitespace, segments, label, bits | StyleMuted, link);
                // The closing space carries no link, so a line may break after the label without
                // extending its link area.
                if (!whitespace) AppendFoldedText(text, whitespace, segments, L" ", bits, -1);
            }
        } else {
            AppendFoldedText(text, whitespace, segments, span.text, bits, link);
        }
    }

    // Paragraph direction.
    DirectionCounter counter;
    for (const InlineSegment& seg : segments)
        if (seg.length > 0 && !seg.glyph && !seg.lineBreak && !IsMonospace(seg.style))
            counter.CountText(std::wstring_view(text).substr(seg.start, seg.length));
    out.rtl = counter.IsRtl(rtl != 0) ? 1 : 0;
    // A right-to-left paragraph switches its base font to family 3, scaled by rtlScale, which also
    // changes the minimum line height.
    if (out.rtl) out.baseFont = c.GetFont(3, std::max(6, Round(sizeFactor * p.rtlScale * p.basePx)), bold, false);

    // Bidirectional levels.
    levels.assign(text.size() + 1, out.rtl);
    bool anyRtl = out.rtl != 0;
    // Uniscribe itemization runs only when the paragraph is right-to-left or some character lies
    // in an RTL range; purely left-to-right text keeps the uniform levels.
    for (size_t i = 0; i < text.size() && !anyRtl; ++i) anyRtl = InRtlRange(text[i]);
    if (anyRtl && !text.empty() && text.size() < INT32_MAX - 2) {
        const int length = static_cast<int>(text.size());
        // ScriptItemize writes a closing item after the last one, so items[i + 1].iCharPos is
        // valid for every i below count. The buffer allows length + 1 items plus that closing
        // entry.
        std::vector<SCRIPT_ITEM> items(static_cast<size_t>(length) + 2);
        SCRIPT_CONTROL control = {};
        SCRIPT_STATE state = {};
        state.uBidiLevel = out.rtl;
        int count = 0;
        if (SUCCEEDED(ScriptItemize(text.c_str(), length, length + 1, &control, &state, items.data(), &count))) {
            for (int i = 0; i < count; ++i) {
                // Item bounds are clamped to the text and kept ascending, and each level is masked
                // to 5 bits before filling its character range.
                const int from = std::clamp(items[i].iCharPos, 0, length);
                const int to = std::clamp(items[i + 1].iCharPos, from, length);
                std::fill(levels.begin() + from, levels.begin() + to,
                          static_cast<uint8_t>(items[i].a.s.uBidiLevel & 31));
            }
        }
    }
    // Monospace text gets an even level: 0 in a left-to-right paragraph, or 2 inside a
    // right-to-left one. It is therefore laid out left to right in either case.
    for (const InlineSegment& seg : segments)
        if (seg.length > 0 && IsMonospace(seg.style))
            std::fill(levels.begin() + seg.start, levels.begin() + seg.start + seg.length,
                      static_cast<uint8_t>(out.rtl ? 2 : 0));

    // Padding for code and key boxes: at least 2 px. For example, a 16 px base at scale 1 gives
    // Round(4.8) = 5.
    const int pad = std::max(2, Round(frame.scale * 0.3 * p.basePx));
    // Used only to tell whether a long piece is wider than a whole line.
    const int lineWidth = std::max(1, frame.width);
    for (const InlineSegment& seg : segments) {
        if (seg.lineBreak) {
            // A forced break is a run holding only the flag; BreakLines closes the line when it
            // meets it.
            TextRun run;
            run.forcedBreak = 1;
            out.runs.push_back(run);
            continue;
        }
        if (seg.picture >= 0) {
            TextRun run;
            run.link = seg.link;
            run.level = out.rtl;
            run.picture = seg.picture;
            // A picture allows a break after itself and, by setting the previous run's flag,
            // before itself.
            run.canBreak = 1;
            if (!out.runs.empty()) out.runs.back().canBreak = 1;
            const Picture& pic = *out.pictures[seg.picture];
            const Span& span = *seg.image;
            // The natural size in dpiScale-adjusted pixels, at least 1 each way.
            const int64_t w0 = std::max<int64_t>(1, static_cast<int64_t>(pic.width * p.dpiScale));
            const int64_t h0 = std::max<int64_t>(1, static_cast<int64_t>(pic.height * p.dpiScale));
            int64_t w = w0, h = h0;
            // A given width takes the given height or keeps the aspect ratio: natural 200x100 with
            // width 50 gives height 100 * 50 / 200 = 25 (all after dpiScale). A negative width is
            // a percentage, applied in BreakLines; INT32_MIN maps to INT32_MAX because its
            // negation does not fit. A given height alone sets the width from the ratio.
            if (span.width > 0) {
                w = static_cast<int64_t>(span.width * p.dpiScale);
                h = span.height > 0 ? static_cast<int64_t>(span.height * p.dpiScale) : MulDiv64(h0, w, w0);
            } else if (span.width < 0) {
                run.percentWidth = span.width == INT32_MIN ? INT32_MAX : -span.width;
            } else if (span.height > 0) {
                h = static_cast<int64_t>(span.height * p.dpiScale);
                w = MulDiv64(w0, h, h0);
            }
            // Both sides are bounded to 1..INT32_MAX/4 before being stored in 32-bit fields.
            run.pictureWidth = static_cast<int32_t>(std::clamp<int64_t>(w, 1, INT32_MAX / 4));
            run.pictureHeight = static_cast<int32_t>(std::clamp<int64_t>(h, 1, INT32_MAX / 4));
            run.width = run.inkWidth = run.pictureWidth;
            out.runs.push_back(run);
            continue;
        }
        if (seg.glyph) {
            TextRun run;
            // Glyphs use font family 2 at 0.9 of the scaled base size, never bold or italic.
            run.font = c.GetFont(2, std::max(6, Round(sizeFactor * 0.9 * p.basePx)), false, false);
            run.colour = seg.glyphColour;
            run.style = seg.style;
            run.link = seg.link;
            run.level = out.rtl;
            run.glyph = seg.glyph;
            run.width = run.inkWidth = c.TextWidth(run.font, &run.glyph, 1);
            out.runs.push_back(run);
            continue;
        }
        // Text.
        const bool mono = IsMonospace(seg.style);
        // factorA sizes even-level pieces and factorB odd-level ones. Monospace uses monoScale for
        // both; proportional odd-level text uses rtlScale. Superscript and subscript shrink by
        // 0.75, small text by 0.85.
        double factorA = sizeFactor * (mono ? p.monoScale : 1.0);
        double factorB = sizeFactor * (mono ? p.monoScale : p.rtlScale);
        if (seg.style & (StyleSuper | StyleSub)) factorA *= 0.75, factorB *= 0.75;
        else if (seg.style & StyleSmall) factorA *= 0.85, factorB *= 0.85;
        const bool runBold = bold || (seg.style & StyleBold);
        const bool italic = (seg.style & StyleItalic) != 0;
        const int fontA = c.GetFont(mono ? 1 : 0, std::max(6, Round(factorA * p.basePx)), runBold, italic);
        // fontB stays -1 until an odd-level piece needs it, so segments without right-to-left text
        // create no second font.
        int fontB = -1; // made when a piece of odd level needs it

        int shift = 0;
        // Shift is added to the baseline: superscript moves up by 0.35 and subscript down by 0.2
        // of the scaled base size.
        if (seg.style & StyleSuper) shift = -Round(sizeFactor * 0.35 * p.basePx);
        else if (seg.style & StyleSub) shift = Round(sizeFactor * 0.2 * p.basePx);
        // Colour priority: link, then inline code, then muted, then the paragraph colour.
        COLORREF colour = style.colour;
        if (seg.link >= 0) colour = colours->link;
        else if (seg.style & StyleCode) colour = colours->inlineCode;
        else if (seg.style & StyleMuted) colour = colours->muted;

        const size_t firstRun = out.runs.size();
        const int end = seg.start + seg.length;
        int q = seg.start;
        // Each piece is one ideographic character, or the characters up to a space, an ideographic
        // character or a level change, plus any following spaces of the same level. "ab  cd" gives
        // "ab  " and "cd". A space-only segment gives a piece with inkEnd equal to from.
        while (q < end) {
            const int from = q;
            const uint8_t level = levels[from];
            if (IsIdeographic(text[q])) {
                ++q;
            } else {
                while (q < end && text[q] != L' ' && !IsIdeographic(text[q]) && levels[q] == level) ++q;
            }
            const int inkEnd = q;
            while (q < end && text[q] == L' ' && levels[q] == level) ++q;
            TextRun run;
            if ((level & 1) && fontB < 0)
                fontB = c.GetFont(mono ? 1 : 3, std::max(6, Round(factorB * p.basePx)), runBold, italic);
            run.font = (level & 1) ? fontB : fontA;
            run.colour = colour;
            run.style = seg.style;
            run.link = seg.link;
            run.start = from;
            run.length = q - from;
            run.level = level;
            run.shift = shift;
            // Without exactRuns, a piece over 256 characters that FitCount shows cannot fit the
            // line is not measured. Its width is set to lineWidth + 1, enough to force a split;
            // SplitOff or MeasureRun measure it when it is placed.
            if (!exactRuns && inkEnd - from > kLongPiece &&
                c.FitCount(run.font, text.data() + from, inkEnd - from, lineWidth) < inkEnd - from) {
                // Wider than the whole line: breaking needs only that much, and the pieces it is cut
                // into are measured when they are placed.
                run.unmeasured = 1;
                run.inkWidth = run.width = lineWidth + 1;
            } else {
                // inkWidth excludes trailing spaces and width includes them. Overflow is tested on
                // ink, so spaces may hang past the right edge.
                run.inkWidth = c.TextWidth(run.font, text.data() + from, inkEnd - from);
                run.width = q > inkEnd ? c.TextWidth(run.font, text.data() + from, q - from) : run.inkWidth;
            }
            // A break may follow a piece that ends in spaces, that ends with an ideographic
            // character, or that is followed in the same segment by one. A piece cut only by a
            // level change is not breakable.
            run.canBreak = q > inkEnd || IsIdeographic(text[q - 1]) || (q < end && IsIdeographic(text[q]));
            out.runs.push_back(run);
        }
        // Code and key padding goes on the first and last runs of the segment. It is stored in
        // leftPad and rightPad so splitting and measuring can account for it.
        if ((seg.style & (StyleCode | StyleKey)) && out.runs.size() > firstRun) {
            TextRun& first = out.runs[firstRun];
            first.leftPad = pad;
            first.width += pad;
            first.inkWidth += pad;
            TextRun& last = out.runs.back();
            last.rightPad = pad;
            last.width += pad;
            last.inkWidth += pad;
        }
    }
}

// Recomputes both widths from the text, with padding added to each, and clears the unmeasured
// mark. Trailing spaces count only in width.
void LayoutContext::MeasureRun(const ParagraphRuns& para, TextRun& run) {
    int n = run.length;
    while (n > 0 && para.text[run.start + n - 1] == L' ') --n;
    run.inkWidth = canvas->TextWidth(run.font, para.text.data() + run.start, n) + run.leftPad + run.rightPad;
    run.width = n < run.length
                    ? canvas->TextWidth(run.font, para.text.data() + run.start, run.length) + run.leftPad + run.rightPad
                    : run.inkWidth;
    run.unmeasured = 0;
}

// Cuts the first characters that fit maxWidth off a run wider than the line. Only what can fit
// is measured: the rest is measured once it fits a line (lineWidth), else kept as wider than it.
static bool SplitOff(LayoutContext& context, const ParagraphRuns& para, TextRun& run, TextRun& rest, int maxWidth,
                     int lineWidth) {
    // k is kept between 1 and length - 1, so both halves are non-empty and at least one character
    // goes on the line even when nothing fits. A 10-character run with 4 fitting becomes 4 + 6.
    LayoutCanvas& c = *context.canvas;
    const wchar_t* chars = para.text.data() + run.start;
    const int fit = c.FitCount(run.font, chars, run.length, std::max(1, maxWidth - run.leftPad));
    int k = std::max(1, std::min(fit, run.length - 1));
    // If the cut would fall after a high surrogate, it moves back one unit so the pair stays
    // together.
    if (k > 1 && chars[k - 1] >= 0xD800 && chars[k - 1] <= 0xDBFF) --k;
    if (k <= 0 || k >= run.length) return false;
    rest = run;
    rest.start = run.start + k;
    rest.length = run.length - k;
    // The left pad stays with the first half and the right pad with the rest. The first half
    // always allows a break after it.
    rest.leftPad = 0;
    run.length = k;
    run.rightPad = 0;
    run.canBreak = 1;
    context.MeasureRun(para, run);
    int n = rest.length;
    while (n > 0 && para.text[rest.start + n - 1] == L' ') --n;
    // The rest is measured in full only when its ink fits lineWidth less its right pad; otherwise
    // it keeps a lower bound.
    const int restFit = c.FitCount(rest.font, chars + k, n, std::max(0, lineWidth - rest.rightPad));
    if (restFit >= n) {
        context.MeasureRun(para, rest);
    } else { // wider than any line: a lower bound is all that the breaking needs
        rest.unmeasured = 1;
        rest.inkWidth = rest.width = lineWidth + 1;
    }
    return true;
}

void LayoutContext::SplitRun(ParagraphRuns& para, size_t index, int maxWidth) {
    TextRun rest;
    // INT32_MAX / 2 is passed as the line width, so the rest's fit test is against that width
    // instead of a real line.
    if (SplitOff(*this, para, para.runs[index], rest, maxWidth, INT32_MAX / 2))
        para.runs.insert(para.runs.begin() + index + 1, rest);
}

// Places runs into lines, appends the text to the canvas and emits draw items line by line from y.
// Returns the bottom of the last line; countWords also adds the paragraph's words to the canvas
// count.
int LayoutContext::BreakLines(ParagraphRuns& para, const LayoutFrame& frame, uint8_t align, int y, bool countWords) {
    const BookLayoutParams& p = *params;
    LayoutCanvas& c = *canvas;
    if (para.runs.empty()) return y;
    const int W = std::max(1, frame.width);

    // Pictures fit the line and the page.
    for (TextRun& run : para.runs) {
        if (run.picture < 0) continue;
        int64_t w = run.pictureWidth, h = run.pictureHeight;
        if (run.percentWidth > 0) {
            const int64_t nw = std::max<int64_t>(1, int64_t(W) * run.percentWidth / 100);
            h = std::max<int64_t>(1, MulDiv64(nw, h, w));
            w = nw;
        }
        if (w > W) {
            h = std::max<int64_t>(1, MulDiv64(W, h, w));
            w = W;
        }
        if (p.pageHeight > 0 && h > p.pageHeight) {
            w = std::max<int64_t>(1, MulDiv64(p.pageHeight, w, h));
            h = p.pageHeight;
        }
        run.pictureWidth = static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX / 4));
        run.pictureHeight = static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX / 4));
        run.width = run.inkWidth = run.pictureWidth;
    }

    const uint8_t a = align ? align : frame.align;
    // The indent applies to the first line only, only in left-to-right paragraphs that are not
    // centred or right-aligned, and at most half the width.
    const int indent = (para.rtl || a == AlignCentre || a == AlignRight) ? 0 : std::min(W / 2, para.indent);

    // Break into lines. Runs come from para.runs in order, or, once taken back from a line that
    // overflowed, from the stack `pending` (next run at the back); they are placed into `placed`,
    // each line a range of it.
    const std::vector<TextRun>& input = para.runs;
    size_t nextInput = 0;
    std::vector<TextRun>& pending = pendingRuns;
    std::vector<TextRun>& placed = placedRuns;
    std::vector<BrokenLine>& lines = brokenLines;
    pending.clear();
    placed.clear();
    lines.clear();
    size_t lineStart = 0;
    int64_t lineWidth = 0;
    int64_t lastBreak = -1;
    // Lines closed by overflow are justifiable; lines closed by a forced break or at the
    // paragraph's end are not.
    auto closeLine = [&](bool justifiable) {
        lines.push_back(BrokenLine{lineStart, placed.size(), justifiable});
        lineStart = placed.size();
        lineWidth = 0;
        lastBreak = -1;
    };
    // lastBreak is the index in placed of the last run on this line that allows a break after it,
    // or -1 when there is none.
    auto place = [&](const TextRun& run) {
        lineWidth += run.width;
        if (run.canBreak) lastBreak = static_cast<int64_t>(placed.size());
        placed.push_back(run);
    };
    while (!pending.empty() || nextInput < input.size()) {
        TextRun run;
        if (!pending.empty()) {
            run = pending.back();
            pending.pop_back();
        } else {
            run = input[nextInput++];
        }
        // Only the first line, while no line is closed yet, loses the indent.
        const int available = W - (lines.empty() ? indent : 0);
        if (run.forcedBreak) {
            closeLine(false);
            continue;
        }
        // The first run of a line is always placed, so every line makes progress. Too-wide text of
        // more than one character is split and its rest pushed back; a too-wide picture, glyph or
        // single character simply overflows.
        if (placed.size() == lineStart) {
            if (run.inkWidth > available && run.IsText() && run.length > 1) {
                TextRun rest;
                if (SplitOff(*this, para, run, rest, available, W)) pending.push_back(rest);
            } else if (run.unmeasured) {
                MeasureRun(para, run);
            }
            place(run);
        } else if (lineWidth + run.inkWidth > available) {
            pending.push_back(run);
            if (lastBreak >= 0 && static_cast<size_t>(lastBreak) + 1 < placed.size()) {
                for (size_t k = placed.size(); k > static_cast<size_t>(lastBreak) + 1; --k)
                    pending.push_back(placed[k - 1]);
                placed.resize(static_cast<size_t>(lastBreak) + 1);
            }
            closeLine(true);
        } else {
            place(run);
        }
    }
    // Whatever is left forms the last line, which is never justified.
    if (placed.size() > lineStart) closeLine(false);

    // Canvas text and words.
    const int paraFirst = static_cast<int>(c.text.size());
    c.text += para.text;
    c.text.push_back(L'\n');
    if (countWords) {
        bool inWord = false;
        for (wchar_t ch : para.text) {
            // A word is a maximal stretch of letters, digits or characters at U+0590 and above;
            // each stretch adds one.
            const bool word = IsLetterOrDigitChar(ch) || ch >= 0x0590;
            if (word && !inWord) ++c.wordCount;
            inWord = word;
        }
    }

    // Alignment comes from the argument, then the frame, then the direction. justify 1 turns left
    // alignment of a left-to-right paragraph into justify, and 2 turns justify back to left.
    uint8_t resolved = a ? a : static_cast<uint8_t>(para.rtl ? AlignRight : AlignLeft);
    if (p.justify == 1 && !para.rtl && resolved == AlignLeft) resolved = AlignJustify;
    if (p.justify == 2 && resolved == AlignJustify) resolved = AlignLeft;

    const FontEntry& base = c.fonts[para.baseFont];
    // Line height is the base font size times lineHeight, with leading split evenly around the
    // font. Size 20, factor 1.5, ascent 16, descent 4: lh = 30, B0 = 16 + (30 - 4 - 16) / 2 = 21,
    // D0 = 9.
    const int lh = Round(base.size * para.lineHeight);
    const int B0 = base.ascent + (lh - base.descent - base.ascent) / 2;
    const int D0 = lh - B0;

    int top = y;
    std::vector<LineItem>& items = lineItems;
    std::vector<int>& order = visualOrder;
    for (size_t li = 0; li < lines.size(); ++li) {
        const BrokenLine& range = lines[li];
        const int available = W - (li == 0 ? indent : 0);
        items.clear();
        // Adjacent text runs with equal font, colour, style, link and level and contiguous text
        // merge into one item. A pad between them prevents merging; a merged item takes the right
        // pad of its last run.
        for (size_t r = range.begin; r < range.end; ++r) {
            const TextRun& run = placed[r];
            if (run.IsText() && !items.empty()) {
                LineItem& prev = items.back();
                if (prev.IsText() && prev.rightPad == 0 && run.leftPad == 0 &&
                    prev.font == run.font && prev.colour == run.colour && prev.style == run.style &&
                    prev.link == run.link && prev.level == run.level && prev.start + prev.length == run.start) {
                    prev.length += run.length;
                    prev.rightPad = run.rightPad;
                    continue;
                }
            }
            LineItem item;
            item.font = run.font;
            item.colour = run.colour;
            item.style = run.style;
            item.link = run.link;
            item.level = run.level;
            item.start = run.start;
            item.length = run.length;
            item.leftPad = run.leftPad;
            item.rightPad = run.rightPad;
            item.shift = run.shift;
            item.picture = run.picture;
            item.pictureWidth = run.pictureWidth;
            item.pictureHeight = run.pictureHeight;
            item.glyph = run.glyph;
            items.push_back(item);
        }
        // Trailing spaces of the line's last item are trimmed, so they count neither in width nor
        // in alignment. A space-only item can become empty; its box is still drawn, its text is
        // not.
        if (!items.empty()) {
            LineItem& last = items.back();
            if (last.IsText())
                while (last.length > 0 && para.text[last.start + last.length - 1] == L' ') --last.length;
        }
        bool anyOdd = false;
        for (const LineItem& item : items) anyOdd = anyOdd || (item.level & 1);
        // Justification needs an overflow-closed line in a left-to-right paragraph with no
        // odd-level item.
        const bool justify = resolved == AlignJustify && range.justifiable && !para.rtl && !anyOdd;
        if (justify) {
            std::vector<LineItem>& words = lineWords;
            words.clear();
            // Text items are split again at word ends, each word keeping its trailing spaces, so
            // extra space can follow each word. Pads stay at the item's outer ends; boxed styles
            // stay whole.
            for (const LineItem& item : items) {
                if (!item.IsText() || item.length <= 0 || (item.style & kCodeKeyMark)) {
                    words.push_back(item);
                    continue;
                }
                const int end = item.start + item.length;
                int q = item.start;
                while (q < end) {
                    const int from = q;
                    while (q < end && para.text[q] != L' ') ++q;
                    while (q < end && para.text[q] == L' ') ++q;
                    LineItem piece = item;
                    piece.start = from;
                    piece.length = q - from;
                    piece.leftPad = from == item.start ? item.leftPad : 0;
                    piece.rightPad = q == end ? item.rightPad : 0;
                    words.push_back(piece);
                }
            }
            items.swap(words);
        }
        // Widths are measured again from each item's final text and pads, since merging, trimming
        // and splitting changed the items.
        int64_t sum = 0;
        for (LineItem& item : items) {
            if (item.picture >= 0) item.width = item.pictureWidth;
            else if (item.glyph)
                item.width = c.TextWidth(item.font, &item.glyph, 1);
            else
                item.width = c.TextWidth(item.font, para.text.data() + item.start, item.length) + item.leftPad +
                             item.rightPad;
            sum += item.width;
        }
        // A gap is an item other than the last that ends in a space.
        int gaps = 0;
        for (size_t k = 0; k + 1 < items.size(); ++k) {
            const LineItem& item = items[k];
            if (item.IsText() && item.length > 0 &&
                para.text[item.start + item.length - 1] == L' ')
                ++gaps;
        }
        // The shortfall is spread over the gaps, the first remainder gaps taking one pixel more.
        // With available 500, sum 487 and 4 gaps: 4, 3, 3, 3.
        if (justify && gaps > 0 && sum < available) {
            const int64_t q = (available - sum) / gaps;
            int64_t r = (available - sum) % gaps;
            for (size_t k = 0; k + 1 < items.size(); ++k) {
                LineItem& item = items[k];
                if (!item.IsText() || item.length <= 0 ||
                    para.text[item.start + item.length - 1] != L' ')
                    continue;
                item.extra = static_cast<int32_t>(q + (r > 0 ? 1 : 0));
                if (r > 0) --r;
                item.width += item.extra;
            }
            sum = available;
        }

        // Items keep logical order unless odd levels are present. ScriptLayout then maps their
        // levels to a visual order; if it fails, logical order stays.
        const int n = static_cast<int>(items.size());
        order.resize(n);
        for (int k = 0; k < n; ++k) order[k] = k;
        if (anyOdd && n >= 2) {
            itemLevels.resize(n);
            for (int k = 0; k < n; ++k) itemLevels[k] = items[k].level;
            std::vector<int> visual(n);
            if (SUCCEEDED(ScriptLayout(n, itemLevels.data(), visual.data(), nullptr))) order = visual;
        }

        // The line's ascent and descent start from the base font. Pictures sit on the baseline and
        // raise only the ascent. Text adds its own font's half leading, moved by its shift; a
        // glyph's half leading uses the base line height and is never negative.
        int B = B0, D = D0;
        for (const LineItem& item : items) {
            if (item.picture >= 0) {
                B = std::max(B, item.pictureHeight);
                continue;
            }
            const FontEntry& f = c.fonts[item.font];
            const int half = item.glyph ? std::max(0, (lh - f.ascent - f.descent) / 2)
                                                   : (Round(f.size * para.lineHeight) - f.ascent - f.descent) / 2;
            B = std::max(B, f.ascent - item.shift + half);
            D = std::max(D, f.descent + item.shift + half);
        }
        const int bottom = top + B + D;
        const int baseline = top + B;
        // Free space is zero when the line overflows. Centre takes half of it as the offset, right
        // takes all of it.
        const int64_t free = sum < available ? available - sum : 0;
        const int64_t offset = resolved == AlignCentre ? free / 2 : resolved == AlignRight ? free : 0;
        int x = static_cast<int>(frame.x + offset + (li == 0 ? indent : 0));

        CanvasLine line;
        line.top = top;
        line.bottom = bottom;
        line.left = x;
        line.right = static_cast<int>(std::min<int64_t>(x + sum, INT32_MAX));
        line.baseline = baseline;
        line.firstText = static_cast<int32_t>(c.textItems.size());
        // The line's first character is its first placed run; a line with no runs points at the
        // paragraph start.
        line.firstChar = paraFirst + (range.begin < range.end ? placed[range.begin].start : 0);
        // Items are emitted in visual order, x advancing by each width, justification extra
        // included.
        for (int k = 0; k < n; ++k) {
            const LineItem& item = items[order[k]];
            if (item.picture >= 0) {
                DrawItem d;
                d.left = x;
                // Pictures stand on the baseline, their bottom edge at it.
                d.top = baseline - item.pictureHeight;
                d.right = x + item.pictureWidth;
                d.bottom = baseline;
                d.link = item.link;
                c.SetPicture(d, para.pictures[item.picture]);
                c.items.push_back(d);
            } else if (item.glyph) {
                DrawItem d;
                d.font = static_cast<int16_t>(item.font);
                d.colour = item.colour;
                d.link = item.link;
                d.left = x;
                d.top = top;
                d.right = x + item.width;
                d.bottom = bottom;
                // A glyph is drawn across the full line height, its baseline set 0.05 of the base
                // size lower.
                d.baseline = baseline + Round(0.05 * p.basePx);
                c.SetLiteral(d, std::wstring_view(&item.glyph, 1));
                c.items.push_back(d);
            } else {
                const FontEntry& f = c.fonts[item.font];
                // The box extends m beyond the font's ascent and descent, following the item's
                // shift. Mark uses the mark background; key gets a border colour, other styles a
                // border equal to the fill.
                if (item.style & kCodeKeyMark) {
                    const int m = std::max(1, Round(0.12 * p.basePx));
                    DrawItem box;
                    box.kind = ItemRoundBox;
                    box.left = x;
                    box.top = baseline + item.shift - f.ascent - m;
                    box.right = x + item.width;
                    box.bottom = baseline + item.shift + f.descent + m;
                    box.colour = (item.style & StyleMark) ? colours->markBackground : colours->codeBackground;
                    box.colour2 = (item.style & StyleKey) ? colours->border : box.colour;
                    box.radius = SmallLength(std::max(2, Round(0.3 * p.basePx)));
                    c.items.push_back(box);
                }
                if (item.length > 0) {
                    DrawItem d;
                    d.kind = ItemText;
                    d.font = static_cast<int16_t>(item.font);
                    d.colour = item.colour;
                    d.link = item.link;
                    // Text is drawn inside the pads. The right edge includes any justification
                    // extra, so added space lies after the text within the item.
                    d.left = x + item.leftPad;
                    d.top = top;
                    d.right = x + item.width - item.rightPad;
                    d.bottom = bottom;
                    d.baseline = baseline + item.shift;
                    d.firstChar = paraFirst + item.start;
                    d.count = item.length;
                    d.rtl = (item.level & 1) ? 1 : 0;
                    d.decoration = static_cast<uint8_t>(((item.style & StyleUnderline) ? 1 : 0) |
                                                        ((item.style & StyleStrike) ? 2 : 0));
                    c.items.push_back(d);
                    // textItems lists the indexes of text draw items; the line's firstText and
                    // textCount select its share of them.
                    c.textItems.push_back(static_cast<int32_t>(c.items.size() - 1));
                    ++line.textCount;
                }
            }
            x += item.width;
        }
        c.lines.push_back(line);
        // Each line starts at the previous bottom; the last bottom is returned to the caller.
        top = bottom;
    }
    return top;
}
