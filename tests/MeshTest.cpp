/*
 * Builds boxes and planes through Mesh's factory functions on a real GL context, then reads the
 * buffers and vertex array state back from GL and compares them with exact values. ReadVertices,
 * ReadIndices and BufferSize fetch what GL holds, and ExpectVertex compares one vertex field by
 * field. Each test starts with REQUIRE_GL_CONTEXT, because the GL calls after it need the
 * fixture's context. The last two tests follow ownership of the GL names through move construction
 * and move assignment, checking which names still exist at each step.
 */
#include <memory>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/Mesh.h"
#include "tests/support/GLCallRecorder.h"
#include "tests/support/GLContext.h"

using Engine::Mesh;
using Engine::Vertex;

namespace {

// count is in vertices, and the byte size comes from sizeof(Vertex), so GL's bytes are laid
// straight over the C++ struct. The buffer must hold at least count vertices, otherwise GL rejects
// the read and out keeps its initial contents.
std::vector<Vertex> ReadVertices(const Mesh& mesh, int count) {
    std::vector<Vertex> out(static_cast<size_t>(count));
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(out.size() * sizeof(Vertex)), out.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
}

// The copy-read target is used because the element array binding belongs to the bound vertex
// array. Reading through GL_ELEMENT_ARRAY_BUFFER could change the state that the layout test
// inspects.
std::vector<uint32_t> ReadIndices(const Mesh& mesh, int count) {
    std::vector<uint32_t> out(static_cast<size_t>(count));
    glBindBuffer(GL_COPY_READ_BUFFER, mesh.ebo);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(out.size() * 4), out.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return out;
}

// Size starts at -1, so a query that fails cannot pass for an empty buffer.
GLint BufferSize(GLuint buffer) {
    GLint size = -1;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return size;
}

// EXPECT_FLOAT_EQ allows a few units in the last place and treats -0 as equal to 0. Failures are
// not fatal, so one call can report several wrong components.
void ExpectVertex(const Vertex& v, glm::vec3 pos, glm::vec3 normal, glm::vec2 uv) {
    EXPECT_FLOAT_EQ(v.position.x, pos.x);
    EXPECT_FLOAT_EQ(v.position.y, pos.y);
    EXPECT_FLOAT_EQ(v.position.z, pos.z);
    EXPECT_FLOAT_EQ(v.normal.x, normal.x);
    EXPECT_FLOAT_EQ(v.normal.y, normal.y);
    EXPECT_FLOAT_EQ(v.normal.z, normal.z);
    EXPECT_FLOAT_EQ(v.uv.x, uv.x);
    EXPECT_FLOAT_EQ(v.uv.y, uv.y);
}

class MeshTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, and a test body's locals die before the
    // fixture does. Meshes held in a body are therefore deleted while ctx still exists.
    TestSupport::GLContext ctx;
};

TEST_F(MeshTest, BoxBuffersHoldTheTableValues) {
    REQUIRE_GL_CONTEXT(ctx);
    // Three different sizes give half extents of 1, 2 and 3, so a swapped axis shows up in the
    // positions.
    std::unique_ptr<Mesh> box(Mesh::CreateBox(2.0f, 4.0f, 6.0f));
    ASSERT_NE(box->vao, 0u);
    ASSERT_NE(box->vbo, 0u);
    ASSERT_NE(box->ebo, 0u);
    EXPECT_EQ(box->indexCount, 36u);
    // Six faces with four vertices of their own make 24, since corners cannot be shared between
    // faces with different normals. A vertex is eight floats, or 32 bytes, giving 768 bytes in
    // all.
    EXPECT_EQ(BufferSize(box->vbo), 24 * 32);
    EXPECT_EQ(BufferSize(box->ebo), 36 * 4);

    const auto v = ReadVertices(*box, 24);
    // Index 5 is corner 1 of face 1, because each face takes four consecutive vertices. Texture
    // coordinates are a box size divided by 4: here 2 / 4 = 0.5, and in the next two checks 6 / 4
    // = 1.5.
    ExpectVertex(v[5], {-1, 2, -3}, {0, 0, -1}, {0.5f, 0.0f});
    ExpectVertex(v[10], {1, 2, 3}, {0, 1, 0}, {0.5f, 1.5f});
    ExpectVertex(v[17], {1, 2, -3}, {1, 0, 0}, {1.5f, 0.0f});

    const auto idx = ReadIndices(*box, 36);
    for (uint32_t face = 0; face < 6; ++face) {
        const uint32_t b = face * 4;
        // Both triangles of a face start at its first corner. Face 2, for example, has b = 8 and
        // the indices 8, 9, 10, 8, 10, 11.
        const std::vector<uint32_t> expected = {b, b + 1, b + 2, b, b + 2, b + 3};
        EXPECT_EQ(std::vector<uint32_t>(idx.begin() + face * 6, idx.begin() + face * 6 + 6), expected)
            << "face " << face;
    }

    // Every triangle is counter-clockwise seen from outside: its winding normal agrees
    // with the face normal, and all four corners of a face share that normal.
    for (int t = 0; t < 12; ++t) {
        const Vertex& a = v[idx[t * 3]];
        const Vertex& b = v[idx[t * 3 + 1]];
        const Vertex& c = v[idx[t * 3 + 2]];
        // The cross product is not normalised, as only the sign of its dot product with the normal
        // matters.
        const glm::vec3 winding = glm::cross(b.position - a.position, c.position - a.position);
        EXPECT_GT(glm::dot(winding, a.normal), 0.0f) << "triangle " << t;
        EXPECT_EQ(a.normal, b.normal);
        EXPECT_EQ(a.normal, c.normal);
    }
}

