// A failed connection says why on standard error: one line when the cause
// changes, none for an attempt that fails the same way as the one before.
#include "game/network/NetworkClient.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/LoopbackNameServer.h"
#include "tests/support/RelayTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Game::NetworkClient;
using TestSupport::AnswerUpgrade;
using TestSupport::LoopbackNameServer;
using TestSupport::TestConnection;
using TestSupport::TestPki;
using TestSupport::TestServer;
using TestSupport::WaitFor;

namespace {

// Short retry waits, so that a test sees many attempts.
constexpr int kRetryWaitMs = 100;

std::string Line(const std::string& relay, const std::string& reason) {
    return "Relay connection to " + relay + " failed: " + reason + "\n";
}

bool WaitUntilSaid(const std::string& line) { return TestSupport::WaitUntilSaid(line, 20000); }

const std::string kForbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";

TEST(ConnectFailureReport, RefusedIsSaidOnceHoweverOftenItIsTried) {
    const int port = TestSupport::ClosedPort();
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    const std::string refused = Line(endpoint, "connection refused");
    NetworkClient client;
    client.retryWaitMs = kRetryWaitMs;
    testing::internal::CaptureStderr();
    client.Start(endpoint, "Player", glm::vec3(1.0f));
    const bool said = WaitUntilSaid(refused);
    // One more attempt every 100 ms, each refused the same way: nothing more is said.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    client.Stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said);
    EXPECT_EQ(err, refused);
    // The status line keeps its own texts.
    EXPECT_EQ(client.GetStatusMessage(), "stopped");
}

// One relay that changes its answer: each change of cause is said once, and
// a link that came up in between makes the same cause worth saying again.
TEST(ConnectFailureReport, EachChangeOfCauseIsSaidAgain) {
    TestPki pki;
    const TestSupport::TrustedCa trust(pki);
    enum Mode { kForbid, kLink };
    std::atomic<int> mode{kForbid};
    std::atomic<int> forbidden{0};
    std::atomic<bool> release{false};
    TestServer server(
        [&](TestConnection& conn) {
            if (mode.load() == kForbid) {
                if (AnswerUpgrade(conn, nullptr, &kForbidden)) ++forbidden;
                conn.WaitClosed(5000);
                return;
            }
            if (!AnswerUpgrade(conn)) return;
            // The join is read, so that the relay's close is an orderly one.
            TestSupport::WsFrame join;
            if (!TestSupport::ReadFrame(conn, join)) return;
            while (!release.load() && !conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        pki.ServerContext({"localhost"}, {}));
    const std::string relay = "wss://localhost:" + std::to_string(server.Port());
    NetworkClient client;
    client.retryWaitMs = kRetryWaitMs;
    testing::internal::CaptureStderr();
    client.Start(relay + "/ws", "Player", glm::vec3(1.0f));
    const bool sawForbidden = WaitFor([&] { return forbidden.load() >= 3; }, 20000);
    mode = kLink;
    const bool linked = WaitFor([&] { return client.connected.load(); }, 20000);
    mode = kForbid;
    release = true;
    const bool forbiddenAgain = WaitFor([&] { return forbidden.load() >= 6; }, 20000);
    server.Stop();
    const bool sawRefused = WaitUntilSaid(Line(relay, "connection refused"));
    client.Stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sawForbidden);
    EXPECT_TRUE(linked);
    EXPECT_TRUE(forbiddenAgain);
    EXPECT_TRUE(sawRefused);
    const std::string refusedUpgrade = Line(relay, "WebSocket upgrade refused: HTTP/1.1 403 Forbidden");
    // The link's end is said too, and the same failure after it again.
    const std::string ended = "Relay connection to " + relay + " ended: the relay closed the connection\n";
    EXPECT_EQ(err, refusedUpgrade + ended + refusedUpgrade + Line(relay, "connection refused"));
}

// The first failure of each kind, word for word.
TEST(ConnectFailureReport, SaysWhyTheSecureLinkFailed) {
    TestPki pki;
    const std::string kMissingAccept =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
    const std::string kWrongAccept =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    const struct {
        const char* what;
        SSL_CTX* server;
        const std::string* response;  // the upgrade's answer; nullptr: none is read
        const char* host;
        bool trusted;  // the client trusts the test authority (else only the system's)
        std::string reason;
    } cases[] = {
        {"untrusted authority", pki.ServerContext({"localhost"}, {"127.0.0.1"}), nullptr, "localhost", false,
         "TLS certificate verification failed: unable to get local issuer certificate"},
        {"certificate for another name", pki.ServerContext({"relay.example.org"}, {}), nullptr, "localhost", true,
         "TLS certificate verification failed: the certificate does not match the host name localhost"},
        {"certificate for another address", pki.ServerContext({"localhost"}, {"10.0.0.5"}), nullptr, "127.0.0.1",
         true, "TLS certificate verification failed: the certificate does not match the address 127.0.0.1"},
        {"upgrade refused", pki.ServerContext({"localhost"}, {}), &kForbidden, "localhost", true,
         "WebSocket upgrade refused: HTTP/1.1 403 Forbidden"},
        {"no accept value", pki.ServerContext({"localhost"}, {}), &kMissingAccept, "localhost", true,
         "WebSocket upgrade failed: no Sec-WebSocket-Accept header"},
        {"wrong accept value", pki.ServerContext({"localhost"}, {}), &kWrongAccept, "localhost", true,
         "WebSocket upgrade failed: wrong Sec-WebSocket-Accept value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without our authority the client trusts only the system's store.
        std::optional<TestSupport::TrustedCa> trust;
        if (c.trusted) trust.emplace(pki);
        const std::string* response = c.response;
        TestServer server(
            [response](TestConnection& conn) {
                if (response) AnswerUpgrade(conn, nullptr, response);
                conn.WaitClosed(5000);
            },
            c.server);
        const std::string relay = std::string("wss://") + c.host + ":" + std::to_string(server.Port());
        NetworkClient client;
        client.retryWaitMs = kRetryWaitMs;
        testing::internal::CaptureStderr();
        client.Start(relay, "Player", glm::vec3(1.0f));
        const bool failed = WaitFor([&] { return client.GetStatusMessage() == "connect failed"; }, 20000);
        client.Stop();
        server.Stop();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), Line(relay, c.reason));
        EXPECT_TRUE(failed);
    }
}

// The name is said not to exist by a name server of the test's own.
TEST(ConnectFailureReport, SaysWhyANameDoesNotResolve) {
    LoopbackNameServer dns(LoopbackNameServer::Behaviour::NoSuchName);
    if (!dns.RunTestInside()) return;

    NetworkClient client;
    client.retryWaitMs = kRetryWaitMs;
    testing::internal::CaptureStderr();
    client.Start("no-such-host.invalid:7777", "Player", glm::vec3(1.0f));
    const bool failed = WaitFor([&] { return client.GetStatusMessage() == "connect failed"; }, 20000);
    client.Stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed);
    const std::string start = "Relay connection to no-such-host.invalid:7777 failed: name lookup failed: ";
    ASSERT_EQ(err.rfind(start, 0), 0u) << err;
    // The resolver's words, on one line.
    EXPECT_GT(err.size(), start.size() + 1);
    EXPECT_EQ(err.find('\n'), err.size() - 1);
    // The failure is the name server's answer, not the end of a wait.
    EXPECT_GT(dns.Answers(), 0u);
}

}  // namespace
