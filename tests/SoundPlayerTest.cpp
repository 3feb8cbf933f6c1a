/*
 * Checks SoundPlayer's state through its getters: the master volume is kept within 0 to 1, sounds
 * are stored by id, and playing or stopping leaves both unchanged. No test looks for audible
 * output.
 */
#include "game/SoundPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using Game::SoundPlayer;

// NaN of either sign becomes full volume, and tiny values such as 1e-30 pass through instead of
// dropping to zero.
TEST(SoundPlayer, SetMasterVolumeLimitsToUnitRange) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        float expected;
    } cases[] = {
        {0.5f, 0.5f},
        {1e-30f, 1e-30f},
        {0.999f, 0.999f},
        {1.0f, 1.0f},
        {2.0f, 1.0f},
        {inf, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {-std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {0.0f, 0.0f},
        {-0.0f, 0.0f},
        {-0.25f, 0.0f},
        {-inf, 0.0f},
    };
    for (const auto& c : cases) {
        SoundPlayer player;
        // Start from a value distinct from every expected result.
        player.SetMasterVolume(0.3f);
        player.SetMasterVolume(c.in);
        const float v = player.GetMasterVolume();
        EXPECT_FALSE(std::isnan(v)) << c.in;
        EXPECT_EQ(v, c.expected) << c.in;
        // -0.0f equals 0.0f in a comparison, so only the sign bit shows whether a negative zero
        // got through.
        EXPECT_FALSE(std::signbit(v)) << c.in;
    }
    EXPECT_EQ(SoundPlayer().GetMasterVolume(), 1.0f);
}

TEST(SoundPlayer, RegisterStoresUnderOwnIdReplacingWhole) {
    SoundPlayer player;
    EXPECT_TRUE(player.List().empty());
    player.Register({"jump", "Jump", 1.0f, 1.0f, false});
    // Every field but the id differs from the first entry, so a partial update would be noticed.
    player.Register({"jump", "Big Jump", 0.5f, 1.5f, true});
    player.Register({"", "Nameless", 1.0f, 1.0f, false});

    auto list = player.List();
    ASSERT_EQ(list.size(), 2u);
    // Sorting by id frees the checks from the order in which List() returns entries; the empty id
    // comes first.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(list[0].id, "");
    EXPECT_EQ(list[0].name, "Nameless");
    EXPECT_EQ(list[1].id, "jump");
    EXPECT_EQ(list[1].name, "Big Jump");
    EXPECT_EQ(list[1].volume, 0.5f);
    EXPECT_EQ(list[1].pitch, 1.5f);
    EXPECT_TRUE(list[1].loop);
}

TEST(SoundPlayer, PlayAndStopAllChangeNothing) {
    SoundPlayer player;
    player.Register({"step", "Footstep", 0.7f, 1.0f, true});
    player.SetMasterVolume(0.4f);
    player.Play("step");
    // An unknown id must not add an entry, hence the size of 1 below.
    player.Play("not-registered");
    player.StopAll();
    const auto list = player.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "step");
    EXPECT_EQ(list[0].volume, 0.7f);
    EXPECT_TRUE(list[0].loop);
    EXPECT_EQ(player.GetMasterVolume(), 0.4f);
}
