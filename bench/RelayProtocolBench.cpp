#include "game/network/NetworkClient.h"
#include "tests/support/RelayLines.h"
#include "tests/support/ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// The per-frame cost on the game thread: one position line into the outbox.
void BM_SendLocalState(benchmark::State& state) {
    Game::NetworkClient client;
    client.connected.store(true);
    float x = 0.0f;
    for (auto _ : state) {
        client.SendLocalState(glm::vec3(x, 1.0f, -2.5f), 0.75f);
        x += 0.01f;
        if (client.outbox.size() > (1u << 20)) client.outbox.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendLocalState);

// A relay position line for one of n known players.
void BM_HandlePositionLine(benchmark::State& state) {
    Game::NetworkClient client;
    client.id = "self";
    const int players = static_cast<int>(state.range(0));
    for (int i = 0; i < players; ++i)
        client.HandleLine("{\"t\":\"j\",\"id\":\"player" + std::to_string(i) + "\",\"n\":\"P\",\"c\":[1,2,3]}");
    const std::string line = "{\"t\":\"p\",\"id\":\"player" + std::to_string(players - 1) +
                             "\",\"n\":\"P\",\"c\":[10,20,30],\"x\":12.345,\"y\":1.000,\"z\":-7.5,\"yaw\":3.142}";
    for (auto _ : state) client.HandleLine(line);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandlePositionLine)->Arg(1)->Arg(16)->Arg(64)->Arg(1000);

// A snapshot line that replaces the table with n players.
void BM_HandleSnapshotLine(benchmark::State& state) {
    Game::NetworkClient client;
    client.id = "self";
    std::string line = "{\"t\":\"s\"}";
    for (int i = 0; i < state.range(0); ++i)
        line += "{\"id\":\"player" + std::to_string(i) + "\",\"n\":\"P\",\"c\":[1,2,3],\"x\":1.5,\"y\":2,\"z\":3,\"yaw\":0.5}";
    for (auto _ : state) client.HandleLine(line);
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(line.size()));
}
BENCHMARK(BM_HandleSnapshotLine)->Arg(16)->Arg(64);

// Every player of a full table leaving one by one, each with its own leave line:
// first to last, last to first, or in a shuffled order. The table is refilled
// by one snapshot before each round, untimed.
void BM_LeaveAllAtFullTable(benchmark::State& state) {
    const int players = static_cast<int>(Game::NetworkClient::kMaxRemotePlayers);
    Game::NetworkClient client;
    client.id = "self";
    std::vector<std::string> ids;
    std::string snapshot = "{\"t\":\"s\"}";
    for (int i = 0; i < players; ++i) {
        char id[17];
        std::snprintf(id, sizeof id, "%016llx", 0x9e3779b97f4a7c15ull * static_cast<unsigned long long>(i + 1));
        ids.push_back(id);
        snapshot += "{\"id\":\"" + ids.back() + "\",\"n\":\"Player\",\"c\":[1,2,3],\"x\":1.5,\"y\":2,\"z\":3}";
    }
    std::vector<std::string> leaves;
    for (const std::string& id : ids) leaves.push_back("{\"t\":\"l\",\"id\":\"" + id + "\"}");
    if (state.range(0) == 1) std::reverse(leaves.begin(), leaves.end());
    if (state.range(0) == 2) std::shuffle(leaves.begin(), leaves.end(), std::mt19937(5));
    for (auto _ : state) {
        state.PauseTiming();
        client.HandleLine(snapshot);
        if (client.RemoteCount() != ids.size()) state.SkipWithError("the snapshot did not fill the table");
        state.ResumeTiming();
        for (const std::string& line : leaves) client.HandleLine(line);
        state.PauseTiming();
        if (client.RemoteCount() != 0) state.SkipWithError("players left over");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * players);
}
BENCHMARK(BM_LeaveAllAtFullTable)->ArgName("order")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A whole copy of a full table (SnapshotRemotes, which the frame once took
// every frame) unchanged (range 0), and after one player left and another
// joined since the last copy (range 1).
void BM_CopyFullTable(benchmark::State& state) {
    const int players = static_cast<int>(Game::NetworkClient::kMaxRemotePlayers);
    Game::NetworkClient client;
    client.id = "self";
    std::vector<std::string> leaves, joins;
    std::string snapshot = "{\"t\":\"s\"}";
    for (int i = 0; i < players; ++i) {
        char id[17];
        std::snprintf(id, sizeof id, "%016llx", 0x9e3779b97f4a7c15ull * static_cast<unsigned long long>(i + 1));
        snapshot += "{\"id\":\"" + std::string(id) + "\",\"n\":\"Player\",\"c\":[1,2,3]}";
        leaves.push_back("{\"t\":\"l\",\"id\":\"" + std::string(id) + "\"}");
        joins.push_back("{\"t\":\"j\",\"id\":\"" + std::string(id) + "\",\"n\":\"Player\",\"c\":[1,2,3]}");
    }
    client.HandleLine(snapshot);
    std::vector<Game::RemotePlayer> copy;
    client.SnapshotRemotes(copy);
    std::size_t next = 0;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            client.HandleLine(leaves[next]);
            client.HandleLine(joins[next]);
            next = (next + 1) % leaves.size();
        }
        client.SnapshotRemotes(copy);
        benchmark::DoNotOptimize(copy.data());
    }
    if (copy.size() != static_cast<std::size_t>(players)) state.SkipWithError("the table lost players");
}
BENCHMARK(BM_CopyFullTable)->ArgName("churn")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A relay that sends 400 joins with 1 MB names: the memory the client keeps
// afterwards, and what the game's next frame takes of its table.
void BM_JoinsWithHugeNames(benchmark::State& state) {
    double keptMB = 0.0, copyMs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t before = TestSupport::ResidentBytes();
        {
            Game::NetworkClient client;
            client.id = "self";
            state.ResumeTiming();
            TestSupport::HugeNameJoins(400, 1000000, [&](const std::string& line) { client.HandleLine(line); });
            state.PauseTiming();
            keptMB = static_cast<double>(std::max<std::int64_t>(TestSupport::ResidentBytes() - before, 0)) / 1e6;
            Game::RemoteChanges changes;
            const auto start = std::chrono::steady_clock::now();
            client.TakeRemoteChanges(changes, false);
            copyMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(changes.all.data());
        }
        state.ResumeTiming();
    }
    state.counters["kept_MB"] = keptMB;
    state.counters["frame_copy_ms"] = copyMs;
}
BENCHMARK(BM_JoinsWithHugeNames)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
