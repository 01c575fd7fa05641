// tavmarkup FILE: parses an HTML or XML file with the plug-in's markup parser and prints the
// tree as indented text: elements with their attributes, text nodes quoted (UTF-8 output).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "markup/parser.h"
#include "markup/textutil.h"
#include "shell/handles.h"

namespace {

bool ReadWholeFile(const wchar_t* path, std::string& out) {
    FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size;
    // Files of 1 GiB or more are refused, so the size always fits in size_t and the buffer stays
    // bounded.
    bool ok = GetFileSizeEx(file.get(), &size) && size.QuadPart < (1LL << 30);
    if (ok) {
        out.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (ok && done < out.size()) {
            // Reads in chunks of at most 16 MiB, because ReadFile takes a DWORD count. For
            // example, a 40 MiB file takes reads of 16, 16 and 8 MiB.
            DWORD want = static_cast<DWORD>(out.size() - done > (1u << 24) ? (1u << 24) : out.size() - done), got = 0;
            // A read that returns zero bytes before the expected size is reached ends the loop as
            // a failure, instead of looping forever.
            ok = ReadFile(file.get(), out.data() + done, want, &got, nullptr) && got > 0;
            done += got;
        }
    }
    return ok;
}

std::wstring Quote(const std::wstring& s) {
    std::wstring out = L"\"";
    for (wchar_t c : s) {
        switch (c) {
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        default:
            // Other control characters are printed as \xNN, so U+0007 prints as \x07. Characters
            // at or above 0x20 pass through unchanged.
            if (c < 0x20) {
                wchar_t buf[8];
                swprintf(buf, 8, L"\\x%02X", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + L"\"";
}

void Print(const std::wstring& line) {
    // The line is converted to UTF-8 and written as raw bytes with fwrite, not through a
    // wide-character stream.
    std::string bytes = ToUtf8(line);
    bytes += '\n';
    fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// Walks the tree with an explicit stack, so that deep documents print like shallow ones.
void PrintTree(const XNode& root) {
    std::vector<std::pair<const XNode*, size_t>> walk; // node, depth
    walk.emplace_back(&root, 0);
    while (!walk.empty()) {
        auto [node, depth] = walk.back();
        walk.pop_back();
        std::wstring line(depth * 2, L' ');
        // A node with an empty name is a text node, and only its quoted text is printed. Elements
        // print their name and each attribute as name="value".
        if (node->name.empty()) {
            line += Quote(node->text);
        } else {
            line += node->name;
            for (const auto& a : node->attributes) line += L' ' + a.first + L'=' + Quote(a.second);
        }
        Print(line);
        // Children are pushed in reverse so the first child is popped next, which gives document
        // order. Each level indents two more spaces.
        for (size_t i = node->children.size(); i-- > 0;) walk.emplace_back(&node->children[i], depth + 1);
    }
}

} // namespace

int main() {
    int argc = 0;
    // The wide command line lets paths with non-ANSI characters reach CreateFileW. Exit codes are
    // 2 for usage, 1 for a read or parse failure and 0 on success.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        fputs("usage: tavmarkup FILE\n", stderr);
        return 2;
    }
    std::string bytes;
    if (!ReadWholeFile(argv[1], bytes)) {
        fputs("cannot read the file\n", stderr);
        return 1;
    }
    XNode root;
    if (!ParseMarkupBytes(bytes, root)) {
        fputs("empty document\n", stderr);
        return 1;
    }
    PrintTree(root);
    return 0;
}
