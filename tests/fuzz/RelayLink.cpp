// The worker's link over a byte stream (the TCP transport), fed by a scripted
// stream: the input's bytes arrive in chunks whose sizes the input's first
// byte chooses, once more in one piece, and their complete lines go a third
// time straight to HandleLine. With the first byte's top bit set, the line
// bound is 1 to 64 bytes instead of 4 MiB, and lines longer than it must not
// reach HandleLine. All three tables must be the same, whatever the chunking,
// with no entry of an empty or the client's own id and no non-finite
// position; the link sends exactly the queued batch and ends when the stream
// does.
#include "game/network/NetworkClient.h"
#include "tests/support/ReferenceRelayReader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kOwnId = "me";
const std::string kBatch = "{\"t\":\"j\",\"id\":\"me\",\"n\":\"P\",\"c\":1,2,3}\n";

[[noreturn]] void Fail(const std::string& what, const std::string& input) {
    std::fprintf(stderr, "%s\ninput: \"%s\"\n", what.c_str(), TestSupport::Printable(input).c_str());
    std::abort();
}

// Hands out the scripted chunks one per receive, then reports the link gone.
class ScriptedStream : public Game::NetworkClient::Stream {
public:
    explicit ScriptedStream(std::vector<std::string> pieces) : chunks(std::move(pieces)) {}
    bool Connect(const std::string&, int) override { return true; }
    void Close() override { closed = true; }
    int Recv(char* buffer, int length, int) override {
        if (next >= chunks.size()) return -1;
        const std::string& c = chunks[next++];
        if (c.size() > static_cast<std::size_t>(length)) std::abort();  // chunks are cut to the buffer
        std::memcpy(buffer, c.data(), c.size());
        return static_cast<int>(c.size());
    }
    int Send(const char* data, int length) override {
        sent.append(data, static_cast<std::size_t>(length));
        return length;
    }
    bool PostConnect() override { return true; }
    bool IsWebSocket() const override { return false; }
    std::string FailureReason() const override { return std::string(); }

    std::vector<std::string> chunks;
    std::size_t next = 0;
    std::string sent;
    bool closed = false;
};

std::vector<Game::RemotePlayer> RunLink(const std::vector<std::string>& chunks, const std::string& input,
                                        std::size_t bound, std::size_t& received) {
    Game::NetworkClient client;
    client.id = kOwnId;
    client.maxLineBytes = bound;
    client.running.store(true);
    client.connected.store(true);
    client.outbox = kBatch;
    ScriptedStream stream(chunks);
    client.RunLink(stream);
    if (stream.next != chunks.size()) Fail("the link ended before the stream did", input);
    if (stream.sent != kBatch) Fail("the link sent \"" + TestSupport::Printable(stream.sent) + "\"", input);
    received = stream.next;
    return client.SnapshotRemotes();
}

// Pieces of at most 16,384 bytes (the worker's buffer), sized from `seed`.
std::vector<std::string> Chunks(const std::string& bytes, unsigned seed) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    unsigned state = seed * 2654435761u + 1u;
    while (pos < bytes.size()) {
        state = state * 1103515245u + 12345u;
        const std::size_t size = seed == 0 ? 16384 : 1 + (state >> 16) % (seed % 64 + 1);
        out.push_back(bytes.substr(pos, std::min<std::size_t>(size, 16384)));
        pos += out.back().size();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned seed = data[0];
    const std::size_t bound = (seed & 0x80u) ? 1 + (seed & 0x3Fu) : Game::kMaxMessageBytes;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

    std::size_t received = 0;
    const auto chunked = RunLink(Chunks(input, seed == 0 ? 1 : seed), input, bound, received);
    const auto whole = RunLink(Chunks(input, 0), input, bound, received);

    Game::NetworkClient direct;
    direct.id = kOwnId;
    std::size_t pos = 0;
    for (std::size_t nl = input.find('\n'); nl != std::string::npos; nl = input.find('\n', pos)) {
        if (nl - pos <= bound) direct.HandleLine(input.substr(pos, nl - pos));
        pos = nl + 1;
    }
    const auto reference = direct.SnapshotRemotes();

    std::string diff = TestSupport::TableDifference(reference, chunked);
    if (!diff.empty()) Fail("chunked link differs from its lines: " + diff, input);
    diff = TestSupport::TableDifference(reference, whole);
    if (!diff.empty()) Fail("whole link differs from its lines: " + diff, input);
    for (const Game::RemotePlayer& r : chunked) {
        if (r.id.empty() || r.id == kOwnId) Fail("entry with an empty or the own id", input);
        if (!std::isfinite(r.position.x) || !std::isfinite(r.position.y) || !std::isfinite(r.position.z) ||
            !std::isfinite(r.yaw))
            Fail("non-finite position or yaw", input);
    }
    return 0;
}
