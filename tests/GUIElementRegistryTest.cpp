/*
 * Exercises a registry of GUI elements: how it names them, replaces them and lists them. Tests
 * fill a fresh registry through Add, then read it back through Get, which points into the
 * registry, or through ListAll and ListVisible, which return copies. An empty id asks Add to
 * generate one from the current record count, while an id already stored means overwrite. Ids are
 * sorted before comparing, so no listing order is assumed.
 */
#include "game/GUIElementRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Game::GUIElementRegistry;

namespace {

GUIElementRegistry::Element Make(const std::string& id, const std::string& name, bool visible = true) {
    GUIElementRegistry::Element e;
    e.id = id;
    e.name = name;
    e.visible = visible;
    return e;
}

std::vector<std::string> Ids(std::vector<GUIElementRegistry::Element> list) {
    std::vector<std::string> ids;
    for (const auto& e : list) {
        ids.push_back(e.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

TEST(GUIElementRegistry, NewElementDefaults) {
    const GUIElementRegistry::Element e;
    EXPECT_TRUE(e.id.empty());
    EXPECT_TRUE(e.name.empty());
    EXPECT_EQ(e.kind, 0);
    EXPECT_TRUE(e.visible);
    EXPECT_EQ(e.color, glm::vec4(1.0f));
    EXPECT_EQ(e.size, glm::vec2(100.0f, 30.0f));
    EXPECT_EQ(e.position, glm::vec2(0.0f));
    EXPECT_TRUE(e.text.empty());
}

TEST(GUIElementRegistry, GeneratedIdsCountStoredRecords) {
    GUIElementRegistry registry;
    EXPECT_TRUE(registry.ListAll().empty());
    const GUIElementRegistry::Element anonymous = Make("", "first");
    // The generated number is the record count before the insert, here 0. Add writes it to its own
    // copy, so the caller's element keeps its empty id.
    EXPECT_EQ(registry.Add(anonymous), "gui_0");
    EXPECT_TRUE(anonymous.id.empty());
    ASSERT_NE(registry.Get("gui_0"), nullptr);
    EXPECT_EQ(registry.Get("gui_0")->id, "gui_0");

    EXPECT_EQ(registry.Add(Make("", "second")), "gui_1");
    EXPECT_EQ(registry.Add(Make("", "third")), "gui_2");
    registry.Remove("gui_0");
    // An unknown id must leave the count alone: it stays at 2 after the real removal above, which
    // decides the next generated id.
    registry.Remove("absent");
    // Two records left, so the next generated id replaces gui_2.
    EXPECT_EQ(registry.Add(Make("", "fourth")), "gui_2");
    EXPECT_EQ(Ids(registry.ListAll()), (std::vector<std::string>{"gui_1", "gui_2"}));
    EXPECT_EQ(registry.Get("gui_2")->name, "fourth");
    EXPECT_EQ(registry.Get("gui_0"), nullptr);
}

TEST(GUIElementRegistry, AddWithStoredIdReplacesAllFieldsInPlace) {
    GUIElementRegistry registry;
    registry.Add(Make("bar", "Bar"));
    GUIElementRegistry::Element* stored = registry.Get("bar");
    ASSERT_NE(stored, nullptr);
    // Gives the container a reason to move its records, so the pointer check below shows that a
    // pointer from Get survives later inserts. "bar" is already stored, so the fillers become
    // gui_1 to gui_100.
    for (int i = 0; i < 100; ++i) {
        registry.Add(Make("", "filler"));
    }
    GUIElementRegistry::Element next = Make("bar", "Bar2", false);
    next.kind = 5;
    next.color = {0.1f, 0.2f, 0.3f, 0.4f};
    next.size = {7.0f, 8.0f};
    next.position = {9.0f, 10.0f};
    next.text = "caption";
    EXPECT_EQ(registry.Add(next), "bar");
    EXPECT_EQ(registry.Get("bar"), stored);
    EXPECT_EQ(stored->name, "Bar2");
    EXPECT_EQ(stored->kind, 5);
    EXPECT_FALSE(stored->visible);
    EXPECT_EQ(stored->color, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(stored->size, glm::vec2(7.0f, 8.0f));
    EXPECT_EQ(stored->position, glm::vec2(9.0f, 10.0f));
    EXPECT_EQ(stored->text, "caption");

    // A stored record passed back in with its id cleared is copied first.
    GUIElementRegistry::Element* filler = registry.Get("gui_5");
    ASSERT_NE(filler, nullptr);
    filler->id.clear();
    // The registry holds 101 records, "bar" and 100 fillers, because replacing "bar" did not
    // change the count. The cleared id therefore becomes gui_101.
    EXPECT_EQ(registry.Add(*filler), "gui_101");
    EXPECT_EQ(registry.Get("gui_101")->id, "gui_101");
}

TEST(GUIElementRegistry, ListVisibleSkipsHiddenElements) {
    GUIElementRegistry registry;
    registry.Add(Make("shown", "a"));
    registry.Add(Make("hidden", "b", false));
    // Hidden records count too: two are stored, so this one becomes gui_2.
    registry.Add(Make("", "c"));
    EXPECT_EQ(Ids(registry.ListAll()), (std::vector<std::string>{"gui_2", "hidden", "shown"}));
    EXPECT_EQ(Ids(registry.ListVisible()), (std::vector<std::string>{"gui_2", "shown"}));
    ASSERT_NE(registry.Get("hidden"), nullptr);

    // Hiding every element of the returned list must not reach the stored records, so two stay
    // visible.
    auto all = registry.ListAll();
    for (auto& e : all) {
        e.visible = false;
    }
    EXPECT_EQ(registry.ListVisible().size(), 2u);
}

// Arguments may be the stored record's own fields, which Add overwrites and
// Remove frees.
TEST(GUIElementRegistry, StoredRecordsOwnIdMayBePassedBack) {
    // Text this long lives on the heap, so using the id after its record is gone would read freed
    // memory.
    const std::string longId = "element-with-an-id-too-long-for-the-short-string-buffer";
    GUIElementRegistry registry;
    registry.Add(Make(longId, "panel"));
    registry.Add(Make("kept", "label"));

    GUIElementRegistry::Element* stored = registry.Get(longId);
    ASSERT_NE(stored, nullptr);
    stored->name = "renamed";
    EXPECT_EQ(registry.Add(*stored), longId);
    EXPECT_EQ(registry.Get(longId)->name, "renamed");

    // The argument refers to the id inside the record being erased, so it is valid only until that
    // record is destroyed.
    registry.Remove(registry.Get(longId)->id);
    EXPECT_EQ(registry.Get(longId), nullptr);
    EXPECT_EQ(Ids(registry.ListAll()), (std::vector<std::string>{"kept"}));
}
