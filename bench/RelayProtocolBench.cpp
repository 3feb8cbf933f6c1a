#include "game/network/NetworkClient.h"

#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace

BENCHMARK_MAIN();
