// Allocation failure on demand for the shell tests: while g_failAllocations is set, every
// operator new of this process throws std::bad_alloc.
#include <cstdlib>
#include <new>

bool g_failAllocations = false;

void* operator new(size_t size) {
    if (g_failAllocations) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