TEST_F(MeshTest, UnitBoxAndBaseplateExtentsAndTextureCoordinates) {
    REQUIRE_GL_CONTEXT(ctx);
    std::unique_ptr<Mesh> unit(Mesh::CreateBox(1.0f, 1.0f, 1.0f));
    for (const Vertex& v : ReadVertices(*unit, 24)) {
        for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(std::abs(v.position[a]), 0.5f);
        // A side of 1 gives 1 / 4 = 0.25 as the far texture coordinate.
        EXPECT_TRUE(v.uv.x == 0.0f || v.uv.x == 0.25f);
        EXPECT_TRUE(v.uv.y == 0.0f || v.uv.y == 0.25f);
    }

    std::unique_ptr<Mesh> plate(Mesh::CreateBox(200.0f, 1.0f, 200.0f));
    const auto v = ReadVertices(*plate, 24);
    // Vertices 8 to 11 form the top face. Its height is half of 1, and 200 / 4 = 50 makes the
    // texture repeat fifty times along each side.
    ExpectVertex(v[8], {-100, 0.5f, -100}, {0, 1, 0}, {0, 0});
    ExpectVertex(v[9], {-100, 0.5f, 100}, {0, 1, 0}, {50, 0});
    ExpectVertex(v[10], {100, 0.5f, 100}, {0, 1, 0}, {50, 50});
    ExpectVertex(v[11], {100, 0.5f, -100}, {0, 1, 0}, {0, 50});
}

