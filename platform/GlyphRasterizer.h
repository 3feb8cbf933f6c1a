#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Platform {

// One rasterised character: an 8-bit coverage image of its ink box plus the
// metrics needed to place it on a baseline.
struct GlyphImage {
    int width = 0;    // ink box width in pixels
    int height = 0;   // ink box height in pixels
    int pitch = 0;    // bytes per image row (>= width)
    int originX = 0;  // pen to left edge of the box, pixels, right positive
    int originY = 0;  // baseline to top edge of the box, pixels, up positive
    int advance = 0;  // horizontal pen increment in pixels
    // Coverage 0 (none) to 255 (full), `height` rows of `pitch` bytes, top row
    // first. Empty for a character without ink (a space).
    std::vector<unsigned char> coverage;
};

// Rasterises the characters of one system typeface at a fixed pixel height.
// Face names are resolved through the system's font configuration; a
// substitute face that it picks for a name counts as found.
class GlyphRasterizer {
public:
    GlyphRasterizer();
    ~GlyphRasterizer();
    GlyphRasterizer(const GlyphRasterizer&) = delete;
    GlyphRasterizer& operator=(const GlyphRasterizer&) = delete;

    // Tries the names in order and keeps the first face that opens at the
    // given character height in pixels. False when none does (or the height
    // is not positive). A previously opened face is closed first.
    bool Open(const std::vector<std::string>& faceNames, int pixelHeight);
    void Close();
    bool IsOpen() const;
    // File of the opened face, empty when none.
    const std::string& FacePath() const;

    // Renders one character code. False when the face cannot deliver it; a
    // character without ink is a success with an empty image.
    bool Rasterize(unsigned int character, GlyphImage& out) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform
