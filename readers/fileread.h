// Reading whole files for the readers, with a byte cap, and the one place where a reader opens
// a file by path, so that tests can see every path a document makes a reader ask for.
#pragma once
#include <cstdint>
#include <string>

// Reads a whole file into out. False when it cannot be opened, is not a disk file (a pipe,
// console or other device), is larger than cap bytes, cannot be read completely, or memory
// runs out; a file larger than cap is not read, and `larger` (when given) is set for it alone.
// An empty file gives true and an empty out.
bool ReadWholeFile(const std::wstring& path, std::string& out, uint64_t cap, bool* larger = nullptr);

// Test seam: when set, called with every path before a reader opens it. Not synchronised: set
// it only while no reader runs on another thread.
using FileOpenObserver = void (*)(const std::wstring& path, void* context);
void SetFileOpenObserver(FileOpenObserver observer, void* context);
