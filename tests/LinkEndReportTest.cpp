// A link that was up and ends says why on standard error, once; a link that
// Stop ends says nothing. The first line or message a link drops for its
// size is said with its size.
#include "game/network/NetworkClient.h"
#include "platform/Socket.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/RelayTestServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Game::NetworkClient;
using TestSupport::AnswerUpgrade;
using TestSupport::ServerFrame;
using TestSupport::TestConnection;
using TestSupport::TestPki;
using TestSupport::TestServer;
using TestSupport::WaitFor;
using TestSupport::WaitUntilSaid;

namespace {

constexpr int kWaitMs = 30000;
// Long enough for the test to stop the relay between a link's end and the
// next attempt, which is then refused.
constexpr int kRetryAfterEndMs = 1000;

enum class Transport { kTcp, kWss };

// A relay on loopback, over TCP or as a secure WebSocket relay whose
// authority the client trusts.
class Relay {
public:
    Relay(Transport transport, TestServer::Handler handler) : secure(transport == Transport::kWss) {
        if (secure) trust = std::make_unique<TestSupport::TrustedCa>(pki);
        server = std::make_unique<TestServer>(std::move(handler), secure ? pki.ServerContext({"localhost"}, {}) : nullptr);
    }

    // The endpoint the client is given: the wss one with a path that carries a key.
    std::string Endpoint() const { return secure ? Name() + "/relay?key=secret" : Name(); }
    // The relay as the console names it.
    std::string Name() const {
        return (secure ? "wss://localhost:" : "127.0.0.1:") + std::to_string(server->Port());
    }
    std::string Ended(const std::string& cause) const {
        return "Relay connection to " + Name() + " ended: " + cause + "\n";
    }
    std::string Failed(const std::string& cause) const {
        return "Relay connection to " + Name() + " failed: " + cause + "\n";
    }
    void Stop() { server->Stop(); }

