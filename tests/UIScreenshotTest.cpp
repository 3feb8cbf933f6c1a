// Pictures of the interface at 1280 x 720 for a person to check: each panel
// over a plain background, plus the bare top bar; and the same interface in a
// smaller window and without any typeface.
#include "engine/Font.h"
#include "engine/Input.h"
#include "game/GameModule.h"
#include "game/UISystem.h"

#include "tests/support/DisplayKeeper.h"
#include "tests/support/GLContext.h"
#include "tests/support/Screenshot.h"
#include "tests/support/GlyphInk.h"
#include "tests/support/NoTypeface.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Keeps the display from resetting between the tests' GL contexts.
const TestSupport::DisplayKeeper g_displayKeeper;

// A picture read back from the framebuffer, rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    std::array<uint8_t, 4> At(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x)) *
                                 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Number of near-white pixels in a rectangle.
    int Bright(int x0, int y0, int w, int h) const {
        int count = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const auto p = At(x, y);
                count += (p[0] > 200 && p[1] > 200 && p[2] > 200) ? 1 : 0;
            }
        return count;
    }
};

class UIScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL_CONTEXT(ctx_);
        InitInterface();
        initialised_ = true;
        ui_.statusText = "Network: offline   You: ?   Players online: 0";
        ui_.games = {std::make_shared<Game::BaseplateModule>()};
        ui_.loadedGameId = "baseplate";
        input_.ProcessCursorPosEvent(-100, -100);  // nothing hovered
    }
    void TearDown() override {
        if (initialised_) ui_.Shutdown();
    }
    virtual void InitInterface() { ui_.Init(&input_, 1280, 720); }

    // Draws one frame with the given panel open over a cleared picture of the
    // given window size and saves it; returns the picture for checks.
    Picture Shoot(int panel, const std::string& name, int width = 1280, int height = 720) {
        TestSupport::Screenshot shot(width, height);
        EXPECT_TRUE(shot.Ok()) << shot.Error();
        shot.Bind();
        glClearColor(0.35f, 0.45f, 0.55f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ui_.Resize(width, height);
        ui_.activePanel = panel;
        ui_.Update();
        ui_.Render();
        const std::string path = shot.Save(name);
        EXPECT_FALSE(path.empty());
        std::cout << "picture: " << path << "\n";
        Picture picture{width, height, shot.ReadRGBA()};
        shot.Unbind();
        return picture;
    }

    TestSupport::GLContext ctx_;
    Engine::Input input_{};
    Game::UISystem ui_;
    bool initialised_ = false;
};

// A window size and the name of its picture.
struct WindowShot {
    int width, height;
    const char* name;
};

// The interface's scale in a window of this size, as the interface takes it.
float InterfaceScale(const WindowShot& window) {
    return std::min(static_cast<float>(window.height) / 720.0f, static_cast<float>(window.width) / 1280.0f);
}

// The interface set up under a font configuration that knows no typeface, so
// every text is drawn with the 5 x 7 bitmap font.
class UIScreenshotWithoutTypeface : public UIScreenshot {
protected:
    void InitInterface() override {
        const TestSupport::NoTypeface none;
        ui_.Init(&input_, 1280, 720);
    }
};

}  // namespace

TEST_F(UIScreenshot, TopBar) {
    const Picture picture = Shoot(0, "ui_top_bar.png");
    EXPECT_GT(picture.Bright(10, 4, 400, 22), 30);      // status line, inside the bar
    EXPECT_EQ(picture.Bright(0, 0, 1280, 2), 0);        // not cut off at the window's top edge
    EXPECT_GT(picture.Bright(8, 680, 80, 20), 40);      // "FPS: 60"
    EXPECT_LT(picture.At(900, 14)[2], 60);              // dark bar
    EXPECT_GT(picture.Bright(1050, 665, 210, 35), 20);  // button labels
}

TEST_F(UIScreenshot, MainMenu) {
    const Picture picture = Shoot(1, "ui_main_menu.png");
    EXPECT_GT(picture.Bright(424, 95, 200, 25), 60);  // "MAIN MENU"
    EXPECT_GT(picture.Bright(424, 300, 400, 60), 0);  // cards' swatch row is coloured, not white
    const auto respawn = picture.At(700, 590);        // RESPAWN button body
    EXPECT_GT(respawn[2], respawn[0]);
    const auto dimmed = picture.At(200, 400);  // outside the panel, darkened
    EXPECT_LT(dimmed[2], 0.55 * 255 * 0.5);
}

TEST_F(UIScreenshot, Chat) {
    const Picture picture = Shoot(2, "ui_chat.png");
    EXPECT_GT(picture.Bright(28, 380, 300, 80), 150);  // title and lines
    EXPECT_GT(picture.Bright(32, 670, 200, 12), 20);   // placeholder
}

