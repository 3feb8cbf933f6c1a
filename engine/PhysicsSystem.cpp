#include "engine/PhysicsSystem.h"

#include <cmath>
#include <string_view>

#include <glm/glm.hpp>

#include "engine/Physics.h"
#include "engine/World.h"

namespace Engine {

namespace {
constexpr float kGravity = 20.0f;
// Horizontal speed keeps this fraction per 1/60 s of simulated time.
constexpr float kDampingPerTick = 0.92f;
}  // namespace

void PhysicsSystem::Update(World* world, float dt) {
    if (!world) return;
    // The same for every body in this step.
    const float damping = std::pow(kDampingPerTick, 60.0f * dt);

    for (const auto& entityPtr : world->entities) {
        Entity& e = *entityPtr;
        // The local player's avatar is placed by the game, not simulated.
        if (e.isStatic || std::string_view(e.name) == "Player") continue;

        e.velocity.y -= kGravity * dt;
        e.velocity.x *= damping;
        e.velocity.z *= damping;
        e.grounded = false;
        e.transform.position += e.velocity * dt;

        AABB box = e.GetWorldAABB();
        for (const auto& otherPtr : world->entities) {
            const Entity& o = *otherPtr;
            if (&o == &e || !o.isStatic) continue;
            const CollisionResult r = Physics::CheckAABBvsAABB(box, o.GetWorldAABB());
            if (!r.hit) continue;

            e.transform.position += r.normal * r.depth;
            if (r.normal.y > 0.5f) {
                e.grounded = true;
                if (e.velocity.y < 0.0f) e.velocity.y = 0.0f;
            } else {
                e.velocity -= glm::dot(e.velocity, r.normal) * r.normal;
            }
            box = e.GetWorldAABB();
        }
    }
}

}  // namespace Engine
