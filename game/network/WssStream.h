#pragma once

#include "game/network/Stream.h"
#include "platform/Socket.h"
#include "platform/Tls.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Game {

// Secure WebSocket transport over TLS: every outgoing line is one text
// message, and an incoming text message may carry several lines.
class WssStream : public Stream {
public:
    static constexpr int kDefaultReceiveTimeoutMs = 60000;
    static constexpr int kSendTimeoutMs = 8000;
    // Largest frame or reassembled message accepted from the server; a larger
    // one ends the link instead of growing the buffer without bound.
    static constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
    // The upgrade's response must be whole within this, however the server drips it.
    static constexpr int kUpgradeTimeoutMs = 10000;

    // `wake`, when given, ends every wait of the stream as soon as it is raised.
    WssStream(const std::string& host, int port, const std::string& path,
              int receiveTimeoutMs = kDefaultReceiveTimeoutMs, const Platform::WakeSignal* wake = nullptr);
    ~WssStream() override;

    bool Connect(const std::string& host, int port) override;
    void Close() override;
    // Waits at most timeoutMs for a whole frame; frames already held come first.
    int Recv(char* buffer, int length, int timeoutMs) override;
    int Send(const char* data, int length) override;
    // Every line of the batch as its own text frame, all in one TLS write.
    int SendBatch(const std::string& batch) override;
    bool PostConnect() override;
    bool IsWebSocket() const override;
    std::string FailureReason() const override;

    bool TlsHandshake();
    // The TLS channel. Virtual so that the WebSocket layer can run over a
    // scripted channel. TlsRecvPlain waits at most waitMs: 0 when nothing came.
    virtual int TlsRecvPlain(char* buffer, int length, int waitMs);
    virtual int TlsSendEncrypted(const char* data, int length);
    int WsRecvFrame(char* buffer, int length, int timeoutMs);

    static std::string Base64(const std::string& bytes);
    // The Sec-WebSocket-Accept value a server must answer to key.
    static std::string AcceptFor(const std::string& key);

    std::string host;
    int port;
    std::string path;
    Platform::SocketHandle socket = Platform::kInvalidSocket;
    Platform::TlsSession tls;
    std::string frameBuffer;
    // Fragments of a text message whose last frame has not arrived yet.
    std::string message;
    bool inMessage = false;

private:
    int receiveTimeoutMs;
    const Platform::WakeSignal* wake;
    std::string failure;
    // When bytes of the unfinished frame at the front of frameBuffer last came.
    std::uint64_t lastFrameBytesMs = 0;
};

}  // namespace Game
