// tavinspect lines for PDF files: what the reader's file layer sees (version, table, rebuild, security, catalog).
// With --timing also how long the open and a read of every object in the table took, and the decodes they cost.
#include <chrono>
#include <cstdio>
#include <string>

#include "pdf/file.h"
#include "tools/inspect.h"

namespace {

// Reports what pdf::File alone makes of the file, below the document layer printed by section 21.
void InspectPdf(const InspectInput& in)
{
    if (in.kind != 1) return;
    pdf::File file;
    std::string error;
    // The counter is read before opening, so the printed figure is the difference caused by this
    // open and the reads, not a running total.
    const int64_t decodes = pdf::Counters().objectStreamDecodes;
    const auto start = std::chrono::steady_clock::now();
    auto msSince = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
    };
    const bool opened = file.Open(in.path, error, in.password);
    // The open time is printed even when the open fails.
    if (in.Flag(L"--timing")) std::printf("pdf-open-ms: %.1f\n", msSince(start));
    if (!opened) {
        std::printf("pdf-open: failed (%s)\n", error.c_str());
        return;
    }
    std::string version;
    // Reads the characters after the 5-byte "%PDF-" header and keeps the leading digits and dots,
    // e.g. "%PDF-1.7\n" gives "1.7"; it stops at the first other character.
    for (char c : file.ReadAt(file.headerOffset + 5, 16)) {
        if (!((c >= '0' && c <= '9') || c == '.')) break;
        version.push_back(c);
    }
    const size_t entries = file.xref.Count();
    std::printf("pdf-version: %s\n", version.c_str());
    std::printf("xref-entries: %zu\n", entries);
    std::printf("rebuilt: %s\n", file.rebuilt ? "yes" : "no");
    std::printf("encrypted: %s\n", file.encrypted ? "yes" : "no");
    std::printf("authorised: %s\n", file.authorised ? "yes" : "no");
    // An unencrypted file reports revision 0, whatever the field holds.
    std::printf("revision: %d\n", file.encrypted ? file.revision : 0);
    std::printf("catalog: %s\n", file.catalog.IsDictionary() ? "yes" : "no");
    if (in.Flag(L"--timing")) {
        const auto readStart = std::chrono::steady_clock::now();
        size_t read = 0;
        // Reads each object in the table; the bool adds 1 for every object whose type is not
        // kNull.
        file.xref.ForEach([&](int64_t n, const pdf::XrefEntry&) { read += file.GetObject(n).type != pdf::kNull; });
        std::printf("pdf-objects-read: %zu\n", read);
        std::printf("pdf-read-all-ms: %.1f\n", msSince(readStart));
        // The difference covers decodes during both the open and the read-all pass.
        std::printf("object-stream-decodes: %lld\n", static_cast<long long>(pdf::Counters().objectStreamDecodes - decodes));
    }
}

// Order 20 puts these lines before the document lines (21) and the render lines (25).
InspectSection section(20, InspectPdf);

} // namespace
