/*
 * Drives a UISystem with made-up input events and checks the result through its state, such as
 * activePanel and the settings, and through the vertices that its draw methods leave in
 * UIRenderer::vertices_. Layout tests record a batch with Drawn, build the expected picture by
 * hand the same way and compare the two; other tests pick circles or coloured rectangles out of
 * the batch. That batch is one static vector, so it must be read or copied before the next
 * BeginFrame. Interaction tests feed events first and then call Frame, which runs Update, Render
 * and ResetFrame in that order. The frame rate test reads pixels back from an off-screen target
 * instead.
 */
#include "game/UISystem.h"

#include "engine/Font.h"
#include "engine/Input.h"
#include "engine/UIRenderer.h"
#include "game/GameModule.h"

#include "tests/support/DisplayKeeper.h"
#include "tests/support/GLContext.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Engine::Font;
using Engine::UIRenderer;
using Engine::UIVertex;
using Game::UISystem;

namespace {

// Keeps the display from resetting between the tests' GL contexts.
const TestSupport::DisplayKeeper g_displayKeeper;

// Key codes for ProcessKeyEvent. The action passed with them is 1 for a press, 2 for a repeat
// while held and 0 for a release.
constexpr int kTab = 258;
constexpr int kEscape = 256;
const glm::vec4 kWhite{1, 1, 1, 1};
const glm::vec4 kGrey{0.7f, 0.7f, 0.7f, 1};

class FakeModule : public Game::GameModule {
public:
    FakeModule(std::string id, std::string name, std::string description)
        : id_(std::move(id)), name_(std::move(name)), description_(std::move(description)) {}
    const std::string& GetId() const override { return id_; }
    const std::string& GetDisplayName() const override { return name_; }
    const std::string& GetDescription() const override { return description_; }
    glm::vec3 GetSpawnPosition() const override { return glm::vec3(0.0f); }
    void Build(Engine::World*, unsigned int) override {}

private:
    std::string id_, name_, description_;
};

// A filled circle found in the batch: centre and radius.
struct Circle {
    glm::vec2 center;
    float radius;
};

// Splits a batch into circles (48 triangles around one centre) and skips
// everything else six vertices at a time.
std::vector<Circle> CirclesIn(const std::vector<UIVertex>& v) {
    std::vector<Circle> out;
    std::size_t i = 0;
    while (i < v.size()) {
        // A circle takes 48 * 3 = 144 vertices, and the size check comes first so that the loop
        // below stays inside the batch. A single rectangle cannot pass: its vertices 0 and 3 share
        // a corner, but vertex 6 already belongs to the next shape.
        bool circle = i + 144 <= v.size();
        for (std::size_t t = 0; circle && t < 48; ++t) circle = v[i + 3 * t].position == v[i].position;
        if (circle) {
            // Vertex i is the centre and i + 1 lies on the rim, so their distance is the radius.
            out.push_back({v[i].position, glm::length(v[i + 1].position - v[i].position)});
            i += 144;
        } else {
            // Steps by one rectangle. This keeps i on the start of a shape as long as whatever is
            // not a circle comes in groups of six vertices.
            i += 6;
        }
    }
    return out;
}

// An untextured rectangle of the batch: x, y, width, height.
using Rect = std::array<float, 4>;
// Searches the batch last drawn, in draw order, so the expected lists must name the rectangles in
// that order too. Ask for a colour that no circle in the batch uses: a circle's triangles start at
// one centre and would pass the corner test as well.
std::vector<Rect> RectsOfColor(const glm::vec4& color) {
    std::vector<Rect> out;
    const auto& v = UIRenderer::vertices_;
    for (std::size_t i = 0; i + 5 < v.size(); i += 6) {
        // Both triangles of a rectangle start at the same corner, so vertices 0 and 3 must match;
        // vertex 2 is the opposite corner and gives the size.
        if (glm::length(v[i].color - color) > 1e-5f || v[i + 3].position != v[i].position) continue;
        const glm::vec2 a = v[i].position, c = v[i + 2].position;
        out.push_back({a.x, a.y, c.x - a.x, c.y - a.y});
    }
    return out;
}

// Compares in draw order, so the same shapes drawn in another order fail. The ASSERT macros leave
// just this helper at the first difference, which avoids a message for each later vertex; the
// calling test carries on.
void ExpectSameBatch(const std::vector<UIVertex>& actual, const std::vector<UIVertex>& expected) {
    // Must come first, as the loop indexes both vectors with the length of one.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_NEAR(actual[i].position.x, expected[i].position.x, 1e-3f) << "vertex " << i;
        ASSERT_NEAR(actual[i].position.y, expected[i].position.y, 1e-3f) << "vertex " << i;
        ASSERT_LT(glm::length(actual[i].color - expected[i].color), 1e-5f) << "vertex " << i;
        ASSERT_LT(glm::length(actual[i].uv - expected[i].uv), 1e-6f) << "vertex " << i;
    }
}

