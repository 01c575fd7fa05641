// Fuzzer for the content interpreter and the assembly of page text: the input is a page's content stream, run in
// text mode and in image mode against a fixed file whose resources hold simple, composite and Type3 fonts, forms
// (one drawing itself), a tiling pattern and images. Checks one box per text unit, each near the page; the
// sanitizers check the rest.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "pdf/file.h"
#include "pdf/text.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

std::string Stream(int n, const std::string& dict, const std::string& data)
{
    return std::to_string(n) + " 0 obj\n<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
           data + "\nendstream\nendobj\n";
}

// The fixed file: catalog 1, page 2 with its resources, fonts 3 to 6, forms 7 and 8, pattern 9, images 10 and 11.
std::string FixedFile()
{
    std::string widths = "[";
    for (int i = 0; i < 256; ++i) widths += std::to_string(250 + (i * 37) % 700) + " ";
    widths += "]";
    const std::string tounicode = "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
                                  "2 beginbfrange <0020> <007E> <0020> <8000> <80FF> <05D0> endbfrange\n"
                                  "1 beginbfchar <41> <FB01> endbfchar";
    std::string s = "%PDF-1.7\n";
    s += "1 0 obj\n<< /Type /Catalog /Pages 12 0 R >>\nendobj\n";
    s += "2 0 obj\n<< /Type /Page /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R /F4 6 0 R >> "
         "/XObject << /Fm 7 0 R /Self 8 0 R /Im 10 0 R /Grey 11 0 R >> /Pattern << /P 9 0 R >> >> >>\nendobj\n";
    s += "3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [1 /f_f_i "
         "/uni05D0 /u1F600 /fi] >> >>\nendobj\n";
    s += "4 0 obj\n<< /Type /Font /Subtype /Type0 /Encoding /Identity-V /ToUnicode 13 0 R /DescendantFonts [<< "
         "/DW 900 /W [1 [500 600] 10 300 700] >>] >>\nendobj\n";
    s += "5 0 obj\n<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 0 /Widths " + widths +
         " >>\nendobj\n";
    s += "6 0 obj\n<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /FirstChar 0 /Widths " + widths +
         " /FontDescriptor << /Ascent 700 /Descent -300 >> >>\nendobj\n";
    s += Stream(7, "/Subtype /Form /Matrix [0 1 -1 0 100 100] /Resources << /Font << /F1 3 0 R >> /XObject << /Im "
                   "10 0 R /In 8 0 R >> >>",
                "BT /F1 9 Tf 10 10 Td (form text) Tj ET q 50 0 0 50 0 0 cm /Im Do Q /In Do");
    s += Stream(8, "/Subtype /Form /Resources << /Font << /F2 4 0 R >> /XObject << /Self 8 0 R /Out 7 0 R >> >>",
                "BT /F2 12 Tf 0 0 Td <00410042> Tj ET /Self Do /Out Do");
    s += Stream(9, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                   "/Matrix [1 0 0 1 5 5] /Resources << /XObject << /Im 10 0 R >> >>",
                "q 30 0 0 30 0 0 cm /Im Do Q");
    s += Stream(10, "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", "abc");
    s += Stream(11, "/Subtype /Image /Width 1 /Height 1 /ColorSpace [/CalGray << >>] /BitsPerComponent 8", "a");
    s += "12 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 1 >>\nendobj\n";
    s += Stream(13, "", tounicode);
    s += "trailer\n<< /Root 1 0 R >>\n%%EOF\n"; // no table: the rebuild scan finds the objects
    return s;
}

struct Fixed {
    pdf::File file;
    pdf::Obj resources;
    std::unique_ptr<pdf::TextExtractor> extractor;
    bool ok = false;

    Fixed()
    {
        std::string path = "/tmp/tav-content-" + std::to_string(getpid()) + ".pdf";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        const std::string bytes = FixedFile();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::string error;
        ok = file.Open(std::wstring(path.begin(), path.end()), error, L"");
        std::remove(path.c_str());
        if (!ok) return;
        resources = file.GetResolved(file.Resolve(pdf::MakeRef(2, 0)), "Resources");
        extractor = std::make_unique<pdf::TextExtractor>(file);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixed fixed;
    if (!fixed.ok) std::abort();
    const std::string content(reinterpret_cast<const char*>(data), size);
    for (int rotate : {0, 90}) {
        pdf::PageBox box;
        box.rotate = rotate;
        pdf::WorkBudget budget;
        budget.operators = 200000; // keeps each run short; the limits themselves are what is fuzzed
        pdf::ContentInterpreter text;
        text.file = &fixed.file;
        text.pageBox = &box;
        text.budget = &budget;
        text.fontFactory = [](const pdf::Obj& ref) { return fixed.extractor->LoadFont(ref); };
        text.Run(content, fixed.resources, 0);
        Check(text.glyphs.size() <= pdf::kMaxGlyphsPerPage + size);
        Check(text.stateStack.size() <= pdf::kMaxSavedStates);
        PageText out;
        pdf::AssemblePageText(text.glyphs, out);
        Check(out.boxes.size() == 4 * out.text.size());
        // Boxes stay within the page widened by its size on every side, wherever the content puts its text.
        for (size_t i = 0; i < out.boxes.size(); ++i) {
            const double side = i % 2 ? box.DisplayHeight() : box.DisplayWidth();
            Check(out.boxes[i] >= -side && out.boxes[i] <= 2 * side);
        }

        std::vector<ImageQuad> quads;
        pdf::WorkBudget imageBudget;
        imageBudget.operators = 200000;
        pdf::ContentInterpreter images;
        images.file = &fixed.file;
        images.pageBox = &box;
        images.budget = &imageBudget;
        images.imageQuads = &quads;
        images.Run(content, fixed.resources, 0);
        Check(quads.size() <= pdf::kMaxImagePlacements);
        Check(images.glyphs.empty());
    }
    return 0;
}
