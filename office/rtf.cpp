// RtfReader: the tokenizer, the group stack, code pages, text emission, the destinations (font table,
// style sheet, document information, skipped groups) and the dispatch of words and group ends.
#include "office/rtf.h"

#include <algorithm>
#include <cwctype>
#include <utility>

#include "markup/codepage.h"

namespace {

// Characters of text collected before they are emitted where a long run of text is passed on.
constexpr size_t kRtfTextPiece = size_t(1) << 16;

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Gives the value of one hex digit in either case, and -1 for any other byte, so a caller can test
// both digits of an escaped byte before using either.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether the control word or symbol whose backslash is at p ends before n, so that a piece of the file
// may be read up to it: the word is followed by a byte other than a letter, digit or its sign, and an
// escaped byte has both hex digits.
bool TokenEndsWithin(const unsigned char* data, size_t n, size_t p) {
    // A backslash as the last byte cannot be judged yet. An escaped byte needs both hex digits
    // inside the piece. Any other non-letter symbol is two bytes and always fits. A word is
    // complete only when a byte follows its letters, optional '-' and digits: "\b0" at the very
    // end returns false, because another digit could follow in the next piece.
    if (p + 1 >= n) return false;
    if (data[p + 1] == '\'') return p + 3 < n;
    if (!IsLetter(data[p + 1])) return true;
    size_t q = p + 1;
    while (q < n && IsLetter(data[q])) ++q;
    if (q < n && data[q] == '-') ++q;
    while (q < n && IsDigit(data[q])) ++q;
    return q < n;
}

// Groups whose content is never shown.
bool IsSkippedDestination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {
        "colortbl", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf",
        "listtable", "listoverridetable", "rsidtbl", "latentstyles", "themedata", "datastore", "xmlnstbl", "mmath",
        "mmathPr", "objdata", "nonshppict", "pgptbl", "revtbl", "private", "userprops", "pnseclvl", "sp", "shprslt",
        "falt", "generator", "fchars", "lchars", "filetbl", "annotation", "background", "do",
    };
    // The comparison is exact, so case matters: "Header" is not a skipped destination.
    return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

// The first byte of a double-byte character in the code pages of East Asian fonts.
bool IsLeadByte(int32_t codePage, unsigned char b) {
    // Only these four code pages have lead bytes here. Under any other code page every byte stands
    // alone, so AddByte never waits for a trail byte.
    switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
    }
}

std::wstring WithoutLeadingBlanks(const std::wstring& s) {
    // Only blanks and TABs are removed, and only at the front; trailing ones stay.
    size_t i = 0;
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t')) ++i;
    return s.substr(i);
}

// Appends the text of table entries to name; each ';' ends an entry (end runs) and empties name.
template <typename End> void CollectEntries(const std::wstring& t, std::wstring& name, End end) {
    // Text after the last ';' stays in name, so an entry split over several EmitText calls is
    // joined before its ';' runs end. An empty entry such as ";;" still runs end, with an empty
    // name.
    for (wchar_t ch : t) {
        if (ch != L';') {
            name.push_back(ch);
            continue;
        }
        end();
        name.clear();
    }
}

} // namespace

int32_t RtfCharsetCodePage(int32_t charset) {
    // Any charset not listed, 0 included, gives 0, which FontCodePage replaces with docCodePage.
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
    }
}

// The document frame is pushed first and stays at the bottom of frames; Frame() and Finish rely on
// frames never being empty.
RtfReader::RtfReader(OfficeContent& target) : content(&target) { frames.push_back(std::make_unique<RtfFrame>()); }

bool RtfReader::Read(std::string_view bytes) {
    // One piece marked last, so no token is held back and the count ReadPiece returns is not
    // needed.
    ReadPiece(bytes, true);
    Finish();
    return true;
}

