// A look at one node of a page tree straight from the file's bytes: the few entries the page-tree walk needs, read
// without building the object. Only for the common case, a plain dictionary at the offset its table entry gives,
// written in plain syntax; for anything else the scan gives up and the caller reads the object, which gives the same
// answers. Builds without Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf/object.h"

namespace pdf {

class File;

// An array value: how many elements it has and the first four of them.
struct ScannedArray {
    size_t count = 0;
    Obj first[4];
};

// The first value of each entry the walk reads, as the lexer reads it: scalars as they are, a container as its type
// without storage (as a shallow read keeps it); an absent entry is null.
struct PageNodeScan {
    Obj type, kids, count, resources, mediaBox, cropBox, rotate;
    ScannedArray mediaArray, cropArray; // the elements of /MediaBox and /CropBox when they are arrays
    bool kidsAllReferences = true;      // every element of the /Kids array is a reference
    std::vector<int32_t> kidNumbers;    // their object numbers (numbers past any table's reach as INT32_MAX)
    unsigned written = 0;               // the entries read (bits in the order above), for Clear

    // Back to nothing read, keeping the room of `kidNumbers`.
    void Clear();
    // Whether the walk takes the node as an inner node: /Type /Pages, or no /Type /Page and /Kids an array.
    bool Inner() const { return type.IsName("Pages") || (!type.IsName("Page") && kids.type == kArray); }
};

// Scans object `number` when it is not cached and is a dictionary (not a stream) at the file offset of its table
// entry whose /Type and /Kids are not references. When the node may be an inner node (see PageNodeScan::Inner) a
// /Resources dictionary or array is read whole into `resources`. False when the scan gives up; `out` is then
// unspecified.
bool ScanPageNode(File& file, int64_t number, PageNodeScan& out);

} // namespace pdf
