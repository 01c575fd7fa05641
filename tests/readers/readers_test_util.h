// Shared by the reader tests: expected chapters written in the book notation.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tools/booknotation.h"

// The canonical form of a chapter written in the notation (image bytes given inline).
inline std::string Canonical(const char* notation, bool inlineImages = false) {
    BookChapter chapter;
    std::string error;
    EXPECT_TRUE(ReadChapterNotation(notation, L"", chapter, error)) << error << "\n" << notation;
    return WriteChapterNotation(chapter, inlineImages);
}