size_t RtfReader::ReadPiece(std::string_view bytes, bool last) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t p = 0;
    // Bytes still owed to an earlier \bin are passed over unread. If this piece is shorter than
    // what is owed, the remainder stays in binLeft.
    if (binLeft > 0) {
        // Raw data of a "bin" word that began in an earlier piece.
        p = size_t(std::min<uint64_t>(n, binLeft));
        binLeft -= p;
    }
    while (p < n && !cut) {
        unsigned char c = data[p];
        // This check comes before any state changes. A token that may go on past the piece is left
        // whole: p is returned, and the caller passes those bytes again with the next piece.
        if (c == '\\' && !last && !TokenEndsWithin(data, n, p)) return p;
        if (state.pendingSkip > 0) {
            // The fallback text of a \u character.
            if (c == '\r' || c == '\n') {
                ++p;
                continue;
            }
            if (c == '\\' && p + 1 < n && data[p + 1] == '\'') {
                p = std::min(n, p + 4);
                --state.pendingSkip;
                continue;
            }
            if (c == '\\' || c == '{' || c == '}') {
                state.pendingSkip = 0;
            } else {
                ++p;
                --state.pendingSkip;
                continue;
            }
        }
        if (c == '\r' || c == '\n') {
            ++p;
            continue;
        }
        if (c == '{') {
            ++p;
            FlushText();
            // Past kRtfMaxGroupDepth the state is not saved. overflowDepth counts those braces so
            // that their '}' pops nothing, and the deeper groups share the current state.
            if (groupStack.size() < kRtfMaxGroupDepth) {
                groupStack.push_back(state);
                state.groupKind = RtfGroupNone;
                state.pendingSkip = 0;
                groupStart = true;
                ignorable = false;
                // In the style sheet each '{' opens a new entry, which has no style number until
                // its \s.
                if (state.destination == RtfStyleSheet) sheetStyle = -1;
            } else {
                ++overflowDepth;
            }
            continue;
        }
        if (c == '}') {
            ++p;
            FlushText();
            // OnGroupEnd runs while the closing group's state is still current, so it sees that
            // group's groupKind and destination. Only then is the outer state restored.
            if (overflowDepth > 0) {
                --overflowDepth;
            } else if (!groupStack.empty()) {
                OnGroupEnd();
                state = groupStack.back();
                groupStack.pop_back();
            }
            groupStart = false;
            ignorable = false;
            continue;
        }
        if (c != '\\') {
            // A run of plain text: bytes that need no tokenizer decision.
            size_t end = p + 1;
            // The run stops at every byte the tokenizer must decide on: backslash, braces and line
            // breaks.
            while (end < n && data[end] != '\\' && data[end] != '{' && data[end] != '}' && data[end] != '\r' &&
                   data[end] != '\n')
                ++end;
            if (state.destination == RtfPicture) {
                // Picture data goes straight to the hex digits while nothing converted waits before it.
                for (size_t k = p; k < end; ++k) {
                    // Hex digits bypass conversion only while no converted text or bytes are
                    // waiting. Otherwise they go through AddByte and EmitText, which keeps the
                    // picture data in order.
                    if (data[k] < 0x80 && text.empty() && pendingBytes.empty()) pictHex.push_back(char(data[k]));
                    else AddByte(data[k]);
                }
            } else if (state.destination != RtfSkip) {
                // Bytes inside a skipped destination are dropped without conversion.
                for (size_t k = p; k < end; ++k) AddByte(data[k]);
            }
            p = end;
            groupStart = false;
            continue;
        }
        // A backslash.
        if (p + 1 >= n) break;
        const unsigned char s = data[p + 1];
        if (IsLetter(s)) {
            size_t q = p + 1;
            while (q < n && IsLetter(data[q])) ++q;
            const std::string_view word(bytes.data() + p + 1, q - p - 1);
            bool negative = false;
            // A '-' belongs to the parameter only when a digit follows it.
            if (q + 1 < n && data[q] == '-' && IsDigit(data[q + 1])) {
                negative = true;
                ++q;
            }
            bool hasParameter = false;
            int32_t value = 0;
            while (q < n && IsDigit(data[q])) {
                hasParameter = true;
                if (value < 100000000) value = value * 10 + (data[q] - '0');
                ++q;
            }
            if (negative) value = -value;
            // One space after a word is its delimiter, not text.
            if (q < n && data[q] == ' ') ++q;
            p = q;
            // These flags are read for this word and then cleared, so only a group's first word,
            // optionally after \*, can open a destination.
            const bool wasGroupStart = groupStart;
            const bool wasIgnorable = ignorable;
            groupStart = false;
            ignorable = false;
            FlushText();
            OnControlWord(word, hasParameter, value, wasGroupStart, wasIgnorable);
            // The raw bytes of \bin are stepped over here and never reach the tokenizer; a zero or
            // negative parameter skips nothing. Bytes beyond this piece go to binLeft for the next
            // call.
            if (hasParameter && value > 0 && word == "bin") {
                const size_t skip = std::min(n - p, size_t(value));
                p += skip;
                binLeft = uint64_t(value) - skip;
            }
            continue;
        }
        // Every control symbol is two bytes; \' then reads its two digits after them.
        p += 2;
        switch (s) {
        case '\r':
        case '\n':
            FlushText();
            // A backslash before a line break ends the paragraph, but only in the body.
            if (state.destination == RtfBody) EndParagraph();
            break;
        case '\'':
            // An \' without two valid hex digits drops just the backslash and quote; the bytes
            // after them are read as ordinary text.
            if (p + 1 < n && HexValue(data[p]) >= 0 && HexValue(data[p + 1]) >= 0) {
                AddByte(static_cast<unsigned char>(HexValue(data[p]) * 16 + HexValue(data[p + 1])));
                p += 2;
            }
            break;
        case '*':
            ignorable = true;
            // continue skips the clearing of groupStart below, so in "{\*\word" the word still
            // counts as the group's first.
            continue; // the group start stays
        case '\\':
        case '{':
        case '}':
            AddByte(s);
            break;
        case '_':
        case '~':
            if (state.destination != RtfSkip) {
                // Waiting bytes are converted first so the U+002D or U+00A0 lands after them.
                FlushBytes();
                text.push_back(s == '_' ? L'\x2D' : L'\xA0');
            }
            break;
        default:
            break;
        }
        // Any other symbol is ignored, but it still ends the group's start.
        groupStart = false;
    }
    return n;
}

