// The text layer of a PDF page: a content-stream interpreter that follows the graphics and text state without
// drawing, the page's text with one box per UTF-16 unit, and the placements of its raster images.
// Builds without Windows headers (the fuzzers build it natively).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "paged/pagedata.h"
#include "pdf/font.h"
#include "pdf/object.h"

namespace pdf {

class File;

// Limits of one page call: a page that reaches one ends with what was found.
constexpr size_t kMaxGlyphsPerPage = 500000;  // tested once per shown string
constexpr size_t kMaxImagePlacements = 2000;
constexpr size_t kMaxSavedStates = 64;
constexpr size_t kMaxOperands = 64;
constexpr int kMaxFormDepth = 12;
constexpr uint64_t kMaxOperatorsPerPage = 10000000;
constexpr uint64_t kMaxDecodedBytesPerPage = 256ull << 20; // contents, forms and patterns together
constexpr uint64_t kMaxFormRunsPerPage = 100000;           // forms and patterns drawn, nested ones included

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // The product m x n: first m, then n.
    static Matrix Concat(const Matrix& m, const Matrix& n)
    {
        Matrix r;
        r.a = m.a * n.a + m.b * n.c;
        r.b = m.a * n.b + m.b * n.d;
        r.c = m.c * n.a + m.d * n.c;
        r.d = m.c * n.b + m.d * n.d;
        r.e = m.e * n.a + m.f * n.c + n.e;
        r.f = m.e * n.b + m.f * n.d + n.f;
        return r;
    }
    void Apply(double x, double y, double& outX, double& outY) const
    {
        outX = x * a + y * c + e;
        outY = x * b + y * d + f;
    }
};

// The visible box of a page in default user space and its rotation (0, 90, 180, 270).
struct PageBox {
    double x0 = 0, y0 = 0, x1 = 612, y1 = 792;
    int rotate = 0;
    // A point of default user space in displayed-page points (origin top-left, y down).
    void ToDisplay(double x, double y, double& outX, double& outY) const;
    double DisplayWidth() const { return rotate == 90 || rotate == 270 ? y1 - y0 : x1 - x0; }
    double DisplayHeight() const { return rotate == 90 || rotate == 270 ? x1 - x0 : y1 - y0; }
};

// One page in document order: its dictionary (with inherited /Resources) and its box.
struct PdfPage {
    Obj pageDict;
    PageBox box;
};

struct GraphicsState {
    Matrix ctm;
    double charSpacing = 0;
    double wordSpacing = 0;
    double horizontalScale = 1;
    double leading = 0;
    double rise = 0;
    double fontSize = 0;
    std::shared_ptr<Font> font;
};

struct TextGlyph {
    std::wstring text;
    float left = 0, top = 0, right = 0, bottom = 0;
    float startX = 0, startY = 0, endX = 0, endY = 0;
    float size = 0;
};

using FontFactory = std::function<std::shared_ptr<Font>(const Obj&)>;

// What one page call may still spend, and the decoded forms and patterns it has already read.
struct WorkBudget {
    uint64_t operators = kMaxOperatorsPerPage;
    uint64_t decodedBytes = kMaxDecodedBytesPerPage;
    uint64_t formRuns = kMaxFormRunsPerPage;
    bool exhausted = false;
    // Decoded bytes of form and pattern streams by the identity of their dictionary storage (null: unreadable),
    // each with that storage, so that the identity cannot be reused while the call runs.
    std::unordered_map<const void*, std::pair<std::shared_ptr<const void>, std::shared_ptr<const std::string>>>
        streams;
};

// Reads, decrypts and decodes a stream within the budget (at most 64 MiB, at most what is left). False when the
// stream cannot be read or decoded; `out` then holds what the decoder produced.
bool ReadStreamData(File& file, const Obj& stream, std::string& out, WorkBudget& budget);

class ContentInterpreter {
public:
    std::vector<TextGlyph> glyphs;
    std::vector<ImageQuad>* imageQuads = nullptr; // image mode when set
    File* file = nullptr;
    const PageBox* pageBox = nullptr;
    FontFactory fontFactory;
    GraphicsState state;
    std::vector<GraphicsState> stateStack;
    Matrix textMatrix;
    Matrix lineMatrix;
    std::vector<const void*> formStack;
    WorkBudget* budget = nullptr; // required

    void Run(const std::string& bytes, const Obj& resources, int depth);

private:
    void ShowString(const std::string& bytes);
    void DoXObject(const Obj& name, const Obj& resources, int depth);
    void RunPattern(const Obj& name, const Obj& resources, int depth);
    void RunForm(const Obj& form, const Obj& resources, int depth, bool pattern);
    void AddImageQuad(const Obj& image);
    void MoveText(double tx, double ty);
    void NextLine();

    std::vector<std::vector<Obj>> operandStacks; // by depth
};

// Text of a page from its glyphs: lines in content order, glyphs sorted along each line, spaces between words,
// line feeds between lines, right-to-left lines reversed. One box per UTF-16 unit.
void AssemblePageText(const std::vector<TextGlyph>& glyphs, PageText& out);
// Ligatures and presentation forms (U+FB00 to U+FEFF) replaced by their plain letters; U+FEFF dropped.
std::wstring NormalizePresentationForms(const std::wstring& text);

// The decoded content of a page (/Contents parts joined by line feeds), within the budget.
std::string ReadPageContents(File& file, const PdfPage& page, WorkBudget& budget);
inline std::string ReadPageContents(File& file, const PdfPage& page)
{
    WorkBudget budget;
    return ReadPageContents(file, page, budget);
}

// Text and image placements of the pages of one document; fonts are built once and cached.
class TextExtractor {
public:
    explicit TextExtractor(File& f) : file(f) {}

    File& file;
    // Fonts by the identity of their dictionary storage (stable while the file's object cache lives).
    std::map<const void*, std::shared_ptr<Font>> fontCache;

    std::shared_ptr<Font> LoadFont(const Obj& fontRef);
    void ExtractPageText(const PdfPage& page, const PageBox& box, PageText& out);
    void CollectImageQuads(const PdfPage& page, const PageBox& box, std::vector<ImageQuad>& out);

private:
    void BuildFont(const Obj& dict, Font& font);
    // Runs a page's content through `ci` (set up for text or images) within a fresh work budget.
    void RunPage(const PdfPage& page, const PageBox& box, ContentInterpreter& ci);
    static constexpr size_t kKeptGlyphCapacity = 65536;
    std::vector<TextGlyph> glyphScratch_; // kept between pages up to kKeptGlyphCapacity
    // The storage behind the cache's keys, held so that no key can stand for another dictionary later.
    std::vector<std::shared_ptr<std::vector<DictEntry>>> pinned_;
};

} // namespace pdf
