#pragma once

namespace Engine {

class World;

// The per-frame step: gravity and damping for dynamic entities, pushed out of static boxes.
class PhysicsSystem {
public:
    static void Update(World* world, float dt);
};

}  // namespace Engine
