/*
 * Opens a GLFW window with an OpenGL context and turns GLFW's C callbacks into calls on the owning
 * object. The constructor starts GLFW, creates the window, makes its context current and then
 * loads GLEW, in that order, since each step needs the one before. GLFW hands a callback only the
 * raw window, so the static handlers find the object through the window's user pointer. Size
 * events update stored fields that the getters return, while input events go to whatever function
 * was set. PollEvents is what normally delivers them.
 */
#include "engine/Window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <stdexcept>
#include <utility>

namespace Engine {

std::unique_ptr<Window> Window::Create(const WindowProps& props) {
    return std::make_unique<GLFWWindow>(props);
}

GLFWWindow::GLFWWindow(const WindowProps& props)
    : handle(nullptr), title(props.title), width(props.width), height(props.height) {
    // Shared by all windows, so GLEW is loaded for the first one; a failed attempt leaves it false
    // and the next construction tries again.
    static bool glewInitialized = false;

    if (!glfwInit()) {
        throw std::runtime_error("Failed to initialize GLFW");
    }
    // Hints apply to the next glfwCreateWindow call, so they must precede it. macOS grants a core
    // context only when it is forward-compatible, and 4.1 is the newest version it offers.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);

    handle = glfwCreateWindow(props.width, props.height, props.title.c_str(), nullptr, nullptr);
    if (handle == nullptr) {
        glfwTerminate();
        throw std::runtime_error("Failed to create GLFW window");
    }
    // Both the swap interval and glewInit act on the current context, so this has to come first.
    glfwMakeContextCurrent(handle);
    glfwSwapInterval(1);

    if (!glewInitialized) {
        // Must be set before glewInit: older GLEW releases otherwise miss entry points in a core
        // profile.
        glewExperimental = GL_TRUE;
        if (glewInit() != GLEW_OK) {
            // No destructor runs for a failed construction: close the window
            // and end GLFW here, as the window-creation failure does.
            glfwDestroyWindow(handle);
            handle = nullptr;
            glfwTerminate();
            throw std::runtime_error("Failed to initialize GLEW");
        }
        glewInitialized = true;
    }

    glfwSetKeyCallback(handle, &GLFWWindow::OnKey);
    glfwSetCursorPosCallback(handle, &GLFWWindow::OnCursorPos);
    glfwSetMouseButtonCallback(handle, &GLFWWindow::OnMouseButton);
    glfwSetWindowSizeCallback(handle, &GLFWWindow::OnWindowSize);
    glfwSetFramebufferSizeCallback(handle, &GLFWWindow::OnFramebufferSize);
    // From here on the handlers can reach this object; before it they read a null pointer and drop
    // the event.
    glfwSetWindowUserPointer(handle, this);
    // The window manager may not grant the requested size.
    glfwGetWindowSize(handle, &width, &height);
    // Differs from the window size on scaled displays: a 1280 x 720 window may have a 2560 x 1440
    // framebuffer.
    glfwGetFramebufferSize(handle, &framebufferWidth, &framebufferHeight);
}

// The window goes first, because glfwDestroyWindow needs a library that is still initialised.
GLFWWindow::~GLFWWindow() {
    if (handle != nullptr) {
        glfwDestroyWindow(handle);
    }
    glfwTerminate();
}

void GLFWWindow::PollEvents() { glfwPollEvents(); }

void GLFWWindow::SwapBuffers() { glfwSwapBuffers(handle); }

bool GLFWWindow::ShouldClose() const { return glfwWindowShouldClose(handle) != 0; }

// The mode is one of GLFW's cursor values, such as GLFW_CURSOR_DISABLED, and is passed on
// unchecked.
void GLFWWindow::SetCursorMode(int mode) { glfwSetInputMode(handle, GLFW_CURSOR, mode); }

void* GLFWWindow::GetNativeWindow() const { return handle; }

// Kept from the size callback: asking the window system costs a round trip.
int GLFWWindow::GetWidth() const { return handle == nullptr ? 0 : width; }

int GLFWWindow::GetHeight() const { return handle == nullptr ? 0 : height; }

int GLFWWindow::GetFramebufferWidth() const { return handle == nullptr ? 0 : framebufferWidth; }

int GLFWWindow::GetFramebufferHeight() const { return handle == nullptr ? 0 : framebufferHeight; }

// Replaces the earlier callback; an empty function turns forwarding off, since OnKey tests it
// before the call.
void GLFWWindow::SetKeyCallback(KeyCallback callback) { keyCallback = std::move(callback); }

void GLFWWindow::SetCursorPosCallback(CursorPosCallback callback) { cursorPosCallback = std::move(callback); }

void GLFWWindow::SetMouseButtonCallback(MouseButtonCallback callback) {
    mouseButtonCallback = std::move(callback);
}

void GLFWWindow::OnKey(GLFWwindow* window, int key, int /*scancode*/, int action, int mods) {
    auto* self = static_cast<GLFWWindow*>(glfwGetWindowUserPointer(window));
    if (self != nullptr && self->keyCallback) {
        self->keyCallback(key, action, mods);
    }
}

void GLFWWindow::OnCursorPos(GLFWwindow* window, double x, double y) {
    auto* self = static_cast<GLFWWindow*>(glfwGetWindowUserPointer(window));
    if (self != nullptr && self->cursorPosCallback) {
        self->cursorPosCallback(x, y);
    }
}

void GLFWWindow::OnWindowSize(GLFWwindow* window, int w, int h) {
    auto* self = static_cast<GLFWWindow*>(glfwGetWindowUserPointer(window));
    if (self != nullptr) {
        self->width = w;
        self->height = h;
    }
}

// A minimised window can report 0 x 0, which is stored as it comes, so callers that divide by the
// height must check it.
void GLFWWindow::OnFramebufferSize(GLFWwindow* window, int w, int h) {
    auto* self = static_cast<GLFWWindow*>(glfwGetWindowUserPointer(window));
    if (self != nullptr) {
        self->framebufferWidth = w;
        self->framebufferHeight = h;
    }
}

void GLFWWindow::OnMouseButton(GLFWwindow* window, int button, int action, int mods) {
    auto* self = static_cast<GLFWWindow*>(glfwGetWindowUserPointer(window));
    if (self != nullptr && self->mouseButtonCallback) {
        self->mouseButtonCallback(button, action, mods);
    }
}

}  // namespace Engine
