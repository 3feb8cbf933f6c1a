/*
 * Checks how the game client reads and writes the relay's line protocol, mostly by handing text
 * straight to a NetworkClient instead of connecting to a relay. One group covers how an endpoint
 * string selects a stream class, another the exact bytes of outgoing lines. The largest group
 * feeds lines to HandleLine, or whole frames to OnTextFrame, and then compares a copy of the
 * remote player table with the expected entries. Later cases hold that table to its limits on
 * entries, text length and memory, and read it while a second thread replaces it.
 */
#include "game/network/MakeStream.h"
#include "game/network/NetworkClient.h"
#include "game/network/TcpStream.h"
#include "game/network/WssStream.h"
#include "tests/support/RelayLines.h"
#include "tests/support/ResidentMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <string>
#include <vector>

using Game::NetworkClient;
using Game::RemotePlayer;

namespace {

// One endpoint string with the results expected for it. secure also decides which concrete stream
// class the test looks for.
struct EndpointCase {
    const char* endpoint;
    bool secure;
    const char* host;
    int port;
    const char* path;
};

TEST(RelayEndpoint, ParsesEndpointTable) {
    const EndpointCase cases[] = {
        {"relayhost", false, "relayhost", 7777, ""},
        {"10.0.0.5:900", false, "10.0.0.5", 900, ""},
        {"relayhost:900/x", false, "relayhost", 900, ""},
        {"relayhost:abc", false, "relayhost", 0, ""},
        {"relayhost: 42x", false, "relayhost", 42, ""},
        {"relayhost:-5", false, "relayhost", -5, ""},
        {"relayhost:99999999999", false, "relayhost", std::numeric_limits<int>::max(), ""},
        {"127.0.0.1:7777", false, "127.0.0.1", 7777, ""},
        {"WSS://relayhost", false, "WSS", 0, ""},
        {"wss:/", false, "wss", 0, ""},
        {"wss://relayhost", true, "relayhost", 443, "/"},
        {"wss://relayhost:444/ws/game", true, "relayhost", 444, "/ws/game"},
        {"wss://relayhost/ws:1", true, "relayhost", 443, "/ws:1"},
        {"wss://relayhost:", true, "relayhost", 0, "/"},
        {"wss://", true, "", 443, "/"},
        {"wss:///only/path", true, "", 443, "/only/path"},
    };
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.endpoint);
        // The outputs start with values that no row expects, so a result MakeStream left unwritten
        // would show up, for instance the empty path of a plain endpoint.
        std::string host = "stale", path = "stale";
        int port = -12345;
        auto stream = Game::MakeStream(c.endpoint, host, port, path);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->IsWebSocket(), c.secure);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(path, c.path);
        if (c.secure) {
            auto* wss = dynamic_cast<Game::WssStream*>(stream.get());
            ASSERT_NE(wss, nullptr);
            EXPECT_EQ(wss->host, c.host);
            EXPECT_EQ(wss->port, c.port);
            EXPECT_EQ(wss->path, c.path);
        } else {
            auto* tcp = dynamic_cast<Game::TcpStream*>(stream.get());
            ASSERT_NE(tcp, nullptr);
            // Making the stream must not open a socket yet.
            EXPECT_EQ(tcp->socket, Platform::kInvalidSocket);
        }
    }
}

// Each colour channel is multiplied by 255 and cut toward zero, not rounded: 0.5 gives 127.5 and
// is written as 127, 0.999 gives 254.745 and becomes 254. Nothing is clamped, so -0.5 is written
// as -127. An empty name still writes its field.
TEST(RelayLines, JoinLineText) {
    NetworkClient client;
    client.id = "0123456789abcdef";
    client.name = "Player";
    client.color = glm::vec3(0.2f, 0.5f, 1.0f);
    EXPECT_EQ(client.JoinLine(), "{\"t\":\"j\",\"id\":\"0123456789abcdef\",\"n\":\"Player\",\"c\":51,127,255}\n");
    client.color = glm::vec3(-0.5f, 0.0f, 0.999f);
    client.name = "";
    EXPECT_EQ(client.JoinLine(), "{\"t\":\"j\",\"id\":\"0123456789abcdef\",\"n\":\"\",\"c\":-127,0,254}\n");
}

