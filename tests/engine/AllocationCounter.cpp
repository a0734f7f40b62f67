// The one replacement of operator new in tests_engine, shared by every allocation test of the
// binary (two replacements would not link). Nothing else belongs here.
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// The replacement pair below is malloc/free on both sides; GCC cannot see that across inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
}  // namespace

// AddressSanitizer brings its own operator new; mixing the two would be reported, so the count
// runs in the plain build only.
#ifndef __SANITIZE_ADDRESS__
void* operator new(std::size_t size) {
    if (t_counting) ++t_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace test_support {

bool AllocationCountingAvailable() {
#ifdef __SANITIZE_ADDRESS__
    return false;
#else
    return true;
#endif
}

void StartCountingAllocations() {
    t_allocations = 0;
    t_counting = true;
}

long StopCountingAllocations() {
    t_counting = false;
    return t_allocations;
}

}  // namespace test_support
