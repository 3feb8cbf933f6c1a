/*
 * Scales the glyph's box, places it with y growing downwards, and scans its pixels.
 */
#include "tests/support/GlyphInk.h"

#include <algorithm>
#include <cmath>

namespace TestSupport {

int PeakOverGlyphBox(const Engine::GlyphInfo& g, float pen, float baseline, float scale,
                     const std::function<int(int x, int y)>& at) {
    const float x0 = pen + g.bearingX * scale, x1 = x0 + g.width * scale;
    const float y0 = baseline - g.bearingY * scale, y1 = y0 + g.height * scale;
    int peak = 0;
    // Rounding outwards takes in partly covered pixels: 2.3 to 5.1 scans 2 to 5. An empty box
    // gives 0.
    for (int y = static_cast<int>(std::floor(y0)); y < static_cast<int>(std::ceil(y1)); ++y)
        for (int x = static_cast<int>(std::floor(x0)); x < static_cast<int>(std::ceil(x1)); ++x)
            peak = std::max(peak, at(x, y));
    return peak;
}

}  // namespace TestSupport