TEST(RelayLines, PositionLineIsQueuedOnlyWhileConnected) {
    NetworkClient client;
    // A state sent before the connection is up is dropped, not kept for later.
    client.SendLocalState(glm::vec3(1.5f, 2.0f, -3.0f), 0.25f);
    EXPECT_TRUE(client.outbox.empty());

    client.connected.store(true);
    client.SendLocalState(glm::vec3(1.5f, 2.0f, -3.0f), 0.25f);
    EXPECT_EQ(client.outbox, "{\"t\":\"p\",\"x\":1.500,\"y\":2.000,\"z\":-3.000,\"yaw\":0.250}\n");
    // The second line is appended behind the first, so the outbox keeps sending order. Values have
    // three decimals: 0.0004 becomes 0.000, while -0.0004 keeps its sign as -0.000.
    client.SendLocalState(glm::vec3(0.0004f, -0.0004f, 12345.678f), -3.14159f);
    EXPECT_EQ(client.outbox,
              "{\"t\":\"p\",\"x\":1.500,\"y\":2.000,\"z\":-3.000,\"yaw\":0.250}\n"
              "{\"t\":\"p\",\"x\":0.000,\"y\":-0.000,\"z\":12345.678,\"yaw\":-3.142}\n");

    // The longest possible line still fits whole.
    client.outbox.clear();
    // The lowest float prints as a minus sign, 39 digits and ".000", which is 44 characters. Four
    // of them make 176, and the fixed text with the line feed adds 32, giving the 208 bytes
    // expected below.
    const float low = -std::numeric_limits<float>::max();
    client.SendLocalState(glm::vec3(low, low, low), low);
    ASSERT_FALSE(client.outbox.empty());
    EXPECT_EQ(client.outbox.size(), 208u);
    EXPECT_EQ(client.outbox.substr(client.outbox.size() - 2), "}\n");
}

// Gives each test a fresh client whose own id is "me", so lines carrying that id count as the
// client's own and must not enter the table. Table() returns a vector by value, so a test has to
// call it again after each line to see the change.
class HandleLineTest : public ::testing::Test {
protected:
    void SetUp() override { client.id = "me"; }
    std::vector<RemotePlayer> Table() { return client.SnapshotRemotes(); }
    NetworkClient client;
};

TEST_F(HandleLineTest, RecordUpdatesReadFields) {
    client.HandleLine("{\"t\":\"p\",\"id\":\"a\",\"n\":\"Ann\",\"c\":[255,128,0],\"x\":1,\"y\":0,\"z\":2,\"yaw\":1.5}");
    auto t = Table();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, "a");
    EXPECT_EQ(t[0].name, "Ann");
    EXPECT_FLOAT_EQ(t[0].color.r, 1.0f);
    // Channels arrive on a 0 to 255 scale and are stored divided by 255.
    EXPECT_FLOAT_EQ(t[0].color.g, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(t[0].color.b, 0.0f);
    EXPECT_EQ(t[0].position, glm::vec3(1.0f, 0.0f, 2.0f));
    EXPECT_FLOAT_EQ(t[0].yaw, 1.5f);
    // The line carries no time, so the client has to fill this in itself.
    EXPECT_GT(t[0].lastSeen, 0.0);

    // A join line adds like a position line; a later line without n and c resets them.
    client.HandleLine("{\"t\":\"j\",\"id\":\"b\",\"n\":\"Bo\"}");
    client.HandleLine("{\"t\":\"p\",\"id\":\"a\",\"x\":-4.25}");
    t = Table();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].id, "a");
    EXPECT_EQ(t[0].name, "");
    EXPECT_EQ(t[0].color, glm::vec3(1.0f));
    // z was 2 before this update. A coordinate missing from a line reads as 0 and does not keep
    // its old value. The entry also stays at index 0, ahead of the newer "b".
    EXPECT_EQ(t[0].position, glm::vec3(-4.25f, 0.0f, 0.0f));
    EXPECT_EQ(t[1].id, "b");
    EXPECT_EQ(t[1].name, "Bo");
}

