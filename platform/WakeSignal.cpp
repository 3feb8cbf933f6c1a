/*
 * Keeps an atomic flag and an eventfd in step, so a waiter can test the one or poll the other.
 * Raise sets the flag before it writes, so a Wait woken by the descriptor finds the flag set on
 * its next round. Wait leaves the counter unread; Lower drains it.
 */
#include "platform/WakeSignal.h"

#include <chrono>
#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Platform {

WakeSignal::WakeSignal() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (fd >= 0) close(fd);
}

void WakeSignal::Raise() {
    raised.store(true);
    if (fd >= 0) {
        const std::uint64_t one = 1;
        // Only the counter's being non-zero matters; a full counter is still raised.
        [[maybe_unused]] ssize_t n = write(fd, &one, sizeof(one));
    }
}

void WakeSignal::Lower() {
    raised.store(false);
    if (fd >= 0) {
        std::uint64_t count = 0;
        // One read takes the counter to zero however many raises came before, and returns at once
        // if there were none.
        [[maybe_unused]] ssize_t n = read(fd, &count, sizeof(count));
    }
}

bool WakeSignal::Wait(int milliseconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (IsRaised()) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // Without a descriptor the flag is looked at every 10 ms.
        const int slice = fd >= 0 ? static_cast<int>(left) : static_cast<int>(left < 10 ? left : 10);
        if (poll(&p, 1, slice) < 0 && errno != EINTR) return IsRaised();
    }
}

}  // namespace Platform
