// The worker over wss against a WebSocket server that is not ours: Debian's
// python3-websockets on Python's ssl, with a certificate from a throw-away CA.
#include "game/network/NetworkClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RelayTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

using Game::NetworkClient;
using TestSupport::ChildProcess;
using TestSupport::WaitFor;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Queues a position line every 50 ms (a game at 20 frames a second) until
// `done` holds or the time runs out, reading the relay's output meanwhile.
bool SendPositionsUntil(NetworkClient& client, ChildProcess& relay, int& next, const std::function<bool()>& done,
                        milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        client.SendLocalState(glm::vec3(static_cast<float>(next), 1.5f, -2.0f), 0.25f);
        ++next;
        relay.ReadUntil([] { return false; }, milliseconds(50));
    }
    return true;
}

TEST(WebSocketInterop, LinksToAnIndependentServerAndComesBackAfterItsClose) {
    TestSupport::TestPki pki;
    std::string certFile, keyFile;
    pki.ServerFiles({"localhost"}, {"127.0.0.1"}, certFile, keyFile);
    ChildProcess::Options options;
    options.args = {TOLVANE_SOURCE_DIR "/tests/support/websocket_relay.py", certFile, keyFile, "10"};
    ChildProcess relay(TOLVANE_PYTHON3, options);
    ASSERT_TRUE(relay.Started());
    ASSERT_TRUE(relay.ReadUntil([&] { return relay.Out().find('\n') != std::string::npos; }, milliseconds(20000)))
        << relay.Out() << relay.Err();
    ASSERT_EQ(relay.Out().rfind("port ", 0), 0u) << relay.Out() << relay.Err();
    const int port = std::atoi(relay.Out().c_str() + 5);
    ASSERT_GT(port, 0);

    setenv("SSL_CERT_FILE", pki.CaFile().c_str(), 1);
    NetworkClient client;
    client.Start("wss://localhost:" + std::to_string(port) + "/relay", "Player", glm::vec3(0.2f, 0.5f, 1.0f));
    ASSERT_TRUE(WaitFor([&] { return client.connected.load(); }, 10000)) << client.GetStatusMessage();
    const std::string join = "{\"t\":\"j\",\"id\":\"" + client.id + "\",\"n\":\"Player\",\"c\":51,127,255}";
    ASSERT_TRUE(relay.ReadUntil([&] { return relay.Out().find("recv 1 " + join + "\n") != std::string::npos; },
                                milliseconds(5000)))
        << relay.Out() << relay.Err();

    // The relay closes the first link after ten position lines; until then it
    // echoes each one back as another player's.
    int next = 0;
    ASSERT_TRUE(SendPositionsUntil(
        client, relay, next, [&] { return relay.Out().find("closed 1\n") != std::string::npos; }, milliseconds(10000)))
        << relay.Out() << relay.Err();
    EXPECT_EQ(Count(relay.Out(), "recv 1 {\"t\":\"p\""), 10);
    // At 20 lines a second, ten lines take about half a second, not a receive time-out.
    EXPECT_LT(next, 40);
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& r : client.SnapshotRemotes())
                if (r.id == "echo-1") return true;
            return false;
        },
        3000));
    for (const auto& r : client.SnapshotRemotes()) {
        if (r.id != "echo-1") continue;
        EXPECT_EQ(r.position.y, 1.5f);
        EXPECT_EQ(r.position.z, -2.0f);
        EXPECT_FLOAT_EQ(r.yaw, 0.25f);
        EXPECT_GE(r.position.x, 0.0f);
        EXPECT_LT(r.position.x, static_cast<float>(next));
    }

    // The close frame ends the link; the worker comes back by itself.
    ASSERT_TRUE(WaitFor([&] { return !client.connected.load(); }, 3000));
    ASSERT_TRUE(relay.ReadUntil([&] { return relay.Out().find("recv 2 " + join + "\n") != std::string::npos; },
                                milliseconds(30000)))
        << relay.Out() << relay.Err();
    ASSERT_TRUE(WaitFor([&] { return client.connected.load(); }, 3000));
    const int before = next;
    const auto begin = Clock::now();
    SendPositionsUntil(client, relay, next, [&] { return Clock::now() - begin > milliseconds(1000); },
                       milliseconds(3000));
    const int sent = next - before;
    ASSERT_TRUE(relay.ReadUntil([&] { return Count(relay.Out(), "recv 2 {\"t\":\"p\"") >= sent; }, milliseconds(3000)))
        << Count(relay.Out(), "recv 2 {\"t\":\"p\"") << " of " << sent;
    EXPECT_GE(sent, 10);
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& r : client.SnapshotRemotes())
                if (r.id == "echo-2" && r.position.x == static_cast<float>(next - 1)) return true;
            return false;
        },
        3000));

    const auto stopAt = Clock::now();
    client.Stop();
    EXPECT_LT(Clock::now() - stopAt, milliseconds(1000));
    unsetenv("SSL_CERT_FILE");
    relay.CloseStdin();
    EXPECT_EQ(relay.Wait(milliseconds(10000)), 0) << relay.Err();
}

}  // namespace
