#include "game/MainGame.h"

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/Window.h"
#include "tests/support/DisplayKeeper.h"
#include "tests/support/RelayTestServer.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"

namespace {

// Keeps Xvfb from resetting between the windows the tests open and close.
const TestSupport::DisplayKeeper g_displayKeeper;

constexpr int kW = 87, kD = 68;
constexpr float kDt = 1.0f / 60.0f;
const glm::vec3 kSpawn(0.0f, 2.1666665f, 0.0f);

// Runs the game's hooks directly, frame by frame, instead of the blocking loop.
class TestGame : public Game::MainGame {
public:
    using MainGame::camera;
    using MainGame::ComposeStatusLine;
    using MainGame::currentGameId;
    using MainGame::currentModule;
    using MainGame::cursorCaptured;
    using MainGame::gameInstance;
    using MainGame::gridTexture;
    using MainGame::input;
    using MainGame::network;
    using MainGame::player;
    using MainGame::remoteEntities;
    using MainGame::shader;
    using MainGame::ui;
    using MainGame::world;

    void Frames(int count, float dt = kDt) {
        for (int i = 0; i < count; ++i) OnUpdate(dt);
    }
    Engine::Entity* Find(const std::string& name) { return world->FindByName(name); }
    std::vector<std::string> EntityNames() const {
        std::vector<std::string> names;
        for (const auto& e : world->entities) names.push_back(e->name);
        return names;
    }
    // Started with a client that runs no worker: its table is filled through
    // the relay lines it would read.
    void StartWithoutWorker() {
        OnStart();
        network->Stop();
        network = std::make_unique<Game::NetworkClient>();
        network->id = "self";
    }
    // A left click at a window position, as the window's callbacks deliver it.
    void Click(double x, double y) {
        OnCursorPosEvent(x, y);
        OnMouseButtonEvent(0, 1, 0);
        OnUpdate(kDt);
        OnMouseButtonEvent(0, 0, 0);
        OnUpdate(kDt);
    }
    GLFWwindow* Native() const { return static_cast<GLFWwindow*>(GetWindow()->GetNativeWindow()); }
    int CursorMode() const {
        return glfwGetInputMode(Native(), GLFW_CURSOR);
    }
};

// A port on 127.0.0.1 that nothing listens on, so no test talks to a real relay.
std::string ClosedRelay() { return "127.0.0.1:" + std::to_string(TestSupport::ClosedPort()); }

class MainGameTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("TOLVANE_RELAY", ClosedRelay().c_str(), 1); }
    void TearDown() override { unsetenv("TOLVANE_RELAY"); }
};

// The window's back buffer as a PNG under the screenshot directory, with the
// colour of a pixel of sky (below the top bar) and the centre pixel returned.
std::string SaveWindow(TestGame& game, const std::string& fileName, std::array<uint8_t, 4>* topLeft,
                       std::array<uint8_t, 4>* centre) {
    const int w = game.GetWindow()->GetWidth();
    const int h = game.GetWindow()->GetHeight();
    std::vector<uint8_t> bottomUp(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> rgba(bottomUp.size());
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        std::copy_n(&bottomUp[static_cast<std::size_t>(h - 1 - y) * row], row, &rgba[static_cast<std::size_t>(y) * row]);
    }
    auto pixel = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
        return std::array<uint8_t, 4>{rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
    };
    if (topLeft) *topLeft = pixel(w / 2, 100);
    if (centre) *centre = pixel(w / 2, h / 2);
    const std::string path = TestSupport::ScreenshotPath(fileName);
    return TestSupport::WritePNG(path, w, h, rgba) ? path : std::string();
}

TEST_F(MainGameTest, StartUpBuildsTheBaseplateAndPlacesThePlayer) {
    TestGame game;
    game.OnStart();
    ASSERT_TRUE(game.world && game.input && game.camera && game.player && game.shader);
    ASSERT_TRUE(game.gameInstance && game.network);
    EXPECT_NE(game.gridTexture, 0u);
    EXPECT_EQ(game.currentGameId, "baseplate");
    ASSERT_TRUE(game.currentModule);
    EXPECT_EQ(game.currentModule->GetId(), "baseplate");
    EXPECT_EQ(game.world->entities.size(), 9u);
    EXPECT_EQ(game.player->position, kSpawn);
    EXPECT_EQ(game.player->desc.moveSpeed, 1.0666667f);
    EXPECT_EQ(game.player->desc.height, 2.3333335f);
    EXPECT_EQ(game.CursorMode(), GLFW_CURSOR_NORMAL);
    Engine::Entity* plate = game.Find("Baseplate");
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->texture, game.gridTexture);
    EXPECT_TRUE(plate->useTexture);
    game.OnShutdown();
    EXPECT_EQ(game.gridTexture, 0u);
    EXPECT_FALSE(game.network->running.load());
}

