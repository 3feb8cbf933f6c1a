#pragma once

#include "game/network/Stream.h"
#include "platform/Socket.h"

namespace Platform {
class WakeSignal;
}

namespace Game {

// Plain TCP transport: the relay's lines as a byte stream.
class TcpStream : public Stream {
public:
    static constexpr int kDefaultReceiveTimeoutMs = 30000;
    static constexpr int kSendTimeoutMs = 5000;

    // `wake`, when given, ends every wait of the stream as soon as it is raised.
    explicit TcpStream(int receiveTimeoutMs = kDefaultReceiveTimeoutMs, const Platform::WakeSignal* wake = nullptr);
    ~TcpStream() override;

    bool Connect(const std::string& host, int port) override;
    void Close() override;
    // Waits at most timeoutMs (and never beyond the receive time-out) for data.
    int Recv(char* buffer, int length, int timeoutMs) override;
    int Send(const char* data, int length) override;
    bool PostConnect() override;
    bool IsWebSocket() const override;
    std::string FailureReason() const override;

    Platform::SocketHandle socket = Platform::kInvalidSocket;

private:
    int receiveTimeoutMs;
    const Platform::WakeSignal* wake;
    std::string failure;
};

}  // namespace Game
