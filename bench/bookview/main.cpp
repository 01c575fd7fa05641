// bench_bookview: the book view in a Viewer with its real windows, on generated books, against the
// least work that shows or searches the same chapters, in the same run. Prints
//   bookview-pagedown CHAPTERS ours_ms anchor_ms ratio   Page Down from the first chapter to the
//       last at a 1000 x 700 view, each step's view painted into a memory DC as WM_PAINT paints it;
//       the anchor loads and lays out each chapter once and paints each view-high band of it once
//       to a memory DC; ratio = anchor / ours, each the best of three rounds
//   bookview-steps p50_ms p95_ms                        one Page Down with its paint (all rounds)
//   bookview-steps-on-screen p50_ms p95_ms              the same with the window shown and painted
//       by the system, scroll bars included (Wine draws them through the X server, 15-40 ms each)
//   booksearch CHAPTERS MB ours_ms anchor_ms ratio       an absent word from the first chapter; the
//       anchor is ChapterText and FindText over each chapter once; ratio = anchor / ours
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/clock.h"
#include "book/bookview.h"
#include "book/layout.h"
#include "book/model.h"
#include "paged/textsearch.h"
#include "tests/pageview/pageview_support.h"

namespace {

// Chapters of `paragraphs` paragraphs of deterministic words, made anew on every load.
class GeneratedBook : public Book {
public:
    GeneratedBook(int chapters, int paragraphs) : paragraphs_(paragraphs) {
        for (int i = 0; i < chapters; ++i) chapterTitles.push_back(L"Chapter " + std::to_wstring(i + 1));
    }
    bool LoadChapter(int index, BookChapter& out) override {
        out = BookChapter();
        uint32_t state = 2654435761u * static_cast<uint32_t>(index + 1);
        static const wchar_t* words[] = {L"the",   L"reader",  L"turns", L"every", L"page",   L"of",
                                         L"a",     L"long",    L"book",  L"while", L"quiet",  L"lines",
                                         L"flow",  L"through", L"one",   L"column", L"evening", L"light"};
        for (int p = 0; p < paragraphs_; ++p) {
            Block b;
            b.kind = BlockParagraph;
            Span s;
            for (int w = 0; w < 80; ++w) {
                state = state * 1103515245u + 12345u;
                s.text += words[(state >> 8) % (sizeof words / sizeof *words)];
                s.text += L' ';
            }
            b.spans.push_back(std::move(s));
            out.root.children.push_back(std::move(b));
        }
        return true;
    }

private:
    int paragraphs_;
};

void Key(Viewer* v, WPARAM key) { SendMessageW(v->viewWindow, WM_KEYDOWN, key, 1); }

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5))];
}

// A memory DC with a bitmap of the view's size, as the view's buffered painting uses.
struct MemoryDc {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    explicit MemoryDc(SIZE size) {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, std::max(1L, size.cx), std::max(1L, size.cy));
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
    }
    ~MemoryDc() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

constexpr int kPageChapters = 500, kPageParagraphs = 12;

// Page Down from the first chapter to the book's end; each step painted as the view paints. With
// onScreen, the window is shown and painted through the system (scroll bars included, which Wine
// draws slowly through the X server); without, the same steps run with the window hidden and the
// view is painted into a memory DC. Returns the total in ms; step times go to steps.
double PageThrough(bool onScreen, int maxSteps, std::vector<double>& steps, int& reached, SIZE& view,
                   BookLayoutParams* params, int* left) {
    pvtest::Harness h(1000, 740); // the view below the 40 px toolbar is 1000 x 700
    Viewer* v = h.v;
    if (!v) return 0;
    if (!onScreen) ShowWindow(h.host, SW_HIDE);
    v->BookFontSize = 12;
    v->BookNarrow = true;
    v->InstallBook(std::make_unique<GeneratedBook>(kPageChapters, kPageParagraphs), false);
    view = h.Client();
    if (params) *params = v->MakeBookLayoutParams(false);
    if (left) {
        int width = 0;
        *left = v->BookColumn(width);
    }
    MemoryDc memory(view);
    const RECT client = {0, 0, view.cx, view.cy};
    auto paint = [&] {
        if (onScreen) {
            InvalidateRect(v->viewWindow, nullptr, FALSE);
            UpdateWindow(v->viewWindow);
        } else {
            v->PaintBook(memory.dc, client);
        }
    };
    const double t0 = Now();
    paint();
    for (int i = 0; i < maxSteps; ++i) {
        const int before = v->scrollY, chapter = v->currentChapter;
        const double s0 = Now();
        Key(v, VK_NEXT);
        paint();
        steps.push_back((Now() - s0) * 1000);
        if (v->scrollY == before && v->currentChapter == chapter) break; // the end
    }
    reached = v->currentChapter + 1;
    return (Now() - t0) * 1000;
}