// A default shader that does not compile fails the start-up with a report
// before the exception goes on to the entry point.
TEST_F(MainGameTest, StartUpFailureIsReportedAndPassedOn) {
    TestSupport::TempDir dir;
    dir.WriteFile("Assets/Shaders/default.vert", "#version 410 core\nthis is not glsl\n");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    {
        TestGame game;
        std::filesystem::current_path(previous);
        ASSERT_EQ(game.GetAssetPath().rfind(std::filesystem::weakly_canonical(dir.Path()).string(), 0), 0u)
            << game.GetAssetPath();
        testing::internal::CaptureStderr();
        std::string what;
        try {
            game.OnStart();
        } catch (const std::exception& e) {
            what = e.what();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(what.empty()) << "OnStart did not throw";
        EXPECT_EQ(err, "OnStart init failed: " + what + "\n");
        EXPECT_EQ(what.rfind("Shader compile error: ", 0), 0u) << what;
        EXPECT_FALSE(game.shader);
        EXPECT_FALSE(game.network) << "nothing after the failed step ran";
        EXPECT_FALSE(game.player);
    }
}

// The real main loop with the game's hooks: events polled, buffers swapped,
// shut down after the last frame.
TEST_F(MainGameTest, RunsInTheMainLoopUntilClosed) {
    class ClosingGame : public TestGame {
    public:
        void OnUpdate(float dt) override {
            MainGame::OnUpdate(dt);
            if (++frames == 30) Close();
        }
        int frames = 0;
    } game;
    game.Run();
    EXPECT_EQ(game.frames, 30);
    EXPECT_EQ(game.gridTexture, 0u) << "OnShutdown ran";
    EXPECT_FALSE(game.network->running.load());
    EXPECT_LT(game.player->position.y, 2.1666665f) << "the frames simulated the player";
}

TEST_F(MainGameTest, WalkingMovesThePlayerEntityWithTheController) {
    TestGame game;
    game.OnStart();
    game.Frames(60);
    EXPECT_NEAR(game.player->position.y, 1.1666667f, 1e-5f);

    game.OnKeyEvent(kW, 1, 0);
    const glm::vec3 start = game.player->position;
    Engine::Entity* avatar = game.Find("Player");
    ASSERT_NE(avatar, nullptr);
    for (int i = 0; i < 90; ++i) {
        game.OnUpdate(kDt);
        ASSERT_EQ(avatar->transform.position, game.player->position) << "frame " << i;
        ASSERT_EQ(avatar->transform.rotation, glm::vec3(0.0f, game.player->yaw, 0.0f));
        ASSERT_EQ(avatar->transform.scale, glm::vec3(0.8f, 2.3333335f, 0.8f));
        if (i == 0) {
            EXPECT_FALSE(game.input->IsKeyPressed(kW)) << "the frame ends by clearing the edges";
        }
    }
    // The start-up camera looks along -x: W walks that way at walking pace.
    EXPECT_NEAR(game.player->position.x, start.x - 1.0666667f * 1.5f, 1e-3f);
    EXPECT_NEAR(game.player->position.z, start.z, 1e-3f);
    EXPECT_GT(game.player->yaw, 1.5f);
    // The camera follows one unit above the player.
    EXPECT_EQ(game.camera->target, game.player->position + glm::vec3(0.0f, 1.0f, 0.0f));

    game.OnKeyEvent(kD, 1, 0);
    game.Frames(30);
    game.OnKeyEvent(kW, 0, 0);
    game.OnKeyEvent(kD, 0, 0);
    const glm::vec3 stopped = game.player->position;
    game.Frames(10);
    EXPECT_EQ(game.player->position.x, stopped.x);
    EXPECT_EQ(game.player->position.z, stopped.z);
    EXPECT_LT(game.player->position.z, start.z - 0.2f) << "W+D with this camera walks towards -z as well";

    std::array<uint8_t, 4> sky{}, centre{};
    const std::string path = SaveWindow(game, "main_game_walking.png", &sky, &centre);
    EXPECT_FALSE(path.empty());
    // Cleared to the sky colour (0.4, 0.6, 0.9) above; the player box is at the centre.
    EXPECT_NEAR(sky[0], 102, 2);
    EXPECT_NEAR(sky[1], 153, 2);
    EXPECT_NEAR(sky[2], 229, 2);
    EXPECT_FALSE(std::abs(centre[0] - sky[0]) < 4 && std::abs(centre[1] - sky[1]) < 4 &&
                 std::abs(centre[2] - sky[2]) < 4);
    game.OnShutdown();
}

// In the baseplate scene: walk beside the first cube, then back into it (the
// start-up camera looks along -x, so S walks +x and A walks +z).
TEST_F(MainGameTest, WalkingIntoAPushableCubeMovesItAhead) {
    TestGame game;
    game.OnStart();
    game.Frames(60);
    Engine::Entity* cube = game.Find("Pushable");
    ASSERT_NE(cube, nullptr);
    const glm::vec3 cubeStart = cube->transform.position;
    ASSERT_NEAR(cubeStart.y, 0.5f, 1e-3f) << "the cubes rest on the plate";

    game.OnKeyEvent(65, 1, 0);
    for (int i = 0; i < 600 && game.player->position.z < cubeStart.z; ++i) game.OnUpdate(kDt);
    game.OnKeyEvent(65, 0, 0);
    ASSERT_NEAR(game.player->position.z, cubeStart.z, 0.05f);

    game.OnKeyEvent(83, 1, 0);
    float previousX = cube->transform.position.x;
    for (int i = 0; i < 60 * 6; ++i) {
        game.OnUpdate(kDt);
        ASSERT_GE(cube->transform.position.x, previousX - 1e-5f) << "pulled back at frame " << i;
        ASSERT_LE(cube->transform.position.x - previousX, 1.0666667f * kDt + 1e-4f) << "flung at frame " << i;
        ASSERT_LE(game.player->position.x, cube->transform.position.x - 0.9f + 0.02f) << "walked into it";
        previousX = cube->transform.position.x;
    }
    game.OnKeyEvent(83, 0, 0);
    // Six seconds, the first two and a half to reach it: the cube went well ahead.
    EXPECT_GT(cube->transform.position.x, cubeStart.x + 2.0f);
    EXPECT_NEAR(cube->transform.position.z, cubeStart.z, 0.05f);
    game.Frames(1);
    EXPECT_FALSE(SaveWindow(game, "main_game_pushing.png", nullptr, nullptr).empty());
    game.OnShutdown();
}

TEST_F(MainGameTest, LongFramesAreSimulatedAsATenthOfASecond) {
    TestGame game;
    game.OnStart();
    Engine::Entity* cube = game.Find("Pushable");
    ASSERT_NE(cube, nullptr);
    cube->transform.position.y = 10.0f;  // high above the plate: falls freely for these frames
    // The game instance was filled with its demo scripts and ticks with the same time.
    EXPECT_EQ(game.gameInstance->scripts.List().size(), 3u);
    std::vector<float> ticks;
    game.gameInstance->scripts.Add("probe", "", [&ticks](float dt) { ticks.push_back(dt); });

    game.OnUpdate(0.25f);
    EXPECT_NEAR(game.player->velocity.y, -2.0f, 1e-5f);
    EXPECT_NEAR(game.player->position.y, kSpawn.y - 0.2f, 1e-5f);
    EXPECT_NEAR(cube->velocity.y, -2.0f, 1e-5f);  // the physics step got the same time
    EXPECT_EQ(ticks, std::vector<float>{0.1f});

    game.OnUpdate(0.016f);
    EXPECT_NEAR(game.player->velocity.y, -2.0f - 20.0f * 0.016f, 1e-5f);
    EXPECT_NEAR(cube->velocity.y, -2.0f - 20.0f * 0.016f, 1e-5f);
    EXPECT_EQ(ticks, (std::vector<float>{0.1f, 0.016f}));
    game.OnShutdown();
}

TEST_F(MainGameTest, MouseLookTurnsFromTheThirdHeldFrame) {
    TestGame game;
    game.OnStart();
    game.Frames(2);
    const float yaw0 = game.camera->yaw;
    const float pitch0 = game.camera->pitch;

    game.OnCursorPosEvent(100.0, 100.0);
    game.OnMouseButtonEvent(1, 1, 0);
    game.OnUpdate(kDt);  // first sample
    EXPECT_EQ(game.camera->yaw, yaw0);
    EXPECT_TRUE(game.cursorCaptured);
    EXPECT_EQ(game.CursorMode(), GLFW_CURSOR_DISABLED);

    game.OnCursorPosEvent(110.0, 100.0);
    game.OnUpdate(kDt);  // second sample
    EXPECT_EQ(game.camera->yaw, yaw0);

    game.OnCursorPosEvent(130.0, 90.0);
    game.OnUpdate(kDt);  // turns by the movement since the second sample
    EXPECT_FLOAT_EQ(game.camera->yaw, yaw0 + 20.0f * 0.005f);
    EXPECT_FLOAT_EQ(game.camera->pitch, pitch0 - 10.0f * 0.005f);

    game.OnCursorPosEvent(140.0, 90.0);
    game.OnUpdate(kDt);
    EXPECT_FLOAT_EQ(game.camera->yaw, yaw0 + 30.0f * 0.005f);

    // Releasing resets the samples and frees the cursor: the next drag waits two frames again.
    game.OnMouseButtonEvent(1, 0, 0);
    game.OnUpdate(kDt);
    EXPECT_FALSE(game.cursorCaptured);
    EXPECT_EQ(game.CursorMode(), GLFW_CURSOR_NORMAL);
    const float yaw1 = game.camera->yaw;
    game.OnMouseButtonEvent(1, 1, 0);
    game.OnCursorPosEvent(200.0, 90.0);
    game.OnUpdate(kDt);
    game.OnCursorPosEvent(220.0, 90.0);
    game.OnUpdate(kDt);
    EXPECT_EQ(game.camera->yaw, yaw1);
    game.OnCursorPosEvent(230.0, 90.0);
    game.OnUpdate(kDt);
    EXPECT_FLOAT_EQ(game.camera->yaw, yaw1 + 10.0f * 0.005f);
    game.OnShutdown();
}

TEST_F(MainGameTest, LoadGameOfAnUnknownIdChangesNothing) {
    TestGame game;
    game.OnStart();
    game.OnKeyEvent(kW, 1, 0);
    game.Frames(30);
    std::vector<Engine::Entity*> before;
    for (auto& e : game.world->entities) before.push_back(e.get());
    const glm::vec3 position = game.player->position;
    const float yaw = game.player->yaw;
    const auto module = game.currentModule;
    // The closed relay's console line is out before the capture begins.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return game.network->GetStatusMessage() == "connect failed"; }, 5000));

    testing::internal::CaptureStderr();
    game.LoadGame("Baseplate");
    game.LoadGame("nosuchgame");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "LoadGame: unknown game 'Baseplate'\nLoadGame: unknown game 'nosuchgame'\n");

    EXPECT_EQ(game.currentGameId, "baseplate");
    EXPECT_EQ(game.currentModule, module);
    std::vector<Engine::Entity*> after;
    for (auto& e : game.world->entities) after.push_back(e.get());
    EXPECT_EQ(after, before);
    EXPECT_EQ(game.player->position, position);
    EXPECT_EQ(game.player->yaw, yaw);
    game.OnShutdown();
}

