#pragma once

#include <cstddef>

namespace BenchSupport {

// Number of X server round trips (replies waited for, through Xlib's _XReply)
// made on the calling thread so far; the executable wraps _XReply to count them.
std::size_t RoundTripCount();

}  // namespace BenchSupport
