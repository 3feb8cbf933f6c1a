/*
 * Rendering goes into a framebuffer object backed by two renderbuffers, and pixels come back to
 * the CPU through glReadPixels. The constructor builds the objects, a test calls Bind before it
 * draws, and ReadRGBA or Pixel then fetch the result whether or not the framebuffer is still
 * bound. Save chains ScreenshotPath, ReadRGBA and WritePNG. The reading methods put back the read
 * binding they found, while Bind and Unbind leave their change in place.
 */
#include "tests/support/Screenshot.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <GL/glew.h>
#include <png.h>

namespace TestSupport {

Screenshot::Screenshot(int width, int height) : width_(width), height_(height) {
    GLint previous = 0;
    // This is the draw binding. It is put back at the end, so that creating a Screenshot does not
    // redirect the caller's drawing.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);

    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(1, &colour_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    ok_ = status == GL_FRAMEBUFFER_COMPLETE;
    if (!ok_) error_ = "framebuffer incomplete: status " + std::to_string(status);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

Screenshot::~Screenshot() {
    if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
    if (colour_ != 0) glDeleteRenderbuffers(1, &colour_);
    if (depth_ != 0) glDeleteRenderbuffers(1, &depth_);
}

void Screenshot::Bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // Unbind does not restore the viewport, so code that goes on drawing to the window has to set
    // its own.
    glViewport(0, 0, width_, height_);
}

void Screenshot::Unbind() const { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

std::vector<uint8_t> Screenshot::ReadRGBA() const {
    const std::size_t row = static_cast<std::size_t>(width_) * 4;
    std::vector<uint8_t> bottomUp(row * static_cast<std::size_t>(height_));
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    // Keeps rows packed to match `row`: with an alignment of 8, a width of 3 would take 16 bytes a
    // row instead of 12. The setting stays at 1 afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));

    // GL's rows start at the bottom; pictures start at the top.
    std::vector<uint8_t> topDown(bottomUp.size());
    // With a height of 3, rows 0, 1, 2 of the result come from GL rows 2, 1, 0.
    for (int y = 0; y < height_; ++y) {
        std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(row * (height_ - 1 - y)), row,
                    topDown.begin() + static_cast<std::ptrdiff_t>(row * y));
    }
    return topDown;
}

std::array<uint8_t, 4> Screenshot::Pixel(int x, int y) const {
    std::array<uint8_t, 4> out{};
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The same flip as in ReadRGBA: with a height of 600, y 0 reads GL row 599.
    glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return out;
}

std::string Screenshot::Save(const std::string& fileName) const {
    const std::string path = ScreenshotPath(fileName);
    if (path.empty()) return {};
    if (!WritePNG(path, width_, height_, ReadRGBA())) return {};
    return path;
}

std::string ScreenshotPath(const std::string& fileName) {
    const std::filesystem::path dir(TOLVANE_SCREENSHOT_DIR);
    // With an error code the call reports failure without throwing, and a directory that already
    // exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return {};
    return (dir / fileName).string();
}

bool WritePNG(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // The signs are tested first because a negative size would turn huge when cast. A 2 by 2
    // picture needs exactly 16 bytes.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return fail("pixel data does not match the size");
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        const std::string why = std::string("libpng: ") + image.message;
        png_image_free(&image);
        return fail(why);
    }
    png_image_free(&image);
    return true;
}

}  // namespace TestSupport
