/*
 * Checks the geometry the batcher collects on the CPU, then the GL state, draw calls and pixels
 * that come out of it. The batcher's vertices, indices, runs and counters are static, so they are
 * shared between tests and read here directly. The fixture opens a frame before each test body.
 * Shape tests inspect the pending lists without ending that frame, while tests that look at pixels
 * begin a new 64 x 64 frame, end it and read the framebuffer back. Counter checks compare against
 * a value taken beforehand, so earlier flushes do not disturb them.
 */
#include "engine/UIRenderer.h"

#include "tests/support/DisplayKeeper.h"
#include "tests/support/GLContext.h"
#include "tests/support/TempDir.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using Engine::UIRenderer;

namespace {

// Keeps the display from resetting between the tests' GL contexts.
const TestSupport::DisplayKeeper g_displayKeeper;

const glm::vec4 kRed{1.0f, 0.0f, 0.0f, 1.0f};

// A context with the batcher initialised, torn down in the right order.
class UIRendererTest : public ::testing::Test {
protected:
    // The shape tests rely on the frame opened here, which starts them with empty lists. Tests
    // that need another size call BeginFrame again.
    void SetUp() override {
        REQUIRE_GL_CONTEXT(ctx_);
        UIRenderer::SetAssetPath("Assets/");
        UIRenderer::Init();
        UIRenderer::BeginFrame(1280, 720);
    }
    // Runs before the member ctx_ is destroyed, so the GL objects are released while their context
    // still exists. The check covers a context that could not be made, in which case Init was not
    // reached.
    void TearDown() override {
        if (ctx_.Ok()) UIRenderer::Shutdown();
    }
    // at() throws on a bad index, so a shape with too few vertices fails its test instead of
    // reading past the end.
    glm::vec2 V(std::size_t i) const { return UIRenderer::vertices_.at(i).position; }

    TestSupport::GLContext ctx_{false, 64, 64};
};

// Top-left corner and size of the rectangle whose six vertices start at `first`.
std::array<float, 4> RectAt(std::size_t first) {
    const glm::vec2 a = UIRenderer::vertices_.at(first).position;
    // A quad's third vertex is the corner opposite its first. For the quad 10, 20, 30, 40 these
    // are (40, 60) and (10, 20), which gives back the size 30 by 40.
    const glm::vec2 c = UIRenderer::vertices_.at(first + 2).position;
    return {a.x, a.y, c.x - a.x, c.y - a.y};
}

}  // namespace

TEST_F(UIRendererTest, QuadVerticesAndIndices) {
    UIRenderer::DrawQuad(10, 20, 30, 40, kRed);
    // Two triangles share the diagonal from (10, 20) to (40, 60), where 40 = 10 + 30 and 60 = 20 +
    // 40. The shared corners are stored twice, so six vertices stand for four corners.
    const std::vector<glm::vec2> expected = {{10, 20}, {40, 20}, {40, 60}, {10, 20}, {40, 60}, {10, 60}};
    ASSERT_EQ(UIRenderer::vertices_.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(V(i), expected[i]) << i;
        EXPECT_EQ(UIRenderer::vertices_[i].color, kRed);
        EXPECT_EQ(UIRenderer::indices_[i], i);
    }
    // A second quad shows that its indices continue at 6 rather than starting again at 0.
    UIRenderer::DrawQuad(0, 0, 1, 1, kRed);
    ASSERT_EQ(UIRenderer::indices_.size(), 12u);
    for (std::uint32_t i = 0; i < 12; ++i) EXPECT_EQ(UIRenderer::indices_[i], i);
}

