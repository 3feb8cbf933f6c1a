/*
 * Draws the in-window interface and reacts to the pointer in the same pass: Render paints the top
 * bar, the corner buttons and the open panel, and the drawing code itself tests the cursor against
 * what it has just drawn. Update handles the keys apart from that. Both meet in `activePanel`, a
 * single number, so at most one panel is open at a time. Sizes follow `scale`, which Init and
 * Resize derive from the window, so Init has to run before the first Render. Choices leave through
 * state the owner can read, such as `respawnRequested`, or through the `onSelectGame` callback.
 */
#include "game/UISystem.h"

#include "engine/Font.h"
#include "engine/Input.h"
#include "engine/UIRenderer.h"
#include "game/GameModule.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>

namespace Game {

namespace {

constexpr int kKeyTab = 258;
constexpr int kKeyEscape = 256;
constexpr int kLeftButton = 0;

// Values of `activePanel`. A new panel needs a number here and a case in Render's switch;
// kPanelNone has no case and falls to the default, which draws nothing.
constexpr int kPanelNone = 0;
constexpr int kPanelMainMenu = 1;
constexpr int kPanelChat = 2;
constexpr int kPanelStats = 3;
constexpr int kPanelGames = 4;

const glm::vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const glm::vec4 kGrey{0.7f, 0.7f, 0.7f, 1.0f};

// Text sizes of the panels: a base of 18 times a factor, in single precision.
constexpr float kSizeTitle = 18.0f * 1.2f;
constexpr float kSizeHeading = 18.0f * 1.1f;
constexpr float kSizeSmall = 18.0f * 0.9f;
constexpr float kSizeLevel = 18.0f * 0.85f;

// The smaller of the two ratios to a 1280 x 720 window, so scaled content fits in both directions.
// 1920 x 1080 gives 1.5; 1280 x 1080 gives min(1.5, 1.0) = 1.
float ComputeScale(int width, int height) {
    return std::min(static_cast<float>(height) / 720.0f, static_cast<float>(width) / 1280.0f);
}

// `size` is passed on as it is, so callers multiply by the scale first.
void Text(float x, float y, const char* text, float size, const glm::vec4& color) {
    Engine::Font::RenderText(x, y, text, size, color);
}

}  // namespace

UISystem::UISystem() {
    playerCards = {
        {"You", {0.2f, 0.5f, 1.0f}, 12},
        {"Builder_42", {0.9f, 0.3f, 0.4f}, 5},
        {"PixelArtist", {0.3f, 0.9f, 0.5f}, 21},
        {"ProGamer99", {0.9f, 0.8f, 0.2f}, 8},
    };
    // Kept oldest first; DrawChat walks the list from its end.
    chatLines = {"[Server] Welcome to the game!", "[Builder_42] nice baseplate", "[PixelArtist] hey everyone"};
}

// The input state is stored, not owned, and has to outlive its use here. Null is allowed: the
// interface is still drawn, but keys and clicks have no effect.
void UISystem::Init(Engine::Input* inputState, int w, int h) {
    input = inputState;
    width = w;
    height = h;
    scale = ComputeScale(w, h);
    Engine::UIRenderer::Init();
    // Without a typeface the texts fall back to the bitmap font; the console
    // hears of it once, however often the interface is set up again.
    if (!Engine::Font::Init(L"Segoe UI", 64)) {
        static std::atomic<bool> told{false};
        // exchange returns the previous value, so a single caller sees false, even with several
        // UISystem objects, which share this static flag.
        if (!told.exchange(true))
            std::cerr << "No typeface found: the interface uses the built-in bitmap font\n" << std::flush;
    }
}

// Nothing else needs refreshing, because the drawing methods work out their positions from these
// three values every frame.
void UISystem::Resize(int w, int h) {
    width = w;
    height = h;
    scale = ComputeScale(w, h);
}

// Takes things down in the reverse of Init's order.
void UISystem::Shutdown() {
    Engine::Font::Shutdown();
    Engine::UIRenderer::Shutdown();
}

bool UISystem::IsAnyPanelOpen() const { return activePanel != kPanelNone; }

// The same condition as IsAnyPanelOpen: every panel, chat and stats included, asks for a free
// cursor, while the corner buttons alone do not.
bool UISystem::WantsCursorReleased() const { return activePanel != kPanelNone; }

void UISystem::Update() {
    if (!input) return;
    const bool down = input->IsKeyDown(kKeyTab);
    // Acts on the change from up to down, so holding Tab for ten frames toggles once. With another
    // panel open, Tab switches straight to the stats.
    if (down && !tabWasDown) activePanel = activePanel == kPanelStats ? kPanelNone : kPanelStats;
    tabWasDown = down;
    // Runs after the Tab step, so when both keys arrive in one frame Escape wins and no panel
    // stays open.
    if (input->IsKeyPressed(kKeyEscape) && activePanel != kPanelNone) activePanel = kPanelNone;
}

void UISystem::Render() {
    Engine::UIRenderer::BeginFrame(width, height);
    DrawTopBar();
    // Comes before the switch because a click here changes `activePanel`; the newly chosen panel
    // then appears in this same frame.
    DrawCornerButtons();
    switch (activePanel) {
        case kPanelMainMenu: DrawMainMenu(); break;
        case kPanelChat: DrawChat(); break;
        case kPanelStats: DrawStats(); break;
        case kPanelGames: DrawGamesPanel(); break;
        default: break;
    }
    if (activePanel == kPanelNone) {
        char fps[32];
        std::snprintf(fps, sizeof fps, "FPS: %.0f", 60.0);
        Text(10.0f, static_cast<float>(height) - 24.0f, fps, 14.0f * scale, kWhite);
    }
    Engine::UIRenderer::EndFrame();
}

// All four edges count as inside.
bool UISystem::PointInRect(double px, double py, float x, float y, float w, float h) const {
    return px >= x && px <= x + w && py >= y && py <= y + h;
}

void UISystem::DrawTopBar() {
    const float s = scale;
    const float W = static_cast<float>(width);
    Engine::UIRenderer::DrawQuad(0.0f, 0.0f, W, 28.0f * s, {0.1f, 0.1f, 0.12f, 0.85f});
    Engine::UIRenderer::DrawQuad(0.0f, 28.0f * s, W, 1.0f, {0.4f, 0.4f, 0.45f, 0.6f});
    // Baseline low enough that capitals sit inside the 28-pixel bar; a baseline at
    // 7 would cut the top of the status line off at the window edge.
    if (!statusText.empty()) Text(12.0f * s, 19.0f * s, statusText.c_str(), 14.0f * s, {0.9f, 0.9f, 0.9f, 1.0f});
}

// Draws the button and returns whether it was clicked in this frame, so it must be called once per
// frame for each visible button. Without input it is drawn but never reports a click.
bool UISystem::Button(float centerX, float centerY, float radius) {
    Engine::UIRenderer::DrawCircle(centerX, centerY, radius, {0.1f, 0.1f, 0.13f, 0.95f});
    Engine::UIRenderer::DrawCircle(centerX, centerY, 0.85f * radius, {0.2f, 0.2f, 0.25f, 0.95f});
    Engine::UIRenderer::DrawCircle(centerX, centerY, radius, {0.6f, 0.6f, 0.65f, 0.6f});
    if (!input) return false;
    double mx = 0.0, my = 0.0;
    input->GetCursorPosition(mx, my);
    const float left = centerX - radius;
    const float right = centerX + radius;
    const float top = centerY - radius;
    const float bottom = centerY + radius;
    // The bounding square counts, not the circle.
    if (mx < left || mx > right || my < top || my > bottom) return false;
    // The hover highlight, a faint white disc laid over the finished button.
    Engine::UIRenderer::DrawCircle(centerX, centerY, radius, {1.0f, 1.0f, 1.0f, 0.15f});
    return input->IsMouseButtonPressed(kLeftButton);
}

void UISystem::DrawCornerButtons() {
    const float s = scale;
    const float W = static_cast<float>(width);
    const float H = static_cast<float>(height);
    const float r = 22.0f * s;
    const float m = 16.0f * s;
    const float y = H - m - r;
    // Distance between neighbouring centres: two radii plus a gap of 16 scaled pixels. At scale 1
    // it is 2 * (8 + 22) = 60, so in a 1280 x 720 window the centres lie at x = 1242, 1182, 1122
    // and 1062, all at y = 682.
    const float step = 2.0f * (8.0f * s + r);

    struct Corner {
        const char* label;
        int panel;
    };
    // Listed from right to left: the first entry sits in the window's corner.
    static constexpr Corner corners[4] = {
        {"W", kPanelMainMenu}, {"C", kPanelChat}, {"S", kPanelStats}, {"G", kPanelGames}};

    float x = W - m - r;
    for (const Corner& corner : corners) {
        if (Button(x, y, r)) {
            // A button closes its own panel when that is open and otherwise replaces whichever
            // panel is showing.
            activePanel = activePanel == corner.panel ? kPanelNone : corner.panel;
            if (corner.panel == kPanelChat) chatFocused = activePanel == kPanelChat;
        }
        Engine::UIRenderer::DrawText(x - 4.0f * s, y - 6.0f * s, corner.label, 16.0f * s, kWhite);
        x -= step;
    }
}

// `size` is a factor on the base of 18, unlike in DrawTextScaled, which takes the unscaled size
// itself. At scale 1.5, a factor of 1.2 gives 18 * 1.2 * 1.5 = 32.4.
void UISystem::DrawText(float x, float baselineY, const char* text, float size) {
    Text(x, baselineY, text, 18.0f * size * scale, kWhite);
}

void UISystem::DrawTextScaled(float x, float baselineY, const char* text, float size, const glm::vec4& color) {
    Text(x, baselineY, text, size * scale, color);
}

float UISystem::ScaleFont(float size) const { return size * scale; }

// The boxes are laid out in plain pixels and only the text sizes follow the scale, so the hit
// tests at the end use the same unscaled numbers and must change together with the boxes. Input is
// read after drawing, so a moved slider shows its new length in the next frame.
void UISystem::DrawMainMenu() {
    using Engine::UIRenderer;
    const float s = scale;
    const float W = static_cast<float>(width);
    const float H = static_cast<float>(height);
    const float px = (W - 480.0f) * 0.5f;
    const float py = (H - 540.0f) * 0.5f;
    const float by = py + 540.0f - 80.0f;

    UIRenderer::DrawQuad(0.0f, 0.0f, W, H, {0.0f, 0.0f, 0.0f, 0.55f});
    UIRenderer::DrawQuad(px, py, 480.0f, 540.0f, {0.1f, 0.1f, 0.12f, 0.97f});
    UIRenderer::DrawQuadOutline(px, py, 480.0f, 540.0f, {0.5f, 0.5f, 0.55f, 1.0f}, 2.0f);
    Text(px + 24.0f, py + 24.0f, "MAIN MENU", kSizeTitle * s, kWhite);

    Text(px + 24.0f, py + 90.0f, "Volume:", 18.0f * s, kWhite);
    UIRenderer::DrawQuad(px + 130.0f, py + 92.0f, 320.0f, 8.0f, {0.2f, 0.2f, 0.25f, 1.0f});
    UIRenderer::DrawQuad(px + 130.0f, py + 92.0f, 320.0f * volumeSetting, 8.0f, {0.3f, 0.7f, 0.4f, 1.0f});
    Text(px + 24.0f, py + 130.0f, "Brightness:", 18.0f * s, kWhite);
    UIRenderer::DrawQuad(px + 130.0f, py + 132.0f, 320.0f, 8.0f, {0.2f, 0.2f, 0.25f, 1.0f});
    // Maps the brightness range 0.2 to 1.5, a span of 1.3, onto the 320-pixel track: a setting of
    // 1.0 fills 0.8 / 1.3 * 320, about 197 pixels.
    UIRenderer::DrawQuad(px + 130.0f, py + 132.0f, (brightnessSetting - 0.2f) / 1.3f * 320.0f, 8.0f,
                         {0.9f, 0.8f, 0.3f, 1.0f});

    char players[48];
    std::snprintf(players, sizeof players, "Players: %d", static_cast<int>(playerCards.size()));
    Text(px + 24.0f, py + 170.0f, players, 18.0f * s, kWhite);

    for (std::size_t i = 0; i < playerCards.size(); ++i) {
        const PlayerCard& card = playerCards[i];
        // Columns are 108 apart, a 100-pixel card plus a gap of 8; the fourth ends at px + 448,
        // inside the 480-pixel panel.
        const float cx = px + 24.0f + static_cast<float>(i % 4) * 108.0f;
        const float cy = py + 200.0f;
        UIRenderer::DrawQuad(cx, cy, 100.0f, 100.0f, {0.18f, 0.18f, 0.22f, 1.0f});
        UIRenderer::DrawQuad(cx + 8.0f, cy + 8.0f, 84.0f, 50.0f, glm::vec4(card.color, 1.0f));
        Text(cx + 8.0f, cy + 64.0f, card.name.c_str(), kSizeSmall * s, kWhite);
    }

    UIRenderer::DrawQuad(px + 20.0f, by, 140.0f, 44.0f, {0.6f, 0.2f, 0.2f, 1.0f});
    Text(px + 36.0f, by + 16.0f, "LEAVE", 18.0f * s, kWhite);
    UIRenderer::DrawQuad(px + 170.0f, by, 140.0f, 44.0f, {0.2f, 0.5f, 0.8f, 1.0f});
    Text(px + 178.0f, by + 16.0f, "RESPAWN", kSizeSmall * s, kWhite);
    UIRenderer::DrawQuad(px + 320.0f, by, 140.0f, 44.0f, {0.2f, 0.7f, 0.3f, 1.0f});
    Text(px + 340.0f, by + 16.0f, "CALL", 18.0f * s, kWhite);

    if (!input) return;
    double mx = 0.0, my = 0.0;
    input->GetCursorPosition(mx, my);
    const float tx = px + 130.0f;
    // Tests for the button being held, not newly pressed, so the sliders can be dragged. Once the
    // cursor leaves the track, the last value stays.
    if (input->IsMouseButtonDown(kLeftButton) && mx >= tx && mx <= tx + 320.0f) {
        const auto t = static_cast<float>((mx - static_cast<double>(tx)) / 320.0);
        // The bars are 8 pixels high, but a band of 20 starting 6 above each one reacts. The
        // bands, 86 to 106 and 126 to 146 below the panel's top, do not overlap.
        const float volumeTop = py + 92.0f - 6.0f;
        const float brightnessTop = py + 132.0f - 6.0f;
        if (my >= volumeTop && my <= volumeTop + 20.0f) volumeSetting = std::clamp(t, 0.0f, 1.0f);
        // The inverse of the mapping used to draw the bar: the middle of the track, t = 0.5, gives
        // 0.85.
        if (my >= brightnessTop && my <= brightnessTop + 20.0f)
            brightnessSetting = std::clamp(t * 1.3f + 0.2f, 0.2f, 1.5f);
    }
    // The rectangle of the RESPAWN button drawn above. A press just raises the flag and leaves the
    // menu open.
    if (input->IsMouseButtonPressed(kLeftButton) && mx >= px + 170.0f && mx <= px + 310.0f && my >= by &&
        my <= by + 44.0f)
        respawnRequested = true;
}

void UISystem::DrawChat() {
    using Engine::UIRenderer;
    const float s = scale;
    const float H = static_cast<float>(height);
    const float py = H - 320.0f - 16.0f;
    const float by = py + 320.0f - 30.0f;

    UIRenderer::DrawQuad(16.0f, py, 420.0f, 320.0f, {0.1f, 0.1f, 0.12f, 0.92f});
    UIRenderer::DrawQuadOutline(16.0f, py, 420.0f, 320.0f, {0.5f, 0.5f, 0.55f, 0.7f}, 1.5f);
    Text(28.0f, py + 10.0f, "CHAT", kSizeHeading * s, kWhite);
    // Newest line first.
    for (std::size_t k = 0; k < chatLines.size(); ++k) {
        // With three lines, k = 0 reads index 2 and k = 2 reads index 0. An empty list never
        // enters the loop, so the unsigned subtraction cannot wrap.
        const std::string& line = chatLines[chatLines.size() - 1 - k];
        Text(28.0f, py + 36.0f + 16.0f * static_cast<float>(k), line.c_str(), kSizeSmall * s, kWhite);
    }
    UIRenderer::DrawQuad(28.0f, by, 396.0f, 20.0f, {0.05f, 0.05f, 0.07f, 1.0f});
    Text(32.0f, by + 4.0f, "Type a message...", kSizeSmall * s, kWhite);
}

void UISystem::DrawStats() {
    using Engine::UIRenderer;
    const float s = scale;
    const float W = static_cast<float>(width);
    const float H = static_cast<float>(height);
    // The height grows with the list: 56 per row, 38 above the first row and 12 below the last.
    // Four cards give 274.
    const float ph = 56.0f * static_cast<float>(playerCards.size()) + 50.0f;
    const float px = W - 280.0f - 16.0f;
    const float py = (H - ph) * 0.5f;

    UIRenderer::DrawQuad(px, py, 280.0f, ph, {0.1f, 0.1f, 0.12f, 0.92f});
    UIRenderer::DrawQuadOutline(px, py, 280.0f, ph, {0.5f, 0.5f, 0.55f, 0.7f}, 1.5f);
    Text(px + 12.0f, py + 12.0f, "STAT BOARD", kSizeHeading * s, kWhite);
    for (std::size_t i = 0; i < playerCards.size(); ++i) {
        const PlayerCard& card = playerCards[i];
        const float ry = py + 38.0f + 56.0f * static_cast<float>(i);
        UIRenderer::DrawQuad(px + 12.0f, ry + 4.0f, 36.0f, 36.0f, glm::vec4(card.color, 1.0f));
        Text(px + 56.0f, ry + 4.0f, card.name.c_str(), 18.0f * s, kWhite);
        char level[32];
        std::snprintf(level, sizeof level, "Lvl %d", card.level);
        Text(px + 56.0f, ry + 22.0f, level, kSizeLevel * s, kWhite);
    }
}

void UISystem::DrawGamesPanel() {
    using Engine::UIRenderer;
    const float s = scale;
    const float W = static_cast<float>(width);
    const float H = static_cast<float>(height);
    const float pw = 520.0f * s;
    const float ph = 360.0f * s;
    const float px = (W - pw) * 0.5f;
    const float py = (H - ph) * 0.5f;

    UIRenderer::DrawQuad(0.0f, 0.0f, W, H, {0.0f, 0.0f, 0.0f, 0.55f});
    UIRenderer::DrawQuad(px, py, pw, ph, {0.1f, 0.1f, 0.12f, 0.97f});
    UIRenderer::DrawQuadOutline(px, py, pw, ph, {0.5f, 0.5f, 0.55f, 1.0f}, 2.0f);
    Text(px + 20.0f, py + 20.0f, "GAMES", 22.0f * s, kWhite);
    Text(px + 20.0f, py + 50.0f, "Click a game to load it.", 12.0f * s, kGrey);

    const float rowX = px + 20.0f * s;
    const float rowW = pw - 40.0f * s;
    const float rowH = 80.0f * s;
    // Shared by the drawing loop and the click loop, so the clickable area matches the visible
    // row. At scale 1 the rows start 90, 178 and 266 below the panel's top.
    auto rowTop = [&](std::size_t i) { return py + 90.0f * s + static_cast<float>(i) * (8.0f * s + 80.0f * s); };

    for (std::size_t i = 0; i < games.size(); ++i) {
        const GameModule* module = games[i].get();
        // A null entry still uses up its index and leaves a blank row; the click loop skips it in
        // the same way.
        if (!module) continue;
        const float ry = rowTop(i);
        const bool loaded = module->GetId() == loadedGameId;
        UIRenderer::DrawQuad(rowX, ry, rowW, rowH, {0.18f, 0.18f, 0.22f, 1.0f});
        if (loaded)
            UIRenderer::DrawQuadOutline(rowX, ry, rowW, rowH, {0.3f, 0.8f, 0.4f, 1.0f}, 2.0f);
        else
            UIRenderer::DrawQuadOutline(rowX, ry, rowW, rowH, {0.4f, 0.4f, 0.45f, 0.6f}, 1.0f);
        UIRenderer::DrawQuad(rowX + 10.0f, ry + 10.0f, 60.0f * s, rowH - 20.0f, {0.3f, 0.5f, 0.8f, 1.0f});
        Text(rowX + 84.0f, ry + 16.0f, module->GetDisplayName().c_str(), 18.0f * s, kWhite);
        Text(rowX + 84.0f, ry + 42.0f, module->GetDescription().c_str(), 11.0f * s, kGrey);
        if (loaded)
            Text(rowX + rowW - 70.0f, ry + 30.0f, "LOADED", 12.0f * s, {0.3f, 0.9f, 0.4f, 1.0f});
        else
            Text(rowX + rowW - 70.0f, ry + 30.0f, "PLAY", 12.0f * s, {0.8f, 0.8f, 0.9f, 1.0f});
    }

    if (!input || !input->IsMouseButtonPressed(kLeftButton)) return;
    double mx = 0.0, my = 0.0;
    input->GetCursorPosition(mx, my);
    for (std::size_t i = 0; i < games.size(); ++i) {
        if (!games[i]) continue;
        const float ry = rowTop(i);
        if (mx >= rowX && mx <= rowX + rowW && my >= ry && my <= ry + rowH) {
            // The handler may replace `games`; keep the module and its id alive.
            const std::shared_ptr<GameModule> chosen = games[i];
            const std::string id = chosen->GetId();
            if (onSelectGame) onSelectGame(id);
            // Closes the panel even when no handler is set, and after the handler, so a panel the
            // handler opens would be closed too. The return must follow, since `games` may have
            // changed under the loop.
            activePanel = kPanelNone;
            return;
        }
    }
}

}  // namespace Game
