#pragma once

#include <cstdint>
#include <string>

namespace Game {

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
    // Why the last Connect or PostConnect failed, or why the link ended at the
    // Recv, Send or SendBatch that gave a negative result, as a phrase for the
    // console ("connection refused", "TLS certificate verification failed:
    // ...", "the relay closed the connection", "send failed: broken pipe").
    virtual std::string FailureReason() const = 0;
    // The size of the last message the stream dropped for its length since
    // the last call, once; 0 when none. A byte stream drops nothing itself
    // (the worker bounds its lines).
    virtual std::uint64_t TakeDroppedMessage();
    // Sends one batch of "\n"-ended lines as it is; a message transport
    // overrides it to send one message per non-empty line. Negative on failure.
    virtual int SendBatch(const std::string& batch);
};

}  // namespace Game
