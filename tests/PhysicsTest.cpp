/*
 * Checks the collision primitives with plain boxes first, then runs whole simulation steps on a
 * small world. The box tests need no graphics context, while the step tests build entities with
 * meshes and so require one before adding anything. Each step test places cubes, calls the physics
 * update with a chosen time step and compares position, velocity and the grounded flag with values
 * worked out by hand. Many of those values rest on a gravity of 20 units/s² and a horizontal
 * damping factor of 0.92 per 1/60 s.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/Physics.h"
#include "engine/PhysicsSystem.h"
#include "engine/World.h"
#include "tests/support/GLContext.h"

using Engine::AABB;
using Engine::CollisionResult;
using Engine::Entity;
using Engine::Mesh;
using Engine::Physics;
using Engine::PhysicsSystem;
using Engine::Transform;
using Engine::World;

namespace {

AABB Box(glm::vec3 min, glm::vec3 max) { return AABB{min, max}; }

// The normal is the direction in which a must move to leave b, and depth is how far. Rows without
// a hit expect both to be zero.
struct BoxCase {
    const char* what;
    AABB a;
    AABB b;
    bool hit;
    glm::vec3 normal;
    float depth;
};

// The push goes along the axis with the smallest overlap; on a tie z wins over both others and y
// wins over x. The sign follows the box centres. In the "sunk into the top" row the y overlap is 1
// - 0.9 = 0.1 against 1 on x and z, and a's centre (1.4) is above b's (0), so the normal is +y.
TEST(PhysicsBoxTest, LeastOverlapAxisWithTieBreaksAndSigns) {
    const BoxCase cases[] = {
        {"all overlaps equal go to z", Box({0, 0, 0}, {1, 1, 1}), Box({0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}),
         true, {0, 0, -1}, 0.5f},
        {"identical cubes: z, equal centres give -1", Box({0, 0, 0}, {2, 2, 2}), Box({0, 0, 0}, {2, 2, 2}), true,
         {0, 0, -1}, 2.0f},
        {"equal centres on the least axis give -1", Box({0, 0, 0}, {1, 2, 3}), Box({0, 0, 0}, {1, 2, 3}), true,
         {-1, 0, 0}, 1.0f},
        {"sunk into the top: y up", Box({0, 0.9f, 0}, {1, 1.9f, 1}), Box({-5, -1, -5}, {5, 1, 5}), true,
         {0, 1, 0}, 0.1f},
        {"x strictly least, a to the right", Box({0.8f, 0, 0}, {1.8f, 1, 1}), Box({-1, -1, -1}, {1, 2, 2}), true,
         {1, 0, 0}, 0.2f},
        {"x strictly least, a to the left", Box({-1.8f, 0, 0}, {-0.8f, 1, 1}), Box({-1, -1, -1}, {1, 2, 2}),
         true, {-1, 0, 0}, 0.2f},
        {"x and y equal below z go to y", Box({0.8f, 0.8f, 0}, {1.8f, 1.8f, 1}), Box({0, 0, -1}, {1, 1, 2}), true,
         {0, 1, 0}, 0.2f},
        {"x and z equal below y go to z", Box({0.8f, 0, 0.8f}, {1.8f, 1, 1.8f}), Box({0, -1, 0}, {1, 2, 1}),
         true, {0, 0, 1}, 0.2f},
        {"y and z equal below x go to z", Box({0, 0.8f, 0.8f}, {1, 1.8f, 1.8f}), Box({-1, 0, 0}, {2, 1, 1}),
         true, {0, 0, 1}, 0.2f},
        {"faces shared on x do not collide", Box({0, 0, 0}, {1, 1, 1}), Box({1, 0, 0}, {2, 1, 1}), false,
         {0, 0, 0}, 0.0f},
        {"faces shared on y do not collide", Box({0, 1, 0}, {1, 2, 1}), Box({0, 0, 0}, {1, 1, 1}), false,
         {0, 0, 0}, 0.0f},
        {"apart on z only", Box({0, 0, 0}, {1, 1, 1}), Box({0, 0, 3}, {1, 1, 4}), false, {0, 0, 0}, 0.0f},
        {"a NaN coordinate is no overlap", Box({0, std::nanf(""), 0}, {1, 1, 1}), Box({0, 0, 0}, {1, 1, 1}),
         false, {0, 0, 0}, 0.0f},
    };
    for (const BoxCase& c : cases) {
        const CollisionResult r = Physics::CheckAABBvsAABB(c.a, c.b);
        EXPECT_EQ(r.hit, c.hit) << c.what;
        EXPECT_EQ(r.normal, c.normal) << c.what;
        EXPECT_NEAR(r.depth, c.depth, 1e-5f) << c.what;
        if (r.hit) {
            // Moving a out by normal x depth leaves the boxes touching, not overlapping.
            const AABB moved{c.a.min + r.normal * r.depth, c.a.max + r.normal * r.depth};
            // This relies on shared faces not counting as overlap. The identical cubes, for
            // example, move a by 2 along -z to span -2 to 0, just touching b at z = 0.
            EXPECT_FALSE(Physics::CheckAABBvsAABB(moved, c.b).hit) << c.what;
        }
    }
}

// Unlike two boxes, a box resting exactly on the plane is a hit, with depth 0. Depth is the plane
// height minus the box's bottom: 2.25 - 2 = 0.25. Points on a face or corner count as inside, and
// a NaN coordinate counts as outside.
TEST(PhysicsBoxTest, PlaneAndPointTests) {
    const AABB box = Box({0, 2, 0}, {1, 3, 1});
    CollisionResult r = Physics::CheckAABBvsPlane(box, 2.0f);
    EXPECT_TRUE(r.hit);
    EXPECT_EQ(r.normal, glm::vec3(0, 1, 0));
    EXPECT_EQ(r.depth, 0.0f);
    r = Physics::CheckAABBvsPlane(box, 2.25f);
    EXPECT_TRUE(r.hit);
    EXPECT_FLOAT_EQ(r.depth, 0.25f);
    r = Physics::CheckAABBvsPlane(box, 1.5f);
    EXPECT_FALSE(r.hit);
    EXPECT_EQ(r.normal, glm::vec3(0));
    EXPECT_EQ(r.depth, 0.0f);

    EXPECT_TRUE(Physics::PointInAABB({1, 3, 1}, box));
    EXPECT_TRUE(Physics::PointInAABB({0, 2, 0}, box));
    EXPECT_TRUE(Physics::PointInAABB({0.5f, 2.5f, 0.5f}, box));
    EXPECT_FALSE(Physics::PointInAABB({1.001f, 2.5f, 0.5f}, box));
    EXPECT_FALSE(Physics::PointInAABB({0.5f, 1.99f, 0.5f}, box));
    EXPECT_FALSE(Physics::PointInAABB({0.5f, std::nanf(""), 0.5f}, box));
}

Transform At(glm::vec3 position, glm::vec3 scale = glm::vec3(1.0f)) {
    Transform t;
    t.position = position;
    t.scale = scale;
    return t;
}

// The context is declared before the world, so it is created first and destroyed last, outliving
// the entities the world holds.
class PhysicsStepTest : public ::testing::Test {
protected:
    // The cube has side 1 and is centred on its position, so its faces lie 0.5 away on each axis.
    Entity* Dynamic(const char* name, glm::vec3 position, glm::vec3 velocity) {
        Entity* e = world.AddEntity(name, At(position), Mesh::CreateBox(1, 1, 1), {1, 1, 1}, false);
        e->velocity = velocity;
        return e;
    }
    // The unit mesh makes the scale equal the wall's full size: height 2 centred at y = 0 puts the
    // top at 1.
    Entity* Static(glm::vec3 position, glm::vec3 scale) {
        return world.AddEntity("Wall", At(position, scale), Mesh::CreateBox(1, 1, 1), {1, 1, 1}, true);
    }

    TestSupport::GLContext ctx;
    World world;
};

TEST_F(PhysicsStepTest, GravityAndDampingFollowSimulatedTime) {
    REQUIRE_GL_CONTEXT(ctx);
    struct Step {
        float dt;
        float damping;
        float fall;
    };
    // Damping is 0.92 raised to dt * 60, so 0.1 s gives 0.92^6 = 0.606355. The fall is 20 * dt:
    // 1/3 and 2.
    for (const Step& s : {Step{1.0f / 60.0f, 0.92f, 1.0f / 3.0f}, Step{0.1f, 0.6063550f, 2.0f}}) {
        world.Clear();
        Entity* e = Dynamic("Free", {0, 10, 0}, {6, 1, -3});
        // Set beforehand so that the check below proves the step clears it in free air.
        e->grounded = true;
        PhysicsSystem::Update(&world, s.dt);
        EXPECT_NEAR(e->velocity.x, 6 * s.damping, 1e-4f) << "dt " << s.dt;
        EXPECT_NEAR(e->velocity.z, -3 * s.damping, 1e-4f) << "dt " << s.dt;
        EXPECT_NEAR(e->velocity.y, 1 - s.fall, 1e-5f) << "vertical speed is not damped, dt " << s.dt;
        // The move uses the velocity after gravity and damping.
        EXPECT_NEAR(e->transform.position.x, 6 * s.damping * s.dt, 1e-5f);
        EXPECT_NEAR(e->transform.position.y, 10 + (1 - s.fall) * s.dt, 1e-5f);
        EXPECT_NEAR(e->transform.position.z, -3 * s.damping * s.dt, 1e-5f);
        EXPECT_FALSE(e->grounded);
    }

    // Six steps of 1/60 s damp as much as one step of 0.1 s.
    world.Clear();
    Entity* e = Dynamic("Free", {0, 10, 0}, {1, 0, 0});
    for (int i = 0; i < 6; ++i) PhysicsSystem::Update(&world, 1.0f / 60.0f);
    EXPECT_NEAR(e->velocity.x, 0.6063550f, 1e-5f);
}

TEST_F(PhysicsStepTest, LandingOnAStaticBoxLiftsGroundsAndStopsTheFall) {
    REQUIRE_GL_CONTEXT(ctx);
    Static({0, 0, 0}, {10, 2, 10});  // top at y = 1
    const float dt = 1.0f / 60.0f;
    const float vy = -1.0f - 20.0f * dt;
    // After its move the cube's bottom is at 0.99: 0.01 inside the top.
    Entity* e = Dynamic("Cube", {0, 1.49f - vy * dt, 0}, {0, -1, 0});
    PhysicsSystem::Update(&world, dt);
    EXPECT_NEAR(e->transform.position.y, 1.5f, 1e-4f);
    EXPECT_TRUE(e->grounded);
    EXPECT_EQ(e->velocity.y, 0.0f);

    // Resting on top with an upward speed keeps that speed.
    e->transform.position.y = 1.49f;
    e->velocity.y = 0.6f;
    // With so short a step gravity takes only 0.00002 off the speed and the cube barely moves, so
    // the result comes from the overlap alone.
    PhysicsSystem::Update(&world, 1e-6f);
    EXPECT_TRUE(e->grounded);
    EXPECT_GT(e->velocity.y, 0.59f);
}

TEST_F(PhysicsStepTest, SidePushRemovesOnlyTheSpeedAlongThatAxis) {
    REQUIRE_GL_CONTEXT(ctx);
    Static({0, 0, 0}, {2, 10, 10});  // +x face at x = 1
    Entity* e = Dynamic("Cube", {1.45f, 0, 0}, {-3, 0, 2});
    const float dt = 1.0f / 60.0f;
    PhysicsSystem::Update(&world, dt);
    EXPECT_NEAR(e->transform.position.x, 1.5f, 1e-5f);
    EXPECT_EQ(e->velocity.x, 0.0f);
    EXPECT_NEAR(e->velocity.z, 2 * 0.92f, 1e-5f);
    EXPECT_NEAR(e->velocity.y, -20.0f * dt, 1e-5f);
    EXPECT_FALSE(e->grounded);

    // Moving away from the wall while still overlapping loses that speed too ("whatever its sign").
    e->transform.position = {1.45f, 0, 0};
    e->velocity = {1, 0, 0};
    PhysicsSystem::Update(&world, 1e-6f);
    EXPECT_NEAR(e->velocity.x, 0.0f, 1e-6f);
}

TEST_F(PhysicsStepTest, LaterStaticBoxesSeeThePositionLeftByEarlierPushes) {
    REQUIRE_GL_CONTEXT(ctx);
    Static({0, 0, 0}, {2, 10, 10});    // pushes the cube out to x = 1.5
    Static({2.4f, 0, 0}, {1, 10, 10});  // x from 1.9: touched only by the cube's first position
    Entity* e = Dynamic("Cube", {1.45f, 0, 0}, {0, 0, 0});
    PhysicsSystem::Update(&world, 1e-6f);
    EXPECT_NEAR(e->transform.position.x, 1.4f, 1e-4f) << "the second box pushes back from x = 1.5 to 1.4";
}

TEST_F(PhysicsStepTest, PlayerAvatarIsSkippedButOtherNamesAreSimulated) {
    REQUIRE_GL_CONTEXT(ctx);
    Static({0, 0, 0}, {10, 2, 10});
    // Its bottom is at 0.7, inside the static box, so both gravity and the push would show if it
    // were simulated.
    Entity* player = Dynamic("Player", {0, 1.2f, 0}, {5, 5, 5});
    // The name match is case-sensitive: this one falls, reaching 20 * 0.1 = 2 units/s downwards.
    Entity* lower = Dynamic("player", {3, 5, 0}, {0, 0, 0});
    PhysicsSystem::Update(&world, 0.1f);
    EXPECT_EQ(player->transform.position, glm::vec3(0, 1.2f, 0));
    EXPECT_EQ(player->velocity, glm::vec3(5, 5, 5));
    EXPECT_FALSE(player->grounded);
    EXPECT_LT(lower->transform.position.y, 5.0f);
    EXPECT_NEAR(lower->velocity.y, -2.0f, 1e-5f);
}

TEST_F(PhysicsStepTest, StaticEntitiesNeverMoveAndDynamicOnesIgnoreEachOther) {
    REQUIRE_GL_CONTEXT(ctx);
    Entity* wall = Static({0, 0, 0}, {1, 1, 1});
    // A non-zero speed makes the check meaningful: any move, damping or gravity would change the
    // wall.
    wall->velocity = {1, 1, 1};
    Entity* a = Dynamic("a", {10, 0, 0}, {0, 0, 0});
    Entity* b = Dynamic("b", {10.5f, 0, 0}, {0, 0, 0});
    PhysicsSystem::Update(&world, 0.1f);
    EXPECT_EQ(wall->transform.position, glm::vec3(0));
    EXPECT_EQ(wall->velocity, glm::vec3(1, 1, 1));
    EXPECT_EQ(a->transform.position.x, 10.0f);
    EXPECT_EQ(b->transform.position.x, 10.5f);
    // Confirms the two cubes really overlap, by 0.5 on x, so their unchanged x positions show that
    // no push took place.
    EXPECT_TRUE(Physics::CheckAABBvsAABB(a->GetWorldAABB(), b->GetWorldAABB()).hit);

    // A mesh-less entity has no box: nothing is pushed out of it.
    world.Clear();
    world.AddEntity("Ghost", At({0, 0, 0}, {10, 10, 10}), nullptr, {1, 1, 1}, true);
    Entity* c = Dynamic("c", {0, 0, 0}, {0, 0, 0});
    PhysicsSystem::Update(&world, 0.1f);
    // Plain free fall from inside the ghost's extent: the speed reaches -2, and 0.1 s of it gives
    // -0.2.
    EXPECT_NEAR(c->transform.position.y, -0.2f, 1e-5f);

    // A null world must be accepted; the test only needs the call to return.
    PhysicsSystem::Update(nullptr, 0.1f);
}

}  // namespace
