#pragma once

#include "game/network/MessageBound.h"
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
    // The frames of a batch leave in TLS writes of at most this much, with a
    // look at the wake signal before each.
    static constexpr std::size_t kSendPieceBytes = 64 * 1024;
    // The upgrade's response must be whole within this time and within this
    // many reads of the TLS channel, however the server drips it.
    static constexpr int kUpgradeTimeoutMs = 10000;
    static constexpr int kUpgradeReads = 64;

    // `wake`, when given, ends every wait of the stream as soon as it is raised.
    WssStream(const std::string& host, int port, const std::string& path,
              int receiveTimeoutMs = kDefaultReceiveTimeoutMs, const Platform::WakeSignal* wake = nullptr);
    ~WssStream() override;

    bool Connect(const std::string& host, int port) override;
    void Close() override;
    // Waits at most timeoutMs for a whole frame; frames already held come first.
    int Recv(char* buffer, int length, int timeoutMs) override;
    int Send(const char* data, int length) override;
    // Every line of the batch as its own text frame: one TLS write for an
    // ordinary batch, pieces of kSendPieceBytes for a large one.
    int SendBatch(const std::string& batch) override;
    bool PostConnect() override;
    bool IsWebSocket() const override;
    std::string FailureReason() const override;
    // A text message over maxMessageBytes, once its last frame's header has
    // come: the sizes of all its frames.
    std::uint64_t TakeDroppedMessage() override;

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
    // Largest text message handed on: kMaxMessageBytes, smaller in tests that
    // reach it cheaply. A frame or a fragmented message beyond it is dropped
    // as its bytes arrive, never held whole, and the link kept.
    std::size_t maxMessageBytes = kMaxMessageBytes;
    // Payload bytes of a frame over the bound still to be dropped as they come.
    std::uint64_t skipBytes = 0;
    // The fragmented message in progress is over the bound: its further
    // fragments are dropped.
    bool skippingMessage = false;
    // Bytes of the text message being dropped so far, and the size of the
    // last one dropped whole that TakeDroppedMessage has not given yet.
    std::uint64_t droppingBytes = 0;
    std::uint64_t droppedMessage = 0;

private:
    struct FrameHead;
    // 1 when data begins with a whole frame header, 0 while it is incomplete,
    // -1 when the header breaks the protocol.
    static int ReadHead(const std::string& data, FrameHead& head);
    // Whether the frame whose header is at the front of frameBuffer is to be
    // dropped as it arrives; updates the message state when it is.
    bool StartsSkip(const FrameHead& head);
    // Takes the whole frame at the front of frameBuffer (WsRecvFrame's result).
    int TakeFrame(const FrameHead& head, char* buffer, int length);
    // Adds one masked client frame to the piece being built, sending every
    // piece that fills; false when a send failed or the wake signal is raised.
    bool PutFrame(unsigned opcode, const char* data, std::size_t length, const unsigned char* key);
    // Sends the piece built so far (nothing when it is empty).
    bool SendPiece();
    // Counts a dropped frame of a text message; fin: its last.
    void DropMessagePart(std::uint64_t length, bool fin);
    // Why the TLS channel's last read (or write) failed, for the console.
    std::string ChannelFailure(bool reading) const;
    // Sets the failure; -1.
    int Fail(const std::string& why);

    int receiveTimeoutMs;
    const Platform::WakeSignal* wake;
    std::string failure;
    // When bytes of the unfinished frame at the front of frameBuffer last came.
    std::uint64_t lastFrameBytesMs = 0;
    // Frames on their way out, and the masking keys of one batch; both reused.
    std::string piece;
    std::size_t pieceUsed = 0;
    std::string masks;
};

}  // namespace Game
