/*
 * Drives the client's TLS WebSocket stream, and the network worker on top of it, against small
 * servers whose behaviour each test writes as a lambda. The fixture puts the trusted CA into the
 * environment before a stream connects, and its helper takes a stream through connect and upgrade
 * so that a test can start at the framing. A server lambda runs alongside the test body, so bytes
 * it collects are shared under a mutex, and an atomic step or flag tells it when to go on. Results
 * collected by a lambda are mostly checked after the server has been stopped. The batch tests need
 * no server: they replace the TLS write with a recorder and parse what it kept.
 */
#include "game/network/NetworkClient.h"
#include "game/network/WssStream.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "platform/WakeSignal.h"
#include "tests/support/LoopbackNameServer.h"
#include "tests/support/RelayLines.h"
#include "tests/support/RelayTestServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using Game::WssStream;
using TestSupport::AnswerUpgrade;
using TestSupport::LoopbackNameServer;
using TestSupport::ServerFrame;
using TestSupport::TakeFrame;
using TestSupport::TestConnection;
using TestSupport::TestPki;
using TestSupport::TestServer;
using TestSupport::WaitFor;
using TestSupport::WsFrame;
using Clock = std::chrono::steady_clock;

namespace {

// The relay's certificates come from a test CA that the client trusts through SSL_CERT_FILE.
class SecureRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Platform::NetStartup());
        setenv("SSL_CERT_FILE", pki.CaFile().c_str(), 1);
        tls = pki.ServerContext({"localhost"}, {"127.0.0.1"});
    }
    // The environment belongs to the whole process, so without this a later test would inherit the
    // path of a CA file made for this fixture.
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }

    // A stream linked to a server running handler, upgraded when upgrade is set.
    std::unique_ptr<WssStream> Open(TestServer& server, bool upgrade = true, int receiveTimeoutMs = 2000) {
        // Null stands for a failure of either step, so callers assert on the pointer before they
        // use it. The receive time-out is fixed here at construction; Recv gets its own, usually
        // shorter, wait with each call.
        auto stream = std::make_unique<WssStream>("localhost", server.Port(), "/relay", receiveTimeoutMs);
        if (!stream->Connect("localhost", server.Port())) return nullptr;
        if (upgrade && !stream->PostConnect()) return nullptr;
        return stream;
    }

    TestPki pki;
    // Default server context, null until SetUp has run; tests that need another certificate ask
    // pki for a further one.
    SSL_CTX* tls = nullptr;
};

