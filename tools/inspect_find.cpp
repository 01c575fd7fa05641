// tavinspect's --find TEXT [--flags N]: the hits of the page search in the document's text, as
// repeated searches from the start find them (each going on from the previous hit's end).
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "paged/pagedata.h"
#include "paged/textsearch.h"
#include "pdf/pdfdocument.h"
#include "tools/inspect.h"

namespace {

void InspectFind(const InspectInput& in) {
    const std::wstring* pattern = in.Value(L"--find");
    if (!pattern) return;
    int flags = 0;
    if (const std::wstring* f = in.Value(L"--flags")) flags = static_cast<int>(std::wcstol(f->c_str(), nullptr, 0));
    std::vector<std::wstring> texts;
    if (in.kind == 1) {
        bool needsPassword = false;
        if (std::unique_ptr<PdfDocument> doc = OpenPdfDocument(in.path, in.password, needsPassword)) {
            PageText text;
            for (size_t i = 0; i < doc->pageSizes.size(); ++i) {
                doc->GetPageText(static_cast<int>(i), text);
                texts.push_back(std::move(text.text));
            }
        }
    }
    const int n = static_cast<int>(texts.size());
    const bool backwards = (flags & 8) != 0;
    int page = backwards ? n - 1 : 0, index = backwards ? 0x7FFFFFFF : 0;
    const auto deadline = std::chrono::steady_clock::now() + kSearchBudget;
    bool abort = false;
    for (int k = 1; !pattern->empty(); ++k) {
        int hitPage = 0, hitIndex = 0, hitLength = 0;
        if (!SearchPageTexts([&](int i) -> const std::wstring& { return texts[static_cast<size_t>(i)]; }, n, *pattern,
                             flags, page, index, deadline, hitPage, hitIndex, hitLength, abort))
            break;
        std::printf("find %d: %d %d %d\n", k, hitPage + 1, hitIndex, hitLength);
        page = hitPage;
        index = backwards ? hitIndex : hitIndex + hitLength;
        // An empty hit cannot happen (empty matches are skipped), so every search moves on.
    }
    std::printf("find-end: %s\n", abort ? "aborted" : "not-found");
}

InspectSection section(90, InspectFind);

} // namespace
