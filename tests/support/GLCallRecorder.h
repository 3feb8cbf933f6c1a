#pragma once

#include <string>
#include <vector>

namespace TestSupport {

// While alive, records the calls the code under test makes through a set of
// GLEW entry points (deletes, program and vertex-array binds, uniform writes,
// active-texture changes), each as "glName arg". Calls still reach the driver.
// Only one recorder may be alive at a time; needs an initialised GLEW.
class GLCallRecorder {
public:
    GLCallRecorder();
    ~GLCallRecorder();
    GLCallRecorder(const GLCallRecorder&) = delete;
    GLCallRecorder& operator=(const GLCallRecorder&) = delete;

    const std::vector<std::string>& Calls() const { return calls_; }
    void Reset() { calls_.clear(); }

    static void Record(std::string call);

private:
    std::vector<std::string> calls_;
};

}  // namespace TestSupport
