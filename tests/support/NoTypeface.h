#pragma once

#include "tests/support/TempDir.h"

namespace TestSupport {

// While it lives, fontconfig reads an empty configuration, which knows no
// typeface at all: a font set up then falls back to the bitmap glyphs.
class NoTypeface {
public:
    NoTypeface();
    ~NoTypeface();
    NoTypeface(const NoTypeface&) = delete;
    NoTypeface& operator=(const NoTypeface&) = delete;

private:
    TempDir dir;
};

}  // namespace TestSupport