TEST_F(MainGameTest, LoadingBaseplateAgainPutsThePlayerBackAtItsSpawn) {
    TestGame game;
    game.OnStart();
    game.OnKeyEvent(kW, 1, 0);
    game.Frames(120);
    game.OnKeyEvent(kW, 0, 0);
    ASSERT_LT(game.player->position.x, -1.0f);
    const float yaw = game.player->yaw;
    game.Find("Pushable")->transform.position = glm::vec3(-7.0f, 3.0f, 9.0f);  // moved away: rebuilt below

    game.LoadGame("baseplate");
    EXPECT_EQ(game.player->position, kSpawn);
    EXPECT_EQ(game.player->velocity, glm::vec3(0.0f));
    EXPECT_FALSE(game.player->canJump);
    EXPECT_FALSE(game.player->grounded);
    EXPECT_EQ(game.player->yaw, yaw);
    EXPECT_EQ(game.world->entities.size(), 9u);
    EXPECT_EQ(game.Find("Pushable")->transform.position, glm::vec3(3.0f, 0.5f, 2.0f));

    game.Frames(60);
    EXPECT_NEAR(game.player->position.x, 0.0f, 1e-6f);
    EXPECT_NEAR(game.player->position.y, 1.1666667f, 1e-5f);
    game.OnShutdown();
}

