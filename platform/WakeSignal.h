#pragma once

#include <atomic>

namespace Platform {

// A flag that one thread raises to end another thread's waits at once: every
// socket wait that is given the signal returns as soon as it is raised, and
// stays short until it is lowered again.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void Raise();
    void Lower();
    bool IsRaised() const { return raised.load(); }

    // A descriptor that polls readable while the signal is raised; -1 when
    // none could be made (waits then look at the flag in short slices).
    int Fd() const { return fd; }

    // Waits up to milliseconds or until the signal is raised; true when raised.
    bool Wait(int milliseconds) const;

private:
    std::atomic<bool> raised{false};
    int fd = -1;
};

}  // namespace Platform
