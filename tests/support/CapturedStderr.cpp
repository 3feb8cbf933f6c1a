/*
 * Rereads standard error's whole capture file for each check of whether a text has appeared.
 */
#include "tests/support/CapturedStderr.h"

#include "tests/support/RelayTestServer.h"

#include <fstream>
#include <iterator>

namespace TestSupport {

std::string CapturedStderrSoFar() {
    // Opening through /proc gives a file offset of its own, so reading starts at byte 0 and never
    // moves the writers' position.
    std::ifstream in("/proc/self/fd/2", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WaitUntilSaid(const std::string& text, int timeoutMs) {
    return WaitFor([&] { return CapturedStderrSoFar().find(text) != std::string::npos; }, timeoutMs);
}

}  // namespace TestSupport
