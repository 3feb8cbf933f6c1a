// The worker against relays that do not help it: silent ones, ones that never
// finish connecting, and Stop in every state of the worker.
#include "game/network/NetworkClient.h"
#include "platform/Socket.h"
#include "tests/support/LoopbackNameServer.h"
#include "tests/support/RelayLines.h"
#include "tests/support/RelayTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Game::NetworkClient;
using TestSupport::AnswerUpgrade;
using TestSupport::LoopbackNameServer;
using TestSupport::PaddedLine;
using TestSupport::ServerFrame;
using TestSupport::SnapshotLine;
using TestSupport::TakeFrame;
using TestSupport::TestConnection;
using TestSupport::TestPki;
using TestSupport::TestServer;
using TestSupport::WaitFor;
using TestSupport::WsFrame;
using Clock = std::chrono::steady_clock;

namespace {

// Generous: the goal is 150 ms, the figures come from the benchmark.
constexpr auto kStopBound = std::chrono::milliseconds(1000);

// Lines a relay received, each with the time it arrived.
struct Arrivals {
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, std::string>> lines;

    void Add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(Clock::now(), line);
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
    std::vector<std::pair<Clock::time_point, std::string>> Copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

// A relay that never says a word: it only collects the client's lines, over
// TCP as they are or over wss from text frames.
void ServeSilently(TestConnection& conn, bool secure, Arrivals& arrivals) {
    if (secure && !AnswerUpgrade(conn)) return;
    std::string bytes;
    char buffer[4096];
    while (!conn.Stopping()) {
        int n = conn.Read(buffer, sizeof(buffer));
        if (n < 0) return;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (secure) {
            WsFrame frame;
            while (TakeFrame(bytes, frame))
                if (frame.opcode == 0x1) arrivals.Add(frame.payload);
        } else {
            for (std::size_t nl = bytes.find('\n'); nl != std::string::npos; nl = bytes.find('\n')) {
                arrivals.Add(bytes.substr(0, nl));
                bytes.erase(0, nl + 1);
            }
        }
    }
}

struct SecureEnvironment {
    TestPki pki;
    TestSupport::TrustedCa trust{pki};
    SSL_CTX* tls = pki.ServerContext({"localhost"}, {"127.0.0.1"});
};

// A listening port whose accept queue is full and never drained: a connect
// to it is neither accepted nor refused (the SYN is dropped).
class FullPort {
public:
    FullPort() {
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(listenFd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listenFd, 0) != 0) return;
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        // Fill the queue until a connection no longer completes.
        for (int i = 0; i < 8; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            fillers.push_back(fd);
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 200) == 0) {
                full = true;
                break;
            }
        }
    }
    ~FullPort() {
        for (int fd : fillers) close(fd);
        if (listenFd >= 0) close(listenFd);
    }
    int port = 0;
    bool full = false;

private:
    int listenFd = -1;
    std::vector<int> fillers;
};

std::chrono::milliseconds TimedStop(NetworkClient& client) {
    const auto before = Clock::now();
    client.Stop();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
}

class SilentRelay : public ::testing::TestWithParam<bool> {};