// Each case checks the outcome from both ends: Connect's result at the client and the count of
// failed handshakes at the server. The cases differ in the host asked for, the names in the
// certificate and the CA that issued it.
TEST_F(SecureRelayTest, HandshakeValidatesChainAndName) {
    TestPki stranger;
    struct Case {
        const char* what;
        SSL_CTX* serverTls;
        const char* host;
        bool ok;
    };
    const Case cases[] = {
        {"trusted, name matches", tls, "localhost", true},
        {"trusted, address matches", tls, "127.0.0.1", true},
        {"trusted, other name", pki.ServerContext({"relay.example"}, {}), "localhost", false},
        {"trusted, name but no address", pki.ServerContext({"localhost"}, {}), "127.0.0.1", false},
        {"untrusted CA", stranger.ServerContext({"localhost"}, {"127.0.0.1"}), "localhost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server([](TestConnection& conn) { conn.WaitClosed(3000); }, c.serverTls);
        // The stream's own host and port count, not Connect's arguments.
        WssStream stream(c.host, server.Port(), "/");
        EXPECT_EQ(stream.Connect("ignored.invalid", 1), c.ok);
        // A second Close must do no harm, also on a stream whose Connect failed. After it, Recv
        // and Send must answer -1 at once instead of using the ended session.
        stream.Close();
        stream.Close();
        char buffer[16];
        EXPECT_EQ(stream.Recv(buffer, sizeof(buffer), 50), -1);
        EXPECT_EQ(stream.Send("x", 1), -1);
        // The client may know its result before the server has counted its own, so the counters
        // are read after the server has stopped.
        server.Stop();
        EXPECT_EQ(server.Accepted(), 1);
        EXPECT_EQ(server.FailedHandshakes(), c.ok ? 0 : 1);
    }
}

// Both certificates come from the trusted CA and carry the same name, so the serial number in the
// CRL is what can tell them apart.
TEST_F(SecureRelayTest, RevokedCertificateIsRefusedWhenTheStoreHoldsACrl) {
    SSL_CTX* goodTls = pki.ServerContext({"localhost"}, {});
    // LastSerial speaks of the certificate issued last, so it has to be read before the next
    // context is made.
    const long good = pki.LastSerial();
    SSL_CTX* revokedTls = pki.ServerContext({"localhost"}, {});
    const long revoked = pki.LastSerial();
    // Takes the place of the CA file set by SetUp. The list holds a second serial besides the
    // revoked one, so the match has to be found among several entries.
    setenv("SSL_CERT_FILE", pki.CaFileWithCrl({revoked, 9999}).c_str(), 1);
    // With equal serials the list would revoke both certificates and the good case would prove
    // nothing.
    ASSERT_NE(good, revoked);
    for (const auto& [serverTls, ok] : {std::pair{goodTls, true}, std::pair{revokedTls, false}}) {
        SCOPED_TRACE(ok ? "good" : "revoked");
        TestServer server([](TestConnection& conn) { conn.WaitClosed(3000); }, serverTls);
        WssStream stream("localhost", server.Port(), "/");
        EXPECT_EQ(stream.Connect("", 0), ok);
        stream.Close();
    }
}

TEST_F(SecureRelayTest, HandshakeIsBoundedAsAWhole) {
    // A peer that answers the client hello with a record it never finishes, one byte at a time.
    TestServer server([](TestConnection& conn) {
        // The server has no TLS context here, so the handler sees the client's raw bytes and can
        // answer with raw bytes of its own.
        std::string hello;
        conn.ReadUntil("\x16\x03", 3000, hello);
        // The last two bytes announce a body of 0x3FFF = 16383 bytes. The loop below sends at most
        // 400, so the record cannot become complete.
        conn.Write(std::string("\x16\x03\x03\x3f\xff", 5));
        // 400 bytes at 25 ms apart last about 10 s. No gap comes near the 300 ms time-out, so a
        // limit that restarts with each byte would not fire; a limit on the whole handshake is
        // needed to bring Connect back within the 4 s checked below.
        for (int i = 0; i < 400 && !conn.Stopping(); ++i) {
            if (!conn.Write(std::string(1, '\x02'))) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    WssStream stream("localhost", server.Port(), "/", 300);
    const auto before = Clock::now();
    EXPECT_FALSE(stream.Connect("", 0));
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(4000));
    stream.Close();
}

// The name that does not exist is said so by a name server of the test's own.
TEST_F(SecureRelayTest, RefusedAndUnresolvableEndpointsFail) {
    LoopbackNameServer dns(LoopbackNameServer::Behaviour::NoSuchName);
    if (!dns.RunTestInside()) return;

    int closedPort = 0;
    {
        // The server is gone at the end of this scope, which leaves a port number that was valid a
        // moment ago and on which nothing listens any more.
        TestServer server([](TestConnection&) {});
        closedPort = server.Port();
    }
    // The hosts fail at different stages: localhost resolves and is refused at the closed port,
    // while the .invalid name already fails in the lookup.
    for (const char* host : {"localhost", "", "no-such-host.invalid"}) {
        WssStream stream(host, closedPort, "/");
        EXPECT_FALSE(stream.Connect(host, closedPort)) << host;
        stream.Close();
    }
    // The failure is the name server's answer, not the end of a wait.
    EXPECT_GT(dns.Answers(), 0u);
}

TEST_F(SecureRelayTest, UpgradeRequestAndAcceptCheck) {
    // Guards requests, which the handler fills while the test body goes on.
    std::mutex mutex;
    std::vector<std::string> requests;
    TestServer server(
        [&](TestConnection& conn) {
            std::string request;
            AnswerUpgrade(conn, &request);
            {
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(request);
            }
            conn.WaitClosed(3000);
        },
        tls);
    // Two connections, because the keys of two requests have to be compared below.
    for (int i = 0; i < 2; ++i) {
        auto stream = Open(server);
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(stream->IsWebSocket());
        stream->Close();
    }
    // From here on requests is read without the mutex, which relies on the handlers having ended.
    server.Stop();
    ASSERT_EQ(requests.size(), 2u);
    std::string keys[2];
    for (int i = 0; i < 2; ++i) {
        const std::string& r = requests[static_cast<std::size_t>(i)];
        const std::string keyHeader = "Sec-WebSocket-Key: ";
        std::size_t at = r.find(keyHeader);
        ASSERT_NE(at, std::string::npos);
        // The value runs from the end of the header's name to the line's end. With a line of 43
        // characters and a name part of 19, 43 - 19 = 24 characters remain.
        keys[i] = r.substr(at + keyHeader.size(), r.find("\r\n", at) - at - keyHeader.size());
        // A key is 16 random bytes in Base64: 15 bytes give 20 characters, the last byte gives two
        // more and two of padding, 24 in all.
        EXPECT_EQ(keys[i].size(), 24u);
        EXPECT_EQ(keys[i].substr(22), "==");
        // The request is compared as a whole, so an added header, another order or a missing final
        // empty line fails here. Host carries the bare name without the port.
        EXPECT_EQ(r, "GET /relay HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: " + keys[i] + "\r\nSec-WebSocket-Version: 13\r\n"
                     "User-Agent: TolvaneEngine/0.1\r\n\r\n");
    }
    // A key must be drawn anew for each connection; a constant one would pass all the checks
    // above.
    EXPECT_NE(keys[0], keys[1]);
}

// Connect succeeds in each case, so the verdict under test is PostConnect's alone.
TEST_F(SecureRelayTest, UpgradeVerdicts) {
    struct Case {
        const char* what;
        // Builds the server's answer from the key in the client's request, since a right accept
        // value cannot be known before that request is read.
        std::function<std::string(const std::string& key)> response;
        bool ok;
    };
    auto accept = [](const std::string& key) { return TestSupport::AcceptValue(key); };
    // The first case has its header name in lower case and blanks around the value, and must still
    // pass: names are matched without regard to case and the value is trimmed. "101 without
    // reason" lacks the space after the code and is refused. The wrong accept value is well formed
    // but made from another key. The last three never show the blank line that ends a header.
    const Case cases[] = {
        {"101 with accept", [&](const std::string& k) { return "HTTP/1.1 101 Switching Protocols\r\nsec-websocket-accept:  " + accept(k) + " \r\n\r\n"; }, true},
        {"bare 101 status with reason", [&](const std::string& k) { return "HTTP/1.1 101 x\r\nSec-WebSocket-Accept: " + accept(k) + "\r\n\r\n"; }, true},
        {"200", [&](const std::string& k) { return "HTTP/1.1 200 OK\r\nSec-WebSocket-Accept: " + accept(k) + "\r\n\r\n"; }, false},
        {"101 without reason", [&](const std::string& k) { return "HTTP/1.1 101\r\nSec-WebSocket-Accept: " + accept(k) + "\r\n\r\n"; }, false},
        {"101 without accept", [](const std::string&) { return std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n"); }, false},
        {"101 with wrong accept", [&](const std::string&) { return "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: " + accept("other") + "\r\n\r\n"; }, false},
        {"101 without header end", [&](const std::string& k) { return "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: " + accept(k) + "\r\n"; }, false},
        {"empty", [](const std::string&) { return std::string(); }, false},
        {"endless header", [](const std::string&) { return "HTTP/1.1 101 Switching Protocols\r\nX: " + std::string(20000, 'a'); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server(
            [&](TestConnection& conn) {
                std::string in;
                // The whole request is read first, both to get at the key and so that the answer
                // does not overtake it.
                if (!conn.ReadUntil("\r\n\r\n", 3000, in)) return;
                const std::string keyHeader = "Sec-WebSocket-Key: ";
                std::size_t at = in.find(keyHeader);
                std::string key = in.substr(at + keyHeader.size(), in.find("\r\n", at) - at - keyHeader.size());
                conn.Write(c.response(key));
                // Leave the connection open a little, then close it.
                conn.ReadFor(300);
            },
            tls);
        auto stream = std::make_unique<WssStream>("localhost", server.Port(), "/", 2000);
        ASSERT_TRUE(stream->Connect("", 0));
        // Timed so that answers without a header end are seen to fail promptly, once the server
        // hangs up or the 2 s receive time-out is over, and not to block.
        const auto before = Clock::now();
        EXPECT_EQ(stream->PostConnect(), c.ok);
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
        stream->Close();
    }
}

TEST_F(SecureRelayTest, SilentServerCannotHoldTheUpgrade) {
    // The TLS handshake succeeds and then nothing is sent. The server holds on for 10 s, so a
    // return within 4 s comes from the client's own 300 ms time-out and not from the server
    // hanging up.
    TestServer server([](TestConnection& conn) { conn.WaitClosed(10000); }, tls);
    WssStream stream("localhost", server.Port(), "/", 300);
    ASSERT_TRUE(stream.Connect("", 0));
    const auto before = Clock::now();
    EXPECT_FALSE(stream.PostConnect());
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(4000));
    stream.Close();
}

// However long the receive time-out, the upgrade's response must be whole
// within 10 s, also from a server that drips it a byte at a time.
TEST_F(SecureRelayTest, UpgradeIsBoundedAtTenSeconds) {
    TestServer server(
        [](TestConnection& conn) {
            std::string in;
            if (!conn.ReadUntil("\r\n\r\n", 5000, in)) return;
            // The text has no blank line at its end, so the header would stay unfinished even if
            // all of it arrived.
            const std::string slow = "HTTP/1.1 101 Switching Protocols\r\nX-Slow: " + std::string(200, 'z');
            for (char c : slow) {
                if (conn.Stopping() || !conn.Write(std::string(1, c))) return;
                // Half a second per byte, slept in 10 ms slices so that a stop is noticed quickly.
                // The 242 bytes would take about 121 s, far beyond the 30 s allowed below, and no
                // gap comes near the receive time-out.
                for (int i = 0; i < 50 && !conn.Stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        },
        tls);
    WssStream stream("localhost", server.Port(), "/");  // the 60 s receive time-out
    ASSERT_TRUE(stream.Connect("", 0));
    const auto before = Clock::now();
    EXPECT_FALSE(stream.PostConnect());
    const auto took = Clock::now() - before;
    // The lower limit shows that the upgrade was not given up for some shorter reason; the upper
    // one lies well under the 60 s receive time-out, which therefore cannot be what ended it.
    EXPECT_GT(took, std::chrono::seconds(8));
    EXPECT_LT(took, std::chrono::seconds(30));
    stream.Close();
    server.Stop();
}

// Recv waits at most the time it is given, hands out what it already holds
// first, and still ends a frame or a record that stops half-way after the
// receive time-out.
TEST_F(SecureRelayTest, RecvWaitsOnlyAsLongAsItIsTold) {
    // Keeps the server silent until the timed receives are over; a frame sent earlier would end
    // one of the waits.
    std::atomic<int> step{0};
    TestServer server(
        [&](TestConnection& conn) {
            AnswerUpgrade(conn);
            while (step.load() < 1 && !conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Three frames in one write: Recv has to hand out the first and keep the other two for
            // later calls.
            conn.Write(ServerFrame(1, "one") + ServerFrame(1, "two") + ServerFrame(1, "three"));
            conn.WaitClosed(10000);
        },
        tls);
    auto stream = Open(server, true, WssStream::kDefaultReceiveTimeoutMs);
    ASSERT_NE(stream, nullptr);
    // Without TCP_NODELAY the system may hold back a small write until earlier data is
    // acknowledged, which would delay short position lines.
    int noDelay = 0;
    socklen_t size = sizeof(noDelay);
    ASSERT_EQ(getsockopt(stream->socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
    std::vector<char> buffer(16384);
    for (int timeout : {0, 50, 200}) {
        SCOPED_TRACE(timeout);
        const auto before = Clock::now();
        // Silence gives 0, which is no failure: the link stays usable, and the same stream goes on
        // to receive texts below.
        EXPECT_EQ(stream->Recv(buffer.data(), static_cast<int>(buffer.size()), timeout), 0);
        const auto took = Clock::now() - before;
        // The 2 ms allow for rounding in the system's timers. For a wait of 200 ms the accepted
        // range is 198 to 3000 ms, for a wait of 0 anything under a second.
        EXPECT_GE(took, std::chrono::milliseconds(timeout) - std::chrono::milliseconds(2));
        EXPECT_LT(took, std::chrono::milliseconds(10 * timeout + 1000));
    }
    step = 1;
    std::vector<std::string> texts;
    // The number of calls is limited, so a lost frame ends in a failed comparison after some 200 x
    // 50 ms = 10 s instead of a hang.
    for (int i = 0; i < 200 && texts.size() < 3; ++i) {
        int n = stream->Recv(buffer.data(), static_cast<int>(buffer.size()), 50);
        ASSERT_GE(n, 0);
        if (n > 0) texts.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));
    stream->Close();
}

// The stop is tried at two levels, since the stream has to notice it both when a TLS record is
// incomplete and when whole records carry an incomplete frame.
TEST_F(SecureRelayTest, AFrameOrARecordThatStopsHalfWayEndsTheLink) {
    struct Case {
        const char* what;
        bool rawRecord;  // bytes of a TLS record below the session, instead of part of a frame
        const char* reason;  // what the console says of the link's end
    };
    EXPECT_EQ(Platform::DurationText(WssStream::kDefaultReceiveTimeoutMs), "60 s");
    for (const Case c : {Case{"frame", false, "nothing received for 400 ms within a WebSocket frame"},
                         Case{"record", true, "nothing received for 400 ms within a TLS record"}}) {
        SCOPED_TRACE(c.what);
        TestServer server(
            [&](TestConnection& conn) {
                AnswerUpgrade(conn);
                if (c.rawRecord) {
                    // An application-data record header and a few of its 64 body bytes.
                    const std::string part("\x17\x03\x03\x00\x40" "0123456789", 15);
                    // Written to the descriptor itself, past the TLS session, so the client finds
                    // a record header that promises 64 bytes and gets 10. MSG_NOSIGNAL turns a
                    // write to a closed connection into an error instead of a signal that ends the
                    // process.
                    send(conn.fd, part.data(), part.size(), MSG_NOSIGNAL);
                } else {
                    // This goes through the session: the record is whole, but it holds just the
                    // first 100 bytes of a frame with a payload of 300.
                    conn.Write(ServerFrame(1, std::string(300, 's')).substr(0, 100));
                }
                conn.WaitClosed(10000);
            },
            tls);
        auto stream = Open(server, true, 400);
        ASSERT_NE(stream, nullptr);
        std::vector<char> buffer(16384);
        const auto before = Clock::now();
        int n = 0;
        int calls = 0;
        // Every call waits 50 ms at most and returns 0 while the stall is younger than 400 ms. The
        // stream therefore has to remember across calls since when it has been waiting; a clock
        // started afresh in each call would never reach the limit.
        while (n == 0 && calls < 200) {
            const auto call = Clock::now();
            n = stream->Recv(buffer.data(), static_cast<int>(buffer.size()), 50);
            EXPECT_LT(Clock::now() - call, std::chrono::milliseconds(1000));
            ++calls;
        }
        EXPECT_EQ(n, -1);
        const auto took = Clock::now() - before;
        // Less than the 400 ms time-out, because the half-sent bytes may have arrived, and the
        // stall begun, shortly before the clock was read.
        EXPECT_GE(took, std::chrono::milliseconds(300));
        EXPECT_LT(took, std::chrono::milliseconds(5000));
        EXPECT_GT(calls, 2);  // each call came back after its own wait
        // The reason names the level that stopped, so a mix-up of the two cases shows here
        // although both return -1.
        EXPECT_EQ(stream->FailureReason(), c.reason);
        stream->Close();
    }
}

// The lines of one batch leave in one TLS write, so they arrive in one record.
TEST_F(SecureRelayTest, ABatchIsOneWrite) {
    std::mutex mutex;
    int mostFramesInOneRead = 0;
    std::atomic<int> frames{0};
    TestServer server(
        [&](TestConnection& conn) {
            AnswerUpgrade(conn);
            std::string bytes;
            char chunk[16384];
            while (!conn.Stopping()) {
                int n = conn.Read(chunk, sizeof(chunk));
                if (n < 0) return;
                // Nothing has come yet; the loop looks at Stopping again.
                if (n == 0) continue;
                bytes.append(chunk, static_cast<std::size_t>(n));
                int inThisRead = 0;
                WsFrame frame;
                while (TakeFrame(bytes, frame)) ++inThisRead;
                // The total is raised before the maximum below, so a test waiting for the total
                // may wake between the two. That does no harm, because the maximum is read after
                // the server has stopped.
                frames += inThisRead;
                std::lock_guard<std::mutex> lock(mutex);
                mostFramesInOneRead = std::max(mostFramesInOneRead, inThisRead);
            }
        },
        tls);
    Game::NetworkClient client;
    client.Start("wss://localhost:" + std::to_string(server.Port()), "Player", glm::vec3(1.0f));
    // The first frame is the worker's join line. Waiting for it keeps it out of the batches that
    // are measured.
    ASSERT_TRUE(WaitFor([&] { return client.connected.load() && frames.load() >= 1; }, 5000));
    for (int i = 0; i < 10; ++i) client.SendLocalState(glm::vec3(static_cast<float>(i)), 0.0f);
    // One join line and ten position lines make 11 frames.
    ASSERT_TRUE(WaitFor([&] { return frames.load() >= 11; }, 3000));
    client.Stop();
    server.Stop();
    // Ten lines queued at once go out in at most two batches.
    EXPECT_GE(mostFramesInOneRead, 5);
}

// The sizes lie on both sides of the steps in the length form: up to 125 fits the second byte, 126
// to 65535 takes two more bytes, and anything longer takes eight.
TEST_F(SecureRelayTest, SentFramesAreMaskedWithTheRightLengthForm) {
    std::mutex mutex;
    std::string bytes;
    std::atomic<bool> done{false};
    TestServer server(
        [&](TestConnection& conn) {
            AnswerUpgrade(conn);
            std::string in;
            while (!conn.Stopping() && !done) {
                std::string more = conn.ReadFor(20);
                std::lock_guard<std::mutex> lock(mutex);
                bytes += more;
            }
        },
        tls);
    auto stream = Open(server);
    ASSERT_NE(stream, nullptr);
    const std::size_t sizes[] = {0, 1, 125, 126, 65535, 65536, 70000};
    std::size_t expectedBytes = 0;
    for (std::size_t size : sizes) {
        std::string payload(size, '\0');
        for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>('a' + i % 26);
        const std::string copy = payload;
        // The result counts the caller's payload, without the frame's header and key.
        EXPECT_EQ(stream->Send(payload.data(), static_cast<int>(size)), static_cast<int>(size));
        EXPECT_EQ(payload, copy);  // the caller's bytes stay as they were
        // Two header bytes, the extended length, four key bytes and the payload: 126 bytes become
        // 2 + 2 + 4 + 126 = 134, and 65536 become 2 + 8 + 4 + 65536 = 65550.
        expectedBytes += 2 + (size >= 126 ? (size >= 65536 ? 8 : 2) : 0) + 4 + size;
    }
    ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> lock(mutex); return bytes.size() >= expectedBytes; }, 5000));
    // Lets the handler leave its loop; once the server has stopped, bytes is read without the
    // mutex.
    done = true;
    server.Stop();
    std::set<std::string> keys;
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        ASSERT_GE(bytes.size(), 2u);
        const auto lengthCode = static_cast<unsigned char>(bytes[1]);
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x81);
        // The top bit of the second byte marks a masked frame and the rest is the length code: 125
        // gives 0xFD, the two-byte form 0xFE and the eight-byte form 0xFF. It is checked on the
        // raw byte because a parsed frame no longer shows which form was used.
        EXPECT_EQ(lengthCode, size < 126 ? 0x80 + size : (size < 65536 ? 0xFE : 0xFF));
        WsFrame frame;
        // TakeFrame removes the frame from the front of bytes, so the next round starts at the
        // next header and anything left at the end would be surplus output.
        ASSERT_TRUE(TakeFrame(bytes, frame));
        keys.insert(frame.key);
        EXPECT_TRUE(frame.masked);
        EXPECT_TRUE(frame.fin);
        EXPECT_EQ(frame.opcode, 0x1u);
        ASSERT_EQ(frame.payload.size(), size);
        for (std::size_t i = 0; i < size; ++i)
            if (frame.payload[i] != static_cast<char>('a' + i % 26)) FAIL() << "byte " << i;
    }
    EXPECT_TRUE(bytes.empty());
    // Seven frames were sent; one chance repetition among random keys is tolerated.
    EXPECT_GE(keys.size(), 6u);  // a new masking key for each frame
}

TEST_F(SecureRelayTest, ReceivedFrames) {
    std::mutex mutex;
    std::string fromClient;
    std::atomic<int> step{0};
    // Masks the one masked frame that the server sends, whose text must reach the caller unmasked.
    const char key[4] = {'\x11', '\x22', '\x33', '\x44'};
    TestServer server(
        [&](TestConnection& conn) {
            // Frames that arrive with the response come first.
            AnswerUpgrade(conn, nullptr, nullptr, ServerFrame(1, "early\nlines"));
            conn.Write(ServerFrame(1, "one") + ServerFrame(1, "two"));
            const std::string split = ServerFrame(1, std::string(300, 's'));
            // The frame's header is four bytes long: two fixed ones and a two-byte length for 300.
            // It is cut after the first byte and again at its end, so the reader has to cope with
            // a header that comes in parts.
            conn.Write(split.substr(0, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            conn.Write(split.substr(1, 3));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            conn.Write(split.substr(4));
            // Longer than the 16384 bytes a TLS record can carry, so this frame is spread over
            // more than one record.
            conn.Write(ServerFrame(1, std::string(20000, 'b')));
            // An empty text yields nothing to the caller: a result of 0 already means that no text
            // has come.
            conn.Write(ServerFrame(1, ""));
            conn.Write(ServerFrame(1, "masked", true, key));
            conn.Write(ServerFrame(9, "hello"));
            conn.Write(ServerFrame(2, "binary") + ServerFrame(0, "stray continuation") + ServerFrame(0xA, "pong"));
            // A fragmented message with a ping between its fragments.
            conn.Write(ServerFrame(1, "frag", false) + ServerFrame(9, "") + ServerFrame(0, "men", false) +
                       ServerFrame(0, "ted", true));
            conn.Write(ServerFrame(1, "last"));
            // Goes on reading so that the pongs are collected, and keeps the close frame back
            // until the test has seen them arrive.
            while (step.load() < 1 && !conn.Stopping()) {
                std::string more = conn.ReadFor(20);
                std::lock_guard<std::mutex> lock(mutex);
                fromClient += more;
            }
            conn.Write(ServerFrame(8, ""));
            conn.WaitClosed(3000);
        },
        tls);
    auto stream = Open(server);
    ASSERT_NE(stream, nullptr);
    // Room for a whole message, as the worker gives.
    std::vector<char> buffer(Game::kMaxMessageBytes);
    std::vector<std::string> texts;
    int zeros = 0;
    while (texts.empty() || texts.back() != "last") {
        int n = stream->Recv(buffer.data(), static_cast<int>(buffer.size()), 50);
        ASSERT_GE(n, 0);
        if (n == 0) {
            // Bounds the wait for a missing text to about 100 x 50 ms = 5 s in total.
            ASSERT_LT(++zeros, 100);
            continue;
        }
        texts.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    // Eight texts remain of all that was sent. The three fragments come out as one "fragmented"
    // despite the ping between them; the empty text, the binary frame, the stray continuation, the
    // ping and the pong leave nothing here.
    const std::vector<std::string> expected = {"early\nlines", "one", "two", std::string(300, 's'),
                                               std::string(20000, 'b'), "masked", "fragmented", "last"};
    ASSERT_EQ(texts.size(), expected.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_TRUE(texts[i] == expected[i]) << i << ": " << texts[i].size() << " bytes, " << texts[i].substr(0, 20);

    // Each ping was answered with a masked pong carrying its payload.
    ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> lock(mutex); return fromClient.size() >= 2 + 4 + 5 + 2 + 4; }, 3000));
    // The 17 bytes waited for above are exactly two pongs: 2 + 4 + 5 for "hello" and 2 + 4 for the
    // empty ping. Now the server may send its close frame.
    step = 1;
    {
        // The lock is still needed, because the handler may be finishing its last read.
        std::lock_guard<std::mutex> lock(mutex);
        WsFrame pong;
        ASSERT_TRUE(TakeFrame(fromClient, pong));
        EXPECT_EQ(pong.opcode, 0xAu);
        EXPECT_TRUE(pong.masked);
        EXPECT_EQ(pong.payload, "hello");
        ASSERT_TRUE(TakeFrame(fromClient, pong));
        EXPECT_EQ(pong.opcode, 0xAu);
        EXPECT_TRUE(pong.masked);
        EXPECT_EQ(pong.payload, "");
    }
    // The close frame ends the stream.
    int n = 0;
    // Recv may return 0 a few times before the close frame has arrived; -1 is what ends the loop
    // early.
    for (int i = 0; i < 100 && n == 0; ++i) n = stream->Recv(buffer.data(), static_cast<int>(buffer.size()), 50);
    EXPECT_EQ(n, -1);
    stream->Close();
}

TEST_F(SecureRelayTest, RecvContractAndHostileFrames) {
    // Time-out, then the peer's close.
    {
        TestServer server(
            [](TestConnection& conn) {
                AnswerUpgrade(conn);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            },
            tls);
        auto stream = Open(server, true, 150);
        ASSERT_NE(stream, nullptr);
        char buffer[64];
        // The server is still connected but silent, so this is a time-out and gives 0. Its close,
        // some 400 ms after the upgrade, must then turn the result into -1.
        EXPECT_EQ(stream->Recv(buffer, sizeof(buffer), 50), 0);
        int n = 0;
        for (int i = 0; i < 20 && n == 0; ++i) n = stream->Recv(buffer, sizeof(buffer), 50);
        EXPECT_EQ(n, -1);
        stream->Close();
    }
    // Frames a relay must not send end the link instead of growing buffers or breaking the pong.
    const std::string hostile[] = {
        std::string("\x81\x7f\xff\xff\xff\xff\xff\xff\xff\xff", 10),
        std::string("\x81\x7f\x80\x00\x00\x00\x00\x00\x00\x00", 10) + "a 64-bit length with its top bit set",
        ServerFrame(9, std::string(126, 'p')),
    };
    for (const std::string& frame : hostile) {
        SCOPED_TRACE(frame.size());
        TestServer server(
            [&](TestConnection& conn) {
                AnswerUpgrade(conn);
                conn.Write(frame);
                conn.WaitClosed(10000);
            },
            tls);
        auto stream = Open(server);
        ASSERT_NE(stream, nullptr);
        std::vector<char> buffer(16384);
        int n = 0;
        // Open sets a receive time-out of 2000 ms and the server waits up to 10 s, so an end
        // within the 1500 ms below must come from refusing the frame itself.
        const auto before = Clock::now();
        for (int i = 0; i < 200 && n == 0; ++i) n = stream->Recv(buffer.data(), static_cast<int>(buffer.size()), 50);
        EXPECT_EQ(n, -1);
        // The stream gives up by itself, not because the server hung up.
        EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1500));
        stream->Close();
    }
}

// A text frame or a fragmented message beyond the bound is dropped as its
// bytes come, never held whole, and the frames after it are read.
TEST_F(SecureRelayTest, FramesBeyondTheBoundAreDroppedAsTheyArrive) {
    const std::size_t bound = Game::kMaxMessageBytes;
    std::atomic<int> step{0};
    TestServer server(
        [&](TestConnection& conn) {
            AnswerUpgrade(conn);
            // One byte more than the bound, the smallest size that has to be dropped.
            const std::string big = ServerFrame(1, std::string(bound + 1, 'o'));
            for (std::size_t at = 0; at < big.size(); at += 100000)
                if (!conn.Write(big.substr(at, 100000))) return;
            conn.Write(ServerFrame(1, "one"));
            while (step.load() < 1 && !conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Fragments that fill the bound exactly, with a ping among them, and
            // one more byte; then a binary frame beyond the bound.
            conn.Write(ServerFrame(1, std::string(bound / 2, 'a'), false) + ServerFrame(9, "in") +
                       ServerFrame(0, std::string(bound / 2, 'b'), false) + ServerFrame(0, "c", false) +
                       ServerFrame(0, "d", true));
            // Dropped like the fragments before it, so the next text the client sees is "two".
            conn.Write(ServerFrame(2, std::string(bound + 1, 'z')));
            conn.Write(ServerFrame(1, "two") + ServerFrame(8, ""));
            conn.WaitClosed(10000);
        },
        tls);
    auto stream = Open(server);
    ASSERT_NE(stream, nullptr);
    std::vector<char> buffer(bound);
    // The next text, or "closed".
    auto next = [&]() -> std::string {
        for (int i = 0; i < 400; ++i) {
            const int n = stream->Recv(buffer.data(), static_cast<int>(buffer.size()), 50);
            if (n < 0) return "closed";
            if (n > 0) return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        // Tells a reader that got stuck, after some 400 x 50 ms = 20 s, from one whose link has
        // ended.
        return "nothing";
    };
    EXPECT_EQ(next(), "one");
    // Capacity still tells of earlier growth when the bytes themselves are gone. Had the oversized
    // frame been gathered before it was dropped, the buffer would have room for more than the
    // bound.
    EXPECT_LT(stream->frameBuffer.capacity(), bound / 4);
    // Held back until now, because the fragments that follow may rightly grow the buffers up to
    // the bound and would spoil the check above.
    step = 1;
    EXPECT_EQ(next(), "two");
    // The fragments reach the bound exactly before one byte more makes the message too long.
    // Growth by doubling could overshoot here, so the capacity is checked and not just the size.
    EXPECT_LE(stream->message.capacity(), bound);
    EXPECT_LE(stream->frameBuffer.capacity(), bound + 65536);
    EXPECT_EQ(next(), "closed");
    stream->Close();
}

// The TLS record that the server's session makes of `plain`, for the test to
// write raw, in pieces of its choosing.
std::string SealRecord(SSL* ssl, const std::string& plain) {
    // Swaps the session's write BIO for one in memory, lets SSL_write seal the text into it,
    // copies the result and puts the socket back. The record uses up the session's next sequence
    // number, so it must reach the peer before anything else is written through the session.
    BIO* socketBio = SSL_get_wbio(ssl);
    // SSL_set0_wbio releases the BIO it replaces. The extra reference keeps the socket's BIO alive
    // to be put back below, where the session takes that reference over.
    BIO_up_ref(socketBio);
    BIO* memory = BIO_new(BIO_s_mem());
    SSL_set0_wbio(ssl, memory);
    SSL_write(ssl, plain.data(), static_cast<int>(plain.size()));
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(memory, &bytes);
    // Has to be copied before the BIOs are swapped back: bytes points into the memory BIO, which
    // is freed by that swap.
    std::string record(bytes, static_cast<std::size_t>(size));
    SSL_set0_wbio(ssl, socketBio);
    return record;
}

// A record that stops half-way may take up to the receive time-out, counted
// from the last byte read: also after the reads have found whole records
// waiting, without a pause, for longer than that.
TEST_F(SecureRelayTest, AStallCountsFromTheLastByteRead) {
    constexpr int kStallMs = 300;
    constexpr int kWhole = 60;
    std::atomic<int> step{0};
    TestServer server(
        [&](TestConnection& conn) {
            AnswerUpgrade(conn);
            for (int i = 0; i < kWhole; ++i) conn.Write(ServerFrame(1, "whole " + std::to_string(i)));
            const std::string record = SealRecord(conn.ssl, ServerFrame(1, "split"));
            // Ten bytes are the 5-byte record header and the first 5 bytes of the body. They lie
            // behind the whole records and wait there until the client has read those.
            send(conn.fd, record.data(), 10, MSG_NOSIGNAL);
            while (step.load() < 1 && !conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // A third of the time-out, so the second piece comes in time if the stall is counted
            // from the last byte read.
            std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs / 3));
            send(conn.fd, record.data() + 10, record.size() - 10, MSG_NOSIGNAL);
            conn.WaitClosed(10000);
        },
        tls);
    auto stream = Open(server, true, kStallMs);
    ASSERT_NE(stream, nullptr);
    // Gives the whole records and the first piece time to arrive; the timing below assumes that no
    // receive has to wait for the network.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Everything has arrived: each receive finds its record waiting.
    std::vector<char> buffer(16384);
    const auto begin = Clock::now();
    int texts = 0;
    for (int i = 0; i < 10 * kWhole && texts < kWhole; ++i) {
        const int n = stream->Recv(buffer.data(), static_cast<int>(buffer.size()), 0);
        ASSERT_GE(n, 0);
        if (n > 0) ++texts;
        // 2 x 300 / 60 = 10 ms after each receive, so reading 60 records takes at least 600 ms,
        // twice the time-out. A stall clock left running from the first read would have expired by
        // then and would end the link as soon as the split record is met.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * kStallMs / kWhole));
    }
    ASSERT_EQ(texts, kWhole);
    // Confirms that the reads did last longer than the time-out; otherwise the rest would prove
    // nothing.
    ASSERT_GT(Clock::now() - begin, std::chrono::milliseconds(2 * kStallMs));
    // The record in two pieces, a third of the bound apart.
    step = 1;
    int n = 0;
    for (int i = 0; i < 100 && n == 0; ++i) n = stream->Recv(buffer.data(), static_cast<int>(buffer.size()), 50);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)), "split");
    stream->Close();
}

TEST_F(SecureRelayTest, WorkerSpeaksFramesOverTheSecureRelay) {
    std::mutex mutex;
    std::string fromClient;
    // Holds the server before the upgrade, because the connecting status might otherwise be gone
    // before the test looks.
    std::atomic<bool> stall{true};
    TestServer server(
        [&](TestConnection& conn) {
            // Hold the upgrade back until the test has seen the connecting status.
            while (stall && !conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            AnswerUpgrade(conn);
            // One frame with two lines: the worker has to split the text at the line feeds and
            // take each line as a message of its own.
            conn.Write(ServerFrame(1, "{\"t\":\"p\",\"id\":\"r1\",\"x\":1}\n{\"t\":\"j\",\"id\":\"r2\",\"n\":\"Two\"}\n"));
            while (!conn.Stopping()) {
                if (!conn.Write(ServerFrame(9, ""))) return;  // keeps the client's receives short
                std::string more = conn.ReadFor(20);
                std::lock_guard<std::mutex> lock(mutex);
                fromClient += more;
            }
        },
        tls);
    const std::string endpoint = "wss://localhost:" + std::to_string(server.Port()) + "/relay";
    Game::NetworkClient client;
    client.Start(endpoint, "Player", glm::vec3(0.2f, 0.5f, 1.0f));
    ASSERT_TRUE(WaitFor([&] { return client.GetStatusMessage() == "connecting to " + endpoint; }, 3000));
    stall = false;
    ASSERT_TRUE(WaitFor([&] { return client.connected.load(); }, 5000));
    EXPECT_EQ(client.GetStatusMessage(), "connected");
    client.SendLocalState(glm::vec3(1, 2, 3), 0.5f);
    client.SendLocalState(glm::vec3(4, 5, 6), 1.0f);
    // Both remotes, r1 from its position line and r2 from its join line, must come out of that
    // single frame.
    ASSERT_TRUE(WaitFor([&] { return client.SnapshotRemotes().size() == 2; }, 3000));
    EXPECT_EQ(client.SnapshotRemotes()[1].name, "Two");

    // Join and position lines: one masked text frame each, without the line feed.
    std::vector<std::string> lines;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            WsFrame frame;
            // TakeFrame removes what it returns, and this condition may run several times, so the
            // lines are gathered outside the lambda. Pongs to the server's pings lie between the
            // texts and are passed over; an unfinished frame stays in fromClient for the next
            // round.
            while (TakeFrame(fromClient, frame)) {
                if (frame.opcode == 0x1) {
                    EXPECT_TRUE(frame.masked);
                    lines.push_back(frame.payload);
                }
            }
            return lines.size() >= 3;
        },
        3000));
    server.Stop();
    client.Stop();
    EXPECT_EQ(client.GetStatusMessage(), "stopped");
    // Exactly three: the second position must not replace the first one, even if both were still
    // queued together.
    ASSERT_EQ(lines.size(), 3u);
    // Colour parts are scaled to 255 and cut off, not rounded: 0.2 gives 51, 0.5 gives 127 from
    // 127.5, and 1.0 gives 255.
    EXPECT_EQ(lines[0], "{\"t\":\"j\",\"id\":\"" + client.id + "\",\"n\":\"Player\",\"c\":51,127,255}");
    // A position line carries no id, unlike the join line, and its numbers have three decimals.
    EXPECT_EQ(lines[1], "{\"t\":\"p\",\"x\":1.000,\"y\":2.000,\"z\":3.000,\"yaw\":0.500}");
    EXPECT_EQ(lines[2], "{\"t\":\"p\",\"x\":4.000,\"y\":5.000,\"z\":6.000,\"yaw\":1.000}");
}

