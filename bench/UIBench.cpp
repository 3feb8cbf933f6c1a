// CPU cost of building one interface frame, and the batch it produces; the
// whole Render on the driver and with the GL calls stubbed out.
#include "bench/support/AllocationCounter.h"
#include "bench/support/GLStub.h"
#include "engine/Input.h"
#include "engine/UIRenderer.h"
#include "game/GameModule.h"
#include "game/UISystem.h"

#include "tests/support/GLContext.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// Owns the one GL context and interface that both benchmarks share. Members are destroyed in
// reverse order, so ctx has to stay declared before ui. Without a context ok stays false, and then
// neither Init nor Shutdown runs.
struct Scene {
    TestSupport::GLContext ctx{false, 1280, 720};
    Engine::Input input{};
    Game::UISystem ui;
    bool ok = false;

    Scene() {
        if (!ctx.Ok()) return;
        ui.Init(&input, 1280, 720);
        ui.statusText = "Network: offline   You: ?   Players online: 0";
        ui.games = {std::make_shared<Game::BaseplateModule>()};
        ui.loadedGameId = "baseplate";
        // The centre of the 1280 x 720 window, so each measured frame sees the same cursor
        // position.
        input.ProcessCursorPosEvent(640, 360);
        ok = true;
    }
    ~Scene() {
        if (ok) ui.Shutdown();
    }
};

// Built on the first call and kept until the program exits. State carries over from one benchmark
// to the next, which is why each sets activePanel itself.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Everything Render appends, without the upload and draw at its end.
void BuildFrame(Game::UISystem& ui) {
    // Stops short of EndFrame, so the caller can still read the vertices and runs and must end the
    // frame itself.
    Engine::UIRenderer::BeginFrame(ui.width, ui.height);
    ui.DrawTopBar();
    ui.DrawCornerButtons();
    switch (ui.activePanel) {
        case 1: ui.DrawMainMenu(); break;
        case 2: ui.DrawChat(); break;
        case 3: ui.DrawStats(); break;
        case 4: ui.DrawGamesPanel(); break;
        default: break;
    }
}

// Indexed by activePanel, so the order must match the cases in BuildFrame: 3 draws the stats and
// is labelled "stat_board".
const char* const kPanelNames[] = {"none", "main_menu", "chat", "stat_board", "games"};

void BM_BuildFrame(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.ok) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    scene.ui.activePanel = static_cast<int>(state.range(0));
    // One untimed build first, so that allocations made only by the first frame stay out of the
    // count taken next.
    BuildFrame(scene.ui);
    const std::size_t allocations = BenchSupport::AllocationCount();
    for (auto _ : state) {
        BuildFrame(scene.ui);
        benchmark::DoNotOptimize(Engine::UIRenderer::vertices_.data());
    }
    if (BenchSupport::AllocationsCounted()) {
        state.counters["allocs_per_frame"] = static_cast<double>(BenchSupport::AllocationCount() - allocations) /
                                             static_cast<double>(state.iterations());
    }
    state.counters["vertices"] = static_cast<double>(Engine::UIRenderer::vertices_.size());
    state.counters["runs"] = static_cast<double>(Engine::UIRenderer::runs_.size());
    state.SetLabel(kPanelNames[state.range(0)]);
    // Closes the last frame built, outside the timed loop and after the counters have read its
    // contents.
    Engine::UIRenderer::EndFrame();
}
BENCHMARK(BM_BuildFrame)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(0)->Unit(benchmark::kMicrosecond);

// The whole frame including the upload and the draws: on the software
// renderer (gl 0), or with every GL call a no-op (gl 1).
void BM_RenderFrame(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.ok) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    scene.ui.activePanel = static_cast<int>(state.range(0));
    const bool stubbed = state.range(1) != 0;
    // Filled only after TheScene has set up the interface, and kept until the function returns, so
    // the untimed first Render is stubbed too.
    std::optional<BenchSupport::GLStub> stub;
    if (stubbed) stub.emplace();
    scene.ui.Render();
    const std::size_t draws = Engine::UIRenderer::drawCallCount_;
    const std::size_t allocations = BenchSupport::AllocationCount();
    for (auto _ : state) scene.ui.Render();
    if (BenchSupport::AllocationsCounted()) {
        state.counters["allocs_per_frame"] = static_cast<double>(BenchSupport::AllocationCount() - allocations) /
                                             static_cast<double>(state.iterations());
    }
    // The draw count runs on across frames, so the difference is averaged: 1200 more draws over
    // 100 iterations give 12.
    state.counters["draws_per_frame"] = benchmark::Counter(
        static_cast<double>(Engine::UIRenderer::drawCallCount_ - draws) / static_cast<double>(state.iterations()));
    state.SetLabel(std::string(kPanelNames[state.range(0)]) + (stubbed ? " stub" : " driver"));
}
// Each pair is panel, then stub: {2, 1} is labelled "chat stub".
BENCHMARK(BM_RenderFrame)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->ArgNames({"panel", "gl_stub"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
