#pragma once

#include "game/network/NetworkClient.h"
#include "platform/Socket.h"

namespace Game {

// Plain TCP transport: the relay's lines as a byte stream.
class TcpStream : public NetworkClient::Stream {
public:
    static constexpr int kDefaultReceiveTimeoutMs = 30000;
    static constexpr int kSendTimeoutMs = 5000;

    explicit TcpStream(int receiveTimeoutMs = kDefaultReceiveTimeoutMs);
    ~TcpStream() override;

    bool Connect(const std::string& host, int port) override;
    void Close() override;
    int Recv(char* buffer, int length, int timeoutMs) override;
    int Send(const char* data, int length) override;
    bool PostConnect() override;
    bool IsWebSocket() const override;

    Platform::SocketHandle socket = Platform::kInvalidSocket;

private:
    int receiveTimeoutMs;
};

}  // namespace Game
