#pragma once

#include "engine/Font.h"

#include <functional>

namespace TestSupport {

// The largest value `at(x, y)` gives over the pixels that the ink box of glyph
// `g` touches, drawn with its pen at x `pen` on `baseline`; `scale` is the text
// size over the atlas's pixel height.
int PeakOverGlyphBox(const Engine::GlyphInfo& g, float pen, float baseline, float scale,
                     const std::function<int(int x, int y)>& at);

}  // namespace TestSupport