// Records what draw adds to a fresh batch. The result is a copy, so it outlives the next call,
// which starts the shared vector over; without that, actual and expected could not be held side by
// side.
std::vector<UIVertex> Drawn(int w, int h, const std::function<void()>& draw) {
    UIRenderer::BeginFrame(w, h);
    draw();
    return UIRenderer::vertices_;
}

class UISystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL_CONTEXT(ctx_);
        ui_.Init(&input_, 1280, 720);
        // Set after Init has run. GoogleTest calls TearDown even when SetUp ends early, and
        // Shutdown must then be left out.
        initialised_ = true;
    }
    void TearDown() override {
        if (initialised_) ui_.Shutdown();
    }

    // One frame as the game runs it.
    void Frame() {
        // Events are fed before this call. ResetFrame comes last so that a press is still fresh
        // while Update handles the keys and Render hit-tests the buttons it draws; a later frame
        // then sees the button as held, not as newly pressed.
        ui_.Update();
        ui_.Render();
        input_.ResetFrame();
    }
    void MoveTo(double x, double y) { input_.ProcessCursorPosEvent(x, y); }
    void Press() { input_.ProcessMouseButtonEvent(0, 1, 0); }
    void Release() { input_.ProcessMouseButtonEvent(0, 0, 0); }
    // Takes two frames. The second one, with the button up, readies the next Click to count as a
    // new press, and it also means that the state checked afterwards has survived a frame without
    // a click.
    void Click(double x, double y) {
        MoveTo(x, y);
        Press();
        Frame();
        Release();
        Frame();
    }
    void Key(int key, int action) { input_.ProcessKeyEvent(key, action, 0); }

    // Members are destroyed in reverse order, so ui_ goes before input_, whose address it was
    // given, and before the GL context.
    TestSupport::GLContext ctx_;
    Engine::Input input_{};
    UISystem ui_;
    bool initialised_ = false;
};

}  // namespace

// The scale is the smaller of width / 1280 and height / 720. For 1920 x 720 that is min(1.5, 1) =
// 1, and for 640 x 720 it is min(0.5, 1) = 0.5.
TEST_F(UISystemTest, ScaleIsTheSmallerRatio) {
    EXPECT_FLOAT_EQ(ui_.scale, 1.0f);
    const struct {
        int w, h;
        float scale;
    } cases[] = {{1280, 720, 1.0f}, {1920, 1080, 1.5f}, {1920, 720, 1.0f}, {640, 720, 0.5f}, {1280, 360, 0.5f}};
    for (const auto& c : cases) {
        ui_.Resize(c.w, c.h);
        EXPECT_EQ(ui_.width, c.w);
        EXPECT_EQ(ui_.height, c.h);
        EXPECT_FLOAT_EQ(ui_.scale, c.scale) << c.w << "x" << c.h;
    }
    // Not initialised on purpose: these are the values a UISystem has from construction alone, and
    // the layout tests below count on them, for instance on four cards and a volume of 0.8.
    UISystem other;
    EXPECT_FLOAT_EQ(other.scale, 1.0f);
    EXPECT_EQ(other.activePanel, 0);
    EXPECT_FLOAT_EQ(other.volumeSetting, 0.8f);
    EXPECT_FLOAT_EQ(other.brightnessSetting, 1.0f);
    ASSERT_EQ(other.playerCards.size(), 4u);
    EXPECT_EQ(other.playerCards[2].name, "PixelArtist");
    EXPECT_EQ(other.playerCards[2].level, 21);
    ASSERT_EQ(other.chatLines.size(), 3u);
    EXPECT_EQ(other.chatLines[0], "[Server] Welcome to the game!");
}

