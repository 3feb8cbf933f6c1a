/*
 * Uploads indexed triangles into GL buffers and builds simple box and plane shapes. Both factories
 * fill vertex and index lists and pass them to the constructor, whose Upload call creates the
 * buffers, records the attribute layout and measures the bounds. The GL names are plain integers
 * with zero meaning none, which is how moves hand over ownership and how Release knows what to
 * delete. Construction needs a current GL context.
 */
#include "engine/Mesh.h"

#include <cstddef>

#include <GL/glew.h>

namespace Engine {

// Three, three and two floats make 8 x 4 = 32 bytes, putting position at offset 0, normal at 12
// and uv at 24. Padding would change the stride.
static_assert(sizeof(Vertex) == 32, "vertex layout must stay tight");

Mesh::Mesh(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices) {
    Upload(vertices, indices);
}

Mesh::~Mesh() { Release(); }

// Zeroing the source's names leaves one owner, so its destructor does not delete buffers now held
// here.
Mesh::Mesh(Mesh&& other) noexcept
    : vao(other.vao),
      vbo(other.vbo),
      ebo(other.ebo),
      indexCount(other.indexCount),
      boundsMin(other.boundsMin),
      boundsMax(other.boundsMax) {
    other.vao = other.vbo = other.ebo = other.indexCount = 0;
}

// Without the self-check, Release would delete the very buffers about to be kept. The old buffers
// go before their names are overwritten, as nothing else remembers them.
Mesh& Mesh::operator=(Mesh&& other) noexcept {
    if (this == &other) return *this;
    Release();
    vao = other.vao;
    vbo = other.vbo;
    ebo = other.ebo;
    indexCount = other.indexCount;
    boundsMin = other.boundsMin;
    boundsMax = other.boundsMax;
    other.vao = other.vbo = other.ebo = other.indexCount = 0;
    return *this;
}

// Leaves the names as they are: its callers either overwrite them at once or are being destroyed.
void Mesh::Release() {
    // Only non-zero names: a moved-from mesh makes no GL call at all.
    if (vao != 0) glDeleteVertexArrays(1, &vao);
    if (vbo != 0) glDeleteBuffers(1, &vbo);
    if (ebo != 0) glDeleteBuffers(1, &ebo);
}

// The index count is kept because the index list itself is not. Indices are 32-bit, so draw calls
// must use the matching type.
void Mesh::Upload(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices) {
    indexCount = static_cast<uint32_t>(indices.size());
    // Starting from the first vertex rather than zero keeps the origin out of the bounds when the
    // mesh lies away from it. With no vertices the bounds keep their earlier values.
    if (!vertices.empty()) {
        boundsMin = boundsMax = vertices.front().position;
        for (const Vertex& v : vertices) {
            boundsMin = glm::min(boundsMin, v.position);
            boundsMax = glm::max(boundsMax, v.position);
        }
    }
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ebo);

    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                 vertices.data(), GL_STATIC_DRAW);
    // Bound while the vertex array is bound, so the array records it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                 indices.data(), GL_STATIC_DRAW);

    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, uv)));

    // Unbinding keeps later index buffer or attribute calls from altering this vertex array by
    // accident.
    glBindVertexArray(0);
}

void Mesh::Bind() const { glBindVertexArray(vao); }

// Each face has its own four vertices, 24 in all, because a corner shared by three faces needs
// three different normals.
Mesh* Mesh::CreateBox(float width, float height, float depth) {
    const float hw = 0.5f * width;
    const float hh = 0.5f * height;
    const float hd = 0.5f * depth;
    // One repeat of the texture per 4 units of the face's sizes.
    const float uw = 0.25f * width;
    // A height of 8, for example, gives uh = 2, two repeats.
    const float uh = 0.25f * height;
    const float ud = 0.25f * depth;

    const std::vector<Vertex> vertices = {
        // +Z
        {{-hw, -hh, +hd}, {0, 0, 1}, {0, 0}},
        {{+hw, -hh, +hd}, {0, 0, 1}, {uw, 0}},
        {{+hw, +hh, +hd}, {0, 0, 1}, {uw, uh}},
        {{-hw, +hh, +hd}, {0, 0, 1}, {0, uh}},
        // -Z
        {{-hw, -hh, -hd}, {0, 0, -1}, {0, 0}},
        {{-hw, +hh, -hd}, {0, 0, -1}, {uw, 0}},
        {{+hw, +hh, -hd}, {0, 0, -1}, {uw, uh}},
        {{+hw, -hh, -hd}, {0, 0, -1}, {0, uh}},
        // +Y
        {{-hw, +hh, -hd}, {0, 1, 0}, {0, 0}},
        {{-hw, +hh, +hd}, {0, 1, 0}, {uw, 0}},
        {{+hw, +hh, +hd}, {0, 1, 0}, {uw, ud}},
        {{+hw, +hh, -hd}, {0, 1, 0}, {0, ud}},
        // -Y
        {{-hw, -hh, -hd}, {0, -1, 0}, {0, 0}},
        {{+hw, -hh, -hd}, {0, -1, 0}, {uw, 0}},
        {{+hw, -hh, +hd}, {0, -1, 0}, {uw, ud}},
        {{-hw, -hh, +hd}, {0, -1, 0}, {0, ud}},
        // +X
        {{+hw, -hh, -hd}, {1, 0, 0}, {0, 0}},
        {{+hw, +hh, -hd}, {1, 0, 0}, {ud, 0}},
        {{+hw, +hh, +hd}, {1, 0, 0}, {ud, uh}},
        {{+hw, -hh, +hd}, {1, 0, 0}, {0, uh}},
        // -X
        {{-hw, -hh, -hd}, {-1, 0, 0}, {0, 0}},
        {{-hw, -hh, +hd}, {-1, 0, 0}, {ud, 0}},
        {{-hw, +hh, +hd}, {-1, 0, 0}, {ud, uh}},
        {{-hw, +hh, -hd}, {-1, 0, 0}, {0, uh}},
    };

    std::vector<uint32_t> indices;
    indices.reserve(36);
    for (uint32_t face = 0; face < 6; ++face) {
        const uint32_t b = face * 4;
        // Splits each face into two triangles along its first diagonal; face 1 gives 4, 5, 6 and
        // 4, 6, 7. The vertex order above runs counter-clockwise seen from outside, so a change to
        // it can turn a face inside out for culling.
        for (uint32_t i : {b, b + 1, b + 2, b, b + 2, b + 3}) indices.push_back(i);
    }
    return new Mesh(vertices, indices);
}

// The texture spans the plane exactly once whatever its size, unlike the box, whose coordinates
// grow with its dimensions.
Mesh* Mesh::CreatePlane(float width, float depth) {
    const float hw = 0.5f * width;
    const float hd = 0.5f * depth;
    const std::vector<Vertex> vertices = {
        {{-hw, 0, -hd}, {0, 1, 0}, {0, 0}},
        {{+hw, 0, -hd}, {0, 1, 0}, {1, 0}},
        {{+hw, 0, +hd}, {0, 1, 0}, {1, 1}},
        {{-hw, 0, +hd}, {0, 1, 0}, {0, 1}},
    };
    // The corners are listed clockwise seen from above, so the indices reverse them to make both
    // triangles face +Y.
    const std::vector<uint32_t> indices = {0, 2, 1, 0, 3, 2};
    return new Mesh(vertices, indices);
}

}  // namespace Engine
