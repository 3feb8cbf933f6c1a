// Pictures of the interface at 1280 x 720 for a person to check: each panel
// over a plain background, plus the bare top bar.
#include "engine/Input.h"
#include "game/GameModule.h"
#include "game/UISystem.h"

#include "tests/support/DisplayKeeper.h"
#include "tests/support/GLContext.h"
#include "tests/support/Screenshot.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Keeps the display from resetting between the tests' GL contexts.
const TestSupport::DisplayKeeper g_displayKeeper;

class UIScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL_CONTEXT(ctx_);
        ui_.Init(&input_, 1280, 720);
        initialised_ = true;
        ui_.statusText = "Network: offline   You: ?   Players online: 0";
        ui_.games = {std::make_shared<Game::BaseplateModule>()};
        ui_.loadedGameId = "baseplate";
        input_.ProcessCursorPosEvent(-100, -100);  // nothing hovered
    }
    void TearDown() override {
        if (initialised_) ui_.Shutdown();
    }

    // Draws one frame with the given panel open over a cleared picture and
    // saves it; returns the picture's pixels for checks.
    std::vector<uint8_t> Shoot(int panel, const std::string& name) {
        TestSupport::Screenshot shot(1280, 720);
        EXPECT_TRUE(shot.Ok()) << shot.Error();
        shot.Bind();
        glClearColor(0.35f, 0.45f, 0.55f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ui_.activePanel = panel;
        ui_.Update();
        ui_.Render();
        const std::string path = shot.Save(name);
        EXPECT_FALSE(path.empty());
        std::cout << "picture: " << path << "\n";
        std::vector<uint8_t> rgba = shot.ReadRGBA();
        shot.Unbind();
        return rgba;
    }

    // Number of near-white pixels in a window-pixel rectangle.
    static int Bright(const std::vector<uint8_t>& rgba, int x0, int y0, int w, int h) {
        int count = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)) * 4];
                count += (p[0] > 200 && p[1] > 200 && p[2] > 200) ? 1 : 0;
            }
        return count;
    }
    static std::array<uint8_t, 4> At(const std::vector<uint8_t>& rgba, int x, int y) {
        const uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    TestSupport::GLContext ctx_;
    Engine::Input input_{};
    Game::UISystem ui_;
    bool initialised_ = false;
};

}  // namespace

TEST_F(UIScreenshot, TopBar) {
    const auto rgba = Shoot(0, "ui_top_bar.png");
    EXPECT_GT(Bright(rgba, 10, 4, 400, 22), 30);    // status line, inside the bar
    EXPECT_EQ(Bright(rgba, 0, 0, 1280, 2), 0);      // not cut off at the window's top edge
    EXPECT_GT(Bright(rgba, 8, 680, 80, 20), 40);    // "FPS: 60"
    EXPECT_LT(At(rgba, 900, 14)[2], 60);            // dark bar
    EXPECT_GT(Bright(rgba, 1050, 665, 210, 35), 20);  // button labels
}

TEST_F(UIScreenshot, MainMenu) {
    const auto rgba = Shoot(1, "ui_main_menu.png");
    EXPECT_GT(Bright(rgba, 424, 95, 200, 25), 60);   // "MAIN MENU"
    EXPECT_GT(Bright(rgba, 424, 300, 400, 60), 0);   // cards' swatch row is coloured, not white
    const auto respawn = At(rgba, 700, 590);          // RESPAWN button body
    EXPECT_GT(respawn[2], respawn[0]);
    const auto dimmed = At(rgba, 200, 400);            // outside the panel, darkened
    EXPECT_LT(dimmed[2], 0.55 * 255 * 0.5);
}

TEST_F(UIScreenshot, Chat) {
    const auto rgba = Shoot(2, "ui_chat.png");
    EXPECT_GT(Bright(rgba, 28, 380, 300, 80), 150);  // title and lines
    EXPECT_GT(Bright(rgba, 32, 670, 200, 12), 20);   // placeholder
}

TEST_F(UIScreenshot, StatBoard) {
    const auto rgba = Shoot(3, "ui_stat_board.png");
    EXPECT_GT(Bright(rgba, 996, 220, 200, 20), 40);  // "STAT BOARD"
    EXPECT_GT(Bright(rgba, 1040, 250, 200, 240), 100);
}

TEST_F(UIScreenshot, GamesPanel) {
    const auto rgba = Shoot(4, "ui_games_panel.png");
    EXPECT_GT(Bright(rgba, 400, 180, 200, 25), 30);  // "GAMES"
    EXPECT_GT(Bright(rgba, 484, 268, 200, 20), 30);  // "Baseplate"
    const auto frame = At(rgba, 401, 300);           // green frame of the loaded row
    EXPECT_GT(frame[1], frame[0]);
}
