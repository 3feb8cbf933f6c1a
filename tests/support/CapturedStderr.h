#pragma once

#include <string>

namespace TestSupport {

// What standard error has taken so far while gtest captures it: a temporary
// file then, which can be read while other threads go on writing to it.
std::string CapturedStderrSoFar();

// Waits until the captured standard error holds `text`; false after timeoutMs.
bool WaitUntilSaid(const std::string& text, int timeoutMs);

}  // namespace TestSupport
