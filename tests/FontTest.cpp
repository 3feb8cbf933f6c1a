#include "engine/Font.h"
#include "engine/UIRenderer.h"

#include "tests/support/DisplayKeeper.h"
#include "tests/support/GLContext.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using Engine::Font;
using Engine::GlyphInfo;
using Engine::UIRenderer;

namespace {

// Keeps the display from resetting between the tests' GL contexts.
const TestSupport::DisplayKeeper g_displayKeeper;

const glm::vec4 kWhite{1, 1, 1, 1};

// One context and one atlas for the whole file.
class FontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ctx_ = new TestSupport::GLContext();
        if (!ctx_->Ok()) return;
        UIRenderer::Init();
        loaded_ = Font::Init(L"Segoe UI", 64);
    }
    static void TearDownTestSuite() {
        if (ctx_->Ok()) {
            Font::Shutdown();
            UIRenderer::Shutdown();
        }
        delete ctx_;
        ctx_ = nullptr;
    }
    void SetUp() override {
        REQUIRE_GL_CONTEXT(*ctx_);
        ASSERT_TRUE(loaded_);
        UIRenderer::BeginFrame(1280, 720);
    }
    static TestSupport::GLContext* ctx_;
    static bool loaded_;
};
TestSupport::GLContext* FontTest::ctx_ = nullptr;
bool FontTest::loaded_ = false;

std::vector<unsigned char> AtlasAlpha() {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(Font::kAtlasSize) * Font::kAtlasSize * 4);
    glBindTexture(GL_TEXTURE_2D, Font::GetAtlasTexture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return rgba;
}

}  // namespace

TEST_F(FontTest, AtlasCellsAndRecords) {
    EXPECT_TRUE(Font::IsLoaded());
    EXPECT_NE(Font::GetAtlasTexture(), 0u);
    EXPECT_EQ(Font::GetPixelHeight(), 64);

    const GlyphInfo bang = Font::GetGlyph('!');
    EXPECT_FLOAT_EQ(bang.uMin, 64.0f / 1024.0f);
    EXPECT_FLOAT_EQ(bang.vMin, 0.0f);
    EXPECT_FLOAT_EQ(bang.uMax, (64.0f + bang.width) / 1024.0f);
    EXPECT_FLOAT_EQ(bang.vMax, bang.height / 1024.0f);
    EXPECT_GT(bang.height, 30.0f);

    const GlyphInfo p = Font::GetGlyph('p');
    EXPECT_FLOAT_EQ(p.uMin, 0.0f);
    EXPECT_FLOAT_EQ(p.vMin, 850.0f / 1024.0f);
    EXPECT_LT(p.bearingY, p.height);  // descender

    const GlyphInfo tilde = Font::GetGlyph('~');  // index 94: column 14, row 5
    EXPECT_FLOAT_EQ(tilde.uMin, 14 * 64.0f / 1024.0f);
    EXPECT_FLOAT_EQ(tilde.vMin, 5 * 170.0f / 1024.0f);

    // The space has no ink box but a real advance.
    const GlyphInfo space = Font::GetGlyph(' ');
    EXPECT_EQ(space.width, 0.0f);
    EXPECT_GT(space.advance, 10.0f);
}

TEST_F(FontTest, AtlasTexelsAreWhiteWithFullRangeCoverage) {
    const std::vector<unsigned char> rgba = AtlasAlpha();
    auto at = [&](int x, int y) { return &rgba[(static_cast<std::size_t>(y) * Font::kAtlasSize + x) * 4]; };
    const GlyphInfo a = Font::GetGlyph('A');
    const int cellX = 64 * (('A' - 32) % 16);
    const int cellY = 170 * (('A' - 32) / 16);
    int maxAlpha = 0;
    for (int y = cellY; y < cellY + static_cast<int>(a.height); ++y)
        for (int x = cellX; x < cellX + static_cast<int>(a.width); ++x) maxAlpha = std::max<int>(maxAlpha, at(x, y)[3]);
    EXPECT_EQ(maxAlpha, 255);
    EXPECT_EQ(at(cellX + 3, cellY + 3)[0], 255);
    EXPECT_EQ(at(cellX + 3, cellY + 3)[1], 255);
    // Below the box inside the cell, and in the unused bottom rows, nothing.
    EXPECT_EQ(at(cellX + 5, cellY + 160)[3], 0);
    EXPECT_EQ(at(500, 1022)[3], 0);
    GLint minFilter = 0, wrapS = 0;
    glBindTexture(GL_TEXTURE_2D, Font::GetAtlasTexture());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
}

