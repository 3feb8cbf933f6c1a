/*
 * Draws a box through Renderer into a 32 by 32 offscreen target and checks the centre pixel, the
 * GL state and the recorded GL calls. The fixture creates shader, box and target for each test,
 * FaceOn turns a face normal into a complete RenderCommand, and Centre reads the picture back as a
 * colour from 0 to 1. Expected colours are kColour times a lighting factor, compared within a
 * small tolerance. Each test has to pass REQUIRE_GL_CONTEXT first, because without a context the
 * fixture's pointers stay null.
 */
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "engine/Mesh.h"
#include "engine/RenderCommand.h"
#include "engine/Renderer.h"
#include "engine/Shader.h"
#include "engine/Texture.h"
#include "tests/support/GLCallRecorder.h"
#include "tests/support/GLContext.h"
#include "tests/support/Screenshot.h"

using Engine::Mesh;
using Engine::RenderCommand;
using Engine::Renderer;

namespace {

constexpr int kSize = 32;
const glm::vec3 kLight(0.5f, -1.0f, 0.3f);
const glm::vec3 kColour(0.8f, 0.6f, 1.0f);

// Lit share of a face's colour with the game's light: 0.35 + 0.65 * max(n . L, 0).
float LitFactor(glm::vec3 normal) {
    // kLight is about 1.158 long and is normalised first. For a -Y face the dot product is 1 /
    // 1.158 = 0.864 and the factor 0.9115; a face with a negative product stays at 0.35.
    return 0.35f + 0.65f * std::max(glm::dot(normal, glm::normalize(kLight)), 0.0f);
}

class RendererFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ctx.Ok()) return;
        // The embedded default shader pair (no asset directory here).
        shader = std::make_unique<Engine::Shader>("/nonexistent/Shaders/default.vert",
                                                  "/nonexistent/Shaders/default.frag");
        // The fixture takes ownership of the raw pointer that CreateBox returns.
        box.reset(Mesh::CreateBox(1.0f, 1.0f, 1.0f));
        target = std::make_unique<TestSupport::Screenshot>(kSize, kSize);
        target->Bind();
        Renderer::Init();
        // With culling on, the pictures also depend on the winding: a face wound the wrong way
        // would be dropped and the centre would not show its colour.
        glEnable(GL_CULL_FACE);
        Renderer::SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // Releases the GL objects while the context is still there, since ctx is destroyed only after
    // TearDown has returned. Without a context nothing was created, so there is nothing to
    // release.
    void TearDown() override {
        if (!ctx.Ok()) return;
        for (GLuint t : textures) glDeleteTextures(1, &t);
        target.reset();
        box.reset();
        shader.reset();
        Renderer::Shutdown();
    }

    // A command that shows the box's face with outward normal `normal`, filling the
    // middle of the picture, seen head-on from outside.
    RenderCommand FaceOn(glm::vec3 normal) const {
        RenderCommand c;
        c.vao = box->vao;
        c.indexCount = static_cast<int32_t>(box->indexCount);
        c.model = glm::mat4(1.0f);
        // Looking along the Y axis with Y as the up vector would make the two parallel, and lookAt
        // could not build a sideways axis from them. The top and bottom faces therefore use -Z as
        // up.
        const glm::vec3 up = std::abs(normal.y) > 0.5f ? glm::vec3(0, 0, -1) : glm::vec3(0, 1, 0);
        // The eye stands 3 units out along the normal and looks at the origin, which lies well
        // between the near plane at 0.1 and the far plane at 10.
        c.view = glm::lookAt(normal * 3.0f, glm::vec3(0.0f), up);
        c.projection = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
        // The command only borrows the shader and the vertex array, so it must not be used after
        // TearDown.
        c.shader = shader.get();
        c.color = kColour;
        c.lightDir = kLight;
        return c;
    }

    glm::vec3 Centre() const {
        // With an even size, pixel 16 is one of the four around the exact middle, far from the
        // outline of the face.
        const auto p = target->Pixel(kSize / 2, kSize / 2);
        return glm::vec3(p[0], p[1], p[2]) / 255.0f;
    }

    // The name is kept so that TearDown deletes the texture; callers must not delete it
    // themselves.
    GLuint SolidTexture(glm::vec4 colour) {
        textures.push_back(Engine::Texture::CreateSolidColor(colour));
        return textures.back();
    }

    // Declared first, so it is constructed before and destroyed after the members that hold GL
    // objects.
    TestSupport::GLContext ctx;
    std::unique_ptr<Engine::Shader> shader;
    std::unique_ptr<Mesh> box;
    std::unique_ptr<TestSupport::Screenshot> target;
    std::vector<GLuint> textures;
};

