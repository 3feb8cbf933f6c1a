#include "game/PlayerRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Game::PlayerRegistry;

namespace {

PlayerRegistry::Player Make(const std::string& id, const std::string& name, bool isLocal = false, int level = 1) {
    PlayerRegistry::Player p;
    p.id = id;
    p.name = name;
    p.isLocal = isLocal;
    p.level = level;
    return p;
}

}  // namespace

TEST(PlayerRegistry, GeneratedIdsCountStoredRecords) {
    PlayerRegistry registry;
    const PlayerRegistry::Player anonymous = Make("", "anon");
    EXPECT_EQ(registry.Add(anonymous), "player_0");
    EXPECT_TRUE(anonymous.id.empty());
    ASSERT_NE(registry.Get("player_0"), nullptr);
    EXPECT_EQ(registry.Get("player_0")->id, "player_0");

    EXPECT_EQ(registry.Add(Make("", "b")), "player_1");
    EXPECT_EQ(registry.Add(Make("", "c")), "player_2");
    registry.Remove("player_0");
    // Two records left, so the next generated id collides with player_2.
    EXPECT_EQ(registry.Add(Make("", "d")), "player_2");
    EXPECT_EQ(registry.List().size(), 2u);
    ASSERT_NE(registry.Get("player_2"), nullptr);
    EXPECT_EQ(registry.Get("player_2")->name, "d");
    EXPECT_EQ(registry.Get("player_0"), nullptr);

    PlayerRegistry ten;
    for (int i = 0; i < 10; ++i) {
        ten.Add(Make("p" + std::to_string(i), "x"));
    }
    EXPECT_EQ(ten.Add(Make("", "eleventh")), "player_10");
}

TEST(PlayerRegistry, AddWithStoredIdReplacesInPlace) {
    PlayerRegistry registry;
    registry.Add(Make("a", "first", false, 3));
    PlayerRegistry::Player* stored = registry.Get("a");
    ASSERT_NE(stored, nullptr);
    for (int i = 0; i < 100; ++i) {
        registry.Add(Make("", "filler"));
    }
    PlayerRegistry::Player replacement = Make("a", "second", true, 7);
    replacement.color = {0.1f, 0.2f, 0.3f};
    EXPECT_EQ(registry.Add(replacement), "a");
    EXPECT_EQ(registry.Get("a"), stored);
    EXPECT_EQ(stored->name, "second");
    EXPECT_EQ(stored->level, 7);
    EXPECT_EQ(stored->color, glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_TRUE(stored->isLocal);
    EXPECT_EQ(registry.List().size(), 101u);

    // A stored record may be passed back in.
    stored->name = "third";
    EXPECT_EQ(registry.Add(*stored), "a");
    EXPECT_EQ(registry.Get("a")->name, "third");
}

TEST(PlayerRegistry, LocalIdMovesAndClears) {
    PlayerRegistry registry;
    EXPECT_EQ(registry.GetLocal(), nullptr);

    registry.Add(Make("one", "One", true));
    ASSERT_NE(registry.GetLocal(), nullptr);
    EXPECT_EQ(registry.GetLocal()->id, "one");

    // A second local record takes over; the first keeps its flag.
    registry.Add(Make("two", "Two", true));
    EXPECT_EQ(registry.GetLocal()->id, "two");
    EXPECT_TRUE(registry.Get("one")->isLocal);

    // A non-local record under the local id replaces it; the id stays.
    registry.Add(Make("two", "Plain", false));
    ASSERT_NE(registry.GetLocal(), nullptr);
    EXPECT_EQ(registry.GetLocal()->name, "Plain");
    EXPECT_FALSE(registry.GetLocal()->isLocal);

    // Removing another id leaves it; removing the local id clears it.
    registry.Remove("one");
    registry.Remove("absent");
    ASSERT_NE(registry.GetLocal(), nullptr);
    registry.Remove("two");
    EXPECT_EQ(registry.GetLocal(), nullptr);

    // A later local record under the old id is found again.
    registry.Add(Make("two", "Back", false));
    EXPECT_EQ(registry.GetLocal(), nullptr);
    registry.Add(Make("", "Generated", true));
    ASSERT_NE(registry.GetLocal(), nullptr);
    EXPECT_EQ(registry.GetLocal()->id, "player_1");
}

// The id passed to Remove may be the stored record's own id, which the erase
// frees. A long id lives on the heap, where the freed bytes are reused at once,
// so a comparison after the erase would miss and keep the local id (and
// AddressSanitizer reports the read).
TEST(PlayerRegistry, RemoveOfTheStoredRecordsOwnIdClearsLocalId) {
    const std::string longId = "local-player-with-an-id-too-long-for-the-short-string-buffer";
    for (const std::string& id : {std::string("me"), longId}) {
        SCOPED_TRACE(id);
        PlayerRegistry registry;
        registry.Add(Make(id, "Me", true));
        registry.Add(Make("other", "Other"));
        ASSERT_NE(registry.GetLocal(), nullptr);

        registry.Remove(registry.GetLocal()->id);
        EXPECT_EQ(registry.Get(id), nullptr);
        EXPECT_EQ(registry.GetLocal(), nullptr);
        // A non-local record under the old id must not become the local player.
        registry.Add(Make(id, "Stranger"));
        EXPECT_EQ(registry.GetLocal(), nullptr);

        registry.Remove(registry.Get("other")->id);
        EXPECT_EQ(registry.Get("other"), nullptr);
        EXPECT_EQ(registry.List().size(), 1u);
    }
}

TEST(PlayerRegistry, ListGivesIndependentCopies) {
    PlayerRegistry registry;
    EXPECT_TRUE(registry.List().empty());
    registry.Add(Make("a", "A"));
    registry.Add(Make("b", "B"));
    registry.Add(Make("", "C"));
    auto list = registry.List();
    ASSERT_EQ(list.size(), 3u);
    std::vector<std::string> ids;
    for (auto& p : list) {
        ids.push_back(p.id);
        p.name = "changed";
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "player_2"}));
    EXPECT_EQ(registry.Get("a")->name, "A");
    EXPECT_EQ(registry.Get("player_2")->name, "C");
}

TEST(PlayerRegistry, NewRecordDefaults) {
    const PlayerRegistry::Player p;
    EXPECT_TRUE(p.id.empty());
    EXPECT_TRUE(p.name.empty());
    EXPECT_EQ(p.color, glm::vec3(0.0f));
    EXPECT_EQ(p.level, 1);
    EXPECT_FALSE(p.isLocal);
}
