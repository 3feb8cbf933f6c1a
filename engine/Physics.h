#pragma once

#include <glm/glm.hpp>

namespace Engine {

// Axis-aligned box: lower corner `min`, upper corner `max`.
struct AABB {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// Answer of the box tests. `normal` points from the second box towards the
// first along one axis; `depth` is how far the first box must move along it.
struct CollisionResult {
    bool hit = false;
    glm::vec3 normal{0.0f};
    float depth = 0.0f;
};

class Physics {
public:
    static CollisionResult CheckAABBvsAABB(const AABB& a, const AABB& b);
    static CollisionResult CheckAABBvsPlane(const AABB& box, float planeY);
    static bool PointInAABB(const glm::vec3& point, const AABB& box);
};

}  // namespace Engine
