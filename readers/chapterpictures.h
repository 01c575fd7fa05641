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

class ChapterPictures {
public:
    // Reads a picture, at most `cap` bytes of it where the source allows (reading more only wastes
    // work); null when it cannot be read.
    using Reader = std::function<SharedBytes(uint64_t cap)>;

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
            bytes = read(cap);
            if (bytes && bytes->size() > left_) {
                bytes = nullptr;
                spent_ = true;
            } else if (bytes) {
                left_ -= bytes->size();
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
