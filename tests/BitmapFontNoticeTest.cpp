// Without a typeface the console hears once that the interface draws its
// texts with the built-in bitmap font; with one it hears nothing.
#include "game/UISystem.h"

#include "engine/Font.h"

#include "tests/support/DisplayKeeper.h"
#include "tests/support/GLContext.h"
#include "tests/support/NoTypeface.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Keeps the display from resetting between the tests' GL contexts.
const TestSupport::DisplayKeeper g_displayKeeper;

// Sets an interface up and down again; true when its texts had a typeface.
bool SetUpInterface() {
    Game::UISystem ui;
    ui.Init(nullptr, 1280, 720);
    const bool typeface = Engine::Font::IsLoaded();
    ui.Shutdown();
    return typeface;
}

TEST(BitmapFontNotice, SaidOncePerProcessWhenNoTypefaceIsFound) {
    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    const std::string notice = "No typeface found: the interface uses the built-in bitmap font\n";

    testing::internal::CaptureStderr();
    const bool firstHadTypeface = SetUpInterface();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(firstHadTypeface);

    testing::internal::CaptureStderr();
    bool anyTypeface = false;
    {
        const TestSupport::NoTypeface none;
        for (int i = 0; i < 3; ++i) anyTypeface = SetUpInterface() || anyTypeface;
    }
    // A typeface again, and then none again: still nothing more to say.
    const bool backAgain = SetUpInterface();
    {
        const TestSupport::NoTypeface none;
        anyTypeface = SetUpInterface() || anyTypeface;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), notice);
    EXPECT_FALSE(anyTypeface);
    EXPECT_TRUE(backAgain);
}

}  // namespace
