// CPU time of one whole game frame (MainGame::OnUpdate) of the baseplate scene
// with the player walking, on the window's real OpenGL context.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "game/MainGame.h"
#include "tests/support/RelayTestServer.h"

namespace {

class BenchGame : public Game::MainGame {
public:
    using MainGame::player;
};

// Points the network client at a port nothing listens on.
void UseClosedRelay() {
    setenv("TOLVANE_RELAY", ("127.0.0.1:" + std::to_string(TestSupport::ClosedPort())).c_str(), 1);
}

std::unique_ptr<BenchGame> StartGame(benchmark::State& state) {
    UseClosedRelay();
    std::unique_ptr<BenchGame> game;
    try {
        game = std::make_unique<BenchGame>();
        game->OnStart();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
    game->OnKeyEvent(87, 1, 0);  // walk with W held
    for (int i = 0; i < 30; ++i) game->OnUpdate(1.0f / 60.0f);
    glFinish();
    return game;
}

// The frame's own CPU cost; the GPU queue is drained outside the timing.
void BM_OnUpdateFrame(benchmark::State& state) {
    auto game = StartGame(state);
    if (!game) return;
    for (auto _ : state) {
        game->OnUpdate(1.0f / 60.0f);
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(game->player->position);
    game->OnShutdown();
}
BENCHMARK(BM_OnUpdateFrame)->Unit(benchmark::kMicrosecond);

// The frame including the wait for the (software) GPU to finish drawing it.
void BM_OnUpdateFrameWithFinish(benchmark::State& state) {
    auto game = StartGame(state);
    if (!game) return;
    for (auto _ : state) {
        game->OnUpdate(1.0f / 60.0f);
        glFinish();
    }
    benchmark::DoNotOptimize(game->player->position);
    game->OnShutdown();
}
BENCHMARK(BM_OnUpdateFrameWithFinish)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
