#include "engine/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(Timer, DeltaMeasuresSinceLastReadingAndElapsedSinceReset) {
    Engine::Timer timer;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const float first = timer.GetDeltaTime();
    EXPECT_GE(first, 0.029f);
    EXPECT_LT(first, 5.0f);
    // Back to back: the reference moved to the last reading.
    EXPECT_LT(timer.GetDeltaTime(), 0.02f);
    // Elapsed keeps counting from construction across delta readings.
    EXPECT_GE(timer.GetElapsedTime(), 0.029f);

    timer.Reset();
    EXPECT_LT(timer.GetElapsedTime(), 0.02f);
    EXPECT_LT(timer.GetDeltaTime(), 0.02f);
}
