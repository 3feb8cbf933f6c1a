#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace Engine {

// One vertex of a mesh: tight layout, 32 bytes, matching the default shader's inputs.
struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 uv;
};

// Owns a vertex array with its vertex and index buffers. Move-only; must be
// destroyed while the GL context is current.
class Mesh {
public:
    Mesh(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices);
    ~Mesh();

    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    Mesh(Mesh&& other) noexcept;
    Mesh& operator=(Mesh&& other) noexcept;

    void Upload(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices);
    void Bind() const;

    // Box centred on the origin; the caller owns the result.
    static Mesh* CreateBox(float width, float height, float depth);
    // Flat rectangle in the plane y = 0, facing +Y; the caller owns the result.
    static Mesh* CreatePlane(float width, float depth);

    uint32_t vao = 0;
    uint32_t vbo = 0;
    uint32_t ebo = 0;
    uint32_t indexCount = 0;
    // Extent of the uploaded vertex positions; the collision box is built from it.
    glm::vec3 boundsMin{0.0f};
    glm::vec3 boundsMax{0.0f};

private:
    void Release();
};

}  // namespace Engine
