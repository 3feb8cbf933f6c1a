/*
 * Turns raw key, button and cursor events into state that can be polled. Each press or release is
 * compared with the stored held state, and a change is recorded as an edge in a separate map. Held
 * state survives ResetFrame, while edges and cursor deltas do not, so the reset belongs after the
 * frame's queries.
 */
#include "engine/Input.h"

#include <utility>

namespace Engine {

namespace {

// Uses find rather than operator[], so asking about an unseen code returns false without adding an
// entry.
bool Lookup(const std::unordered_map<int, bool>& map, int code) {
    const auto it = map.find(code);
    return it != map.end() && it->second;
}

}  // namespace

void Input::SetKeyCallback(std::function<void(int, int, int)> callback) { keyCallback = std::move(callback); }

void Input::SetCursorPosCallback(std::function<void(double, double)> callback) {
    cursorPosCallback = std::move(callback);
}

void Input::SetMouseButtonCallback(std::function<void(int, int, int)> callback) {
    mouseButtonCallback = std::move(callback);
}

// The callback runs before the maps change, so a query made inside it still sees the key's
// previous state. A repeat event (non-zero action on a held key) adds no new press. A press and
// release within one frame leave both edges set and the key up.
void Input::ProcessKeyEvent(int key, int action, int mods) {
    if (keyCallback) {
        keyCallback(key, action, mods);
    }
    const bool down = action != 0;
    const bool wasDown = Lookup(keysDown, key);
    keysDown[key] = down;
    if (down && !wasDown) {
        keysPressed[key] = true;
    } else if (!down && wasDown) {
        keysReleased[key] = true;
    }
}

void Input::ProcessMouseButtonEvent(int button, int action, int mods) {
    if (mouseButtonCallback) {
        mouseButtonCallback(button, action, mods);
    }
    const bool down = action != 0;
    const bool edge = !Lookup(mouseDown, button);
    mouseDown[button] = down;
    if (down && edge) {
        mousePressed[button] = true;
    }
}

// Unlike the key and button handlers, this stores the new position before the callback runs.
void Input::ProcessCursorPosEvent(double x, double y) {
    deltaX = x - cursorX;
    deltaY = y - cursorY;
    cursorX = x;
    cursorY = y;
    if (cursorPosCallback) {
        cursorPosCallback(x, y);
    }
}

bool Input::IsKeyDown(int key) const { return Lookup(keysDown, key); }

bool Input::IsKeyPressed(int key) const { return Lookup(keysPressed, key); }

bool Input::IsKeyReleased(int key) const { return Lookup(keysReleased, key); }

bool Input::IsMouseButtonDown(int button) const { return Lookup(mouseDown, button); }

bool Input::IsMouseButtonPressed(int button) const { return Lookup(mousePressed, button); }

void Input::GetCursorPosition(double& x, double& y) const {
    x = cursorX;
    y = cursorY;
}

void Input::ResetFrame() {
    keysPressed.clear();
    keysReleased.clear();
    mousePressed.clear();
    deltaX = 0.0;
    deltaY = 0.0;
}

}  // namespace Engine
