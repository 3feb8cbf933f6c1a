#include "game/network/WssStream.h"

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/WakeSignal.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace Game {

namespace {

constexpr const char* kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Size of the whole frame at the front of data: 0 while incomplete, -1 when
// the frame breaks the protocol or exceeds the bound. `headerSize` gets the
// length of the header with its masking key.
long long WholeFrameSize(const std::string& data, std::size_t& headerSize) {
    if (data.size() < 2) return 0;
    const auto b0 = static_cast<unsigned char>(data[0]);
    const auto b1 = static_cast<unsigned char>(data[1]);
    std::size_t header = 2;
    std::uint64_t length = b1 & 0x7Fu;
    if (length == 126) {
        header = 4;
        if (data.size() < header) return 0;
        length = (static_cast<std::uint64_t>(static_cast<unsigned char>(data[2])) << 8) |
                 static_cast<unsigned char>(data[3]);
    } else if (length == 127) {
        header = 10;
        if (data.size() < header) return 0;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(data[2 + i]);
    }
    if (length > WssStream::kMaxMessageBytes) return -1;
    // Control frames carry at most 125 bytes.
    if ((b0 & 0x08u) && length > 125) return -1;
    if (b1 & 0x80u) header += 4;
    headerSize = header;
    const std::size_t total = header + static_cast<std::size_t>(length);
    return data.size() >= total ? static_cast<long long>(total) : 0;
}

// A client frame (FIN set, the given opcode) with a fresh masking key; false
// when no random key could be had.
bool MaskedFrame(unsigned opcode, const char* data, std::size_t length, std::string& frame) {
    unsigned char mask[4];
    if (!Platform::RandomBytes(mask, sizeof(mask))) return false;
    frame.clear();
    frame += static_cast<char>(0x80u | opcode);
    const auto size = static_cast<std::uint64_t>(length);
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size < 65536) {
        frame += static_cast<char>(0xFE);
        frame += static_cast<char>((size >> 8) & 0xFF);
        frame += static_cast<char>(size & 0xFF);
    } else {
        frame += static_cast<char>(0xFF);
        for (int i = 7; i >= 0; --i) frame += static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < length; ++i) frame += static_cast<char>(data[i] ^ mask[i % 4]);
    return true;
}

bool FindHeaderValue(const std::string& headers, const std::string& wanted, std::string& value) {
    std::size_t pos = headers.find("\r\n");
    while (pos != std::string::npos) {
        std::size_t begin = pos + 2;
        std::size_t end = headers.find("\r\n", begin);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(begin, end - begin);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos && colon == wanted.size() &&
            std::equal(wanted.begin(), wanted.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            std::size_t v = line.find_first_not_of(" \t", colon + 1);
            std::size_t e = line.find_last_not_of(" \t");
            value = v == std::string::npos ? std::string() : line.substr(v, e - v + 1);
            return true;
        }
        if (end >= headers.size()) break;
        pos = end;
    }
    return false;
}

// The first line of an upgrade response, fit for one console line: control
// bytes become '?' and a long line is cut.
std::string StatusLine(const std::string& response) {
    constexpr std::size_t kMaxLength = 200;
    std::string line = response.substr(0, std::min(response.find_first_of("\r\n"), kMaxLength));
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return line.empty() ? "no status line" : line;
}

}  // namespace

WssStream::WssStream(const std::string& hostText, int portNumber, const std::string& pathText, int receiveTimeout,
                     const Platform::WakeSignal* wakeSignal)
    : host(hostText), port(portNumber), path(pathText), receiveTimeoutMs(receiveTimeout), wake(wakeSignal) {}

WssStream::~WssStream() { Close(); }

bool WssStream::Connect(const std::string& /*host*/, int /*port*/) {
    Close();
    failure.clear();
    socket = Platform::ConnectTcp(host, port == 0 ? 443 : port, kSendTimeoutMs, wake, &failure);
    if (socket == Platform::kInvalidSocket) return false;
    return TlsHandshake();
}