// The first button sits 38 scaled pixels from the right and bottom edges, and the others follow to
// its left. At scale 1 that is 1280 - 38 = 1242 and 720 - 38 = 682; at 1.5 the margin is 57,
// giving 1863 and 1023.
TEST_F(UISystemTest, CornerButtonCentres) {
    const struct {
        int w, h;
        float y, firstX, step, r;
    } cases[] = {{1280, 720, 682, 1242, 60, 22}, {1920, 1080, 1023, 1863, 90, 33}};
    for (const auto& c : cases) {
        ui_.Resize(c.w, c.h);
        // Keeps the cursor off the buttons, because a hovered button draws one more circle and
        // would shift the indices used below.
        MoveTo(-100, -100);
        const auto batch = Drawn(c.w, c.h, [&] { ui_.DrawCornerButtons(); });
        const std::vector<Circle> circles = CirclesIn(batch);
        ASSERT_EQ(circles.size(), 12u);  // three per button, none hovered
        for (int b = 0; b < 4; ++b) {
            for (int k = 0; k < 3; ++k) {
                const Circle& circle = circles[static_cast<std::size_t>(3 * b + k)];
                EXPECT_NEAR(circle.center.x, c.firstX - b * c.step, 1e-3f) << b;
                EXPECT_NEAR(circle.center.y, c.y, 1e-3f);
                // The middle circle of the three is smaller, 0.85 * 22 = 18.7 at scale 1.
                EXPECT_NEAR(circle.radius, k == 1 ? 0.85f * c.r : c.r, 1e-3f);
            }
        }
    }
}

// From right to left the buttons at x = 1242, 1182, 1122 and 1062 stand for panels 1 to 4.
// Clicking the open panel's button returns to 0, while another panel's button switches straight
// over. Keyboard focus for the chat comes and goes with panel 2.
TEST_F(UISystemTest, ButtonsOpenTheirPanelsAndCloseThemAgain) {
    const double y = 682;
    Click(1242, y);
    EXPECT_EQ(ui_.activePanel, 1);
    Click(1122, y);  // "S" while the menu is open
    EXPECT_EQ(ui_.activePanel, 3);
    Click(1122, y);
    EXPECT_EQ(ui_.activePanel, 0);
    Click(1182, y);
    EXPECT_EQ(ui_.activePanel, 2);
    EXPECT_TRUE(ui_.chatFocused);
    EXPECT_TRUE(ui_.IsAnyPanelOpen());
    EXPECT_TRUE(ui_.WantsCursorReleased());
    Click(1182, y);
    EXPECT_EQ(ui_.activePanel, 0);
    EXPECT_FALSE(ui_.chatFocused);
    EXPECT_FALSE(ui_.WantsCursorReleased());
    Click(1062, y);
    EXPECT_EQ(ui_.activePanel, 4);
    Click(1062, y);
    EXPECT_EQ(ui_.activePanel, 0);
    // Between two buttons: nothing.
    Click(1212, y);
    EXPECT_EQ(ui_.activePanel, 0);
}

TEST_F(UISystemTest, HoverUsesTheBoundingSquareAndClicksOncePerPress) {
    // The corner of the square lies outside the circle but counts.
    MoveTo(1242 + 22, 682 + 22);
    // The corner is about 31 pixels from the centre, well beyond the radius of 22, yet the button
    // counts as hovered: 12 circles plus one for the highlight.
    EXPECT_EQ(CirclesIn(Drawn(1280, 720, [&] { ui_.DrawCornerButtons(); })).size(), 13u);
    // Half a pixel past the square's side, so the highlight circle is gone.
    MoveTo(1242 + 22.5, 682);
    EXPECT_EQ(CirclesIn(Drawn(1280, 720, [&] { ui_.DrawCornerButtons(); })).size(), 12u);

    MoveTo(1242 + 22, 682 - 22);
    Press();
    Frame();
    EXPECT_EQ(ui_.activePanel, 1);
    // Held over the button for more frames: no more clicks.
    Frame();
    Frame();
    EXPECT_EQ(ui_.activePanel, 1);
    // A second press while still held adds no edge either.
    Press();
    Frame();
    EXPECT_EQ(ui_.activePanel, 1);
    Release();
    Frame();
    Press();
    Frame();
    EXPECT_EQ(ui_.activePanel, 0);
}

TEST_F(UISystemTest, TabTogglesTheStatBoardOncePerPress) {
    Key(kTab, 1);
    Frame();
    EXPECT_EQ(ui_.activePanel, 3);
    // A repeat must not look like a new press, or the board would close again while the key is
    // held.
    Key(kTab, 2);  // repeats while held
    Frame();
    Frame();
    EXPECT_EQ(ui_.activePanel, 3);
    Key(kTab, 0);
    Frame();
    EXPECT_EQ(ui_.activePanel, 3);
    Key(kTab, 1);
    Frame();
    EXPECT_EQ(ui_.activePanel, 0);
    Key(kTab, 0);
    Frame();

    // From any other panel Tab goes straight to the stat board.
    for (int panel : {1, 2, 4}) {
        // Sets the panel directly, without a click, so that the outcome depends on the key alone.
        // The release and the extra frame at the end of the loop make the next round's press a new
        // one.
        ui_.activePanel = panel;
        Key(kTab, 1);
        Frame();
        EXPECT_EQ(ui_.activePanel, 3) << panel;
        Key(kTab, 0);
        Frame();
    }
}

