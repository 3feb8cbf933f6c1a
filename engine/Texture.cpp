/*
 * Creates RGBA8 textures from given pixels, a generated grid or a single colour, and binds the one
 * an instance holds. Both generators fill a byte buffer through ToByte and hand it to UploadRGBA8,
 * which returns a bare name that no Texture object tracks. An instance deletes whatever name is in
 * its public id. Uploading works on the active texture unit and leaves its 2D binding at 0.
 */
#include "engine/Texture.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include <GL/glew.h>

namespace Engine {

namespace {

// component x 255 truncated toward zero; out-of-range values wrap to their low 8 bits.
// From 2^31 on a float is a multiple of 256, so its low 8 bits are 0; NaN and
// the infinities, which have no integer value (and are undefined to convert),
// give 0 as well.
uint8_t ToByte(float component) {
    // For example 0.5 gives 127.5 and so 127, while 2.0 gives 510, whose low byte is 254.
    const float scaled = component * 255.0f;
    // The comparison is negated so that NaN, which fails every ordering test, also returns here.
    if (!(std::fabs(scaled) < 2147483648.0f)) return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(scaled) & 0xFF);
}

}  // namespace

Texture::~Texture() {
    if (id != 0) glDeleteTextures(1, &id);
}

// The chosen unit stays active afterwards, so later texture calls act on it.
void Texture::Bind(unsigned int unit) const {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, id);
}

void Texture::Unbind() const { glBindTexture(GL_TEXTURE_2D, 0); }

uint32_t Texture::UploadRGBA8(const uint8_t* pixels, int w, int h) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Must follow the level 0 upload; the minifying filter reads mipmaps, and the texture would be
    // incomplete without them.
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

uint32_t Texture::CreateGridTexture(int size, int cells, const glm::vec3& fill, const glm::vec3& line,
                                    int lineWidth) {
    if (size <= 0) return UploadRGBA8(nullptr, size, size);

    // Counted in size_t so that large sizes cannot overflow the byte count.
    const std::size_t side = static_cast<std::size_t>(size);
    std::vector<uint8_t> pixels(side * side * 4, 0);

    // Kept as a float so that uneven divisions spread over the image: 512 pixels in 10 cells gives
    // 51.2 per cell.
    const float cell = static_cast<float>(size) / static_cast<float>(cells);
    const float width = static_cast<float>(lineWidth);
    for (int j = 0; j < size; ++j) {
        const float fj = static_cast<float>(j);
        const float fy = std::fmod(fj, cell);
        const int cy = static_cast<int>(std::floor(fj / cell));
        for (int i = 0; i < size; ++i) {
            const float fi = static_cast<float>(i);
            const float fx = std::fmod(fi, cell);
            const int cx = static_cast<int>(std::floor(fi / cell));

            // With 8-pixel cells and width 2, offsets 0, 1 and 7 are line pixels, since the far
            // side uses a strict comparison (7 > 6). Cells 0, 4, 8 and so on are filled entirely
            // with the line colour.
            const bool isLine = fx < width || fy < width || fx > cell - width || fy > cell - width ||
                                cx % 4 == 0 || cy % 4 == 0;
            glm::vec3 colour;
            if (isLine) {
                colour = line;
            } else {
                // Cells whose column and row add up to an odd number are darkened to 92 percent.
                const float shade = ((cx + cy) % 2 != 0) ? 0.92f : 1.0f;
                colour = fill * shade;
            }

            const std::size_t offset =
                (static_cast<std::size_t>(j) * side + static_cast<std::size_t>(i)) * 4;
            pixels[offset + 0] = ToByte(colour.r);
            pixels[offset + 1] = ToByte(colour.g);
            pixels[offset + 2] = ToByte(colour.b);
            pixels[offset + 3] = 255;
        }
    }
    return UploadRGBA8(pixels.data(), size, size);
}

uint32_t Texture::CreateSolidColor(const glm::vec4& color) {
    const uint8_t pixel[4] = {ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a)};
    return UploadRGBA8(pixel, 1, 1);
}

}  // namespace Engine
