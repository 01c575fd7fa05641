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
#include <map>
#include <set>
#include <string>

// Options after FILE. Those named in `kInspectValueOptions` (tools/inspect.cpp) take the next argument as their
// value (`--password P`); every other `--name` is a flag. An area that needs an option adds its name there if it
// takes a value and reads it here.
struct InspectInput {
    std::wstring path;     // the file as given
    std::wstring password; // --password P, empty when not given
    int kind = 0;          // FileKind from detection
    std::map<std::wstring, std::wstring> values; // --name VALUE
    std::set<std::wstring> flags;                // --name

    bool Flag(const wchar_t* name) const { return flags.count(name) != 0; }
    // The value of a value option, or null when it was not given.
    const std::wstring* Value(const wchar_t* name) const {
        auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
};

using InspectFn = void (*)(const InspectInput&);

// A length in points to 0.01, without trailing zeros ("612", "595.28").
std::string InspectPoints(float v);
// UTF-16 text as UTF-8 for the output.
std::string InspectUtf8(const std::wstring& w);

struct InspectSection {
    InspectSection(int order, InspectFn fn);
};