// A relay stand-in that greets the client with a snapshot, then sends what the
// test queues, keeps chattering so the client's receive turns stay short, and
// collects what the client sends.
struct ScriptedRelay {
    std::mutex mutex;
    std::vector<std::string> toSend;
    std::string received;

    void Queue(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        toSend.push_back(line);
    }
    std::string Received() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    void Serve(TestSupport::TestConnection& conn) {
        char buffer[4096];
        while (!conn.Stopping()) {
            std::vector<std::string> lines;
            {
                std::lock_guard<std::mutex> lock(mutex);
                lines.swap(toSend);
            }
            for (const std::string& line : lines)
                if (!conn.Write(line)) return;
            if (!conn.Write("{\"t\":\"k\"}\n")) return;
            const int n = conn.Read(buffer, sizeof(buffer));
            if (n < 0) return;
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex);
                received.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
};

TEST_F(MainGameTest, RemotePlayersBecomeBoxesThatMoveAndGo) {
    ScriptedRelay relay;
    relay.Queue("{\"t\":\"s\"}{\"id\":\"abcdef0123456789\",\"n\":\"Bob\",\"c\":[255,128,0],\"x\":1.0,\"y\":1.1666667,"
                "\"z\":2.0,\"yaw\":1.5}{\"id\":\"ab\",\"x\":-3.0,\"y\":0.0,\"z\":4.0}\n");
    TestSupport::TestServer server([&relay](TestSupport::TestConnection& conn) { relay.Serve(conn); });
    setenv("TOLVANE_RELAY", ("127.0.0.1:" + std::to_string(server.Port())).c_str(), 1);

    TestGame game;
    game.OnStart();
    auto frameUntil = [&](const std::function<bool()>& condition) {
        return TestSupport::WaitFor([&] {
            game.OnUpdate(kDt);
            return condition();
        }, 5000);
    };
    ASSERT_TRUE(frameUntil([&] { return game.remoteEntities.size() == 2; }));
    EXPECT_TRUE(game.network->connected.load());

    Engine::Entity* bob = game.Find("remote_abcdef01");
    Engine::Entity* shortId = game.Find("remote_ab");
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(shortId, nullptr);
    EXPECT_EQ(game.world->entities.size(), 11u);
    EXPECT_TRUE(bob->isStatic);
    EXPECT_NEAR(bob->transform.position.x, 1.0f, 1e-6f);
    // The received position is the sender's box centre: a player standing on the
    // floor sends 1.1666667, and its avatar stands on the floor too.
    EXPECT_NEAR(bob->transform.position.y, 1.1666667f, 1e-6f);
    EXPECT_NEAR(bob->transform.position.z, 2.0f, 1e-6f);
    EXPECT_FLOAT_EQ(bob->transform.rotation.y, 1.5f);
    EXPECT_EQ(bob->transform.scale, glm::vec3(0.8f, 2.3333335f, 0.8f));
    EXPECT_NEAR(bob->color.g, 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(shortId->color, glm::vec3(1.0f));  // a record without a colour is white
    EXPECT_NE(bob->mesh, nullptr);

    const std::string status = game.ComposeStatusLine();
    EXPECT_EQ(status, "Network: " + game.network->GetStatusMessage() + "   You: " + game.network->id +
                          "   Players online: 2");
    EXPECT_EQ(status.find("(will retry)"), std::string::npos);

    // While connected the local position goes out every frame.
    ASSERT_TRUE(frameUntil([&] { return relay.Received().find("\"t\":\"p\"") != std::string::npos; }));
    EXPECT_NE(relay.Received().find("\"t\":\"j\""), std::string::npos);

    relay.Queue("{\"t\":\"p\",\"id\":\"ab\",\"x\":5.0,\"y\":3.5,\"z\":-1.0,\"yaw\":0.5}\n");
    ASSERT_TRUE(frameUntil([&] { return shortId->transform.position.x == 5.0f; }));
    EXPECT_NEAR(shortId->transform.position.y, 3.5f, 1e-6f);
    EXPECT_EQ(game.Find("remote_ab"), shortId) << "moved, not created again";

    relay.Queue("{\"t\":\"l\",\"id\":\"abcdef0123456789\"}\n");
    ASSERT_TRUE(frameUntil([&] { return game.remoteEntities.size() == 1; }));
    EXPECT_EQ(game.Find("remote_abcdef01"), nullptr);
    EXPECT_EQ(game.world->entities.size(), 10u);

    // Loading a module rebuilds the world; the avatars come back in the next frame.
    game.LoadGame("baseplate");
    EXPECT_TRUE(game.remoteEntities.empty());
    game.OnUpdate(kDt);
    EXPECT_NE(game.Find("remote_ab"), nullptr);

    game.OnShutdown();
    EXPECT_FALSE(game.network->running.load());
    server.Stop();
}

// The avatars mirror the table through every kind of change: reordering,
// joining in the middle, duplicate ids, leaving, a module load. The table is
// filled through the relay lines the client reads, with no worker running.
TEST_F(MainGameTest, AvatarsFollowEveryChangeOfTheRemoteTable) {
    TestGame game;
    game.StartWithoutWorker();
    const std::vector<std::string> scene = game.EntityNames();

    struct Record {
        std::string id;
        float x;
    };
    auto snapshot = [&](const std::vector<Record>& records) {
        std::string line = "{\"t\":\"s\"}";
        for (const Record& r : records) {
            line += "{\"id\":\"" + r.id + "\",\"x\":" + std::to_string(r.x) + ",\"y\":1.5,\"z\":" +
                    std::to_string(r.x * 0.5f) + ",\"yaw\":" + std::to_string(r.x * 0.1f) + "}";
        }
        game.network->HandleLine(line);
    };
    // After a frame: one avatar per distinct id, standing where the first record
    // with its id (the one position lines update) says, and the world in the order scene first, then avatars
    // in the order they came.
    auto check = [&](const std::string& what, const std::vector<std::string>& avatarOrder) {
        SCOPED_TRACE(what);
        game.OnUpdate(kDt);
        const std::vector<Game::RemotePlayer> table = game.network->SnapshotRemotes();
        std::map<std::string, glm::vec3> expected;
        for (const Game::RemotePlayer& r : table) expected.emplace(r.id, r.position);
        ASSERT_EQ(game.remoteEntities.size(), expected.size());
        for (const auto& [id, position] : expected) {
            ASSERT_EQ(game.remoteEntities.count(id), 1u) << id;
            const Engine::Entity* e = game.remoteEntities.at(id);
            EXPECT_EQ(e->name, "remote_" + id.substr(0, 8));
            EXPECT_EQ(e->transform.position, position) << id;
            EXPECT_FLOAT_EQ(e->transform.rotation.y, position.x * 0.1f) << id;
        }
        std::vector<std::string> names = scene;
        for (const std::string& id : avatarOrder) names.push_back("remote_" + id.substr(0, 8));
        EXPECT_EQ(game.EntityNames(), names);
    };

    const std::string a = "aaaaaaaa00000001", b = "bbbbbbbb00000002", c = "cccccccc00000003",
                      d = "dddddddd00000004";
    snapshot({{a, 1}, {b, 2}, {c, 3}});
    check("three join", {a, b, c});
    check("a steady frame", {a, b, c});
    snapshot({{c, 13}, {a, 11}, {b, 12}});
    check("the same players in another order", {a, b, c});
    snapshot({{c, 23}, {d, 24}, {a, 21}, {b, 22}});
    check("one joins in the middle", {a, b, c, d});
    snapshot({{c, 33}, {c, 34}, {d, 35}});
    check("a and b leave, c twice: the first record counts", {c, d});
    game.network->HandleLine("{\"t\":\"p\",\"id\":\"" + c + "\",\"x\":36,\"y\":1.5,\"z\":18,\"yaw\":3.6}");
    check("a position line moves the avatar of a listed-twice id", {c, d});
    game.network->HandleLine("{\"t\":\"p\",\"id\":\"" + d + "\",\"x\":45,\"y\":1.5,\"z\":22.5,\"yaw\":4.5}");
    check("a position line moves one", {c, d});
    game.network->HandleLine("{\"t\":\"l\",\"id\":\"" + c + "\"}");
    check("a leave line", {d});
    snapshot({{a, 51}, {b, 52}, {d, 53}});
    game.LoadGame("baseplate");
    check("a module load rebuilds every avatar", {a, b, d});
    snapshot({});
    check("everyone leaves at once", {});
    snapshot({{b, 61}});
    check("and someone comes back", {b});
    game.OnShutdown();
}

// Joins, position lines, leaves, snapshots (repeating the table's ids or
// not), reads of the table and module loads at random, with frames in between:
// after every frame each listed id has one avatar, standing where the first
// entry of its id says, and the world lists the avatars in the order they came.
TEST_F(MainGameTest, AvatarsFollowRandomChangesOfTheRemoteTable) {
    TestGame game;
    game.StartWithoutWorker();
    const std::vector<std::string> scene = game.EntityNames();

    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i) {
        char id[17];
        std::snprintf(id, sizeof id, "p%02d%013x", i, 0x5eed0000u + static_cast<unsigned>(i));
        ids.push_back(id);
    }
    // The table as the protocol defines it, and the avatars' ids in world order.
    std::vector<std::pair<std::string, float>> table;
    std::vector<std::string> avatars;
    std::mt19937 rng(7);
    float stamp = 0.0f;
    auto fields = [&](const std::string& id) {
        stamp += 1.0f;
        return "\"id\":\"" + id + "\",\"x\":" + std::to_string(static_cast<int>(stamp)) + ",\"y\":1.5,\"z\":0";
    };
    auto snapshot = [&](const std::vector<std::string>& listed) {
        std::string line = "{\"t\":\"s\"}";
        table.clear();
        for (const std::string& id : listed) {
            line += "{" + fields(id) + "}";
            table.emplace_back(id, stamp);
        }
        game.network->HandleLine(line);
    };
    auto frameAndCheck = [&](int step) {
        SCOPED_TRACE("step " + std::to_string(step));
        game.OnUpdate(kDt);
        std::map<std::string, float> expected;
        for (const auto& [id, x] : table) expected.emplace(id, x);  // the first entry of each id
        std::erase_if(avatars, [&](const std::string& id) { return expected.count(id) == 0; });
        for (const auto& [id, x] : table)
            if (std::find(avatars.begin(), avatars.end(), id) == avatars.end()) avatars.push_back(id);
        ASSERT_EQ(game.remoteEntities.size(), expected.size());
        for (const auto& [id, x] : expected) {
            ASSERT_EQ(game.remoteEntities.count(id), 1u) << id;
            ASSERT_EQ(game.remoteEntities.at(id)->transform.position.x, x) << id;
        }
        std::vector<std::string> names = scene;
        for (const std::string& id : avatars) names.push_back("remote_" + id.substr(0, 8));
        ASSERT_EQ(game.EntityNames(), names);
    };

    for (int step = 0; step < 600; ++step) {
        const unsigned op = rng() % 14;
        const std::string& id = ids[rng() % ids.size()];
        if (op < 5) {
            game.network->HandleLine("{\"t\":\"p\"," + fields(id) + "}");
            auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == id; });
            if (entry != table.end()) {
                entry->second = stamp;
            } else {
                table.emplace_back(id, stamp);
            }
        } else if (op < 8) {
            game.network->HandleLine("{\"t\":\"l\",\"id\":\"" + id + "\"}");
            std::erase_if(table, [&](const auto& e) { return e.first == id; });
        } else if (op == 8) {
            std::vector<std::string> listed(rng() % 30);
            for (std::string& one : listed) one = ids[rng() % ids.size()];
            snapshot(listed);
        } else if (op == 9) {
            std::vector<std::string> listed;
            for (const auto& e : table) listed.push_back(e.first);
            snapshot(listed);
        } else if (op == 10) {
            game.network->SnapshotRemotes();  // a read squeezes the table's dead entries out
        } else if (op == 11 && rng() % 4 == 0) {
            game.LoadGame("baseplate");
            avatars.clear();
        } else {
            ASSERT_NO_FATAL_FAILURE(frameAndCheck(step));
        }
    }
    game.OnShutdown();
}

