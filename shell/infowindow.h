// The info window: the About box and, with a document or book open, its information sheet.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Book;
class Document;
class Picture;
struct Viewer;

struct InfoRow {
    std::wstring label;
    std::wstring value;
    int height = 0;        // visible height + 2 x 7 px
    int contentHeight = 0; // full text height when the row scrolls, else 0
    int lineHeight = 0;    // the interface font's text height when the row scrolls, else 0
    int scroll = 0;        // pixels
    RECT valueRect = {};   // set while painting
    RECT thumbRect = {};   // set while painting
};

// The label of a metadata field key; empty for unknown keys.
std::wstring MetadataFieldLabel(int field);
// A file size as the info window shows it: "2 KB", "1.0 MB".
std::wstring FileSizeText(uint64_t bytes);
// The rows describing an open book (preferred) or document at path; wordsInChapter > 0 adds the
// current chapter's word count to a book's format row. Label and value only: nothing is measured.
std::vector<InfoRow> MakeInfoRows(const Book* book, Document* document, const std::wstring& path,
                                  uint64_t wordsInChapter);
// The shown size (at 96 dpi) of a cover of pictureWidth x pictureHeight pixels.
void CoverBox(int pictureWidth, int pictureHeight, int& width, int& height);
// The cover picture of a book file of kind 3 to 6 (null when it has none or it cannot be read).
std::shared_ptr<Picture> LoadBookCover(int kind, const std::wstring& path);

struct InfoWindow {
    Viewer* viewer = nullptr;
    HWND window = nullptr;
    bool closeRequested = false;
    int hover = 0; // 0 nothing, 1 web-site link, 2 OK, 3 copy
    RECT linkRect = {};
    RECT okRect = {};
    RECT copyRect = {};
    bool copied = false;
    std::shared_ptr<Picture> cover;
    int coverWidth = 0, coverHeight = 0; // at 96 dpi
    std::wstring description;
    int descriptionHeight = 0;
    std::vector<InfoRow> rows;
    int rowsHeight = 0;
    int dragRow = -1;
    int dragStartY = 0, dragStartScroll = 0;

    std::wstring InfoText() const;
    void ScrollRowTo(int row, int position);
    void Paint(HDC dc, const RECT& client);
    // Measures the description and the rows for the Viewer's DPI and fonts; the client height.
    int Measure();
};

LRESULT CALLBACK InfoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
