// The book view's context menu with its own commands, the book font size and face, and the two
// picture commands (copy to the clipboard, save to a file).
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "book/bookview.h"
#include "book/layout.h"
#include "book/picture.h"
#include "paged/pageview.h"
#include "settings/language.h"
#include "settings/settings.h"
#include "shell/search.h"
#include "shell/viewer.h"

namespace {

// Ids of the book menu; they mean other things to ExecuteCommand.
enum : int {
    kCopy = 1, kSelectAll = 2, kGoToChapter = 3, kBack = 4, kContents = 5, kLarger = 6, kSmaller = 7,
    // kThemeAuto through kThemeHost are consecutive, so the chosen id minus kThemeAuto gives Theme
    // 0 to 3. The switch also takes the unnamed kThemeAuto + 1 and + 2.
    kDefaultFont = 8, kFont = 9, kNarrow = 10, kThemeAuto = 11, kThemeHost = 14, kAbout = 15, kFollowLink = 16,
    kCopyLink = 17, kTextCursor = 18, kCopyImage = 19, kSaveImage = 20, kJustify = 21, kParaIndent = 22,
    kEditSettings = 23, kLayoutFirst = 300, kLayoutLast = 302, kAutoReload = 303,
};

void Separator(HMENU menu) { AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); }

// Clamps to half the int range, so sums of scroll offsets and coordinates built from it cannot
// overflow.
int ClampInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN / 2, INT_MAX / 2)); }

} // namespace

