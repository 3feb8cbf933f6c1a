/*
 * Checks the textures that Engine::Texture generates or uploads by reading their pixels back from
 * GL and comparing bytes. Most of the work concerns the grid: which pixels are line, which of two
 * fill tones a cell gets, and what odd sizes, counts and colours lead to. The fixture owns the
 * context and the names handed to Keep(), and deletes those names after each test. The last test
 * instead leaves its name to a Texture object, to check that the object deletes it.
 */
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/Texture.h"
#include "tests/support/GLContext.h"

using Engine::Texture;

namespace {

using Rgba = std::array<uint8_t, 4>;

// These bytes follow from kLineColour and kFill below, times 255 and cut down to whole numbers:
// 0.22 gives 56.1 and so 56, 0.58 gives 147.9 and so 147. The odd tone is the fill times 0.92:
// 140.25 becomes 129.03, stored as 129.
const Rgba kLine{51, 51, 56, 255};
const Rgba kEven{140, 140, 147, 255};
const Rgba kOdd{129, 129, 136, 255};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
    // Pixels lie row by row with four bytes each and no padding. There is no bounds check, so
    // callers must stay within width and height.
    Rgba At(int i, int j) const {
        const size_t o = (static_cast<size_t>(j) * width + i) * 4;
        return {bytes[o], bytes[o + 1], bytes[o + 2], bytes[o + 3]};
    }
};

// Reads one mipmap level as RGBA bytes. It binds on the active unit and leaves that unit with no
// 2D texture bound, so a caller that needs a binding must set it again.
Image ReadBack(GLuint texture, int level = 0) {
    Image image;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &image.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &image.height);
    image.bytes.resize(static_cast<size_t>(image.width) * image.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A texture of size 0 has no bytes to fetch, and the call is skipped.
    if (!image.bytes.empty()) glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, image.bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return image;
}

const glm::vec3 kFill(0.55f, 0.55f, 0.58f);
const glm::vec3 kLineColour(0.2f, 0.2f, 0.22f);

class TextureTest : public ::testing::Test {
protected:
    // Runs before the ctx member is destroyed, so the context still exists for the deletion. With
    // no names kept, GL is not called at all.
    void TearDown() override {
        if (!names.empty()) glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
    }
    // Hands the name back so that it can wrap a factory call; the name must not be deleted
    // elsewhere as well.
    GLuint Keep(GLuint name) {
        names.push_back(name);
        return name;
    }
    TestSupport::GLContext ctx;
    std::vector<GLuint> names;
};