// Positions must reach a relay that never speaks: the receive wait ends at
// every flush time instead of at the socket's receive time-out.
TEST_P(SilentRelay, JoinAndBatchesAbout50msApart) {
    const bool secure = GetParam();
    std::unique_ptr<SecureEnvironment> env;
    if (secure) env = std::make_unique<SecureEnvironment>();
    Arrivals arrivals;
    TestServer server([&](TestConnection& conn) { ServeSilently(conn, secure, arrivals); },
                      secure ? env->tls : nullptr);
    NetworkClient client;
    const std::string endpoint = (secure ? "wss://localhost:" : "127.0.0.1:") + std::to_string(server.Port());
    client.Start(endpoint, "Player", glm::vec3(0.2f, 0.5f, 1.0f));
    ASSERT_TRUE(WaitFor([&] { return client.connected.load(); }, 5000)) << client.GetStatusMessage();
    ASSERT_TRUE(WaitFor([&] { return arrivals.Count() >= 1; }, 2000));

    // A frame every 10 ms for about a second.
    int queued = 0;
    const auto begin = Clock::now();
    while (Clock::now() - begin < std::chrono::milliseconds(1000)) {
        client.SendLocalState(glm::vec3(static_cast<float>(queued), 1.0f, 2.0f), 0.5f);
        ++queued;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WaitFor([&] { return arrivals.Count() == static_cast<std::size_t>(queued) + 1; }, 3000))
        << arrivals.Count() << " of " << queued + 1;
    client.Stop();
    server.Stop();

    const auto lines = arrivals.Copy();
    EXPECT_EQ(lines[0].second, "{\"t\":\"j\",\"id\":\"" + client.id + "\",\"n\":\"Player\",\"c\":51,127,255}");
    // Batches: groups of lines that arrived within 15 ms of each other.
    int batches = 1;
    auto longestGap = std::chrono::milliseconds(0);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(lines[i].first - lines[i - 1].first);
        if (gap > std::chrono::milliseconds(15)) ++batches;
        longestGap = std::max(longestGap, gap);
    }
    for (int i = 0; i < queued; ++i) {
        const std::string line = "{\"t\":\"p\",\"x\":" + std::to_string(i) + ".000,\"y\":1.000,\"z\":2.000,\"yaw\":0.500}";
        ASSERT_EQ(lines[static_cast<std::size_t>(i) + 1].second, line);
    }
    // About 20 batches in the second; never a pause like a receive time-out.
    EXPECT_GE(batches, 8);
    EXPECT_LE(batches, 40);
    EXPECT_LT(longestGap, std::chrono::milliseconds(750));
}