void ExpectColourNear(glm::vec3 actual, glm::vec3 expected, const std::string& what) {
    // Two and a half steps of an 8-bit channel, about 0.0098, to absorb rounding in the colour
    // target.
    const float tolerance = 2.5f / 255.0f;
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

TEST_F(RendererFrameTest, LitFacesUseTheLightDirectionUnnegated) {
    REQUIRE_GL_CONTEXT(ctx);
    ASSERT_TRUE(target->Ok()) << target->Error();
    struct Face {
        const char* name;
        glm::vec3 normal;
        float factor;
    };
    // The choice of faces exposes a flipped sign: with the light negated, +Y would be the bright
    // face and -Y would fall to 0.35. -X has a dot product of about -0.432, which the clamp turns
    // into 0.
    const Face faces[] = {
        {"+Y", {0, 1, 0}, 0.35f},     // facing against the light: ambient only
        {"-Y", {0, -1, 0}, 0.9115f},  // d = 0.864
        {"+X", {1, 0, 0}, LitFactor({1, 0, 0})},
        {"-X", {-1, 0, 0}, 0.35f},
        {"+Z", {0, 0, 1}, LitFactor({0, 0, 1})},
    };
    for (const Face& f : faces) {
        Renderer::Clear();
        Renderer::BeginFrame(glm::mat4(1.0f), glm::mat4(1.0f));
        Renderer::Submit(FaceOn(f.normal));
        Renderer::EndFrame();
        ExpectColourNear(Centre(), kColour * f.factor, f.name);
        // Ties the factors written out by hand to the formula, so that the two cannot drift apart
        // unnoticed.
        EXPECT_NEAR(f.factor, LitFactor(f.normal), 1e-3f) << f.name;
    }
}

TEST_F(RendererFrameTest, NullShaderIsSkippedWithoutAnyGLCall) {
    REQUIRE_GL_CONTEXT(ctx);
    Renderer::Clear();
    GLuint otherVao = 0;
    glGenVertexArrays(1, &otherVao);
    // A vertex array other than the box's and a bound program give the later queries something to
    // lose: an unbind or rebind inside Submit would change them.
    glBindVertexArray(otherVao);
    shader->Bind();

    RenderCommand c = FaceOn({0, -1, 0});
    c.shader = nullptr;
    c.useTexture = true;
    // Created before the recorder starts, as the GL calls that make the texture would otherwise be
    // counted against Submit.
    c.texture = SolidTexture({1, 1, 1, 1});
    {
        TestSupport::GLCallRecorder recorder;
        Renderer::Submit(c);
        EXPECT_TRUE(recorder.Calls().empty());
    }
    GLint program = 0, vao = 0, texture = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    EXPECT_EQ(static_cast<GLuint>(program), shader->GetProgram());
    EXPECT_EQ(static_cast<GLuint>(vao), otherVao);
    EXPECT_EQ(texture, 0);
    ExpectColourNear(Centre(), glm::vec3(0.0f), "nothing drawn");
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &otherVao);
}

TEST_F(RendererFrameTest, SubmitSetsEveryUniformByNameAndLeavesProgramAndArrayBound) {
    REQUIRE_GL_CONTEXT(ctx);
    RenderCommand c = FaceOn({0, -1, 0});
    std::vector<std::string> lookups;
    {
        TestSupport::GLCallRecorder recorder;
        Renderer::Submit(c);
        for (const std::string& call : recorder.Calls()) {
            // The prefix with its space is 21 characters long, so substr(21) leaves just the
            // uniform's name.
            if (call.rfind("glGetUniformLocation ", 0) == 0) lookups.push_back(call.substr(21));
        }
    }
    // The comparison covers order as well as names, and an extra lookup fails it too.
    EXPECT_EQ(lookups, (std::vector<std::string>{"uModel", "uView", "uProjection", "uColor", "uLightDir",
                                                 "uUseTexture"}));
    GLint program = 0, vao = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    EXPECT_EQ(static_cast<GLuint>(program), shader->GetProgram());
    EXPECT_EQ(static_cast<GLuint>(vao), box->vao);

    GLfloat colour[3] = {};
    glGetUniformfv(shader->GetProgram(), glGetUniformLocation(shader->GetProgram(), "uColor"), colour);
    EXPECT_EQ(glm::vec3(colour[0], colour[1], colour[2]), kColour);

    // Submit leaves program and vertex array bound for the next command; EndFrame is the step that
    // sets both back to 0.
    Renderer::EndFrame();
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(vao, 0);
}