TEST_F(FontTest, RenderTextScalesMetricsOnTheBaseline) {
    const GlyphInfo a = Font::GetGlyph('A');
    const GlyphInfo space = Font::GetGlyph(' ');
    const GlyphInfo q = Font::GetGlyph('?');
    Font::RenderText(100, 200, "A A\xC8", 32, kWhite);
    // Two "A" and the "?" standing in for byte 200; the space draws nothing.
    ASSERT_EQ(UIRenderer::vertices_.size(), 18u);
    ASSERT_EQ(UIRenderer::runs_.size(), 1u);
    EXPECT_TRUE(UIRenderer::runs_[0].textured);
    EXPECT_EQ(UIRenderer::runs_[0].texture, Font::GetAtlasTexture());
    EXPECT_FALSE(UIRenderer::texturedMode_);  // left again after the text

    const glm::vec2 topLeft = UIRenderer::vertices_[0].position;
    const glm::vec2 bottomRight = UIRenderer::vertices_[2].position;
    EXPECT_FLOAT_EQ(topLeft.x, 100 + a.bearingX * 0.5f);
    EXPECT_FLOAT_EQ(topLeft.y, 200 - a.bearingY * 0.5f);
    EXPECT_FLOAT_EQ(bottomRight.x - topLeft.x, a.width * 0.5f);
    EXPECT_FLOAT_EQ(bottomRight.y - topLeft.y, a.height * 0.5f);
    EXPECT_EQ(UIRenderer::vertices_[0].uv, glm::vec2(a.uMin, a.vMin));
    EXPECT_EQ(UIRenderer::vertices_[2].uv, glm::vec2(a.uMax, a.vMax));

    const float secondPen = 100 + (a.advance + space.advance) * 0.5f;
    EXPECT_FLOAT_EQ(UIRenderer::vertices_[6].position.x, secondPen + a.bearingX * 0.5f);
    const float thirdPen = secondPen + a.advance * 0.5f;
    EXPECT_FLOAT_EQ(UIRenderer::vertices_[12].position.x, thirdPen + q.bearingX * 0.5f);
    EXPECT_EQ(UIRenderer::vertices_[12].uv, glm::vec2(q.uMin, q.vMin));

    float width = 0, height = 0;
    Font::MeasureText("A A\xC8", 32, width, height);
    EXPECT_FLOAT_EQ(width, (2 * a.advance + space.advance + q.advance) * 0.5f);
    EXPECT_FLOAT_EQ(height, 32.0f);
    Font::MeasureText(nullptr, 32, width, height);
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
}

TEST_F(FontTest, EmptyTextBindsNothing) {
    Font::RenderText(0, 0, nullptr, 14, kWhite);
    Font::RenderText(0, 0, "", 14, kWhite);
    EXPECT_TRUE(UIRenderer::vertices_.empty());
    EXPECT_TRUE(UIRenderer::runs_.empty());
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(FontTest, TextIsDrawnAsLetterShapes) {
    // A large "L" over black lights its strokes, not its whole box.
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    UIRenderer::BeginFrame(64, 64);
    Font::RenderText(4, 56, "L", 64, kWhite);
    UIRenderer::EndFrame();
    std::vector<unsigned char> pixels(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int lit = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] > 128 ? 1 : 0;
    // An "L" covers a small part of its box, a solid rectangle all of it.
    const GlyphInfo l = Font::GetGlyph('L');
    EXPECT_GT(lit, 50);
    EXPECT_LT(lit, static_cast<int>(l.width * l.height * 0.6f));
}

TEST_F(FontTest, ShutdownFallsBackToBitmap) {
    Font::Shutdown();
    EXPECT_FALSE(Font::IsLoaded());
    EXPECT_EQ(Font::GetAtlasTexture(), 0u);
    UIRenderer::BeginFrame(1280, 720);
    Font::RenderText(10, 20, "Hi", 14, kWhite);
    EXPECT_TRUE(UIRenderer::runs_.size() == 1 && !UIRenderer::runs_[0].textured);
    // "H" 7F 08 08 08 7F lights 17 pixels, "i" 00 44 7D 40 00 lights 9.
    ASSERT_EQ(UIRenderer::vertices_.size(), 6u * 26);
    EXPECT_EQ(UIRenderer::vertices_[0].position, glm::vec2(10, 20));
    // A second Init builds a fresh atlas.
    EXPECT_TRUE(Font::Init(L"Segoe UI", 64));
    EXPECT_NE(Font::GetAtlasTexture(), 0u);
}