TEST_F(UISystemTest, EscapeClosesAnyPanel) {
    for (int panel : {1, 2, 3, 4}) {
        ui_.activePanel = panel;
        Key(kEscape, 1);
        Frame();
        EXPECT_EQ(ui_.activePanel, 0) << panel;
        Key(kEscape, 0);
        Frame();
    }
    // What the game's key callback does on an Escape press with no panel
    // open: it sets the main menu, and the same frame's Update closes it.
    Key(kEscape, 1);
    // No panel is open here, so this picks 1, and the pending Escape press then brings it back to
    // 0 within the frame.
    ui_.activePanel = ui_.IsAnyPanelOpen() ? 0 : 1;
    Frame();
    EXPECT_EQ(ui_.activePanel, 0);
    // Held Escape: the edge is gone, a panel opened meanwhile stays.
    Key(kEscape, 2);
    ui_.activePanel = 2;
    Frame();
    EXPECT_EQ(ui_.activePanel, 2);
}

TEST_F(UISystemTest, WithoutInputNothingReacts) {
    // Has had Resize but no Init, so it holds no input. The keys below go to the fixture's input_,
    // which this object does not know.
    UISystem idle;
    idle.Resize(1280, 720);
    idle.activePanel = 1;
    Key(kEscape, 1);
    Key(kTab, 1);
    idle.Update();
    EXPECT_EQ(idle.activePanel, 1);
    EXPECT_FALSE(idle.tabWasDown);
    UIRenderer::BeginFrame(1280, 720);
    // Without input a button must still be drawn, as three circles of 144 vertices, but report
    // neither a hover circle nor a click.
    EXPECT_FALSE(idle.Button(10, 10, 50));
    EXPECT_EQ(UIRenderer::vertices_.size(), 3u * 144);
    // These draw the sliders, buttons and rows that normally ask for the cursor, so they must cope
    // with having no input to ask.
    idle.DrawMainMenu();
    idle.activePanel = 4;
    idle.DrawGamesPanel();
    EXPECT_EQ(idle.activePanel, 4);
}

TEST_F(UISystemTest, TopBarAndItsStatusLine) {
    ui_.statusText.clear();
    Drawn(1280, 720, [&] { ui_.DrawTopBar(); });
    // An empty status text adds no glyphs: the bar and the line below it are two rectangles of six
    // vertices.
    ASSERT_EQ(UIRenderer::vertices_.size(), 12u);
    EXPECT_EQ(RectsOfColor({0.1f, 0.1f, 0.12f, 0.85f}), (std::vector<Rect>{{0, 0, 1280, 28}}));
    EXPECT_EQ(RectsOfColor({0.4f, 0.4f, 0.45f, 0.6f}), (std::vector<Rect>{{0, 28, 1280, 1}}));

    ui_.statusText = "Network: offline   You: ?   Players online: 0";
    ui_.Resize(1920, 1080);
    const auto actual = Drawn(1920, 1080, [&] { ui_.DrawTopBar(); });
    const auto expected = Drawn(1920, 1080, [&] {
        // At 1.5 the bar height grows from 28 to 42, while the line under it stays one pixel high.
        UIRenderer::DrawQuad(0, 0, 1920, 42, {0.1f, 0.1f, 0.12f, 0.85f});
        UIRenderer::DrawQuad(0, 42, 1920, 1, {0.4f, 0.4f, 0.45f, 0.6f});
        Font::RenderText(18, 28.5f, ui_.statusText.c_str(), 21, {0.9f, 0.9f, 0.9f, 1});
    });
    ExpectSameBatch(actual, expected);
    // Guards the comparison above, which would also hold if the font produced no glyphs in either
    // batch. At least 30 characters must have been drawn beside the two rectangles.
    EXPECT_GT(actual.size(), 12u + 6u * 30);
}

