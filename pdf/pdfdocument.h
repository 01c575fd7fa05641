// The document of a PDF file as the own reader sees it: pages and their sizes, metadata, outline, and per page
// the text, links and image placements. The pixels come from the Windows renderer, never from here.
#pragma once
#include <memory>
#include <string>

#include "paged/document.h"

// Opens the file with the own reader and builds its document (called on the engine thread). Clears
// `needsPassword`; sets it and gives none when the file is encrypted and `password` does not open it. None when
// the reader cannot read the file; the caller decides what the user sees. Never throws.
std::unique_ptr<Document> OpenPdfDocument(const std::wstring& path, const std::wstring& password,
                                          bool& needsPassword);