void RtfReader::Finish() {
    FlushText();
    // Frames above the document belong to footnotes that were never closed. They are popped
    // without emitting anything, each taking its note entry with it. Then the document's own
    // paragraph, table and pending list are written before its blocks move to content->body.
    while (frames.size() > 1) {
        // Footnotes never closed: their content is dropped.
        EndParagraph();
        frames.pop_back();
        if (!noteStack.empty()) noteStack.pop_back();
    }
    EndParagraph();
    RtfFrame& document = Frame();
    document.CloseTable();
    document.writer.FlushList();
    if (cut) WriteDocumentCutLine(document.writer);
    content->body = std::move(document.blocks);
    document.blocks.clear();
}

bool RtfReader::TakeElements(size_t count) {
    // The test is written as a subtraction so elements + count cannot overflow; elements never
    // passes kMaxDocumentElements, because it grows only on success. Once cut is set, ReadPiece's
    // loop stops.
    if (kMaxDocumentElements - elements < count) {
        cut = true;
        return false;
    }
    elements += count;
    return true;
}

int32_t RtfReader::FontCodePage() const {
    int32_t codePage = 0;
    // A font missing from the table, or one whose charset maps to 0, falls back to docCodePage.
    auto font = fonts.find(state.font);
    if (font != fonts.end()) codePage = RtfCharsetCodePage(font->second.charset);
    return codePage == 0 ? docCodePage : codePage;
}

void RtfReader::AddByte(unsigned char b) {
    if (state.destination == RtfSkip) return;
    if (b < 0x80) {
        // An ASCII byte right after a lead byte, under the same code page, is taken as its trail
        // byte. Any other ASCII byte first converts the waiting multibyte run, so the text stays
        // in order.
        if (awaitingTrail && FontCodePage() == convCodePage) {
            // The second byte of a double-byte character may be below 0x80.
            pendingBytes.push_back(char(b));
            awaitingTrail = false;
            return;
        }
        if (!pendingBytes.empty()) FlushBytes();
        text.push_back(wchar_t(b));
        // A long run of text goes on in pieces, which join as one would.
        if (text.size() >= kRtfTextPiece) FlushText();
        return;
    }
    const int32_t codePage = FontCodePage();
    // A change of code page converts the bytes gathered under the old one. awaitingTrail toggles:
    // a lead byte sets it, and the next byte clears it even if that byte is itself in the lead
    // range. Under 936, 0xB0 0xA1 sets it, then clears it, and both bytes wait in pendingBytes.
    if (!pendingBytes.empty() && codePage != convCodePage) FlushBytes();
    convCodePage = codePage;
    awaitingTrail = !awaitingTrail && IsLeadByte(codePage, b);
    pendingBytes.push_back(char(b));
}