// The panel is centred: (1280 - 480) / 2 = 400 and (720 - 540) / 2 = 90. The sliders show the
// settings from construction.
TEST_F(UISystemTest, MainMenuLayout) {
    const auto actual = Drawn(1280, 720, [&] { ui_.DrawMainMenu(); });
    const auto expected = Drawn(1280, 720, [&] {
        UIRenderer::DrawQuad(0, 0, 1280, 720, {0, 0, 0, 0.55f});
        UIRenderer::DrawQuad(400, 90, 480, 540, {0.1f, 0.1f, 0.12f, 0.97f});
        UIRenderer::DrawQuadOutline(400, 90, 480, 540, {0.5f, 0.5f, 0.55f, 1}, 2);
        Font::RenderText(424, 114, "MAIN MENU", 21.6f, kWhite);
        Font::RenderText(424, 180, "Volume:", 18, kWhite);
        UIRenderer::DrawQuad(530, 182, 320, 8, {0.2f, 0.2f, 0.25f, 1});
        // The volume runs from 0 to 1, so 0.8 fills 0.8 * 320 = 256 pixels.
        UIRenderer::DrawQuad(530, 182, 256, 8, {0.3f, 0.7f, 0.4f, 1});
        Font::RenderText(424, 220, "Brightness:", 18, kWhite);
        UIRenderer::DrawQuad(530, 222, 320, 8, {0.2f, 0.2f, 0.25f, 1});
        // Brightness runs from 0.2 to 1.5, a span of 1.3. Its value of 1 therefore fills (1 - 0.2)
        // / 1.3 of the track, about 197 pixels.
        UIRenderer::DrawQuad(530, 222, 0.8f / 1.3f * 320, 8, {0.9f, 0.8f, 0.3f, 1});
        Font::RenderText(424, 260, "Players: 4", 18, kWhite);
        const char* names[] = {"You", "Builder_42", "PixelArtist", "ProGamer99"};
        const glm::vec3 colors[] = {{0.2f, 0.5f, 1.0f}, {0.9f, 0.3f, 0.4f}, {0.3f, 0.9f, 0.5f}, {0.9f, 0.8f, 0.2f}};
        for (int i = 0; i < 4; ++i) {
            const float cx = 424.0f + 108.0f * i;
            UIRenderer::DrawQuad(cx, 290, 100, 100, {0.18f, 0.18f, 0.22f, 1});
            UIRenderer::DrawQuad(cx + 8, 298, 84, 50, glm::vec4(colors[i], 1));
            Font::RenderText(cx + 8, 354, names[i], 16.2f, kWhite);
        }
        UIRenderer::DrawQuad(420, 550, 140, 44, {0.6f, 0.2f, 0.2f, 1});
        Font::RenderText(436, 566, "LEAVE", 18, kWhite);
        UIRenderer::DrawQuad(570, 550, 140, 44, {0.2f, 0.5f, 0.8f, 1});
        Font::RenderText(578, 566, "RESPAWN", 16.2f, kWhite);
        UIRenderer::DrawQuad(720, 550, 140, 44, {0.2f, 0.7f, 0.3f, 1});
        Font::RenderText(740, 566, "CALL", 18, kWhite);
    });
    ExpectSameBatch(actual, expected);

    // At 1.5 the panel keeps its size; only the texts grow.
    ui_.Resize(1920, 1080);
    Drawn(1920, 1080, [&] { ui_.DrawMainMenu(); });
    // Still 480 x 540 but centred anew: (1920 - 480) / 2 = 720 and (1080 - 540) / 2 = 270. RESPAWN
    // keeps its offset of 170 and 460 inside the panel.
    EXPECT_EQ(RectsOfColor({0.1f, 0.1f, 0.12f, 0.97f}), (std::vector<Rect>{{720, 270, 480, 540}}));
    EXPECT_EQ(RectsOfColor({0.2f, 0.5f, 0.8f, 1}), (std::vector<Rect>{{890, 730, 140, 44}}));

    // With no cards: "Players: 0" and no card rectangles.
    ui_.Resize(1280, 720);
    ui_.playerCards.clear();
    Drawn(1280, 720, [&] { ui_.DrawMainMenu(); });
    EXPECT_TRUE(RectsOfColor({0.18f, 0.18f, 0.22f, 1}).empty());
}

