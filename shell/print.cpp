// Printing: the system print dialog, the printable rectangle inside the host's margins, paged
// documents printed on a thread of their own (one fitted bitmap per page) while the UI thread pumps
// messages, and books laid out again for the paper and printed chapter by chapter.
#include "shell/print.h"

#include <objbase.h> // before commdlg.h, which declares PrintDlgExW only for COM-aware code

#include <commdlg.h>

#include <algorithm>
#include <memory>

#include "book/bookview.h"
#include "book/canvas.h"
#include "book/layout.h"
#include "book/model.h"
#include "comic/comicdoc.h"
#include "paged/bitmaps.h"
#include "paged/document.h"
#include "pdf/pdfrender.h"
#include "shell/search.h"
#include "shell/viewer.h"

namespace {

// The longest side of the bitmap rendered for one printed page; a larger destination is stretched
// from a bitmap scaled down to this size.
constexpr int kMaxPageBitmapSide = 3000;
// QS_ALLINPUT with QS_TOUCH (0x0800) and QS_POINTER (0x1000), which Windows 7 refuses; then QS_ALLINPUT.
constexpr DWORD kWakeMask = QS_ALLINPUT | 0x0800 | 0x1000; // 0x1CFF
constexpr DWORD kOlderWakeMask = QS_ALLINPUT;              // 0x04FF

// Everything the page-printing thread needs, copied before it starts; owned by Viewer::Print.
struct PrintJob {
    // PrintPages clears dc once its geometry owns the DC; if it is still set when the thread ends,
    // nothing took it and the thread deletes it.
    HDC dc = nullptr;
    PrintMargins margins;
    PrintRanges ranges;
    std::wstring path;
    std::wstring password;
    FileKind kind = KindNone;
    std::vector<PageSize> pageSizes;
    // Starts as failure (1) and becomes PrintPages' result, 0 on success, only when a renderer
    // could be made.
    int result = 1;

