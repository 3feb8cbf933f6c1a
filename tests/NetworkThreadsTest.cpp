#include "game/network/NetworkClient.h"
#include "tests/support/RelayTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The game thread and the worker share the client: these tests keep both busy
// on it at once (the thread-sanitizer run, scripts/test --tsan, watches them).

using Game::NetworkClient;
using Game::RemotePlayer;
using TestSupport::TestConnection;
using TestSupport::TestServer;
using TestSupport::WaitFor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPlayers = 5;

// Sends snapshot after snapshot, every entry of snapshot k at x = k, and keeps
// what each connection's client sent.
struct SnapshotRelay {
    std::mutex mutex;
    std::vector<std::string> received;

    void Serve(TestConnection& conn) {
        std::size_t index = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            index = received.size();
            received.emplace_back();
        }
        char buffer[4096];
        for (int k = 1; !conn.Stopping(); ++k) {
            std::string line = "{\"t\":\"s\"}";
            for (int p = 0; p < kPlayers; ++p) {
                line += "{\"id\":\"r" + std::to_string(p) + "\",\"x\":" + std::to_string(k) + "}";
            }
            if (!conn.Write(line + "\n")) return;
            const int n = conn.Read(buffer, sizeof(buffer));
            if (n < 0) return;
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex);
                received[index].append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    std::string Received(std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return i < received.size() ? received[i] : std::string();
    }
    std::size_t Connections() {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
};

// A copy of the table is one whole snapshot: all entries from the same line.
void ExpectWholeSnapshot(const std::vector<RemotePlayer>& table) {
    if (table.empty()) return;
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kPlayers));
    for (int p = 0; p < kPlayers; ++p) {
        EXPECT_EQ(table[static_cast<std::size_t>(p)].id, "r" + std::to_string(p));
        EXPECT_EQ(table[static_cast<std::size_t>(p)].position.x, table[0].position.x);
    }
}

}  // namespace

TEST(NetworkThreads, GameThreadReadsAndQueuesWhileTheWorkerRewritesTheTable) {
    SnapshotRelay relay;
    TestServer server([&](TestConnection& conn) { relay.Serve(conn); });
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
    NetworkClient client;

    // Three runs of the same client, each with its own link.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(client.Start(endpoint, "Player", glm::vec3(0.2f, 0.5f, 1.0f)));
        ASSERT_TRUE(WaitFor([&] { return client.connected.load(); }, 5000));
        const auto start = Clock::now();
        std::vector<RemotePlayer> table;
        bool sawSnapshot = false;
        int frames = 0;
        while (Clock::now() - start < std::chrono::milliseconds(300)) {
            client.SnapshotRemotes(table);
            ExpectWholeSnapshot(table);
            sawSnapshot = sawSnapshot || !table.empty();
            ExpectWholeSnapshot(client.SnapshotRemotes());
            const std::size_t count = client.RemoteCount();
            EXPECT_TRUE(count == 0 || count == static_cast<std::size_t>(kPlayers)) << count;
            EXPECT_FALSE(client.GetStatusMessage().empty());
            client.SendLocalState(glm::vec3(static_cast<float>(frames), 0.0f, 0.0f), 0.0f);
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(sawSnapshot);
        // The last queued line reaches the relay before the run ends.
        const std::string last = "{\"t\":\"p\",\"x\":" + std::to_string(frames - 1) + ".000,";
        EXPECT_TRUE(WaitFor([&] { return relay.Received(static_cast<std::size_t>(run)).find(last) != std::string::npos; },
                            5000));
        client.Stop();
        EXPECT_EQ(client.GetStatusMessage(), "stopped");
        EXPECT_FALSE(client.connected.load());
        ExpectWholeSnapshot(client.SnapshotRemotes());

        const std::string got = relay.Received(static_cast<std::size_t>(run));
        EXPECT_EQ(got.rfind("{\"t\":\"j\",\"id\":\"" + client.id + "\"", 0), 0u) << got.substr(0, 80);
    }
    server.Stop();
    EXPECT_EQ(relay.Connections(), 3u);
}

// Stop right after Start, while the worker is still setting up or connecting,
// and a destructor that has to stop the worker itself.
TEST(NetworkThreads, StopRightAfterStartEndsTheWorkerEveryTime) {
    SnapshotRelay relay;
    TestServer server([&](TestConnection& conn) { relay.Serve(conn); });
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
    NetworkClient client;
    for (int run = 0; run < 20; ++run) {
        ASSERT_TRUE(client.Start(endpoint, "Player", glm::vec3(1.0f)));
        client.SendLocalState(glm::vec3(1.0f), 0.0f);
        client.SnapshotRemotes();
        client.Stop();
        EXPECT_EQ(client.GetStatusMessage(), "stopped") << run;
        EXPECT_FALSE(client.connected.load()) << run;
    }
    for (int run = 0; run < 5; ++run) {
        NetworkClient shortLived;
        ASSERT_TRUE(shortLived.Start(endpoint, "Player", glm::vec3(1.0f)));
        ASSERT_TRUE(WaitFor([&] { return shortLived.connected.load() || shortLived.RemoteCount() > 0; }, 5000));
    }
    server.Stop();
}

// Clients started on several threads at once draw their ids from the one
// generator side by side: each id is whole and no two are the same.
TEST(NetworkThreads, ClientsStartedOnSeveralThreadsAtOnceGetDistinctIds) {
    const std::string endpoint = "127.0.0.1:" + std::to_string(TestSupport::ClosedPort());
    constexpr int kThreads = 4;
    constexpr int kStarts = 25;
    std::vector<std::vector<std::string>> ids(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kStarts; ++i) {
                NetworkClient client;
                client.Start(endpoint, "Player", glm::vec3(1.0f));
                ids[static_cast<std::size_t>(t)].push_back(client.id);
                client.Stop();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> distinct;
    for (const auto& list : ids) {
        for (const std::string& id : list) {
            EXPECT_EQ(id.size(), 16u) << id;
            EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
            distinct.insert(id);
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kStarts));
}