INSTANTIATE_TEST_SUITE_P(Transports, SilentRelay, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Wss" : "Tcp"; });

// A relay that writes `wire` on its first link only (after the upgrade over
// wss) and then reads whatever comes until the client leaves.
void SayOnce(TestConnection& conn, bool secure, const std::string& wire, std::atomic<int>& links) {
    const int link = ++links;
    if (secure && !AnswerUpgrade(conn)) return;
    if (link == 1 && !conn.Write(wire)) return;
    char buffer[4096];
    while (!conn.Stopping() && conn.Read(buffer, sizeof(buffer)) >= 0) {
    }
}

class BigMessages : public ::testing::TestWithParam<bool> {};

// Starts the client on the relay at `port` and waits until its table holds `entries`.
void LinkUntil(NetworkClient& client, bool secure, int port, std::size_t entries, const std::atomic<int>& links) {
    client.Start((secure ? "wss://localhost:" : "127.0.0.1:") + std::to_string(port), "Player", glm::vec3(1.0f));
    ASSERT_TRUE(WaitFor([&] { return client.RemoteCount() == entries; }, 10000))
        << client.RemoteCount() << " entries, " << links.load() << " links, " << client.GetStatusMessage();
}

// A full table arrives in one line (TCP) or one text frame (wss) of about
// 1.6 MB, and the same one link reads it whole.
TEST_P(BigMessages, ATenThousandPlayerSnapshotFillsTheTable) {
    const bool secure = GetParam();
    std::unique_ptr<SecureEnvironment> env;
    if (secure) env = std::make_unique<SecureEnvironment>();
    const std::string snapshot = SnapshotLine(10000);
    ASSERT_GT(snapshot.size(), 1500000u);
    const std::string wire = secure ? ServerFrame(1, snapshot) : snapshot + "\n";
    std::atomic<int> links{0};
    TestServer server([&](TestConnection& conn) { SayOnce(conn, secure, wire, links); },
                      secure ? env->tls : nullptr);
    NetworkClient client;
    ASSERT_NO_FATAL_FAILURE(LinkUntil(client, secure, server.Port(), 10000, links));
    const auto table = client.SnapshotRemotes();
    EXPECT_EQ(table[0].id, "0000000000000001");
    EXPECT_EQ(table[0].name.size(), 64u);
    EXPECT_EQ(table[9999].id, "0000000000002710");
    EXPECT_EQ(table[9999].name, "Player " + std::string(53, '0') + "9999");
    EXPECT_FLOAT_EQ(table[9999].position.x, 9999.25f);
    EXPECT_FLOAT_EQ(table[9999].position.z, -9999.75f);
    EXPECT_TRUE(client.connected.load());
    EXPECT_EQ(client.GetStatusMessage(), "connected");
    EXPECT_EQ(links.load(), 1);
    client.Stop();
    server.Stop();
}

// A line or message of exactly the bound is read; one byte more, or a
// fragmented message that grows past it, is dropped whole, and what follows
// is read on the same link.
TEST_P(BigMessages, BeyondTheBoundIsDroppedAndTheLinkStays) {
    const bool secure = GetParam();
    std::unique_ptr<SecureEnvironment> env;
    if (secure) env = std::make_unique<SecureEnvironment>();
    const std::size_t bound = Game::kMaxMessageBytes;
    const std::string edge = PaddedLine("edge", "1.5", bound);
    const std::string over = PaddedLine("over", "2.5", bound + 1);
    const std::string after = "{\"t\":\"p\",\"id\":\"after\",\"x\":3.5}";
    std::string wire;
    if (secure) {
        const std::string halves = PaddedLine("fragments", "4.5", bound + 2);
        wire = ServerFrame(1, edge) + ServerFrame(1, over) + ServerFrame(1, halves.substr(0, bound / 2), false) +
               ServerFrame(9, "") + ServerFrame(0, halves.substr(bound / 2), true) + ServerFrame(1, after);
    } else {
        // Also a line far past the bound, which a receive never holds whole.
        wire = edge + "\n" + over + "\n" + PaddedLine("far", "4.5", 3 * bound) + "\n" + after + "\n";
    }
    std::atomic<int> links{0};
    TestServer server([&](TestConnection& conn) { SayOnce(conn, secure, wire, links); },
                      secure ? env->tls : nullptr);
    NetworkClient client;
    ASSERT_NO_FATAL_FAILURE(LinkUntil(client, secure, server.Port(), 2, links));
    const auto table = client.SnapshotRemotes();
    EXPECT_EQ(table[0].id, "edge");
    EXPECT_FLOAT_EQ(table[0].position.x, 1.5f);
    EXPECT_EQ(table[1].id, "after");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(client.RemoteCount(), 2u);
    EXPECT_TRUE(client.connected.load());
    EXPECT_EQ(client.GetStatusMessage(), "connected");
    EXPECT_EQ(links.load(), 1);
    client.Stop();
    server.Stop();
}

INSTANTIATE_TEST_SUITE_P(Transports, BigMessages, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Wss" : "Tcp"; });

// Stop returns promptly whatever the worker is waiting on, and the client can
// be started again afterwards.
TEST(StopInEveryState, LinkedToASilentRelay) {
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "wss" : "tcp");
        std::unique_ptr<SecureEnvironment> env;
        if (secure) env = std::make_unique<SecureEnvironment>();
        Arrivals arrivals;
        TestServer server([&](TestConnection& conn) { ServeSilently(conn, secure, arrivals); },
                          secure ? env->tls : nullptr);
        const std::string endpoint = (secure ? "wss://localhost:" : "127.0.0.1:") + std::to_string(server.Port());
        NetworkClient client;
        for (int round = 0; round < 2; ++round) {
            client.Start(endpoint, "Player", glm::vec3(1.0f));
            ASSERT_TRUE(WaitFor([&] { return client.connected.load(); }, 5000)) << client.GetStatusMessage();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_LT(TimedStop(client), kStopBound);
            EXPECT_EQ(client.GetStatusMessage(), "stopped");
            EXPECT_FALSE(client.connected.load());
        }
        // Both links announced themselves.
        ASSERT_TRUE(WaitFor([&] { return arrivals.Count() >= 2; }, 2000));
        server.Stop();
        EXPECT_EQ(server.Accepted(), 2);
    }
}

