#include "settings/language.h"

// Until language files and the Language setting are read, the interface speaks English.
const wchar_t* Translate(const wchar_t* german, const wchar_t* english) {
    (void)german;
    return english;
}