TEST_F(UISystemTest, SlidersFollowTheDrag) {
    ui_.activePanel = 1;
    // Left end to right end of the volume track while held.
    MoveTo(530, 186);
    Press();
    Frame();
    EXPECT_FLOAT_EQ(ui_.volumeSetting, 0.0f);
    // One press serves the whole drag, so a slider follows the held button and not the press
    // itself. The value is (x - 530) / 320, which rises by 0.125 for each 40 pixels.
    for (double x = 530; x <= 850; x += 40) {
        MoveTo(x, 186);
        Frame();
        EXPECT_NEAR(ui_.volumeSetting, (x - 530) / 320, 1e-6) << x;
    }
    EXPECT_FLOAT_EQ(ui_.volumeSetting, 1.0f);
    // The fill shows the value.
    Drawn(1280, 720, [&] { ui_.DrawMainMenu(); });
    EXPECT_EQ(RectsOfColor({0.3f, 0.7f, 0.4f, 1}), (std::vector<Rect>{{530, 182, 320, 8}}));
    // Off the track's extent the value stays.
    MoveTo(851, 186);
    Frame();
    MoveTo(300, 186);
    Frame();
    EXPECT_FLOAT_EQ(ui_.volumeSetting, 1.0f);
    // Band edges: 6 above the track to 12 below it.
    MoveTo(610, 176);
    Frame();
    EXPECT_FLOAT_EQ(ui_.volumeSetting, 0.25f);
    MoveTo(690, 196);
    Frame();
    EXPECT_FLOAT_EQ(ui_.volumeSetting, 0.5f);
    MoveTo(770, 196.5);
    Frame();
    MoveTo(770, 175.5);
    Frame();
    EXPECT_FLOAT_EQ(ui_.volumeSetting, 0.5f);
    Release();
    MoveTo(850, 186);
    Frame();
    EXPECT_FLOAT_EQ(ui_.volumeSetting, 0.5f);  // not held

    // Pressed outside, then moved onto the brightness band: drags.
    MoveTo(300, 300);
    Press();
    Frame();
    MoveTo(690, 226);
    Frame();
    // Halfway along the track: 0.2 + 0.5 * 1.3 = 0.85. The ends give 0.2 and 1.5.
    EXPECT_FLOAT_EQ(ui_.brightnessSetting, 0.85f);
    MoveTo(530, 226);
    Frame();
    EXPECT_FLOAT_EQ(ui_.brightnessSetting, 0.2f);
    MoveTo(850, 226);
    Frame();
    EXPECT_FLOAT_EQ(ui_.brightnessSetting, 1.5f);
    EXPECT_FLOAT_EQ(ui_.volumeSetting, 0.5f);
    Release();
    Frame();
    EXPECT_EQ(ui_.activePanel, 1);
}

TEST_F(UISystemTest, RespawnOncePerPressAndDeadButtons) {
    ui_.activePanel = 1;
    MoveTo(640, 572);
    Press();
    Frame();
    EXPECT_TRUE(ui_.respawnRequested);
    // The interface sets this flag and leaves clearing it to its owner. If holding the button
    // counted as a click, the next frames would set it again.
    ui_.respawnRequested = false;  // as the game does
    Frame();
    Frame();
    EXPECT_FALSE(ui_.respawnRequested);
    Release();
    Frame();
    EXPECT_FALSE(ui_.respawnRequested);
    // The button's edges count, just outside does not.
    for (const auto& [x, y, hit] : std::vector<std::tuple<double, double, bool>>{
             {570, 550, true}, {710, 594, true}, {569.5, 572, false}, {640, 594.5, false}}) {
        // Cleared before each probe so that a miss is not hidden by an earlier hit. The button
        // covers x 570 to 710 and y 550 to 594.
        ui_.respawnRequested = false;
        Click(x, y);
        EXPECT_EQ(ui_.respawnRequested, hit) << x << "," << y;
        EXPECT_EQ(ui_.activePanel, 1);
    }

    // LEAVE and CALL change nothing.
    ui_.respawnRequested = false;
    const float volume = ui_.volumeSetting, brightness = ui_.brightnessSetting;
    Click(490, 572);
    Click(790, 572);
    EXPECT_EQ(ui_.activePanel, 1);
    EXPECT_FALSE(ui_.respawnRequested);
    EXPECT_EQ(ui_.volumeSetting, volume);
    EXPECT_EQ(ui_.brightnessSetting, brightness);
}

TEST_F(UISystemTest, ChatShowsNewestLineFirst) {
    const auto actual = Drawn(1280, 720, [&] { ui_.DrawChat(); });
    const auto expected = Drawn(1280, 720, [&] {
        // Anchored at the bottom left with a margin of 16: 720 - 16 - 320 = 384. The lines go down
        // from y = 420 in steps of 16, in the reverse of their order in chatLines.
        UIRenderer::DrawQuad(16, 384, 420, 320, {0.1f, 0.1f, 0.12f, 0.92f});
        UIRenderer::DrawQuadOutline(16, 384, 420, 320, {0.5f, 0.5f, 0.55f, 0.7f}, 1.5f);
        Font::RenderText(28, 394, "CHAT", 19.8f, kWhite);
        Font::RenderText(28, 420, "[PixelArtist] hey everyone", 16.2f, kWhite);
        Font::RenderText(28, 436, "[Builder_42] nice baseplate", 16.2f, kWhite);
        Font::RenderText(28, 452, "[Server] Welcome to the game!", 16.2f, kWhite);
        UIRenderer::DrawQuad(28, 674, 396, 20, {0.05f, 0.05f, 0.07f, 1});
        Font::RenderText(32, 678, "Type a message...", 16.2f, kWhite);
    });
    ExpectSameBatch(actual, expected);
}