TEST_F(UIRendererTest, OutlineIsFourInnerRectangles) {
    UIRenderer::DrawQuadOutline(0, 0, 100, 50, kRed, 2);
    ASSERT_EQ(UIRenderer::vertices_.size(), 24u);
    // In order: top, bottom, left, right. The far strips start at 50 - 2 = 48 and 100 - 2 = 98, so
    // the outline stays within the given rectangle. The side strips run the full height and
    // overlap the horizontal ones in the 2 x 2 corners.
    const std::array<std::array<float, 4>, 4> expected = {
        {{0, 0, 100, 2}, {0, 48, 100, 2}, {0, 0, 2, 50}, {98, 0, 2, 50}}};
    for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(RectAt(6 * r), expected[r]) << r;
}

TEST_F(UIRendererTest, CircleIsFortyEightTrianglesMeetingExactly) {
    UIRenderer::DrawCircle(100, 100, 10, kRed);
    // 48 triangles of three vertices each: the centre, the rim point at the triangle's start and
    // the one at its end.
    ASSERT_EQ(UIRenderer::vertices_.size(), 144u);
    ASSERT_EQ(UIRenderer::indices_.size(), 144u);
    EXPECT_EQ(V(0), glm::vec2(100, 100));
    EXPECT_EQ(V(1), glm::vec2(110, 100));  // P(0) exact
    const float s = 2.0f * 3.14159265358979323846f / 48.0f;
    EXPECT_FLOAT_EQ(V(2).x, 100 + 10 * std::cos(s));
    EXPECT_FLOAT_EQ(V(2).y, 100 + 10 * std::sin(s));
    for (std::size_t t = 0; t < 48; ++t) {
        EXPECT_EQ(V(3 * t), glm::vec2(100, 100)) << t;
        EXPECT_NEAR(glm::length(V(3 * t + 2) - glm::vec2(100, 100)), 10.0f, 1e-4f);
        if (t + 1 < 48) {
            // Compared exactly, not within a tolerance: even a rounding difference between
            // neighbours could open a hairline gap.
            EXPECT_EQ(V(3 * t + 2), V(3 * (t + 1) + 1)) << t;  // shared rim point
        }
    }
    // Angles grow towards +y: the first triangle lies below the centre line.
    EXPECT_GT(V(2).y, 100.0f);
    // The last rim point is computed at a full turn, where the float sine is not exactly 0, hence
    // the tolerance that P(0) does not need.
    EXPECT_NEAR(V(143).x, 110.0f, 1e-4f);
    EXPECT_NEAR(V(143).y, 100.0f, 1e-4f);
}

