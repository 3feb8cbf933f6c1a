#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// An offscreen framebuffer (RGBA8 colour, 24-bit depth) of a given size, for
// tests that draw and read back pixels, or save a picture for a person to look at.
// Needs a current GL context (see GLContext.h) for its whole life.
class Screenshot {
public:
    Screenshot(int width, int height);
    ~Screenshot();
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;

    // False when the framebuffer is not complete; `Error` says why.
    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Makes the framebuffer the draw target and sets the viewport to its size.
    void Bind() const;
    // Back to the window's framebuffer.
    void Unbind() const;

    // RGBA bytes, rows from the top of the picture to the bottom.
    std::vector<uint8_t> ReadRGBA() const;
    // One pixel; x from the left, y from the top.
    std::array<uint8_t, 4> Pixel(int x, int y) const;

    // Writes the framebuffer as a PNG named `fileName` under TOLVANE_SCREENSHOT_DIR
    // (created when missing) and returns its full path, or an empty text on failure.
    std::string Save(const std::string& fileName) const;

private:
    int width_;
    int height_;
    unsigned int fbo_ = 0;
    unsigned int colour_ = 0;
    unsigned int depth_ = 0;
    bool ok_ = false;
    std::string error_;
};

// Writes top-to-bottom RGBA rows as an 8-bit RGBA PNG. False on failure, with `error` set.
bool WritePNG(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string* error = nullptr);

// Full path of a picture under TOLVANE_SCREENSHOT_DIR; creates the directory.
std::string ScreenshotPath(const std::string& fileName);

}  // namespace TestSupport
