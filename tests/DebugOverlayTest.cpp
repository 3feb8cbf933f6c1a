/*
 * Checks the overlay's font table, then the pixels the overlay draws from it. The font tests look
 * at the table alone: glyph size, position and uniqueness, and a few exact shapes. The drawing
 * tests run in a fixture that renders white text on black, reads the back buffer into a set of lit
 * pixels and compares it with the set ExpectedPixels works out from the same table. Two further
 * tests cover the OpenGL state that Begin and End change. Overlay coordinates are pixels with y
 * running down, while OpenGL's rows run up, so ReadLit flips them.
 */
#include "game/DebugOverlay.h"
#include "tests/support/GLContext.h"
#include "tests/support/Screenshot.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

using Game::DebugOverlay;
using Game::fontData;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A glyph is seven bytes, one per row from the top, with bit 0x10 as column 0 and bit 0x01 as
// column 4. Row 2 of '1' is 0x18, which lights columns 0 and 1. The code must be 0 to 127, since
// nothing here checks the index.
bool Lit(int code, int row, int col) {
    return (fontData[code * 7 + row] & (0x10 >> col)) != 0;
}

// Overlay pixels (x right, y down) that `text` drawn at (x, y) lights.
std::set<std::pair<int, int>> ExpectedPixels(int x, int y, const std::string& text) {
    std::set<std::pair<int, int>> pixels;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed; without the cast, byte 0x80 would become -128, pass the test
        // below and index before the table.
        const auto code = static_cast<unsigned char>(text[i]);
        if (code > 127) {
            continue;
        }
        for (int r = 0; r < 7; ++r) {
            for (int k = 0; k < 5; ++k) {
                if (Lit(code, r, k)) {
                    // The place comes from the index in the text, so a skipped byte still takes up
                    // six pixels: in "A\x80" "B" the B starts at x + 12.
                    pixels.insert({x + 6 * static_cast<int>(i) + k, y + r});
                }
            }
        }
    }
    return pixels;
}

// Writes the lit pixels of the region (x0, y0, w, h) as a PNG, white on
// black, each pixel enlarged to scale x scale, for looking at the glyphs by eye.
bool SavePng(const std::string& path, const std::set<std::pair<int, int>>& lit, int x0, int y0, int w, int h,
             int scale) {
    const int width = w * scale;
    const int height = h * scale;
    // Filled with 255 so that alpha is already opaque; the loop writes just the three colour
    // bytes.
    std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division maps each block of picture pixels to one overlay pixel: at scale 4,
            // columns 0 to 3 all show x0.
            const uint8_t v = lit.count({x0 + x / scale, y0 + y / scale}) ? 255 : 0;
            uint8_t* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) * 4];
            p[0] = p[1] = p[2] = v;
        }
    }
    return TestSupport::WritePNG(path, width, height, rgba);
}

class DebugOverlayDraw : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL_CONTEXT(ctx);
        GLint viewport[4] = {};
        // One overlay unit is taken as one pixel throughout, and ReadLit reads exactly this size,
        // so a different viewport would make the comparisons meaningless.
        glGetIntegerv(GL_VIEWPORT, viewport);
        ASSERT_EQ(viewport[2], kWidth);
        ASSERT_EQ(viewport[3], kHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Lit overlay pixels of the back buffer.
    std::set<std::pair<int, int>> ReadLit() {
        std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
        glFinish();
        glReadBuffer(GL_BACK);
        // The index below assumes rows without padding. At 1280 pixels a row is 3840 bytes,
        // already a multiple of the default alignment of 4, but another width might not be.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        std::set<std::pair<int, int>> lit;
        for (int row = 0; row < kHeight; ++row) {
            for (int col = 0; col < kWidth; ++col) {
                const unsigned char* p = &rgb[(static_cast<std::size_t>(row) * kWidth + col) * 3];
                if (p[0] > 127 || p[1] > 127 || p[2] > 127) {
                    // A pixel counts as lit when a channel is above half, and must then be pure
                    // white, so a blended or tinted pixel is reported instead of passing as lit.
                    EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << "not white at " << col << "," << row;
                    // glReadPixels delivers the bottom row first: row 719 becomes y = 0.
                    lit.insert({col, kHeight - 1 - row});
                }
            }
        }
        return lit;
    }

    template <typename Draw>
    std::set<std::pair<int, int>> Render(Draw draw) {
        // Clears colour but not depth, so each drawing starts on black while a depth buffer
        // prepared by the test stays in force.
        glClear(GL_COLOR_BUFFER_BIT);
        overlay.Begin();
        draw(overlay);
        overlay.End();
        return ReadLit();
    }

    // Declared before the overlay so that the context is made first and destroyed last.
    TestSupport::GLContext ctx{true, kWidth, kHeight};
    DebugOverlay overlay;
};

}  // namespace

