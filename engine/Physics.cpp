/*
 * Stateless overlap tests that report a hit together with the shortest push that separates the
 * shapes.
 */
#include "engine/Physics.h"

#include <cmath>

namespace Engine {

// Boxes overlap only if they do so on all three axes. Unit boxes centred at x = 0 and 0.75 overlap
// there by 1 - 0.75 = 0.25.
CollisionResult Physics::CheckAABBvsAABB(const AABB& a, const AABB& b) {
    CollisionResult result;
    float overlap[3];
    float delta[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float centreA = (a.min[axis] + a.max[axis]) * 0.5f;
        const float centreB = (b.min[axis] + b.max[axis]) * 0.5f;
        const float halfA = (a.max[axis] - a.min[axis]) * 0.5f;
        const float halfB = (b.max[axis] - b.min[axis]) * 0.5f;
        delta[axis] = centreA - centreB;
        overlap[axis] = halfA + halfB - std::fabs(delta[axis]);
        // Touching (0) and NaN both count as apart.
        if (!(overlap[axis] > 0.0f)) return result;
    }

    // Picks the axis of least overlap; ties favour the later axis, so overlaps 1, 1, 2 select Y.
    int axis = 2;
    if (overlap[0] < overlap[1] && overlap[0] < overlap[2]) {
        axis = 0;
    } else if (overlap[1] < overlap[2]) {
        axis = 1;
    }

    result.hit = true;
    result.depth = overlap[axis];
    // Equal centres give -1, so a hit always has a usable direction.
    result.normal[axis] = delta[axis] > 0.0f ? 1.0f : -1.0f;
    return result;
}

// Touching counts as a hit here, with depth 0.
CollisionResult Physics::CheckAABBvsPlane(const AABB& box, float planeY) {
    CollisionResult result;
    if (planeY >= box.min.y) {
        result.hit = true;
        result.normal = glm::vec3(0.0f, 1.0f, 0.0f);
        result.depth = planeY - box.min.y;
    }
    return result;
}

// Points on the surface count as inside; NaN coordinates do not.
bool Physics::PointInAABB(const glm::vec3& point, const AABB& box) {
    for (int axis = 0; axis < 3; ++axis) {
        if (!(point[axis] >= box.min[axis] && point[axis] <= box.max[axis])) return false;
    }
    return true;
}

}  // namespace Engine
