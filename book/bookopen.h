// Opening a book by its file kind: the reader of the kind opens the file. Callable without a
// Viewer (the tools and tests use it as the viewer does).
#pragma once
#include <memory>
#include <string>

#include "book/model.h"
#include "shell/detect.h"

// Makes the reader of a book kind (3 to 7) and opens path with it. The opened book, or null when
// the file cannot be opened as a book of that kind; drm is set when the reader refused the book
// as copy protected. Never throws: whatever a reader throws while opening ends as null.
std::unique_ptr<Book> OpenBookFile(FileKind kind, const std::wstring& path, bool& drm) noexcept;
