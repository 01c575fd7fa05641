// The fixed word sets of the code highlighter. Membership is exact and case-sensitive;
// profiles with case-insensitive keywords lower-case the word before asking.
#pragma once
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

class KeywordSet {
public:
    KeywordSet(std::initializer_list<const wchar_t*> words);
    bool Contains(std::wstring_view word) const { return words_.find(word) != words_.end(); }
    size_t Size() const { return words_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::wstring_view s) const noexcept { return std::hash<std::wstring_view>()(s); }
    };
    std::unordered_set<std::wstring, Hash, std::equal_to<>> words_;
};

// Built during static initialisation, read-only afterwards.
extern const KeywordSet CodeKeywords;
extern const KeywordSet CodeTypeNames;
extern const KeywordSet ScriptKeywords;
extern const KeywordSet ShellKeywords;
extern const KeywordSet SqlKeywords;
extern const KeywordSet SqlTypeNames;
extern const KeywordSet LuaKeywords;
