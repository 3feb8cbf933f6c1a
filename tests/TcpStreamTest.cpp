/*
 * Drives TcpStream over loopback against an in-process TestServer whose handler scripts the peer's
 * side. Atomics shared between the test body and the handler decide when the peer writes or
 * returns, so quiet spells, data and the close come in a fixed order. The tests pin down Recv's
 * three outcomes (a byte count, 0 for a time-out, -1 for the end), how long it waits, and that a
 * large Send arrives whole. The last one checks the failure reasons of Connect and the state that
 * Close leaves.
 */
#include "game/network/TcpStream.h"
#include "platform/Socket.h"
#include "tests/support/LoopbackNameServer.h"
#include "tests/support/RelayTestServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using Game::TcpStream;
using TestSupport::LoopbackNameServer;
using TestSupport::TestConnection;
using TestSupport::TestServer;
using TestSupport::ClosedPort;

namespace {

TEST(TcpStream, RecvKeepsTheStreamContract) {
    // Gates the handler: it stays silent below 1, writes at 1, and returns at 2, which is what
    // closes the peer's end.
    std::atomic<int> step{0};
    TestServer server([&](TestConnection& conn) {
        while (step.load() < 1 && !conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        conn.Write("hello\nwor");
        conn.Write("ld\n");
        while (step.load() < 2 && !conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    TcpStream stream(200);
    ASSERT_TRUE(stream.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(stream.PostConnect());
    EXPECT_FALSE(stream.IsWebSocket());
    char buffer[64];

    // Nothing from the peer: 0 after the receive time-out, and the stream stays usable.
    EXPECT_EQ(stream.Recv(buffer, sizeof(buffer), 50), 0);
    EXPECT_EQ(stream.Recv(buffer, sizeof(buffer), 50), 0);
    step = 1;
    std::string got;
    // One Recv may return any part of the two writes, so pieces are gathered up to 6 + 6 = 12
    // bytes. A 0 merely goes round again; a -1 fails the test.
    while (got.size() < 12) {
        int n = stream.Recv(buffer, sizeof(buffer), 50);
        ASSERT_GE(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "hello\nworld\n");

    // The peer's orderly close is -1, never 0.
    step = 2;
    int n = 0;
    // The close may take a moment to arrive, so time-outs are retried up to 20 times, about one
    // second in all.
    for (int i = 0; i < 20 && n == 0; ++i) n = stream.Recv(buffer, sizeof(buffer), 50);
    EXPECT_EQ(n, -1);
    // The end is lasting: a later Recv must not fall back to 0.
    EXPECT_EQ(stream.Recv(buffer, sizeof(buffer), 50), -1);
    stream.Close();
}

// The worker passes 50 ms and must get its turn back in about that time,
// whatever the socket's receive time-out is; Nagle's delay is off.
TEST(TcpStream, RecvWaitsOnlyAsLongAsItIsTold) {
    std::atomic<bool> speak{false};
    TestServer server([&](TestConnection& conn) {
        while (!speak.load() && !conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        conn.Write("late\n");
        // Holds the connection open, since a returning handler would close it.
        conn.WaitClosed(5000);
    });
    TcpStream stream;  // the 30 s receive time-out
    ASSERT_TRUE(stream.Connect("127.0.0.1", server.Port()));
    int noDelay = 0;
    socklen_t size = sizeof(noDelay);
    ASSERT_EQ(getsockopt(stream.socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
    char buffer[64];
    for (int timeout : {0, 50, 200}) {
        SCOPED_TRACE(timeout);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(stream.Recv(buffer, sizeof(buffer), timeout), 0);
        const auto took = std::chrono::steady_clock::now() - before;
        EXPECT_GE(took, std::chrono::milliseconds(timeout) - std::chrono::milliseconds(2));
        // The ceiling is loose for slow machines, yet far below 30 s: 1000 ms for a wait of 0,
        // 1500 for 50 and 3000 for 200.
        EXPECT_LT(took, std::chrono::milliseconds(10 * timeout + 1000));
    }
    // Data that comes during the wait ends it at once.
    speak = true;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(stream.Recv(buffer, sizeof(buffer), 10000), 5);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5000));
    stream.Close();
}

TEST(TcpStream, SendDeliversEveryByteInOrder) {
    std::string received;
    std::atomic<bool> done{false};
    // 8 MiB is at least 128 fills of the handler's 64 KiB buffer.
    const std::size_t total = 8u * 1024u * 1024u;
    TestServer server([&](TestConnection& conn) {
        char buffer[65536];
        while (received.size() < total && !conn.Stopping()) {
            int n = conn.Read(buffer, sizeof(buffer));
            if (n < 0) break;
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        }
        done = true;
    });
    TcpStream stream;
    ASSERT_TRUE(stream.Connect("127.0.0.1", server.Port()));
    std::string data(total, '\0');
    // The product alone repeats every 256 bytes; the shifted term alters each 512-byte block, so
    // neighbouring blocks that were swapped would show. Byte 0 is 0, while byte 512 is 0 ^ 1 = 1.
    for (std::size_t i = 0; i < total; ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
    EXPECT_EQ(stream.Send(data.data(), 0), 0);
    EXPECT_EQ(stream.Send(data.data(), static_cast<int>(total)), static_cast<int>(total));
    // Gives the handler up to about 10 s. `received` is a plain string that the handler appends
    // to, so it is read only after this wait and Stop.
    for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.Stop();
    EXPECT_EQ(received.size(), total);
    // EXPECT_TRUE keeps a mismatch from printing both 8 MiB strings.
    EXPECT_TRUE(received == data);
    stream.Close();
}

// The name that does not exist is said so by a name server of the test's own.
TEST(TcpStream, FailedConnectAndClose) {
    LoopbackNameServer dns(LoopbackNameServer::Behaviour::NoSuchName);
    // On false the rest of the body is skipped.
    if (!dns.RunTestInside()) return;

    const struct {
        const char* host;
        int port;
        const char* reason;  // FailureReason; one ending in ": " is followed by the resolver's words
    } cases[] = {
        {"127.0.0.1", ClosedPort(), "connection refused"},
        {"127.0.0.1", 0, "connection refused"},
        {"127.0.0.1", -1, "port -1 is out of range"},
        {"127.0.0.1", 70000, "port 70000 is out of range"},
        {"::1", 7777, "name lookup failed: "},  // IPv6 only
        {"", 7777, "name lookup failed: "},
        {"no-such-host.invalid", 7777, "name lookup failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
        TcpStream stream;
        EXPECT_FALSE(stream.Connect(c.host, c.port));
        EXPECT_EQ(stream.socket, Platform::kInvalidSocket);
        const std::string expected = c.reason;
        const std::string reason = stream.FailureReason();
        if (expected.back() == ' ') {
            // rfind from position 0 can match only at the start, making this a prefix test; the
            // size check then demands some text after it.
            EXPECT_EQ(reason.rfind(expected, 0), 0u) << reason;
            EXPECT_GT(reason.size(), expected.size()) << reason;
        } else {
            EXPECT_EQ(reason, expected);
        }
        stream.Close();
        // Close must be repeatable, here with no socket ever opened and below after a real
        // connection.
        stream.Close();
    }

    TestServer server([](TestConnection& conn) { conn.WaitClosed(5000); });
    TcpStream stream;
    ASSERT_TRUE(stream.Connect("localhost", server.Port()));
    stream.Close();
    stream.Close();
    char buffer[8];
    // A closed stream reports -1 at once rather than the 0 of a quiet peer.
    EXPECT_EQ(stream.Recv(buffer, sizeof(buffer), 50), -1);
    EXPECT_EQ(stream.Send("x", 1), -1);
    // The failure is the name server's answer, not the end of a wait.
    EXPECT_GT(dns.Answers(), 0u);
}

}  // namespace
