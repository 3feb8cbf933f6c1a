#include "game/PlayerController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/Mesh.h"
#include "engine/PhysicsSystem.h"
#include "engine/World.h"
#include "tests/support/GLContext.h"

namespace {

constexpr int kW = 87, kA = 65, kS = 83, kD = 68, kSpace = 32;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kRestY = 1.1666667f;

Game::PlayerDesc GameDesc(glm::vec3 spawn = glm::vec3(0.0f, 2.1666665f, 0.0f)) {
    return Game::PlayerDesc{spawn, 1.0666667f, 15.0f, 20.0f, 2.3333335f, 0.4f, 10.0f};
}

Engine::Transform MakeTransform(glm::vec3 position, glm::vec3 scale) {
    Engine::Transform t;
    t.position = position;
    t.rotation = glm::vec3(0.0f);
    t.scale = scale;
    t.localMatrix = glm::mat4(1.0f);
    return t;
}

Engine::Entity* AddBox(Engine::World& world, const std::string& name, glm::vec3 position, glm::vec3 scale,
                       bool isStatic) {
    return world.AddEntity(name, MakeTransform(position, scale), Engine::Mesh::CreateBox(1.0f, 1.0f, 1.0f),
                           glm::vec3(0.5f), isStatic);
}

void Hold(Engine::Input& input, std::initializer_list<int> keys) {
    for (int key : keys) input.ProcessKeyEvent(key, 1, 0);
}

void Release(Engine::Input& input, std::initializer_list<int> keys) {
    for (int key : keys) input.ProcessKeyEvent(key, 0, 0);
}

// One frame as the game runs it for the controller: update, then clear the edges.
void Frame(Game::PlayerController& player, Engine::Input& input, float dt = kDt) {
    player.Update(dt);
    input.ResetFrame();
}

void Settle(Game::PlayerController& player, Engine::Input& input, int frames = 120) {
    for (int i = 0; i < frames; ++i) Frame(player, input);
}

float HorizontalSpeed(const glm::vec3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

TEST(PlayerController, StartsAtSpawnAtRestAndFirstFrameOnlyFalls) {
    Engine::World world;
    Engine::Input input{};
    Engine::Camera camera;
    Game::PlayerController player(GameDesc(), &world, &input, &camera);

    EXPECT_EQ(player.position, glm::vec3(0.0f, 2.1666665f, 0.0f));
    EXPECT_EQ(player.velocity, glm::vec3(0.0f));
    EXPECT_EQ(player.yaw, 0.0f);
    EXPECT_FALSE(player.canJump);

    player.Update(kDt);
    EXPECT_EQ(player.position.x, 0.0f);
    EXPECT_EQ(player.position.z, 0.0f);
    EXPECT_FLOAT_EQ(player.velocity.y, -20.0f * kDt);
    EXPECT_LT(player.position.y, 2.1666665f);
    // The controller points the camera at its upper body.
    EXPECT_FLOAT_EQ(camera.target.y, player.position.y + 0.7f * 2.3333335f);
}

// The player comes to rest on the floor rule alone (empty world) and on a small
// static box under its feet, as the baseplate scene has at the spawn point.
TEST(PlayerController, ComesToRestWithCentreAtHalfHeight) {
    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    for (bool withPlate : {false, true}) {
        SCOPED_TRACE(withPlate ? "on a static box" : "on the floor rule");
        Engine::World world;
        if (withPlate) AddBox(world, "Baseplate", glm::vec3(0.0f, -0.5f, 0.0f), glm::vec3(1.0f), true);
        Engine::Input input{};
        Engine::Camera camera;
        Game::PlayerController player(GameDesc(), &world, &input, &camera);

        float lowest = player.position.y;
        for (int i = 0; i < 240; ++i) {
            Frame(player, input);
            lowest = std::min(lowest, player.position.y);
            // Never sinks noticeably below the rest height on its way down.
            ASSERT_GT(player.position.y, kRestY - 1e-4f) << "frame " << i;
        }
        EXPECT_NEAR(player.position.y, kRestY, 1e-5f);
        EXPECT_NEAR(lowest, kRestY, 1e-5f);
        EXPECT_EQ(player.velocity, glm::vec3(0.0f));
    }
}

TEST(PlayerController, WalkingWithTheStartUpCamera) {
    Engine::World world;
    Engine::Input input{};
    Engine::Camera camera;  // forward about (-0.8776, 0.4794, 0)
    Game::PlayerController player(GameDesc(), &world, &input, &camera);
    Settle(player, input);
    const glm::vec3 start = player.position;

    Hold(input, {kW});
    player.Update(kDt);
    EXPECT_NEAR(player.velocity.x, -1.0666667f, 1e-5f);
    EXPECT_NEAR(player.velocity.z, 0.0f, 1e-4f);
    const float halfPi = 1.5707964f;
    EXPECT_NEAR(player.yaw, halfPi * (1.0f - std::exp(-10.0f * kDt)), 1e-4f);
    EXPECT_NEAR(player.position.x, start.x - 1.0666667f * kDt, 1e-5f);

    for (int i = 0; i < 299; ++i) Frame(player, input);
    // Five seconds along -x at the walking speed, facing +pi/2 (towards -x).
    EXPECT_NEAR(player.position.x, start.x - 1.0666667f * 5.0f, 1e-3f);
    EXPECT_NEAR(player.position.z, start.z, 1e-3f);
    EXPECT_NEAR(player.position.y, kRestY, 1e-5f);
    EXPECT_NEAR(player.yaw, halfPi, 1e-4f);

    Release(input, {kW});
    const glm::vec3 stopped = player.position;
    Frame(player, input);
    EXPECT_EQ(player.position.x, stopped.x);  // no momentum
    EXPECT_EQ(player.position.z, stopped.z);
}

struct WalkCase {
    const char* name;
    glm::vec3 cameraForward;
    std::initializer_list<int> keys;
    glm::vec3 direction;  // expected walking direction, zero for none
};

TEST(PlayerController, WalkingDirectionTable) {
    const float s = std::sqrt(0.5f);
    const WalkCase cases[] = {
        {"W along forward", {0, 0, -1}, {kW}, {0, 0, -1}},
        {"S backwards", {0, 0, -1}, {kS}, {0, 0, 1}},
        {"D to the right", {0, 0, -1}, {kD}, {1, 0, 0}},
        {"A to the left", {0, 0, -1}, {kA}, {-1, 0, 0}},
        {"W+D diagonal, not faster", {0, 0, -1}, {kW, kD}, {s, 0, -s}},
        {"W+S cancel", {0, 0, -1}, {kW, kS}, {0, 0, 0}},
        {"A+D cancel", {0, 0, -1}, {kA, kD}, {0, 0, 0}},
        {"camera pitch is ignored", {0.6f, -0.8f, 0}, {kW}, {1, 0, 0}},
        {"camera straight up, W", {0, 1, 0}, {kW}, {0, 0, -1}},
        {"camera straight up, D", {0, 1, 0}, {kD}, {1, 0, 0}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::World world;
        Engine::Input input{};
        Engine::Camera camera;
        Game::PlayerController player(GameDesc(glm::vec3(0.0f, kRestY, 0.0f)), &world, &input, &camera);
        camera.forward = c.cameraForward;
        Hold(input, c.keys);
        player.UpdateMovement(kDt);

        EXPECT_NEAR(player.velocity.x, c.direction.x * 1.0666667f, 1e-5f);
        EXPECT_NEAR(player.velocity.z, c.direction.z * 1.0666667f, 1e-5f);
        EXPECT_LE(HorizontalSpeed(player.velocity), 1.0666667f + 1e-5f);
        if (c.direction == glm::vec3(0.0f)) {
            EXPECT_EQ(player.yaw, 0.0f);
        } else {
            const float target = std::atan2(-c.direction.x, -c.direction.z);
            EXPECT_NEAR(player.yaw, target * (1.0f - std::exp(-10.0f * kDt)), 1e-5f);
        }
    }
}

TEST(PlayerController, TurnTakesTheShortWayAcrossPi) {
    Engine::World world;
    Engine::Input input{};
    Engine::Camera camera;
    Game::PlayerController player(GameDesc(glm::vec3(0.0f, kRestY, 0.0f)), &world, &input, &camera);
    // Walking direction (sin 3, 0, -cos 3) faces atan2(-sin 3, cos 3) = -3.0.
    camera.forward = glm::vec3(std::sin(3.0f), 0.0f, -std::cos(3.0f));
    player.yaw = 3.0f;
    Hold(input, {kW});

    const float wrapped = -3.0f - 3.0f + 6.2831855f;  // about 0.283
    player.UpdateMovement(kDt);
    EXPECT_NEAR(player.yaw, 3.0f + wrapped * (1.0f - std::exp(-10.0f * kDt)), 1e-5f);

    float previous = player.yaw;
    for (int i = 0; i < 200; ++i) {
        player.UpdateMovement(kDt);
        ASSERT_GE(player.yaw, previous);  // never turns back through 0
        previous = player.yaw;
    }
    // The yaw is not wrapped: it settles past pi.
    EXPECT_NEAR(player.yaw, 3.0f + wrapped, 1e-4f);
    EXPECT_GT(player.yaw, 3.1415927f);
}

// Jumps counted over frames: a frame whose update leaves the vertical speed
// near the jump speed started a jump.
int CountJumps(Game::PlayerController& player, Engine::Input& input, int frames) {
    int jumps = 0;
    for (int i = 0; i < frames; ++i) {
        const float before = player.velocity.y;
        player.Update(kDt);
        if (player.velocity.y > 14.0f && before < 14.0f) ++jumps;
        input.ResetFrame();
        input.ProcessKeyEvent(kSpace, 2, 0);  // the key keeps repeating
    }
    return jumps;
}

// Leaves the player on the floor in a frame that begins with canJump set.
void SettleReadyToJump(Game::PlayerController& player, Engine::Input& input) {
    Settle(player, input);
    if (!player.canJump) Frame(player, input);
    ASSERT_TRUE(player.canJump);
}

TEST(PlayerController, SpaceHeldJumpsOnce) {
    Engine::World world;
    Engine::Input input{};
    Engine::Camera camera;
    Game::PlayerController player(GameDesc(), &world, &input, &camera);
    SettleReadyToJump(player, input);

    input.ProcessKeyEvent(kSpace, 1, 0);
    player.Update(kDt);
    EXPECT_FLOAT_EQ(player.velocity.y, 15.0f);
    EXPECT_FALSE(player.canJump);
    EXPECT_GT(player.position.y, kRestY);
    input.ResetFrame();
    input.ProcessKeyEvent(kSpace, 2, 0);

    player.Update(kDt);
    EXPECT_FLOAT_EQ(player.velocity.y, 15.0f - 20.0f * kDt);
    input.ResetFrame();

    // Still held for three more seconds: it lands and stays down.
    EXPECT_EQ(CountJumps(player, input, 180), 0);
    EXPECT_NEAR(player.position.y, kRestY, 1e-5f);

    // A fresh press jumps again.
    Release(input, {kSpace});
    input.ResetFrame();
    SettleReadyToJump(player, input);
    input.ProcessKeyEvent(kSpace, 1, 0);
    EXPECT_EQ(CountJumps(player, input, 1), 1);
}

// At rest the controller alternates between frames that begin with and without
// canJump; a press in either kind of frame must give exactly one jump.
TEST(PlayerController, EveryPressAtRestJumpsWhicheverFrameItLandsIn) {
    for (const bool readyFrame : {true, false}) {
        SCOPED_TRACE(readyFrame ? "press in a frame that begins ready" : "press in the frame between");
        Engine::World world;
        Engine::Input input{};
        Engine::Camera camera;
        Game::PlayerController player(GameDesc(), &world, &input, &camera);
        SettleReadyToJump(player, input);
        if (!readyFrame) Frame(player, input);
        ASSERT_EQ(player.canJump, readyFrame);

        input.ProcessKeyEvent(kSpace, 1, 0);
        EXPECT_EQ(CountJumps(player, input, 2), 1);
        EXPECT_GT(player.position.y, kRestY);
        Release(input, {kSpace});
        input.ResetFrame();
        EXPECT_EQ(CountJumps(player, input, 0), 0);
    }
}

// A press long before landing is not kept until the landing.
TEST(PlayerController, PressInTheAirIsNotKeptUntilLanding) {
    Engine::World world;
    Engine::Input input{};
    Engine::Camera camera;
    Game::PlayerController player(GameDesc(glm::vec3(0.0f, 6.0f, 0.0f)), &world, &input, &camera);
    Frame(player, input);
    input.ProcessKeyEvent(kSpace, 1, 0);
    Frame(player, input);
    Release(input, {kSpace});
    input.ResetFrame();
    int jumps = 0;
    for (int i = 0; i < 120; ++i) {
        const float before = player.velocity.y;
        Frame(player, input);
        if (player.velocity.y > 14.0f && before < 14.0f) ++jumps;
    }
    EXPECT_EQ(jumps, 0);
    EXPECT_NEAR(player.position.y, kRestY, 1e-5f);
}

TEST(PlayerController, WithoutCameraItDoesNotWalkButFallsLandsAndJumps) {
    Engine::World world;
    Engine::Input input{};
    Game::PlayerController player(GameDesc(), &world, &input, nullptr);
    Hold(input, {kW, kD});
    SettleReadyToJump(player, input);
    EXPECT_EQ(player.position.x, 0.0f);
    EXPECT_EQ(player.position.z, 0.0f);
    EXPECT_EQ(player.yaw, 0.0f);
    EXPECT_NEAR(player.position.y, kRestY, 1e-5f);

    input.ProcessKeyEvent(kSpace, 1, 0);
    player.Update(kDt);
    EXPECT_FLOAT_EQ(player.velocity.y, 15.0f);
}

TEST(PlayerController, WithoutWorldItFallsAndRespawnsBelowMinusFifty) {
    Engine::Input input{};
    Engine::Camera camera;
    const glm::vec3 spawn(1.0f, 2.1666665f, -2.0f);
    Game::PlayerController player(GameDesc(spawn), nullptr, &input, &camera);
    player.yaw = 0.75f;

    int respawns = 0;
    float previousY = player.position.y;
    for (int i = 0; i < 60 * 10; ++i) {
        player.Update(0.1f);
        ASSERT_GE(player.position.y, -50.0f);
        if (player.position.y > previousY) {
            ++respawns;
            EXPECT_EQ(player.position, spawn);
            EXPECT_EQ(player.velocity, glm::vec3(0.0f));
            EXPECT_FALSE(player.canJump);
        }
        previousY = player.position.y;
    }
    // Roughly 2.3 s per fall from the spawn to -50 at 20 units/s^2.
    EXPECT_GE(respawns, 20);
    EXPECT_EQ(player.yaw, 0.75f);
}

TEST(PlayerController, StaticBoxesBlockAndCanBeStoodOn) {
    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    Engine::World world;
    // A pillar two units high whose +x face is at x = -2.
    AddBox(world, "Pillar", glm::vec3(-2.5f, 1.0f, 0.0f), glm::vec3(1.0f, 2.0f, 1.0f), true);
    // The player's own avatar is never a collision partner.
    AddBox(world, "Player", glm::vec3(0.0f, kRestY, 0.0f), glm::vec3(0.8f, 2.3333335f, 0.8f), false);
    Engine::Input input{};
    Engine::Camera camera;
    camera.forward = glm::vec3(-1.0f, 0.0f, 0.0f);
    Game::PlayerController player(GameDesc(), &world, &input, &camera);
    Settle(player, input);
    EXPECT_NEAR(player.position.x, 0.0f, 1e-6f);
    EXPECT_NEAR(player.position.z, 0.0f, 1e-6f);

    Hold(input, {kW});
    Settle(player, input, 240);
    EXPECT_NEAR(player.position.x, -2.0f + 0.4f, 1e-4f);
    EXPECT_NEAR(player.position.y, kRestY, 1e-5f);

    // Dropped onto the pillar's top it stands there.
    Release(input, {kW});
    player.position = glm::vec3(-2.5f, 4.0f, 0.0f);
    Settle(player, input);
    EXPECT_NEAR(player.position.y, 2.0f + 1.1666667f, 1e-4f);
    EXPECT_EQ(player.velocity.y, 0.0f);
}

// Walks the player along -x into a "Pushable" cube on a static floor and runs
// the physics step after it, as the game's frame does.
struct PushScene {
    TestSupport::GLContext ctx;
    Engine::World world;
    Engine::Input input{};
    Engine::Camera camera;
    Engine::Entity* cube = nullptr;
    std::unique_ptr<Game::PlayerController> player;

    void Build(glm::vec3 cubePosition) {
        AddBox(world, "Ground", glm::vec3(0.0f, -0.5f, 0.0f), glm::vec3(40.0f, 1.0f, 40.0f), true);
        cube = AddBox(world, "Pushable", cubePosition, glm::vec3(1.0f), false);
        camera.forward = glm::vec3(-1.0f, 0.0f, 0.0f);
        player = std::make_unique<Game::PlayerController>(GameDesc(glm::vec3(0.0f, kRestY, 0.0f)), &world,
                                                          &input, &camera);
    }
    void Step() {
        player->Update(kDt);
        Engine::PhysicsSystem::Update(&world, kDt);
        input.ResetFrame();
    }
};

TEST(PlayerController, WalkingIntoAPushableCubePushesItAway) {
    PushScene scene;
    REQUIRE_GL_CONTEXT(scene.ctx);
    scene.Build(glm::vec3(-1.5f, 0.5f, 0.0f));  // its +x face 0.6 ahead of the player's front
    for (int i = 0; i < 30; ++i) scene.Step();
    ASSERT_NEAR(scene.cube->transform.position.x, -1.5f, 1e-4f);

    Hold(scene.input, {kW});
    float previousX = scene.cube->transform.position.x;
    bool touched = false;
    for (int i = 0; i < 300; ++i) {
        scene.Step();
        const Engine::Entity& cube = *scene.cube;
        // Never pulled towards the player, never faster than walking pace.
        ASSERT_LE(cube.transform.position.x, previousX + 1e-6f) << "frame " << i;
        ASSERT_GE(cube.velocity.x, -1.0666667f - 1e-4f) << "frame " << i;
        ASSERT_LE(cube.velocity.x, 1e-6f) << "frame " << i;
        ASSERT_NEAR(cube.velocity.z, 0.0f, 1e-6f);
        // The player stays in front of the cube, it does not walk through it.
        ASSERT_GE(scene.player->position.x - cube.transform.position.x, 0.9f - 0.02f) << "frame " << i;
        touched = touched || cube.transform.position.x < -1.5f - 1e-3f;
        previousX = cube.transform.position.x;
    }
    EXPECT_TRUE(touched);
    // Five seconds of walking, the first half unit free: the cube went most of the rest.
    EXPECT_LT(scene.cube->transform.position.x, -1.5f - 3.5f);
    EXPECT_NEAR(scene.cube->transform.position.z, 0.0f, 1e-4f);
}

TEST(PlayerController, PushableCubeIsNeitherFlungNorPulled) {
    // Deeply overlapping a standing player: the player is pushed out, the cube
    // gets no speed from it.
    {
        PushScene scene;
        REQUIRE_GL_CONTEXT(scene.ctx);
        scene.Build(glm::vec3(-0.6f, 0.5f, 0.0f));
        scene.Step();
        EXPECT_NEAR(scene.player->position.x - scene.cube->transform.position.x, 0.9f, 1e-4f);
        EXPECT_EQ(scene.cube->velocity.x, 0.0f);
        for (int i = 0; i < 60; ++i) scene.Step();
        EXPECT_NEAR(scene.cube->transform.position.x, -0.6f, 1e-4f);
    }
    // A cube sliding into a standing player stops at it and is not thrown back
    // towards where it came from or through the player.
    {
        PushScene scene;
        REQUIRE_GL_CONTEXT(scene.ctx);
        scene.Build(glm::vec3(-3.0f, 0.5f, 0.0f));
        scene.cube->velocity = glm::vec3(12.0f, 0.0f, 0.0f);
        for (int i = 0; i < 120; ++i) {
            scene.Step();
            ASSERT_LE(scene.cube->transform.position.x, scene.player->position.x - 0.5f) << "frame " << i;
            ASSERT_GE(scene.cube->velocity.x, 0.0f) << "frame " << i;
        }
        EXPECT_NEAR(scene.cube->velocity.x, 0.0f, 1e-6f);
    }
}

// Standing on a cube: the player rests on it instead of gathering speed and
// sinking through it, and the cube is not pushed into the ground.
TEST(PlayerController, StandsOnAPushableCube) {
    PushScene scene;
    REQUIRE_GL_CONTEXT(scene.ctx);
    scene.Build(glm::vec3(0.0f, 0.5f, 0.0f));
    scene.player->position = glm::vec3(0.0f, 3.0f, 0.0f);
    for (int i = 0; i < 60 * 5; ++i) {
        scene.Step();
        ASSERT_GT(scene.player->position.y, 1.0f + 1.1666667f - 0.02f) << "sank into the cube at frame " << i;
        ASSERT_GT(scene.player->velocity.y, -15.0f) << "frame " << i;
    }
    EXPECT_NEAR(scene.player->position.y, 1.0f + 1.1666667f, 0.01f);
    EXPECT_NEAR(scene.cube->transform.position.y, 0.5f, 1e-3f);
    EXPECT_NEAR(scene.cube->transform.position.x, 0.0f, 1e-4f);
    EXPECT_FALSE(scene.player->canJump) << "only static boxes and the floor give a jump";
}

}  // namespace