// The handshake as a whole may take one receive time-out.
bool WssStream::TlsHandshake() {
    if (tls.Handshake(socket, host, receiveTimeoutMs, wake)) return true;
    failure = tls.FailureReason();
    return false;
}

std::string WssStream::FailureReason() const { return failure; }

void WssStream::Close() {
    tls.Close();
    if (socket != Platform::kInvalidSocket) {
        Platform::CloseSocket(socket);
        socket = Platform::kInvalidSocket;
    }
}

// A record that stops half-way ends the link after one receive time-out.
int WssStream::TlsRecvPlain(char* buffer, int length, int waitMs) {
    if (length <= 0) return 0;
    return tls.Read(buffer, length, waitMs, receiveTimeoutMs);
}

int WssStream::TlsSendEncrypted(const char* data, int length) { return tls.Write(data, length, kSendTimeoutMs); }

std::string WssStream::Base64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                          (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string WssStream::AcceptFor(const std::string& key) { return Base64(Platform::Sha1(key + kWebSocketGuid)); }

bool WssStream::PostConnect() {
    auto fail = [this](const std::string& why) {
        failure = why;
        return false;
    };
    std::string keyBytes(16, '\0');
    if (!Platform::RandomBytes(keyBytes.data(), keyBytes.size())) return fail("WebSocket upgrade failed: no random key");
    const std::string key = Base64(keyBytes);

    std::string request = "GET " + path + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" + "Upgrade: websocket\r\n" +
                          "Connection: Upgrade\r\n" + "Sec-WebSocket-Key: " + key + "\r\n" +
                          "Sec-WebSocket-Version: 13\r\n" + "User-Agent: TolvaneEngine/0.1\r\n" + "\r\n";
    const int requestLength = static_cast<int>(request.size());
    if (TlsSendEncrypted(request.data(), requestLength) != requestLength)
        return fail("WebSocket upgrade failed: the request could not be sent");

    // However the server answers (silence, or a byte at a time), the response
    // must be whole within the upgrade's time limit.
    const int limitMs = std::min(kUpgradeTimeoutMs, receiveTimeoutMs);
    const std::uint64_t deadline = Platform::TickCount64() + static_cast<std::uint64_t>(limitMs);
    std::string response;
    std::size_t headerEnd = std::string::npos;
    char chunk[2048];
    for (int read = 0; read < 64; ++read) {
        const std::uint64_t now = Platform::TickCount64();
        if (now >= deadline) return fail("WebSocket upgrade timed out");
        int n = TlsRecvPlain(chunk, sizeof(chunk), static_cast<int>(deadline - now));
        if (n < 0) return fail("WebSocket upgrade failed: the connection ended");
        if (n == 0) {
            if (wake && wake->IsRaised()) return fail("stopped");
            continue;
        }
        response.append(chunk, static_cast<std::size_t>(n));
        headerEnd = response.find("\r\n\r\n");
        if (headerEnd != std::string::npos) break;
        if (response.size() > 16384) return fail("WebSocket upgrade failed: the response headers are too long");
    }
    if (response.find(" 101 ") == std::string::npos && response.find("\n101 ") == std::string::npos)
        return fail("WebSocket upgrade refused: " + StatusLine(response));
    // The server must prove it understood this handshake.
    if (headerEnd == std::string::npos) return fail("WebSocket upgrade failed: the response headers did not end");
    std::string accept;
    if (!FindHeaderValue(response.substr(0, headerEnd), "Sec-WebSocket-Accept", accept))
        return fail("WebSocket upgrade failed: no Sec-WebSocket-Accept header");
    if (accept != AcceptFor(key)) return fail("WebSocket upgrade failed: wrong Sec-WebSocket-Accept value");
    frameBuffer = response.substr(headerEnd + 4);
    lastFrameBytesMs = Platform::TickCount64();
    message.clear();
    inMessage = false;
    return true;
}

int WssStream::Send(const char* data, int length) {
    if (length < 0) return -1;
    std::string frame;
    if (!MaskedFrame(0x1, data, static_cast<std::size_t>(length), frame)) return -1;
    const int frameLength = static_cast<int>(frame.size());
    if (TlsSendEncrypted(frame.data(), frameLength) != frameLength) return -1;
    return length;
}

int WssStream::SendBatch(const std::string& batch) {
    std::string frames;
    std::string frame;
    std::size_t pos = 0;
    while (pos < batch.size()) {
        std::size_t end = batch.find('\n', pos);
        if (end == std::string::npos) end = batch.size();
        if (end > pos) {
            if (!MaskedFrame(0x1, batch.data() + pos, end - pos, frame)) return -1;
            frames += frame;
        }
        pos = end + 1;
    }
    if (frames.empty()) return static_cast<int>(batch.size());
    const int framesLength = static_cast<int>(frames.size());
    if (TlsSendEncrypted(frames.data(), framesLength) != framesLength) return -1;
    return static_cast<int>(batch.size());
}

int WssStream::Recv(char* buffer, int length, int timeoutMs) { return WsRecvFrame(buffer, length, timeoutMs); }

int WssStream::WsRecvFrame(char* buffer, int length, int timeoutMs) {
    std::size_t header = 0;
    long long total = WholeFrameSize(frameBuffer, header);
    if (total < 0) return -1;
    if (total == 0) {
        // Read until a whole frame is held or the wait is over; a frame that
        // has begun must go on arriving within one receive time-out.
        const std::uint64_t deadline = Platform::TickCount64() + static_cast<std::uint64_t>(std::max(timeoutMs, 0));
        char chunk[8192];
        for (;;) {
            const std::uint64_t now = Platform::TickCount64();
            if (!frameBuffer.empty() && now - lastFrameBytesMs > static_cast<std::uint64_t>(receiveTimeoutMs))
                return -1;
            int n = TlsRecvPlain(chunk, sizeof(chunk), now < deadline ? static_cast<int>(deadline - now) : 0);
            if (n < 0) return -1;
            if (n == 0) return 0;
            frameBuffer.append(chunk, static_cast<std::size_t>(n));
            lastFrameBytesMs = Platform::TickCount64();
            total = WholeFrameSize(frameBuffer, header);
            if (total < 0) return -1;
            if (total > 0) break;
            if (Platform::TickCount64() >= deadline) return 0;
        }
    }

    const auto b0 = static_cast<unsigned char>(frameBuffer[0]);
    const auto b1 = static_cast<unsigned char>(frameBuffer[1]);
    const bool fin = (b0 & 0x80u) != 0;
    const unsigned opcode = b0 & 0x0Fu;
    unsigned char key[4] = {0, 0, 0, 0};
    if (b1 & 0x80u) std::memcpy(key, frameBuffer.data() + header - 4, 4);
    std::string payload = frameBuffer.substr(header, static_cast<std::size_t>(total) - header);
    frameBuffer.erase(0, static_cast<std::size_t>(total));
    lastFrameBytesMs = Platform::TickCount64();
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);

    auto deliver = [&](const std::string& text) {
        int count = static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::max(length, 0))));
        if (count > 0) std::memcpy(buffer, text.data(), static_cast<std::size_t>(count));
        return count;
    };

    switch (opcode) {
        case 0x1:
            if (fin) {
                inMessage = false;
                message.clear();
                return deliver(payload);
            }
            // First fragment of a longer message: hand it out only when whole.
            message = payload;
            inMessage = true;
            return 0;
        case 0x0:
            if (!inMessage) return 0;
            message += payload;
            if (message.size() > kMaxMessageBytes) return -1;
            if (!fin) return 0;
            inMessage = false;
            {
                int count = deliver(message);
                message.clear();
                return count;
            }
        case 0x8:
            return -1;
        case 0x9: {
            std::string pong;
            if (!MaskedFrame(0xA, payload.data(), payload.size(), pong)) return -1;
            TlsSendEncrypted(pong.data(), static_cast<int>(pong.size()));
            return 0;
        }
        default:
            return 0;
    }
}

bool WssStream::IsWebSocket() const { return true; }

}  // namespace Game
