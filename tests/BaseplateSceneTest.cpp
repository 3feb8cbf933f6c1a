#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/Camera.h"
#include "engine/RenderCommand.h"
#include "engine/Renderer.h"
#include "engine/Shader.h"
#include "engine/Texture.h"
#include "engine/World.h"
#include "game/GameModule.h"
#include "tests/support/GLContext.h"
#include "tests/support/Screenshot.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The scene as the game's first frame shows it: the baseplate module built with the
// game's grid texture, the camera following the spawn point raised by 1.
TEST(BaseplateSceneTest, StartUpViewShowsPlatePillarsCubesAndPlayer) {
    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    TestSupport::Screenshot picture(kWidth, kHeight);
    ASSERT_TRUE(picture.Ok()) << picture.Error();

    Engine::Shader shader("/nonexistent/Shaders/default.vert", "/nonexistent/Shaders/default.frag");
    const GLuint grid = Engine::Texture::CreateGridTexture(512, 32, {0.55f, 0.55f, 0.58f}, {0.2f, 0.2f, 0.22f}, 1);
    Engine::World world;
    Game::BaseplateModule module;
    module.Build(&world, grid);

    Engine::Camera camera;
    camera.SetFollowTarget(module.GetSpawnPosition() + glm::vec3(0.0f, 1.0f, 0.0f));
    camera.Update(1.0f / 60.0f);
    const glm::mat4 view = camera.GetViewMatrix();
    const glm::mat4 projection = camera.GetProjectionMatrix(static_cast<float>(kWidth) / static_cast<float>(kHeight));

    picture.Bind();
    Engine::Renderer::Init();
    Engine::Renderer::SetClearColor(0.4f, 0.6f, 0.9f, 1.0f);
    Engine::Renderer::Clear();
    Engine::Renderer::BeginFrame(view, projection);
    for (const auto& e : world.entities) {
        if (!e->mesh) continue;
        Engine::RenderCommand c;
        c.vao = e->mesh->vao;
        c.indexCount = static_cast<int32_t>(e->mesh->indexCount);
        c.model = e->transform.GetLocalMatrix();
        c.view = view;
        c.projection = projection;
        c.shader = &shader;
        c.color = e->color;
        c.lightDir = glm::vec3(0.5f, -1.0f, 0.3f);
        c.texture = e->texture;
        c.useTexture = e->useTexture;
        Engine::Renderer::Submit(c);
    }
    Engine::Renderer::EndFrame();

    const std::string path = picture.Save("baseplate_startup.png");
    EXPECT_FALSE(path.empty());
    std::printf("baseplate picture: %s\n", path.c_str());

    // Where an entity's centre lands in the picture (x from the left, y from the top).
    auto pixelOf = [&](const glm::vec3& world) {
        const glm::vec4 clip = projection * view * glm::vec4(world, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        const int x = static_cast<int>((ndc.x * 0.5f + 0.5f) * kWidth);
        const int y = static_cast<int>((0.5f - ndc.y * 0.5f) * kHeight);
        EXPECT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << "in view";
        return picture.Pixel(x, y);
    };
    auto rgb = [](const std::array<uint8_t, 4>& p) { return glm::ivec3(p[0], p[1], p[2]); };

    const glm::ivec3 sky = rgb(picture.Pixel(kWidth / 2, 5));
    EXPECT_NEAR(sky.r, 102, 2);
    EXPECT_NEAR(sky.g, 153, 2);
    EXPECT_NEAR(sky.b, 229, 2);

    // The plate's top faces away from the light: dark grey, a touch bluer than red.
    const glm::ivec3 plate = rgb(picture.Pixel(kWidth / 2, kHeight - 5));
    EXPECT_NEAR(plate.r, plate.g, 2);
    EXPECT_GE(plate.b, plate.r);
    EXPECT_LT(plate.r, 60);
    EXPECT_GT(plate.r, 10);
    // The grid shows: across one row of the near plate both line and fill tones appear.
    int darkest = 255, lightest = 0;
    for (int x = 0; x < kWidth / 2; ++x) {
        const int r = picture.Pixel(x, kHeight - 5)[0];
        darkest = std::min(darkest, r);
        lightest = std::max(lightest, r);
    }
    EXPECT_GE(lightest - darkest, 6);  // about 31 for lines against 39 for fill

    const glm::ivec3 pillar = rgb(pixelOf({-25.0f, 1.0f, -25.0f}));
    EXPECT_GT(pillar.r, pillar.g);
    EXPECT_GT(pillar.g, pillar.b);
    const glm::ivec3 cube = rgb(pixelOf({4.2f, 0.5f, 2.0f}));
    EXPECT_GT(cube.g, cube.r);
    EXPECT_GT(cube.g, cube.b);
    const glm::ivec3 player = rgb(pixelOf({0.0f, 1.1666667f, 0.0f}));
    EXPECT_GT(player.b, player.g);
    EXPECT_GT(player.g, player.r);

    world.Clear();
    glDeleteTextures(1, &grid);
    Engine::Renderer::Shutdown();
}

}  // namespace
