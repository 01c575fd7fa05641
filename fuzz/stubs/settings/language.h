// The interface-language lookup as the native fuzzers see it: the declaration only; the fuzzer that
// needs it answers in English.
#pragma once

const wchar_t* Translate(const wchar_t* german, const wchar_t* english);
