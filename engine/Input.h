#pragma once

#include <functional>
#include <unordered_map>

namespace Engine {

// Keyboard and mouse state of the game window for the current frame. Fed by
// the window's callbacks; the per-frame edges last until ResetFrame. Codes
// and actions are GLFW's (0 release, anything else held). Create it
// value-initialised.
class Input {
public:
    void SetKeyCallback(std::function<void(int, int, int)> callback);
    void SetCursorPosCallback(std::function<void(double, double)> callback);
    void SetMouseButtonCallback(std::function<void(int, int, int)> callback);

    void ProcessKeyEvent(int key, int action, int mods);
    void ProcessMouseButtonEvent(int button, int action, int mods);
    void ProcessCursorPosEvent(double x, double y);

    bool IsKeyDown(int key) const;
    bool IsKeyPressed(int key) const;
    bool IsKeyReleased(int key) const;
    bool IsMouseButtonDown(int button) const;
    bool IsMouseButtonPressed(int button) const;
    void GetCursorPosition(double& x, double& y) const;

    // Ends the frame: forgets the edges and the cursor delta.
    void ResetFrame();

    std::function<void(int, int, int)> keyCallback;
    std::function<void(double, double)> cursorPosCallback;
    std::function<void(int, int, int)> mouseButtonCallback;
    std::unordered_map<int, bool> keysDown;
    std::unordered_map<int, bool> keysReserved;
    std::unordered_map<int, bool> keysPressed;
    std::unordered_map<int, bool> keysReleased;
    std::unordered_map<int, bool> mouseDown;
    std::unordered_map<int, bool> mousePressed;
    double cursorX = 0.0;
    double cursorY = 0.0;
    double deltaX = 0.0;
    double deltaY = 0.0;
};

}  // namespace Engine
