// One whole game frame (MainGame::OnUpdate) of the baseplate scene with the
// player walking and N remote players in the relay table, on the window's real
// OpenGL context ("driver") or with every GL call a no-op ("stub": our code
// only). Heap allocations and X server round trips of the frame are counted on
// the game thread; a steady frame (nobody joining or leaving) that allocates or
// waits for the X server fails the run.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "bench/support/AllocationCounter.h"
#include "bench/support/BenchMain.h"
#include "bench/support/GLStub.h"
#include "bench/support/RoundTripCounter.h"
#include "engine/Window.h"
#include "game/MainGame.h"
#include "tests/support/GLContext.h"
#include "tests/support/RelayTestServer.h"

#include <GLFW/glfw3.h>

namespace {

constexpr float kDt = 1.0f / 60.0f;

enum Mode { kDriver = 0, kDriverFinish = 1, kStub = 2 };
const char* const kModeNames[] = {"driver", "driver+finish", "stub"};

bool g_steadyFrameAllocated = false;
bool g_steadyFrameWaitedForX = false;

class BenchGame : public Game::MainGame {
public:
    using MainGame::network;
    using MainGame::player;
    using MainGame::UpdateRemotePlayers;
    using MainGame::world;
};

// A 16-digit id like the ones clients make, different for every i.
std::string RemoteId(int i) {
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", 0x9e3779b97f4a7c15ull * static_cast<unsigned long long>(i + 1));
    return id;
}

// A relay snapshot of `players` records, standing on rings around the spawn,
// clear of the pillars and cubes; `shift` moves every one of them.
std::string SnapshotLine(int players, float shift) {
    std::string line = "{\"t\":\"s\"}";
    char record[256];
    for (int i = 0; i < players; ++i) {
        const float angle = static_cast<float>(i) * 0.618f;
        const float radius = 12.0f + static_cast<float>(i % 80);
        std::snprintf(record, sizeof record,
                      "{\"id\":\"%s\",\"n\":\"Player\",\"c\":[255,128,0],\"x\":%.3f,\"y\":1.167,\"z\":%.3f,"
                      "\"yaw\":%.3f}",
                      RemoteId(i).c_str(), static_cast<double>(radius * std::cos(angle) + shift),
                      static_cast<double>(radius * std::sin(angle)), static_cast<double>(angle));
        line += record;
    }
    return line;
}

// The game as it runs linked to a relay: its client is not started (no worker,
// no sockets), counts as connected, and its table is filled through the relay
// lines it would receive.
std::unique_ptr<BenchGame> StartGame(benchmark::State& state) {
    setenv("TOLVANE_RELAY", ("127.0.0.1:" + std::to_string(TestSupport::ClosedPort())).c_str(), 1);
    std::unique_ptr<BenchGame> game;
    try {
        game = std::make_unique<BenchGame>();
        game->OnStart();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
    game->network->Stop();
    game->network = std::make_unique<Game::NetworkClient>();
    game->network->id = "0123456789abcdef";
    game->network->status = "connected";
    game->network->connected.store(true);
    game->OnKeyEvent(87, 1, 0);  // walk with W held
    return game;
}

// The worker's flush takes the queued lines away, as it does on the link.
void Flushed(BenchGame& game) {
    static std::string batch;
    game.network->TakeOutbox(batch);
}

void Frame(BenchGame& game) {
    game.OnUpdate(kDt);
    Flushed(game);
}

// What changes in the relay table before each frame.
enum Change { kStanding = 0, kAllMoved = 1, kOneMoves = 2, kOneJoinsOneLeaves = 3 };
const char* const kChangeNames[] = {"standing", "all moved", "one position line", "one join + one leave"};

// The lines that make one frame's change: nothing; a fresh snapshot that moves
// everyone; one position line for one of the players; a join of a new player
// and a leave of the one who came first, so that the count stays.
class Changes {
public:
    Changes(Change change, int players) : change_(change), players_(players) {
        snapshots_[0] = SnapshotLine(players, 0.0f);
        if (change == kAllMoved) snapshots_[1] = SnapshotLine(players, 0.25f);
    }
    const std::string& Initial() const { return snapshots_[0]; }
    void Next(Game::NetworkClient& client) {
        ++turn_;
        char line[256];
        switch (change_) {
            case kStanding: return;
            case kAllMoved: client.HandleLine(snapshots_[turn_ % 2]); return;
            case kOneMoves:
                std::snprintf(line, sizeof line,
                              "{\"t\":\"p\",\"id\":\"%s\",\"n\":\"Player\",\"c\":[255,128,0],\"x\":%d.5,"
                              "\"y\":1.167,\"z\":3.0,\"yaw\":0.5}",
                              RemoteId(static_cast<int>(turn_ % static_cast<std::size_t>(players_))).c_str(),
                              static_cast<int>(turn_ % 50));
                client.HandleLine(line);
                return;
            case kOneJoinsOneLeaves:
                std::snprintf(line, sizeof line, "{\"t\":\"l\",\"id\":\"%s\"}",
                              RemoteId(static_cast<int>(turn_ - 1)).c_str());
                client.HandleLine(line);
                std::snprintf(line, sizeof line,
                              "{\"t\":\"j\",\"id\":\"%s\",\"n\":\"Player\",\"c\":[255,128,0],\"x\":%d.5,"
                              "\"y\":1.167,\"z\":-20.0,\"yaw\":0.5}",
                              RemoteId(players_ + static_cast<int>(turn_) - 1).c_str(), static_cast<int>(turn_ % 50));
                client.HandleLine(line);
                return;
        }
    }

    // Next, outside the timing.
    void NextUntimed(benchmark::State& state, Game::NetworkClient& client) {
        if (change_ == kStanding) return;
        state.PauseTiming();
        Next(client);
        state.ResumeTiming();
    }

private:
    Change change_;
    int players_;
    std::size_t turn_ = 0;
    std::string snapshots_[2];
};

// Frames with the change before each, so that every buffer the change needs
// has grown before the timing starts.
void WarmUp(BenchGame& game, Changes& changes, int frames) {
    for (int i = 0; i < frames; ++i) {
        changes.Next(*game.network);
        Frame(game);
    }
}

// Frames with the same players every frame, standing still or moved before
// every frame, or with one player coming and one going before every frame.
void BM_Frame(benchmark::State& state) {
    const auto mode = static_cast<Mode>(state.range(0));
    const int players = static_cast<int>(state.range(1));
    const auto change = static_cast<Change>(state.range(2));
    // Who comes or goes makes and frees an avatar; every other frame is steady.
    const bool steady = change != kOneJoinsOneLeaves;
    auto game = StartGame(state);
    if (!game) return;
    Changes changes(change, players);
    game->network->HandleLine(changes.Initial());
    for (int i = 0; i < 5; ++i) Frame(*game);  // avatars made, batches at full size
    glFinish();

    std::size_t allocations = 0;
    std::size_t roundTrips = 0;
    {
        std::optional<BenchSupport::GLStub> stub;
        if (mode == kStub) stub.emplace();
        WarmUp(*game, changes, 3);
        for (auto _ : state) {
            changes.NextUntimed(state, *game->network);
            const std::size_t before = BenchSupport::AllocationCount();
            const std::size_t waitsBefore = BenchSupport::RoundTripCount();
            game->OnUpdate(kDt);
            allocations += BenchSupport::AllocationCount() - before;
            roundTrips += BenchSupport::RoundTripCount() - waitsBefore;
            Flushed(*game);
            if (mode == kDriver) {
                state.PauseTiming();
                glFinish();
                state.ResumeTiming();
            } else if (mode == kDriverFinish) {
                glFinish();
            }
        }
    }
    if (BenchSupport::AllocationsCounted()) {
        state.counters["allocs_per_frame"] =
            static_cast<double>(allocations) / static_cast<double>(state.iterations());
    }
    state.counters["x_round_trips_per_frame"] =
        static_cast<double>(roundTrips) / static_cast<double>(state.iterations());
    state.counters["entities"] = static_cast<double>(game->world->entities.size());
    state.SetLabel(std::string(kModeNames[mode]) + " " + kChangeNames[change]);
    if (steady && allocations != 0) g_steadyFrameAllocated = true;
    if (steady && roundTrips != 0) g_steadyFrameWaitedForX = true;
    if (game->world->entities.size() != 9u + static_cast<std::size_t>(players))
        state.SkipWithError("an avatar too many or too few");
    benchmark::DoNotOptimize(game->player->position);
    game->OnShutdown();
}

// The frame's remote-table work alone (UpdateRemotePlayers: what it takes from
// the client and the avatars brought in line), GL stubbed.
void BM_RemoteTableWork(benchmark::State& state) {
    const int players = static_cast<int>(state.range(0));
    const auto change = static_cast<Change>(state.range(1));
    auto game = StartGame(state);
    if (!game) return;
    Changes changes(change, players);
    game->network->HandleLine(changes.Initial());
    BenchSupport::GLStub stub;
    WarmUp(*game, changes, 8);
    for (auto _ : state) {
        changes.NextUntimed(state, *game->network);
        game->UpdateRemotePlayers();
        state.PauseTiming();
        Flushed(*game);
        state.ResumeTiming();
    }
    state.SetLabel(kChangeNames[change]);
    game->OnShutdown();
}

// The frame in which every remote player leaves at once (an empty snapshot).
void BM_EveryoneLeaves(benchmark::State& state) {
    const auto mode = static_cast<Mode>(state.range(0));
    const int players = static_cast<int>(state.range(1));
    auto game = StartGame(state);
    if (!game) return;
    const std::string full = SnapshotLine(players, 0.0f);
    for (int i = 0; i < 5; ++i) Frame(*game);
    for (auto _ : state) {
        state.PauseTiming();
        game->network->HandleLine(full);
        Frame(*game);
        game->network->HandleLine("{\"t\":\"s\"}");
        glFinish();
        {
            std::optional<BenchSupport::GLStub> stub;
            if (mode == kStub) stub.emplace();
            state.ResumeTiming();
            game->OnUpdate(kDt);
            if (mode == kDriverFinish) glFinish();
            state.PauseTiming();
            Flushed(*game);
        }
        if (game->world->entities.size() != 9u) state.SkipWithError("avatars left behind");
        state.ResumeTiming();
    }
    state.SetLabel(kModeNames[mode]);
    game->OnShutdown();
}

// One turn of the main loop as Application::Run makes it (events polled, the
// frame, buffers swapped), with the X server round trips of each step counted.
// With the driver, its first drawing after a swap asks the server for the
// window's geometry; with the frame's GL calls stubbed that one goes, and what
// is left is the swap's own.
void BM_LoopTurn(benchmark::State& state) {
    const auto mode = static_cast<Mode>(state.range(0));
    const int players = static_cast<int>(state.range(1));
    auto game = StartGame(state);
    if (!game) return;
    game->network->HandleLine(SnapshotLine(players, 0.0f));
    Engine::Window* window = game->GetWindow();
    for (int i = 0; i < 5; ++i) Frame(*game);
    std::size_t inPoll = 0, inFrame = 0, inSwap = 0;
    std::optional<BenchSupport::GLStub> stub;
    if (mode == kStub) stub.emplace();
    for (auto _ : state) {
        std::size_t mark = BenchSupport::RoundTripCount();
        window->PollEvents();
        inPoll += BenchSupport::RoundTripCount() - mark;
        mark = BenchSupport::RoundTripCount();
        Frame(*game);
        inFrame += BenchSupport::RoundTripCount() - mark;
        mark = BenchSupport::RoundTripCount();
        window->SwapBuffers();
        inSwap += BenchSupport::RoundTripCount() - mark;
    }
    const auto perTurn = [&](std::size_t n) {
        return static_cast<double>(n) / static_cast<double>(state.iterations());
    };
    state.counters["x_waits_poll"] = perTurn(inPoll);
    state.counters["x_waits_frame"] = perTurn(inFrame);
    state.counters["x_waits_swap"] = perTurn(inSwap);
    state.SetLabel(kModeNames[mode]);
    stub.reset();
    game->OnShutdown();
}
BENCHMARK(BM_LoopTurn)
    ->Args({kDriver, 0})
    ->Args({kDriver, 1000})
    ->Args({kStub, 1000})
    ->ArgNames({"gl", "players"})
    ->Unit(benchmark::kMicrosecond);

void FrameArgs(benchmark::internal::Benchmark* b) {
    for (int mode : {kStub, kDriver, kDriverFinish}) {
        for (int players : {0, 100, 1000, 10000}) b->Args({mode, players, kStanding});
    }
    for (int mode : {kStub, kDriver}) {
        for (int players : {100, 1000}) b->Args({mode, players, kAllMoved});
    }
    for (int change : {kOneMoves, kOneJoinsOneLeaves}) {
        for (int players : {1000, 10000}) b->Args({kStub, players, change});
    }
}
BENCHMARK(BM_Frame)->Apply(FrameArgs)->ArgNames({"gl", "players", "change"})->Unit(benchmark::kMicrosecond);

void TableWorkArgs(benchmark::internal::Benchmark* b) {
    for (int change : {kStanding, kOneMoves, kOneJoinsOneLeaves}) {
        for (int players : {1000, 10000}) b->Args({players, change});
    }
}
BENCHMARK(BM_RemoteTableWork)->Apply(TableWorkArgs)->ArgNames({"players", "change"})->Unit(benchmark::kMicrosecond);

void LeaveArgs(benchmark::internal::Benchmark* b) {
    for (int mode : {kStub, kDriver}) {
        for (int players : {1000, 10000}) b->Args({mode, players});
    }
}
BENCHMARK(BM_EveryoneLeaves)
    ->Apply(LeaveArgs)
    ->ArgNames({"gl", "players"})
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);

// The count must see a query that is known to wait for the server.
int CheckRoundTripsCounted() {
    TestSupport::GLContext probe;
    if (probe.Ok()) {
        const std::size_t before = BenchSupport::RoundTripCount();
        int w = 0, h = 0;
        glfwGetWindowSize(probe.Window(), &w, &h);
        if (BenchSupport::RoundTripCount() == before) {
            std::cerr << "X server round trips cannot be counted here.\n";
            return 1;
        }
    }
    return BenchSupport::ProgramSteps::kContinue;
}

int CheckSteadyFrames() {
    if (!BenchSupport::AllocationsCounted())
        std::cerr << "Heap allocations are not counted in this build (a sanitizer's operator new): "
                     "the steady-frame allocation check did not run.\n";
    if (g_steadyFrameAllocated) std::cerr << "A steady frame allocated on the heap (see allocs_per_frame).\n";
    if (g_steadyFrameWaitedForX)
        std::cerr << "A steady frame waited for the X server (see x_round_trips_per_frame).\n";
    return g_steadyFrameAllocated || g_steadyFrameWaitedForX ? 1 : 0;
}

const BenchSupport::ProgramSteps steps{CheckRoundTripsCounted, CheckSteadyFrames};

}  // namespace