TEST_F(RendererFrameTest, TexturedDrawModulatesAndUnbindsAfterwards) {
    REQUIRE_GL_CONTEXT(ctx);
    const glm::vec3 lit = kColour * LitFactor({0, -1, 0});
    struct Case {
        const char* what;
        glm::vec4 texel;
        glm::vec3 expected;
    };
    // A texel channel t scales the lit colour by 0.55 + 0.45 * t. The grey of 0.5 is expected to
    // be stored as 127 of 255, which gives 0.55 + 0.45 * 0.498 = 0.774.
    const Case cases[] = {
        {"black texel darkens to 0.55", {0, 0, 0, 1}, lit * 0.55f},
        {"white texel leaves the colour", {1, 1, 1, 1}, lit},
        {"grey texel", {0.5f, 0.5f, 0.5f, 1}, lit * (0.55f + 0.45f * (127.0f / 255.0f))},
    };
    for (const Case& k : cases) {
        RenderCommand c = FaceOn({0, -1, 0});
        c.useTexture = true;
        c.texture = SolidTexture(k.texel);
        // The binding query further down reads the active unit, so unit 0 is selected before the
        // draw.
        glActiveTexture(GL_TEXTURE0);
        Renderer::BeginFrame(glm::mat4(1.0f), glm::mat4(1.0f));
        Renderer::Submit(c);
        ExpectColourNear(Centre(), k.expected, k.what);
        // Neither start value is the expected one, so a query that wrote nothing would fail the
        // checks.
        GLint bound = -1, active = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        EXPECT_EQ(bound, 0) << k.what;
        EXPECT_EQ(active, GL_TEXTURE0) << k.what;
    }
}

TEST_F(RendererFrameTest, UntexturedCommandsNeverSampleWhatUnitZeroHolds) {
    REQUIRE_GL_CONTEXT(ctx);
    // A black texture would darken the result to 0.55 of the lit colour if it were sampled, far
    // outside the tolerance.
    const GLuint stale = SolidTexture({0, 0, 0, 1});
    const glm::vec3 lit = kColour * LitFactor({0, -1, 0});
    struct Case {
        const char* what;
        bool useTexture;
        GLuint texture;
    };
    // Texturing needs both the flag and a texture name other than 0; each case supplies only one
    // of them.
    for (const Case& k : {Case{"textured flag without a texture", true, 0},
                          Case{"texture without the flag", false, SolidTexture({0, 0, 0, 1})}}) {
        glActiveTexture(GL_TEXTURE0);
        // Bound after the case textures have been created, so that creating them cannot disturb
        // what unit 0 holds when Submit runs.
        glBindTexture(GL_TEXTURE_2D, stale);
        RenderCommand c = FaceOn({0, -1, 0});
        c.useTexture = k.useTexture;
        c.texture = k.texture;
        Renderer::BeginFrame(glm::mat4(1.0f), glm::mat4(1.0f));
        Renderer::Submit(c);
        ExpectColourNear(Centre(), lit, k.what);

        GLfloat flag = -1.0f;
        glGetUniformfv(shader->GetProgram(), glGetUniformLocation(shader->GetProgram(), "uUseTexture"), &flag);
        EXPECT_EQ(flag, 0.0f) << k.what;
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), stale) << k.what << ": no texture is bound or unbound";
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(RendererFrameTest, BeginFrameClearsEnablesDepthAndIgnoresItsMatrices) {
    REQUIRE_GL_CONTEXT(ctx);
    Renderer::SetClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    // Init already enabled the depth test, so it is switched off here to show that BeginFrame
    // enables it by itself.
    glDisable(GL_DEPTH_TEST);
    // Stretches, mirrors and flattens. If BeginFrame's matrices reached the draw, the centre pixel
    // would not be expected to match.
    const glm::mat4 garbage = glm::scale(glm::mat4(1.0f), glm::vec3(100.0f, -3.0f, 0.01f));
    Renderer::BeginFrame(garbage, garbage);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    ExpectColourNear(Centre(), {0.2f, 0.4f, 0.6f}, "cleared to the clear colour");
    Renderer::Submit(FaceOn({1, 0, 0}));
    ExpectColourNear(Centre(), kColour * LitFactor({1, 0, 0}), "the command's own matrices are used");

    // A second box behind the first is hidden by the depth test.
    RenderCommand behind = FaceOn({1, 0, 0});
    // The eye is at x = 3, so moving the box to x = -1.5 puts it farther away. It is drawn second
    // and would paint the centre red if depth were ignored.
    behind.model = glm::translate(glm::mat4(1.0f), glm::vec3(-1.5f, 0, 0));
    behind.color = glm::vec3(1, 0, 0);
    Renderer::Submit(behind);
    ExpectColourNear(Centre(), kColour * LitFactor({1, 0, 0}), "the nearer face stays");

    Renderer::Clear();
    ExpectColourNear(Centre(), {0.2f, 0.4f, 0.6f}, "Clear");
}

}  // namespace
