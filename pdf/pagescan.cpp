// The page-tree scan: entries of a node read from the bytes with the lexer's own token rules, containers skipped
// rather than built.
#include "pdf/pagescan.h"

#include <cstring>
#include <iterator>

#include "pdf/file.h"

namespace pdf {

namespace {

constexpr int64_t kFirstWindow = 16 * 1024;
constexpr int64_t kMaxWindow = 0x4000000;
constexpr int kMaxNesting = 32; // deeper values are left to the object reads

bool StartsContainer(const Lexer& lx)
{
    return *lx.pos == '[' || (*lx.pos == '<' && lx.end - lx.pos >= 2 && lx.pos[1] == '<');
}

class NodeScanner {
public:
    NodeScanner(const char* data, size_t size, File* file) : lx(data, size, file) {}

    Lexer lx;
    bool truncated = false; // the window ended before the object did

    // Reads `n g obj <<` with the number asked for; true at the first key.
    bool Header(int64_t number)
    {
        Obj n, g, keyword;
        lx.ReadObject(n, false);
        lx.ReadObject(g, false);
        lx.ReadObject(keyword, false);
        if (n.type != kInt || g.type != kInt || keyword.type != kKeyword || keyword.text != "obj" ||
            n.intValue != number)
            return false;
        lx.SkipWhitespace();
        if (lx.end - lx.pos < 2) return Ran();
        if (lx.pos[0] != '<' || lx.pos[1] != '<') return false;
        lx.pos += 2;
        return true;
    }

    // The top-level dictionary up to its end.
    bool Entries(PageNodeScan& out, const uint8_t*& resourcesAt)
    {
        return DictionaryEntries([&](const std::string& key, bool hasValue) {
            // The first value of a key counts, as in Obj::Get; a key without a value has null.
            int slot = Slot(key);
            if (slot >= 0 && (out.written & (1u << slot))) slot = -1;
            if (slot >= 0) out.written |= 1u << slot;
            return !hasValue || Value(out, slot, resourcesAt);
        });
    }

    // What follows the dictionary: not the stream keyword, and (unless the file ends) room to tell.
    bool Tail(bool reachesEnd)
    {
        lx.SkipWhitespace();
        if (!reachesEnd && lx.end - lx.pos < 7) return Ran();
        return !(lx.end - lx.pos >= 6 && std::memcmp(lx.pos, "stream", 6) == 0);
    }

private:
    enum Slots { kType, kKids, kCount, kResources, kMediaBox, kCropBox, kRotate };

    static int Slot(const std::string& key)
    {
        switch (key.size()) {
        case 4: return key == "Type" ? kType : key == "Kids" ? kKids : -1;
        case 5: return key == "Count" ? kCount : -1;
        case 6: return key == "Rotate" ? kRotate : -1;
        case 7: return key == "CropBox" ? kCropBox : -1;
        case 8: return key == "MediaBox" ? kMediaBox : -1;
        case 9: return key == "Resources" ? kResources : -1;
        default: return -1;
        }
    }

    static Obj& Target(PageNodeScan& out, int slot)
    {
        switch (slot) {
        case kType: return out.type;
        case kKids: return out.kids;
        case kCount: return out.count;
        case kResources: return out.resources;
        case kMediaBox: return out.mediaBox;
        case kCropBox: return out.cropBox;
        default: return out.rotate;
        }
    }

    bool Ran()
    {
        truncated = true;
        return false;
    }

    // One scalar (a reference included) at pos; false for keywords, which the lexer's containers treat specially.
    bool Scalar(Obj& out)
    {
        lx.ReadObject(out, true);
        if (lx.error) return Ran();
        return out.type != kKeyword;
    }

    // One value at pos (white space skipped), read into `out` when given; containers are skipped.
    bool Skip(Obj* out, int depth)
    {
        lx.SkipWhitespace();
        if (lx.pos >= lx.end) return Ran();
        if (!StartsContainer(lx)) return Scalar(out ? *out : skipped_);
        if (out) {
            *out = Obj();
            out->type = *lx.pos == '[' ? kArray : kDict;
        }
        return SkipContainer(depth);
    }

    bool SkipContainer(int depth)
    {
        if (depth > kMaxNesting) return false;
        if (*lx.pos == '[') {
            ++lx.pos;
            for (;;) {
                lx.SkipWhitespace();
                if (lx.pos >= lx.end) return Ran();
                if (*lx.pos == ']') {
                    ++lx.pos;
                    return true;
                }
                if (!Skip(nullptr, depth + 1)) return false;
            }
        }
        lx.pos += 2;
        return DictionaryEntries(
            [&](const std::string&, bool hasValue) { return !hasValue || Skip(nullptr, depth + 1); });
    }