// A stream whose TLS writes are kept instead of sent.
class RecordingStream : public WssStream {
public:
    // The address is a placeholder for the base class; the tests never call Connect on this
    // stream.
    explicit RecordingStream(const Platform::WakeSignal* wake = nullptr)
        : WssStream("relay.invalid", 443, "/", 60000, wake) {}
    // Stands in for the TLS write and reports the full length, as a write that succeeded. The hook
    // runs after the piece has been kept, so a test can act exactly between two pieces.
    int TlsSendEncrypted(const char* data, int length) override {
        writes.emplace_back(data, static_cast<std::size_t>(length));
        if (afterWrite) afterWrite();
        return length;
    }
    std::vector<std::string> writes;
    // May be left empty, in which case nothing runs after a write.
    std::function<void()> afterWrite;
};

TEST(WssBatch, EveryLineIsAMaskedTextFrameInWritesOfBoundedSize) {
    std::vector<std::string> lines;
    // Lines on both sides of each step in the length form, plus a much longer one.
    for (std::size_t size : {1, 125, 126, 65535, 65536, 200000}) {
        std::string line(size, '\0');
        // The letters depend on the size as well as the position, so two lines put in each other's
        // place would not compare equal.
        for (std::size_t i = 0; i < size; ++i) line[i] = static_cast<char>('a' + (i * 7 + size) % 26);
        lines.push_back(line);
    }
    for (int i = 0; i < 3000; ++i) lines.push_back("{\"t\":\"p\",\"x\":" + std::to_string(i) + ".000}");
    std::string batch;
    for (const std::string& line : lines) batch += line + "\n\n";  // empty lines are skipped
    batch += "tail without a line feed";
    // The last line is sent as well, although no line feed ends it.
    lines.push_back("tail without a line feed");

    RecordingStream stream;
    // The result counts the bytes of the batch that were dealt with, line feeds included, not the
    // bytes on the wire.
    ASSERT_EQ(stream.SendBatch(batch), static_cast<int>(batch.size()));
    std::string wire;
    for (const std::string& write : stream.writes) {
        EXPECT_LE(write.size(), WssStream::kSendPieceBytes);
        // Frames may run across the border between two writes, so the pieces are joined before
        // they are parsed.
        wire += write;
    }
    // No piece exceeds the limit, so this many writes are the least that can carry the output.
    EXPECT_GE(stream.writes.size(), wire.size() / WssStream::kSendPieceBytes);
    std::set<std::string> keys;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        WsFrame frame;
        ASSERT_TRUE(TakeFrame(wire, frame));
        keys.insert(frame.key);
        EXPECT_TRUE(frame.fin);
        EXPECT_TRUE(frame.masked);
        EXPECT_EQ(frame.opcode, 0x1u);
        ASSERT_TRUE(frame.payload == lines[i]) << frame.payload.size() << " bytes";
    }
    EXPECT_TRUE(wire.empty());
    // A new key for every frame (two of some 3,000 random keys may meet).
    EXPECT_GE(keys.size(), lines.size() - 2);

    // An ordinary batch leaves in one write; one of line feeds only, in none.
    stream.writes.clear();
    // The 10 bytes are six letters and four line feeds; three frames go out, since the empty line
    // makes none.
    EXPECT_EQ(stream.SendBatch("a\nbb\n\nccc\n"), 10);
    EXPECT_EQ(stream.writes.size(), 1u);
    stream.writes.clear();
    // Both bytes count as dealt with although nothing is written, so the caller does not take the
    // batch for a failed one.
    EXPECT_EQ(stream.SendBatch("\n\n"), 2);
    EXPECT_TRUE(stream.writes.empty());
}

