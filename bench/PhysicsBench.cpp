#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include "engine/Mesh.h"
#include "engine/PhysicsSystem.h"
#include "engine/World.h"
#include "game/GameModule.h"
#include "tests/support/GLContext.h"

namespace {

// Meshes need a context; one for the whole run.
TestSupport::GLContext& Context() {
    static TestSupport::GLContext ctx;
    return ctx;
}

// The baseplate scene plus one static avatar box per remote player, laid out on a
// ring of rows away from the falling cubes, as the game places them.
void BuildScene(Engine::World& world, int avatars) {
    Game::BaseplateModule().Build(&world, 0);
    for (int i = 0; i < avatars; ++i) {
        Engine::Transform t;
        const float angle = static_cast<float>(i) * 0.618f;
        const float radius = 10.0f + static_cast<float>(i % 80);
        t.position = glm::vec3(radius * std::cos(angle), 1.1666667f, radius * std::sin(angle));
        t.rotation = glm::vec3(0.0f, angle, 0.0f);
        t.scale = glm::vec3(0.8f, 2.3333335f, 0.8f);
        world.AddEntity("remote_" + std::to_string(i), t, Engine::Mesh::CreateBox(1, 1, 1), {1.0f, 0.5f, 0.5f},
                        true);
    }
}

void BM_PhysicsUpdate(benchmark::State& state) {
    if (!Context().Ok()) {
        state.SkipWithError(("no OpenGL context: " + Context().Error()).c_str());
        return;
    }
    const int avatars = static_cast<int>(state.range(0));
    Engine::World world;
    BuildScene(world, avatars);
    for (auto _ : state) {
        Engine::PhysicsSystem::Update(&world, 1.0f / 60.0f);
        benchmark::DoNotOptimize(world.entities[5]->transform.position);
    }
    state.counters["statics"] = static_cast<double>(5 + avatars);
    state.counters["box_tests"] = benchmark::Counter(3.0 * (5 + avatars), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_PhysicsUpdate)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
