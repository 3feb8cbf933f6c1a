/*
 * Opens real windows through Engine::Window and compares what the wrapper reports with what GLFW
 * and OpenGL say about the same native handle. The tests go around the wrapper on purpose: they
 * take the handle, then query attributes, pull out the installed callbacks or resize the window
 * through GLFW itself. A window lives until its test's scope ends, and GLFW ends with it, so each
 * test starts from nothing and needs a display that can give an OpenGL 4.1 core context.
 */
#include "engine/Window.h"

#include "tests/support/DisplayKeeper.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using Engine::Window;
using Engine::WindowProps;

namespace {

// The window keeps ownership of the handle: it is valid only as long as w lives, and the tests do
// not destroy it themselves.
GLFWwindow* Handle(const Window& w) { return static_cast<GLFWwindow*>(w.GetNativeWindow()); }

}  // namespace

TEST(Window, OpensCore41ForwardCompatibleContextOfRequestedSize) {
    const auto window = Window::Create(WindowProps{"Tolvane Engine", 1280, 720});
    ASSERT_NE(window, nullptr);
    GLFWwindow* h = Handle(*window);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(glfwGetCurrentContext(), h);
    EXPECT_EQ(window->GetWidth(), 1280);
    EXPECT_EQ(window->GetHeight(), 720);

    EXPECT_EQ(glfwGetWindowAttrib(h, GLFW_CONTEXT_VERSION_MAJOR), 4);
    // A driver may give a newer context that is compatible with the requested one, so the minor
    // version has a lower bound instead of an exact value.
    EXPECT_GE(glfwGetWindowAttrib(h, GLFW_CONTEXT_VERSION_MINOR), 1);
    EXPECT_EQ(glfwGetWindowAttrib(h, GLFW_OPENGL_PROFILE), GLFW_OPENGL_CORE_PROFILE);
    EXPECT_EQ(glfwGetWindowAttrib(h, GLFW_OPENGL_FORWARD_COMPAT), GLFW_TRUE);
    // Only those four hints: the rest are GLFW's defaults.
    EXPECT_EQ(glfwGetWindowAttrib(h, GLFW_RESIZABLE), GLFW_TRUE);
    EXPECT_EQ(glfwGetWindowAttrib(h, GLFW_DECORATED), GLFW_TRUE);
    EXPECT_EQ(glfwGetWindowAttrib(h, GLFW_CLIENT_API), GLFW_OPENGL_API);
    EXPECT_EQ(glfwGetWindowAttrib(h, GLFW_OPENGL_DEBUG_CONTEXT), GLFW_FALSE);
    EXPECT_EQ(glfwGetWindowMonitor(h), nullptr);

    // GLEW is up: the context's own queries answer.
    GLint major = 0, minor = 0, profile = 0, flags = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    // Major and minor fold into one number, so 4.1 gives 41 and 4.6 gives 46.
    EXPECT_GE(major * 10 + minor, 41);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_TRUE(flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT);
    // Under GLEW this is a function pointer that stays null until the loader has run. Calling it
    // while null would crash, so the test stops here on failure.
    ASSERT_NE(glGenVertexArrays, nullptr);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    EXPECT_NE(vao, 0u);
    glDeleteVertexArrays(1, &vao);

    EXPECT_FALSE(window->ShouldClose());
    window->SwapBuffers();
    window->PollEvents();
}

