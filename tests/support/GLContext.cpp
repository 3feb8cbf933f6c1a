/*
 * Brings up GLFW, a hidden window and GLEW, in that order, since glewInit needs a current context.
 * A step that fails sets error_, undoes the earlier ones and leaves window_ null.
 */
#include "tests/support/GLContext.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

namespace TestSupport {

GLContext::GLContext(bool compatibility, int width, int height) {
    if (!glfwInit()) {
        error_ = "glfwInit failed (no display?)";
        return;
    }
    // Hints persist from one window to the next, so they are reset first.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    if (compatibility) {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    } else {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }
    window_ = glfwCreateWindow(width, height, "test", nullptr, nullptr);
    if (!window_) {
        error_ = "glfwCreateWindow failed";
        glfwTerminate();
        return;
    }
    glfwMakeContextCurrent(window_);
    // Makes GLEW load entry points even where a core context doesn't list their extensions.
    glewExperimental = GL_TRUE;
    const GLenum rc = glewInit();
    if (rc != GLEW_OK) {
        error_ = std::string("glewInit failed: ") + reinterpret_cast<const char*>(glewGetErrorString(rc));
        glfwDestroyWindow(window_);
        window_ = nullptr;
        glfwTerminate();
        return;
    }
    // GLEW's probing can leave a GL error behind in core profiles.
    while (glGetError() != GL_NO_ERROR) {
    }
}

GLContext::~GLContext() {
    // After a failed constructor window_ is null and there is nothing left to undo.
    if (window_) {
        glfwDestroyWindow(window_);
        glfwTerminate();
    }
}

}  // namespace TestSupport