// Builds a popup from what lies under the point (a picture, a link), the selection and the current
// settings. It runs the menu modally and then carries out the chosen command. The point arrives in
// screen coordinates.
void Viewer::ShowBookContextMenu(POINT screenPoint) {
    if (!book || !viewWindow) return;
    POINT p = screenPoint;
    ScreenToClient(viewWindow, &p);

    // What lies under the point: a link of the chapter there and the first picture holding it.
    int chapter = -1, link = -1;
    std::wstring target;
    std::shared_ptr<Picture> picture; // held until the command has run
    // Same hit test as the view's cursor: the chapter at scrollY + p.y, then the point relative to
    // the book column and the chapter's top.
    if (LaidOutChapter* e = ChapterLayoutAt(ClampInt(int64_t(scrollY) + p.y))) {
        int width = 0;
        const int x = ClampInt(int64_t(p.x) + scrollX - BookColumn(width));
        const int y = ClampInt(int64_t(p.y) + scrollY - e->top);
        chapter = e->chapter;
        const int code = e->canvas.LinkAtPoint(x, y);
        // The code is checked against the chapter's link list before the target is read.
        if (code >= 0 && code < static_cast<int>(e->content.links.size())) {
            link = code;
            target = e->content.links[code];
        }
        // Takes the first picture item containing the point whose picture is non-null.
        for (const DrawItem& item : e->canvas.items) {
            if (item.kind == ItemPicture && e->canvas.PictureOf(item) && x >= item.left && x < item.right &&
                y >= item.top && y < item.bottom) {
                picture = e->canvas.PictureOf(item);
                break;
            }
        }
    }
    // A target beginning with U+0001 counts as internal and gets only "Go to target"; other
    // targets can also be opened and copied.
    const bool internal = !target.empty() && target[0] == L'\x01';
    const LaidOutChapter* selected = FindChapterLayout(selectionChapter);
    // Copy is greyed unless the selection's chapter is still cached and the range is non-empty.
    const bool selection = selected && selectionAnchor != selectionCaret;

    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    if (picture) {
        AppendMenuText(menu, kCopyImage, L"Bild kopieren", L"Copy image");
        AppendMenuText(menu, kSaveImage, L"Bild speichern unter…", L"Save image as…");
        Separator(menu);
    }
    if (link >= 0) {
        if (internal) {
            AppendMenuText(menu, kFollowLink, L"Gehe zu Ziel", L"Go to target");
        } else {
            AppendMenuText(menu, kFollowLink, L"Link öffnen", L"Open link");
            AppendMenuText(menu, kCopyLink, L"Linkadresse kopieren", L"Copy link address");
        }
        Separator(menu);
    }
    AppendMenuText(menu, kCopy, L"Kopieren\tStrg+C", L"Copy\tCtrl+C", !selection);
    AppendMenuText(menu, kSelectAll, L"Alles markieren (Kapitel)\tStrg+A", L"Select all (chapter)\tCtrl+A");
    // Going by how caretOn and Sidebar are used, the argument after the two texts greys the item
    // and the next one checks it.
    AppendMenuText(menu, kTextCursor, L"Textcursor\tStrg+K", L"Text cursor\tCtrl+K", false, caretOn);
    Separator(menu);
    AppendMenuText(menu, kGoToChapter, L"Gehe zu Kapitel…\tStrg+G", L"Go to chapter…\tCtrl+G");
    AppendMenuText(menu, kBack, L"Zurück\tAlt+←", L"Back\tAlt+←", bookBack.empty());
    if (!book->outline.empty())
        AppendMenuText(menu, kContents, L"Inhaltsverzeichnis\tF12", L"Contents\tF12", false, Sidebar);
    Separator(menu);
    AppendMenuText(menu, kLarger, L"Größere Schrift\tStrg++", L"Larger text\tCtrl++");
    AppendMenuText(menu, kSmaller, L"Kleinere Schrift\tStrg+-", L"Smaller text\tCtrl+-");
    // Greyed when the font is already 12 pt with no face set, the state kDefaultFont restores.
    AppendMenuText(menu, kDefaultFont, L"Standardschrift\tStrg+0", L"Default font\tCtrl+0",
                   BookFontSize == 12 && BookFont.empty());
    AppendMenuText(menu, kFont, L"Schriftart…", L"Font…");
    AppendMenuText(menu, kNarrow, L"Schmale Textspalte", L"Narrow text column", false, BookNarrow);
    AppendMenuText(menu, kJustify, L"Blocksatz", L"Justify text", false, Justify == 1);
    AppendMenuText(menu, kParaIndent, L"Absatzeinzug", L"Paragraph indent", false, ParaIndent > 0);
    Separator(menu);
    if (HMENU themes = MakeThemeMenu(kThemeAuto, Theme))
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(themes), Translate(L"Design", L"Theme"));
    AppendLayoutMenu(menu);
    // Greyed when no settings path is known.
    AppendMenuText(menu, kEditSettings, L"Einstellungen bearbeiten (Tavilon.ini)", L"Edit settings (Tavilon.ini)",
                   SettingsPath().empty());
    AppendMenuText(menu, kAbout, L"Info\tF1", L"About\tF1");

    if (link >= 0) linkChapter = chapter;
    // A snapshot of openCount; comparing it after the menu shows whether another book was opened
    // during the menu loop.
    const unsigned opened = openCount;
    bool gone = false;
    const int id = TrackMenu(*this, menu, screenPoint, gone, TPM_RIGHTBUTTON);
    DestroyMenu(menu);
    // gone reports that the window went away during the menu loop; nothing of the Viewer is
    // touched then.
    if (gone) return;

    // Shared by the layout toggles: save, lay the book out again, repaint.
    auto relayout = [this] {
        SaveSettings();
        RelayoutBook(true);
        if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
    };
    switch (id) {
    case kCopy: CopySelection(); break;
    case kSelectAll: SelectAll(); break;
    case kGoToChapter: OpenInlineEdit(1); break;
    case kBack: GoBackInBook(); break;
    case kContents: HandleShortcutKey(VK_F12); break;
    case kLarger: SetBookFontSize(BookFontSize + 1); break;
    case kSmaller: SetBookFontSize(BookFontSize - 1); break;
    case kDefaultFont:
        BookFont.clear();
        SetBookFontSize(12);
        break;
    case kFont: ChooseBookFont(); break;
    case kNarrow:
        BookNarrow = !BookNarrow;
        relayout();
        break;
    case kThemeAuto:
    case kThemeAuto + 1:
    case kThemeAuto + 2:
    case kThemeHost:
        // For example, 11 gives Theme 0 and kThemeHost (14) gives 3.
        Theme = id - kThemeAuto;
        SaveSettings();
        ApplyTheme(hostDark);
        break;
    case kAbout: ShowInfoWindow(); return; // a modal loop: nothing of the Viewer is touched afterwards
    case kFollowLink:
        // The link the menu was opened on, also when a reload replaced the book meanwhile; a jump
        // inside the book only while that book is still the one open.
        if (link < 0) break;
        if (openCount == opened) linkChapter = chapter;
        else if (internal) break; // another book's chapters are not the link's
        FollowBookLinkTarget(target);
        break;
    case kCopyLink:
        if (link >= 0) CopyTextToClipboard(mainWindow, target);
        break;
    case kTextCursor: ToggleTextCursor(); break;
    case kCopyImage:
        if (picture) CopyPictureToClipboard(mainWindow, *picture);
        break;
    case kSaveImage: {
        if (!picture) break;
        // A modal loop: the window may go away meanwhile, so nothing of the Viewer is touched after it.
        const HWND owner = mainWindow;
        ModalScope modal(*this);
        SavePictureAs(owner, *picture);
        return;
    }
    case kJustify:
        // Toggles between 1 and 0; any value other than 1 becomes 1.
        Justify = Justify == 1 ? 0 : 1;
        relayout();
        break;
    case kParaIndent:
        // Toggles the indent between 0 and 1.5.
        ParaIndent = ParaIndent > 0 ? 0.0 : 1.5;
        relayout();
        break;
    case kEditSettings: EditSettingsInHostEditor(mainWindow); break;
    case kAutoReload: ToggleAutoReload(); break;
    default:
        if (id >= kLayoutFirst && id <= kLayoutLast) ApplyLayoutCommand(id);
        break;
    }
}

