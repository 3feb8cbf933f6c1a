#pragma once

namespace TestSupport {

// Holds one connection to the X display for its lifetime. Xvfb resets
// itself when its last client disconnects, and a window opened during that
// reset fails; tests that close and reopen GLFW keep one of these alive.
class DisplayKeeper {
public:
    DisplayKeeper();
    ~DisplayKeeper();
    DisplayKeeper(const DisplayKeeper&) = delete;
    DisplayKeeper& operator=(const DisplayKeeper&) = delete;

    bool Ok() const { return display_ != nullptr; }

private:
    void* display_ = nullptr;
};

}  // namespace TestSupport
