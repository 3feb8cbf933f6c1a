#pragma once

#include <string>

struct GLFWwindow;

namespace TestSupport {

// A hidden GLFW window with a current OpenGL context, for tests that need
// real GPU state. Core 4.1 forward-compatible by default; `compatibility`
// asks for a legacy context with the fixed-function pipeline.
class GLContext {
public:
    explicit GLContext(bool compatibility = false, int width = 64, int height = 64);
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // False when no display or context is available; `Error` says why.
    bool Ok() const { return window_ != nullptr; }
    const std::string& Error() const { return error_; }
    GLFWwindow* Window() const { return window_; }

private:
    GLFWwindow* window_ = nullptr;
    std::string error_;
};

}  // namespace TestSupport

// Use at the start of a test body: fails the test when no context can be made.
#define REQUIRE_GL_CONTEXT(ctx) \
    ASSERT_TRUE((ctx).Ok()) << "no OpenGL context: " << (ctx).Error()
