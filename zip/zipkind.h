// Zip package classification: tells EPUB, Office packages, FB2/FB3 archives and comic archives apart by the
// mimetype at the start of the file and by the entry names of the central directory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/detect.h"
#include "zip/zipreader.h"

// Decides from the head alone (uncompressed mimetype first in the archive): KindEpub, KindOffice or KindNone
// when the central directory must be read.
FileKind ClassifyZipHead(const std::string& head);

// Decides from the directory, in directory order; `extract` reads at most the given number of bytes of an
// entry (only ever called for "mimetype", with 100).
FileKind ClassifyZipEntries(const std::vector<ZipEntry>& entries,
                            const std::function<bool(const ZipEntry&, std::string&, uint64_t)>& extract);

// The whole classification of a file whose head starts with the zip local-header signature:
// 0, KindComic, KindEpub, KindFb2 or KindOffice. Reads the head itself when `head` is null.
FileKind ClassifyZipPackage(const std::wstring& path, const std::string* head);
inline FileKind ClassifyZipPackage(const std::wstring& path) { return ClassifyZipPackage(path, nullptr); }
