/*
 * Runs NetworkClient against scripted relays on the loopback address and checks its status text,
 * its outgoing lines and its table of remote players. In the networked tests a TestServer hands
 * accepted connections to a handler lambda while the client's worker connects, sends its join line
 * and reads what the handler writes. The test thread follows by polling with WaitFor, and what
 * handlers change reaches it under a mutex or through an atomic. Handlers capture locals by
 * reference, so those locals are declared before the server and destroyed after it, also when an
 * ASSERT leaves a test early. One test feeds bytes to the line reader directly, with no link at
 * all.
 */
#include "game/network/NetworkClient.h"
#include "tests/support/RelayLines.h"
#include "tests/support/RelayTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using Game::NetworkClient;
using TestSupport::TestConnection;
using TestSupport::TestServer;
using TestSupport::ClosedPort;
using TestSupport::WaitFor;
using Clock = std::chrono::steady_clock;

namespace {

// Accepts exactly 16 lower-case hex digits: "00000000000000ff" passes, while an empty string, 15
// digits or "FF" at the end fails.
bool IsHexId(const std::string& id) {
    if (id.size() != 16) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Keeps the client's receive turns short by sending an ignored line every few
// milliseconds, and collects everything the client sends.
struct ChattyRelay {
    // Guards the two vectors below, which the serving side fills while the test thread reads them.
    std::mutex mutex;
    // One entry for each accepted connection, in order of acceptance; readsWithData uses the same
    // index.
    std::vector<std::string> perConnection;
    // Counts reads that brought bytes, which stands in for the number of sends the client made.
    std::vector<int> readsWithData;
    std::string greeting;  // sent once after accepting
    // Ends the link as soon as one whole line has come in, which puts the client into its
    // reconnect wait.
    bool dropAfterJoin = false;

    void Serve(TestConnection& conn) {
        {
            // Both entries are added under one lock so the indexes stay in step, and the block
            // ends before any network call so that Received never waits on the socket.
            std::lock_guard<std::mutex> lock(mutex);
            perConnection.emplace_back();
            readsWithData.push_back(0);
        }
        if (!greeting.empty()) conn.Write(greeting);
        char buffer[4096];
        while (!conn.Stopping()) {
            if (!conn.Write("{\"t\":\"k\"}\n")) return;
            int n = conn.Read(buffer, sizeof(buffer));
            // A negative result ends the connection; zero only means nothing came this turn, so
            // the loop goes on to write the next ignored line.
            if (n < 0) return;
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex);
                // back() is taken as this connection's entry, so connections have to be served one
                // after another.
                perConnection.back().append(buffer, static_cast<std::size_t>(n));
                readsWithData.back()++;
                if (dropAfterJoin && perConnection.back().find('\n') != std::string::npos) return;
            }
        }
    }
    // Returns a copy, so the caller can search it without the lock. A connection not yet accepted
    // gives an empty string, which lets WaitFor poll from the start.
    std::string Received(std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return i < perConnection.size() ? perConnection[i] : std::string();
    }
};

