// A PDF of three pages (612 x 792 points) with a three-level outline: "Chapter" (no target, open)
// holds "A" and "B" (open) on page 1 at 100 and 400 points from the top; "B" holds "C" at 700 points;
// "End" goes to page 3. With a user password the file is encrypted by qpdf (40-bit RC4 is enough here).
#pragma once
#include <string>

#include "tests/pdf/pdf_test_util.h"

namespace chrometest {

inline std::string OutlinedPdf() {
    pdftest::PdfWriter w;
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /PageMode /UseOutlines >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    for (int page : {3, 4, 5})
        w.Object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    w.Object(10, "<< /Type /Outlines /First 11 0 R /Last 14 0 R /Count 5 >>");
    w.Object(11, "<< /Title (Chapter) /Parent 10 0 R /Next 14 0 R /First 12 0 R /Last 13 0 R /Count 3 >>");
    w.Object(12, "<< /Title (A) /Parent 11 0 R /Next 13 0 R /Dest [3 0 R /XYZ 0 692 null] >>");
    w.Object(13, "<< /Title (B) /Parent 11 0 R /Prev 12 0 R /First 15 0 R /Last 15 0 R /Count 1 "
                 "/Dest [3 0 R /XYZ 0 392 null] >>");
    w.Object(15, "<< /Title (C) /Parent 13 0 R /Dest [3 0 R /XYZ 0 92 null] >>");
    w.Object(14, "<< /Title (End) /Parent 10 0 R /Prev 11 0 R /Dest [5 0 R /Fit] >>");
    w.ClassicXref("/Size 16 /Root 1 0 R");
    return w.data;
}

} // namespace chrometest