// Stop raises the wake signal: a large batch ends before its next piece.
TEST(WssBatch, ARaisedWakeSignalEndsABatchBetweenPieces) {
    Platform::WakeSignal wake;
    RecordingStream stream(&wake);
    // Raised from inside the first write, which puts the signal exactly between the first piece
    // and the second.
    stream.afterWrite = [&] { wake.Raise(); };
    const std::string batch = TestSupport::PositionBacklog(1024 * 1024);
    // The batch was cut short, so the result is -1 even though one piece had already left.
    EXPECT_EQ(stream.SendBatch(batch), -1);
    EXPECT_EQ(stream.writes.size(), 1u);
    // A single frame of several pieces too.
    stream.writes.clear();
    // The signal is still up from the first part. It is lowered so that the next write is again
    // the one that raises it.
    wake.Lower();
    // The same bytes as a single frame, line feeds included, so the check between pieces is shown
    // not to depend on the borders of lines.
    EXPECT_EQ(stream.Send(batch.data(), static_cast<int>(batch.size())), -1);
    EXPECT_EQ(stream.writes.size(), 1u);
}

TEST_F(SecureRelayTest, WorkerReportsAFailedSecureConnect) {
    // A second CA that is not in SSL_CERT_FILE. The name in its certificate does match, so the
    // issuer is what makes the connection fail.
    TestPki stranger;
    TestServer server([](TestConnection& conn) { conn.WaitClosed(3000); },
                      stranger.ServerContext({"localhost"}, {}));
    Game::NetworkClient client;
    client.Start("wss://localhost:" + std::to_string(server.Port()), "Player", glm::vec3(1.0f));
    ASSERT_TRUE(WaitFor([&] { return client.GetStatusMessage() == "connect failed"; }, 5000));
    EXPECT_FALSE(client.connected.load());
    client.Stop();
    // Stop must replace the failure text with its own status.
    EXPECT_EQ(client.GetStatusMessage(), "stopped");
}

}  // namespace
