/*
 * Drives a multiplayer scene through the engine's start, per-frame update and shutdown hooks.
 * Start-up builds the services, starts the relay connection, registers the built-in module, loads
 * it and then creates the player, in that order, because later steps use what earlier ones made.
 * Each frame moves the player, camera and world, merges the network's changes to remote players
 * and draws the scene with the interface after it. The world owns the remote avatars; the id map
 * and the ordered slot list only borrow them, so whatever removes an avatar must drop its entries
 * there too.
 */
#include "game/MainGame.h"

#include "engine/Mesh.h"
#include "engine/PhysicsSystem.h"
#include "engine/RenderCommand.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"
#include "engine/Window.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>

namespace Game {

namespace {

constexpr float kMaxFrameTime = 0.1f;
constexpr int kRightMouseButton = 1;
constexpr int kKeyEscape = 256;
constexpr int kActionPress = 1;
constexpr int kCursorNormal = 0x00034001;    // GLFW_CURSOR_NORMAL
constexpr int kCursorDisabled = 0x00034003;  // GLFW_CURSOR_DISABLED
constexpr float kDefaultAspect = 1.7777778f;
const glm::vec3 kDefaultSpawn(0.0f, 2.1666667f, 0.0f);
// Scales a unit box to the player's body, so it has to match the PlayerDesc in OnStart: 0.8 is
// twice the radius of 0.4, and 2.3333335 is the height.
const glm::vec3 kAvatarScale(0.8f, 2.3333335f, 0.8f);
const glm::vec3 kLightDir(0.5f, -1.0f, 0.3f);
const glm::vec3 kRemoteColor(1.0f, 0.5f, 0.5f);
const char* const kDefaultRelay = "127.0.0.1:7777";

}  // namespace

MainGame::MainGame() : Engine::Application("Tolvane Engine", 1280, 720) {}

MainGame::~MainGame() = default;

void MainGame::OnStart() {
    try {
        world = std::make_unique<Engine::World>();
        input = std::make_unique<Engine::Input>();
        camera = std::make_unique<Engine::Camera>();
        ui = std::make_unique<UISystem>();
        gameInstance = std::make_unique<GameInstance>();
        gameInstance->Init();
        // Needs a current GL context, as do the shader and grid texture made from here on.
        const std::string vertexPath = Engine::Renderer::ResolvePath("Shaders/default.vert");
        const std::string fragmentPath = Engine::Renderer::ResolvePath("Shaders/default.frag");
        shader = std::make_unique<Engine::Shader>(vertexPath, fragmentPath);
        gridTexture = Engine::Texture::CreateGridTexture(512, 32, glm::vec3(0.55f, 0.55f, 0.58f),
                                                         glm::vec3(0.2f, 0.2f, 0.22f), 1);
    } catch (const std::exception& e) {
        std::cerr << "OnStart init failed: " << e.what() << std::endl;
        // Logged for the console, then passed on, so start-up ends here instead of going on with
        // half of the services missing.
        throw;
    }

    std::string endpoint = kDefaultRelay;
    const char* relay = std::getenv("TOLVANE_RELAY");
    // An empty variable counts as unset, so the default relay is used in both cases.
    if (relay && relay[0] != '\0') endpoint = relay;
    network = std::make_unique<NetworkClient>();
    network->Start(endpoint, playerName, playerColor);

    Engine::Window* window = GetWindow();
    if (!window) {
        std::cerr << "OnStart: GetWindow() returned null" << std::endl;
    } else {
        window->SetKeyCallback([this](int key, int action, int mods) { OnKeyEvent(key, action, mods); });
        window->SetCursorPosCallback([this](double x, double y) { OnCursorPosEvent(x, y); });
        window->SetMouseButtonCallback(
            [this](int button, int action, int mods) { OnMouseButtonEvent(button, action, mods); });
        window->SetCursorMode(kCursorNormal);
        if (ui && input) {
            ui->Init(input.get(), window->GetWidth(), window->GetHeight());
            ui->onSelectGame = [this](const std::string& id) { OnGameSelected(id); };
        }
    }

    try {
        // Has to come before LoadGame, which finds only registered modules.
        SetupScene();
    } catch (const std::exception& e) {
        std::cerr << "SetupScene failed: " << e.what() << std::endl;
        throw;
    }

    // The player does not exist yet, so the respawn inside this call does nothing; the spawn point
    // reaches the player through the description built next.
    LoadGame(currentGameId);

    const PlayerDesc desc{.spawnPosition = currentModule ? currentModule->GetSpawnPosition() : kDefaultSpawn,
                          .moveSpeed = 1.0666667f,
                          .jumpSpeed = 15.0f,
                          .gravity = 20.0f,
                          .height = 2.3333335f,
                          .radius = 0.4f,
                          .turnRate = 10.0f};
    player = std::make_unique<PlayerController>(desc, world.get(), input.get(), camera.get());
}

void MainGame::SetupScene() { GameRegistry::Instance().Register(std::make_shared<BaseplateModule>()); }

// Switches the world to another module. An unknown id is logged and leaves the current module,
// world and avatars as they were.
void MainGame::LoadGame(const std::string& id) {
    std::shared_ptr<GameModule> module = GameRegistry::Instance().Find(id);
    if (!module) {
        std::cerr << "LoadGame: unknown game '" << id << "'" << std::endl;
        return;
    }
    currentGameId = id;
    currentModule = module;
    // Build empties the world and with it destroys the avatars, so the borrowed pointers go first.
    // The flag makes the next network take ask for the whole table, which creates the avatars
    // again.
    remoteEntities.clear();
    remoteOrder.clear();
    remoteRebuild = true;
    module->Build(world.get(), gridTexture);
    RespawnPlayer();
    if (ui) {
        ui->games = GameRegistry::Instance().List();
        ui->loadedGameId = id;
    }
}

void MainGame::OnGameSelected(const std::string& id) {
    LoadGame(id);
    if (ui) ui->loadedGameId = id;
}

// Puts the player back at its description's spawn point. Velocity and both jump flags are cleared
// as well, so no fall speed or ground contact from the old place carries over.
void MainGame::RespawnPlayer() {
    if (!player) return;
    player->position = player->desc.spawnPosition;
    player->velocity = glm::vec3(0.0f);
    player->grounded = false;
    player->canJump = false;
}

// The input state sees every event, but only a press of Escape touches the panels; repeats and
// releases do not, so holding the key does not flicker them.
void MainGame::OnKeyEvent(int key, int action, int mods) {
    if (input) input->ProcessKeyEvent(key, action, mods);
    // The interface's own update closes whatever this leaves open in the same frame.
    if (key == kKeyEscape && action == kActionPress && ui) ui->activePanel = ui->IsAnyPanelOpen() ? 0 : 1;
}

void MainGame::OnCursorPosEvent(double x, double y) {
    if (input) input->ProcessCursorPosEvent(x, y);
}

void MainGame::OnMouseButtonEvent(int button, int action, int mods) {
    if (input) input->ProcessMouseButtonEvent(button, action, mods);
}

void MainGame::OnUpdate(float dt) {
    if (dt > kMaxFrameTime) dt = kMaxFrameTime;
    Engine::Window* window = GetWindow();

    // Runs before the mouse look, which asks the interface whether it wants the cursor, so a panel
    // opened or closed in this update counts in the same frame.
    UpdateInterface(window);

    if (gameInstance) gameInstance->Tick(dt);

    UpdateMouseLook(window);

    // Handled before the player's step, so that step already starts from the spawn point. Without
    // a player the request stays pending.
    if (ui && ui->respawnRequested && player) {
        RespawnPlayer();
        ui->respawnRequested = false;
    }

    if (player) player->Update(dt);

    if (camera) {
        // The position is the centre of the body, so one unit up is about 0.17 below its top (half
        // the height is 1.1667).
        if (player) camera->SetFollowTarget(player->position + glm::vec3(0.0f, 1.0f, 0.0f));
        camera->Update(dt);
    }

    if (world) Engine::PhysicsSystem::Update(world.get(), dt);

    UpdateRemotePlayers();

    DrawScene(window);

    if (ui) {
        ComposeStatusLine(ui->statusText);
        ui->Render();
    }

    // Comes last, after the steps above have read this frame's input.
    if (input) input->ResetFrame();
}

void MainGame::UpdateInterface(Engine::Window* window) {
    if (!ui) return;
    if (window) {
        const int w = window->GetWidth();
        const int h = window->GetHeight();
        // The interface is resized only when the window's size differs from the last one seen, and
        // before its update, so the update works with the new size.
        if (w != lastWidth || h != lastHeight) {
            ui->Resize(w, h);
            lastWidth = w;
            lastHeight = h;
        }
    }
    ui->Update();
}

// Turns the camera while the right button is held. The cursor mode is changed only on a
// transition, tracked by cursorCaptured; an interface that wants the cursor gets it back even with
// the button still down.
void MainGame::UpdateMouseLook(Engine::Window* window) {
    const bool held = input && input->IsMouseButtonDown(kRightMouseButton);
    const bool wantsFree = ui && ui->WantsCursorReleased();

    if (window) {
        if (held && !wantsFree && !cursorCaptured) {
            window->SetCursorMode(kCursorDisabled);
            cursorCaptured = true;
        } else if ((!held || wantsFree) && cursorCaptured) {
            window->SetCursorMode(kCursorNormal);
            cursorCaptured = false;
        }
    }

    if (!held) {
        // Releasing the button forgets the last sample, so the next drag does not turn the camera
        // by the distance the cursor travelled in between. (0, 0) stands for "no sample yet".
        firstMouse = true;
        lastMouseX = 0.0;
        lastMouseY = 0.0;
        return;
    }
    if (!camera) return;

    double x = 0.0;
    double y = 0.0;
    input->GetCursorPosition(x, y);
    // Two sample frames before the first turn: one to take a position, one to
    // let a capture's cursor jump settle.
    if (lastMouseX == 0.0 && lastMouseY == 0.0) {
        // With samples at x = 400, 410 and 415 and a constant y, the first is stored here, the
        // second only clears firstMouse, and the third turns the camera by 5.
        lastMouseX = x;
        lastMouseY = y;
        return;
    }
    if (!firstMouse) camera->ProcessMouseInput(x - lastMouseX, y - lastMouseY);
    firstMouse = false;
    lastMouseX = x;
    lastMouseY = y;
}

Engine::Entity* MainGame::GetOrCreateRemoteEntity(const std::string& id) { return RemoteAvatar(id).second; }

// Finds the id's avatar or creates it in the world. The result refers to the map's own entry,
// whose key address the slots keep as the player's identity. The entity name holds just the first
// 8 characters of the id, so names may repeat; the map tells players apart by the full id.
std::pair<const std::string, Engine::Entity*>& MainGame::RemoteAvatar(const std::string& id) {
    auto found = remoteEntities.find(id);
    if (found != remoteEntities.end()) return *found;

    Engine::Transform transform;
    // Provisional pose, held until PlaceAvatar writes the received one.
    transform.position = glm::vec3(0.0f, 0.5f, 0.0f);
    transform.rotation = glm::vec3(0.0f);
    transform.scale = kAvatarScale;
    transform.localMatrix = glm::mat4(1.0f);
    Engine::Entity* entity = world->AddEntity("remote_" + id.substr(0, 8), transform,
                                              Engine::Mesh::CreateBox(1.0f, 1.0f, 1.0f), kRemoteColor, true);
    return *remoteEntities.emplace(id, entity).first;
}

namespace {

// Senders send their box centre, so the avatar goes exactly there; lifting it
// by half a body would leave every remote player floating above the floor.
void PlaceAvatar(Engine::Entity& entity, const glm::vec3& position, float yaw, const glm::vec3& color) {
    entity.transform.position = position;
    entity.transform.rotation = glm::vec3(0.0f, yaw, 0.0f);
    entity.transform.scale = kAvatarScale;
    entity.color = color;
}

}  // namespace

void MainGame::UpdateRemotePlayers() {
    if (!network) return;

    if (world) {
        // remoteOrder is good only while the map holds what the last take left
        // in it (loading a module empties both): otherwise take the whole table.
        const bool whole = remoteRebuild || remoteEntities.size() != remoteOrderEntries;
        // Cleared before the changes are applied, because the replay may set it again to request
        // the whole table next frame.
        remoteRebuild = false;
        network->TakeRemoteChanges(remoteChanges, whole);
        if (remoteChanges.whole) {
            RebuildRemoteEntities();
        } else {
            ReplayRemoteChanges();
        }
        // Recorded after the take. If an avatar is then added from elsewhere, say 3 entries become
        // 4, the sizes differ and the next take is a whole one.
        remoteOrderEntries = remoteEntities.size();
    }

    if (player && network->connected.load()) network->SendLocalState(player->position, player->yaw);
}

// Makes avatars and slots match a full table. Slots run parallel to the table, duplicates
// included. For ids A, B, A the first flags are 1, 1, 0 and distinct is 2; if the map also holds
// C, its size of 3 exceeds 2 and C is removed.
void MainGame::RebuildRemoteEntities() {
    const std::vector<RemotePlayer>& all = remoteChanges.all;
    // The avatars first, in a pass of their own: made one after another they
    // lie together in memory, which every pass over the world feels.
    remoteOrder.resize(all.size());
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto& avatar = RemoteAvatar(all[i].id);
        const bool first = remoteChanges.first[i] != 0;
        remoteOrder[i] = RemoteSlot{&avatar.first, avatar.second, first};
        distinct += first ? 1 : 0;
    }
    // Everyone who is no longer listed goes, in one pass over the world.
    if (remoteEntities.size() > distinct) {
        // Every listed id has a map entry by now, so a larger map means leftovers. They are told
        // apart by entity address, sorted for binary search.
        std::vector<Engine::Entity*> listed;
        listed.reserve(distinct);
        for (const RemoteSlot& slot : remoteOrder)
            if (slot.first) listed.push_back(slot.entity);
        std::sort(listed.begin(), listed.end());
        std::vector<Engine::Entity*> leaving;
        for (auto it = remoteEntities.begin(); it != remoteEntities.end();) {
            if (std::binary_search(listed.begin(), listed.end(), it->second)) {
                ++it;
                continue;
            }
            if (it->second) leaving.push_back(it->second);
            it = remoteEntities.erase(it);
        }
        if (!leaving.empty()) world->RemoveEntities(std::move(leaving));
    }
    // An id listed twice follows its first entry, the one position lines update.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (remoteOrder[i].first) PlaceAvatar(*remoteOrder[i].entity, all[i].position, all[i].yaw, all[i].color);
}