void Viewer::SetBookFontSize(int points) {
    // The size is clamped to 6..40 points (41 becomes 40), and every change is saved and laid out
    // again.
    BookFontSize = std::clamp(points, 6, 40);
    SaveSettings();
    RelayoutBook(true);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}

void Viewer::ChooseBookFont() {
    LOGFONTW font = {};
    HDC screen = GetDC(nullptr);
    // A negative lfHeight is a character height in pixels: 12 pt at 96 dpi gives -16. Without a
    // screen DC, 96 dpi is assumed.
    font.lfHeight = -MulDiv(BookFontSize, screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96, 72);
    if (screen) ReleaseDC(nullptr, screen);
    font.lfCharSet = DEFAULT_CHARSET;
    // Prefilled with the family the layout uses now, so the dialog opens on the current face even
    // when BookFont is empty.
    const std::wstring family = MakeBookLayoutParams(false).bodyFamily;
    wcsncpy(font.lfFaceName, family.c_str(), LF_FACESIZE - 1);

    CHOOSEFONTW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = mainWindow ? GetAncestor(mainWindow, GA_ROOT) : nullptr;
    dialog.lpLogFont = &font;
    // CF_LIMITSIZE with nSizeMin and nSizeMax keeps the choice within the same 6..40 range as
    // SetBookFontSize.
    dialog.Flags = CF_SCREENFONTS | CF_NOVERTFONTS | CF_NOSCRIPTSEL | CF_LIMITSIZE | CF_INITTOLOGFONTSTRUCT;
    dialog.nSizeMin = 6;
    dialog.nSizeMax = 40;
    // A modal loop: when the window went away meanwhile, nothing of the Viewer is touched again.
    ModalScope modal(*this);
    const bool chosen = ChooseFontW(&dialog) != FALSE;
    if (modal.WindowGone() || !chosen) return;
    font.lfFaceName[LF_FACESIZE - 1] = 0;
    BookFont = font.lfFaceName;
    // iPointSize is in tenths of a point, and the + 5 rounds: 105 gives 11, 104 gives 10.
    if (dialog.iPointSize > 0) BookFontSize = std::clamp((dialog.iPointSize + 5) / 10, 6, 40);
    SaveSettings();
    RelayoutBook(true);
    if (mainWindow) InvalidateRect(mainWindow, nullptr, FALSE);
}

