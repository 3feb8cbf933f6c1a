#pragma once

#include <glm/glm.hpp>

namespace Engine {

// Place of one glyph in the atlas (texture coordinates) and its metrics in
// pixels of the atlas's pixel height.
struct GlyphInfo {
    float uMin = 0.0f;
    float vMin = 0.0f;
    float uMax = 0.0f;
    float vMax = 0.0f;
    float bearingX = 0.0f;
    float bearingY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float advance = 0.0f;
};

// Proportional text for the 2D interface from a glyph atlas of a system
// typeface, with the batcher's 5 x 7 bitmap font when no typeface is set up.
class Font {
public:
    static constexpr int kAtlasSize = 1024;
    static constexpr int kCellWidth = 64;
    static constexpr int kCellHeight = 170;

    // Builds the atlas from faceName or the first usual interface face the
    // system has (a substitute it picks counts). False when it has no typeface
    // at all: the bitmap font draws every text then, until an Init that finds one.
    static bool Init(const wchar_t* faceName, int pixelHeight);
    static void Shutdown();
    static bool IsLoaded();
    static unsigned int GetAtlasTexture();
    static void MeasureText(const char* text, float size, float& width, float& height);
    static void DrawTextBitmap(float x, float y, const char* text, float size, const glm::vec4& color);
    static void RenderText(float x, float baselineY, const char* text, float size, const glm::vec4& color);

    // Record of a character code 32 to 126 (all zero for any other code),
    // and the pixel height the records are measured in.
    static GlyphInfo GetGlyph(int character);
    static int GetPixelHeight();
    // Free atlas texels drawn around each glyph box, which is also the number
    // of reduced (mipmap) levels of the atlas; 0 when the glyphs leave no room.
    static int GetPadding();
};

}  // namespace Engine
