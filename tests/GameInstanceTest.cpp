/*
 * Follows a game instance through its life: empty, filled by Init, ticked, filled again and shut
 * down. Init puts demo scripts, players, sounds and GUI elements into the instance's registries,
 * Tick runs the enabled scripts, and Shutdown returns everything to the empty state. Two helpers
 * describe the end points, ExpectEmpty and ExpectFirstDemoContent, so that the state after a
 * restart can be held to the same standard as the first one.
 */
#include "game/GameInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Game::GameInstance;

namespace {

// Works for any record type with an id member. Sorting makes the comparison independent of the
// order in which a registry lists its records.
template <typename T>
std::vector<std::string> SortedIds(const std::vector<T>& list) {
    std::vector<std::string> ids;
    for (const auto& r : list) {
        ids.push_back(r.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Script names are compared as List returns them, without sorting, so the order here is part of
// the check. The three lists below are compared with sorted ids and must stay sorted themselves.
const std::vector<std::string> kDemoScripts{"BaseplateLoader", "PlayerSpawn", "UISetup"};
const std::vector<std::string> kFirstPlayers{"local", "player_1", "player_2", "player_3"};
const std::vector<std::string> kSounds{"click", "jump", "step"};
const std::vector<std::string> kFirstElements{"gui_0", "gui_1", "gui_2", "gui_3"};

// Empty does not mean zero everywhere: the master volume rests at 1, and there is no local player
// to return.
void ExpectEmpty(GameInstance& instance) {
    EXPECT_TRUE(instance.scripts.List().empty());
    EXPECT_TRUE(instance.players.List().empty());
    EXPECT_EQ(instance.players.GetLocal(), nullptr);
    EXPECT_TRUE(instance.sounds.List().empty());
    EXPECT_EQ(instance.sounds.GetMasterVolume(), 1.0f);
    EXPECT_TRUE(instance.gui.ListAll().empty());
}

// The content and ids of one Init on an empty instance.
void ExpectFirstDemoContent(GameInstance& instance) {
    EXPECT_EQ(instance.scripts.List(), kDemoScripts);
    for (const std::string& name : kDemoScripts) {
        const auto* script = instance.scripts.Get(name);
        // A failed ASSERT leaves only this helper, not the calling test, and it compiles only
        // because the helper returns void.
        ASSERT_NE(script, nullptr) << name;
        EXPECT_TRUE(script->enabled);
        EXPECT_TRUE(static_cast<bool>(script->onTick)) << name;
    }
    EXPECT_EQ(instance.scripts.Get("PlayerSpawn")->source, "-- spawns a local player at origin");

    EXPECT_EQ(SortedIds(instance.players.List()), kFirstPlayers);
    ASSERT_NE(instance.players.GetLocal(), nullptr);
    EXPECT_EQ(instance.players.GetLocal()->id, "local");

    EXPECT_EQ(SortedIds(instance.sounds.List()), kSounds);
    EXPECT_EQ(instance.sounds.GetMasterVolume(), 1.0f);

    EXPECT_EQ(SortedIds(instance.gui.ListAll()), kFirstElements);
    EXPECT_EQ(instance.gui.ListVisible().size(), 4u);
}

}  // namespace

TEST(GameInstance, NewInstanceIsEmptyAndTicksNothing) {
    GameInstance instance;
    ExpectEmpty(instance);
    instance.Tick(0.05f);
}

TEST(GameInstance, InitFillsDemoContent) {
    GameInstance instance;
    instance.Init();
    ExpectFirstDemoContent(instance);

    // Colours are compared exactly, so the derived ones are written as sums instead of rounded
    // results. Each further player loses 0.2 red and gains 0.1 green and blue: player_3 is two
    // steps on, hence 0.9 - 0.4 and 0.4 + 0.2. Levels rise by 4 from 5 to 13.
    const struct {
        const char* id;
        const char* name;
        glm::vec3 color;
        int level;
        bool isLocal;
    } players[] = {
        {"local", "You", {0.2f, 0.5f, 1.0f}, 12, true},
        {"player_1", "Builder_42", {0.9f, 0.4f, 0.3f}, 5, false},
        {"player_2", "PixelArtist", {0.9f - 0.2f, 0.4f + 0.1f, 0.3f + 0.1f}, 9, false},
        {"player_3", "ProGamer99", {0.9f - 0.4f, 0.4f + 0.2f, 0.3f + 0.2f}, 13, false},
    };
    for (const auto& want : players) {
        const auto* p = instance.players.Get(want.id);
        ASSERT_NE(p, nullptr) << want.id;
        EXPECT_EQ(p->name, want.name);
        EXPECT_EQ(p->color, want.color) << want.id;
        EXPECT_EQ(p->level, want.level);
        EXPECT_EQ(p->isLocal, want.isLocal);
    }

    for (const auto& sound : instance.sounds.List()) {
        EXPECT_EQ(sound.volume, 1.0f);
        EXPECT_EQ(sound.pitch, 1.0f);
        EXPECT_FALSE(sound.loop);
        EXPECT_EQ(sound.name, sound.id == "step" ? "Footstep" : sound.id == "jump" ? "Jump" : "UI Click");
    }

    // Generated ids follow the order in which Init adds the elements, so reordering them there
    // changes which row matches. The buttons sit 10 units apart: the first spans 10 to 130, the
    // next starts at 140 and ends at 220, and the last starts at 230.
    const struct {
        const char* id;
        const char* name;
        int kind;
        glm::vec4 color;
        glm::vec2 size;
        glm::vec2 position;
        const char* text;
    } elements[] = {
        {"gui_0", "TopBar", 0, {0.1f, 0.1f, 0.12f, 0.85f}, {1280, 28}, {0, 0}, ""},
        {"gui_1", "PlayerListButton", 5, {0.18f, 0.18f, 0.22f, 1.0f}, {120, 20}, {10, 4}, "Players"},
        {"gui_2", "ChatToggle", 5, {0.18f, 0.18f, 0.22f, 1.0f}, {80, 20}, {140, 4}, "Chat"},
        {"gui_3", "MenuToggle", 5, {0.18f, 0.18f, 0.22f, 1.0f}, {80, 20}, {230, 4}, "Menu"},
    };
    for (const auto& want : elements) {
        const auto* e = instance.gui.Get(want.id);
        ASSERT_NE(e, nullptr) << want.id;
        EXPECT_EQ(e->name, want.name);
        EXPECT_EQ(e->kind, want.kind);
        EXPECT_TRUE(e->visible);
        EXPECT_EQ(e->color, want.color) << want.id;
        EXPECT_EQ(e->size, want.size);
        EXPECT_EQ(e->position, want.position);
        EXPECT_EQ(e->text, want.text);
    }
}

TEST(GameInstance, TickRunsEveryEnabledScriptOnce) {
    GameInstance instance;
    instance.Init();
    std::vector<float> seen;
    instance.scripts.Add("Probe", "", [&](float dt) { seen.push_back(dt); });
    // If this script ran, its -1 would appear among the recorded times, so one comparison covers
    // both the calls made and the calls skipped.
    instance.scripts.Add("Disabled", "", [&](float) { seen.push_back(-1.0f); });
    instance.scripts.SetEnabled("Disabled", false);
    instance.Tick(0.05f);
    instance.Tick(0.1f);
    EXPECT_EQ(seen, (std::vector<float>{0.05f, 0.1f}));
}

TEST(GameInstance, SecondInitAddsAgainUnderRegistryRules) {
    GameInstance instance;
    instance.Init();
    // Scripts, sounds and the local player have fixed ids and are replaced. The other players and
    // the GUI elements have generated ids, so they are added a second time.
    instance.Init();
    EXPECT_EQ(instance.scripts.List(), kDemoScripts);
    EXPECT_EQ(SortedIds(instance.players.List()),
              (std::vector<std::string>{"local", "player_1", "player_2", "player_3", "player_4", "player_5",
                                        "player_6"}));
    EXPECT_EQ(instance.players.Get("player_4")->name, "Builder_42");
    EXPECT_EQ(instance.players.Get("player_6")->name, "ProGamer99");
    EXPECT_EQ(instance.players.GetLocal()->id, "local");
    EXPECT_EQ(SortedIds(instance.sounds.List()), kSounds);
    // Four elements are stored when the second round starts, so its ids run from gui_4 to gui_7.
    EXPECT_EQ(SortedIds(instance.gui.ListAll()),
              (std::vector<std::string>{"gui_0", "gui_1", "gui_2", "gui_3", "gui_4", "gui_5", "gui_6", "gui_7"}));
    EXPECT_EQ(instance.gui.Get("gui_4")->name, "TopBar");
    EXPECT_EQ(instance.gui.Get("gui_7")->name, "MenuToggle");
}

TEST(GameInstance, ShutdownThenInitGivesFirstIdsAgain) {
    GameInstance instance;
    instance.Init();
    instance.Init();
    int probeCalls = 0;
    instance.scripts.Add("Probe", "", [&](float) { ++probeCalls; });
    // Firing an event with an empty std::function subscribed throws, which makes this subscription
    // a marker for whether Shutdown drops it.
    instance.events.Subscribe("e", {});
    // Any value other than 1 would do: ExpectEmpty then shows that Shutdown restores the volume.
    instance.sounds.SetMasterVolume(0.25f);

    instance.Shutdown();
    ExpectEmpty(instance);
    instance.Tick(0.05f);
    EXPECT_EQ(probeCalls, 0);
    // The empty handler went with the old bus, so Fire no longer throws.
    EXPECT_NO_THROW(instance.events.Fire("e", ""));

    // Ids had reached player_6 and gui_7 before the shutdown. Getting the first ids again shows
    // that the numbering restarts as well as the content.
    instance.Init();
    ExpectFirstDemoContent(instance);
}
