#pragma once

#include <cstddef>

namespace BenchSupport {

// Whether this build counts allocations: the sanitized builds keep their
// runtime's own operator new, so nothing is counted there.
bool AllocationsCounted();

// Number of global operator new calls made on the calling thread so far (the
// executable replaces operator new to count them); always 0 where
// AllocationsCounted() is false.
std::size_t AllocationCount();

}  // namespace BenchSupport
