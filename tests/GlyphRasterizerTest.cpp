/*
 * Renders single glyphs from whatever font the system offers and checks their metrics and
 * coverage. Open takes family names in a list and a height, and has to succeed before Rasterize
 * can fill an image. The installed font is not known, so sizes are checked against bounds instead
 * of exact pixels.
 */
#include "platform/GlyphRasterizer.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using Platform::GlyphImage;
using Platform::GlyphRasterizer;

TEST(GlyphRasterizer, SubstituteFaceRendersLettersWithFullCoverage) {
    GlyphRasterizer rasterizer;
    ASSERT_TRUE(rasterizer.Open({"Segoe UI", "Arial"}, 64));
    EXPECT_TRUE(rasterizer.IsOpen());
    EXPECT_FALSE(rasterizer.FacePath().empty());

    GlyphImage a;
    ASSERT_TRUE(rasterizer.Rasterize('A', a));
    EXPECT_GT(a.width, 20);
    EXPECT_GT(a.height, 30);
    EXPECT_LE(a.height, 64);
    EXPECT_GE(a.pitch, a.width);
    // Rows are pitch bytes apart, which may be more than width, so the buffer size follows pitch
    // and not width.
    EXPECT_EQ(a.coverage.size(), static_cast<std::size_t>(a.pitch * a.height));
    EXPECT_GT(a.originY, 30);  // the box starts above the baseline
    EXPECT_GT(a.advance, a.width / 2);
    EXPECT_EQ(*std::max_element(a.coverage.begin(), a.coverage.end()), 255);

    // Descenders hang below the baseline.
    GlyphImage p;
    ASSERT_TRUE(rasterizer.Rasterize('p', p));
    // originY measures from the baseline up to the top of the box. A box taller than that must
    // reach below the baseline.
    EXPECT_LT(p.originY, p.height);

    // A space has no ink but does advance the pen.
    GlyphImage space;
    ASSERT_TRUE(rasterizer.Rasterize(' ', space));
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.height, 0);
    EXPECT_TRUE(space.coverage.empty());
    EXPECT_GT(space.advance, 5);

    // Half the height, about half the advance.
    GlyphRasterizer small;
    ASSERT_TRUE(small.Open({"Segoe UI"}, 32));
    GlyphImage smallA;
    ASSERT_TRUE(small.Rasterize('A', smallA));
    EXPECT_NEAR(smallA.advance, a.advance / 2.0, 2.0);
}

TEST(GlyphRasterizer, FailsWithoutAnyFaceOrHeight) {
    GlyphRasterizer rasterizer;
    EXPECT_FALSE(rasterizer.Open({"Segoe UI"}, 0));
    // Without a height or a family name Open fails, which leaves no face for Rasterize to use.
    EXPECT_FALSE(rasterizer.Open({}, 32));
    GlyphImage image;
    EXPECT_FALSE(rasterizer.Rasterize('A', image));

    // A font configuration that knows no fonts at all.
    TestSupport::TempDir dir;
    const auto conf = dir.WriteFile("fonts.conf",
                                    "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                    "<fontconfig></fontconfig>\n");
    const char* previous = std::getenv("FONTCONFIG_FILE");
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string saved = previous ? previous : "";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    EXPECT_FALSE(rasterizer.Open({"Segoe UI", "Arial", "Tahoma", "Verdana"}, 32));
    EXPECT_FALSE(rasterizer.IsOpen());
    if (previous)
        setenv("FONTCONFIG_FILE", saved.c_str(), 1);
    else
        unsetenv("FONTCONFIG_FILE");
    // The same object opens again once the variable is restored, so a failed Open is not final and
    // the font configuration is not fixed at first use.
    EXPECT_TRUE(rasterizer.Open({"Verdana"}, 32));
}