// A relay that stops reading: the batch cannot leave and the send waits for room.
TEST(StopInEveryState, SendingToARelayThatDoesNotRead) {
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "wss" : "tcp");
        std::unique_ptr<SecureEnvironment> env;
        if (secure) env = std::make_unique<SecureEnvironment>();
        std::atomic<bool> upgraded{false};
        TestServer server(
            [&](TestConnection& conn) {
                if (secure && !AnswerUpgrade(conn)) return;
                upgraded = true;
                while (!conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            },
            secure ? env->tls : nullptr);
        const std::string endpoint = (secure ? "wss://localhost:" : "127.0.0.1:") + std::to_string(server.Port());
        NetworkClient client;
        client.Start(endpoint, "Player", glm::vec3(1.0f));
        ASSERT_TRUE(WaitFor([&] { return client.connected.load() && upgraded.load(); }, 5000));
        // About 16 MB queued at once: far more than the socket buffers hold.
        for (int i = 0; i < 250000; ++i) client.SendLocalState(glm::vec3(static_cast<float>(i)), 0.0f);
        // Stop is timed once the send waits for room.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(client.connected.load());
        EXPECT_LT(TimedStop(client), kStopBound);
        EXPECT_EQ(client.GetStatusMessage(), "stopped");
        server.Stop();
    }
}

// A relay that reads everything: Stop comes while the worker frames and
// sends a 64 MB backlog as text frames.
TEST(StopInEveryState, FramingALargeBatch) {
    SecureEnvironment env;
    std::atomic<bool> upgraded{false};
    std::atomic<long long> received{0};
    TestServer server(
        [&](TestConnection& conn) {
            if (!AnswerUpgrade(conn)) return;
            upgraded = true;
            char buffer[16384];
            for (int n = 0; n >= 0 && !conn.Stopping(); n = conn.Read(buffer, sizeof(buffer))) received += n;
        },
        env.tls);
    NetworkClient client;
    client.Start("wss://localhost:" + std::to_string(server.Port()), "Player", glm::vec3(1.0f));
    ASSERT_TRUE(WaitFor([&] { return client.connected.load() && upgraded.load(); }, 5000));
    {
        std::lock_guard<std::mutex> lock(client.sendMutex);
        client.outbox += TestSupport::PositionBacklog(64u << 20);
    }
    // The worker has taken the batch.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(client.sendMutex);
        return client.outbox.empty();
    }, 5000));
    const auto took = TimedStop(client);
    // Framing the whole backlog before the first write took 1.6 s or more;
    // Stop now waits for one piece of the batch at most, and for the
    // backlog's memory to go (up to 60 ms under ThreadSanitizer).
    EXPECT_LT(took, std::chrono::milliseconds(600)) << received.load() << " bytes had arrived";
    EXPECT_EQ(client.GetStatusMessage(), "stopped");
    server.Stop();
}

TEST(StopInEveryState, ConnectingToAPortThatAcceptsNothing) {
    FullPort port;
    ASSERT_TRUE(port.full) << "could not fill the accept queue";
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "wss" : "tcp");
        const std::string endpoint = (secure ? "wss://127.0.0.1:" : "127.0.0.1:") + std::to_string(port.port);
        NetworkClient client;
        client.Start(endpoint, "Player", glm::vec3(1.0f));
        ASSERT_TRUE(WaitFor([&] { return client.GetStatusMessage() == "connecting to " + endpoint; }, 2000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Still in the connect, which the platform would give up on only after seconds.
        ASSERT_EQ(client.GetStatusMessage(), "connecting to " + endpoint);
        EXPECT_LT(TimedStop(client), kStopBound);
        EXPECT_EQ(client.GetStatusMessage(), "stopped");
    }
}

// The same port without a worker: a connect that is never answered says so.
TEST(UnansweredConnect, SaysItTimedOut) {
    FullPort port;
    ASSERT_TRUE(port.full) << "could not fill the accept queue";
    std::string failure;
    EXPECT_EQ(Platform::ConnectTcp("127.0.0.1", port.port, 200, nullptr, &failure), Platform::kInvalidSocket);
    EXPECT_EQ(failure, "timed out");
}

