// Where Viewer records live. The shipped plug-in files take them from the ordinary heap. Test
// plug-in files compile this file once more with TAV_POISON_FREED: each record then sits on
// pages of its own that are decommitted (but stay reserved, so no later allocation reuses the
// address) when it is freed, and any use of a freed record faults at once. This file holds
// nothing else, so the test copy replaces the library's copy whole at link time.
#include <windows.h>

#include <new>

#include "shell/viewer.h"

#ifdef TAV_POISON_FREED

void* Viewer::operator new(size_t size) {
    void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) throw std::bad_alloc();
    return p;
}

void Viewer::operator delete(void* p) {
    MEMORY_BASIC_INFORMATION info = {};
    if (p && VirtualQuery(p, &info, sizeof info)) VirtualFree(p, info.RegionSize, MEM_DECOMMIT);
}

#else

void* Viewer::operator new(size_t size) { return ::operator new(size); }

void Viewer::operator delete(void* p) { ::operator delete(p); }

#endif
