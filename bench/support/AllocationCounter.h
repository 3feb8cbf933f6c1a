#pragma once

#include <cstddef>

namespace BenchSupport {

// Number of global operator new calls made on the calling thread so far (the
// executable replaces operator new to count them).
std::size_t AllocationCount();

}  // namespace BenchSupport
