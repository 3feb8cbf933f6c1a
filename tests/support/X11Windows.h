#pragma once

// Include after gtest: Xlib's macros (None, Bool, ...) would break its templates.
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace TestSupport {

// Windows below `parent` named `name` that belong to process `pid`
// (_NET_WM_PID). Windows that vanish while the tree is walked (other tests'
// windows come and go) are skipped instead of ending the process.
std::vector<::Window> FindWindows(Display* dpy, ::Window parent, const char* name, long pid);

// Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
void CloseWindow(Display* dpy, ::Window window);

// Sends the window a key press or release of `keysym` (XK_...), as the X
// server delivers a key typed into it.
void SendKey(Display* dpy, ::Window window, unsigned long keysym, bool press);

// The window's pixels as RGBA rows from the top; empty when it cannot be read.
std::vector<std::uint8_t> CaptureWindow(Display* dpy, ::Window window, int& width, int& height);

}  // namespace TestSupport