TEST_F(TextureTest, GameGridHasLinesBandsAndTwoFillTones) {
    REQUIRE_GL_CONTEXT(ctx);
    const GLuint grid = Keep(Texture::CreateGridTexture(512, 32, kFill, kLineColour, 1));
    ASSERT_NE(grid, 0u);
    // Starts at a value GL would not report, so a query that wrote nothing cannot pass as 0.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0) << "the factory leaves no texture bound";

    const Image image = ReadBack(grid);
    ASSERT_EQ(image.width, 512);
    ASSERT_EQ(image.height, 512);

    // 16-pixel cells: the first pixel row and column of each cell are line, and whole
    // cells in every fourth cell row and column are line; elsewhere a checkerboard.
    int mismatches = 0;
    for (int j = 0; j < 512; ++j) {
        for (int i = 0; i < 512; ++i) {
            const int cx = i / 16, cy = j / 16;
            const bool line = i % 16 == 0 || j % 16 == 0 || cx % 4 == 0 || cy % 4 == 0;
            const Rgba expected = line ? kLine : ((cx + cy) % 2 == 0 ? kEven : kOdd);
            // Counts every wrong pixel but reports only the first five, which keeps a wholly wrong
            // image from flooding the output.
            if (image.At(i, j) != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "pixel (" << i << ", " << j << ")";
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(image.At(0, 0), kLine);
    EXPECT_EQ(image.At(21, 21), kEven);   // cell (1, 1)
    EXPECT_EQ(image.At(21, 37), kOdd);    // cell (1, 2)
    EXPECT_EQ(image.At(16, 21), kLine);   // first column of cell (1, 1)
    EXPECT_EQ(image.At(31, 21), kEven);   // last column is not a line
    EXPECT_EQ(image.At(70, 21), kLine);   // inside band column 4
}

TEST_F(TextureTest, GridSamplingAndMipmapState) {
    REQUIRE_GL_CONTEXT(ctx);
    const GLuint grid = Keep(Texture::CreateGridTexture(512, 32, kFill, kLineColour, 1));
    glBindTexture(GL_TEXTURE_2D, grid);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR_MIPMAP_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_REPEAT);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
    EXPECT_EQ(value, GL_RGBA8);
    glBindTexture(GL_TEXTURE_2D, 0);
    // 512 is 2 to the power 9, so level 9 is the one that measures a single pixel.
    const Image last = ReadBack(grid, 9);
    EXPECT_EQ(last.width, 1) << "the mipmap chain reaches 1 x 1";
    EXPECT_EQ(last.height, 1);
}

TEST_F(TextureTest, OutOfRangeColourWrapsToItsLowEightBits) {
    REQUIRE_GL_CONTEXT(ctx);
    const Image image = ReadBack(Keep(Texture::CreateGridTexture(64, 4, {1.2f, 0, 0}, kLineColour, 1)));
    // cell (1, 1) is even: 1.2 x 255 = 306 -> 50; cell (1, 2) odd: 1.104 x 255 = 281 -> 25.
    EXPECT_EQ(image.At(21, 21), (Rgba{50, 0, 0, 255}));
    EXPECT_EQ(image.At(21, 37), (Rgba{25, 0, 0, 255}));
}

TEST_F(TextureTest, DegenerateCellCountsAndLineWidths) {
    REQUIRE_GL_CONTEXT(ctx);
    struct Case {
        const char* what;
        int cells;
        int lineWidth;
    };
    // With no usable cell count the whole texture is line colour, even at line width 0.
    for (const Case& c : {Case{"no cells", 0, 1}, Case{"negative cells", -8, 1}, Case{"negative cells, width 0", -8, 0}}) {
        const Image image = ReadBack(Keep(Texture::CreateGridTexture(32, c.cells, kFill, kLineColour, c.lineWidth)));
        int notLine = 0;
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i) notLine += image.At(i, j) != kLine;
        EXPECT_EQ(notLine, 0) << c.what;
    }

    // Width 0: cell borders vanish, only whole band cells stay line.
    const Image noBorders = ReadBack(Keep(Texture::CreateGridTexture(512, 32, kFill, kLineColour, 0)));
    // Column 16 is the first of cell column 1 and would be line at width 1. Pixels at 5 lie in
    // cell 0, a band, and stay line.
    EXPECT_EQ(noBorders.At(16, 21), kEven);
    EXPECT_EQ(noBorders.At(21, 16), kEven);
    EXPECT_EQ(noBorders.At(5, 21), kLine);
    EXPECT_EQ(noBorders.At(21, 5), kLine);
}

TEST_F(TextureTest, FractionalCellsUseFloatingRemainders) {
    REQUIRE_GL_CONTEXT(ctx);
    // size 100, 8 cells: cell 12.5. Row 18 lies in cell row 1 (fy = 5.5).
    const Image image = ReadBack(Keep(Texture::CreateGridTexture(100, 8, kFill, kLineColour, 1)));
    EXPECT_EQ(image.At(12, 18), kLine);  // fx = 12 > 11.5
    EXPECT_EQ(image.At(13, 18), kLine);  // fx = 0.5 < 1
    EXPECT_EQ(image.At(20, 18), kEven);  // fx = 7.5, cell (1, 1)
    EXPECT_EQ(image.At(25, 18), kLine);  // fx = 0
    EXPECT_EQ(image.At(26, 18), kOdd);   // fx = 1, cell (2, 1)
}

TEST_F(TextureTest, EmptySizeStillGivesATextureName) {
    REQUIRE_GL_CONTEXT(ctx);
    const GLuint name = Keep(Texture::CreateGridTexture(0, 32, kFill, kLineColour, 1));
    EXPECT_NE(name, 0u);
    // A generated name counts as a texture only once it has been bound, so this shows more than a
    // non-zero name does.
    EXPECT_TRUE(glIsTexture(name));
    EXPECT_EQ(ReadBack(name).width, 0);
}

TEST_F(TextureTest, SolidColourKeepsItsAlphaAndTruncates) {
    REQUIRE_GL_CONTEXT(ctx);
    Image image = ReadBack(Keep(Texture::CreateSolidColor({1.0f, 0.5f, 0.0f, 1.0f})));
    ASSERT_EQ(image.width, 1);
    // 0.5 x 255 is 127.5, and the fraction is dropped, not rounded.
    EXPECT_EQ(image.At(0, 0), (Rgba{255, 127, 0, 255}));
    image = ReadBack(Keep(Texture::CreateSolidColor({0.2f, 0.0f, 1.0f, 0.5f})));
    EXPECT_EQ(image.At(0, 0), (Rgba{51, 0, 255, 127}));
}

// Finite components keep the low-8-bits rule at any size; NaN and the
// infinities, which have no integer to take the bits of, give 0.
TEST_F(TextureTest, ComponentsWithoutAnIntegerValueGiveZero) {
    REQUIRE_GL_CONTEXT(ctx);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float component;
        uint8_t byte;
    };
    // -1.2 x 255 is -306, whose low eight bits are -306 + 512 = 206. 65793 x 255 is 16777215, all
    // ones in 24 bits, hence 255, and its negative gives 1. Floats as large as 1e30 are multiples
    // of high powers of two, so their low byte is 0.
    for (const Case c : {Case{std::numeric_limits<float>::quiet_NaN(), 0}, Case{-std::numeric_limits<float>::quiet_NaN(), 0},
                         Case{inf, 0}, Case{-inf, 0}, Case{-1.2f, 206}, Case{65793.0f, 255}, Case{-65793.0f, 1},
                         Case{1e30f, 0}, Case{-1e30f, 0}, Case{std::numeric_limits<float>::max(), 0}}) {
        SCOPED_TRACE(c.component);
        const Image image = ReadBack(Keep(Texture::CreateSolidColor({c.component, 1.0f, c.component, 0.5f})));
        ASSERT_EQ(image.width, 1);
        EXPECT_EQ(image.At(0, 0), (Rgba{c.byte, 255, c.byte, 127}));
        // One cell: every pixel is a line pixel.
        const Image grid = ReadBack(Keep(Texture::CreateGridTexture(8, 1, kFill, {c.component, 0, 0}, 0)));
        EXPECT_EQ(grid.At(4, 4), (Rgba{c.byte, 0, 0, 255}));
    }
}

