/*
 * Measures time as differences between wall-clock readings. GetElapsedTime leaves the state alone,
 * while GetDeltaTime moves last to the current reading, so two callers sharing one timer would
 * split the interval between them.
 */
#include "engine/Timer.h"

#include <chrono>

namespace Engine {

std::int64_t Timer::Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Timer::Timer() : start(Now()), last(start) {}

void Timer::Reset() {
    start = Now();
    last = start;
}

float Timer::GetElapsedTime() const {
    return static_cast<float>(Now() - start) / 1000000000.0f;
}

float Timer::GetDeltaTime() {
    const std::int64_t now = Now();
    const float dt = static_cast<float>(now - last) / 1000000000.0f;
    last = now;
    return dt;
}

}  // namespace Engine