    const bool secure;

private:
    TestPki pki;
    std::unique_ptr<TestSupport::TrustedCa> trust;
    std::unique_ptr<TestServer> server;
};

// The relay's side of a link coming up: the upgrade for wss, then the client's
// join, read whole so that nothing the client sent is left unread.
bool Greet(TestConnection& conn, bool secure) {
    if (!secure) {
        std::string in;
        return conn.ReadUntil("\n", 5000, in);
    }
    TestSupport::WsFrame join;
    return AnswerUpgrade(conn) && TestSupport::ReadFrame(conn, join);
}

// One line of the relay: newline-ended over TCP, one text frame over wss.
bool SendLine(TestConnection& conn, bool secure, const std::string& line) {
    return conn.Write(secure ? ServerFrame(1, line) : line + "\n");
}

void ResetOnClose(TestConnection& conn) {
    const linger hard{1, 0};
    setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
}

// Lines enough to fill the socket buffers of both ends many times over.
void QueueMoreThanTheRelayTakes(NetworkClient& client) {
    const std::string line = std::string(1024 * 1024, 'q') + "\n";
    std::lock_guard<std::mutex> lock(client.sendMutex);
    for (int i = 0; i < 64; ++i) client.outbox += line;
}

struct Case {
    const char* what;
    Transport transport;
    // What the relay does once the link is up; it returns to close the connection.
    std::function<void(TestConnection&, const std::atomic<bool>& release)> relay;
    // What the client is given to do once linked.
    std::function<void(NetworkClient&)> client;
    std::string cause;
};

void HoldUntilReleased(TestConnection& conn, const std::atomic<bool>& release) {
    while (!release.load() && !conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

auto Closes() {
    return [](TestConnection&, const std::atomic<bool>&) {};
}

auto Resets() {
    return [](TestConnection& conn, const std::atomic<bool>&) { ResetOnClose(conn); };
}

auto SendsCloseFrame(const std::string& payload) {
    return [payload](TestConnection& conn, const std::atomic<bool>& release) {
        conn.Write(ServerFrame(8, payload));
        HoldUntilReleased(conn, release);
    };
}

// Each case on a relay of its own: the link comes up and ends as the case
// makes it end, and the end is said once, before the next attempt's failure.
void ExpectEachEndSaid(const std::vector<Case>& cases) {
    ASSERT_TRUE(Platform::NetStartup());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> release{false};
        std::atomic<int> links{0};
        const bool secure = c.transport == Transport::kWss;
        Relay relay(c.transport, [&](TestConnection& conn) {
            if (!Greet(conn, secure)) return;
            ++links;
            c.relay(conn, release);
        });
        NetworkClient client;
        client.retryWaitMs = kRetryAfterEndMs;
        testing::internal::CaptureStderr();
        client.Start(relay.Endpoint(), "Player", glm::vec3(1.0f));
        const bool linked = WaitFor([&] { return links.load() == 1; }, kWaitMs);
        if (c.client) c.client(client);
        const bool ended = WaitUntilSaid(relay.Ended(c.cause), kWaitMs);
        release = true;
        relay.Stop();
        const bool refused = WaitUntilSaid(relay.Failed("connection refused"), kWaitMs);
        client.Stop();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(linked);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(refused);
        EXPECT_EQ(err, relay.Ended(c.cause) + relay.Failed("connection refused"));
        EXPECT_EQ(links.load(), 1);
    }
}

TEST(LinkEndReport, SaysWhyATcpLinkEnded) {
    ExpectEachEndSaid({
        {"the relay closes", Transport::kTcp, Closes(), nullptr, "the relay closed the connection"},
        {"the relay resets", Transport::kTcp, Resets(), nullptr, "receive failed: connection reset by peer"},
        {"the relay takes nothing", Transport::kTcp, HoldUntilReleased, QueueMoreThanTheRelayTakes,
         "send failed: nothing could be sent for 5 s"},
    });
}

TEST(LinkEndReport, SaysWhyASecureLinkEnded) {
    ExpectEachEndSaid({
        {"the relay closes without a close notification", Transport::kWss, Closes(), nullptr,
         "the relay closed the connection"},
        {"the relay closes with a close notification", Transport::kWss,
         [](TestConnection& conn, const std::atomic<bool>&) { SSL_shutdown(conn.ssl); }, nullptr,
         "the relay closed the connection"},
        {"the relay resets", Transport::kWss, Resets(), nullptr, "receive failed: connection reset by peer"},
        {"the relay takes nothing", Transport::kWss, HoldUntilReleased, QueueMoreThanTheRelayTakes,
         "send failed: nothing could be sent for 8 s"},
        {"a broken frame header", Transport::kWss,
         [](TestConnection& conn, const std::atomic<bool>& release) {
             // A ping longer than a control frame may be.
             conn.Write(std::string("\x89\x7E\x00\x80", 4) + std::string(128, 'p'));
             HoldUntilReleased(conn, release);
         },
         nullptr, "receive failed: a frame header breaks the WebSocket protocol"},
    });
}

// The close frame's status and reason, which come from the peer: what is not
// printable ASCII shows as '?'.
TEST(LinkEndReport, SaysWhatTheCloseFrameSaid) {
    ExpectEachEndSaid({
        {"empty", Transport::kWss, SendsCloseFrame(""), nullptr, "the relay sent a close frame without a status"},
        {"a status", Transport::kWss, SendsCloseFrame(std::string("\x03\xE8", 2)), nullptr,
         "the relay sent a close frame: status 1000"},
        {"a reason", Transport::kWss,
         SendsCloseFrame(std::string("\x03\xE9", 2) + "going \"away\"\n\x1B[2J\xC3\xA9"), nullptr,
         "the relay sent a close frame: status 1001, \"going \"away\"??[2J??\""},
        {"the longest reason", Transport::kWss, SendsCloseFrame(std::string("\x0F\xA0", 2) + std::string(123, 'r')),
         nullptr, "the relay sent a close frame: status 4000, \"" + std::string(123, 'r') + "\""},
    });
}

// Stop ends the link, idle or in the middle of a send that the relay does not
// take: nothing is said.
TEST(LinkEndReport, NothingIsSaidWhenStopEndsTheLink) {
    ASSERT_TRUE(Platform::NetStartup());
    for (const Transport transport : {Transport::kTcp, Transport::kWss}) {
        for (const bool sending : {false, true}) {
            SCOPED_TRACE(std::string(transport == Transport::kWss ? "wss" : "TCP") + (sending ? ", sending" : ", idle"));
            std::atomic<int> links{0};
            const bool secure = transport == Transport::kWss;
            Relay relay(transport, [&](TestConnection& conn) {
                if (!Greet(conn, secure)) return;
                ++links;
                while (!conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            NetworkClient client;
            testing::internal::CaptureStderr();
            client.Start(relay.Endpoint(), "Player", glm::vec3(1.0f));
            const bool linked = WaitFor([&] { return links.load() == 1; }, kWaitMs);
            if (sending) {
                QueueMoreThanTheRelayTakes(client);
                // The flush that will not finish has begun.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            client.Stop();
            relay.Stop();
            EXPECT_TRUE(linked);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        }
    }
}

// The first line or message of each link dropped for its size is said, with
// its size; others on the same link are dropped without a word.
TEST(LinkEndReport, TheFirstDroppedLineOrMessageOfEachLinkIsSaid) {
    ASSERT_TRUE(Platform::NetStartup());
    const std::size_t bound = Game::kMaxMessageBytes;
    for (const Transport transport : {Transport::kTcp, Transport::kWss}) {
        const bool secure = transport == Transport::kWss;
        SCOPED_TRACE(secure ? "wss" : "TCP");
        std::atomic<int> links{0};
        std::atomic<int> served{0};
        Relay relay(transport, [&](TestConnection& conn) {
            if (!Greet(conn, secure)) return;
            const int link = ++links;
            if (link == 1) {
                SendLine(conn, secure, std::string(5 * 1024 * 1024, 'a'));
                SendLine(conn, secure, std::string(bound + 1, 'b'));
            } else if (link == 2 && secure) {
                // A message in two frames, each within the bound, together over it.
                conn.Write(ServerFrame(1, std::string(bound - 10, 'c'), false));
                conn.Write(ServerFrame(0, std::string(20, 'c'), true));
            } else if (link == 2) {
                SendLine(conn, secure, std::string(bound + 10, 'c'));
            } else {
                while (!conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return;
            }
            ++served;
        });
        NetworkClient client;
        client.retryWaitMs = 100;
        testing::internal::CaptureStderr();
        client.Start(relay.Endpoint(), "Player", glm::vec3(1.0f));
        const bool third = WaitFor([&] { return links.load() == 3 && client.connected.load(); }, kWaitMs);
        client.Stop();
        relay.Stop();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(third);
        EXPECT_EQ(served.load(), 2);
        const std::string what = secure ? "Relay message of " : "Relay line of ";
        const std::string longer = " bytes dropped: longer than 4194304\n";
        const std::string ended = relay.Ended("the relay closed the connection");
        EXPECT_EQ(err, what + "5242880" + longer + ended + what + std::to_string(bound + 10) + longer + ended);
    }
}

// FeedLines counts a dropped line however it arrives and says the first of
// each link (each line buffer) when its line feed comes.
TEST(LinkEndReport, FeedLinesSaysTheSizeOfTheFirstDroppedLine) {
    const struct {
        const char* what;
        std::vector<std::string> pieces;
        std::string said;
    } cases[] = {
        {"whole in one receive", {"0123456789\n"}, "Relay line of 10 bytes dropped: longer than 8\n"},
        {"over the bound in its first receive", {"0123456789", "01\n"},
         "Relay line of 12 bytes dropped: longer than 8\n"},
        {"over the bound in a later receive", {"{}\n0123", "4567", "89", "\n{}\n"},
         "Relay line of 10 bytes dropped: longer than 8\n"},
        {"two on one link", {"0123456789\n0123456789ab\n"}, "Relay line of 10 bytes dropped: longer than 8\n"},
        {"not yet ended", {"0123456789"}, ""},
        {"within the bound", {"01234567\n", "0123", "4567\n"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkClient client;
        client.maxLineBytes = 8;
        NetworkClient::LineBuffer pending;
        testing::internal::CaptureStderr();
        for (const std::string& piece : c.pieces) client.FeedLines(pending, piece.data(), piece.size());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        // The next link says it again.
        NetworkClient::LineBuffer next;
        testing::internal::CaptureStderr();
        client.FeedLines(next, "abcdefghijk\n", 12);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Relay line of 11 bytes dropped: longer than 8\n");
    }
}

}  // namespace