// Stop on a client that was never started must leave the status at "idle", not "stopped", and may
// be repeated. The inner scope ends before the clock is read, so the 100 ms also cover the
// destructor.
TEST(NetworkClient, NewClientAndStopWithoutStart) {
    auto start = Clock::now();
    {
        NetworkClient client;
        EXPECT_EQ(client.GetStatusMessage(), "idle");
        EXPECT_FALSE(client.connected.load());
        EXPECT_FALSE(client.running.load());
        EXPECT_TRUE(client.id.empty());
        EXPECT_TRUE(client.SnapshotRemotes().empty());
        client.Stop();
        client.Stop();
        EXPECT_EQ(client.GetStatusMessage(), "idle");
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST(NetworkClient, NoRelayRetriesAndStopsPromptlyWhileWaiting) {
    const std::string endpoint = "127.0.0.1:" + std::to_string(ClosedPort());
    NetworkClient client;
    EXPECT_TRUE(client.Start(endpoint, "Player", glm::vec3(0.2f, 0.5f, 1.0f)));
    EXPECT_TRUE(IsHexId(client.id)) << client.id;
    const std::string first = client.GetStatusMessage();
    // The worker is already running beside this thread, so any of its first three states may be
    // seen here.
    EXPECT_TRUE(first == "starting" || first == "connecting to " + endpoint || first == "connect failed") << first;
    // A second start while the worker runs is refused and changes nothing.
    const std::string id = client.id;
    EXPECT_FALSE(client.Start("elsewhere", "Other", glm::vec3(0.0f)));
    EXPECT_EQ(client.id, id);
    EXPECT_EQ(client.endpoint, endpoint);

    ASSERT_TRUE(WaitFor([&] { return client.GetStatusMessage() == "connect failed"; }, 3000));
    EXPECT_FALSE(client.connected.load());
    // Gives the worker time to settle into its wait between attempts, so that Stop has to
    // interrupt that wait instead of sitting it out.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    auto before = Clock::now();
    client.Stop();
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_EQ(client.GetStatusMessage(), "stopped");
    EXPECT_FALSE(client.connected.load());

    // Starting again draws a new id from the same generator.
    client.Start(endpoint, "Player", glm::vec3(1.0f));
    EXPECT_TRUE(IsHexId(client.id));
    EXPECT_NE(client.id, id);
    client.Stop();
    EXPECT_EQ(client.GetStatusMessage(), "stopped");
}

TEST(NetworkClient, JoinGoesFirstAndLinesLeaveInBatches) {
    ChattyRelay relay;
    TestServer server([&](TestConnection& conn) { relay.Serve(conn); });
    NetworkClient client;
    client.Start("127.0.0.1:" + std::to_string(server.Port()), "Player", glm::vec3(0.2f, 0.5f, 1.0f));
    ASSERT_TRUE(WaitFor([&] { return client.connected.load(); }, 3000));
    EXPECT_EQ(client.GetStatusMessage(), "connected");
    const auto linkedAt = Clock::now();

    // About 300 position lines, one per millisecond.
    int queued = 0;
    while (Clock::now() - linkedAt < std::chrono::milliseconds(300)) {
        client.SendLocalState(glm::vec3(static_cast<float>(queued), 1.0f, 2.0f), 0.5f);
        ++queued;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The x value numbers the lines: with 300 queued, the last one holds "x":299.000. Seeing it
    // arrive before Stop shows that the queue has been sent.
    const std::string last = "{\"t\":\"p\",\"x\":" + std::to_string(queued - 1) + ".000,";
    ASSERT_TRUE(WaitFor([&] { return relay.Received(0).find(last) != std::string::npos; }, 3000));
    client.Stop();
    server.Stop();

    const std::string got = relay.Received(0);
    // Colour parts are scaled to 255 and cut, not rounded: 0.5 gives 127.5 and is sent as 127,
    // while 0.2 gives 51.
    const std::string join = "{\"t\":\"j\",\"id\":\"" + client.id + "\",\"n\":\"Player\",\"c\":51,127,255}\n";
    ASSERT_EQ(got.substr(0, join.size()), join);
    // Every queued line arrives once, in order.
    std::size_t pos = join.size();
    for (int i = 0; i < queued; ++i) {
        const std::string line = "{\"t\":\"p\",\"x\":" + std::to_string(i) + ".000,\"y\":1.000,\"z\":2.000,\"yaw\":0.500}\n";
        ASSERT_EQ(got.compare(pos, line.size(), line), 0) << "line " << i;
        pos += line.size();
    }
    // Nothing may follow the last position line, so a line sent twice or one of another kind would
    // show up here.
    EXPECT_EQ(pos, got.size());
    // Lines leave at most once per 50 ms, so 300 lines in 300 ms come in a handful of sends.
    std::lock_guard<std::mutex> lock(relay.mutex);
    // 300 ms hold about six sends of some 50 lines. At 54 bytes a line that is 2.7 KB, which fits
    // the relay's 4096-byte read, so reads come close to sends; ten leaves room for the join and a
    // split read.
    EXPECT_LE(relay.readsWithData[0], 10) << "queued " << queued;
}

// A relay that says nothing until it has heard the join must hear it at once,
// not after the client's 30 s receive time-out.
TEST(NetworkClient, JoinGoesOutBeforeTheRelaySpeaks) {
    std::atomic<bool> heard{false};
    std::string got;
    TestServer server([&](TestConnection& conn) {
        // got is filled before heard is set, and the test reads it only after waiting for heard
        // and stopping the server.
        if (conn.ReadUntil("\n", 5000, got)) heard = true;
    });
    NetworkClient client;
    client.Start("127.0.0.1:" + std::to_string(server.Port()), "Player", glm::vec3(0.2f, 0.5f, 1.0f));
    EXPECT_TRUE(WaitFor([&] { return heard.load(); }, 5000));
    client.Stop();
    server.Stop();
    EXPECT_EQ(got.rfind("{\"t\":\"j\",\"id\":\"" + client.id + "\"", 0), 0u) << got;
}

TEST(NetworkClient, ReadsLinesAcrossReceivesAndKeepsTableThroughReconnect) {
    std::atomic<int> connection{0};
    std::mutex secondMutex;
    std::string secondLink;
    TestServer server([&](TestConnection& conn) {
        const int n = ++connection;
        if (n == 1) {
            // Cuts the line inside a number. The pause makes the halves likely to come in separate
            // receives, and they must join to 1.5, not 1.
            conn.Write("{\"t\":\"p\",\"id\":\"aa\",\"x\":1");
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Covers an empty line, a join that carries a name, a line ended by CR LF, and "dd",
            // which never gets its newline. Three entries remain: aa, bb and cc.
            conn.Write(".5}\n\n{\"t\":\"j\",\"id\":\"bb\",\"n\":\"B\"}\n{\"t\":\"p\",\"id\":\"cc\"}\r\n{\"t\":\"p\",\"id\":\"dd\"");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return;  // drops the link; the unfinished line must not count
        }
        // The join of the new link comes first again; it leaves at the first flush, after a receive.
        conn.Write("{\"t\":\"l\",\"id\":\"bb\"}\n");
        std::string in;
        // The empty lines keep ending the client's receive, which gives it the chance to flush its
        // join.
        while (in.find('\n') == std::string::npos && !conn.Stopping()) {
            conn.Write("\n");
            in += conn.ReadFor(20);
        }
        {
            std::lock_guard<std::mutex> lock(secondMutex);
            secondLink = in;
        }
        // Holds the link open; returning would drop it and send the client into another reconnect
        // wait.
        conn.WaitClosed(10000);
    });
    NetworkClient client;
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
    client.Start(endpoint, "Player", glm::vec3(1.0f));
    ASSERT_TRUE(WaitFor([&] { return client.GetStatusMessage() == "reconnecting in 3s"; }, 3000));
    EXPECT_FALSE(client.connected.load());
    auto table = client.SnapshotRemotes();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].id, "aa");
    EXPECT_FLOAT_EQ(table[0].position.x, 1.5f);
    EXPECT_EQ(table[1].id, "bb");
    EXPECT_EQ(table[1].name, "B");
    EXPECT_EQ(table[2].id, "cc");

    // Within about 3 s the worker connects again, joins again and keeps the old entries.
    ASSERT_TRUE(WaitFor([&] { return connection.load() >= 2 && client.connected.load(); }, 30000));
    // The "l" line takes bb out of the table, so three entries become two. It is read some time
    // after connected turns true, hence a wait of its own.
    ASSERT_TRUE(WaitFor([&] { return client.SnapshotRemotes().size() == 2; }, 3000));
    table = client.SnapshotRemotes();
    EXPECT_EQ(table[0].id, "aa");
    EXPECT_EQ(table[1].id, "cc");
    ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> lock(secondMutex); return !secondLink.empty(); }, 3000));
    {
        std::lock_guard<std::mutex> lock(secondMutex);
        EXPECT_EQ(secondLink.rfind("{\"t\":\"j\",\"id\":\"" + client.id + "\"", 0), 0u) << secondLink;
    }
    server.Stop();
    client.Stop();
    EXPECT_EQ(client.GetStatusMessage(), "stopped");
    EXPECT_FALSE(client.connected.load());
    // Stop ends the link but leaves the table as it was.
    EXPECT_EQ(client.SnapshotRemotes().size(), 2u);
}

