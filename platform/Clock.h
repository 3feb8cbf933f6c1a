#pragma once

#include <cstdint>

namespace Platform {

// Milliseconds of a monotonic clock (the system tick count).
std::uint64_t TickCount64();

// Sleeps for the whole time, resuming after an interruption.
void SleepMs(int milliseconds);

}  // namespace Platform