TEST_F(MainGameTest, StatusLineWhileRetryingAndWithoutClient) {
    TestGame game;
    game.OnStart();
    game.Frames(2);
    const std::string retrying = game.ui->statusText;
    EXPECT_EQ(retrying.rfind("Network: ", 0), 0u);
    EXPECT_NE(retrying.find(" (will retry)   You: " + game.network->id + "   Players online: 0"), std::string::npos)
        << retrying;

    game.network->Stop();
    game.network.reset();
    game.Frames(2);  // a frame without a client is no error
    EXPECT_EQ(game.ui->statusText, "Network: offline   You: ?   Players online: 0");
    game.OnShutdown();
}

TEST_F(MainGameTest, InterfaceGetsTheStatusLineAndTheWindowSize) {
    TestGame game;
    game.OnStart();
    ASSERT_TRUE(game.ui);
    EXPECT_EQ(game.ui->input, game.input.get());
    ASSERT_EQ(game.ui->games.size(), Game::GameRegistry::Instance().List().size());
    EXPECT_EQ(game.ui->games[0]->GetId(), "baseplate");
    EXPECT_EQ(game.ui->loadedGameId, "baseplate");

    // The first frame always passes the size on; later frames only a changed one.
    game.ui->width = 1;
    game.OnUpdate(kDt);
    EXPECT_EQ(game.ui->width, 1280);
    EXPECT_EQ(game.ui->height, 720);
    EXPECT_EQ(game.ui->statusText.rfind("Network: ", 0), 0u) << game.ui->statusText;
    game.ui->width = 1;
    game.OnUpdate(kDt);
    EXPECT_EQ(game.ui->width, 1);

    glfwSetWindowSize(game.Native(), 800, 600);
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        glfwPollEvents();
        return game.GetWindow()->GetWidth() == 800 && game.GetWindow()->GetHeight() == 600;
    }, 3000));
    game.OnUpdate(kDt);
    EXPECT_EQ(game.ui->width, 800);
    EXPECT_EQ(game.ui->height, 600);
    EXPECT_FLOAT_EQ(game.ui->scale, 0.625f);
    game.OnShutdown();
}