TEST(DebugOverlayFont, PrintableGlyphsAreLegibleInTheCell) {
    std::set<std::vector<std::uint8_t>> shapes;
    for (int c = 0; c < 128; ++c) {
        const std::vector<std::uint8_t> rows(&fontData[c * 7], &fontData[c * 7 + 7]);
        // Space (32) and delete (127) fall outside this range and must be blank like the control
        // codes.
        const bool printable = c >= 33 && c <= 126;
        if (!printable) {
            EXPECT_EQ(rows, std::vector<std::uint8_t>(7, 0)) << "code " << c;
            continue;
        }
        // The box starts inside out, so the first lit pixel sets all four edges; if no pixel is
        // lit, bottom stays -1 and the blank check below fails.
        int top = 7, bottom = -1, left = 5, right = -1;
        for (int r = 0; r < 7; ++r) {
            // Lit ignores bits above 0x10, so a row that is too wide would otherwise go unnoticed.
            EXPECT_LT(rows[r], 0x20) << "'" << static_cast<char>(c) << "' row " << r << " wider than the cell";
            for (int k = 0; k < 5; ++k) {
                if (Lit(c, r, k)) {
                    top = std::min(top, r);
                    bottom = std::max(bottom, r);
                    left = std::min(left, k);
                    right = std::max(right, k);
                }
            }
        }
        ASSERT_GE(bottom, 0) << "'" << static_cast<char>(c) << "' is blank";
        // insert reports false when the same seven rows are already in the set, which means two
        // characters could not be told apart.
        EXPECT_TRUE(shapes.insert(rows).second) << "'" << static_cast<char>(c) << "' repeats another glyph";
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alnum) {
            const bool small = c >= 'a' && c <= 'z';
            // Small letters such as 'a' may be four rows high; capitals and digits need six. '1'
            // just meets both limits, with rows 1 to 6 and columns 0 to 2.
            EXPECT_GE(bottom - top + 1, small ? 4 : 6) << "'" << static_cast<char>(c) << "'";
            EXPECT_GE(right - left + 1, 3) << "'" << static_cast<char>(c) << "'";
            // Everything stands on the bottom row.
            EXPECT_EQ(bottom, 6) << "'" << static_cast<char>(c) << "'";
        }
    }
}

TEST(DebugOverlayFont, SignsAreUprightAndWhole) {
    // Bounding boxes (rows top..bottom, columns left..right) that a glyph
    // turned on its side or missing rows could not have.
    const struct {
        char c;
        int top, bottom, left, right;
    } cases[] = {
        {'!', 1, 6, 2, 2}, {'|', 0, 6, 2, 2}, {'_', 6, 6, 0, 4}, {'.', 5, 6, 1, 2},
        {'(', 0, 6, 1, 3}, {'[', 0, 6, 1, 3}, {'"', 1, 2, 1, 3}, {'\'', 1, 2, 2, 2},
    };
    for (const auto& want : cases) {
        int top = 7, bottom = -1, left = 5, right = -1;
        for (int r = 0; r < 7; ++r) {
            for (int k = 0; k < 5; ++k) {
                if (Lit(want.c, r, k)) {
                    top = std::min(top, r);
                    bottom = std::max(bottom, r);
                    left = std::min(left, k);
                    right = std::max(right, k);
                }
            }
        }
        EXPECT_EQ((std::vector<int>{top, bottom, left, right}),
                  (std::vector<int>{want.top, want.bottom, want.left, want.right}))
            << "'" << want.c << "'";
    }
    // The established rows of these glyphs.
    const struct {
        char c;
        std::vector<std::uint8_t> rows;
    } fixed[] = {
        {'1', {0x00, 0x08, 0x18, 0x08, 0x08, 0x08, 0x1C}},
        {':', {0x00, 0x00, 0x0C, 0x00, 0x0C, 0x00, 0x00}},
        {'=', {0x00, 0x00, 0x1E, 0x00, 0x1E, 0x00, 0x00}},
        {'-', {0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00}},
    };
    // A bounding box says nothing about the pixels inside it, so these shapes are compared byte by
    // byte. For '=', 0x1E lights columns 0 to 3 in rows 2 and 4.
    for (const auto& want : fixed) {
        const int c = want.c;
        EXPECT_EQ(std::vector<std::uint8_t>(&fontData[c * 7], &fontData[c * 7 + 7]), want.rows) << want.c;
    }
}

