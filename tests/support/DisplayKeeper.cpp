/*
 * Opens the display that DISPLAY names and closes it only if opening worked.
 */
#include "tests/support/DisplayKeeper.h"

#include <X11/Xlib.h>

namespace TestSupport {

DisplayKeeper::DisplayKeeper() : display_(XOpenDisplay(nullptr)) {}

DisplayKeeper::~DisplayKeeper() {
    if (display_ != nullptr) {
        XCloseDisplay(static_cast<Display*>(display_));
    }
}

}  // namespace TestSupport
