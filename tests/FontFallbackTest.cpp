#include "engine/Font.h"
#include "engine/UIRenderer.h"

#include "tests/support/DisplayKeeper.h"
#include "tests/support/GLContext.h"
#include "tests/support/NoTypeface.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using Engine::Font;
using Engine::UIRenderer;

namespace {

// Keeps the display from resetting between the tests' GL contexts.
const TestSupport::DisplayKeeper g_displayKeeper;

const glm::vec4 kWhite{1, 1, 1, 1};

// Top-left corners of the squares appended so far, and their common size.
std::set<std::pair<float, float>> Squares(float expectedSide) {
    std::set<std::pair<float, float>> out;
    for (std::size_t v = 0; v + 5 < UIRenderer::vertices_.size(); v += 6) {
        const glm::vec2 a = UIRenderer::vertices_[v].position;
        const glm::vec2 c = UIRenderer::vertices_[v + 2].position;
        EXPECT_FLOAT_EQ(c.x - a.x, expectedSide);
        EXPECT_FLOAT_EQ(c.y - a.y, expectedSide);
        out.insert({a.x, a.y});
    }
    return out;
}

// The squares of a 5 x 7 glyph given by its column bytes.
void AddGlyph(std::set<std::pair<float, float>>& out, float x, float y, float p, const unsigned char (&cols)[5]) {
    for (int k = 0; k < 5; ++k)
        for (int r = 0; r < 7; ++r)
            if (cols[k] & (1 << r)) out.insert({x + k * p, y + r * p});
}

// "Hi" at size 14 on the baseline y = 20: the 14-pixel cells stand on it, as
// the typeface's letters do, so their top is at y = 6.
void ExpectHiOnTheBaseline() {
    UIRenderer::BeginFrame(1280, 720);
    Font::RenderText(10, 20, "Hi", 14, kWhite);
    std::set<std::pair<float, float>> expected;
    AddGlyph(expected, 10, 6, 2, {0x7F, 0x08, 0x08, 0x08, 0x7F});
    AddGlyph(expected, 22, 6, 2, {0x00, 0x44, 0x7D, 0x40, 0x00});
    EXPECT_EQ(Squares(2.0f), expected);
    for (const auto& run : UIRenderer::runs_) EXPECT_FALSE(run.textured);
}

// Font::Init under a fontconfig that knows no typeface at all.
bool InitWithoutAnyTypeface(int pixelHeight) {
    const TestSupport::NoTypeface none;
    return Font::Init(L"Segoe UI", pixelHeight);
}

}  // namespace

// Runs first in this process: the font has never been initialised.
TEST(FontFallback, BeforeInitUsesBitmapMetrics) {
    float width = -1, height = -1;
    Font::MeasureText("abc", 14, width, height);
    EXPECT_FLOAT_EQ(width, 36.0f);
    EXPECT_FLOAT_EQ(height, 14.0f);
    EXPECT_FALSE(Font::IsLoaded());

    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    UIRenderer::Init();
    ExpectHiOnTheBaseline();
    UIRenderer::Shutdown();
}

TEST(FontFallback, InitWithoutAnyTypefaceFallsBack) {
    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    UIRenderer::Init();

    EXPECT_FALSE(InitWithoutAnyTypeface(48));
    EXPECT_FALSE(Font::IsLoaded());
    EXPECT_EQ(Font::GetAtlasTexture(), 0u);
    EXPECT_EQ(Font::GetPixelHeight(), 48);  // kept even though Init failed

    ExpectHiOnTheBaseline();

    // Bytes without a glyph draw "?" (02 01 51 09 06) in their own cell.
    UIRenderer::BeginFrame(1280, 720);
    Font::RenderText(0, 7, "\x01\xC8", 7, kWhite);
    std::set<std::pair<float, float>> expected;
    AddGlyph(expected, 0, 0, 1, {0x02, 0x01, 0x51, 0x09, 0x06});
    AddGlyph(expected, 6, 0, 1, {0x02, 0x01, 0x51, 0x09, 0x06});
    EXPECT_EQ(Squares(1.0f), expected);

    float width = 0, height = 0;
    Font::MeasureText("abc", 14, width, height);
    EXPECT_FLOAT_EQ(width, 36.0f);
    EXPECT_FLOAT_EQ(height, 14.0f);
    UIRenderer::Shutdown();
}

// A failed Init after a successful one must not keep the earlier atlas with
// the new pixel height (every text would be scaled by the wrong factor).
TEST(FontFallback, FailedInitAfterASuccessfulOneFallsBack) {
    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    UIRenderer::Init();
    ASSERT_TRUE(Font::Init(L"DejaVu Sans", 64));
    ASSERT_TRUE(Font::IsLoaded());

    EXPECT_FALSE(InitWithoutAnyTypeface(16));
    EXPECT_FALSE(Font::IsLoaded());
    EXPECT_EQ(Font::GetAtlasTexture(), 0u);
    EXPECT_EQ(Font::GetPixelHeight(), 16);

    ExpectHiOnTheBaseline();
    float width = 0, height = 0;
    Font::MeasureText("abc", 14, width, height);
    EXPECT_FLOAT_EQ(width, 36.0f);
    EXPECT_FLOAT_EQ(height, 14.0f);

    // A later successful Init loads the font again.
    ASSERT_TRUE(Font::Init(L"DejaVu Sans", 32));
    EXPECT_TRUE(Font::IsLoaded());
    EXPECT_NE(Font::GetAtlasTexture(), 0u);
    Font::Shutdown();
    UIRenderer::Shutdown();
}
