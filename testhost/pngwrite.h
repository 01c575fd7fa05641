#pragma once
#include <windows.h>

// The header of a 32-bit top-down BGRA bitmap of w x h pixels.
inline BITMAPINFO TopDown32(int w, int h) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    return bi;
}

// Writes a 32-bit top-down BGRA pixel buffer as PNG through WIC. False on failure.
bool WritePng(const wchar_t* path, const void* bgra, int width, int height, int stride);
// Writes any bitmap (DDB or DIB section) as PNG.
bool WriteBitmapPng(const wchar_t* path, HBITMAP bitmap);
