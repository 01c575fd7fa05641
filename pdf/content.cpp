// The content-stream interpreter: graphics and text state, shown strings, forms, tiling patterns and image
// placements. Nothing is drawn; the page's glyphs (text mode) or image placements (image mode) are collected.
#include <algorithm>
#include <cmath>

#include "pdf/file.h"
#include "pdf/filters.h"
#include "pdf/text.h"

namespace pdf {

namespace {

// Starts from a default Matrix and sets only the translation entries; text advances and TJ offsets
// are built from it and concatenated in front of the text matrix.
Matrix Translation(double tx, double ty)
{
    Matrix m;
    m.e = tx;
    m.f = ty;
    return m;
}

// Takes the six entries in the order a, b, c, d, e, f, and a non-number reads as 0. The caller
// must supply six elements: cm and Tm check for six operands, and ReadMatrix checks the array
// count.
Matrix MatrixOf(const Obj* six)
{
    Matrix m;
    m.a = RealOr(six[0], 0);
    m.b = RealOr(six[1], 0);
    m.c = RealOr(six[2], 0);
    m.d = RealOr(six[3], 0);
    m.e = RealOr(six[4], 0);
    m.f = RealOr(six[5], 0);
    return m;
}

// /Matrix of a form or pattern when it is an array of at least six elements.
bool ReadMatrix(File& file, const Obj& dict, Matrix& out)
{
    // Each element is resolved on its own because an array entry may be an indirect reference
    // rather than a number.
    Obj m = file.GetResolved(dict, "Matrix");
    if (m.Count() < 6) return false;
    Obj six[6];
    for (size_t i = 0; i < 6; ++i) six[i] = file.Resolve(m.At(i));
    out = MatrixOf(six);
    return true;
}

// An EI counts as the end of inline image data only when the byte after it is whitespace or a
// delimiter, so that the letters EI inside binary data followed by other bytes are passed over.
bool IsInlineImageEndFollower(uint8_t c) { return IsWhitespace(c) || IsDelimiter(c); }

// The range a displayed position of a glyph is kept in: the page widened by its own size on every side, a side
// counted at most a million points (the largest page the view lays out). Text placed far off the page keeps its
// place in the text, and whoever scales its boxes to pixels stays well inside the int range.
struct GlyphBounds {
    double lowX, highX, lowY, highY;

