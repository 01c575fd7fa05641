/*
 * Replaces the program's global operator new, new[], delete and delete[] with versions that count
 * the bytes live through them and can refuse allocations. Each block starts with a 16-byte header
 * holding its requested size, so Release can subtract exactly what Allocate added. An
 * AllocationBudget records the live count as its base, resets the peak and the refused flag, and
 * sets the limit; its destructor lifts the limit again. Counts are requested sizes only, not
 * headers, and all state is atomic, so allocations on several threads are counted.
 */
#include "tests/support/allocbudget.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size in a header of 16 bytes (keeping the alignment of malloc).
constexpr size_t kHeader = 16;
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_base{0};
std::atomic<int64_t> g_peak{0};
std::atomic<int64_t> g_limit{INT64_MAX};
std::atomic<bool> g_refused{false};

void* Allocate(size_t n) {
    const int64_t size = static_cast<int64_t>(n);
    // Example: base 1000, limit 500, a request of 600 with 1000 already live gives used 600, which
    // exceeds 500 and is refused. Frees of blocks from before the budget can make used negative.
    const int64_t live = g_live.fetch_add(size) + size;
    const int64_t used = live - g_base.load();
    if (used > g_limit.load() || n > SIZE_MAX - kHeader) {
        // Undo the addition so that a refused request leaves the live count unchanged.
        g_live.fetch_sub(size);
        g_refused = true;
        throw std::bad_alloc();
    }
    int64_t peak = g_peak.load();
    // On failure compare_exchange_weak reloads peak, so the loop ends once the stored peak is at
    // least used.
    while (used > peak && !g_peak.compare_exchange_weak(peak, used)) {
    }
    auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
    // A failing malloc throws without setting g_refused.
    if (!p) {
        g_live.fetch_sub(size);
        throw std::bad_alloc();
    }
    *reinterpret_cast<size_t*>(p) = n;
    return p + kHeader;
}

void Release(void* q) {
    if (!q) return;
    auto* p = static_cast<unsigned char*>(q) - kHeader;
    g_live.fetch_sub(static_cast<int64_t>(*reinterpret_cast<size_t*>(p)));
    std::free(p);
}

} // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace testutil {

AllocationBudget::AllocationBudget(uint64_t limitBytes) {
    g_base = g_live.load();
    g_peak = 0;
    g_refused = false;
    // Limits above INT64_MAX are clamped, since the counters are signed 64-bit.
    g_limit = limitBytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(limitBytes);
}

AllocationBudget::~AllocationBudget() { g_limit = INT64_MAX; }

uint64_t AllocationBudget::Peak() const { return static_cast<uint64_t>(g_peak.load()); }

bool AllocationBudget::Refused() const { return g_refused.load(); }

} // namespace testutil
