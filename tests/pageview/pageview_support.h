// A Viewer with its real windows inside a test window, fed by a fake document and served by a
// fake renderer in place of the engine thread.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "paged/document.h"
#include "paged/engine.h"
#include "shell/viewer.h"

namespace pvtest {

// Pages of given sizes; optional text (one line of boxes per page) and links.
class FakeDoc : public Document {
public:
    explicit FakeDoc(std::vector<PageSize> sizes) { pageSizes = std::move(sizes); }
    bool HasTextLayer() override { return !texts.empty(); }
    bool GetPageText(int page, PageText& out) override {
        ++textCalls;
        if (page < 0 || page >= static_cast<int>(texts.size())) return false;
        out = texts[page];
        return true;
    }
    void GetPageLinks(int page, std::vector<PageLink>& out) override {
        out.clear();
        for (const auto& [p, link] : links)
            if (p == page) out.push_back(link);
    }
    std::vector<PageText> texts;
    std::vector<std::pair<int, PageLink>> links;
    int textCalls = 0;
};

// Renders every request into a DIB of its clip, filled with a colour, or fails on request.
class FakeRenderer : public Renderer {
public:
    bool Render(const RenderRequest& q, RenderResult& out) override;
    std::vector<RenderRequest> log;
    bool fail = false;
};

struct Report {
    WPARAM wParam;
    LPARAM lParam;
};

// The test window playing the host's Lister window, the Viewer inside it, and a thread-less engine.
class Harness {
public:
    Harness(int width, int height);
    ~Harness();
    Viewer* v = nullptr;
    HWND host = nullptr;
    FakeRenderer renderer;

    // Hands the document over as the engine thread would and lets the viewer take it.
    void Load(FakeDoc* doc);
    // Renders the engine's whole queue front first (results arrive in one batch); returns how many.
    int Serve();
    // Requests currently queued at the engine.
    std::vector<RenderRequest> Queue();
    void Resize(int width, int height);
    SIZE Client() const;
    // Position reports posted to the host window so far (pumped now).
    std::vector<Report> Reports();
    void Pump();
};

std::vector<PageSize> Sizes(std::initializer_list<std::pair<float, float>> list);

} // namespace pvtest
