#pragma once

#include <cstdint>

namespace TestSupport {

// Resident memory of the process in bytes, 0 when it cannot be read. It shows
// what is held whichever allocator serves it (glibc's, or a sanitizer's).
std::int64_t ResidentBytes();

}  // namespace TestSupport
