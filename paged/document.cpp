/*
 * Base behaviour for a document without a text layer: no text, links or images for any page.
 */
#include "paged/document.h"

Document::~Document() = default;
bool Document::HasTextLayer() { return false; }
bool Document::GetPageText(int, PageText&) { return false; }
void Document::GetPageLinks(int, std::vector<PageLink>&) {}
void Document::GetPageImages(int, std::vector<ImageQuad>&) {}

Renderer::~Renderer() = default;