// One line with the colour, position and yaw expected from it. White and zeros stand for fields
// that are missing or cannot be read.
struct FieldCase {
    const char* line;
    glm::vec3 color;
    glm::vec3 position;
    float yaw;
};

// An unreadable coordinate falls back to 0 by itself, while a colour needs all three channels or
// turns white as a whole. Blanks are accepted before a number but not between a number and its
// comma. A quoted number is not read. Colours are not clamped, so 510 gives 2.0. The value 1e39 is
// finite as a double but beyond the largest float, about 3.4e38, so it reads as 0.
TEST_F(HandleLineTest, FieldReadingTable) {
    const glm::vec3 white(1.0f);
    const FieldCase cases[] = {
        {"{\"t\":\"p\",\"id\":\"q\",\"x\": 5,\"y\":\"6\",\"z\":1e2}", white, {0, 0, 100}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"x\":+2.5,\"y\":.5,\"z\":-1.25e1,\"yaw\":E}", white, {2.5f, 0.5f, -12.5f}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":[510,0,255]}", {2.0f, 0, 1.0f}, {0, 0, 0}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":[ 10, 20, 30]}", {10 / 255.0f, 20 / 255.0f, 30 / 255.0f}, {0, 0, 0}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":[10 ,20,30]}", white, {0, 0, 0}, 0},
        // Without brackets, as the client's own join line writes it.
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":10,20,30}", {10 / 255.0f, 20 / 255.0f, 30 / 255.0f}, {0, 0, 0}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":-127, 0,+254}", {-127 / 255.0f, 0, 254 / 255.0f}, {0, 0, 0}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":10,20}", white, {0, 0, 0}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":10 ,20,30}", white, {0, 0, 0}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":\"10,20,30\"}", white, {0, 0, 0}, 0},
        // The bracket form decides wherever it stands, even when it cannot be read.
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":1,2,3,\"c\":[4,5,6]}", {4 / 255.0f, 5 / 255.0f, 6 / 255.0f}, {0, 0, 0}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":1,2,3,\"c\":[4,5]}", white, {0, 0, 0}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":[10,20]}", white, {0, 0, 0}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":[10,20,30", {10 / 255.0f, 20 / 255.0f, 30 / 255.0f}, {0, 0, 0}, 0},
        // Values a hostile relay could send: out-of-range integers and non-finite numbers are unreadable.
        {"{\"t\":\"p\",\"id\":\"q\",\"c\":[99999999999,0,0]}", white, {0, 0, 0}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"x\":-inf,\"y\":+nan,\"z\":1e300,\"yaw\":1e39}", white, {0, 0, 0}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"x\":3", white, {3, 0, 0}, 0},
        {"{\"t\":\"p\",\"id\":\"q\",\"x\":", white, {0, 0, 0}, 0},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Every row uses the id "q" on the same client, so each line overwrites the entry of the
        // row before. The size stays 1, and a value left over from an earlier row would fail the
        // checks.
        client.HandleLine(c.line);
        auto t = Table();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].id, "q");
        EXPECT_FLOAT_EQ(t[0].color.r, c.color.r);
        EXPECT_FLOAT_EQ(t[0].color.g, c.color.g);
        EXPECT_FLOAT_EQ(t[0].color.b, c.color.b);
        EXPECT_FLOAT_EQ(t[0].position.x, c.position.x);
        EXPECT_FLOAT_EQ(t[0].position.y, c.position.y);
        EXPECT_FLOAT_EQ(t[0].position.z, c.position.z);
        EXPECT_FLOAT_EQ(t[0].yaw, c.yaw);
    }
}

