// The embedded GLSL programs, drawn for real: their per-fragment math.
#include "engine/Shader.h"

#include "tests/support/GLContext.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <glm/glm.hpp>

#include <array>
#include <vector>

namespace {

// An offscreen 8x8 colour target with one full-screen quad of the mesh
// vertex layout (position, normal, uv) whose normal is chosen per draw.
class Target {
public:
    // Needs a current GL context and leaves its framebuffer bound. Complete and Draw work on
    // whatever framebuffer is bound, so only one Target should be in use at a time.
    Target() {
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        glViewport(0, 0, 8, 8);
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vbo);
    }
    // Goes back to the default framebuffer before deleting its own. The tests declare the context
    // before the Target, so the context still exists when this runs.
    ~Target() {
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(1, &rb);
        glDeleteFramebuffers(1, &fbo);
    }
    bool Complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }

    // Draws the quad with whichever program is bound and returns one pixel near the middle, scaled
    // to 0 to 1. The caller binds the shader and sets its uniforms first.
    glm::vec4 Draw(const glm::vec3& normal) {
        std::vector<float> v;
        // Two triangles that together cover clip space from -1 to 1. Every vertex gets the same
        // normal and uv, so the result does not depend on which pixel is read.
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            v.insert(v.end(), {c[0], c[1], 0.0f, normal.x, normal.y, normal.z, 0.5f, 0.5f});
        }
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
        // A vertex is 8 floats or 32 bytes: the position starts at byte 0, the normal at 12 and
        // the uv at 24.
        const GLsizei stride = 8 * sizeof(float);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
        // Alpha is cleared to 0 while the programs write 1, so a pixel that was never drawn can be
        // told from a black one.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        std::array<unsigned char, 4> px{};
        glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return glm::vec4(px[0], px[1], px[2], px[3]) / 255.0f;
    }

private:
    GLuint fbo = 0, rb = 0, vao = 0, vbo = 0;
};

// Identity view and projection make the quad's corners clip coordinates, so it fills the target
// unless the model matrix moves it.
void SetMatrices(const Engine::Shader& s, const glm::mat4& model = glm::mat4(1.0f)) {
    s.SetUniformMat4("uModel", model);
    s.SetUniformMat4("uView", glm::mat4(1.0f));
    s.SetUniformMat4("uProjection", glm::mat4(1.0f));
}

// One and a half steps of an 8-bit channel, about 0.006, to allow for rounding in the RGBA8
// target.
constexpr float kTol = 1.5f / 255.0f;

}  // namespace

