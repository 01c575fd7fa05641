// Printing of the open document: the print dialog, the printable rectangle and the page ranges.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// The host's margins from the paper edges in tenths of a millimetre (the host measures them in
// MM_LOMETRIC units). Values outside [0, kMaxMargin] make all four the default.
constexpr int kDefaultMargin = 127; // half an inch
constexpr int kMaxMargin = 762;     // three inches
struct PrintMargins {
    int left = kDefaultMargin, top = kDefaultMargin, right = kDefaultMargin, bottom = kDefaultMargin;
};
PrintMargins MarginsFromHost(const RECT* host);

struct PageRange {
    int from = 0, to = 0; // 1-based page numbers, both inclusive
};
struct PrintRanges {
    bool useRanges = false; // false: all pages
    std::vector<PageRange> ranges;
};

// The printer DC (deleted with the record) and its printable rectangle in device pixels, in the
// coordinates of the DC, whose origin is the corner of the printable area.
struct PrintGeometry {
    HDC hdc = nullptr;
    int left = 0, top = 0, right = 0, bottom = 0;
    int dpiX = 96, dpiY = 96;

    PrintGeometry() = default;
    PrintGeometry(const PrintGeometry&) = delete;
    PrintGeometry& operator=(const PrintGeometry&) = delete;
    ~PrintGeometry();
    // StartDocW with the file name of path; true for a positive job id.
    bool StartDocument(const std::wstring& path);
    // Abandons the print job after a failed page or end; always 1 (the export's error).
    int Abort();
};

// 0 a printer DC was obtained; 1 cancelled or failed; 2 no DC.
int ShowPrintDialog(HWND owner, int pageCount, int preselected, PrintRanges& out, HDC& dc);
// Takes the DC into g (also when false: a null DC, or a printer whose printable area is empty,
// on which nothing can be laid out or placed).
bool GetPrintGeometry(PrintGeometry& g, HDC dc, const PrintMargins& margins);
