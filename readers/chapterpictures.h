// The pictures one chapter holds. A chapter reads each picture once (the same source shown again shares
// its bytes) and holds at most kChapterPictureBudget bytes of pictures in all: the first picture that does
// not fit in what is left becomes a placeholder, and so does every picture after it, so a chapter never
// reads more than its budget and one picture beyond it, however many pictures its document names.
//
// The budget is far above what a real chapter shows (pictures are stored compressed about as well as
// they can be, so a chapter's pictures rarely come near the size of the whole book) and holds four
// pictures of the largest size a reader reads.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "book/model.h"

constexpr uint64_t kChapterPictureBudget = 256ull << 20;

// What a reader gives for one picture: its bytes, null when it cannot be read, or `larger` for a picture
// that the reader knows, without reading it, to hold more bytes than it was allowed to read.
struct PictureRead {
    PictureRead(SharedBytes read = nullptr) : bytes(std::move(read)) {}
    static PictureRead Larger() {
        PictureRead unread;
        unread.larger = true;
        return unread;
    }

    SharedBytes bytes;
    bool larger = false;
};

class ChapterPictures {
public:
    // Reads a picture, at most `cap` bytes of it where the source allows (reading more only wastes
    // work); a source that knows the picture's size may instead report it as larger than `cap`.
    using Reader = std::function<PictureRead(uint64_t cap)>;

    explicit ChapterPictures(uint64_t budget = kChapterPictureBudget) : left_(budget) {}

    // The bytes of the picture named `key`, read through `read` with a cap of at most `pictureCap` the
    // first time the chapter asks for it; null when it cannot be read or does not fit the budget.
    SharedBytes Get(const std::wstring& key, uint64_t pictureCap, const Reader& read) {
        auto known = known_.find(key);
        if (known != known_.end()) return known->second;
        SharedBytes bytes;
        if (!spent_) {
            // One byte more than is left tells a picture that does not fit from one that just fits.
            const uint64_t cap = left_ < pictureCap ? left_ + 1 : pictureCap;
            PictureRead got = read(cap);
            // Whether the picture was read or only its size is known, one that holds more than is left
            // ends the pictures of the chapter. One larger than its own cap alone is no picture.
            const uint64_t size = got.larger ? cap + 1 : (got.bytes ? got.bytes->size() : 0);
            if (size > left_) {
                spent_ = true;
            } else if (got.bytes) {
                bytes = std::move(got.bytes);
                left_ -= size;
            }
        }
        known_.emplace(key, bytes);
        return bytes;
    }

    // Bytes of the budget not yet taken.
    uint64_t Left() const { return left_; }

private:
    std::map<std::wstring, SharedBytes> known_;
    uint64_t left_;
    bool spent_ = false;
};