TEST(NetworkClient, StopDuringReconnectWaitMakesNoFurtherAttempt) {
    ChattyRelay relay;
    relay.dropAfterJoin = true;
    TestServer server([&](TestConnection& conn) { relay.Serve(conn); });
    NetworkClient client;
    client.Start("127.0.0.1:" + std::to_string(server.Port()), "Player", glm::vec3(1.0f));
    ASSERT_TRUE(WaitFor([&] { return client.GetStatusMessage() == "reconnecting in 3s"; }, 3000));
    auto before = Clock::now();
    client.Stop();
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_EQ(client.GetStatusMessage(), "stopped");
    // An attempt set off by Stop cutting the wait short would come at once and reach the server
    // within this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.Accepted(), 1);
}

TEST(NetworkClient, GarbageAndEndlessLinesFromTheRelay) {
    std::atomic<int> connection{0};
    std::atomic<bool> lastByte{false};
    TestServer server([&](TestConnection& conn) {
        const int n = ++connection;
        if (n == 1) {
            std::string garbage;
            // 251 is prime, so the bytes run through all values from 0 to 250 in each stretch of
            // 251. That includes zero bytes and newlines, so the client sees many short broken
            // lines.
            for (int i = 0; i < 20000; ++i) garbage += static_cast<char>((i * 7919) % 251);
            garbage += "\n{\"t\":\"s\"}{{{{\n}}}}\"t\":\"p\"\n{\"t\":\"p\",\"id\":\"ok\"}\n";
            conn.Write(garbage);
            // Then a line that goes on far past the bound...
            const std::string endless = "{\"t\":\"p\",\"id\":\"endless\",\"pad\":\"";
            conn.Write(endless);
            for (int i = 0; i < 3 && !conn.Stopping(); ++i) conn.Write(std::string(Game::kMaxMessageBytes, 'x'));
            while (!lastByte.load() && !conn.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // ...and ends at last: it is dropped, and the next line is read.
            conn.Write("\"}\n{\"t\":\"p\",\"id\":\"next\"}\n");
        }
        conn.WaitClosed(10000);
    });
    NetworkClient client;
    client.Start("127.0.0.1:" + std::to_string(server.Port()), "Player", glm::vec3(1.0f));
    ASSERT_TRUE(WaitFor([&] { return client.SnapshotRemotes().size() == 1; }, 5000));
    // Lets the client take in the unfinished line, already three times the bound, before checking
    // that the link has survived it. The handler holds back the line's end until lastByte is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(client.connected.load());
    lastByte = true;
    ASSERT_TRUE(WaitFor([&] { return client.SnapshotRemotes().size() == 2; }, 5000)) << client.GetStatusMessage();
    auto table = client.SnapshotRemotes();
    // "ok" stands before "next", so entries keep their order of arrival and are not sorted by id.
    EXPECT_EQ(table[0].id, "ok");
    EXPECT_EQ(table[1].id, "next");
    // One link all along.
    EXPECT_TRUE(client.connected.load());
    EXPECT_EQ(client.GetStatusMessage(), "connected");
    EXPECT_EQ(connection.load(), 1);
    client.Stop();
    server.Stop();
    EXPECT_EQ(client.GetStatusMessage(), "stopped");
}

// A line of up to the bound is read whole whatever the receives' sizes; a
// longer one is dropped, never cut, and the pending text never grows past the
// bound on the way, however its pieces come.
TEST(NetworkClient, FeedLinesDropsALineBeyondTheBound) {
    const std::size_t bound = Game::kMaxMessageBytes;
    const std::size_t receive = 16384;
    // Four lines: one exactly at the bound, one a single byte over, one far over that spans
    // several receives, and a short one to show that reading recovers. Only the first and last may
    // reach the table.
    const std::string bytes = TestSupport::PaddedLine("edge", "1.5", bound) + "\n" + TestSupport::PaddedLine("over", "2.5", bound + 1) + "\n" +
                              TestSupport::PaddedLine("far", "3.5", 2 * bound + 3 * receive) + "\n{\"t\":\"p\",\"id\":\"next\",\"x\":4.5}\n";
    // Different piece sizes move the places where lines are split, so the result can't depend on
    // where a receive happens to end.
    for (const std::size_t piece : {receive, receive - 1, std::size_t{1000}}) {
        SCOPED_TRACE(piece);
        NetworkClient client;
        // No Start here, so no worker runs and the id has to be set by hand.
        client.id = "me";
        NetworkClient::LineBuffer pending;
        std::size_t most = 0;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            client.FeedLines(pending, bytes.data() + at, std::min(piece, bytes.size() - at));
            // Capacity shows what the buffer has had to hold; its size after the call would miss
            // text that was added and cleared within it.
            most = std::max(most, pending.text.capacity());
        }
        EXPECT_LE(most, bound + receive);
        EXPECT_TRUE(pending.text.empty());
        const auto table = client.SnapshotRemotes();
        ASSERT_EQ(table.size(), 2u);
        EXPECT_EQ(table[0].id, "edge");
        EXPECT_FLOAT_EQ(table[0].position.x, 1.5f);
        EXPECT_EQ(table[1].id, "next");
    }
}