    PrintJob() = default;
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;
    ~PrintJob() {
        // The password is wiped before its buffer is freed.
        if (!password.empty()) SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
    }
};

// Page numbers are 1-based; without ranges every page is wanted. Example: ranges 2-3 and 7-7
// accept pages 2, 3 and 7 only.
bool InRanges(const PrintRanges& ranges, int pageNumber) {
    if (!ranges.useRanges) return true;
    for (const PageRange& r : ranges.ranges)
        if (pageNumber >= r.from && pageNumber <= r.to) return true;
    return false;
}

// Prints the pages of a paged document with a renderer of this thread's own.
int PrintPages(PrintJob& job, Renderer& renderer) {
    PrintGeometry g;
    const bool ready = GetPrintGeometry(g, job.dc, job.margins) && g.StartDocument(job.path);
    job.dc = nullptr; // the geometry owns the DC now and deletes it
    if (!ready) return 1;
    const int W = g.right - g.left, H = g.bottom - g.top;
    for (size_t i = 0; i < job.pageSizes.size(); ++i) {
        const float w = job.pageSizes[i].width, h = job.pageSizes[i].height;
        if (!(w > 0) || !(h > 0)) continue;
        if (!InRanges(job.ranges, static_cast<int>(i) + 1)) continue;
        // Each page is fitted into the printable area. Example: a 612 x 792 page in a 4800 x 6400
        // area gives scale min(7.84, 8.08) = 7.84, so 4800 x 6211 device pixels, and k = 3000 /
        // 6211 renders a bitmap of about 2318 x 3000.
        const double scale = std::min(W / static_cast<double>(w), H / static_cast<double>(h));
        const int destW = std::max(1, static_cast<int>(w * scale));
        const int destH = std::max(1, static_cast<int>(h * scale));
        const double k = std::min(static_cast<double>(kMaxPageBitmapSide) / std::max(destW, destH), 1.0);
        const int bw = std::max(1, static_cast<int>(destW * k));
        const int bh = std::max(1, static_cast<int>(destH * k));
        // Any failure to start or end a page aborts the whole document and returns 1.
        if (StartPage(g.hdc) <= 0) return g.Abort();
        const RenderRequest request = RenderRequest::WholePage(static_cast<int>(i), bw, bh);
        RenderResult result;
        if (RenderPageRotated(renderer, request, result) && result.pixels) {
            const BITMAPINFO bi = TopDownBitmapInfo(bw, bh);
            SetStretchBltMode(g.hdc, HALFTONE);
            // The bitmap is stretched with halftoning and centred; in the example it sits (6400 -
            // 6211) / 2 = 94 pixels below the printable top.
            StretchDIBits(g.hdc, g.left + (W - destW) / 2, g.top + (H - destH) / 2, destW, destH, 0, 0, bw, bh,
                          result.pixels, &bi, DIB_RGB_COLORS, SRCCOPY);
        }
        result.Reset();
        if (EndPage(g.hdc) <= 0) return g.Abort(); // a page that failed to render comes out blank
    }
    if (EndDoc(g.hdc) <= 0) return g.Abort();
    return 0;
}

// The document is opened again from the path in this thread's own COM apartment, so the thread
// uses only the job and never the Viewer.
DWORD WINAPI PrintPagesThread(LPVOID parameter) {
    auto* job = static_cast<PrintJob*>(parameter);
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    try {
        std::unique_ptr<Renderer> renderer;
        Document* comicDoc = nullptr;
        if (job->kind == KindPdf) {
            bool needsPassword = false;
            renderer = CreatePdfRender(job->path, job->password, nullptr, needsPassword);
        } else if (job->kind == KindComic) {
            Renderer* render = nullptr;
            std::wstring error;
            if (OpenComic(job->path, comicDoc, render, error)) renderer.reset(render);
            else delete render;
        }
        if (renderer) job->result = PrintPages(*job, *renderer);
        renderer.reset();
        // The comic's document is deleted only after its renderer has gone.
        delete comicDoc;
    } catch (...) {
        job->result = 1;
    }
    if (job->dc) DeleteDC(job->dc); // nothing was printed: the DC was not handed on
    job->dc = nullptr;
    if (com) CoUninitialize();
    return 0;
}

// Dispatches every waiting message until the thread has ended.
void PumpUntilEnded(HANDLE thread) {
    // Keeps the UI thread responsive while the page thread prints: it wakes for the thread's end
    // or for input, dispatches everything waiting, then waits again.
    DWORD mask = kWakeMask;
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, mask);
        if (r == WAIT_OBJECT_0) return;
        if (r == WAIT_FAILED) {
            if (mask == kWakeMask) {
                mask = kOlderWakeMask; // older systems refuse the touch and pointer bits
                continue;
            }
            WaitForSingleObject(thread, INFINITE); // never return before the thread ended
            return;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Left for the host's own loop once printing is over.
                WaitForSingleObject(thread, INFINITE);
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

} // namespace

PrintGeometry::~PrintGeometry() {
    if (hdc) DeleteDC(hdc);
}

// Cancels the print job and gives the callers' failure value; the DC itself is deleted later by
// the destructor.
int PrintGeometry::Abort() {
    AbortDoc(hdc);
    return 1;
}

// The spooler's job name is the file name without its folder: "C:\books\a.pdf" gives "a.pdf".
bool PrintGeometry::StartDocument(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    DOCINFOW info = {};
    info.cbSize = sizeof info;
    info.lpszDocName = name.c_str();
    return StartDocW(hdc, &info) > 0;
}

// Null host margins leave the defaults of PrintMargins.
PrintMargins MarginsFromHost(const RECT* host) {
    PrintMargins m;
    if (!host) return m;
    m.left = host->left;
    m.top = host->top;
    m.right = host->right;
    m.bottom = host->bottom;
    return m;
}

// g takes the DC before any check, so its destructor deletes the DC even when this returns false.
bool GetPrintGeometry(PrintGeometry& g, HDC dc, const PrintMargins& margins) {
    g.hdc = dc;
    if (!dc) return false;
    g.dpiX = GetDeviceCaps(dc, LOGPIXELSX);
    g.dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    const int offX = GetDeviceCaps(dc, PHYSICALOFFSETX), offY = GetDeviceCaps(dc, PHYSICALOFFSETY);
    PrintMargins m = margins;
    for (int v : {m.left, m.top, m.right, m.bottom}) {
        // One margin out of range discards all four for the defaults.
        if (v < 0 || v > kMaxMargin) {
            m = PrintMargins();
            break;
        }
    }
    // Tenths of a millimetre to device pixels.
    g.left = std::max(0, MulDiv(m.left, g.dpiX, 254) - offX);
    // Example at 600 dpi: a 20 mm margin (200) gives MulDiv(200, 600, 254) = 472 pixels, less a
    // physical offset of, say, 100 gives 372; right and bottom are measured back from the paper's
    // far edge the same way.
    g.top = std::max(0, MulDiv(m.top, g.dpiY, 254) - offY);
    g.right = std::min(width, width + offX - MulDiv(m.right, g.dpiX, 254));
    g.bottom = std::min(height, height + offY - MulDiv(m.bottom, g.dpiY, 254));
    // Margins leaving less than an inch either way are ignored and the whole printable area is
    // used.
    if (g.right - g.left < g.dpiX || g.bottom - g.top < g.dpiY) {
        g.left = g.top = 0;
        g.right = width;
        g.bottom = height;
    }
    // Nothing fits on a printer without a printable area (a book's pages would never advance).
    return g.right > g.left && g.bottom > g.top;
}

// Returns 0 with a printer DC and the chosen ranges, 1 when the user cancels or the fallback
// dialog fails, 2 when no DC came back; dc is null unless 0 is returned.
int ShowPrintDialog(HWND owner, int pageCount, int preselected, PrintRanges& out, HDC& dc) {
    dc = nullptr;
    out = PrintRanges();
    DWORD flags = PD_RETURNDC | PD_NOSELECTION | PD_USEDEVMODECOPIES;
    // With a current page, the dialog opens on the page-number choice filled with that page; the
    // page limit is at least 2.
    if (preselected > 0) flags |= PD_PAGENUMS;
    const int p = std::max(preselected, 1);
    const int maxPage = std::max(pageCount, 2);

    PRINTPAGERANGE ranges[32] = {};
    ranges[0].nFromPage = static_cast<DWORD>(p);
    ranges[0].nToPage = static_cast<DWORD>(p);
    PRINTDLGEXW ex = {};
    ex.lStructSize = sizeof ex;
    ex.hwndOwner = owner;
    ex.Flags = flags;
    ex.nPageRanges = 1;
    ex.nMaxPageRanges = 32;
    ex.lpPageRanges = ranges;
    ex.nMinPage = 1;
    ex.nMaxPage = static_cast<DWORD>(maxPage);
    ex.nCopies = 1;
    ex.nStartPage = START_PAGE_GENERAL;
    const HRESULT hr = PrintDlgExW(&ex);
    // When PrintDlgExW fails, the older dialog is used, with its page numbers clamped to WORD.
    if (FAILED(hr)) {
        PRINTDLGW pd = {};
        pd.lStructSize = sizeof pd;
        pd.hwndOwner = owner;
        pd.Flags = flags;
        pd.nFromPage = static_cast<WORD>(std::min(p, 0xFFFF));
        pd.nToPage = pd.nFromPage;
        pd.nMinPage = 1;
        pd.nMaxPage = static_cast<WORD>(std::min(maxPage, 0xFFFF));
        pd.nCopies = 1;
        const BOOL ok = PrintDlgW(&pd);
        if (pd.hDevMode) GlobalFree(pd.hDevMode);
        if (pd.hDevNames) GlobalFree(pd.hDevNames);
        if (!ok) return 1;
        if (!pd.hDC) return 2;
        if (pd.Flags & PD_PAGENUMS) {
            out.useRanges = true;
            out.ranges.push_back(PageRange{pd.nFromPage, pd.nToPage});
        }
        dc = pd.hDC;
        return 0;
    }
    // Only the DC is used, so the device mode and names the dialog allocated are freed at once.
    if (ex.hDevMode) GlobalFree(ex.hDevMode);
    if (ex.hDevNames) GlobalFree(ex.hDevNames);
    // PrintDlgExW also succeeds on Cancel or Apply; only the result action says to print, and any
    // DC returned otherwise is deleted.
    if (ex.dwResultAction != PD_RESULT_PRINT) {
        if (ex.hDC) DeleteDC(ex.hDC);
        return 1;
    }
    if (!ex.hDC) return 2;
    if (ex.Flags & (PD_PAGENUMS | PD_CURRENTPAGE)) {
        out.useRanges = true;
        // No more ranges are read than the 32 the buffer holds.
        const DWORD count = std::min<DWORD>(ex.nPageRanges, 32);
        for (DWORD i = 0; i < count; ++i)
            out.ranges.push_back(PageRange{static_cast<int>(ranges[i].nFromPage), static_cast<int>(ranges[i].nToPage)});
    }
    dc = ex.hDC;
    return 0;
}

int Viewer::Print(const PrintMargins& margins) {
    auto showsPages = [this] { return !book && document && loadState == LoadShown; };
    if (!book && !showsPages()) return 1;
    if (!mainWindow) return 1;
    ModalScope modal(*this);
    const bool paged = showsPages();
    // A book has no page count until it is laid out for the paper, so it offers up to 9999 pages
    // and no preselected page.
    const int pageCount = paged ? PageCount() : 9999;
    const int preselected = paged ? CurrentPage() + 1 : 0;
    PrintRanges ranges;
    HDC dc = nullptr;
    const int chosen = ShowPrintDialog(GetAncestor(mainWindow, GA_ROOT), pageCount, preselected, ranges, dc);
    // Cancelling is not a failure: it returns 0, as a finished print does.
    if (chosen == 1) return 0;
    if (chosen == 2) return 1;
    // The dialog's loop may have run a reload meanwhile: what is printed is what is open now. The
    // Lister may have gone, a reloaded document may not have arrived yet, or the reload failed.
    if (modal.WindowGone() || (!book && !showsPages())) {
        DeleteDC(dc);
        return 1;
    }
    if (book) return PrintBook(dc, margins, ranges);

    // The job copies all the thread needs, as the Viewer may be gone before the thread ends.
    auto job = std::make_unique<PrintJob>();
    job->dc = dc;
    job->margins = margins;
    job->ranges = ranges;
    job->path = path;
    job->password = password;
    job->kind = DetectFileKind(path);
    job->pageSizes = document->pageSizes;
    HANDLE thread = CreateThread(nullptr, 0, PrintPagesThread, job.get(), 0, nullptr);
    if (!thread) {
        DeleteDC(dc);
        return 1;
    }
    PumpUntilEnded(thread); // the Viewer may go meanwhile; only the job is used afterwards
    CloseHandle(thread);
    return job->result;
}

// Books print on the calling thread: each chapter is laid out for the printable area at the
// printer's DPI, cut into pages, and only pages in range are sent.
int Viewer::PrintBook(HDC dc, const PrintMargins& margins, const PrintRanges& ranges) {
    PrintGeometry g;
    if (!GetPrintGeometry(g, dc, margins) || !g.StartDocument(path)) return 1;
    int lastWanted = 0;
    // Printing stops after the highest requested page; 0 means all pages.
    if (ranges.useRanges)
        for (const PageRange& r : ranges.ranges) lastWanted = std::max(lastWanted, r.to);
    const int W = g.right - g.left, H = g.bottom - g.top;
    BookLayoutParams params = MakeBookLayoutParams(true);
    params.dpiScale = g.dpiY / 96.0;
    // Points to device pixels: a font size of 12 at 600 dpi gives 100 pixels.
    params.basePx = g.dpiY * static_cast<double>(BookFontSize) / 72.0;
    params.columnWidth = W;
    params.pageHeight = H;

    int pageNo = 0;
    bool stop = false;
    const int chapters = static_cast<int>(book->chapterTitles.size());
    for (int c = 0; c < chapters && !stop; ++c) {
        BookChapter chapter;
        // A chapter that fails to load is skipped and adds no pages.
        if (!book->LoadChapter(c, chapter)) continue;
        auto canvas = std::make_unique<LayoutCanvas>();
        LayoutDocument(*canvas, chapter, params);
        const int contentHeight = canvas->height;
        int top = 0;
        do {
            int bottom = top + H;
            if (bottom >= contentHeight) {
                bottom = contentHeight;
            } else {
                // The page ends above the first line that does not fit whole.
                int best = -1;
                // Example with H = 1000 and lines every 45 pixels: the last top inside is 990, so
                // the page ends there and that line, which would end at 1035, starts the next
                // page; with no line starting inside, the page is cut at top + H.
                for (const CanvasLine& line : canvas->lines)
                    if (line.top > top && line.top <= bottom) best = std::max(best, static_cast<int>(line.top));
                if (best > 0) bottom = best;
            }
            ++pageNo;
            if (InRanges(ranges, pageNo)) {
                if (StartPage(g.hdc) <= 0) return g.Abort();
                const int saved = SaveDC(g.hdc);
                // Clipping to the page's height hides the lines below it, and painting at g.top -
                // top puts the page's first content row at the printable top.
                IntersectClipRect(g.hdc, g.left, g.top, g.right, g.top + (bottom - top));
                const RECT clip = {g.left, g.top, g.right, g.top + (bottom - top)};
                canvas->Paint(g.hdc, g.left, g.top - top, clip, 0, 0, -1, 0);
                RestoreDC(g.hdc, saved);
                if (EndPage(g.hdc) <= 0) return g.Abort();
            }
            // Later pages and chapters are neither laid out nor printed once the last wanted page
            // is done.
            if (lastWanted > 0 && pageNo >= lastWanted) stop = true;
            top = bottom;
        } while (top < contentHeight && !stop);
    }
    if (EndDoc(g.hdc) <= 0) return g.Abort();
    return 0;
}