// Ties the writer to the reader: what JoinLine produces must be readable by HandleLine, although
// it writes the colour without brackets. A change to either side's colour format has to keep this
// pair working.
TEST_F(HandleLineTest, JoinLinePassedOnUnchangedGivesSendersColour) {
    NetworkClient sender;
    sender.id = "0123456789abcdef";
    sender.name = "Player";
    sender.color = glm::vec3(0.2f, 0.5f, 1.0f);
    const std::string join = sender.JoinLine();

    // Over TCP the worker hands on the line without its line feed; over the
    // WebSocket the relay's frame may keep it.
    client.HandleLine(join.substr(0, join.size() - 1));
    auto t = Table();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, sender.id);
    EXPECT_EQ(t[0].name, "Player");
    EXPECT_FLOAT_EQ(t[0].color.r, 51.0f / 255.0f);
    // The sender's 0.5 does not come back exactly. It was cut to 127 when written, so the receiver
    // gets 127/255, about 0.498.
    EXPECT_FLOAT_EQ(t[0].color.g, 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(t[0].color.b, 1.0f);

    sender.id = "fedcba9876543210";
    sender.color = glm::vec3(1.0f, 0.0f, 0.5f);
    // This line still ends in its line feed, which OnTextFrame uses as the cut.
    client.OnTextFrame(sender.JoinLine());
    t = Table();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].id, sender.id);
    EXPECT_EQ(t[1].color, glm::vec3(1.0f, 0.0f, 127.0f / 255.0f));
}

// Covers unreadable text, an unknown or upper-case type, a missing, empty or unterminated id, the
// client's own id, and a leave line with no id or an unknown one. All rows run against the same
// client, so "keep" must survive the whole sequence.
TEST_F(HandleLineTest, LinesThatChangeNothing) {
    client.HandleLine("{\"t\":\"p\",\"id\":\"keep\",\"x\":7}");
    const char* lines[] = {
        "",
        "{\"t\"",
        "{\"t\":\"x\",\"id\":\"z\"}",
        "{\"t\":\"P\",\"id\":\"z\"}",
        "{\"t\":\"p\",\"x\":1}",
        "{\"t\":\"p\",\"id\":\"\",\"x\":1}",
        "{\"t\":\"p\",\"id\":\"unterminated",
        "{\"t\":\"p\",\"id\":\"",
        "{\"t\":\"j\",\"id\":\"me\",\"x\":1}",
        "{\"t\":\"p\",\"id\":\"me\",\"x\":1}",
        "{\"t\":\"l\"}",
        "{\"t\":\"l\",\"id\":\"nobody\"}",
        "\x01\x02\xff\xfe{{{{",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        client.HandleLine(line);
        auto t = Table();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].id, "keep");
        EXPECT_FLOAT_EQ(t[0].position.x, 7.0f);
    }
}

// The line carries both type marks. Handled as a position update it adds "new" beside "keep";
// handled as a snapshot it would have replaced the table and "keep" would be gone.
TEST_F(HandleLineTest, PositionTestWinsOverSnapshot) {
    client.HandleLine("{\"t\":\"p\",\"id\":\"keep\"}");
    client.HandleLine("{\"t\":\"s\",\"t\":\"p\",\"id\":\"new\"}");
    auto t = Table();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].id, "new");
}

// A snapshot does not merge repeated ids, so "a" is stored twice here. Removal therefore cannot
// stop at the first match, or a player who left would remain in the table.
TEST_F(HandleLineTest, LeaveRemovesEveryEntryOfTheId) {
    client.HandleLine("{\"t\":\"s\",\"p\":[]}{\"id\":\"a\"}{\"id\":\"b\"}{\"id\":\"a\"}");
    ASSERT_EQ(Table().size(), 3u);
    client.HandleLine("{\"t\":\"l\",\"id\":\"a\"}");
    auto t = Table();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, "b");
}

// A snapshot line and the ids expected afterwards, in table order.
struct SnapshotCase {
    const char* line;
    std::vector<std::string> ids;
};