// After the window shrinks, the scene and the interface fill the new size: the
// top bar lies along the new top edge, the corner buttons sit in the new
// corner, and the scene is centred as before.
TEST_F(MainGameTest, SceneAndInterfaceFollowTheResizedWindow) {
    TestGame game;
    game.OnStart();
    game.Frames(2);
    std::array<uint8_t, 4> centreBefore{};
    ASSERT_FALSE(SaveWindow(game, "main_game_1280x720.png", nullptr, &centreBefore).empty());

    glfwSetWindowSize(game.Native(), 960, 540);
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        glfwPollEvents();
        return game.GetWindow()->GetFramebufferWidth() == 960 && game.GetWindow()->GetFramebufferHeight() == 540;
    }, 3000));
    game.OnUpdate(kDt);
    std::array<uint8_t, 4> centreAfter{};
    ASSERT_FALSE(SaveWindow(game, "main_game_960x540.png", nullptr, &centreAfter).empty());
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 960, 540}));

    // Window pixels, from the top-left corner.
    auto pixel = [&](int x, int y) {
        std::array<uint8_t, 4> p{};
        glReadPixels(x, 540 - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    };
    auto near = [](std::array<uint8_t, 4> p, glm::vec3 expected, int tolerance) {
        return std::abs(p[0] - expected.r * 255.0f) <= tolerance && std::abs(p[1] - expected.g * 255.0f) <= tolerance &&
               std::abs(p[2] - expected.b * 255.0f) <= tolerance;
    };
    auto over = [](glm::vec4 top, glm::vec3 below) { return glm::vec3(top) * top.a + below * (1.0f - top.a); };
    const glm::vec3 sky(0.4f, 0.6f, 0.9f);
    const glm::vec3 bar = over({0.1f, 0.1f, 0.12f, 0.85f}, sky);
    // The bar is 28 x 0.75 = 21 pixels tall at this size; below it the sky.
    for (int x : {5, 480, 955}) {
        for (int y : {1, 10, 19}) {
            const auto p = pixel(x, y);
            EXPECT_TRUE(near(p, bar, 12)) << "top bar at " << x << "," << y << ": " << int(p[0]) << " " << int(p[1])
                                          << " " << int(p[2]);
        }
    }
    // The main-menu button: radius 16.5 around (931.5, 511.5); a point inside
    // its inner disc, left of its label.
    const glm::vec3 button =
        over({0.6f, 0.6f, 0.65f, 0.6f}, over({0.2f, 0.2f, 0.25f, 0.95f}, over({0.1f, 0.1f, 0.13f, 0.95f}, sky)));
    const auto inButton = pixel(922, 511);
    EXPECT_TRUE(near(inButton, button, 12))
        << "corner button: " << int(inButton[0]) << " " << int(inButton[1]) << " " << int(inButton[2]);
    // A click where the button is drawn is a click on it.
    game.Click(922.0, 511.0);
    EXPECT_EQ(game.ui->activePanel, 1);
    // The player the camera follows is still in the middle of the picture.
    EXPECT_TRUE(near(centreAfter, glm::vec3(centreBefore[0], centreBefore[1], centreBefore[2]) / 255.0f, 12))
        << int(centreAfter[0]) << " " << int(centreAfter[1]) << " " << int(centreAfter[2]);
    game.OnShutdown();
}

