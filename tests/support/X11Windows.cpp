/*
 * Finds, drives and captures windows over the caller's X connection. FindWindows supplies window
 * ids that the other functions can take. FindWindows and CaptureWindow query windows that may
 * vanish at any moment, so they install a silent error handler between two XSync calls. Xlib has
 * one such handler for the whole process, so X errors on other connections are swallowed too in
 * that time.
 */
#include "tests/support/X11Windows.h"

#include <X11/Xutil.h>

#include <cstring>

namespace TestSupport {

namespace {

// Process id that the window's owner recorded on it (_NET_WM_PID), or -1.
long WindowPid(Display* dpy, ::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    const Atom prop = XInternAtom(dpy, "_NET_WM_PID", False);
    if (XGetWindowProperty(dpy, w, prop, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            0 &&
        data != nullptr) {
        // Xlib hands out format 32 items as longs, even where a long has 64 bits. A missing
        // property has a count of 0 and leaves -1.
        if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// Tests each child and then descends into it, so a match comes before its own descendants and
// `parent` itself is not tested. A window that has vanished yields no name and no children.
std::vector<::Window> FindWindowsIn(Display* dpy, ::Window parent, const char* name, long pid) {
    std::vector<::Window> found;
    ::Window root = 0, par = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, parent, &root, &par, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        char* wname = nullptr;
        if (XFetchName(dpy, children[i], &wname) && wname != nullptr) {
            if (std::strcmp(wname, name) == 0 && WindowPid(dpy, children[i]) == pid) found.push_back(children[i]);
            XFree(wname);
        }
        const auto deeper = FindWindowsIn(dpy, children[i], name, pid);
        found.insert(found.end(), deeper.begin(), deeper.end());
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Replaces Xlib's default handler, which prints the error and exits.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// For 0xFF0000 this gives 16. A zero mask gives 0 instead of looping forever.
int LowestBit(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

std::vector<::Window> FindWindows(Display* dpy, ::Window parent, const char* name, long pid) {
    // Errors from the caller's earlier requests reach the caller's own handler before it is
    // swapped out.
    XSync(dpy, False);
    XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
    auto found = FindWindowsIn(dpy, parent, name, pid);
    // Waits for errors from the walk, which would otherwise arrive after the old handler is back.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return found;
}

void CloseWindow(Display* dpy, ::Window window) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    XFlush(dpy);
}

void SendKey(Display* dpy, ::Window window, unsigned long keysym, bool press) {
    XEvent ev{};
    ev.xkey.type = press ? KeyPress : KeyRelease;
    ev.xkey.display = dpy;
    ev.xkey.window = window;
    ev.xkey.root = DefaultRootWindow(dpy);
    ev.xkey.subwindow = 0;
    ev.xkey.time = CurrentTime;
    ev.xkey.same_screen = True;
    // A keycode names a physical key and no modifier is set here, so Shift has to be handled
    // separately.
    ev.xkey.keycode = XKeysymToKeycode(dpy, static_cast<KeySym>(keysym));
    XSendEvent(dpy, window, True, press ? KeyPressMask : KeyReleaseMask, &ev);
    XFlush(dpy);
}

std::vector<std::uint8_t> CaptureWindow(Display* dpy, ::Window window, int& width, int& height) {
    std::vector<std::uint8_t> rgba;
    XSync(dpy, False);
    XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
    XWindowAttributes attrs{};
    XImage* image = nullptr;
    if (XGetWindowAttributes(dpy, window, &attrs) != 0)
        image = XGetImage(dpy, window, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                          AllPlanes, ZPixmap);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    // `width` and `height` are left untouched on this path.
    if (image == nullptr) return rgba;
    width = attrs.width;
    height = attrs.height;
    rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The masks tell where each channel sits: with a red mask of 0xFF0000, pixel 0x123456 gives
    // red 0x12. Channel bits are copied without scaling.
    const int rs = LowestBit(image->red_mask), gs = LowestBit(image->green_mask), bs = LowestBit(image->blue_mask);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4];
            out[0] = static_cast<std::uint8_t>((p & image->red_mask) >> rs);
            out[1] = static_cast<std::uint8_t>((p & image->green_mask) >> gs);
            out[2] = static_cast<std::uint8_t>((p & image->blue_mask) >> bs);
            // Alpha is written as opaque, since the three masks do not describe it.
            out[3] = 255;
        }
    XDestroyImage(image);
    return rgba;
}

}  // namespace TestSupport
