// The relay line reader against the former reader kept as the reference: the
// input's lines go one by one through HandleLine (as the TCP worker hands them
// on) and the whole input through OnTextFrame (as one WebSocket frame), each
// next to the reference; the lines go once more to a client and a reference
// whose tables hold only three entries, so that the bound is reached too.
// Every few steps and at the end both tables must be the same, with no entry of
// an empty or the client's own id, no non-finite position and no more entries
// than the bound; their sizes must agree after every step. Every line is read
// with the plain scan too, which must find the same records as the native one.
#include "game/network/NetworkClient.h"
#include "tests/support/ReferenceRelayReader.h"
#include "tests/support/RelayScans.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kOwnId = "me";
constexpr std::size_t kSmallBound = 3;

[[noreturn]] void Fail(const std::string& what, const std::string& input) {
    std::fprintf(stderr, "%s\ninput: \"%s\"\n", what.c_str(), TestSupport::Printable(input).c_str());
    std::abort();
}

void Check(Game::NetworkClient& client, const TestSupport::ReferenceRelayReader& reference,
           const std::string& step, const std::string& input) {
    const std::vector<Game::RemotePlayer> table = client.SnapshotRemotes();
    const std::string diff = TestSupport::TableDifference(reference.table, table);
    if (!diff.empty()) Fail("differs from the reference after \"" + TestSupport::Printable(step) + "\": " + diff, input);
    if (client.RemoteCount() != table.size()) Fail("RemoteCount differs from the snapshot", input);
    if (table.size() > reference.bound) Fail("table beyond its bound", input);
    for (const Game::RemotePlayer& r : table) {
        if (r.id.empty() || r.id == kOwnId) Fail("entry with an empty or the own id", input);
        if (!std::isfinite(r.position.x) || !std::isfinite(r.position.y) || !std::isfinite(r.position.z) ||
            !std::isfinite(r.yaw))
            Fail("non-finite position or yaw", input);
    }
}

void LineByLine(const std::string& input, std::size_t bound) {
    Game::NetworkClient client;
    client.id = kOwnId;
    client.remotes = Game::RemoteTable(bound);
    TestSupport::ReferenceRelayReader reference(kOwnId, bound);
    std::size_t pos = 0;
    // The whole table is read only every few lines, as the game reads it once a
    // frame, so that leaves pile up between reads; its size after every line.
    for (int count = 1; pos <= input.size(); ++count) {
        std::size_t nl = input.find('\n', pos);
        if (nl == std::string::npos) nl = input.size();
        const std::string line = input.substr(pos, nl - pos);
        const std::string scans = TestSupport::ScanDifference(line);
        if (!scans.empty()) Fail("the scans differ on \"" + TestSupport::Printable(line) + "\": " + scans, input);
        client.HandleLine(line);
        reference.HandleLine(line);
        pos = nl + 1;
        if (client.RemoteCount() != reference.table.size())
            Fail("size differs from the reference after \"" + TestSupport::Printable(line) + "\"", input);
        if (count % 4 == 0 || pos > input.size()) Check(client, reference, line, input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    LineByLine(input, Game::NetworkClient::kMaxRemotePlayers);
    LineByLine(input, kSmallBound);

    Game::NetworkClient framed;
    framed.id = kOwnId;
    TestSupport::ReferenceRelayReader framedReference(kOwnId);
    framed.OnTextFrame(input);
    framedReference.OnTextFrame(input);
    Check(framed, framedReference, input, input);
    return 0;
}