// A snapshot replaces the table with the objects on its line that have a usable id, in line order.
// The object holding the type has no id and adds no entry, and the client's own id is left out. An
// object that is never closed gives no record, and a snapshot without any players empties the
// table.
TEST_F(HandleLineTest, SnapshotTable) {
    const SnapshotCase cases[] = {
        {"{\"t\":\"s\"}", {}},
        {"{\"t\":\"s\"} {\"id\":\"a\",\"x\":1} {\"id\":\"b\"}", {"a", "b"}},
        {"{\"t\":\"s\"}{\"id\":\"a\"}{\"id\":\"a\"}", {"a", "a"}},
        {"{\"t\":\"s\"}{\"id\":\"me\"}{\"id\":\"c\"}", {"c"}},
        // Players nested in one enclosing object: one record, the first id.
        {"{\"t\":\"s\",\"players\":[{\"id\":\"n1\",\"x\":1},{\"id\":\"n2\",\"x\":2}]}", {"n1"}},
        // A brace inside a quoted name ends the object there; nothing after it is recognised.
        {"{\"t\":\"s\"}{\"id\":\"a\",\"n\":\"x}y\"}{\"id\":\"b\"}", {"a"}},
        // Unbalanced and stray braces do no harm.
        {"}}}{\"t\":\"s\"}{{{{\"id\":\"z\"", {}},
        {"\"t\":\"s\"", {}},
    };
    for (const SnapshotCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Puts an entry in first, so that rows expecting an empty table prove the old content was
        // removed.
        client.HandleLine("{\"t\":\"p\",\"id\":\"old\"}");
        client.HandleLine(c.line);
        auto t = Table();
        ASSERT_EQ(t.size(), c.ids.size());
        for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].id, c.ids[i]);
    }
    // Objects in a snapshot carry the same fields as a position line and must be read the same
    // way.
    client.HandleLine("{\"t\":\"s\"}{\"id\":\"n1\",\"n\":\"N\",\"c\":[0,255,0],\"x\":1.5,\"y\":2,\"z\":3,\"yaw\":0.5}");
    auto t = Table();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].name, "N");
    EXPECT_EQ(t[0].color, glm::vec3(0, 1, 0));
    EXPECT_EQ(t[0].position, glm::vec3(1.5f, 2, 3));
    EXPECT_FLOAT_EQ(t[0].yaw, 0.5f);
}

TEST_F(HandleLineTest, RemoteTableIsBounded) {
    const std::size_t bound = NetworkClient::kMaxRemotePlayers;
    ASSERT_EQ(bound, 10000u);
    // Own and empty ids never enter, so they do not count; both copies of a
    // duplicated id do, since each is an entry.
    std::string snapshot = "{\"t\":\"s\"}{\"id\":\"me\"}{\"id\":\"\"}{\"id\":\"dup\"}{\"id\":\"dup\",\"x\":2}";
    // Offers more players than fit. The two "dup" entries leave 9998 places, which p0 to p9997
    // fill; p9998 and p9999 are dropped. That is why the last entry is number bound - 3.
    for (std::size_t i = 0; i < bound; ++i) snapshot += "{\"id\":\"p" + std::to_string(i) + "\",\"x\":1}";
    client.HandleLine(snapshot);
    auto t = Table();
    ASSERT_EQ(t.size(), bound);
    EXPECT_EQ(t[0].id, "dup");
    EXPECT_EQ(t[1].id, "dup");
    EXPECT_EQ(t[1].position.x, 2.0f);
    EXPECT_EQ(t[2].id, "p0");
    EXPECT_EQ(t.back().id, "p" + std::to_string(bound - 3));

    // A full table still takes updates of its ids and drops new ones.
    const std::string last = "p" + std::to_string(bound - 3);
    client.HandleLine("{\"t\":\"p\",\"id\":\"" + last + "\",\"x\":5}");
    // This is p9999, which the snapshot had no room for, so it counts as a new id and is dropped,
    // unlike the update of p9997 just before it.
    client.HandleLine("{\"t\":\"p\",\"id\":\"p" + std::to_string(bound - 1) + "\",\"x\":5}");
    client.HandleLine("{\"t\":\"j\",\"id\":\"newcomer\"}");
    t = Table();
    ASSERT_EQ(t.size(), bound);
    EXPECT_EQ(t.back().id, last);
    EXPECT_EQ(t.back().position.x, 5.0f);

    // Leaving makes room again.
    client.HandleLine("{\"t\":\"l\",\"id\":\"dup\"}");
    // Removing both "dup" entries freed two places. n1 and n2 take them at the end of the table,
    // n3 finds it full again, and p0 has moved up to index 0.
    client.HandleLine("{\"t\":\"j\",\"id\":\"n1\"}");
    client.HandleLine("{\"t\":\"p\",\"id\":\"n2\"}");
    client.HandleLine("{\"t\":\"p\",\"id\":\"n3\"}");
    t = Table();
    ASSERT_EQ(t.size(), bound);
    EXPECT_EQ(t[0].id, "p0");
    EXPECT_EQ(t[bound - 2].id, "n1");
    EXPECT_EQ(t[bound - 1].id, "n2");
}

