// Fuzzes the PalmDB/MOBI record layer and the opening of MOBI books with a database held in memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "readers/mobi.h"

// HTML chapters go through the converter, which is not part of this native build.
bool Mobi::LoadHtmlChapter(int, BookChapter&) const { return false; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(data), size);
    auto readAt = [bytes](uint64_t offset, void* out, size_t count) {
        if (offset > bytes->size() || bytes->size() - offset < count) return false;
        std::memcpy(out, bytes->data() + offset, count);
        return true;
    };
    {
        Mobi book;
        bool drm = false;
        if (book.database.OpenSource(int64_t(size), readAt) && book.OpenDatabase(drm)) {
            BookChapter chapter;
            for (int i = 0; i < book.ChapterCount() && i < 4; ++i) book.LoadChapter(i, chapter);
            for (int i = 0; i < 8; ++i) book.MapLink(0, L"kindle:pos:fid:000" + std::to_wstring(i) + L":off:0001");
        }
    }
    Mobi cover;
    std::string picture;
    if (cover.database.OpenSource(int64_t(size), readAt)) FindMobiCover(cover, picture);
    return 0;
}