// Applies joins, leaves and compactions in the order they happened, then the moves. Order matters
// because each event's index refers to the slot list as it stood at that moment.
void MainGame::ReplayRemoteChanges() {
    using Kind = RemoteChanges::Event::Kind;
    using Avatar = std::pair<const std::string, Engine::Entity*>;
    std::size_t joins = 0;
    // Who left: decided after the last event, since a player who leaves and
    // comes back between two frames keeps the avatar it had. A join finds an
    // avatar only when its id left earlier in this take.
    std::vector<const std::string*> departed;
    bool rejoined = false;
    for (const RemoteChanges::Event& event : remoteChanges.events) {
        if (event.kind == Kind::Join) {
            const std::size_t avatars = remoteEntities.size();
            Avatar& avatar = RemoteAvatar(remoteChanges.joined[joins++]);
            // An unchanged map size means the join found an existing avatar instead of creating
            // one.
            rejoined = rejoined || remoteEntities.size() == avatars;
            remoteOrder.push_back(RemoteSlot{&avatar.first, avatar.second, true});
        } else if (event.kind == Kind::Leave) {
            // Out of step with the table (cannot happen while both replay the
            // same changes): start over from the whole table next frame.
            if (event.at >= remoteOrder.size()) {
                remoteRebuild = true;
                break;
            }
            // Every entry of the id dies at once; its first one stands for the avatar.
            RemoteSlot& slot = remoteOrder[event.at];
            if (slot.first && slot.id) departed.push_back(slot.id);
            // The slot is emptied, not erased, so the indices of later events still fit; the
            // compaction event below closes the gaps.
            slot = RemoteSlot{nullptr, nullptr, false};
        } else {
            std::erase_if(remoteOrder, [](const RemoteSlot& slot) { return slot.id == nullptr; });
        }
    }
    if (!departed.empty()) {
        // A player who left, rejoined and left again is listed twice under the same key address;
        // one entry is kept, so its avatar is erased once.
        std::sort(departed.begin(), departed.end());
        departed.erase(std::unique(departed.begin(), departed.end()), departed.end());
        std::vector<bool> back(departed.size(), false);
        // Without a rejoin nobody who left is back: no pass over everyone.
        if (rejoined) {
            for (const RemoteSlot& slot : remoteOrder) {
                if (!slot.first || !slot.id) continue;
                const auto found = std::lower_bound(departed.begin(), departed.end(), slot.id);
                // If A leaves slot 0 and rejoins, the new slot at the end carries the same key
                // address, so A is marked as back and keeps its avatar.
                if (found != departed.end() && *found == slot.id)
                    back[static_cast<std::size_t>(found - departed.begin())] = true;
            }
        }
        std::vector<Engine::Entity*> leaving;
        for (std::size_t i = 0; i < departed.size(); ++i) {
            if (back[i]) continue;
            const auto avatar = remoteEntities.find(*departed[i]);
            if (avatar->second) leaving.push_back(avatar->second);
            // This destroys the key that departed[i] points to, so the pointer must not be read
            // afterwards.
            remoteEntities.erase(avatar);
        }
        if (!leaving.empty()) world->RemoveEntities(std::move(leaving));
    }
    // Move indices refer to the list after all events; with the replay cut short they could hit
    // the wrong player.
    if (remoteRebuild) return;
    for (const RemoteChanges::Moved& moved : remoteChanges.moved) {
        if (moved.at >= remoteOrder.size()) {
            remoteRebuild = true;
            return;
        }
        const RemoteSlot& slot = remoteOrder[moved.at];
        // Emptied slots and repeated entries of an id are skipped, so one entry alone steers each
        // avatar.
        if (slot.first && slot.entity) PlaceAvatar(*slot.entity, moved.position, moved.yaw, moved.color);
    }
}