// Corner buttons at 1280 x 720, right to left: main menu, chat, stat board, games.
constexpr double kButtonY = 682.0;
constexpr double kMenuX = 1242.0, kChatX = 1182.0, kStatsX = 1122.0, kGamesX = 1062.0;

TEST_F(MainGameTest, PanelsOpenFromTheCornerButtonsAndFreeTheCursor) {
    TestGame game;
    game.OnStart();
    game.Frames(2);

    const struct {
        double x;
        int panel;
        const char* picture;
    } panels[] = {{kMenuX, 1, "main_game_menu.png"},
                  {kChatX, 2, "main_game_chat.png"},
                  {kStatsX, 3, "main_game_stats.png"},
                  {kGamesX, 4, "main_game_games.png"}};
    for (const auto& p : panels) {
        SCOPED_TRACE(p.picture);
        game.Click(p.x, kButtonY);
        ASSERT_EQ(game.ui->activePanel, p.panel);
        game.OnCursorPosEvent(20.0, 300.0);
        game.OnUpdate(kDt);
        EXPECT_FALSE(SaveWindow(game, p.picture, nullptr, nullptr).empty());
    }

    // With a panel open the right button turns the camera but leaves the cursor free.
    const float yaw = game.camera->yaw;
    game.OnMouseButtonEvent(1, 1, 0);
    for (double x : {300.0, 310.0, 330.0}) {
        game.OnCursorPosEvent(x, 300.0);
        game.OnUpdate(kDt);
        EXPECT_FALSE(game.cursorCaptured);
        EXPECT_EQ(game.CursorMode(), GLFW_CURSOR_NORMAL);
    }
    EXPECT_FLOAT_EQ(game.camera->yaw, yaw + 20.0f * 0.005f);

    // Closing the panel while the button is still held captures the cursor.
    game.OnKeyEvent(256, 1, 0);
    game.OnUpdate(kDt);
    EXPECT_EQ(game.ui->activePanel, 0);
    EXPECT_TRUE(game.cursorCaptured);
    EXPECT_EQ(game.CursorMode(), GLFW_CURSOR_DISABLED);
    game.OnMouseButtonEvent(1, 0, 0);
    game.OnKeyEvent(256, 0, 0);
    game.OnUpdate(kDt);
    EXPECT_EQ(game.CursorMode(), GLFW_CURSOR_NORMAL);

    // Escape with no panel open leaves none open (the menu is set and closed in the same frame).
    game.OnKeyEvent(256, 1, 0);
    EXPECT_EQ(game.ui->activePanel, 1);
    game.OnUpdate(kDt);
    EXPECT_EQ(game.ui->activePanel, 0);
    game.OnKeyEvent(256, 2, 0);  // a repeat does nothing
    EXPECT_EQ(game.ui->activePanel, 0);
    game.OnKeyEvent(256, 0, 0);
    game.OnShutdown();
}

