#include "platform/ExecutablePath.h"

#include <unistd.h>

#include <vector>

namespace Platform {

bool GetExecutablePath(std::string& out) {
    // readlink does not report truncation, so grow the buffer until the link
    // text fits with room to spare: the path is never cut short.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0) {
            return false;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            out.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        if (buffer.size() >= (std::size_t{1} << 20)) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace Platform