void MainGame::DrawScene(Engine::Window* window) {
    // The viewport follows the drawable, so the scene and the interface fill
    // the window at any size; GL leaves it at the size the window was made with.
    if (window) {
        const int w = window->GetFramebufferWidth();
        const int h = window->GetFramebufferHeight();
        if (w != viewportWidth || h != viewportHeight) {
            Engine::Renderer::SetViewport(0, 0, w, h);
            viewportWidth = w;
            viewportHeight = h;
        }
    }

    Engine::Renderer::SetClearColor(0.4f, 0.6f, 0.9f, 1.0f);
    Engine::Renderer::Clear();

    const glm::mat4 view = camera->GetViewMatrix();
    float aspect = kDefaultAspect;
    // A minimised window reports a height of 0: keep the default ratio then.
    if (window && window->GetHeight() != 0) {
        aspect = static_cast<float>(window->GetWidth()) / static_cast<float>(window->GetHeight());
    }
    const glm::mat4 projection = camera->GetProjectionMatrix(aspect);
    Engine::Renderer::BeginFrame(view, projection);

    if (world) {
        if (player) {
            // The controller is not an entity itself, so its pose is copied to the box named
            // "Player". This follows the physics step, so the controller's pose is the one drawn.
            for (auto& entity : world->entities) {
                if (std::string_view(entity->name) != "Player") continue;
                entity->transform.position = player->position;
                entity->transform.rotation = glm::vec3(0.0f, player->yaw, 0.0f);
                entity->transform.scale = kAvatarScale;
            }
        }
        for (auto& entity : world->entities) {
            if (!entity->mesh) continue;
            Engine::RenderCommand command;
            command.vao = entity->mesh->vao;
            command.indexCount = static_cast<int32_t>(entity->mesh->indexCount);
            command.model = entity->GetLocalMatrix();
            command.view = view;
            command.projection = projection;
            command.shader = shader.get();
            command.color = entity->color;
            command.lightDir = kLightDir;
            command.texture = entity->texture;
            command.useTexture = entity->useTexture;
            Engine::Renderer::Submit(command);
        }
    }

    Engine::Renderer::EndFrame();
}