TEST_F(UISystemTest, StatBoardRows) {
    const auto actual = Drawn(1280, 720, [&] { ui_.DrawStats(); });
    const auto expected = Drawn(1280, 720, [&] {
        // The height is 50 plus 56 for each card, so 274 for four, and the board is centred
        // vertically at (720 - 274) / 2 = 223. Its x is 1280 - 16 - 280 = 984.
        UIRenderer::DrawQuad(984, 223, 280, 274, {0.1f, 0.1f, 0.12f, 0.92f});
        UIRenderer::DrawQuadOutline(984, 223, 280, 274, {0.5f, 0.5f, 0.55f, 0.7f}, 1.5f);
        Font::RenderText(996, 235, "STAT BOARD", 19.8f, kWhite);
        const char* names[] = {"You", "Builder_42", "PixelArtist", "ProGamer99"};
        const char* levels[] = {"Lvl 12", "Lvl 5", "Lvl 21", "Lvl 8"};
        const glm::vec3 colors[] = {{0.2f, 0.5f, 1.0f}, {0.9f, 0.3f, 0.4f}, {0.3f, 0.9f, 0.5f}, {0.9f, 0.8f, 0.2f}};
        for (int i = 0; i < 4; ++i) {
            const float ry = 261.0f + 56.0f * i;
            UIRenderer::DrawQuad(996, ry + 4, 36, 36, glm::vec4(colors[i], 1));
            Font::RenderText(1040, ry + 4, names[i], 18, kWhite);
            Font::RenderText(1040, ry + 22, levels[i], 15.3f, kWhite);
        }
    });
    ExpectSameBatch(actual, expected);

    ui_.playerCards.clear();
    Drawn(1280, 720, [&] { ui_.DrawStats(); });
    // With no cards just the 50 remain, and the centring moves the top to (720 - 50) / 2 = 335.
    EXPECT_EQ(RectsOfColor({0.1f, 0.1f, 0.12f, 0.92f}), (std::vector<Rect>{{984, 335, 280, 50}}));
}

TEST_F(UISystemTest, GamesPanelRowsAndLoadedMark) {
    auto first = std::make_shared<FakeModule>("baseplate", "Baseplate", "a plate");
    auto second = std::make_shared<FakeModule>("arena", "Arena", "an arena");
    ui_.games = {first, second};
    ui_.loadedGameId = "baseplate";
    const auto actual = Drawn(1280, 720, [&] { ui_.DrawGamesPanel(); });
    const auto expected = Drawn(1280, 720, [&] {
        UIRenderer::DrawQuad(0, 0, 1280, 720, {0, 0, 0, 0.55f});
        UIRenderer::DrawQuad(380, 180, 520, 360, {0.1f, 0.1f, 0.12f, 0.97f});
        UIRenderer::DrawQuadOutline(380, 180, 520, 360, {0.5f, 0.5f, 0.55f, 1}, 2);
        Font::RenderText(400, 200, "GAMES", 22, kWhite);
        Font::RenderText(400, 230, "Click a game to load it.", 12, kGrey);
        // Row 0, the loaded one.
        UIRenderer::DrawQuad(400, 270, 480, 80, {0.18f, 0.18f, 0.22f, 1});
        UIRenderer::DrawQuadOutline(400, 270, 480, 80, {0.3f, 0.8f, 0.4f, 1}, 2);
        UIRenderer::DrawQuad(410, 280, 60, 60, {0.3f, 0.5f, 0.8f, 1});
        Font::RenderText(484, 286, "Baseplate", 18, kWhite);
        Font::RenderText(484, 312, "a plate", 11, kGrey);
        Font::RenderText(810, 300, "LOADED", 12, {0.3f, 0.9f, 0.4f, 1});
        // Row 1, 8 pixels below.
        UIRenderer::DrawQuad(400, 358, 480, 80, {0.18f, 0.18f, 0.22f, 1});
        UIRenderer::DrawQuadOutline(400, 358, 480, 80, {0.4f, 0.4f, 0.45f, 0.6f}, 1);
        UIRenderer::DrawQuad(410, 368, 60, 60, {0.3f, 0.5f, 0.8f, 1});
        Font::RenderText(484, 374, "Arena", 18, kWhite);
        Font::RenderText(484, 400, "an arena", 11, kGrey);
        Font::RenderText(810, 388, "PLAY", 12, {0.8f, 0.8f, 0.9f, 1});
    });
    ExpectSameBatch(actual, expected);

    // At 1.5 the panel and its rows scale, the offsets inside a row do not.
    ui_.Resize(1920, 1080);
    Drawn(1920, 1080, [&] { ui_.DrawGamesPanel(); });
    // 520 * 1.5 = 780 and 360 * 1.5 = 540, centred at (1920 - 780) / 2 = 570 and 270. The rows
    // start 30 in and 135 down, and the gap between them is 8 * 1.5 = 12, so the second begins at
    // 405 + 120 + 12 = 537.
    EXPECT_EQ(RectsOfColor({0.1f, 0.1f, 0.12f, 0.97f}), (std::vector<Rect>{{570, 270, 780, 540}}));
    EXPECT_EQ(RectsOfColor({0.18f, 0.18f, 0.22f, 1}),
              (std::vector<Rect>{{600, 405, 720, 120}, {600, 537, 720, 120}}));
    // The picture keeps its inset of 10 from the row. Its width scales to 90, but its height is
    // the row's less both insets, 120 - 20 = 100, so it is no longer square.
    EXPECT_EQ(RectsOfColor({0.3f, 0.5f, 0.8f, 1}), (std::vector<Rect>{{610, 415, 90, 100}, {610, 547, 90, 100}}));
}

