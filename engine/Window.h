/*
 * Separates an abstract window from its GLFW implementation, so that code holding a Window needs
 * no GLFW header. Window::Create hands the caller sole ownership, and destroying the object closes
 * the window. Input is pushed to one callback per kind, while sizes and the close request are read
 * through getters.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

// Declared at global scope to match GLFW's own type; inside the namespace it would name a
// different one.
struct GLFWwindow;

namespace Engine {

// The size is a request in screen coordinates. Width and height have no defaults, so a caller must
// set both.
struct WindowProps {
    std::string title;
    int width;
    int height;
};

// The game window with its OpenGL context.
class Window {
public:
    using KeyCallback = std::function<void(int key, int action, int mods)>;
    using CursorPosCallback = std::function<void(double x, double y)>;
    using MouseButtonCallback = std::function<void(int button, int action, int mods)>;

    // Virtual so that deleting through a Window pointer runs the GLFWWindow destructor, which
    // closes the window.
    virtual ~Window() = default;

    virtual void PollEvents() = 0;
    virtual void SwapBuffers() = 0;
    virtual bool ShouldClose() const = 0;
    virtual void SetCursorMode(int mode) = 0;
    // The GLFWwindow pointer without its type; the window keeps ownership, so callers must not
    // destroy it.
    virtual void* GetNativeWindow() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual void SetKeyCallback(KeyCallback callback) = 0;
    virtual void SetCursorPosCallback(CursorPosCallback callback) = 0;
    virtual void SetMouseButtonCallback(MouseButtonCallback callback) = 0;
    // Size of the drawable in pixels, which the viewport must cover; the same
    // as the window's size where screen coordinates are pixels.
    virtual int GetFramebufferWidth() const { return GetWidth(); }
    virtual int GetFramebufferHeight() const { return GetHeight(); }

    // Opens the window with a current 4.1 core context. Throws
    // std::runtime_error when GLFW, the window or GLEW cannot be started.
    static std::unique_ptr<Window> Create(const WindowProps& props);
};

class GLFWWindow : public Window {
public:
    explicit GLFWWindow(const WindowProps& props);
    ~GLFWWindow() override;

    // A copy would destroy the same handle twice. Declaring these also rules out moves, which
    // would leave GLFW's user pointer aimed at the old object.
    GLFWWindow(const GLFWWindow&) = delete;
    GLFWWindow& operator=(const GLFWWindow&) = delete;

    void PollEvents() override;
    void SwapBuffers() override;
    bool ShouldClose() const override;
    void SetCursorMode(int mode) override;
    void* GetNativeWindow() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    void SetKeyCallback(KeyCallback callback) override;
    void SetCursorPosCallback(CursorPosCallback callback) override;
    void SetMouseButtonCallback(MouseButtonCallback callback) override;
    int GetFramebufferWidth() const override;
    int GetFramebufferHeight() const override;

private:
    // Static because GLFW takes plain function pointers, which cannot carry an object.
    static void OnKey(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void OnCursorPos(GLFWwindow* window, double x, double y);
    static void OnMouseButton(GLFWwindow* window, int button, int action, int mods);
    static void OnWindowSize(GLFWwindow* window, int width, int height);
    static void OnFramebufferSize(GLFWwindow* window, int width, int height);

    GLFWwindow* handle = nullptr;
    std::string title;
    // Holds the requested size until the constructor reads the real one; OnWindowSize keeps it
    // current afterwards.
    int width;
    int height;
    int framebufferWidth = 0;
    int framebufferHeight = 0;
    KeyCallback keyCallback;
    CursorPosCallback cursorPosCallback;
    MouseButtonCallback mouseButtonCallback;
};

}  // namespace Engine