    explicit GlyphBounds(const PageBox& box)
    {
        const double w = Side(box.DisplayWidth()), h = Side(box.DisplayHeight());
        lowX = -w;
        highX = 2 * w;
        lowY = -h;
        highY = 2 * h;
    }
    // Not-a-number and anything below 1 become 1, and anything above a million becomes a million.
    // For example, a 612 by 792 page gives an X range of -612 to 1224 and a Y range of -792 to
    // 1584.
    static double Side(double v) { return !(v >= 1) ? 1 : v > 1e6 ? 1e6 : v; }
    // Not-a-number goes to the low end.
    static float Within(double v, double low, double high)
    {
        return static_cast<float>(!(v >= low) ? low : v > high ? high : v);
    }
    float X(double v) const { return Within(v, lowX, highX); }
    float Y(double v) const { return Within(v, lowY, highY); }
    // A size lies between 0 and three times the wider of the two spans. On the 612 by 792 page the
    // spans are 1836 and 2376, so sizes stop at 7128.
    float Size(double v) const { return Within(v, 0, 3 * std::max(highX - lowX, highY - lowY)); }
};

} // namespace

// Maps a point in default page space to display coordinates, with Y growing downward. Any rotate
// value other than 90, 180 or 270 is treated as 0. With x0 = 0 and y1 = 792, the point (100, 700)
// becomes (100, 92).
void PageBox::ToDisplay(double x, double y, double& outX, double& outY) const
{
    switch (rotate) {
    case 90:
        outX = y - y0;
        outY = x - x0;
        break;
    case 180:
        outX = x1 - x;
        outY = y - y0;
        break;
    case 270:
        outX = y1 - y;
        outY = x1 - x;
        break;
    default:
        outX = x - x0;
        outY = y1 - y;
        break;
    }
}

// Reads the raw bytes, decrypts them, then decodes them with a cap of the smaller of kStreamCap
// and the decoded bytes the page has left. The result reports only whether decoding succeeded, so
// the data may be cut short even when it returns true. A failed raw read returns before the budget
// is touched.
bool ReadStreamData(File& file, const Obj& stream, std::string& out, WorkBudget& budget)
{
    out.clear();
    if (budget.decodedBytes == 0) {
        budget.exhausted = true;
        return false;
    }
    if (!file.ReadRawStream(stream, out)) return false;
    file.DecryptStreamData(stream, out);
    const uint64_t cap = std::min<uint64_t>(kStreamCap, budget.decodedBytes);
    bool ok = stream.DecodeStream(&file, out, static_cast<size_t>(cap));
    // Reaching the budget exactly also ends the page. With 1000 bytes left, a 400-byte stream
    // leaves 600; a following 700-byte stream is cut to 600, leaving 0 and setting exhausted.
    if (out.size() >= budget.decodedBytes) {
        // The page has decoded all it may: keep what fits and end the page there.
        out.resize(static_cast<size_t>(budget.decodedBytes));
        budget.decodedBytes = 0;
        budget.exhausted = true;
    } else {
        budget.decodedBytes -= out.size();
    }
    return ok;
}

// Contents may be a single stream or an array of streams; anything else gives an empty string.
// Parts that fail to decode are dropped whole. Each kept part is followed by a newline so that
// tokens at the end of one part and the start of the next cannot merge.
std::string ReadPageContents(File& file, const PdfPage& page, WorkBudget& budget)
{
    std::string result;
    Obj contents = file.GetResolved(page.pageDict, "Contents");
    if (contents.type == kStream) {
        ReadStreamData(file, contents, result, budget);
        return result;
    }
    if (contents.type != kArray) return result;
    std::string part;
    for (size_t i = 0; i < contents.Count() && !budget.exhausted; ++i) {
        if (budget.operators == 0) {
            budget.exhausted = true;
            break;
        }
        --budget.operators; // a part costs like an operator, so that a huge array of parts ends too
        Obj s = file.Resolve(contents.At(i));
        if (s.type != kStream) continue;
        if (ReadStreamData(file, s, part, budget)) {
            result += part;
            result.push_back('\n');
        }
    }
    return result;
}

// The translation is applied in front of the line matrix, and the text matrix restarts at the new
// line start. Any advance made by shown strings on the old line is discarded.
void ContentInterpreter::MoveText(double tx, double ty)
{
    lineMatrix = Matrix::Concat(Translation(tx, ty), lineMatrix);
    textMatrix = lineMatrix;
}

// Moves down by the leading. TD stores the negative of its ty as the leading, so a later T*
// repeats the same vertical step.
void ContentInterpreter::NextLine() { MoveText(0, -state.leading); }

// Non-keyword objects pile up as operands. Each keyword costs one operator from the budget and
// clears the operands, whether it is recognized or not. Keywords are sorted by length first so
// that each comparison only runs among names of the same size.
void ContentInterpreter::Run(const std::string& bytes, const Obj& resources, int depth)
{
    Lexer lexer(bytes.data(), bytes.size(), file);
    const Obj fonts = file->GetResolved(resources, "Font");
    // One operand stack per nesting level, kept between runs: a form drawn a million times allocates none.
    // Sized once for every level, so that the stacks never move while an outer level holds its operands.
    if (depth < 0 || depth > kMaxFormDepth) return;
    if (operandStacks.size() < static_cast<size_t>(kMaxFormDepth) + 1) operandStacks.resize(kMaxFormDepth + 1);
    std::vector<Obj>& ops = operandStacks[static_cast<size_t>(depth)];
    ops.clear();
    Obj o;
    // A missing or non-numeric operand reads as 0, so Td with no operands moves nowhere.
    auto num = [&ops](size_t i) { return i < ops.size() ? RealOr(ops[i], 0) : 0.0; };
    while (!budget->exhausted && lexer.ReadObject(o, false)) {
        if (o.type != kKeyword) {
            // Operands past the cap are dropped, and the next keyword runs with only those that
            // were kept.
            if (ops.size() < kMaxOperands) ops.push_back(std::move(o));
            continue;
        }
        if (budget->operators == 0) {
            budget->exhausted = true;
            break;
        }
        --budget->operators;
        const std::string& k = o.text;
        const size_t n = ops.size();
        switch (k.size()) {
        case 1:
            if (k[0] == 'q') {
                // A q past the limit saves nothing, so the Q that matches it pops the state saved
                // by an enclosing q instead.
                if (stateStack.size() < kMaxSavedStates) stateStack.push_back(state);
            } else if (k[0] == 'Q') {
                if (!stateStack.empty()) {
                    state = std::move(stateStack.back());
                    stateStack.pop_back();
                }
            } else if (k[0] == '\'') {
                NextLine();
                if (n > 0 && ops.back().type == kString) ShowString(ops.back().text);
            } else if (k[0] == '"') {
                // The " operator takes word spacing, then character spacing, then the string; the
                // spacings change only when all three operands are present.
                if (n > 2) {
                    state.wordSpacing = num(0);
                    state.charSpacing = num(1);
                }
                NextLine();
                if (n > 0 && ops.back().type == kString) ShowString(ops.back().text);
            }
            break;
        case 2:
            if (k == "cm") {
                // The new matrix goes in front of the current one, so it acts in the space that cm
                // sets up.
                if (n >= 6) state.ctm = Matrix::Concat(MatrixOf(ops.data()), state.ctm);
            } else if (k == "BT") {
                // Only the matrices reset; font, size, spacing and leading live in the graphics
                // state and carry across BT.
                textMatrix = lineMatrix = Matrix();
            } else if (k == "Tc") {
                state.charSpacing = num(0);
            } else if (k == "Tw") {
                state.wordSpacing = num(0);
            } else if (k == "TL") {
                state.leading = num(0);
            } else if (k == "Ts") {
                state.rise = num(0);
            } else if (k == "Tz") {
                // Tz is a percentage, so 100 becomes a factor of 1.
                state.horizontalScale = num(0) / 100;
            } else if (k == "Tf") {
                if (n >= 2) {
                    state.fontSize = num(1);
                    // The size changes even when the name is missing from the Font dictionary or
                    // no factory is set. The factory receives the dictionary entry as it stands,
                    // which may be unresolved.
                    if (ops[0].type == kName && fontFactory) state.font = fontFactory(fonts.Get(ops[0].text));
                }
            } else if (k == "Td") {
                MoveText(num(0), num(1));
            } else if (k == "TD") {
                state.leading = -num(1);
                MoveText(num(0), num(1));
            } else if (k == "Tm") {
                // Tm replaces both matrices outright rather than concatenating.
                if (n >= 6) textMatrix = lineMatrix = MatrixOf(ops.data());
            } else if (k == "T*") {
                NextLine();
            } else if (k == "Tj") {
                if (n > 0 && ops.back().type == kString) ShowString(ops.back().text);
            } else if (k == "TJ") {
                if (n > 0 && ops.back().type == kArray) {
                    const Obj arr = ops.back();
                    for (size_t i = 0; i < arr.Count(); ++i) {
                        const Obj& e = arr.At(i);
                        if (e.type == kString) {
                            ShowString(e.text);
                        } else if (e.IsNumber() && state.font) {
                            // TJ numbers are thousandths of a text-space unit. Horizontally they
                            // are subtracted: -250 at size 12 with a scale of 1 moves right by 3.
                            // Vertically they are added. Without a font, numbers are ignored.
                            const double v = RealOr(e, 0) / 1000;
                            if (state.font->vertical)
                                textMatrix = Matrix::Concat(Translation(0, v * state.fontSize), textMatrix);
                            else
                                textMatrix = Matrix::Concat(
                                    Translation(-v * state.fontSize * state.horizontalScale, 0), textMatrix);
                        }
                    }
                }
            } else if (k == "Do") {
                // Checking depth here keeps the nested run at depth + 1 within the operand stacks.
                if (n > 0 && ops[0].type == kName && depth < kMaxFormDepth) DoXObject(ops[0], resources, depth);
            } else if (k == "BI") {
                // Skip the image dictionary up to ID, then the data up to a free-standing EI.
                Obj skip;
                bool id = false;
                while (lexer.ReadObject(skip, false)) {
                    if (skip.type == kKeyword && skip.text == "ID") {
                        id = true;
                        break;
                    }
                }
                // Without an ID the lexer has consumed the rest of the stream, so the loop ends
                // after this keyword.
                if (!id) break;
                const uint8_t* end = lexer.end;
                // One byte after ID is skipped, which is the whitespace that separates ID from the
                // data.
                const uint8_t* p = lexer.pos < end ? lexer.pos + 1 : end;
                const uint8_t* resume = end;
                // Looks for an EI with whitespace before it and, unless it ends the buffer, a
                // whitespace or delimiter after it. If none is found, everything left in the
                // stream is skipped.
                for (; p + 1 < end; ++p) {
                    if (p[0] != 'E' || p[1] != 'I') continue;
                    if (p == lexer.begin || !IsWhitespace(p[-1])) continue;
                    if (p + 2 < end && !IsInlineImageEndFollower(p[2])) continue;
                    resume = p + 2;
                    break;
                }
                lexer.pos = resume < end ? resume : end;
            }
            break;
        case 3:
            if (k == "scn") {
                // Only in image mode: a pattern name given to scn runs its tiling pattern like a
                // form, so images inside patterns are collected.
                if (imageQuads && n > 0 && ops.back().type == kName && depth < kMaxFormDepth)
                    RunPattern(ops.back(), resources, depth);
            }
            break;
        default:
            break;
        }
        ops.clear();
    }
}

void ContentInterpreter::ShowString(const std::string& bytes)
{
    // In these cases nothing is recorded and the text matrix does not advance either.
    if (!state.font || imageQuads || glyphs.size() > kMaxGlyphsPerPage) return;
    const Font& font = *state.font;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t remaining = bytes.size();
    const double fs = state.fontSize, th = state.horizontalScale, rise = state.rise;
    // The text rendering matrix of a code is [fs*th 0 0 fs 0 rise] x T(advance) x textMatrix x ctm; only the
    // advance changes within a string, so a point of the glyph maps through textMatrix x ctm once it is moved.
    const Matrix m = Matrix::Concat(textMatrix, state.ctm);
    double advX = 0, advY = 0;
    const GlyphBounds bounds(*pageBox);
    auto map = [&](double x, double y, double& dx, double& dy) {
        double ux, uy;
        m.Apply(x * fs * th + advX, y * fs + rise + advY, ux, uy);
        pageBox->ToDisplay(ux, uy, dx, dy);
    };
    while (remaining > 0) {
        uint32_t code = 0;
        const size_t len = font.NextCode(p, remaining, code);
        p += len;
        remaining -= len;
        const double w0 = font.Width(code);
        std::wstring text = font.Text(code);
        if (!text.empty()) {
            // A vertical font gives a box of zero width. The box is the smallest display rectangle
            // holding all four glyph corners, which spans descent to ascent, so a rotated glyph
            // gets an axis-aligned box around it.
            const double t = font.vertical ? 0 : w0;
            const double xs[4] = {0, t, 0, t};
            const double ys[4] = {font.descent, font.descent, font.ascent, font.ascent};
            double left = 0, top = 0, right = 0, bottom = 0;
            for (int i = 0; i < 4; ++i) {
                double dx, dy;
                map(xs[i], ys[i], dx, dy);
                if (i == 0 || dx < left) left = dx;
                if (i == 0 || dx > right) right = dx;
                if (i == 0 || dy < top) top = dy;
                if (i == 0 || dy > bottom) bottom = dy;
            }
            double sx, sy, ex, ey, ux, uy;
            map(0, 0, sx, sy);
            // The end point is at least 0.01 units out, so a zero-width glyph still has a
            // direction.
            map(std::max(t, 0.01), 0, ex, ey);
            map(0, 1, ux, uy);
            // The size is the display length of one unit up in glyph space, which is the effective
            // font size. A 12-point font with identity matrices gives 12, and glyphs of 0.1 or
            // less are dropped.
            const double size = std::sqrt((ux - sx) * (ux - sx) + (uy - sy) * (uy - sy));
            if (size > 0.1) {
                TextGlyph& g = glyphs.emplace_back();
                g.text = NormalizePresentationForms(text);
                g.left = bounds.X(left);
                g.top = bounds.Y(top);
                g.right = bounds.X(right);
                g.bottom = bounds.Y(bottom);
                g.startX = bounds.X(sx);
                g.startY = bounds.Y(sy);
                g.endX = bounds.X(ex);
                g.endY = bounds.Y(ey);
                g.size = bounds.Size(size);
            }
        }
        // Word spacing applies only to a single-byte code 32.
        const double tw = (len == 1 && code == 32) ? state.wordSpacing : 0;
        // With a width of 0.5, size 10 and character spacing 1, the advance is 6; horizontally it
        // is multiplied by the scale, and vertically it moves down.
        const double advance = w0 * fs + state.charSpacing + tw;
        if (font.vertical)
            advY -= advance;
        else
            advX += advance * th;
    }
    // The advance of the whole string is applied to the text matrix once; the line matrix keeps
    // the line start.
    textMatrix = Matrix::Concat(Translation(advX, advY), textMatrix);
}

void ContentInterpreter::DoXObject(const Obj& name, const Obj& resources, int depth)
{
    const Obj xobjects = file->GetResolved(resources, "XObject");
    const Obj x = file->Resolve(xobjects.Get(name.text));
    // Only streams are handled; images are recorded in image mode only, while forms run in both
    // modes.
    if (x.type != kStream) return;
    const Obj subtype = file->GetResolved(x, "Subtype");
    if (subtype.IsName("Image")) {
        if (imageQuads) AddImageQuad(x);
    } else if (subtype.IsName("Form")) {
        RunForm(x, resources, depth, false);
    }
}

void ContentInterpreter::RunPattern(const Obj& name, const Obj& resources, int depth)
{
    const Obj patterns = file->GetResolved(resources, "Pattern");
    const Obj p = file->Resolve(patterns.Get(name.text));
    // Only stream patterns of type 1, which are tiling patterns, are run; any other pattern is
    // ignored.
    if (p.type != kStream || NumberOr(file->GetResolved(p, "PatternType"), 0) != 1) return;
    RunForm(p, resources, depth, true);
}

void ContentInterpreter::RunForm(const Obj& form, const Obj& resources, int depth, bool pattern)
{
    // Forms are identified by their dictionary pointer, and a form already on the stack is not
    // entered again, which ends recursion.
    const void* id = form.dict.get();
    if (std::find(formStack.begin(), formStack.end(), id) != formStack.end()) return;
    // Each form or pattern is read and decoded once per page call, however often it is drawn.
    std::shared_ptr<const std::string> data;
    auto cached = budget->streams.find(id);
    if (cached != budget->streams.end()) {
        data = cached->second.second;
    } else {
        auto bytes = std::make_shared<std::string>();
        if (!ReadStreamData(*file, form, *bytes, *budget)) bytes->clear(), bytes.reset();
        // The cache entry keeps the dictionary alive so that its address cannot be reused by
        // another object during the page. A failed read is cached as null, so it is not tried
        // again.
        budget->streams.emplace(id, std::make_pair(std::shared_ptr<const void>(form.dict), bytes));
        data = bytes;
    }
    if (!data) return;
    // The limit is checked after the cache lookup, so a cached form still costs one run.
    if (budget->formRuns == 0) {
        // Forms that draw each other many times over grow the work geometrically: the page ends here.
        budget->exhausted = true;
        return;
    }
    --budget->formRuns;
    formStack.push_back(id);
    // Saving the state, both text matrices and the saved-state depth keeps the form's unbalanced
    // q, its matrices and its font from leaking into the caller.
    const GraphicsState saved = state;
    const Matrix savedText = textMatrix, savedLine = lineMatrix;
    const size_t savedDepth = stateStack.size();
    Matrix m;
    if (pattern) {
        // A pattern matrix maps into default page space, so it replaces the current matrix instead
        // of being concatenated with it.
        state.ctm = Matrix();
        if (ReadMatrix(*file, form, m)) state.ctm = m;
    } else if (ReadMatrix(*file, form, m)) {
        state.ctm = Matrix::Concat(m, state.ctm);
    }
    const Obj own = file->GetResolved(form, "Resources");
    // A form without its own Resources dictionary uses the caller's.
    Run(*data, own.IsDictionary() ? own : resources, depth + 1);
    if (stateStack.size() > savedDepth) stateStack.resize(savedDepth);
    state = saved;
    textMatrix = savedText;
    lineMatrix = savedLine;
    formStack.pop_back();
}

// Maps the unit square of image space through the current matrix and stores the corners as
// fractions of the display size. Stencil masks, 1-bit images, images under 12 units in either
// display extent, and grey images covering more than 60 percent of the page are skipped.
void ContentInterpreter::AddImageQuad(const Obj& image)
{
    if (imageQuads->size() >= kMaxImagePlacements) return;
    const Obj mask = file->GetResolved(image, "ImageMask");
    if (mask.type == kBool && mask.boolValue) return;
    if (NumberOr(file->GetResolved(image, "BitsPerComponent"), 0) == 1) return;
    Obj cs = file->GetResolved(image, "ColorSpace");
    // For an array colour space the family name is its first element.
    if (cs.type == kArray) cs = file->Resolve(cs.At(0));
    const bool grey = cs.IsName("DeviceGray") || cs.IsName("CalGray") || cs.IsName("G");
    const double w = pageBox->DisplayWidth(), h = pageBox->DisplayHeight();
    const double ux[4] = {0, 1, 1, 0}, uy[4] = {0, 0, 1, 1};
    ImageQuad q;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        double px, py, dx, dy;
        state.ctm.Apply(ux[i], uy[i], px, py);
        pageBox->ToDisplay(px, py, dx, dy);
        q.x[i] = static_cast<float>(w > 0 ? dx / w : 0);
        q.y[i] = static_cast<float>(h > 0 ? dy / h : 0);
        if (i == 0 || dx < minX) minX = dx;
        if (i == 0 || dx > maxX) maxX = dx;
        if (i == 0 || dy < minY) minY = dy;
        if (i == 0 || dy > maxY) maxY = dy;
    }
    // Written with negation so that not-a-number extents are rejected as well.
    if (!(maxX - minX >= 12) || !(maxY - minY >= 12)) return;
    if (grey && (maxX - minX) * (maxY - minY) > 0.6 * w * h) return;
    imageQuads->push_back(q);
}