void RtfReader::FlushBytes() {
    if (pendingBytes.empty()) return;
    int32_t codePage = convCodePage;
    // 0, negative values and 42 convert as 1252. If the chosen page yields nothing, 1252 is tried
    // as well.
    if (codePage <= 0 || codePage == 42) codePage = 1252;
    std::wstring wide = CodePageToWide(unsigned(codePage), pendingBytes.data(), pendingBytes.size());
    if (wide.empty() && codePage != 1252) wide = CodePageToWide(1252, pendingBytes.data(), pendingBytes.size());
    text += wide;
    pendingBytes.clear();
    awaitingTrail = false;
}

void RtfReader::FlushText() {
    FlushBytes();
    if (text.empty()) return;
    std::wstring t;
    // The buffer is swapped out, so text is empty while EmitText runs.
    t.swap(text);
    EmitText(t);
}

void RtfReader::EmitText(const std::wstring& t) {
    switch (state.destination) {
    case RtfBody: {
        // Hidden text is dropped entirely; it takes no elements and no characters.
        if (state.hidden) return;
        int32_t style = state.style;
        auto font = fonts.find(state.font);
        if (font != fonts.end() && font->second.monospace) style |= StyleTeletype;
        int32_t link = -1;
        if (state.inFieldResult) {
            link = currentLink;
            // Text of a field result that has a link loses its underline bit.
            if (link >= 0) style &= ~int32_t(StyleUnderline);
        }
        // Text past what a chapter holds goes on in a new paragraph.
        for (size_t at = 0; at < t.size();) {
            // Text is cut at the room left in the paragraph. With paragraphChars 10 below
            // kOfficeChapterText and 25 characters, 10 go in. The next round ends the paragraph
            // and puts the other 15 in a new one. Frame() is fetched again after EndParagraph.
            if (Frame().paragraphChars >= kOfficeChapterText) EndParagraph();
            RtfFrame& f = Frame();
            std::vector<Span>& spans = f.paragraph.spans;
            const bool joins = !spans.empty() && spans.back().kind == SpanText && spans.back().style == style &&
                               spans.back().link == link;
            // Only a new Span costs an element; text merged into the last Span costs none. When
            // the element is refused, the rest of t is dropped.
            if (!joins && !TakeElements()) return;
            const size_t room = kOfficeChapterText - std::min(f.paragraphChars, kOfficeChapterText);
            const size_t take = std::min(t.size() - at, room);
            // When all of t fits in one go, t is passed as it is instead of a substring.
            if (take == t.size()) AppendTextSpan(spans, t, style, link);
            else AppendTextSpan(spans, t.substr(at, take), style, link);
            f.paragraphChars += take;
            at += take;
        }
        return;
    }
    case RtfFontTable:
        CollectEntries(t, fontName, [&] {
            // An entry is stored only after an \f number, and a refused element drops its name.
            // The \fcharset value may already be in fonts before the ';'.
            if (fontNumber < 0 || !TakeElements()) return;
            RtfFont& font = fonts[fontNumber];
            font.name = WithoutLeadingBlanks(fontName);
            font.monospace = IsMonospaceFont(font.name);
        });
        return;
    case RtfStyleSheet:
        CollectEntries(t, styleName, [&] {
            // Names of entries read before any \s, while sheetStyle is -1, are dropped.
            if (sheetStyle >= 0 && TakeElements()) styleNames[sheetStyle] = WithoutLeadingBlanks(styleName);
        });
        return;
    case RtfInfoTitle:
    case RtfInfoAuthor:
    case RtfInfoSubject:
    case RtfInfoKeywords:
    case RtfInfoComment: infoText += t; return;
    case RtfListText: listText += t; return;
    case RtfFieldInstruction: fieldInstruction += t; return;
    case RtfPicture:
        // Only the low byte of each character is kept as picture data.
        for (wchar_t ch : t) pictHex.push_back(char(ch & 0xFF));
        return;
    case RtfBookmarkStart: bookmarkName += t; return;
    default: return;
    }
}

