#pragma once

#include <cstdint>

namespace Engine {

// Frame timer over the system (wall) clock, in nanoseconds.
class Timer {
public:
    Timer();

    void Reset();
    // Seconds since construction or the last Reset.
    float GetElapsedTime() const;
    // Seconds since the previous call (or construction / Reset).
    float GetDeltaTime();

private:
    static std::int64_t Now();

    std::int64_t start;
    std::int64_t last;
};

}  // namespace Engine
