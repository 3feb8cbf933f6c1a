#include "engine/Font.h"
#include "engine/UIRenderer.h"

#include "tests/support/DisplayKeeper.h"
#include "tests/support/GLContext.h"
#include "tests/support/GlyphInk.h"
#include "tests/support/Screenshot.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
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

// Replaces the atlas's full-size image and rebuilds its reduced levels.
void UploadAtlas(const std::vector<unsigned char>& rgba) {
    glBindTexture(GL_TEXTURE_2D, Font::GetAtlasTexture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Font::kAtlasSize, Font::kAtlasSize, GL_RGBA, GL_UNSIGNED_BYTE,
                    rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Draws one frame into the picture: white over black.
template <typename Draw>
std::vector<uint8_t> DrawWhiteOnBlack(const TestSupport::Screenshot& shot, Draw draw) {
    shot.Bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    UIRenderer::BeginFrame(shot.Width(), shot.Height());
    draw();
    UIRenderer::EndFrame();
    std::vector<uint8_t> rgba = shot.ReadRGBA();
    shot.Unbind();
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
    GLint minFilter = 0, maxLevel = 0;
    glBindTexture(GL_TEXTURE_2D, Font::GetAtlasTexture());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Reduced levels as far as the free space of the cells allows: the widest
    // glyph here ("W", 60 of 64 texels) leaves room for two.
    EXPECT_EQ(Font::GetPadding(), 2);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(maxLevel, Font::GetPadding());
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

    // Each box is drawn with the padding of free texels around it, at the
    // same scale as the box.
    const float pad = static_cast<float>(Font::GetPadding());
    const float texel = 1.0f / Font::kAtlasSize;
    const glm::vec2 topLeft = UIRenderer::vertices_[0].position;
    const glm::vec2 bottomRight = UIRenderer::vertices_[2].position;
    EXPECT_FLOAT_EQ(topLeft.x, 100 + (a.bearingX - pad) * 0.5f);
    EXPECT_FLOAT_EQ(topLeft.y, 200 - (a.bearingY + pad) * 0.5f);
    EXPECT_FLOAT_EQ(bottomRight.x - topLeft.x, (a.width + 2 * pad) * 0.5f);
    EXPECT_FLOAT_EQ(bottomRight.y - topLeft.y, (a.height + 2 * pad) * 0.5f);
    EXPECT_FLOAT_EQ(UIRenderer::vertices_[0].uv.x, a.uMin - pad * texel);
    EXPECT_FLOAT_EQ(UIRenderer::vertices_[0].uv.y, a.vMin - pad * texel);
    EXPECT_FLOAT_EQ(UIRenderer::vertices_[2].uv.x, a.uMax + pad * texel);
    EXPECT_FLOAT_EQ(UIRenderer::vertices_[2].uv.y, a.vMax + pad * texel);

    const float secondPen = 100 + (a.advance + space.advance) * 0.5f;
    EXPECT_FLOAT_EQ(UIRenderer::vertices_[6].position.x, secondPen + (a.bearingX - pad) * 0.5f);
    const float thirdPen = secondPen + a.advance * 0.5f;
    EXPECT_FLOAT_EQ(UIRenderer::vertices_[12].position.x, thirdPen + (q.bearingX - pad) * 0.5f);
    EXPECT_FLOAT_EQ(UIRenderer::vertices_[12].uv.x, q.uMin - pad * texel);
    EXPECT_FLOAT_EQ(UIRenderer::vertices_[12].uv.y, q.vMin - pad * texel);

    float width = 0, height = 0;
    Font::MeasureText("A A\xC8", 32, width, height);
    EXPECT_FLOAT_EQ(width, (2 * a.advance + space.advance + q.advance) * 0.5f);
    EXPECT_FLOAT_EQ(height, 32.0f);
    Font::MeasureText(nullptr, 32, width, height);
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
}

// Glyphs along the atlas's edges have their padding too; beyond the edges
// the atlas is as transparent as its free texels, so the padding shows no ink.
TEST_F(FontTest, PaddingBeyondTheAtlasEdgesIsBlank) {
    ASSERT_GT(Font::GetPadding(), 0);
    GLint wrapS = 0, wrapT = 0;
    float border[4] = {};
    glBindTexture(GL_TEXTURE_2D, Font::GetAtlasTexture());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(wrapS, GL_CLAMP_TO_BORDER);
    EXPECT_EQ(wrapT, GL_CLAMP_TO_BORDER);
    EXPECT_EQ(std::vector<float>(border, border + 4), (std::vector<float>{1, 1, 1, 0}));

    // Magnified four times, "!" (top row of cells) and "0" (left column):
    // the padding is 4 x padding pixels above "!" and left of "0".
    TestSupport::Screenshot shot(128, 256);
    ASSERT_TRUE(shot.Ok()) << shot.Error();
    const float k = 4.0f;
    const float size = k * static_cast<float>(Font::GetPixelHeight());
    const GlyphInfo bang = Font::GetGlyph('!');
    const GlyphInfo zero = Font::GetGlyph('0');
    const float bangTop = 8.0f + k * static_cast<float>(Font::GetPadding());
    const float zeroLeft = 8.0f + k * static_cast<float>(Font::GetPadding());
    const std::vector<uint8_t> rgba = DrawWhiteOnBlack(shot, [&] {
        Font::RenderText(8.0f - k * bang.bearingX, bangTop + k * bang.bearingY, "!", size, kWhite);
    });
    auto inkIn = [&](const std::vector<uint8_t>& pixels, int x0, int y0, int x1, int y1) {
        int lit = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) lit += pixels[(static_cast<std::size_t>(y) * 128 + x) * 4] > 8 ? 1 : 0;
        return lit;
    };
    EXPECT_GT(inkIn(rgba, 0, static_cast<int>(bangTop), 128, 256), 100);  // the glyph itself
    // Bilinear filtering blurs the box's edge by half a texel; beyond that
    // the padding is blank.
    EXPECT_EQ(inkIn(rgba, 0, 0, 128, static_cast<int>(bangTop - k)), 0);  // above the box
    const std::vector<uint8_t> zeroPixels = DrawWhiteOnBlack(shot, [&] {
        Font::RenderText(zeroLeft - k * zero.bearingX, 8.0f + k * zero.bearingY, "0", size, kWhite);
    });
    EXPECT_GT(inkIn(zeroPixels, static_cast<int>(zeroLeft), 0, 128, 256), 100);
    EXPECT_EQ(inkIn(zeroPixels, 0, 0, static_cast<int>(zeroLeft - k), 256), 0);  // left of the box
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
    EXPECT_EQ(UIRenderer::vertices_[0].position, glm::vec2(10, 20 - 14));  // cells stand on the baseline
    // A second Init builds a fresh atlas.
    EXPECT_TRUE(Font::Init(L"Segoe UI", 64));
    EXPECT_NE(Font::GetAtlasTexture(), 0u);
}

// Small text reduces the atlas by more than a screen pixel per glyph stroke:
// a one-stroke glyph narrower or flatter than a pixel must still leave ink
// wherever it falls between the pixels, not only where its box happens to
// cover a pixel's centre.
TEST_F(FontTest, ThinGlyphsLeaveInkAtEverySubpixelOffset) {
    TestSupport::Screenshot shot(256, 64);
    ASSERT_TRUE(shot.Ok()) << shot.Error();
    const char thin[] = "li1|!'-_";
    // Text sizes of the interface in a 960 x 540 window (scale 0.75).
    for (const float size : {8.25f, 9.0f, 10.5f}) {
        for (int tenth = 0; tenth < 10; ++tenth) {
            const float offset = static_cast<float>(tenth) / 10.0f;
            const float baseline = 40.0f + offset;
            auto left = [&](int j) { return 10.0f + 30.0f * static_cast<float>(j) + offset; };
            const std::vector<uint8_t> rgba = DrawWhiteOnBlack(shot, [&] {
                for (int j = 0; thin[j]; ++j) {
                    const char one[2] = {thin[j], '\0'};
                    Font::RenderText(left(j), baseline, one, size, kWhite);
                }
            });
            const float k = size / static_cast<float>(Font::GetPixelHeight());
            for (int j = 0; thin[j]; ++j) {
                const int peak = TestSupport::PeakOverGlyphBox(
                    Font::GetGlyph(thin[j]), left(j), baseline, k,
                    [&](int x, int y) { return static_cast<int>(rgba[(static_cast<std::size_t>(y) * 256 + x) * 4]); });
                // A stroke of two thirds of a pixel shared by two pixels
                // lights each by about a third; a fifth is still plain ink.
                EXPECT_GE(peak, 48) << "'" << thin[j] << "' at size " << size << ", offset " << offset;
            }
        }
    }
}

// The reduced levels and the padding stay within the free space of the
// cells: a glyph looks the same whether its atlas neighbours are there or not.
TEST_F(FontTest, GlyphsDoNotPickUpTheirAtlasNeighbours) {
    const std::vector<unsigned char> full = AtlasAlpha();
    TestSupport::Screenshot shot(1024, 512);
    ASSERT_TRUE(shot.Ok()) << shot.Error();
    // Every glyph at a few sizes that use the reduced levels, at a fraction
    // of a pixel off the grid; one glyph per 32-pixel square.
    const float sizes[] = {5.0f, 8.25f, 12.0f, 20.0f};
    auto drawCells = [&](int parity) {
        for (int s = 0; s < 4; ++s)
            for (int i = 0; i < 95; ++i) {
                if ((i % 16 + i / 16) % 2 != parity) continue;
                const char one[2] = {static_cast<char>(i + 32), '\0'};
                const float x = 32.0f * static_cast<float>(i % 32) + 4.3f;
                const float y = 32.0f * static_cast<float>(s * 3 + i / 32) + 24.6f;
                Font::RenderText(x, y, one, sizes[s], kWhite);
            }
    };
    for (int parity = 0; parity < 2; ++parity) {
        SCOPED_TRACE(parity);
        // Cells alternate like a chessboard, so every neighbour of a drawn
        // glyph is of the other kind.
        std::vector<unsigned char> alone = full;
        for (int i = 0; i < 95; ++i) {
            if ((i % 16 + i / 16) % 2 == parity) continue;
            for (int y = 170 * (i / 16); y < 170 * (i / 16 + 1); ++y)
                for (int x = 64 * (i % 16); x < 64 * (i % 16 + 1); ++x)
                    alone[(static_cast<std::size_t>(y) * Font::kAtlasSize + x) * 4 + 3] = 0;
        }
        const std::vector<uint8_t> withNeighbours = DrawWhiteOnBlack(shot, [&] { drawCells(parity); });
        UploadAtlas(alone);
        const std::vector<uint8_t> withoutNeighbours = DrawWhiteOnBlack(shot, [&] { drawCells(parity); });
        UploadAtlas(full);
        int differing = 0;
        for (std::size_t p = 0; p < withNeighbours.size(); p += 4)
            differing += withNeighbours[p] != withoutNeighbours[p] ? 1 : 0;
        EXPECT_EQ(differing, 0);
        if (parity == 0) std::cout << "picture: " << shot.Save("font_glyphs_small.png") << "\n";
    }
}