void RtfReader::OnControlWord(std::string_view word, bool hasParameter, int32_t value, bool atGroupStart,
                              bool afterStar) {
    // No word is acted on inside a skipped destination, and nested groups inherit RtfSkip until
    // its '}'.
    if (state.destination == RtfSkip) return;
    if (atGroupStart || afterStar) {
        // These shape words return without changing the destination, so their group goes on in its
        // parent's destination.
        if (word == "shppict" || word == "shp" || word == "shpinst" || word == "shptxt" || word == "result") return;
        if (word == "fonttbl") {
            state.destination = RtfFontTable;
            return;
        }
        if (word == "stylesheet") {
            state.destination = RtfStyleSheet;
            return;
        }
        if (word == "info") {
            state.destination = RtfInfo;
            return;
        }
        // Within \info an unknown first word skips its group. A known one sets groupKind, so that
        // the group's '}' stores the collected text.
        if (state.destination == RtfInfo) {
            int32_t item = RtfSkip;
            if (word == "title") item = RtfInfoTitle;
            else if (word == "author") item = RtfInfoAuthor;
            else if (word == "subject") item = RtfInfoSubject;
            else if (word == "keywords") item = RtfInfoKeywords;
            else if (word == "doccomm") item = RtfInfoComment;
            state.destination = item;
            if (item != RtfSkip) {
                state.groupKind = RtfGroupInfoItem;
                infoText.clear();
            }
            return;
        }
        if (IsSkippedDestination(word)) {
            state.destination = RtfSkip;
            return;
        }
        if (OnContentDestination(word)) return;
        // An unknown \* destination is skipped. An unknown plain word at a group start falls
        // through and is read as an ordinary word.
        if (afterStar) {
            state.destination = RtfSkip;
            return;
        }
    }
    switch (state.destination) {
    case RtfFontTable:
        if (word == "f") {
            fontNumber = value;
            fontName.clear();
        } else if (word == "fcharset" && fontNumber >= 0) {
            fonts[fontNumber].charset = value;
        }
        return;
    case RtfStyleSheet:
        // \s gives the number that the entry's name is stored under when its ';' comes.
        if (word == "s") sheetStyle = value;
        return;
    case RtfPicture:
        if (word == "pngblip") pictFormat = 1;
        else if (word == "jpegblip") pictFormat = 2;
        else if (word == "picwgoal") pictWidthGoal = value;
        return;
    case RtfBody: OnBodyWord(word, hasParameter, value); return;
    default: return;
    }
}

void RtfReader::OnGroupEnd() {
    switch (state.groupKind) {
    case RtfGroupPicture: EndPicture(); return;
    case RtfGroupFieldInstruction:
        // A field instruction counts one element; when it is refused, the field gets no link.
        currentLink = TakeElements() ? content->ParseFieldInstruction(fieldInstruction) : -1;
        fieldInstruction.clear();
        return;
    case RtfGroupFootnote: EndFootnote(); return;
    // Leaving the field group ends its link for the text that follows.
    case RtfGroupField: currentLink = -1; return;
    case RtfGroupListText: {
        listOrdered = false;
        // The item is ordered when the first character that is not blank is a letter or digit:
        // "1." is ordered, a bullet is not, and an empty text is not.
        for (wchar_t ch : listText) {
            if (ch == L' ' || ch == L'\t') continue;
            listOrdered = iswalnum(wint_t(ch)) != 0;
            break;
        }
        listTextSeen = true;
        listText.clear();
        return;
    }
    case RtfGroupInfoItem: EndInfoItem(); return;
    case RtfGroupBookmark:
        // A bookmark's id goes on the current paragraph of the current frame.
        if (!bookmarkName.empty() && TakeElements()) AddAnchorId(Frame().paragraph, bookmarkName);
        bookmarkName.clear();
        return;
    default: return;
    }
}

void RtfReader::EndInfoItem() {
    // Subject and keywords both go into MetaSubjects. Title and author are overwritten, so the
    // last one read wins.
    std::wstring value = WithoutLeadingBlanks(infoText);
    infoText.clear();
    switch (state.destination) {
    case RtfInfoTitle: content->title = std::move(value); return;
    case RtfInfoAuthor: content->author = std::move(value); return;
    case RtfInfoSubject:
    case RtfInfoKeywords: AddMetadata(content->metadata, MetaSubjects, value); return;
    case RtfInfoComment: AddMetadata(content->metadata, MetaDescription, value); return;
    default: return;
    }
}
