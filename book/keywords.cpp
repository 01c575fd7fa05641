/*
 * Builds the fixed word sets the code highlighter matches whole words against, each from a list of
 * wide literals while statics are initialised. There are sets for C-like code (keywords and type
 * names), for script languages, for shells, for SQL (keywords and types) and for Lua. Lookup is
 * exact, so case variants must be listed one by one, as in True, true and TRUE. The same word may
 * sit in more than one set: "var" is in both CodeKeywords and CodeTypeNames.
 */
#include "book/keywords.h"

// Reserves buckets for the whole list up front, then stores each literal as an owned std::wstring.
// A literal listed twice collapses into one entry, so Size can be smaller than the list.
KeywordSet::KeywordSet(std::initializer_list<const wchar_t*> words) {
    words_.reserve(words.size());
    for (const wchar_t* w : words) words_.emplace(w);
}

// The preprocessor directives keep their leading '#'. Since membership is exact, they match only a
// word that includes the '#'.
const KeywordSet CodeKeywords = {
    L"if", L"else", L"for", L"while", L"do", L"return", L"switch", L"case", L"break", L"continue", L"default",
    L"goto", L"class", L"struct", L"union", L"enum", L"interface", L"namespace", L"using", L"import", L"export",
    L"from", L"package", L"public", L"private", L"protected", L"internal", L"static", L"const", L"constexpr",
    L"readonly", L"final", L"sealed", L"abstract", L"virtual", L"override", L"extern", L"inline", L"volatile",
    L"mutable", L"template", L"typename", L"new", L"delete", L"try", L"catch", L"finally", L"throw", L"throws",
    L"var", L"let", L"function", L"func", L"fn", L"async", L"await", L"yield", L"true", L"false", L"null",
    L"nullptr", L"nil", L"undefined", L"this", L"self", L"super", L"typeof", L"instanceof", L"sizeof", L"in",
    L"of", L"is", L"as", L"match", L"impl", L"trait", L"pub", L"mut", L"where", L"go", L"defer", L"chan",
    L"select", L"type", L"extends", L"implements", L"get", L"set", L"lock", L"when", L"val", L"operator",
    L"friend", L"explicit", L"noexcept", L"static_cast", L"dynamic_cast", L"reinterpret_cast", L"const_cast",
    L"crate", L"mod", L"use", L"loop", L"unsafe", L"ref", L"out", L"params", L"base", L"event", L"delegate",
    L"checked", L"fallthrough", L"range", L"guard", L"repeat", L"elif", L"#include", L"#define", L"#if",
    L"#ifdef", L"#ifndef", L"#endif", L"#else", L"#pragma", L"#region", L"#endregion",
};

// Both "string" and "String", and "object" and "Object", are listed, because a lower-case lookup
// would miss the capitalised forms.
const KeywordSet CodeTypeNames = {
    L"void", L"int", L"char", L"bool", L"boolean", L"float", L"double", L"long", L"short", L"unsigned",
    L"signed", L"byte", L"string", L"String", L"auto", L"object", L"Object", L"decimal", L"uint", L"ulong",
    L"ushort", L"sbyte", L"size_t", L"wchar_t", L"i8", L"i16", L"i32", L"i64", L"u8", L"u16", L"u32", L"u64",
    L"usize", L"isize", L"f32", L"f64", L"str", L"number", L"any", L"never", L"unknown", L"Vec", L"Option",
    L"Result", L"Box", L"List", L"Map", L"dynamic", L"var",
};

// Several script languages share this one set. Their literals are spelled in each case form they
// use, such as None next to nil and NULL.
const KeywordSet ScriptKeywords = {
    L"def", L"class", L"if", L"elif", L"else", L"for", L"while", L"return", L"import", L"from", L"as", L"with",
    L"try", L"except", L"finally", L"raise", L"pass", L"break", L"continue", L"lambda", L"yield", L"global",
    L"nonlocal", L"assert", L"del", L"in", L"is", L"not", L"and", L"or", L"True", L"False", L"None", L"async",
    L"await", L"self", L"match", L"case", L"print", L"function", L"local", L"then", L"end", L"elsif",
    L"unless", L"until", L"do", L"begin", L"rescue", L"ensure", L"module", L"require", L"nil", L"true",
    L"false", L"null", L"NULL", L"TRUE", L"FALSE", L"next",
};

// Hyphenated command names such as Write-Host match only when the word looked up keeps its
// hyphens.
const KeywordSet ShellKeywords = {
    L"if", L"then", L"else", L"elif", L"fi", L"for", L"while", L"until", L"do", L"done", L"case", L"esac",
    L"in", L"function", L"return", L"export", L"local", L"readonly", L"echo", L"exit", L"set", L"unset",
    L"source", L"alias", L"cd", L"param", L"foreach", L"begin", L"process", L"end", L"switch", L"try",
    L"catch", L"finally", L"throw", L"true", L"false", L"sudo", L"Write-Host", L"Get-ChildItem",
    L"Set-Location",
};

// Every entry is lower-case, so SQL written in capitals matches only after the word is lower-cased
// before the lookup.
const KeywordSet SqlKeywords = {
    L"select", L"from", L"where", L"insert", L"into", L"values", L"update", L"set", L"delete", L"create",
    L"table", L"drop", L"alter", L"join", L"left", L"right", L"inner", L"outer", L"full", L"cross", L"on",
    L"group", L"by", L"order", L"having", L"limit", L"offset", L"as", L"and", L"or", L"not", L"null", L"is",
    L"in", L"like", L"between", L"distinct", L"union", L"all", L"primary", L"key", L"foreign", L"references",
    L"index", L"view", L"with", L"case", L"when", L"then", L"else", L"end", L"exists", L"default",
    L"constraint", L"unique", L"asc", L"desc", L"count", L"sum", L"avg", L"min", L"max", L"begin", L"commit",
    L"rollback", L"transaction", L"top", L"returning", L"true", L"false",
};

// All lower-case as well, for the same reason as SqlKeywords.
const KeywordSet SqlTypeNames = {
    L"int", L"integer", L"bigint", L"smallint", L"varchar", L"nvarchar", L"char", L"text", L"date",
    L"datetime", L"timestamp", L"boolean", L"bool", L"decimal", L"numeric", L"float", L"real", L"double",
    L"blob", L"uuid", L"json",
};

// The Lua words plus self and require.
const KeywordSet LuaKeywords = {
    L"and", L"break", L"do", L"else", L"elseif", L"end", L"false", L"for", L"function", L"goto", L"if", L"in",
    L"local", L"nil", L"not", L"or", L"repeat", L"return", L"then", L"true", L"until", L"while", L"self",
    L"require",
};
