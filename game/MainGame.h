#pragma once

#include "engine/Application.h"
#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/Shader.h"

#include <glm/glm.hpp>

#include <memory>
#include <string>

namespace Game {

// The game application: owns every engine and game object through its
// members, which go in reverse order of declaration, before the window.
class MainGame : public Engine::Application {
public:
    MainGame();
    ~MainGame() override;

    void OnStart() override;
    void OnUpdate(float dt) override;
    void OnShutdown() override;

private:
    // Still to come, in this order: world (Engine::World) before input;
    // player (PlayerController) after camera; ui (UISystem), gameInstance
    // (GameInstance) and network (NetworkClient) after shader;
    // currentModule (shared GameModule) and remoteEntities (remote id ->
    // Engine::Entity*) after currentGameId.
    std::unique_ptr<Engine::Input> input;
    std::unique_ptr<Engine::Camera> camera;
    std::unique_ptr<Engine::Shader> shader;
    unsigned int gridTexture = 0;
    std::string currentGameId = "baseplate";
    glm::vec3 playerColor{0.2f, 0.5f, 1.0f};
    std::string playerName = "Player";
    bool cursorCaptured = false;
    int lastWidth = 0;
    int lastHeight = 0;
    double lastMouseX = 0.0;
    double lastMouseY = 0.0;
    bool firstMouse = true;
};

}  // namespace Game
