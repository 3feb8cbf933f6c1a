#pragma once

#include <cstdint>

namespace Game {

// 5 x 7 glyphs for codes 0 to 127, seven row bytes each, row 0 on top;
// bit 4 is the leftmost column, bit 0 the rightmost.
extern const std::uint8_t fontData[128 * 7];

// White debug text over the frame in a fixed 1280 x 720 space (origin top
// left, y down), drawn with the fixed-function pipeline. Needs a
// compatibility-profile context; the game's core context has none.
class DebugOverlay {
public:
    DebugOverlay() = default;

    // Pushes a 1280 x 720 projection and an identity modelview and turns
    // off depth test and culling. Every Begin needs its End.
    void Begin();
    // Pops both matrices and turns depth test and culling on.
    void End();

    // (x, y) is the top-left corner of the first 5 x 7 cell; characters
    // advance 6 units. Codes 128 to 255 draw nothing.
    void DrawChar(float x, float y, char c);
    void DrawDigit(float x, float y, int d);
    void DrawText(float x, float y, const char* text);
    void DrawInt(float x, float y, int value);
    // A text longer than the format buffer is cut at its end.
    void DrawFloat(float x, float y, float value, int precision);
    void DrawBool(float x, float y, bool value);
};

}  // namespace Game