TEST_F(UIScreenshot, StatBoard) {
    const Picture picture = Shoot(3, "ui_stat_board.png");
    EXPECT_GT(picture.Bright(996, 220, 200, 20), 40);  // "STAT BOARD"
    EXPECT_GT(picture.Bright(1040, 250, 200, 240), 100);
}

TEST_F(UIScreenshot, GamesPanel) {
    const Picture picture = Shoot(4, "ui_games_panel.png");
    EXPECT_GT(picture.Bright(400, 180, 200, 25), 30);  // "GAMES"
    EXPECT_GT(picture.Bright(484, 268, 200, 20), 30);  // "Baseplate"
    const auto frame = picture.At(401, 300);           // green frame of the loaded row
    EXPECT_GT(frame[1], frame[0]);
}

// In a window smaller than the layout's 1280 x 720 the atlas is drawn strongly
// reduced; a one-stroke letter must still leave ink where it stands. The
// games panel's two small lines at the two window sizes:
TEST_F(UIScreenshot, ThinLettersOfTheGamesPanelStayVisible) {
    ASSERT_TRUE(Engine::Font::IsLoaded());
    for (const WindowShot& size :
         {WindowShot{960, 540, "ui_games_panel_960x540.png"}, WindowShot{1280, 720, "ui_games_panel.png"}}) {
        SCOPED_TRACE(size.name);
        const Picture picture = Shoot(4, size.name, size.width, size.height);
        // Placed as the games panel places them.
        const float s = InterfaceScale(size);
        const float px = (static_cast<float>(size.width) - 520.0f * s) * 0.5f;
        const float py = (static_cast<float>(size.height) - 360.0f * s) * 0.5f;
        const float rowX = px + 20.0f * s, rowY = py + 90.0f * s;
        struct Line {
            const char* text;
            float x, baseline, size;
            int backgroundX, backgroundY;  // a pixel of what lies behind
        };
        const Line lines[] = {
            {"Click a game to load it.", px + 20.0f, py + 50.0f, 12.0f * s, static_cast<int>(px + 10.0f),
             static_cast<int>(py + 50.0f)},
            {"200x200 grid baseplate with 4 pillars and 3 pushable cubes", rowX + 84.0f, rowY + 42.0f, 11.0f * s,
             static_cast<int>(rowX + 77.0f), static_cast<int>(rowY + 42.0f)},
        };
        for (const Line& line : lines) {
            const int background = picture.At(line.backgroundX, line.backgroundY)[0];
            const float k = line.size / static_cast<float>(Engine::Font::GetPixelHeight());
            float pen = line.x;
            for (const char* p = line.text; *p; ++p) {
                const Engine::GlyphInfo g = Engine::Font::GetGlyph(*p);
                if (*p == 'l' || *p == 'i') {
                    const int peak = TestSupport::PeakOverGlyphBox(
                        g, pen, line.baseline, k, [&](int x, int y) { return picture.At(x, y)[0] - background; });
                    // The grey text stands about 130 to 150 above its background;
                    // a stroke shared by two pixels still lights one by a third.
                    EXPECT_GT(peak, 40) << "'" << *p << "' of \"" << line.text << "\" at x " << pen + g.bearingX * k;
                }
                pen += g.advance * k;
            }
        }
    }
}

// Without a typeface the status line is drawn with the bitmap font; like the
// typeface's it stands on its baseline inside the bar, not below it.
TEST_F(UIScreenshotWithoutTypeface, StatusLineLiesInsideTheTopBar) {
    ASSERT_FALSE(Engine::Font::IsLoaded());
    for (const WindowShot& c :
         {WindowShot{1280, 720, "ui_top_bar_bitmap.png"}, WindowShot{960, 540, "ui_top_bar_bitmap_960x540.png"}}) {
        SCOPED_TRACE(c.name);
        const Picture picture = Shoot(0, c.name, c.width, c.height);
        const float barHeight = 28.0f * InterfaceScale(c);
        // Over the bar and over the sky alike the text is far brighter than
        // either; only the status line has ink in the upper left quarter.
        int ink = 0, top = c.height, bottom = -1;
        for (int y = 0; y < c.height / 2; ++y)
            for (int x = 0; x < c.width / 2; ++x) {
                if (picture.At(x, y)[0] < 150) continue;
                ++ink;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        EXPECT_GT(ink, 100);
        EXPECT_GE(top, 1) << "cut off at the window's top edge";
        EXPECT_LT(static_cast<float>(bottom), barHeight) << "ink rows " << top << " to " << bottom;
    }
}