TEST(StopInEveryState, InATlsHandshakeTheServerNeverAnswers) {
    std::atomic<bool> hello{false};
    // Plain TCP: the client's hello is read and never answered.
    TestServer server([&](TestConnection& conn) {
        std::string in;
        if (conn.ReadUntil("\x16\x03", 5000, in)) hello = true;
        conn.WaitClosed(20000);
    });
    SecureEnvironment env;
    NetworkClient client;
    client.Start("wss://localhost:" + std::to_string(server.Port()), "Player", glm::vec3(1.0f));
    ASSERT_TRUE(WaitFor([&] { return hello.load(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(TimedStop(client), kStopBound);
    EXPECT_EQ(client.GetStatusMessage(), "stopped");
    server.Stop();
}

TEST(StopInEveryState, WaitingForAnUpgradeThatNeverComes) {
    SecureEnvironment env;
    std::atomic<bool> asked{false};
    TestServer server(
        [&](TestConnection& conn) {
            std::string in;
            if (conn.ReadUntil("\r\n\r\n", 5000, in)) asked = true;
            conn.WaitClosed(20000);
        },
        env.tls);
    NetworkClient client;
    client.Start("wss://localhost:" + std::to_string(server.Port()) + "/ws", "Player", glm::vec3(1.0f));
    ASSERT_TRUE(WaitFor([&] { return asked.load(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(client.connected.load());
    EXPECT_LT(TimedStop(client), kStopBound);
    EXPECT_EQ(client.GetStatusMessage(), "stopped");
    server.Stop();
}

TEST(StopInEveryState, InTheRetryWait) {
    const std::string endpoint = "127.0.0.1:" + std::to_string(TestSupport::ClosedPort());
    NetworkClient client;
    client.Start(endpoint, "Player", glm::vec3(1.0f));
    ASSERT_TRUE(WaitFor([&] { return client.GetStatusMessage() == "connect failed"; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(TimedStop(client), kStopBound);
    EXPECT_EQ(client.GetStatusMessage(), "stopped");
}

// A relay name whose name servers never answer: the lookup is abandoned, and
// the client works again at once (by address and by a name from /etc/hosts)
// while the abandoned lookup is still waiting for its answer.
TEST(StopInEveryState, DuringANameLookupThatIsNeverAnswered) {
    LoopbackNameServer dns(LoopbackNameServer::Behaviour::Silent);
    if (!dns.RunTestInside()) return;

    const std::string endpoint = "relay.unanswered.test:7777";
    NetworkClient client;
    const auto lookupBegan = Clock::now();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        client.Start(endpoint, "Player", glm::vec3(1.0f));
        ASSERT_TRUE(WaitFor([&] { return client.GetStatusMessage() == "connecting to " + endpoint; }, 2000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(client.GetStatusMessage(), "connecting to " + endpoint);
        // The query reached the name server, which holds it.
        EXPECT_GE(dns.Queries(), static_cast<std::size_t>(round + 1));
        EXPECT_LT(TimedStop(client), kStopBound);
        EXPECT_EQ(client.GetStatusMessage(), "stopped");
    }

    Arrivals arrivals;
    TestServer server([&](TestConnection& conn) { ServeSilently(conn, false, arrivals); });
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        client.Start(host + ":" + std::to_string(server.Port()), "Player", glm::vec3(1.0f));
        EXPECT_TRUE(WaitFor([&] { return client.connected.load(); }, 5000)) << client.GetStatusMessage();
        client.Stop();
    }
    EXPECT_TRUE(WaitFor([&] { return arrivals.Count() >= 2; }, 2000));
    server.Stop();
    // The resolver gives up after two tries of 5 s: the first lookup is still
    // waiting, and the process ends with it pending.
    EXPECT_LT(Clock::now() - lookupBegan, std::chrono::seconds(9));
}

}  // namespace