TEST(Window, CallbacksFanOutAndReplace) {
    const auto window = Window::Create(WindowProps{"callbacks", 200, 100});
    GLFWwindow* h = Handle(*window);
    // Take the installed GLFW callbacks out to drive them as GLFW would.
    const GLFWkeyfun key = glfwSetKeyCallback(h, nullptr);
    // Each setter returns the callback it replaces, and null uninstalls it. From here on real
    // input cannot disturb the counts: only the direct calls below reach the window's handlers.
    const GLFWcursorposfun cursor = glfwSetCursorPosCallback(h, nullptr);
    const GLFWmousebuttonfun button = glfwSetMouseButtonCallback(h, nullptr);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(button, nullptr);
    // GLFW callbacks are plain functions, so the user pointer is their way back to the Window
    // object.
    EXPECT_EQ(glfwGetWindowUserPointer(h), window.get());

    // Nothing installed yet: events are dropped.
    key(h, 87, 17, 1, 0);
    cursor(h, 1, 2);
    button(h, 0, 1, 0);

    std::vector<std::vector<int>> keys, buttons;
    std::vector<std::pair<double, double>> moves;
    int firstCalls = 0;
    window->SetKeyCallback([&](int, int, int) { ++firstCalls; });
    // Setting a second key callback replaces the first, which is why firstCalls must stay 0.
    window->SetKeyCallback([&](int k, int a, int m) { keys.push_back({k, a, m}); });
    window->SetCursorPosCallback([&](double x, double y) { moves.emplace_back(x, y); });
    window->SetMouseButtonCallback([&](int b, int a, int m) { buttons.push_back({b, a, m}); });

    // GLFW passes key, scancode, action and modifiers. The scancode 17 is not handed on, so this
    // call arrives as {87, 1, 2}.
    key(h, 87, 17, 1, 2);
    key(h, 87, 17, 2, 2);  // repeat passes unchanged
    key(h, 87, 17, 0, 0);
    cursor(h, 400.5, -3.25);
    button(h, 1, 1, 4);
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(keys, (std::vector<std::vector<int>>{{87, 1, 2}, {87, 2, 2}, {87, 0, 0}}));
    EXPECT_EQ(moves, (std::vector<std::pair<double, double>>{{400.5, -3.25}}));
    EXPECT_EQ(buttons, (std::vector<std::vector<int>>{{1, 1, 4}}));

    // A window without its user pointer ignores events.
    glfwSetWindowUserPointer(h, nullptr);
    key(h, 65, 0, 1, 0);
    EXPECT_EQ(keys.size(), 3u);
    // Put back so that the window is destroyed in the state it was created in.
    glfwSetWindowUserPointer(h, window.get());
}

TEST(Window, CursorModeShouldCloseAndResize) {
    const auto window = Window::Create(WindowProps{"modes", 300, 200});
    GLFWwindow* h = Handle(*window);
    window->SetCursorMode(GLFW_CURSOR_DISABLED);
    EXPECT_EQ(glfwGetInputMode(h, GLFW_CURSOR), GLFW_CURSOR_DISABLED);
    window->SetCursorMode(GLFW_CURSOR_NORMAL);
    EXPECT_EQ(glfwGetInputMode(h, GLFW_CURSOR), GLFW_CURSOR_NORMAL);

    // The resize bypasses the wrapper, so GetWidth and GetHeight have to pick it up from GLFW.
    glfwSetWindowSize(h, 640, 480);
    // The X server applies the size asynchronously.
    for (int i = 0; i < 200 && window->GetWidth() != 640; ++i) {
        // Size changes are delivered while events are processed, so the loop must poll and not
        // just sleep. It gives up after 200 rounds of 10 ms, about 2 s.
        window->PollEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(window->GetWidth(), 640);
    EXPECT_EQ(window->GetHeight(), 480);

    EXPECT_FALSE(window->ShouldClose());
    glfwSetWindowShouldClose(h, GLFW_TRUE);
    EXPECT_TRUE(window->ShouldClose());
    window->PollEvents();
    EXPECT_TRUE(window->ShouldClose());  // still open until destroyed
    EXPECT_NE(window->GetNativeWindow(), nullptr);
}

TEST(Window, DestructionEndsGlfwAndASecondWindowWorks) {
    // Declared before both windows, so it is destroyed after them and spans the gap in which no
    // window exists.
    const TestSupport::DisplayKeeper keeper;
    {
        const auto first = Window::Create(WindowProps{"first", 100, 100});
    }
    // GLFW was ended with the first window; the second starts it again and
    // GLEW, started once, still serves the new context.
    const auto second = Window::Create(WindowProps{"second", 100, 100});
    GLuint buffer = 0;
    // This call goes through a function pointer loaded for the first context, so a nonzero name
    // shows that the pointer still works in the second.
    glGenBuffers(1, &buffer);
    EXPECT_NE(buffer, 0u);
    glDeleteBuffers(1, &buffer);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
