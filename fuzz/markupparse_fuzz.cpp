// Parses arbitrary bytes as a markup file and walks the tree with the queries readers use.
#include <cstddef>
#include <cstdint>
#include <string>

#include "markup/decode.h"
#include "markup/parser.h"
#include "markup/textutil.h"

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
    return 0;
}
