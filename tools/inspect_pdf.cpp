// tavinspect lines for PDF files: what the reader's file layer sees (version, table, rebuild, security, catalog).
#include <cstdio>
#include <string>

#include "pdf/file.h"
#include "tools/inspect.h"

namespace {

void InspectPdf(const InspectInput& in)
{
    if (in.kind != 1) return;
    pdf::File file;
    std::string error;
    if (!file.Open(in.path, error, in.password)) {
        std::printf("pdf-open: failed (%s)\n", error.c_str());
        return;
    }
    std::string version;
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
    std::printf("revision: %d\n", file.encrypted ? file.revision : 0);
    std::printf("catalog: %s\n", file.catalog.IsDictionary() ? "yes" : "no");
}

InspectSection section(20, InspectPdf);

} // namespace