// Decodes the picture at its export size into a movable global block: a BITMAPINFOHEADER, then
// 32-bit rows bottom-up, flattened onto white. It returns null on every failure; otherwise the
// caller owns the block.
HGLOBAL PictureDibBlock(const Picture& picture) {
    int w = 0, h = 0;
    PictureExportSize(picture, w, h);
    // The product is taken in 64 bits so the pixel cap check cannot overflow.
    if (!picture.bytes || w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kMaxExportPixels) return nullptr;
    std::vector<uint32_t> pixels;
    try {
        // A failed allocation yields null instead of letting the exception escape.
        pixels.resize(size_t(w) * size_t(h));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!picture.Decode(w, h, pixels.data())) return nullptr;
    const size_t rowBytes = size_t(w) * 4;
    // Header plus w * 4 * h bytes; a 32-bit BI_RGB bitmap has no colour table.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + rowBytes * size_t(h));
    if (!block) return nullptr;
    auto* base = static_cast<uint8_t*>(GlobalLock(block));
    if (!base) {
        GlobalFree(block);
        return nullptr;
    }
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = h; // positive: the bottom row comes first
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    std::memcpy(base, &header, sizeof header);
    uint8_t* out = base + sizeof header;
    // Rows are written from last to first because a positive biHeight stores the bottom row first.
    for (int row = h - 1; row >= 0; --row) {
        const uint32_t* in = pixels.data() + size_t(row) * size_t(w);
        for (int x = 0; x < w; ++x, out += 4) {
            // Premultiplied colour over white: what shows through is 255 - alpha of white.
            const uint32_t px = in[x];
            // A half-transparent pure red stored as alpha 128, red 128 gives white 127. The output
            // is red 255 and green and blue 127, a light red.
            const uint32_t white = 255 - (px >> 24);
            out[0] = static_cast<uint8_t>(std::min<uint32_t>(255, (px & 0xFF) + white));
            out[1] = static_cast<uint8_t>(std::min<uint32_t>(255, ((px >> 8) & 0xFF) + white));
            out[2] = static_cast<uint8_t>(std::min<uint32_t>(255, ((px >> 16) & 0xFF) + white));
            // The fourth byte is ignored by BI_RGB and written as 0.
            out[3] = 0;
        }
    }
    GlobalUnlock(block);
    return block;
}

void CopyPictureToClipboard(HWND owner, const Picture& picture) {
    HGLOBAL block = PictureDibBlock(picture);
    if (!block) return;
    // The block is freed here if the clipboard cannot be opened or takes no data. Once
    // SetClipboardData succeeds, the clipboard owns it.
    if (!OpenClipboard(owner)) {
        GlobalFree(block);
        return;
    }
    // Replaces everything on the clipboard with the DIB alone.
    EmptyClipboard();
    if (!SetClipboardData(CF_DIB, block)) GlobalFree(block);
    CloseClipboard();
}

// Saves the picture's original bytes when their format is recognised, and otherwise its PNG
// encoding.
void SavePictureAs(HWND owner, const Picture& picture) {
    const wchar_t* extension = picture.SniffExtension();
    std::string encoded;
    const std::string* data = picture.bytes.get();
    if (!extension || !data) {
        if (!picture.EncodePng(encoded)) return;
        extension = L".png";
        data = &encoded;
    }
    // Nothing is saved for empty data or for more than one WriteFile call can take as a DWORD
    // count.
    if (data->empty() || data->size() > MAXDWORD) return;
    std::wstring name = std::wstring(L"image") + extension;
    wchar_t file[260] = {};
    // The default file name is "image" plus the extension, in a 260-character buffer.
    wcsncpy(file, name.c_str(), 259);
    // One filter, "*.ext" as both its description and its pattern.
    const std::wstring pattern = std::wstring(L"*") + extension;
    // The filter list ends with two nulls; the string's own terminator adds the last one after the
    // explicit ones.
    std::wstring filter = pattern + L'\0' + pattern + L'\0' + L'\0';
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file;
    dialog.nMaxFile = 260;
    // + 1 skips the leading dot, which lpstrDefExt must not contain.
    dialog.lpstrDefExt = extension + 1;
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameW(&dialog)) return;
    // CREATE_ALWAYS replaces an existing file, which the dialog has already confirmed through
    // OFN_OVERWRITEPROMPT.
    HANDLE handle = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    // A short write counts as a failure, the same as a failed call.
    const bool ok = WriteFile(handle, data->data(), static_cast<DWORD>(data->size()), &written, nullptr) &&
                    written == data->size();
    CloseHandle(handle);
    if (!ok) DeleteFileW(file); // no cut-off picture is left behind
}