void TextExtractor::RunPage(const PdfPage& page, const PageBox& box, ContentInterpreter& ci)
{
    // Each page gets a new budget, shared by reading the contents, decoding the forms and
    // interpreting operators, and it also holds the form cache for this page only.
    WorkBudget budget;
    const std::string contents = ReadPageContents(file, page, budget);
    ci.file = &file;
    ci.pageBox = &box;
    ci.budget = &budget;
    ci.Run(contents, file.GetResolved(page.pageDict, "Resources"), 0);
}

void TextExtractor::ExtractPageText(const PdfPage& page, const PageBox& box, PageText& out)
{
    out.text.clear();
    out.boxes.clear();
    ContentInterpreter ci;
    // Only text mode sets a font factory, so in image mode Tf never sets a font.
    ci.fontFactory = [this](const Obj& ref) { return LoadFont(ref); };
    // The glyph buffer of the last page is used again: fresh memory for every page costs more than the page.
    ci.glyphs.swap(glyphScratch_);
    ci.glyphs.clear();
    RunPage(page, box, ci);
    AssemblePageText(ci.glyphs, out);
    ci.glyphs.clear();
    // A buffer that grew past the kept capacity is freed with the interpreter instead of being
    // reused.
    if (ci.glyphs.capacity() <= kKeptGlyphCapacity) glyphScratch_.swap(ci.glyphs);
}

void TextExtractor::CollectImageQuads(const PdfPage& page, const PageBox& box, std::vector<ImageQuad>& out)
{
    out.clear();
    ContentInterpreter ci;
    // Setting the output vector is what puts the interpreter in image mode: shown strings are
    // skipped and image placements are collected.
    ci.imageQuads = &out;
    RunPage(page, box, ci);
}

} // namespace pdf
