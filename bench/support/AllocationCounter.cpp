#include "bench/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// Per thread: the network worker and the driver's threads do not count
// against the frame.
thread_local std::size_t t_allocations = 0;
}  // namespace

namespace BenchSupport {
std::size_t AllocationCount() { return t_allocations; }
}  // namespace BenchSupport

// The array and nothrow forms of the standard library call these two.
void* operator new(std::size_t size) {
    ++t_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    ++t_allocations;
    const std::size_t a = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