TEST_F(MeshTest, VertexArrayRecordsLayoutAndIndexBuffer) {
    REQUIRE_GL_CONTEXT(ctx);
    std::unique_ptr<Mesh> box(Mesh::CreateBox(1.0f, 1.0f, 1.0f));
    // -1 is never a valid binding, so a failed query cannot look like vertex array 0.
    GLint bound = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(bound, 0) << "Upload leaves vertex array 0 bound";

    box->Bind();
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), box->vao);
    GLint ebo = -1;
    // The element buffer binding is part of the vertex array, so this query shows what was
    // recorded in it and not a leftover global binding.
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &ebo);
    EXPECT_EQ(static_cast<GLuint>(ebo), box->ebo);

    struct Layout {
        GLuint location;
        GLint components;
        uintptr_t offset;
    };
    // Offsets follow from the packed fields: three position floats end at byte 12, three normal
    // floats at 24, and two texture floats at the stride of 32.
    for (const Layout& l : {Layout{0, 3, 0}, Layout{1, 3, 12}, Layout{2, 2, 24}}) {
        // The starting values differ from the expected ones, normalized included, so a query that
        // writes nothing fails the test. The one exception is pointer, whose null start equals the
        // offset of attribute 0.
        GLint enabled = 0, size = 0, stride = 0, type = 0, normalized = 1, buffer = 0;
        void* pointer = nullptr;
        glGetVertexAttribiv(l.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(l.location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(l.location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(l.location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(l.location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
        // GL stores the source buffer per attribute when the pointer is set, so the vertex buffer
        // is reported even when GL_ARRAY_BUFFER is no longer bound.
        glGetVertexAttribiv(l.location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        glGetVertexAttribPointerv(l.location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_EQ(enabled, GL_TRUE) << "attribute " << l.location;
        EXPECT_EQ(size, l.components) << "attribute " << l.location;
        EXPECT_EQ(stride, 32) << "attribute " << l.location;
        EXPECT_EQ(type, GL_FLOAT) << "attribute " << l.location;
        EXPECT_EQ(normalized, GL_FALSE) << "attribute " << l.location;
        EXPECT_EQ(static_cast<GLuint>(buffer), box->vbo) << "attribute " << l.location;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), l.offset) << "attribute " << l.location;
    }
    glBindVertexArray(0);
}

TEST_F(MeshTest, PlaneFacesUpWithUnitTextureCoordinates) {
    REQUIRE_GL_CONTEXT(ctx);
    std::unique_ptr<Mesh> plane(Mesh::CreatePlane(8.0f, 4.0f));
    EXPECT_EQ(plane->indexCount, 6u);
    const auto v = ReadVertices(*plane, 4);
    // Sizes 8 and 4 become half extents of 4 and 2 around the origin. Unlike the box, the plane's
    // texture coordinates run from 0 to 1 whatever its size.
    ExpectVertex(v[0], {-4, 0, -2}, {0, 1, 0}, {0, 0});
    ExpectVertex(v[1], {4, 0, -2}, {0, 1, 0}, {1, 0});
    ExpectVertex(v[2], {4, 0, 2}, {0, 1, 0}, {1, 1});
    ExpectVertex(v[3], {-4, 0, 2}, {0, 1, 0}, {0, 1});
    const auto idx = ReadIndices(*plane, 6);
    // The corners run clockwise when seen from +Y, so the indices take them in reverse. For 0, 2,
    // 1 the edges are (8, 0, 4) and (8, 0, 0), whose cross product has y = 32.
    EXPECT_EQ(idx, (std::vector<uint32_t>{0, 2, 1, 0, 3, 2}));
    for (int t = 0; t < 2; ++t) {
        const glm::vec3 winding = glm::cross(v[idx[t * 3 + 1]].position - v[idx[t * 3]].position,
                                             v[idx[t * 3 + 2]].position - v[idx[t * 3]].position);
        EXPECT_GT(winding.y, 0.0f) << "triangle " << t << " is counter-clockwise seen from +Y";
    }
}

TEST_F(MeshTest, NegativeSizeMirrorsPositionsButKeepsNormals) {
    REQUIRE_GL_CONTEXT(ctx);
    std::unique_ptr<Mesh> box(Mesh::CreateBox(-2.0f, 1.0f, 1.0f));
    const auto v = ReadVertices(*box, 24);
    // Half of -2 is -1, which puts the +X face at x = -1 with its normal still pointing to +X. In
    // the next check the texture coordinate turns negative too: -2 / 4 = -0.5.
    ExpectVertex(v[16], {-1, -0.5f, -0.5f}, {1, 0, 0}, {0, 0});
    ExpectVertex(v[1], {-1, -0.5f, 0.5f}, {0, 0, 1}, {-0.5f, 0});
}

TEST_F(MeshTest, MovesTransferNamesAndOnlyNonZeroNamesAreDeleted) {
    REQUIRE_GL_CONTEXT(ctx);
    std::unique_ptr<Mesh> source(Mesh::CreateBox(1.0f, 1.0f, 1.0f));
    // The names are copied out first, because the move sets the source's fields to zero.
    const GLuint vao = source->vao, vbo = source->vbo, ebo = source->ebo;

    // The recorder is created after the box, so GL calls made while building it cannot enter the
    // list.
    TestSupport::GLCallRecorder recorder;
    {
        Mesh moved(std::move(*source));
        EXPECT_EQ(moved.vao, vao);
        EXPECT_EQ(moved.vbo, vbo);
        EXPECT_EQ(moved.ebo, ebo);
        EXPECT_EQ(moved.indexCount, 36u);
        EXPECT_EQ(source->vao, 0u);
        EXPECT_EQ(source->vbo, 0u);
        EXPECT_EQ(source->ebo, 0u);
        EXPECT_EQ(source->indexCount, 0u);

        // The source is destroyed while moved still owns the names. If its destructor deleted
        // them, the checks below would find them gone.
        source.reset();
        EXPECT_TRUE(recorder.Calls().empty()) << "a moved-from mesh makes no GL call";
        EXPECT_TRUE(glIsVertexArray(vao));
        EXPECT_TRUE(glIsBuffer(vbo));
        EXPECT_TRUE(glIsBuffer(ebo));
    }
    // The exact comparison fixes both the order of deletion (vertex array, vertex buffer, index
    // buffer) and that each name is deleted once.
    EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"glDeleteVertexArrays " + std::to_string(vao),
                                                          "glDeleteBuffers " + std::to_string(vbo),
                                                          "glDeleteBuffers " + std::to_string(ebo)}));
    EXPECT_FALSE(glIsVertexArray(vao));
    EXPECT_FALSE(glIsBuffer(vbo));
    EXPECT_FALSE(glIsBuffer(ebo));
}

TEST_F(MeshTest, MoveAssignmentReleasesOwnNamesFirstAndSelfMoveKeepsThem) {
    REQUIRE_GL_CONTEXT(ctx);
    std::unique_ptr<Mesh> a(Mesh::CreateBox(1.0f, 1.0f, 1.0f));
    std::unique_ptr<Mesh> b(Mesh::CreatePlane(1.0f, 1.0f));
    // Both meshes exist before the assignment, so GL cannot have given one of a's old names to b,
    // and the checks below are unambiguous.
    const GLuint oldVao = a->vao, oldVbo = a->vbo, oldEbo = a->ebo;
    const GLuint newVao = b->vao;

    *a = std::move(*b);
    EXPECT_FALSE(glIsVertexArray(oldVao));
    EXPECT_FALSE(glIsBuffer(oldVbo));
    EXPECT_FALSE(glIsBuffer(oldEbo));
    EXPECT_EQ(a->vao, newVao);
    EXPECT_EQ(a->indexCount, 6u);
    EXPECT_EQ(b->vao, 0u);
    EXPECT_EQ(b->indexCount, 0u);

    // The reference makes source and target the same object. An assignment that released its own
    // names first, without noticing this, would destroy the vertex array it is about to keep.
    Mesh& self = *a;
    *a = std::move(self);
    EXPECT_EQ(a->vao, newVao);
    EXPECT_TRUE(glIsVertexArray(newVao));
}

}  // namespace
