// tavinspect: prints what the plug-in's code sees of a file as stable `key: value` lines.
// Each area adds its own lines from a file tools/inspect_<area>.cpp that registers a section:
//
//   static InspectSection section(20, [](const InspectInput& in) {
//       if (in.kind != 1) return;
//       std::printf("pdf-version: %s\n", ...);
//   });
//
// Sections run in the order of their number after the common lines (`kind:`, `accepted:`).
#pragma once
#include <string>

struct InspectInput {
    std::wstring path;     // the file as given
    std::wstring password; // --password P, empty when not given
    int kind = 0;          // FileKind from detection
};

using InspectFn = void (*)(const InspectInput&);

struct InspectSection {
    InspectSection(int order, InspectFn fn);
};
