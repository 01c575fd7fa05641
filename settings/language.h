// Interface language: every user-visible text is a German/English pair passed through Translate.
#pragma once

// The translation of english in the interface language; german when the language is German;
// else english. Both arguments are literals that live for the whole process. Any thread.
const wchar_t* Translate(const wchar_t* german, const wchar_t* english);