// The least work: each chapter loaded and laid out once, each view-high band painted once.
double PageDownAnchor(SIZE view, const BookLayoutParams& params, int left) {
    GeneratedBook book(kPageChapters, kPageParagraphs);
    MemoryDc memory(view);
    const RECT clip = {0, 0, view.cx, view.cy};
    const double a0 = Now();
    for (int c = 0; c < kPageChapters; ++c) {
        BookChapter chapter;
        book.LoadChapter(c, chapter);
        LayoutCanvas canvas;
        LayoutDocument(canvas, chapter, params);
        for (int y = 0; y < canvas.height; y += view.cy) {
            FillRect(memory.dc, &clip, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            canvas.Paint(memory.dc, left, -y, clip, 0, 0, -1, 0);
        }
    }
    return (Now() - a0) * 1000;
}

void PageDown() {
    // Three rounds, ours then the anchor in each; the best time of each counts (as for the search),
    // so that a burst of load on the machine does not decide the ratio.
    std::vector<double> steps, screenSteps;
    int reached = 0, screenReached = 0;
    double ours = 1e30, anchor = 1e30;
    for (int round = 0; round < 3; ++round) {
        SIZE view = {};
        BookLayoutParams params;
        int left = 0;
        ours = std::min(ours, PageThrough(false, 100000, steps, reached, view, &params, &left));
        anchor = std::min(anchor, PageDownAnchor(view, params, left));
    }
    std::printf("bookview-pagedown %d %.1f %.1f %.2f\n", reached, ours, anchor, anchor / ours);
    std::printf("bookview-steps %.2f %.2f\n", Percentile(steps, 0.5), Percentile(steps, 0.95));
    // The same steps on the screen, for the first 200 pages.
    SIZE view = {};
    PageThrough(true, 200, screenSteps, screenReached, view, nullptr, nullptr);
    std::printf("bookview-steps-on-screen %.2f %.2f\n", Percentile(screenSteps, 0.5), Percentile(screenSteps, 0.95));
}

void Search() {
    constexpr int kChapters = 1000, kParagraphs = 56; // 56 x 80 words of about 5.6 characters: 50 MB
    pvtest::Harness h(1000, 740);
    Viewer* v = h.v;
    if (!v) return;
    v->InstallBook(std::make_unique<GeneratedBook>(kChapters, kParagraphs), false);
    GeneratedBook book(kChapters, kParagraphs);
    uint64_t units = 0;
    for (int c = 0; c < kChapters; ++c) units += book.ChapterText(c).size();
    const std::wstring absent = L"nowhere";
    double ours = 1e30, anchor = 1e30;
    for (int run = 0; run < 3; ++run) {
        v->GoToChapter(0, 0, std::wstring());
        double t0 = Now();
        const bool found = v->SearchBook(absent.c_str(), 0);
        ours = std::min(ours, (Now() - t0) * 1000);
        if (found || v->searchAbort) std::printf("booksearch: unexpected outcome\n");
        t0 = Now();
        for (int c = 0; c < kChapters; ++c) {
            const std::wstring text = book.ChapterText(c);
            int length = 0;
            bool bad = false;
            if (FindText(text, absent, 0, false, false, false, false, length, bad) >= 0)
                std::printf("booksearch: anchor found it\n");
        }
        anchor = std::min(anchor, (Now() - t0) * 1000);
    }
    std::printf("booksearch %d %.1f %.1f %.1f %.2f\n", kChapters, units * 2 / 1e6, ours, anchor, anchor / ours);
}

} // namespace

int main() {
    PageDown();
    Search();
    return 0;
}
