// tavinspect lines for PDF files: the clean copy (--clean-copy OUT saves it, --repair rewrites colour operators)
// and, with --render, what the Windows renderer makes of the file and the engine's decision.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "paged/engine.h"
#include "pdf/file.h"
#include "pdf/pdfrender.h"
#include "tools/inspect.h"

namespace {

// WriteCleanCopy is called only when Open succeeds, because of the short-circuiting &&.
void InspectCleanCopy(const InspectInput& in) {
    pdf::File file;
    std::string error;
    std::string copy;
    int fixed = 0;
    const bool repair = in.Flag(L"--repair");
    const bool made = file.Open(in.path, error, in.password) && file.WriteCleanCopy(copy, repair, &fixed);
    std::printf("clean-copy: %s\n", made ? "yes" : "no");
    // Reports 0 bytes when no copy was made, so the line is always present.
    std::printf("clean-copy-bytes: %zu\n", made ? copy.size() : static_cast<size_t>(0));
    // The count of rewritten operators is printed only with --repair.
    if (repair) std::printf("clean-copy-fixed: %d\n", fixed);
    const std::wstring* out = in.Value(L"--clean-copy");
    // Without --clean-copy OUT the copy is only measured, not saved.
    if (made && out) {
        // CREATE_ALWAYS replaces an existing file; share mode 0 keeps others from opening it while
        // it is written.
        HANDLE h = CreateFileW(out->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        // A write that stores fewer bytes than the copy holds counts as a failure, just as a
        // failed open or WriteFile does.
        const bool ok = h != INVALID_HANDLE_VALUE &&
                        WriteFile(h, copy.data(), static_cast<DWORD>(copy.size()), &written, nullptr) &&
                        written == copy.size();
        // The handle is closed even when the write failed.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (!ok) std::fprintf(stderr, "tavinspect: cannot write %ls\n", out->c_str());
    }
}

// Runs on a thread of the multithreaded apartment, as the engine does.
void InspectRender(const InspectInput& in) {
    bool needsPassword = false;
    std::vector<PageSize> sizes;
    // Also fills sizes with the page sizes and reports whether a password is needed.
    std::unique_ptr<PdfRender> render = CreatePdfRender(in.path, in.password, &sizes, needsPassword);
    std::printf("render: %s\n", render ? "yes" : "no");
    if (render) std::printf("render-from: %s\n", render->fromCopy ? "copy" : "file");
    std::printf("render-needs-password: %s\n", needsPassword ? "yes" : "no");
    std::printf("render-pages: %d\n", PdfRender::PageCount(render.get()));
    for (size_t i = 0; i < sizes.size(); ++i)
        std::printf("render page %zu: %s x %s\n", i + 1, InspectPoints(sizes[i].width).c_str(),
                    InspectPoints(sizes[i].height).c_str());
    // The renderer is released before OpenPdf opens the same file again.
    render.reset();

    OpenedDocument o;
    OpenPdf(in.path, in.password, o);
    const char* load = "failed";
    // A PlainDoc result prints "plain" and any other document prints "document"; without a
    // document, a needed password is reported before plain failure.
    if (o.ok && o.document)
        load = dynamic_cast<PlainDoc*>(o.document) ? "plain" : "document";
    else if (o.needsPassword)
        load = "password";
    std::printf("load: %s\n", load);
    // OpenedDocument's document and renderer are deleted here.
    delete o.document;
    delete o.renderer;
}

InspectSection section(25, [](const InspectInput& in) {
    if (in.kind != 1) return;
    InspectCleanCopy(in);
    if (!in.Flag(L"--render")) return;
    // Run on a separate thread because the main thread is already apartment-threaded; capturing in
    // by reference holds because join waits before the lambda returns.
    std::thread worker([&in] {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        InspectRender(in);
        // SUCCEEDED also covers S_FALSE (already initialised), which still needs a matching
        // CoUninitialize.
        if (SUCCEEDED(com)) CoUninitialize();
    });
    worker.join();
});

} // namespace
