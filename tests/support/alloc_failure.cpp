// Allocation failure on demand, for the test programs built with this file: while switched on,
// every operator new of the process throws std::bad_alloc.
#include "tests/support/alloc_failure.h"

#include <cstdlib>
#include <new>

namespace {
bool g_failAllocations = false;
}

namespace testutil {
void FailAllocations(bool on) { g_failAllocations = on; }
} // namespace testutil

void* operator new(size_t size) {
    if (g_failAllocations) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
