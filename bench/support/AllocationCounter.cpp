/*
 * Replaces the global operator new and delete of the executable to count allocations on each
 * thread. The new forms go through Allocate or AllocateAligned, which raise a thread-local counter
 * and then take memory from the C library. The counter is never reset, so a caller reads it before
 * and after the work, on the same thread, and subtracts. With TOLVANE_NO_ALLOCATION_COUNT defined
 * nothing is replaced and the queries return constants.
 */
#include "bench/support/AllocationCounter.h"

#ifdef TOLVANE_NO_ALLOCATION_COUNT

namespace BenchSupport {
// Lets a caller leave its counter out, as a plain 0 would read like a frame without allocations.
bool AllocationsCounted() { return false; }
std::size_t AllocationCount() { return 0; }
}  // namespace BenchSupport

#else

#include <cstdlib>
#include <new>

namespace {

// Per thread: the network worker and the driver's threads do not count
// against the frame.
thread_local std::size_t t_allocations = 0;

void* Allocate(std::size_t size) {
    ++t_allocations;
    // malloc(0) may return null, which OrThrow would take for a failure, while operator new must
    // return a real pointer for size 0.
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    ++t_allocations;
    const std::size_t a = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment, as C11 asked of aligned_alloc: size 100 at
    // alignment 64 gives 163 / 64 * 64 = 128. Size 0 rounds to 0 and takes one full alignment unit
    // instead.
    const std::size_t rounded = (size + a - 1) / a * a;
    return std::aligned_alloc(a, rounded == 0 ? a : rounded);
}

// Used by the throwing forms only; the nothrow forms pass the null on to their caller.
void* OrThrow(void* p) {
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace BenchSupport {
bool AllocationsCounted() { return true; }
std::size_t AllocationCount() { return t_allocations; }
}  // namespace BenchSupport

// Every form is replaced, so that all of them pair with free (a sanitizer's
// own forms would not).
void* operator new(std::size_t size) { return OrThrow(Allocate(size)); }
void* operator new[](std::size_t size) { return OrThrow(Allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return OrThrow(AllocateAligned(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return OrThrow(AllocateAligned(size, a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, a);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

#endif  // TOLVANE_NO_ALLOCATION_COUNT