TEST_F(TextureTest, UploadKeepsRowOrderAndTakesNullPixels) {
    REQUIRE_GL_CONTEXT(ctx);
    // All 24 bytes differ, so a flipped row or swapped channel would show.
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    const Image image = ReadBack(Keep(Texture::UploadRGBA8(pixels, 3, 2)));
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.bytes, std::vector<uint8_t>(std::begin(pixels), std::end(pixels)));

    const Image empty = ReadBack(Keep(Texture::UploadRGBA8(nullptr, 4, 4)));
    // Null pixels reserve storage with undefined contents, so only the size can be checked.
    EXPECT_EQ(empty.width, 4);
}

TEST_F(TextureTest, HolderBindsOnAUnitAndDeletesItsName) {
    REQUIRE_GL_CONTEXT(ctx);
    GLuint name = 0;
    {
        Texture holder;
        EXPECT_EQ(holder.id, 0u);
        EXPECT_EQ(holder.width, 0);
        EXPECT_EQ(holder.height, 0);
        // The holder owns the name assigned to its id. It is not passed to Keep(), since the
        // holder's destructor deletes it.
        holder.id = name = Texture::CreateSolidColor({1, 1, 1, 1});
        holder.Bind(3);
        GLint active = 0, bound = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(active, GL_TEXTURE3);
        EXPECT_EQ(static_cast<GLuint>(bound), name);
        // Unbind() clears the binding but leaves unit 3 active.
        holder.Unbind();
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(active, GL_TEXTURE3);
        EXPECT_EQ(bound, 0);
        // Later binds go to the active unit, so the usual one is restored.
        glActiveTexture(GL_TEXTURE0);
    }
    EXPECT_FALSE(glIsTexture(name));
}

}  // namespace