TEST_F(UIRendererTest, TriangleCornersOnCircleOfSize) {
    // The arguments are centre, size and rotation in radians. Size is the distance from centre to
    // corner, so the lower corners lie at 10 * cos(30°) = 8.660254 sideways and 10 * sin(30°) = 5
    // down. The order is top, lower right, lower left.
    UIRenderer::DrawTriangle(0, 0, 10, 0, kRed);
    ASSERT_EQ(UIRenderer::vertices_.size(), 3u);
    EXPECT_NEAR(V(0).x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(V(0).y, -10.0f);
    EXPECT_FLOAT_EQ(V(1).x, 8.660254f);
    EXPECT_FLOAT_EQ(V(1).y, 5.0f);
    EXPECT_FLOAT_EQ(V(2).x, -8.660254f);
    EXPECT_FLOAT_EQ(V(2).y, 5.0f);

    // A quarter turn clockwise moves the top corner to the right.
    UIRenderer::DrawTriangle(50, 50, 10, 3.14159265f / 2.0f, kRed);
    // With y growing downwards, the top corner's offset (0, -10) turns into (10, 0), which lands
    // on (60, 50).
    EXPECT_NEAR(V(3).x, 60.0f, 1e-4f);
    EXPECT_NEAR(V(3).y, 50.0f, 1e-4f);
}

TEST_F(UIRendererTest, GlyphALightsEighteenPixels) {
    UIRenderer::DrawGlyph(0, 0, 'A', 7, kRed);
    // One quad of six vertices per lit pixel: 18 * 6 = 108. At size 7 a pixel of the seven-row
    // glyph is one unit wide and high.
    ASSERT_EQ(UIRenderer::vertices_.size(), 108u);
    std::set<std::pair<int, int>> lit;
    for (std::size_t q = 0; q < 18; ++q) {
        const auto rect = RectAt(6 * q);
        EXPECT_FLOAT_EQ(rect[2], 1.0f);
        EXPECT_FLOAT_EQ(rect[3], 1.0f);
        lit.insert({static_cast<int>(std::lround(rect[0])), static_cast<int>(std::lround(rect[1]))});
    }
    std::set<std::pair<int, int>> expected;
    // Two legs of six pixels, plus three on the top row and three on the crossbar in row 4, make
    // 12 + 6 = 18.
    for (int r = 1; r <= 6; ++r) expected.insert({0, r}), expected.insert({4, r});
    for (int k = 1; k <= 3; ++k) expected.insert({k, 0}), expected.insert({k, 4});
    EXPECT_EQ(lit, expected);

    // Codes on both sides of the printable range must add nothing. -56 is the byte 0xC8 seen as a
    // signed char, which must not become a negative table index.
    for (int blank : {32, 96, 31, 127, -56}) {
        UIRenderer::DrawGlyph(0, 0, blank, 7, kRed);
        EXPECT_EQ(UIRenderer::vertices_.size(), 108u) << blank;
    }
}

TEST_F(UIRendererTest, TextAdvancesSixGlyphPixels) {
    UIRenderer::DrawText(0, 0, "AB", 14, kRed);
    // "A" lights 18 pixels, "B" (7F 49 49 49 36) 20.
    ASSERT_EQ(UIRenderer::vertices_.size(), 6u * (18 + 20));
    float minBx = 1e9f;
    for (std::size_t q = 0; q < 38; ++q) {
        const auto rect = RectAt(6 * q);
        EXPECT_FLOAT_EQ(rect[2], 2.0f);
        if (q >= 18) minBx = std::min(minBx, rect[0]);
    }
    // Size 14 doubles each glyph pixel, so the second cell starts at 6 * 2 = 12. The quads from 18
    // on belong to "B", whose first column is lit and so marks the start of its cell.
    EXPECT_FLOAT_EQ(minBx, 12.0f);

    UIRenderer::BeginFrame(1280, 720);
    UIRenderer::DrawText(0, 0, nullptr, 14, kRed);
    UIRenderer::DrawText(0, 0, "", 14, kRed);
    EXPECT_TRUE(UIRenderer::vertices_.empty());
    // A byte without a glyph still takes its cell.
    UIRenderer::DrawText(0, 0, "\xC8\n|", 7, kRed);
    ASSERT_EQ(UIRenderer::vertices_.size(), 42u);  // "|" is one column of 7
    // Two cells of 6 are skipped, and the bar is in column 2 of the third: 12 + 2 = 14. The
    // newline takes a cell like other characters and does not start a new line.
    EXPECT_FLOAT_EQ(RectAt(0)[0], 2 * 6.0f + 2.0f);
}

TEST_F(UIRendererTest, FrameStateAroundThePass) {
    // The three switches are set to the opposite of what the pass needs, so the checks below can
    // tell that BeginFrame changed them.
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    UIRenderer::BeginFrame(64, 64);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint src = 0, dst = 0, program = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(static_cast<unsigned>(program), UIRenderer::shader_);

    // An empty frame uploads and draws nothing but still restores the state.
    const auto uploads = UIRenderer::uploadCount_;
    const auto draws = UIRenderer::drawCallCount_;
    UIRenderer::EndFrame();
    EXPECT_EQ(UIRenderer::uploadCount_, uploads);
    EXPECT_EQ(UIRenderer::drawCallCount_, draws);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // Culling was on before BeginFrame and is still off here: EndFrame leaves a fixed state, not
    // the one the caller had.
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));

    UIRenderer::BeginFrame(64, 64);
    UIRenderer::DrawQuad(0, 0, 4, 4, kRed);
    UIRenderer::EndFrame();
    EXPECT_EQ(UIRenderer::uploadCount_, uploads + 1);
    EXPECT_EQ(UIRenderer::drawCallCount_, draws + 1);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLint vao = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    EXPECT_EQ(vao, 0);
    EXPECT_TRUE(UIRenderer::vertices_.empty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(UIRendererTest, ProjectionMapsPixelsTopLeft) {
    // Giving 720 as bottom and 0 as top flips y, so pixel (0, 0) maps to (-1, 1). This matrix is
    // built in the test; the drawing further down exercises the renderer's own.
    const glm::mat4 p = glm::ortho(0.0f, 1280.0f, 720.0f, 0.0f, -1.0f, 1.0f);
    const glm::vec4 a = p * glm::vec4(0, 0, 0, 1);
    const glm::vec4 b = p * glm::vec4(1280, 720, 0, 1);
    EXPECT_FLOAT_EQ(a.x, -1.0f);
    EXPECT_FLOAT_EQ(a.y, 1.0f);
    EXPECT_FLOAT_EQ(b.x, 1.0f);
    EXPECT_FLOAT_EQ(b.y, -1.0f);

    // Drawn for real: a red square at the top-left pixel corner of the window.
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    UIRenderer::BeginFrame(64, 64);
    UIRenderer::DrawQuad(0, 0, 8, 8, kRed);
    UIRenderer::EndFrame();
    unsigned char top[4] = {}, bottom[4] = {};
    // Row 61 from the bottom is row 63 - 61 = 2 from the top, inside the 8-pixel square. Row 2
    // from the bottom lies far below it.
    glReadPixels(2, 61, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);  // GL rows count from the bottom
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[1], 0);
    EXPECT_EQ(bottom[0], 0);
}