TEST_F(DebugOverlayDraw, PixelsLandOnTheirUnitSquares) {
    // "1" at (10, 20): row 1 lights column 1, row 2 columns 0-1, row 6 columns 0-2.
    const auto lit = Render([](DebugOverlay& o) { o.DrawChar(10.0f, 20.0f, '1'); });
    // Written out by hand instead of taken from ExpectedPixels, so that a mistake in that helper
    // cannot hide the same mistake in the drawing.
    const std::set<std::pair<int, int>> one{{11, 21}, {10, 22}, {11, 22}, {11, 23}, {11, 24},
                                            {11, 25}, {10, 26}, {11, 26}, {12, 26}};
    EXPECT_EQ(lit, one);

    // Row 0, column 0 of "}" at (100, 200) covers exactly that one pixel square.
    const auto brace = Render([](DebugOverlay& o) { o.DrawChar(100.0f, 200.0f, '}'); });
    // Makes sure the glyph really has a corner pixel; otherwise the counts below would prove
    // nothing about rounding. The neighbours to the left and above catch a shift by one.
    ASSERT_TRUE(Lit('}', 0, 0));
    EXPECT_EQ(brace.count({100, 200}), 1u);
    EXPECT_EQ(brace.count({99, 200}), 0u);
    EXPECT_EQ(brace.count({100, 199}), 0u);
    EXPECT_EQ(brace, ExpectedPixels(100, 200, "}"));
}

TEST_F(DebugOverlayDraw, TextsDrawTheirGlyphsSixUnitsApart) {
    // DrawDigit adds its number to '0' (48) and keeps the low byte. So 10 gives 58, a colon; 80
    // gives 128, past the table, and draws nothing; 257 gives 305, whose low byte 49 is '1'. The
    // string literals are split after \x80 because a following B would be read as another hex
    // digit. The lowest int is written as a subtraction because 2147483648 does not fit an int.
    const struct {
        const char* what;
        // A plain function pointer is enough, since none of the lambdas captures anything.
        void (*draw)(DebugOverlay&);
        std::string expected;
    } cases[] = {
        {"empty text", [](DebugOverlay& o) { o.DrawText(10, 20, ""); }, ""},
        {"two characters", [](DebugOverlay& o) { o.DrawText(10, 20, "Hi"); }, "Hi"},
        {"high byte keeps its place", [](DebugOverlay& o) { o.DrawText(10, 20, "A\x80" "B\xFFz"); }, "A\x80" "B\xFFz"},
        {"newline is blank", [](DebugOverlay& o) { o.DrawText(10, 20, "a\nb"); }, "a\nb"},
        {"space is blank", [](DebugOverlay& o) { o.DrawChar(10, 20, ' '); }, ""},
        {"negative char", [](DebugOverlay& o) { o.DrawChar(10, 20, static_cast<char>(-3)); }, ""},
        {"digit 7", [](DebugOverlay& o) { o.DrawDigit(10, 20, 7); }, "7"},
        {"digit 10", [](DebugOverlay& o) { o.DrawDigit(10, 20, 10); }, ":"},
        {"digit past 127", [](DebugOverlay& o) { o.DrawDigit(10, 20, 80); }, ""},
        {"digit wraps low byte", [](DebugOverlay& o) { o.DrawDigit(10, 20, 256 + 1); }, "1"},
        {"int", [](DebugOverlay& o) { o.DrawInt(10, 20, -42); }, "-42"},
        {"int min", [](DebugOverlay& o) { o.DrawInt(10, 20, -2147483647 - 1); }, "-2147483648"},
        {"float", [](DebugOverlay& o) { o.DrawFloat(10, 20, 3.14159f, 2); }, "3.14"},
        {"float no decimals", [](DebugOverlay& o) { o.DrawFloat(10, 20, -0.5f, 0); }, "-0"},
        {"true", [](DebugOverlay& o) { o.DrawBool(10, 20, true); }, "true"},
        {"false", [](DebugOverlay& o) { o.DrawBool(10, 20, false); }, "false"},
    };
    for (const auto& c : cases) {
        const auto lit = Render(c.draw);
        EXPECT_EQ(lit, ExpectedPixels(10, 20, c.expected)) << c.what;
        // Guards against a text that should be visible but whose expected and drawn sets are both
        // empty, which would compare equal.
        if (!c.expected.empty() && c.expected[0] != ' ') {
            EXPECT_FALSE(lit.empty()) << c.what;
        }
    }
}

