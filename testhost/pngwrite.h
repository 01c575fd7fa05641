#pragma once
#include <windows.h>

// Writes a 32-bit top-down BGRA pixel buffer as PNG through WIC. False on failure.
bool WritePng(const wchar_t* path, const void* bgra, int width, int height, int stride);
// Writes any bitmap (DDB or DIB section) as PNG.
bool WriteBitmapPng(const wchar_t* path, HBITMAP bitmap);
