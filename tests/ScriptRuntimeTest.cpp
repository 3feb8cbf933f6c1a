/*
 * Checks how ScriptRuntime stores named scripts and runs their callbacks: sorted listing,
 * replacement, enabling, removal and what TickAll skips. Callbacks report through counters and
 * vectors captured by reference from the test body. A pointer from Get is expected to stay valid
 * while other scripts are added or removed and while its own script is replaced, and several tests
 * hold one across such calls. The order in which TickAll visits scripts is not relied on.
 */
#include "game/ScriptRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using Game::ScriptRuntime;

TEST(ScriptRuntime, ListIsSortedByteWise) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"demo scripts", {"UISetup", "BaseplateLoader", "PlayerSpawn"},
         {"BaseplateLoader", "PlayerSpawn", "UISetup"}},
        {"upper case first", {"b", "B", "a", "A"}, {"A", "B", "a", "b"}},
        {"prefix first", {"abc", "ab", "a", "abd"}, {"a", "ab", "abc", "abd"}},
        // Bytes of 0x80 and above compare as unsigned, so they follow ASCII.
        {"high bytes last", {"\xC3\xA9t\xC3\xA9", "zeta", "~", "\x7F"},
         {"zeta", "~", "\x7F", "\xC3\xA9t\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        // A fresh runtime for each case, so names from an earlier case cannot appear in the list.
        ScriptRuntime runtime;
        for (const std::string& name : c.names) {
            runtime.Add(name, "", nullptr);
        }
        EXPECT_EQ(runtime.List(), c.expected) << c.what;
    }
}

TEST(ScriptRuntime, TickAllRunsOnlyEnabledNonEmptyCallbacks) {
    ScriptRuntime runtime;
    std::vector<std::string> ran;
    std::vector<float> seen;
    // The returned callback holds its own copy of the name, because the parameter is gone by the
    // time TickAll runs. The two vectors are captured by reference and outlive the callbacks' use.
    auto recorder = [&](const std::string& name) {
        return [&ran, &seen, name](float dt) {
            ran.push_back(name);
            seen.push_back(dt);
        };
    };
    runtime.Add("on", "", recorder("on"));
    runtime.Add("off", "", recorder("off"));
    runtime.Add("empty", "-- no callback", nullptr);
    runtime.Add("also", "", recorder("also"));
    runtime.SetEnabled("off", false);

    runtime.TickAll(0.0375f);

    // Sorted before comparing, since the visiting order is open.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"also", "on"}));
    // The time step is handed on unchanged, so exact float comparison is right here.
    EXPECT_EQ(seen, (std::vector<float>{0.0375f, 0.0375f}));
    // The skipped scripts stay in the runtime.
    EXPECT_EQ(runtime.List().size(), 4u);
    ASSERT_NE(runtime.Get("empty"), nullptr);
    EXPECT_EQ(runtime.Get("empty")->source, "-- no callback");
    // A script without a callback is skipped because there is nothing to call, not because it was
    // disabled.
    EXPECT_TRUE(runtime.Get("empty")->enabled);
}

TEST(ScriptRuntime, ThrowingCallbackLeavesTickAll) {
    ScriptRuntime runtime;
    int calls = 0;
    // Both callbacks count and throw, so the test holds whichever one TickAll visits first.
    runtime.Add("a", "", [&](float) {
        ++calls;
        throw std::runtime_error("boom");
    });
    runtime.Add("b", "", [&](float) {
        ++calls;
        throw std::runtime_error("boom");
    });
    EXPECT_THROW(runtime.TickAll(0.01f), std::runtime_error);
    // Whichever is visited first throws, so the other never runs.
    EXPECT_EQ(calls, 1);
}

TEST(ScriptRuntime, AddReplacesWholeAndReenablesInPlace) {
    ScriptRuntime runtime;
    int oldCalls = 0, newCalls = 0;
    runtime.Add("s", "old", [&](float) { ++oldCalls; });
    // Kept across all the calls below; the later checks read through it and would use a dangling
    // pointer if the record moved.
    ScriptRuntime::Script* before = runtime.Get("s");
    ASSERT_NE(before, nullptr);
    // Disabled first, so that the enabled flag seen after the second Add must come from that Add.
    runtime.SetEnabled("s", false);
    EXPECT_FALSE(before->enabled);

    // Other scripts coming and going do not move the stored record.
    for (int i = 0; i < 100; ++i) {
        runtime.Add("other" + std::to_string(i), "", nullptr);
    }
    runtime.Remove("other7");
    runtime.Add("s", "new", [&](float) { ++newCalls; });

    // The same address with new contents shows that the record was overwritten, not erased and
    // inserted again.
    EXPECT_EQ(runtime.Get("s"), before);
    EXPECT_EQ(before->name, "s");
    EXPECT_EQ(before->source, "new");
    EXPECT_TRUE(before->enabled);
    const auto names = runtime.List();
    EXPECT_EQ(std::count(names.begin(), names.end(), "s"), 1);

    runtime.TickAll(0.1f);
    // The replaced callback must be gone altogether: one tick runs the new one once and the old
    // one not at all.
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(newCalls, 1);
}

TEST(ScriptRuntime, AbsentNamesChangeNothing) {
    ScriptRuntime runtime;
    runtime.Add("kept", "", nullptr);
    // Neither call may create an entry for the unknown name; the list below would show it.
    runtime.SetEnabled("missing", false);
    runtime.Remove("missing");
    EXPECT_EQ(runtime.Get("missing"), nullptr);
    EXPECT_EQ(runtime.List(), (std::vector<std::string>{"kept"}));

    runtime.Remove("kept");
    EXPECT_EQ(runtime.Get("kept"), nullptr);
    EXPECT_TRUE(runtime.List().empty());
}

// Arguments may be the stored script's own name and source, which Add
// overwrites and Remove frees.
TEST(ScriptRuntime, StoredScriptsOwnFieldsMayBePassedBack) {
    // Longer than the small buffer inside common string implementations, so its characters live on
    // the heap and are released when the string is destroyed.
    const std::string longName = "script-with-a-name-too-long-for-the-short-string-buffer";
    ScriptRuntime runtime;
    runtime.Add(longName, "source text that is also longer than the short buffer", nullptr);
    ScriptRuntime::Script* stored = runtime.Get(longName);
    ASSERT_NE(stored, nullptr);
    int calls = 0;
    // Both arguments refer into the record being replaced. Had Add changed the record before it
    // was done with them, the name or source checked below would be damaged.
    runtime.Add(stored->name, stored->source, [&](float) { ++calls; });
    EXPECT_EQ(runtime.Get(longName), stored);
    EXPECT_EQ(stored->name, longName);
    EXPECT_EQ(stored->source, "source text that is also longer than the short buffer");
    runtime.TickAll(0.016f);
    EXPECT_EQ(calls, 1);

    // The argument lives inside the record that this call destroys, so Remove must not read it
    // after the erase.
    runtime.Remove(runtime.Get(longName)->name);
    EXPECT_EQ(runtime.Get(longName), nullptr);
    EXPECT_TRUE(runtime.List().empty());
}

TEST(ScriptRuntime, SetEnabledFromCallbackAffectsLaterTicks) {
    ScriptRuntime runtime;
    int calls = 0;
    runtime.Add("once", "", [&](float) {
        ++calls;
        // Called while TickAll is still visiting scripts. The running callback completes, and the
        // second tick finds the script disabled, which leaves the count at 1.
        runtime.SetEnabled("once", false);
    });
    runtime.TickAll(0.016f);
    runtime.TickAll(0.016f);
    EXPECT_EQ(calls, 1);
}
