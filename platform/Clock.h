#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// Milliseconds of a monotonic clock (the system tick count).
std::uint64_t TickCount64();

// Sleeps for the whole time, resuming after an interruption.
void SleepMs(int milliseconds);

// A time limit as the console names it: "60 s" for whole seconds, "400 ms"
// otherwise.
std::string DurationText(int milliseconds);

}  // namespace Platform
