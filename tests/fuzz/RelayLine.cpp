// The relay line reader against the former reader kept as the reference: the
// input's lines go one by one through HandleLine (as the TCP worker hands them
// on) and the whole input through OnTextFrame (as one WebSocket frame), each
// next to the reference. After every step both tables must be the same, with
// no entry of an empty or the client's own id, no non-finite position and no
// more entries than the bound. An input beginning with '!' starts from a table
// four entries short of the bound (compared after its last line only, and
// through HandleLine only).
#include "game/network/NetworkClient.h"
#include "tests/support/ReferenceRelayReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kOwnId = "me";

struct NearlyFull {
    Game::RemoteTable table;
    std::vector<Game::RemotePlayer> entries;
    NearlyFull() {
        std::string snapshot = "{\"t\":\"s\"}";
        for (std::size_t i = 0; i + 4 < Game::NetworkClient::kMaxRemotePlayers; ++i)
            snapshot += "{\"id\":\"f" + std::to_string(i) + "\",\"x\":1}";
        Game::NetworkClient client;
        client.id = kOwnId;
        client.HandleLine(snapshot);
        table = client.remotes;
        entries = client.SnapshotRemotes();
    }
};

[[noreturn]] void Fail(const std::string& what, const std::string& input) {
    std::fprintf(stderr, "%s\ninput: \"%s\"\n", what.c_str(), TestSupport::Printable(input).c_str());
    std::abort();
}

void Check(Game::NetworkClient& client, const TestSupport::ReferenceRelayReader& reference,
           const std::string& step, const std::string& input) {
    // Reused, so that a nearly full table is not allocated anew for every run.
    static std::vector<Game::RemotePlayer> table;
    client.SnapshotRemotes(table);
    const std::string diff = TestSupport::TableDifference(reference.table, table);
    if (!diff.empty()) Fail("differs from the reference after \"" + TestSupport::Printable(step) + "\": " + diff, input);
    if (client.RemoteCount() != table.size()) Fail("RemoteCount differs from the snapshot", input);
    if (table.size() > Game::NetworkClient::kMaxRemotePlayers) Fail("table beyond its bound", input);
    for (const Game::RemotePlayer& r : table) {
        if (r.id.empty() || r.id == kOwnId) Fail("entry with an empty or the own id", input);
        if (!std::isfinite(r.position.x) || !std::isfinite(r.position.y) || !std::isfinite(r.position.z) ||
            !std::isfinite(r.yaw))
            Fail("non-finite position or yaw", input);
    }
}

void EachLine(const std::string& input, Game::NetworkClient& client, TestSupport::ReferenceRelayReader& reference,
              bool checkEach) {
    std::size_t pos = 0;
    while (pos <= input.size()) {
        std::size_t nl = input.find('\n', pos);
        if (nl == std::string::npos) nl = input.size();
        const std::string line = input.substr(pos, nl - pos);
        client.HandleLine(line);
        reference.HandleLine(line);
        if (checkEach) Check(client, reference, line, input);
        pos = nl + 1;
    }
    if (!checkEach) Check(client, reference, "the last line", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    if (!input.empty() && input[0] == '!') {
        // Kept between runs and reset from the same start each time: copying into
        // storage that is already there keeps a run short.
        static const NearlyFull start;
        static Game::NetworkClient client;
        static TestSupport::ReferenceRelayReader reference(kOwnId);
        client.id = kOwnId;
        client.remotes = start.table;
        reference.table = start.entries;
        EachLine(input.substr(1), client, reference, false);
        return 0;
    }

    Game::NetworkClient client;
    client.id = kOwnId;
    TestSupport::ReferenceRelayReader reference(kOwnId);
    EachLine(input, client, reference, true);

    Game::NetworkClient framed;
    framed.id = kOwnId;
    TestSupport::ReferenceRelayReader framedReference(kOwnId);
    framed.OnTextFrame(input);
    framedReference.OnTextFrame(input);
    Check(framed, framedReference, input, input);
    return 0;
}
