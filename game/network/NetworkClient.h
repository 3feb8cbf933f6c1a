#pragma once

#include "game/network/MessageBound.h"
#include "game/network/RemoteTable.h"
#include "game/network/Stream.h"
#include "platform/WakeSignal.h"

#include <glm/vec3.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Game {

// The game's link to the relay server. The game thread starts, stops, reads the
// status, copies the remote table and queues lines; the one worker thread owns
// the stream and everything on the wire.
class NetworkClient {
public:
    // The worker's transport (game/network/Stream.h), under the name the
    // client's callers know it by.
    using Stream = Game::Stream;

    // What a byte-stream link has received after its last whole line.
    struct LineBuffer {
        std::string text;
        // The line in progress is too long: its bytes are dropped up to its
        // line feed, and counted.
        bool skipping = false;
        std::uint64_t skipped = 0;
        // A dropped line has been reported on this link.
        bool toldDropped = false;
    };

    // The remote table holds at most this many entries: every entry becomes an
    // avatar with its own mesh in the game, so a relay may not grow it at will.
    // A record update for a new id beyond it is dropped; a snapshot keeps its
    // first this many entries.
    static constexpr std::size_t kMaxRemotePlayers = RemoteTable::kMaxEntries;

    NetworkClient();
    ~NetworkClient();
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    bool Start(const std::string& endpoint, const std::string& name, const glm::vec3& color);
    void Stop();

    std::string GetStatusMessage() const;
    // The same copy into `out`, reusing its storage.
    void GetStatusMessage(std::string& out) const;
    std::vector<RemotePlayer> SnapshotRemotes();
    // The same copy into `out`, reusing its storage: a steady frame allocates nothing.
    void SnapshotRemotes(std::vector<RemotePlayer>& out);
    // What changed in the remote table since the last call, or all of it when
    // `whole` is asked (RemoteTable::TakeChanges): the game's frame takes only
    // that, so an unchanged table costs it nothing.
    void TakeRemoteChanges(RemoteChanges& out, bool whole);
    std::size_t RemoteCount();
    void SendLocalState(const glm::vec3& position, float yaw);

    // Worker side.
    void RunLoop();
    // One link over a connected stream: receive turns and flushes until the
    // link ends or running is cleared.
    void RunLink(Stream& stream);
    // Hands every whole line of the received bytes to HandleLine and keeps the
    // unfinished rest in `pending`. A line longer than maxLineBytes is dropped
    // whole, and `pending` never holds more than maxLineBytes. The first line
    // a link drops is reported on standard error with its size, when its line
    // feed has come.
    void FeedLines(LineBuffer& pending, const char* data, std::size_t length);
    // The longest line FeedLines hands on: kMaxMessageBytes, as for a
    // WebSocket message; smaller in tests that reach it cheaply.
    std::size_t maxLineBytes = kMaxMessageBytes;
    void HandleLine(const std::string& line);
    void OnTextFrame(const std::string& text);
    // Moves the queued lines into `batch` (emptied first) and hands the outbox
    // batch's old storage, so the two buffers take turns and a steady
    // stream of position lines allocates nothing.
    void TakeOutbox(std::string& batch);
    // The join line, ending in "\n".
    std::string JoinLine() const;

    std::string endpoint;
    std::string name;
    glm::vec3 color{1.0f, 1.0f, 1.0f};
    std::string id;

    mutable std::mutex statusMutex;
    std::string status = "idle";

    std::atomic<bool> running{false};
    std::atomic<bool> connected{false};

    std::thread worker;

    // How long the worker waits after a failed or lost link before it tries
    // again, in 100 ms steps that end early on Stop. Tests shorten it.
    int retryWaitMs = 3000;

    std::mutex remotesMutex;
    RemoteTable remotes;

    std::mutex sendMutex;
    std::string outbox;

    // Raised by Stop: ends the worker's waits (connect, handshake, receive,
    // send, retry) at once instead of at their time-outs.
    Platform::WakeSignal wake;

private:
    // HandleLine on a line that is followed in memory by '\0' or '\n'.
    void ReadLine(std::string_view line);
    // OnTextFrame on a text that is followed in memory by '\0'.
    void ReadFrameLines(std::string_view text);
    void SetStatus(const std::string& text);
    // Prints why an attempt failed, unless it failed the same way as the last
    // one (`lastFailure`, updated) or the client is stopping.
    void ReportFailure(const Stream& stream, const std::string& host, int port, std::string& lastFailure);
    // Prints why a link that was up ended, unless the client is stopping.
    void ReportEnd(const Stream& stream, const std::string& host, int port);
    // Waits up to retryWaitMs in 100 ms steps, ending early when running is cleared.
    void RetryWait();
    // Sends the outbox through `batch`, the link's reused buffer; false when a
    // send failed and the link must end.
    bool Flush(Stream& stream, std::string& batch);
};

}  // namespace Game
