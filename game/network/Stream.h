#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace Platform {
class WakeSignal;
}

namespace Game {

// The longest relay line (over a byte stream) or WebSocket message the worker
// reads: a snapshot of 10,000 players with 64-character names is about 1.6 MB.
// A longer one is dropped up to its end and the link kept.
inline constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;

// Appends length bytes to text, or nothing (false) when that would make it
// longer than bound. The capacity grows as append's would, but never past
// bound: a text kept under a bound never holds twice its room.
bool AppendWithin(std::string& text, const char* data, std::size_t length, std::size_t bound);

// The network worker's transport. Recv gives a byte count, 0 when nothing
// arrived for the caller within timeoutMs, negative when the connection is
// gone; Send gives the length or a negative value.
class Stream {
public:
    virtual ~Stream() = default;
    virtual bool Connect(const std::string& host, int port) = 0;
    virtual void Close() = 0;
    virtual int Recv(char* buffer, int length, int timeoutMs) = 0;
    virtual int Send(const char* data, int length) = 0;
    virtual bool PostConnect() = 0;
    virtual bool IsWebSocket() const = 0;
    // Why the last Connect or PostConnect failed, as a phrase for the console
    // ("connection refused", "TLS certificate verification failed: ...").
    virtual std::string FailureReason() const = 0;
    // Sends one batch of "\n"-ended lines as it is; a message transport
    // overrides it to send one message per non-empty line. Negative on failure.
    virtual int SendBatch(const std::string& batch);
};

// Parses a relay endpoint ("wss://host[:port][/path]" or "host[:port]") into
// host, port and path and builds the stream that speaks it. `wake`, when
// given, ends the new stream's waits when it is raised.
std::unique_ptr<Stream> MakeStream(const std::string& endpoint, std::string& host, int& port, std::string& path,
                                   const Platform::WakeSignal* wake = nullptr);

}  // namespace Game