TEST_F(HandleLineTest, LongNamesTakeNoMemory) {
    const std::int64_t before = TestSupport::ResidentBytes();
    // A reading of zero or less would make the difference below meaningless, so the test stops
    // here.
    ASSERT_GT(before, 0);
    TestSupport::HugeNameJoins(400, 1000000, [&](const std::string& line) { client.HandleLine(line); });
    // Signed, because the process may also have given memory back in the meantime. Keeping 400
    // names of a million bytes would add about 400 MB, far over the 50 MB allowed.
    const std::int64_t grown = TestSupport::ResidentBytes() - before;
    EXPECT_LT(grown, 50ll * 1024 * 1024) << "the table holds " << grown / (1024 * 1024) << " MB";
    EXPECT_EQ(client.RemoteCount(), 0u);
}

// Lengths for one id and one name, and whether a record with both may enter the table.
struct TextBoundCase {
    std::size_t idBytes;
    std::size_t nameBytes;
    bool kept;
};

// The limit is inclusive and applies to each text separately: 256 and 256 bytes together are kept,
// while 257 in either one rejects the record. Each row tries the same fields as a position line
// for a new id, as one for a known id, and inside a snapshot.
TEST_F(HandleLineTest, IdsAndNamesUpTo256BytesEnter) {
    ASSERT_EQ(Game::RemoteTable::kMaxTextBytes, 256u);
    const TextBoundCase cases[] = {
        {1, 0, true},     {256, 0, true},   {257, 0, false},  {1000, 0, false},
        {1, 256, true},   {1, 257, false},  {256, 256, true}, {257, 257, false},
    };
    for (const TextBoundCase& c : cases) {
        SCOPED_TRACE("id of " + std::to_string(c.idBytes) + " bytes, name of " + std::to_string(c.nameBytes));
        const std::string id(c.idBytes, 'i');
        const std::string name(c.nameBytes, 'n');
        const std::string fields = "\"id\":\"" + id + "\",\"n\":\"" + name + "\",\"x\":2";

        // A record update: a new entry, or an ignored line.
        client.HandleLine("{\"t\":\"s\"}{\"id\":\"before\"}");
        client.HandleLine("{\"t\":\"p\"," + fields + "}");
        auto t = Table();
        ASSERT_EQ(t.size(), c.kept ? 2u : 1u);
        if (c.kept) {
            EXPECT_EQ(t[1].id, id);
            EXPECT_EQ(t[1].name, name);
        }

        // An update of a known id is ignored whole when its name is too long.
        client.HandleLine("{\"t\":\"s\"}{\"id\":\"" + id + "\",\"n\":\"old\",\"x\":1}");
        client.HandleLine("{\"t\":\"p\"," + fields + "}");
        t = Table();
        if (c.idBytes <= 256) {
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0].name, c.kept ? name : "old");
            // x must stay at 1 as well: a name that is too long rejects the whole update, not just
            // the name.
            EXPECT_EQ(t[0].position.x, c.kept ? 2.0f : 1.0f);
        } else {
            EXPECT_TRUE(t.empty());
        }

        // A snapshot skips the object and goes on with the next.
        client.HandleLine("{\"t\":\"s\"}{\"id\":\"a\"}{" + fields + "}{\"id\":\"b\"}");
        t = Table();
        ASSERT_EQ(t.size(), c.kept ? 3u : 2u);
        EXPECT_EQ(t.front().id, "a");
        EXPECT_EQ(t.back().id, "b");
        if (c.kept) {
            EXPECT_EQ(t[1].id, id);
        }
    }
}

