#pragma once

#include "engine/Application.h"
#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/Shader.h"
#include "engine/World.h"
#include "game/GameInstance.h"
#include "game/GameModule.h"
#include "game/PlayerController.h"
#include "game/UISystem.h"
#include "game/network/NetworkClient.h"

#include <glm/glm.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

    void SetupScene();
    void LoadGame(const std::string& id);
    Engine::Entity* GetOrCreateRemoteEntity(const std::string& id);

    // The window's input callbacks; they forward to `input`.
    void OnKeyEvent(int key, int action, int mods);
    void OnCursorPosEvent(double x, double y);
    void OnMouseButtonEvent(int button, int action, int mods);
    // The games panel's choice: loads the module and marks it as loaded.
    void OnGameSelected(const std::string& id);

protected:
    // Puts the player back at the spawn it was created with; the yaw stays.
    void RespawnPlayer();
    void UpdateInterface(Engine::Window* window);
    void UpdateMouseLook(Engine::Window* window);
    void UpdateRemotePlayers();
    // Brings remoteEntities and remoteOrder in line with the whole table, or
    // with what changed in it since the last frame.
    void RebuildRemoteEntities();
    void ReplayRemoteChanges();
    // The map entry of the id's avatar, made when missing.
    std::pair<const std::string, Engine::Entity*>& RemoteAvatar(const std::string& id);
    void DrawScene(Engine::Window* window);
    std::string ComposeStatusLine();
    // The same line written into `line`, reusing its storage.
    void ComposeStatusLine(std::string& line);

    // The avatar of one entry of the remote table, dead entries included.
    struct RemoteSlot {
        const std::string* id = nullptr;  // the avatar's key in remoteEntities; null once the entry died
        Engine::Entity* entity = nullptr;
        // The first entry of its id in the table: only that one moves the avatar.
        bool first = true;
    };

    std::unique_ptr<Engine::World> world;
    std::unique_ptr<Engine::Input> input;
    std::unique_ptr<Engine::Camera> camera;
    std::unique_ptr<PlayerController> player;
    std::unique_ptr<Engine::Shader> shader;
    std::unique_ptr<UISystem> ui;
    std::unique_ptr<GameInstance> gameInstance;
    std::unique_ptr<NetworkClient> network;
    unsigned int gridTexture = 0;
    std::string currentGameId = "baseplate";
    std::shared_ptr<GameModule> currentModule;
    std::unordered_map<std::string, Engine::Entity*> remoteEntities;
    // What the frame took of the remote table, and the avatar of each of its
    // entries as of that take; both keep their storage between frames.
    RemoteChanges remoteChanges;
    std::vector<RemoteSlot> remoteOrder;
    // remoteEntities.size() after the last take, and whether the next one must
    // be whole.
    std::size_t remoteOrderEntries = 0;
    bool remoteRebuild = true;
    // The client's status text as of this frame, kept between frames.
    std::string networkStatus;
    glm::vec3 playerColor{0.2f, 0.5f, 1.0f};
    std::string playerName = "Player";
    bool cursorCaptured = false;
    int lastWidth = 0;
    int lastHeight = 0;
    // The drawable size the viewport was last set to.
    int viewportWidth = 0;
    int viewportHeight = 0;
    double lastMouseX = 0.0;
    double lastMouseY = 0.0;
    bool firstMouse = true;
};

}  // namespace Game
