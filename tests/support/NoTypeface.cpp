/*
 * Writes a fontconfig file that lists no fonts into its own temporary directory and points
 * FONTCONFIG_FILE at it until the destructor unsets it.
 */
#include "tests/support/NoTypeface.h"

#include <cstdlib>

namespace TestSupport {

NoTypeface::NoTypeface() {
    const auto conf = dir.WriteFile("fonts.conf",
                                    "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                    "<fontconfig></fontconfig>\n");
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
}

NoTypeface::~NoTypeface() { unsetenv("FONTCONFIG_FILE"); }

}  // namespace TestSupport