TEST_F(UIRendererTest, TexturedQuadsSampleInTheirOwnRun) {
    // A 1x1 texture of green at half alpha.
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const unsigned char texel[4] = {0, 255, 0, 128};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // With the texture unbound, the green read back later shows that the renderer binds it for the
    // run itself.
    glBindTexture(GL_TEXTURE_2D, 0);

    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const auto uploads = UIRenderer::uploadCount_;
    const auto draws = UIRenderer::drawCallCount_;
    UIRenderer::BeginFrame(64, 64);
    UIRenderer::DrawQuad(0, 0, 32, 64, kRed);
    UIRenderer::EnableTexturedMode(tex);
    UIRenderer::DrawTexturedQuad(32, 0, 32, 32, 0, 0, 1, 1, glm::vec4(1, 1, 1, 1));
    UIRenderer::DrawTexturedQuad(32, 32, 32, 32, 0, 0, 1, 1, glm::vec4(1, 1, 1, 1));
    UIRenderer::DisableTexturedMode();
    UIRenderer::DrawQuad(0, 0, 4, 4, glm::vec4(0, 0, 1, 1));
    // Switching mode closes a run: one red quad, two textured quads, one blue quad. The middle run
    // therefore starts at index 6 and holds 12.
    ASSERT_EQ(UIRenderer::runs_.size(), 3u);
    EXPECT_FALSE(UIRenderer::runs_[0].textured);
    EXPECT_TRUE(UIRenderer::runs_[1].textured);
    EXPECT_EQ(UIRenderer::runs_[1].texture, tex);
    EXPECT_EQ(UIRenderer::runs_[1].firstIndex, 6u);
    EXPECT_EQ(UIRenderer::runs_[1].indexCount, 12u);
    EXPECT_EQ(UIRenderer::vertices_[7].uv, glm::vec2(1, 0));
    EXPECT_EQ(UIRenderer::drawCallCount_, draws);  // textured mode does not flush
    UIRenderer::EndFrame();
    EXPECT_EQ(UIRenderer::uploadCount_, uploads + 1);
    // One upload carries the whole frame, followed by one draw call per run.
    EXPECT_EQ(UIRenderer::drawCallCount_, draws + 3);

    unsigned char left[4] = {}, right[4] = {}, corner[4] = {};
    glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(48, 48, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    // This pixel is in row 1 from the top, where the blue quad covers the red one, so it also
    // proves that runs are drawn in the order they were recorded.
    glReadPixels(1, 62, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    EXPECT_EQ(left[0], 255);
    // White times the texel, blended at half alpha over black.
    EXPECT_EQ(right[0], 0);
    EXPECT_NEAR(right[1], 128, 2);
    EXPECT_EQ(corner[2], 255);  // the untextured run after the textured one
    EXPECT_EQ(corner[0], 0);
    glDeleteTextures(1, &tex);
}

TEST_F(UIRendererTest, FrameBeyondCapacityFlushesFirst) {
    const std::size_t quads = UIRenderer::kMaxVertices / 6 + 1;  // one past the buffers
    const auto uploads = UIRenderer::uploadCount_;
    for (std::size_t i = 0; i < quads; ++i) {
        UIRenderer::DrawQuad(static_cast<float>(i % 64), 0, 1, 1, kRed);
        ASSERT_LE(UIRenderer::vertices_.size(), UIRenderer::kMaxVertices);
    }
    // The quad that no longer fits sends the full batch off first and then becomes the start of
    // the next one.
    EXPECT_EQ(UIRenderer::uploadCount_, uploads + 1);
    EXPECT_EQ(UIRenderer::vertices_.size(), 6u * (quads - UIRenderer::kMaxVertices / 6));
    EXPECT_EQ(UIRenderer::indices_.front(), 0u);  // indices restart after the flush
    // A circle is never split across a flush.
    while (UIRenderer::vertices_.size() + 144 <= UIRenderer::kMaxVertices) UIRenderer::DrawQuad(0, 0, 1, 1, kRed);
    UIRenderer::DrawCircle(10, 10, 5, kRed);
    EXPECT_EQ(UIRenderer::vertices_.size(), 144u);
    UIRenderer::EndFrame();
    // Three uploads: the quad that overflowed, the circle that did not fit, and EndFrame.
    EXPECT_EQ(UIRenderer::uploadCount_, uploads + 3);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A plain test without the fixture, whose SetUp would already have run Init with working shaders.
TEST(UIRendererInit, ShaderFailuresThrowWithTheirMessages) {
    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    TestSupport::TempDir dir;
    const std::string base = dir.Path().string() + "/";
    dir.WriteFile("Shaders/ui.vert", "#version 410 core\nvoid main() { this is not glsl }\n");
    UIRenderer::SetAssetPath(base);
    try {
        UIRenderer::Init();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 matches at the start only, so this tests the prefix and leaves the
        // driver's own message free to vary.
        EXPECT_EQ(std::string(e.what()).rfind("UI shader compile error: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(UIRenderer::shader_, 0u);

    // Stages that compile but do not link: the vertex stage has no main.
    dir.WriteFile("Shaders/ui.vert", "#version 410 core\nvoid notMain() {}\n");
    // No fragment file was written, yet a link error is expected, so a missing stage must be
    // filled in on its own while the other comes from the directory.
    try {
        UIRenderer::Init();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("UI shader link error: ", 0), 0u) << e.what();
    }

    // The embedded copies serve when the directory holds no shaders.
    UIRenderer::SetAssetPath(base + "nowhere/");
    EXPECT_NO_THROW(UIRenderer::Init());
    EXPECT_NE(UIRenderer::shader_, 0u);
    EXPECT_NE(UIRenderer::vao_, 0u);
    UIRenderer::Shutdown();
    EXPECT_EQ(UIRenderer::shader_, 0u);
    EXPECT_EQ(UIRenderer::vao_, 0u);
    EXPECT_EQ(UIRenderer::vbo_, 0u);
    EXPECT_EQ(UIRenderer::ebo_, 0u);
    // The path is static and outlives this test, so it must not keep pointing into the temporary
    // directory.
    UIRenderer::SetAssetPath("Assets/");
}
