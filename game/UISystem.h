#pragma once

#include <glm/glm.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Engine {
class Input;
}

namespace Game {

class GameModule;

// One player as the main menu and the stat board show it.
struct PlayerCard {
    std::string name;
    glm::vec3 color{0.0f};
    int level = 0;
};

// The game's 2D interface, rebuilt from these members every frame: the top
// bar, the four corner buttons and at most one open panel. Clicks are
// answered while drawing. The game reads and writes some members directly.
class UISystem {
public:
    UISystem();

    void Init(Engine::Input* input, int width, int height);
    void Resize(int width, int height);
    void Shutdown();

    bool IsAnyPanelOpen() const;
    bool WantsCursorReleased() const;

    void Update();
    void Render();

    bool PointInRect(double px, double py, float x, float y, float w, float h) const;
    void DrawTopBar();
    void DrawCornerButtons();
    bool Button(float centerX, float centerY, float radius);
    void DrawText(float x, float baselineY, const char* text, float size);
    void DrawTextScaled(float x, float baselineY, const char* text, float size, const glm::vec4& color);
    float ScaleFont(float size) const;

    void DrawMainMenu();
    void DrawChat();
    void DrawStats();
    void DrawGamesPanel();

    Engine::Input* input = nullptr;
    int width = 1280;
    int height = 720;
    float scale = 1.0f;
    int activePanel = 0;  // 0 none, 1 main menu, 2 chat, 3 stat board, 4 games
    bool tabWasDown = false;
    bool respawnRequested = false;
    float volumeSetting = 0.8f;
    float brightnessSetting = 1.0f;
    std::vector<PlayerCard> playerCards;
    std::vector<std::string> chatLines;
    std::string chatInput;
    bool chatFocused = false;
    std::string statusText;
    std::vector<std::shared_ptr<GameModule>> games;
    std::string loadedGameId;
    std::function<void(const std::string&)> onSelectGame;
};

}  // namespace Game