    // The entries of a dictionary from pos (past its "<<") to its end: `entry(key, hasValue)` reads or skips each
    // value, and is told of a key directly followed by the end (a null value).
    template <class F>
    bool DictionaryEntries(F&& entry)
    {
        for (;;) {
            lx.SkipWhitespace();
            if (lx.pos >= lx.end) return Ran();
            if (*lx.pos == '>') {
                ++lx.pos;
                if (lx.pos < lx.end && *lx.pos == '>') ++lx.pos;
                return true;
            }
            if (*lx.pos != '/') return false;
            lx.ReadToken(key_);
            lx.SkipWhitespace();
            if (lx.pos >= lx.end) return Ran();
            if (!entry(key_.text, *lx.pos != '>')) return false;
        }
    }

    // The elements of an array at pos: each given to `element` with its index, containers as their bare type.
    template <class F>
    bool Elements(F&& element)
    {
        ++lx.pos; // [
        for (size_t i = 0;; ++i) {
            lx.SkipWhitespace();
            if (lx.pos >= lx.end) return Ran();
            if (*lx.pos == ']') {
                ++lx.pos;
                return true;
            }
            if (!Skip(&element_, 1)) return false;
            element(i, element_);
        }
    }

    bool Value(PageNodeScan& out, int slot, const uint8_t*& resourcesAt)
    {
        if (slot < 0) return Skip(nullptr, 0);
        Obj& target = Target(out, slot);
        if (*lx.pos == '[' && slot == kKids) {
            target = Obj();
            target.type = kArray;
            return Elements([&](size_t, const Obj& kid) {
                if (kid.type != kRef)
                    out.kidsAllReferences = false;
                else
                    out.kidNumbers.push_back(kid.intValue > INT32_MAX ? INT32_MAX : static_cast<int32_t>(kid.intValue));
            });
        }
        if (*lx.pos == '[' && (slot == kMediaBox || slot == kCropBox)) {
            target = Obj();
            target.type = kArray;
            ScannedArray& array = slot == kMediaBox ? out.mediaArray : out.cropArray;
            return Elements([&](size_t i, const Obj& value) {
                if (i < 4) array.first[i] = value;
                array.count = i + 1;
            });
        }
        if (slot == kResources) resourcesAt = lx.pos;
        return Skip(&target, 0);
    }

    Obj key_;     // the key last read (of the dictionary being read)
    Obj element_; // the element of an array being read
    Obj skipped_; // a value skipped
};

} // namespace

void PageNodeScan::Clear()
{
    Obj* const slots[] = {&type, &kids, &count, &resources, &mediaBox, &cropBox, &rotate};
    for (size_t i = 0; i < std::size(slots); ++i)
        if (written & (1u << i)) *slots[i] = Obj();
    for (ScannedArray* a : {&mediaArray, &cropArray}) {
        for (size_t i = 0; i < a->count && i < 4; ++i) a->first[i] = Obj();
        a->count = 0;
    }
    written = 0;
    kidsAllReferences = true;
    kidNumbers.clear();
}

bool ScanPageNode(File& file, int64_t number, PageNodeScan& out)
{
    try {
        if (number < 1 || number >= static_cast<int64_t>(file.xref.size()) || file.objectCache.count(number)) return false;
        const XrefEntry& entry = file.xref[static_cast<size_t>(number)];
        if (entry.kind != 1) return false;
        for (int64_t windowLength = kFirstWindow;; windowLength *= 4) {
            const File::ByteView view = file.View(entry.offset, windowLength);
            if (view.bytes.empty()) return false;
            const bool reachesEnd = static_cast<int64_t>(view.bytes.size()) >= file.fileSize - entry.offset;
            out.Clear();
            NodeScanner scan(view.bytes.data(), view.bytes.size(), &file);
            const uint8_t* resourcesAt = nullptr;
            if (scan.Header(number) && scan.Entries(out, resourcesAt) && scan.Tail(reachesEnd)) {
                if (out.type.type == kRef || out.kids.type == kRef) return false;
                if (resourcesAt && (out.resources.type == kDict || out.resources.type == kArray) && out.Inner()) {
                    // Strings inside would need the file's key: such a node is read as an object.
                    if (file.encrypted) return false;
                    Lexer whole(resourcesAt, static_cast<size_t>(scan.lx.end - resourcesAt), &file);
                    whole.ReadObject(out.resources, true);
                    if (whole.error) return false;
                }
                return true;
            }
            if (!scan.truncated || reachesEnd || windowLength >= kMaxWindow) return false;
        }
    } catch (...) {
        return false; // out of memory: the object reads decide
    }
}

} // namespace pdf
