// The parts of the zip reader that work on bytes: the central-directory walk and the extraction of one entry,
// both over a read function, so that they build and run without Windows (tests, fuzzers).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zip/zipreader.h"

// Reads exactly `count` bytes at `offset` of the archive; false when that is not possible.
using ZipReadFn = std::function<bool(uint64_t offset, void* buffer, size_t count)>;
// Turns the raw bytes of an entry name into UTF-16 (code page 437, or UTF-8 when `utf8`).
using ZipNameFn = std::function<std::wstring(const char* bytes, size_t length, bool utf8)>;

// Largest central directory that is read, and largest member that is extracted.
constexpr uint64_t kZipMaxDirectorySize = 0x10000000;
constexpr uint64_t kZipMaxMemberSize = 0x80000000;

// Finds the end record in the last 64 KiB + 22 bytes, follows a ZIP64 record where needed and walks the
// directory. True when at least one entry was read; `entries` is empty after a false result. Entries that share
// or overlap another entry's local record are marked `overlapping`. Never throws.
bool ReadZipDirectory(uint64_t fileSize, const ZipReadFn& readAt, const ZipNameFn& decodeName,
                      std::vector<ZipEntry>& entries);

// Extracts one entry of an archive of `fileSize` bytes, at most `maxBytes` bytes (UINT64_MAX: the whole entry).
// An overlapping entry fails. Never throws; running out of memory is a failure.
bool ExtractZipEntry(uint64_t fileSize, const ZipReadFn& readAt, const ZipEntry& entry, std::string& out,
                     uint64_t maxBytes);

// Byte-wise name decoding without Windows: UTF-8 (invalid sequences become U+FFFD) or code page 437.
std::wstring DecodeZipNamePortable(const char* bytes, size_t length, bool utf8);