TEST_F(UISystemTest, GamesPanelClicks) {
    auto first = std::make_shared<FakeModule>("baseplate", "Baseplate", "a plate");
    auto third = std::make_shared<FakeModule>("third", "Third", "after a gap");
    // The null entry draws nothing but keeps its place, so the third module's row starts at 270 +
    // 2 * 88 = 446.
    ui_.games = {first, nullptr, third};
    ui_.loadedGameId = "baseplate";
    std::vector<std::string> selected;
    ui_.onSelectGame = [&](const std::string& id) {
        selected.push_back(id);
        // The game's loader replaces the list while the panel is still drawing.
        ui_.games = {std::make_shared<FakeModule>("other", "Other", "")};
        ui_.loadedGameId = id;
    };
    const auto reopen = [&] {
        ui_.games = {first, nullptr, third};
        ui_.activePanel = 4;
    };

    // Misses leave the panel open and call nothing: the title, the gap
    // between rows, the null entry's place, beside the rows.
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {450, 200}, {600, 354}, {600, 400}, {399.5, 300}, {880.5, 300}, {600, 534.5}}) {
        reopen();
        Click(x, y);
        EXPECT_EQ(ui_.activePanel, 4) << x << "," << y;
    }
    EXPECT_TRUE(selected.empty());

    // Row edges count; the loaded row calls all the same.
    const struct {
        double x, y;
        const char* id;
    } hits[] = {{400, 270, "baseplate"}, {880, 350, "baseplate"}, {640, 446, "third"}, {640, 526, "third"}};
    for (const auto& hit : hits) {
        // Needed before each click, because a hit closes the panel and the handler leaves a
        // different list behind.
        reopen();
        selected.clear();
        Click(hit.x, hit.y);
        EXPECT_EQ(ui_.activePanel, 0);
        // Exactly one call, although Click runs two frames and the list changed in between.
        ASSERT_EQ(selected.size(), 1u);
        EXPECT_EQ(selected[0], hit.id);
    }

    // No handler: the panel still closes.
    ui_.onSelectGame = nullptr;
    reopen();
    Click(640, 300);
    EXPECT_EQ(ui_.activePanel, 0);

    // No modules: nothing to click.
    ui_.games.clear();
    ui_.activePanel = 4;
    Click(640, 300);
    EXPECT_EQ(ui_.activePanel, 4);
}

TEST_F(UISystemTest, FrameRateLineOnlyWithoutPanel) {
    // Render into a 1280 x 720 target and look at the line's corner.
    GLuint fbo = 0, color = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1280, 720);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 1280, 720);

    auto litInCorner = [&] {
        // Clearing on each call matters: the line drawn by the first call would otherwise still be
        // lit in the second, which expects none.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        Frame();
        // Window rows 680 to 700, columns 8 to 80 (GL rows from the bottom).
        std::vector<unsigned char> px(72 * 20 * 4);
        // GL counts rows from the bottom, so window row 700 becomes 720 - 700 = 20, and the 20
        // rows read upwards from there end at window row 680.
        glReadPixels(8, 720 - 700, 72, 20, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int lit = 0;
        // Counts pixels by their red channel, which is enough to tell light text from the black
        // background.
        for (std::size_t i = 0; i < px.size(); i += 4) lit += px[i] > 128 ? 1 : 0;
        return lit;
    };
    MoveTo(-50, -50);
    EXPECT_GT(litInCorner(), 40);
    // The stat board stands at the right edge, clear of the corner being read, so lit pixels there
    // could come only from the frame rate line. The chat panel would not do, as its input text
    // lies in these rows.
    ui_.activePanel = 3;
    EXPECT_EQ(litInCorner(), 0);

    // The render state the interface leaves for the next 3D frame.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &color);
    glDeleteFramebuffers(1, &fbo);
}
