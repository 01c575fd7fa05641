// Preview bitmaps: the body of ListGetPreviewBitmapW.
#pragma once
#include <windows.h>

#include <string>

#include "shell/detect.h"

// The longest side of a preview box; larger boxes are clamped so that no size arithmetic overflows.
constexpr int kMaxPreviewSide = 4096;

// The preview of the file at path fitted into width x height, made on a thread of its own (COM
// multithreaded apartment, holding a reference to this module) and waited for at most 20 seconds;
// null when there is none, the box is empty or the thread took too long. The caller owns the bitmap.
HBITMAP MakePreviewBitmap(const std::wstring& path, int width, int height);

// The same on the calling thread, which it enters into the multithreaded apartment for the call.
HBITMAP MakePreviewBitmapHere(const std::wstring& path, int width, int height);

// The encoded cover picture of a book file of kind 3 to 6 (EPUB, FB2/FB3, MOBI, Office package),
// read by its reader's cover function; false when it has none.
bool ReadCoverBytes(FileKind kind, const std::wstring& path, std::string& bytes);
