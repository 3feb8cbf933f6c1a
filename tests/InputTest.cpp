/*
 * Feeds key, mouse and cursor events into the input state and checks what a frame would see. Held
 * state lasts until a release, while pressed and released edges and cursor movement last until
 * ResetFrame. A frame is therefore modelled as events, then queries, then ResetFrame. The tables
 * run many event sequences through that cycle, and the later tests cover cursor deltas, lookups of
 * unknown codes and the moment at which observers are called.
 */
#include "engine/Input.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Engine::Input;

namespace {

// The same numbers as GLFW's action and key codes.
constexpr int kRelease = 0, kPress = 1, kRepeat = 2;
constexpr int kW = 87, kSpace = 32;

// The rows below fill this by position, so the order down, pressed, released must not change.
struct KeyState {
    bool down, pressed, released;
};

KeyState StateOf(const Input& in, int key) {
    return {in.IsKeyDown(key), in.IsKeyPressed(key), in.IsKeyReleased(key)};
}

}  // namespace

// Each row: a sequence of actions for one key within one frame, then the
// state the frame update sees.
TEST(Input, KeyEdgeTable) {
    // A press edge is recorded only if the key was up, and a release edge only if it was down.
    // Edges add up within a frame: a held key that gets release, press, release ends up not down,
    // but with both edges set. Every action other than release counts as down, whatever its value.
    const struct {
        const char* what;
        std::vector<int> before;  // events of earlier frames (ResetFrame after them)
        std::vector<int> actions;
        KeyState expected;
    } cases[] = {
        {"press", {}, {kPress}, {true, true, false}},
        {"press and release in one poll", {}, {kPress, kRelease}, {false, true, true}},
        {"press then repeats", {}, {kPress, kRepeat, kRepeat}, {true, true, false}},
        {"repeat without earlier event counts as press", {}, {kRepeat}, {true, true, false}},
        {"release without earlier event", {}, {kRelease}, {false, false, false}},
        {"odd action value counts as down", {}, {7}, {true, true, false}},
        {"negative action value counts as down", {}, {-3}, {true, true, false}},
        {"held from earlier frame, repeats", {kPress}, {kRepeat}, {true, false, false}},
        {"held from earlier frame, released", {kPress}, {kRelease}, {false, false, true}},
        {"released earlier, pressed again", {kPress, kRelease}, {kPress}, {true, true, false}},
        {"release twice", {kPress}, {kRelease, kRelease}, {false, false, true}},
        {"release, press, release in one poll", {kPress}, {kRelease, kPress, kRelease}, {false, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Input in{};
        for (int a : c.before) in.ProcessKeyEvent(kW, a, 0);
        // Drops the edges of the earlier events but keeps the held state. After an earlier press
        // the key is down without an edge, so a repeat reports down but not pressed.
        in.ResetFrame();
        for (int a : c.actions) in.ProcessKeyEvent(kW, a, 0);
        const KeyState s = StateOf(in, kW);
        EXPECT_EQ(s.down, c.expected.down);
        EXPECT_EQ(s.pressed, c.expected.pressed);
        EXPECT_EQ(s.released, c.expected.released);
        // Edges last for one frame only; the held state persists.
        in.ResetFrame();
        EXPECT_FALSE(in.IsKeyPressed(kW));
        EXPECT_FALSE(in.IsKeyReleased(kW));
        EXPECT_EQ(in.IsKeyDown(kW), c.expected.down);
        // Other keys are untouched.
        EXPECT_FALSE(in.IsKeyDown(kSpace));
    }
}

// Buttons have no released edge, so a release only clears the down state. A press and release
// within one poll still leaves pressed set, and a quick click is not lost.
TEST(Input, MouseButtonEdgeTable) {
    const struct {
        const char* what;
        std::vector<int> before;
        std::vector<int> actions;
        bool down, pressed;
    } cases[] = {
        {"press", {}, {kPress}, true, true},
        {"press and release in one poll", {}, {kPress, kRelease}, false, true},
        {"second press without release", {kPress}, {kPress}, true, false},
        {"release leaves only down false", {kPress}, {kRelease}, false, false},
        {"release without earlier event", {}, {kRelease}, false, false},
        {"released earlier, pressed again", {kPress, kRelease}, {kPress}, true, true},
        {"odd action counts as down", {}, {5}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Input in{};
        for (int a : c.before) in.ProcessMouseButtonEvent(1, a, 0);
        in.ResetFrame();
        for (int a : c.actions) in.ProcessMouseButtonEvent(1, a, 0);
        EXPECT_EQ(in.IsMouseButtonDown(1), c.down);
        EXPECT_EQ(in.IsMouseButtonPressed(1), c.pressed);
        EXPECT_FALSE(in.IsMouseButtonDown(0));
        in.ResetFrame();
        EXPECT_FALSE(in.IsMouseButtonPressed(1));
        EXPECT_EQ(in.IsMouseButtonDown(1), c.down);
    }
}

TEST(Input, CursorPositionAndDelta) {
    Input in{};
    double x = -1, y = -1;
    in.GetCursorPosition(x, y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    in.ProcessCursorPosEvent(400, 300);
    // The position starts at 0, 0, so the first event's delta is the whole position.
    EXPECT_EQ(in.deltaX, 400.0);
    EXPECT_EQ(in.deltaY, 300.0);
    in.ProcessCursorPosEvent(410, 295);
    // Each event's delta is taken from the previous position and replaces the last one: 410 - 400
    // = 10. A running sum would give 410 here.
    EXPECT_EQ(in.deltaX, 10.0);
    EXPECT_EQ(in.deltaY, -5.0);
    in.ResetFrame();
    EXPECT_EQ(in.deltaX, 0.0);
    EXPECT_EQ(in.deltaY, 0.0);
    // ResetFrame clears the movement but not the position.
    in.GetCursorPosition(x, y);
    EXPECT_EQ(x, 410.0);
    EXPECT_EQ(y, 295.0);
}

TEST(Input, QueriesForUnknownCodesAddNoEntries) {
    Input in{};
    in.ProcessKeyEvent(-5, kPress, 0);  // any integer is a code
    EXPECT_TRUE(in.IsKeyDown(-5));
    // Looking up a missing code must not insert it, as operator[] on a map would. The sizes below
    // show that only the press of -5 left entries.
    for (int code : {0, 1, 65, 256, 100000, -1}) {
        EXPECT_FALSE(in.IsKeyDown(code));
        EXPECT_FALSE(in.IsKeyPressed(code));
        EXPECT_FALSE(in.IsKeyReleased(code));
        EXPECT_FALSE(in.IsMouseButtonDown(code));
        EXPECT_FALSE(in.IsMouseButtonPressed(code));
    }
    EXPECT_EQ(in.keysDown.size(), 1u);
    EXPECT_EQ(in.keysPressed.size(), 1u);
    EXPECT_TRUE(in.keysReleased.empty());
    EXPECT_TRUE(in.mouseDown.empty());
    EXPECT_TRUE(in.mousePressed.empty());
    EXPECT_TRUE(in.keysReserved.empty());
}

TEST(Input, KeyAndButtonObserversSeeStateBeforeCursorObserverAfter) {
    auto in = std::make_unique<Input>();
    std::vector<bool> keyDownSeen, buttonDownSeen;
    std::vector<double> cursorSeen;
    int keyArgs[3] = {};
    // Called before the event is applied, so the press sees the key still up and the release sees
    // it still down. That gives false, true below.
    in->SetKeyCallback([&](int k, int a, int m) {
        keyArgs[0] = k;
        keyArgs[1] = a;
        keyArgs[2] = m;
        keyDownSeen.push_back(in->IsKeyDown(k));
    });
    in->SetMouseButtonCallback([&](int b, int, int) { buttonDownSeen.push_back(in->IsMouseButtonDown(b)); });
    // Called after the new position is stored, so a query from inside the observer already returns
    // 12.5.
    in->SetCursorPosCallback([&](double, double) {
        double x, y;
        in->GetCursorPosition(x, y);
        cursorSeen.push_back(x);
    });
    in->ProcessKeyEvent(kW, kPress, 4);
    in->ProcessKeyEvent(kW, kRelease, 0);
    in->ProcessMouseButtonEvent(0, kPress, 0);
    in->ProcessCursorPosEvent(12.5, 3);
    EXPECT_EQ(keyDownSeen, (std::vector<bool>{false, true}));
    EXPECT_EQ(keyArgs[0], kW);
    EXPECT_EQ(keyArgs[1], kRelease);
    EXPECT_EQ(buttonDownSeen, (std::vector<bool>{false}));
    EXPECT_EQ(cursorSeen, (std::vector<double>{12.5}));

    // A replaced observer is no longer called.
    int first = 0, second = 0;
    in->SetKeyCallback([&](int, int, int) { ++first; });
    // Setting an observer replaces the one before it; there is a single slot, not a list.
    in->SetKeyCallback([&](int, int, int) { ++second; });
    in->ProcessKeyEvent(kSpace, kPress, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(Input, ValueInitialisedStartsEmpty) {
    // make_unique with no arguments value-initialises the object, as Input{} does in the other
    // tests.
    const auto in = std::make_unique<Input>();
    EXPECT_FALSE(in->keyCallback);
    EXPECT_FALSE(in->cursorPosCallback);
    EXPECT_FALSE(in->mouseButtonCallback);
    EXPECT_EQ(in->cursorX, 0.0);
    EXPECT_EQ(in->deltaY, 0.0);
}
