#include "game/PlayerController.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/World.h"

namespace Game {

namespace {

constexpr int kKeyW = 87;
constexpr int kKeyA = 65;
constexpr int kKeyS = 83;
constexpr int kKeyD = 68;
constexpr int kKeySpace = 32;

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kMinLength = 0.0001f;
constexpr float kRespawnDepth = -50.0f;

// The exchange with a dynamic entity after the push-out. `normal` points from
// the entity's box towards the player's.
// - Player on top: the entity carries the player's weight, so the player's fall
//   stops (without granting a jump) and the entity is not driven into the ground.
// - Otherwise the entity is pushed away along -normal: its speed in that
//   direction is raised to the player's speed into it, never lowered and never
//   negative. So it moves away at walking pace at most, is never pulled towards
//   the player, and an approaching entity stops at the player. Its other
//   velocity components are left to the physics step.
void Exchange(Engine::Entity& entity, const glm::vec3& normal, glm::vec3& playerVelocity) {
    if (normal.y > 0.5f) {
        if (playerVelocity.y < 0.0f) playerVelocity.y = 0.0f;
        return;
    }
    const glm::vec3 push = -normal;
    const float pushSpeed = std::max(0.0f, glm::dot(playerVelocity, push));
    const float along = glm::dot(entity.velocity, push);
    if (along < pushSpeed) {
        entity.velocity += push * (pushSpeed - along);
    }
}

}  // namespace

PlayerController::PlayerController(const PlayerDesc& desc_, Engine::World* world_, Engine::Input* input_,
                                   Engine::Camera* camera_)
    : desc(desc_),
      world(world_),
      input(input_),
      camera(camera_),
      position(desc_.spawnPosition),
      velocity(0.0f),
      yaw(0.0f),
      grounded(false),
      canJump(false) {}

void PlayerController::Update(float dt) {
    UpdateMovement(dt);
    UpdatePhysics(dt);
    ResolveCollisions();

    if (position.y < kRespawnDepth) {
        position = desc.spawnPosition;
        velocity = glm::vec3(0.0f);
        grounded = false;
        canJump = false;
    }

    if (camera) {
        camera->SetFollowTarget(position + glm::vec3(0.0f, 0.7f * desc.height, 0.0f));
    }
}

void PlayerController::UpdateMovement(float dt) {
    auto held = [this](int key) { return input && input->IsKeyDown(key); };
    const float f = (held(kKeyW) ? 1.0f : 0.0f) - (held(kKeyS) ? 1.0f : 0.0f);
    const float r = (held(kKeyD) ? 1.0f : 0.0f) - (held(kKeyA) ? 1.0f : 0.0f);

    glm::vec3 d(0.0f);
    if ((f != 0.0f || r != 0.0f) && camera) {
        glm::vec3 fwd(camera->forward.x, 0.0f, camera->forward.z);
        glm::vec3 right;
        if (glm::length(fwd) < kMinLength) {
            fwd = glm::vec3(0.0f, 0.0f, -1.0f);
            right = glm::vec3(1.0f, 0.0f, 0.0f);
        } else {
            fwd = glm::normalize(fwd);
            right = glm::normalize(glm::cross(fwd, glm::vec3(0.0f, 1.0f, 0.0f)));
        }

        d = fwd * f + right * r;
        if (glm::length(d) <= kMinLength) {
            d = glm::vec3(0.0f);
        } else {
            d = glm::normalize(d);
            const float target = std::atan2(-d.x, -d.z);
            float diff = target - yaw;
            if (diff > kPi) {
                while (diff > kPi) diff -= kTwoPi;
            } else {
                while (diff < -kPi) diff += kTwoPi;
            }
            yaw += diff * (1.0f - std::exp(-desc.turnRate * dt));
        }
    }

    velocity.x = d.x * desc.moveSpeed;
    velocity.z = d.z * desc.moveSpeed;

    if (!canJump) {
        velocity.y -= desc.gravity * dt;
    }

    const bool pressed = input && input->IsKeyPressed(kKeySpace);
    const bool wantsJump = pressed || jumpPending;
    jumpPending = pressed && !canJump;
    if (wantsJump && canJump) {
        velocity.y = desc.jumpSpeed;
        canJump = false;
    }
}

void PlayerController::UpdatePhysics(float dt) { position += velocity * dt; }

void PlayerController::ResolveCollisions() {
    if (!world) return;

    grounded = false;
    canJump = false;

    const glm::vec3 half(desc.radius, desc.height * 0.5f, desc.radius);
    auto playerBox = [&]() {
        Engine::AABB box;
        box.min = position - half;
        box.max = position + half;
        return box;
    };

    Engine::AABB box = playerBox();
    for (int pass = 0; pass < 3; ++pass) {
        for (auto& entityPtr : world->entities) {
            Engine::Entity& entity = *entityPtr;
            if (std::string_view(entity.name) == "Player") continue;

            const auto r = Engine::Physics::CheckAABBvsAABB(box, entity.GetWorldAABB());
            if (!r.hit) continue;

            position += r.normal * r.depth;
            if (entity.isStatic) {
                if (r.normal.y > 0.5f) {
                    grounded = true;
                    canJump = true;
                    if (velocity.y < 0.0f) velocity.y = 0.0f;
                }
            } else {
                Exchange(entity, r.normal, velocity);
            }
            box = playerBox();
        }
    }

    if (position.y < desc.height * 0.5f && !canJump) {
        position.y = desc.height * 0.5f;
        if (velocity.y < 0.0f) velocity.y = 0.0f;
        grounded = true;
        canJump = true;
    }
}

}  // namespace Game
