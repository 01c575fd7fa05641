// Parses arbitrary bytes as a markup file and walks the tree with the queries readers use; the text read in
// two parts (the first one partial, as pieces of a large file are read) must give the tree of the whole and
// the same word on whether the bound left text out, also with the elements inside one name bounded on their
// own, which then hold no more elements than that.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "markup/decode.h"
#include "markup/parser.h"
#include "markup/textutil.h"

namespace {

bool SameTree(const XNode& a, const XNode& b) {
    if (a.name != b.name || a.text != b.text || a.attributes != b.attributes) return false;
    if (a.children.size() != b.children.size()) return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!SameTree(a.children[i], b.children[i])) return false;
    return true;
}

// The text tokenized in two parts, the first ending at `split` (at the end: in one piece), within the bounds.
// Whether the bound left text out.
bool ParseInTwoParts(const std::wstring& input, size_t split, const MarkupBounds& bounds, XNode& root) {
    MarkupPieces pieces(root, bounds);
    if (split == input.size())
        pieces.Add(input, true);
    else if (pieces.Add(input.substr(0, split), false))
        pieces.Add(input.substr(split), true);
    pieces.Finish();
    return pieces.Cut();
}

// The elements below the outermost elements of that name.
size_t ElementsIn(const XNode& root, const wchar_t* name) {
    size_t count = 0;
    std::vector<std::pair<const XNode*, bool>> walk{{&root, false}};
    while (!walk.empty()) {
        const auto [node, inside] = walk.back();
        walk.pop_back();
        for (const XNode& c : node->children) {
            if (c.name.empty()) continue;
            count += inside;
            walk.emplace_back(&c, inside || c.name == name);
        }
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    XNode root;
    ParseMarkupBytes(bytes, root);
    const XNode* body = root.Find(L"body");
    if (body) (void)body->Text();
    (void)root.Text();
    if (const XNode* a = root.Find(L"a")) (void)PercentDecode(a->Attribute(L"href"));
    std::wstring text = Utf8ToWide(bytes);
    (void)DecodeEntities(text);
    std::string out;
    (void)Base64Decode(text, out);
    XNode moved(std::move(root));
    DestroyXNode(moved);

    const std::wstring whole = DecodeMarkupBytes(bytes);
    if (!whole.empty()) {
        const size_t split = (size_t(data[0]) * 251 + data[size - 1]) % (whole.size() + 1);
        const size_t bound = data[size / 2] % 8 == 0 ? SIZE_MAX : data[size / 2] % 8;
        XNode once, parts;
        bool onceCut = false;
        ParseMarkupWithin(whole, once, bound, &onceCut);
        const bool partsCut = ParseInTwoParts(whole, split, {bound}, parts);
        if (!SameTree(once, parts) || onceCut != partsCut) __builtin_trap();

        // The elements inside p (or another one-letter name) bounded on their own.
        const wchar_t name[2] = {wchar_t(L'a' + data[size / 3] % 26), 0};
        const MarkupBounds within{bound, nullptr, name, size_t(data[size / 4] % 6)};
        XNode onePiece, twoParts;
        const bool onePieceCut = ParseInTwoParts(whole, whole.size(), within, onePiece);
        const bool twoPartsCut = ParseInTwoParts(whole, split, within, twoParts);
        if (!SameTree(onePiece, twoParts) || onePieceCut != twoPartsCut) __builtin_trap();
        if (ElementsIn(onePiece, name) > within.maxElementsIn) __builtin_trap();
    }
    return 0;
}