// A relay's snapshot of a thousand players is one line of about 100 KB.
TEST(NetworkClient, LargeSnapshotFillsTheTable) {
    std::string snapshot = "{\"t\":\"s\",\"players\":[]}";
    for (int i = 0; i < 1000; ++i) {
        char object[160];
        // The longest object, for player 999, takes 104 characters, so 160 leaves room and nothing
        // is cut.
        std::snprintf(object, sizeof(object),
                      "{\"id\":\"%016x\",\"n\":\"Player %d\",\"c\":[10,20,30],\"x\":%d.250,\"y\":1.500,"
                      "\"z\":-%d.750,\"yaw\":0.125}",
                      i + 1, i, i, i);
        snapshot += object;
    }
    snapshot += "\n";
    ASSERT_GT(snapshot.size(), 100000u);
    std::atomic<int> connection{0};
    TestServer server([&](TestConnection& conn) {
        ++connection;
        conn.Write(snapshot);
        conn.WaitClosed(10000);
    });
    NetworkClient client;
    client.Start("127.0.0.1:" + std::to_string(server.Port()), "Player", glm::vec3(1.0f));
    ASSERT_TRUE(WaitFor([&] { return client.SnapshotRemotes().size() == 1000; }, 5000))
        << client.SnapshotRemotes().size() << " " << client.GetStatusMessage();
    const auto table = client.SnapshotRemotes();
    EXPECT_EQ(table[0].id, "0000000000000001");
    EXPECT_EQ(table[999].name, "Player 999");
    EXPECT_FLOAT_EQ(table[999].position.x, 999.25f);
    EXPECT_FLOAT_EQ(table[999].position.z, -999.75f);
    // Leaves time for a late drop to show: the big line must be read on the first link, without a
    // reconnect.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(client.connected.load());
    EXPECT_EQ(connection.load(), 1);
    client.Stop();
    server.Stop();
}

TEST(NetworkClient, DestructorJoinsARunningWorker) {
    ChattyRelay relay;
    TestServer server([&](TestConnection& conn) { relay.Serve(conn); });
    auto client = std::make_unique<NetworkClient>();
    client->Start("localhost:" + std::to_string(server.Port()), "Player", glm::vec3(1.0f));
    ASSERT_TRUE(WaitFor([&] { return client->connected.load(); }, 3000));
    // Destroys the client without calling Stop while its link is up. There is no value to check:
    // the test passes by getting past this line without hanging or ending the process.
    client.reset();
    SUCCEED();
}

}  // namespace
