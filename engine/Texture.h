#pragma once

#include <cstdint>

#include <glm/glm.hpp>

namespace Engine {

// 2D textures from RGBA pixels. The static factories return plain GL texture
// names that the caller owns and deletes with glDeleteTextures.
class Texture {
public:
    Texture() = default;
    ~Texture();

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    void Bind(unsigned int unit) const;
    void Unbind() const;

    // Mipmapped, repeating texture; the first row in memory is at t = 0. Null pixels
    // define storage without content.
    static uint32_t UploadRGBA8(const uint8_t* pixels, int width, int height);
    // size x size grid: a checkerboard of two tones of `fill`, cell borders and every
    // fourth row and column of cells in `line`.
    static uint32_t CreateGridTexture(int size, int cells, const glm::vec3& fill, const glm::vec3& line,
                                      int lineWidth);
    static uint32_t CreateSolidColor(const glm::vec4& color);

    uint32_t id = 0;
    int width = 0;
    int height = 0;
};

}  // namespace Engine
