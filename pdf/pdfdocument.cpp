#include "pdf/pdfdocument.h"

// The document layer is not part of this build yet: no file gives a document of its own, so the engine falls
// back to the renderer's page sizes.
std::unique_ptr<Document> OpenPdfDocument(const std::wstring& path, const std::wstring& password,
                                          bool& needsPassword) {
    (void)path;
    (void)password;
    needsPassword = false;
    return nullptr;
}