TEST(ShaderSources, DefaultProgramLightsWithAmbientAndUnnegatedDiffuse) {
    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    Target target;
    ASSERT_TRUE(target.Complete());
    // Neither path exists, so the program has to come from the embedded sources.
    Engine::Shader shader("/nonexistent/default.vert", "/nonexistent/default.frag");
    shader.Bind();
    SetMatrices(shader);
    shader.SetUniformVec3("uColor", glm::vec3(1.0f, 0.5f, 0.8f));
    shader.SetUniformVec3("uLightDir", glm::vec3(0.5f, -1.0f, 0.3f));
    shader.SetUniformFloat("uUseTexture", 0.0f);

    const glm::vec3 light = glm::normalize(glm::vec3(0.5f, -1.0f, 0.3f));
    // d is the expected diffuse term. Without normalising, the normal of length 3 would give about
    // 2.59 and saturate the colour, so the last case must match the second.
    const struct {
        glm::vec3 normal;
        float d;
    } cases[] = {
        {{0, 1, 0}, 0.0f},             // facing away from the light direction
        {{0, -1, 0}, -light.y},        // about 0.864
        {{1, 0, 0}, light.x},          // about 0.432
        {{0, 0, 1}, light.z},          // about 0.259
        {{0, -3, 0}, -light.y},        // normalised per fragment
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        const glm::vec4 px = target.Draw(c.normal);
        // With d = 0.864 the factor is 0.9115, so the pixel should be about 0.91 red, 0.46 green
        // and 0.73 blue.
        const float f = 0.35f + 0.65f * c.d;
        EXPECT_NEAR(px.r, 1.0f * f, kTol);
        EXPECT_NEAR(px.g, 0.5f * f, kTol);
        EXPECT_NEAR(px.b, 0.8f * f, kTol);
        EXPECT_NEAR(px.a, 1.0f, kTol);
    }
    // A plain number as a second check, which does not share the light vector computed above.
    EXPECT_NEAR(target.Draw({0, -1, 0}).r, 0.91f, 0.01f);

    // The normal goes through the model's 3x3 part: a model turned upside
    // down makes a +Y normal face the light.
    SetMatrices(shader, glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, -1, 0, 0), glm::vec4(0, 0, -1, 0),
                                  glm::vec4(0, 0, 0, 1)));
    // The matrix negates y and z, a half turn about the x axis. +Y becomes -Y and must be as
    // bright as the -Y case, while the turned quad still covers the target.
    EXPECT_NEAR(target.Draw({0, 1, 0}).r, 0.35f + 0.65f * -light.y, kTol);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ShaderSources, DefaultProgramTexturesOnlyAboveHalf) {
    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    Target target;
    ASSERT_TRUE(target.Complete());
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    const unsigned char texel[4] = {0, 255, 0, 255};  // black red, white green, black blue
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // The default minifying filter expects mipmaps. With only level 0 present the texture would be
    // incomplete and would not return its texel.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    Engine::Shader shader("/nonexistent/default.vert", "/nonexistent/default.frag");
    shader.Bind();
    SetMatrices(shader);
    shader.SetUniformVec3("uColor", glm::vec3(1.0f, 1.0f, 1.0f));
    // Light and normal are both +Y, so the lighting factor is 0.35 + 0.65 = 1 and the pixel shows
    // the texture's effect alone.
    shader.SetUniformVec3("uLightDir", glm::vec3(0.0f, 1.0f, 0.0f));
    // The sampler uniform takes a unit number, not a texture name; 0 matches the unit made active
    // above.
    shader.SetUniformInt("uTexture", 0);

    // Each channel is scaled by 0.55 + 0.45 * texel, so black red and blue give 0.55 and white
    // green gives 1. The pair 0.5 and 0.51 pins the switch to strictly above one half.
    const struct {
        float flag;
        glm::vec3 expected;
    } cases[] = {
        {0.0f, {1, 1, 1}},
        {0.5f, {1, 1, 1}},  // not above the threshold
        {0.51f, {0.55f, 1.0f, 0.55f}},
        {1.0f, {0.55f, 1.0f, 0.55f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        shader.SetUniformFloat("uUseTexture", c.flag);
        const glm::vec4 px = target.Draw({0, 1, 0});  // fully lit
        EXPECT_NEAR(px.r, c.expected.r, kTol);
        EXPECT_NEAR(px.g, c.expected.g, kTol);
        EXPECT_NEAR(px.b, c.expected.b, kTol);
        EXPECT_NEAR(px.a, 1.0f, kTol);
    }
    glDeleteTextures(1, &tex);
}

TEST(ShaderSources, GridProgramIsOneConstantColour) {
    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    Target target;
    ASSERT_TRUE(target.Complete());
    Engine::Shader shader("/nonexistent/grid.vert", "/nonexistent/grid.frag");
    shader.Bind();
    SetMatrices(shader);
    // No colour or light uniform is set, because the expected result depends on neither.
    const glm::vec4 px = target.Draw({0, 1, 0});
    EXPECT_NEAR(px.r, 0.2f, kTol);
    EXPECT_NEAR(px.g, 0.2f, kTol);
    EXPECT_NEAR(px.b, 0.25f, kTol);
    EXPECT_NEAR(px.a, 1.0f, kTol);
    // Its model matrix is applied: moved off screen, nothing is drawn.
    shader.SetUniformMat4("uModel", glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 1, 0),
                                              glm::vec4(5, 0, 0, 1)));
    // A shift of 5 puts the quad between x = 4 and x = 6, outside clip space, so the pixel keeps
    // the cleared alpha of 0.
    EXPECT_NEAR(target.Draw({0, 1, 0}).a, 0.0f, kTol);
}