// With room for two, "x" is skipped for its name, "a" enters, the 257-byte id is skipped, "b"
// takes the second place and "c" finds the table full. If skipped objects used up room, "b" would
// be missing.
TEST_F(HandleLineTest, SkippedSnapshotObjectsTakeNoRoom) {
    client.remotes = Game::RemoteTable(2);
    const std::string longName(257, 'n');
    client.HandleLine("{\"t\":\"s\"}{\"id\":\"x\",\"n\":\"" + longName + "\"}{\"id\":\"a\"}{\"id\":\"" +
                      std::string(257, 'i') + "\"}{\"id\":\"b\"}{\"id\":\"c\"}");
    auto t = Table();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].id, "a");
    EXPECT_EQ(t[1].id, "b");
}

// Empty lines between line feeds are ignored, and the last line is handled even without a line
// feed after it.
TEST_F(HandleLineTest, TextFrameIsCutIntoLines) {
    client.OnTextFrame("{\"t\":\"p\",\"id\":\"a\"}\n\n{\"t\":\"p\",\"id\":\"b\"}\r\n{\"t\":\"p\",\"id\":\"c\"}");
    auto t = Table();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].id, "a");
    EXPECT_EQ(t[1].id, "b");
    EXPECT_EQ(t[2].id, "c");
    client.OnTextFrame("\n");
    client.OnTextFrame("");
    EXPECT_EQ(Table().size(), 3u);
    // The carriage return stays part of the line.
    client.OnTextFrame("{\"t\":\"l\",\"id\":\"b\"}\r\n");
    EXPECT_EQ(Table().size(), 2u);
}

// One thread keeps swapping two snapshots while this one copies the table. They differ in length
// and in the first letter of their ids, so a copy taken halfway through a replacement can be
// recognised.
TEST_F(HandleLineTest, SnapshotIsSeenWholeOrNotAtAll) {
    const std::string a = "{\"t\":\"s\"}{\"id\":\"a1\"}{\"id\":\"a2\"}{\"id\":\"a3\"}";
    const std::string b = "{\"t\":\"s\"}{\"id\":\"b1\"}{\"id\":\"b2\"}{\"id\":\"b3\"}{\"id\":\"b4\"}{\"id\":\"b5\"}";
    // Fills the table before the thread starts, so even the first copy must be a complete
    // snapshot.
    client.HandleLine(a);
    std::atomic<bool> done{false};
    std::thread relay([&] {
        for (int i = 0; i < 20000; ++i) client.HandleLine(i % 2 ? a : b);
        done = true;
    });
    int mixed = 0, seen = 0;
    while (!done) {
        auto t = client.SnapshotRemotes();
        ++seen;
        // The first id tells which snapshot the copy should be, and so whether 3 or 5 entries are
        // expected. An empty copy gets '?', expects 5 and is counted as mixed.
        const char side = t.empty() ? '?' : t[0].id[0];
        const std::size_t want = side == 'a' ? 3 : 5;
        bool whole = t.size() == want;
        for (std::size_t i = 0; whole && i < t.size(); ++i)
            whole = t[i].id == std::string(1, side) + std::to_string(i + 1);
        // Mismatches are counted and checked after the join. A fatal assertion inside this loop
        // would return while the thread is still joinable, and destroying it in that state ends
        // the program.
        if (!whole) ++mixed;
    }
    relay.join();
    EXPECT_EQ(mixed, 0) << "of " << seen << " copies";
}

// The inputs of zero to six bytes cover every padding case: one byte left over after groups of
// three gives "==", two give "=", and none gives no padding.
TEST(Base64, MatchesRfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(Game::WssStream::Base64(in), out) << in;
    // The example handshake of RFC 6455 section 1.3.
    EXPECT_EQ(Game::WssStream::AcceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