TEST_F(DebugOverlayDraw, LongFloatTextIsCutAtTheBufferEnd) {
    // The drawn text holds at most 63 characters. The first and third cases are one too long:
    // sign, 39 digits, point and 23 decimals make 64, and so do "1." and 62 decimals. The others
    // run well past the limit.
    const struct {
        float value;
        int precision;
    } cases[] = {{-FLT_MAX, 23}, {-FLT_MAX, 60}, {1.0f, 62}, {1.0f, 200}};
    for (const auto& c : cases) {
        char full[512];
        std::snprintf(full, sizeof full, "%.*f", c.precision, static_cast<double>(c.value));
        // Checks that each case really overflows; a shorter text would pass without any cut.
        ASSERT_GE(std::string(full).size(), 64u);
        const std::string cut = std::string(full).substr(0, 63);
        const auto lit = Render([&](DebugOverlay& o) { o.DrawFloat(4, 300, c.value, c.precision); });
        EXPECT_EQ(lit, ExpectedPixels(4, 300, cut)) << c.value << " precision " << c.precision;
    }
}

TEST_F(DebugOverlayDraw, EndTurnsDepthTestAndCullingOnAndRestoresMatrices) {
    GLdouble projection[16], modelview[16];
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Uneven bounds give a matrix that is neither the identity nor a likely overlay projection, so
    // one left behind by the overlay would show.
    glOrtho(-2.0, 3.0, -4.0, 5.0, -6.0, 7.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(1.0, 2.0, 3.0);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);

    // Both starting states must end the same way: End switches the two settings on and does not
    // bring back what the caller had.
    for (const bool enabledBefore : {false, true}) {
        if (enabledBefore) {
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_CULL_FACE);
        } else {
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_CULL_FACE);
        }
        overlay.Begin();
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        overlay.End();
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << enabledBefore;
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << enabledBefore;

        GLdouble after[16];
        glGetDoublev(GL_PROJECTION_MATRIX, after);
        // Compared exactly, without a tolerance: the caller's matrices must come back unchanged.
        EXPECT_TRUE(std::equal(after, after + 16, projection));
        glGetDoublev(GL_MODELVIEW_MATRIX, after);
        EXPECT_TRUE(std::equal(after, after + 16, modelview));
    }
    // An unbalanced matrix pop, for one, would leave a stack underflow error to be found here.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DebugOverlayDraw, DrawsUnderDepthTestAndCullingStateOfCaller) {
    // Begin must turn off a depth test that would hide the quads behind a
    // cleared-to-near depth buffer, and culling that would drop them.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // With depth 0 everywhere and GL_LESS, no fragment can pass, as depths start at 0. Culling
    // both faces likewise drops every polygon, so text appears only if Begin turns both off.
    glClearDepth(0.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    const auto lit = Render([](DebugOverlay& o) { o.DrawText(50, 60, "OK"); });
    EXPECT_EQ(lit, ExpectedPixels(50, 60, "OK"));
    glClearDepth(1.0);
}

TEST_F(DebugOverlayDraw, EveryPrintableGlyphDrawsInItsCell) {
    std::string lines[3];
    for (int c = 33; c <= 126; ++c) {
        lines[(c - 33) / 32] += static_cast<char>(c);
    }
    const auto lit = Render([&](DebugOverlay& o) {
        for (int i = 0; i < 3; ++i) {
            // Lines are 10 apart and glyphs 7 high, so three rows stay empty between lines and a
            // stray pixel there breaks the comparison.
            o.DrawText(8.0f, 8.0f + 10.0f * static_cast<float>(i), lines[i].c_str());
        }
    });
    std::set<std::pair<int, int>> expected;
    for (int i = 0; i < 3; ++i) {
        const auto line = ExpectedPixels(8, 8 + 10 * i, lines[i]);
        expected.insert(line.begin(), line.end());
    }
    EXPECT_EQ(lit, expected);

    const std::string path = TestSupport::ScreenshotPath("debug_overlay_glyphs.png");
    // The region is 204 by 40 pixels: 32 cells of 6 with margins across, three lines with margins
    // down. At scale 4 the picture is 816 by 160.
    EXPECT_TRUE(SavePng(path, lit, 0, 0, 8 + 6 * 32 + 4, 8 + 30 + 2, 4)) << path;
}