std::string MainGame::ComposeStatusLine() {
    std::string line;
    ComposeStatusLine(line);
    return line;
}

// Writes into the caller's string, so its storage can be reused from frame to frame.
void MainGame::ComposeStatusLine(std::string& line) {
    if (!network) {
        line.assign("Network: offline   You: ?   Players online: 0");
        return;
    }
    network->GetStatusMessage(networkStatus);
    const char* retry = network->connected.load() ? "" : " (will retry)";
    char buffer[256];
    int length = std::snprintf(buffer, sizeof(buffer), "Network: %s%s   You: %s   Players online: %zu",
                               networkStatus.c_str(), retry, network->id.c_str(), network->RemoteCount());
    // snprintf returns the length the full text would have had, or a negative value on error. A
    // text of 300 characters is therefore cut to the 255 that fit before the terminator, and an
    // error gives an empty line.
    if (length < 0) length = 0;
    line.assign(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof(buffer) - 1));
}

void MainGame::OnShutdown() {
    if (network) network->Stop();
    if (ui) ui->Shutdown();
    // Deleting needs a current GL context. Resetting the name to 0 makes a second call skip the
    // deletion.
    if (gridTexture != 0) {
        glDeleteTextures(1, &gridTexture);
        gridTexture = 0;
    }
}

}  // namespace Game
