#pragma once

#include <glm/glm.hpp>

namespace Engine {
class World;
class Input;
class Camera;
}  // namespace Engine

namespace Game {

// Construction parameters of the player controller; the creator fills every field.
struct PlayerDesc {
    glm::vec3 spawnPosition;
    float moveSpeed;
    float jumpSpeed;
    float gravity;
    float height;
    float radius;
    float turnRate;
};

// Moves the local player: camera-relative walking, smoothed turning, gravity,
// one jump per Space press, box collisions with the world and a floor at y = 0.
// The player is a box of its own (centre `position`), not an entity of the world.
class PlayerController {
public:
    PlayerController(const PlayerDesc& desc, Engine::World* world, Engine::Input* input,
                     Engine::Camera* camera);

    void Update(float dt);
    void UpdateMovement(float dt);
    void UpdatePhysics(float dt);
    void ResolveCollisions();

    PlayerDesc desc;
    Engine::World* world;
    Engine::Input* input;
    Engine::Camera* camera;
    glm::vec3 position;
    glm::vec3 velocity;
    float yaw;
    bool grounded;
    bool canJump;
    // A Space press made in a frame that began without `canJump` (every other
    // frame while at rest); kept for the next frame only, so no press is lost.
    bool jumpPending = false;
};

}  // namespace Game