TEST_F(MainGameTest, GamesPanelLoadsTheChosenModuleAndRespawnButtonRespawns) {
    TestGame game;
    game.OnStart();
    game.OnKeyEvent(kW, 1, 0);
    game.Frames(90);
    game.OnKeyEvent(kW, 0, 0);
    game.Frames(1);
    ASSERT_LT(game.player->position.x, -1.0f);

    // The row of the only module, in the middle of the games panel.
    game.Click(kGamesX, kButtonY);
    ASSERT_EQ(game.ui->activePanel, 4);
    game.ui->loadedGameId.clear();  // shows that the choice writes it again
    game.Click(640.0, 310.0);
    EXPECT_EQ(game.ui->activePanel, 0) << "the panel closes after the choice";
    EXPECT_EQ(game.ui->loadedGameId, "baseplate");
    EXPECT_EQ(game.currentGameId, "baseplate");
    EXPECT_NE(game.Find("Player"), nullptr);
    EXPECT_NEAR(game.player->position.x, 0.0f, 1e-6f) << "put back at the spawn";

    // RESPAWN in the main menu: the request is carried out in the next frame.
    game.OnKeyEvent(kW, 1, 0);
    game.Frames(60);
    game.OnKeyEvent(kW, 0, 0);
    ASSERT_LT(game.player->position.x, -0.5f);
    game.Click(kMenuX, kButtonY);
    ASSERT_EQ(game.ui->activePanel, 1);
    game.OnCursorPosEvent(640.0, 572.0);
    game.OnMouseButtonEvent(0, 1, 0);
    game.OnUpdate(kDt);
    EXPECT_TRUE(game.ui->respawnRequested);
    game.OnMouseButtonEvent(0, 0, 0);
    game.OnUpdate(kDt);
    EXPECT_FALSE(game.ui->respawnRequested);
    EXPECT_EQ(game.player->position.x, 0.0f);
    EXPECT_EQ(game.ui->activePanel, 1) << "the menu stays open";

    // Without a player the request waits.
    game.player.reset();
    game.ui->respawnRequested = true;
    game.OnUpdate(kDt);
    EXPECT_TRUE(game.ui->respawnRequested);
    game.OnShutdown();
}

}  // namespace
