// File-kind detection: which road a file takes, from its first bytes and, failing that, its extension.
#pragma once
#include <string>

// 0 not shown, 1 PDF, 2 comic archive, 3 EPUB, 4 FB2/FB3, 5 MOBI/PalmDOC, 6 Office document, 7 HTML.
using FileKind = unsigned int;

enum : FileKind {
    KindNone = 0, KindPdf = 1, KindComic = 2, KindEpub = 3, KindFb2 = 4, KindMobi = 5, KindOffice = 6, KindHtml = 7,
};

inline bool IsBookKind(FileKind k) { return k >= KindEpub && k <= KindHtml; }
inline bool IsPagedKind(FileKind k) { return k == KindPdf || k == KindComic; }

using ZipClassifier = FileKind (*)(const std::wstring& path, const std::string* head);

// Decides from a file's head (n <= 1024 bytes already read) and its path. Zip heads are
// classified by their central directory through zipClassifier (null: a zip head gives 0).
FileKind DetectFromHead(const std::string& head, const std::wstring& path, ZipClassifier zipClassifier = nullptr);

// Reads the first 1024 bytes of a file (fewer for a short file, none when the read fails);
// false when the file cannot be opened.
bool ReadFileHead(const std::wstring& path, std::string& head);

// Opens the file, reads its head and decides. Stateless; safe on any thread.
FileKind DetectFileKind(const std::wstring& path);
