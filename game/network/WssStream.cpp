/*
 * Speaks the client side of WebSocket over TLS. Connect opens the socket and does the TLS
 * handshake; PostConnect must then do the HTTP upgrade, which also resets the receive state,
 * before frames are sent or read. Outgoing lines are framed and masked into `piece`, which
 * SendPiece encrypts when it is full or the call ends. Incoming plaintext gathers in
 * `frameBuffer`, where ReadHead parses the front frame and either StartsSkip discards it or
 * TakeFrame delivers, joins or answers it. A text message over maxMessageBytes is counted and
 * thrown away, and its size waits for TakeDroppedMessage.
 */
#include "game/network/WssStream.h"

#include "game/network/AppendWithin.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/WakeSignal.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace Game {

namespace {

// Fixed by the WebSocket standard: the server hashes it with the key, so a change here would make
// every upgrade fail the accept check.
constexpr const char* kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The longest client frame header: two bytes, a 64-bit length and the key.
constexpr std::size_t kMaxFrameHeader = 14;
// Plaintext asked of the TLS channel per read while frames arrive.
constexpr std::size_t kReadChunk = 8192;
// Bytes of a batch counted between two looks at the wake signal.
constexpr std::ptrdiff_t kCountStride = 1024 * 1024;

// Calls take(line, length) for every non-empty line of [begin, end), the
// last one with or without its line feed; false as soon as take gives false.
template <typename Take>
bool EachLine(const char* begin, const char* end, Take take) {
    for (const char* p = begin; p < end;) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!nl) nl = end;
        // For "a\n\nb" take sees "a" and "b"; the empty line has nl == p and is passed over.
        if (nl > p && !take(p, static_cast<std::size_t>(nl - p))) return false;
        p = nl + 1;
    }
    return true;
}

// to[i] = from[i] ^ key[(phase + i) % 4], eight bytes at a time; to may be from.
void Mask(char* to, const char* from, std::size_t length, const unsigned char* key, std::size_t phase) {
    // The key is rotated by `phase` and doubled to eight bytes, so whole words can be XORed from
    // any offset: with phase 5 the pattern starts at key[1]. Text and pattern are both loaded by
    // memcpy, which allows unaligned buffers and makes the machine's byte order irrelevant.
    unsigned char pattern[8];
    for (std::size_t j = 0; j < 8; ++j) pattern[j] = key[(phase + j) % 4];
    std::uint64_t word;
    std::memcpy(&word, pattern, sizeof(word));
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, from + i, sizeof(v));
        v ^= word;
        std::memcpy(to + i, &v, sizeof(v));
    }
    // i is a multiple of 8 here, so the pattern carries on where the words stopped: for 11 bytes
    // the tail takes pattern[0] to pattern[2].
    for (; i < length; ++i) to[i] = static_cast<char>(static_cast<unsigned char>(from[i]) ^ pattern[i % 8]);
}

// A client frame header (FIN, the opcode, MASK, the length, the key) at out;
// gives its size.
std::size_t WriteHeader(char* out, unsigned opcode, std::uint64_t size, const unsigned char* key) {
    std::size_t n = 0;
    out[n++] = static_cast<char>(0x80u | opcode);
    // The top bit of the second byte is MASK, which a client must set. Sizes up to 125 fit beside
    // it; 126 to 65535 take marker 126 and two bytes, longer ones marker 127 and eight, most
    // significant first. A size of 300 writes FE 01 2C.
    if (size < 126) {
        out[n++] = static_cast<char>(0x80u | size);
    } else if (size < 65536) {
        out[n++] = static_cast<char>(0xFE);
        out[n++] = static_cast<char>((size >> 8) & 0xFF);
        out[n++] = static_cast<char>(size & 0xFF);
    } else {
        out[n++] = static_cast<char>(0xFF);
        for (int i = 7; i >= 0; --i) out[n++] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    std::memcpy(out + n, key, 4);
    return n + 4;
}

// Starts after the first line end, so the status line is never taken for a header. Names match
// without regard to case, the value loses the blanks around it, and the first match wins. `value`
// is left alone when the header is missing.
bool FindHeaderValue(const std::string& headers, const std::string& wanted, std::string& value) {
    std::size_t pos = headers.find("\r\n");
    while (pos != std::string::npos) {
        std::size_t begin = pos + 2;
        std::size_t end = headers.find("\r\n", begin);
        // The caller cuts the headers before their closing blank line, so the last one runs to the
        // end of the text.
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

// Why the relay closed the WebSocket, from its close frame's unmasked
// payload: the status code and the reason text, which comes from the peer and
// is at most 123 bytes in a valid frame; every byte outside printable ASCII
// becomes '?'.
std::string CloseFrameText(const char* payload, std::size_t size) {
    constexpr std::size_t kMaxReason = 123;
    if (size < 2) return "the relay sent a close frame without a status";
    // The status comes first, in network byte order: 03 E8 reads as 1000. The casts keep a byte
    // from 0x80 up from being sign-extended.
    const unsigned status = (static_cast<unsigned>(static_cast<unsigned char>(payload[0])) << 8) |
                            static_cast<unsigned char>(payload[1]);
    std::string text = "the relay sent a close frame: status " + std::to_string(status);
    if (size == 2) return text;
    std::string reason(payload + 2, std::min(size - 2, kMaxReason));
    for (char& c : reason)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return text + ", \"" + reason + "\"";
}

}  // namespace

// The header of the frame at the front of frameBuffer.
struct WssStream::FrameHead {
    std::size_t size = 0;  // with the masking key
    std::uint64_t length = 0;
    bool fin = false;
    unsigned opcode = 0;
    unsigned char key[4] = {0, 0, 0, 0};
};

// Breaking the protocol: a control frame over 125 bytes, or a 64-bit length
// with its top bit set.
int WssStream::ReadHead(const std::string& data, FrameHead& head) {
    // Gives 1 for a whole header, 0 when more bytes are needed and -1 for a breach. Nothing is
    // consumed, so the caller can parse again when more data is in, and `head` is filled only on
    // 1. The bytes 81 7E 01 2C give a final text frame with a size of 4 and a length of 300.
    if (data.size() < 2) return 0;
    const auto b0 = static_cast<unsigned char>(data[0]);
    const auto b1 = static_cast<unsigned char>(data[1]);
    std::size_t size = 2;
    std::uint64_t length = b1 & 0x7Fu;
    if (length == 126) {
        size = 4;
        if (data.size() < size) return 0;
        length = (static_cast<std::uint64_t>(static_cast<unsigned char>(data[2])) << 8) |
                 static_cast<unsigned char>(data[3]);
    } else if (length == 127) {
        size = 10;
        if (data.size() < size) return 0;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(data[2 + i]);
        if (length >> 63) return -1;
    }
    // Opcodes with bit 0x8 are control frames. TakeFrame unmasks close and ping payloads into
    // arrays of 125 bytes, so it relies on this limit.
    if ((b0 & 0x08u) && length > 125) return -1;
    if (b1 & 0x80u) {
        if (data.size() < size + 4) return 0;
        std::memcpy(head.key, data.data() + size, 4);
        size += 4;
    } else {
        std::memset(head.key, 0, 4);
    }
    head.size = size;
    head.length = length;
    head.fin = (b0 & 0x80u) != 0;
    head.opcode = b0 & 0x0Fu;
    return 1;
}

WssStream::WssStream(const std::string& hostText, int portNumber, const std::string& pathText, int receiveTimeout,
                     const Platform::WakeSignal* wakeSignal)
    : host(hostText), port(portNumber), path(pathText), receiveTimeoutMs(receiveTimeout), wake(wakeSignal) {}

WssStream::~WssStream() { Close(); }

// The arguments are ignored: the host and port given to the constructor are used, with 443 for
// port 0. If the TLS handshake fails, `socket` stays set until the next Close, which Connect and
// the destructor also call.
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
    // The TLS session runs over the socket, so it ends before the handle is closed.
    tls.Close();
    if (socket != Platform::kInvalidSocket) {
        Platform::CloseSocket(socket);
        socket = Platform::kInvalidSocket;
    }
}

// A record that stops half-way ends the link after one receive time-out.
int WssStream::TlsRecvPlain(char* buffer, int length, int waitMs) {
    if (length <= 0) return 0;
    const int n = tls.Read(buffer, length, waitMs, receiveTimeoutMs);
    if (n < 0) failure = ChannelFailure(true);
    return n;
}

int WssStream::TlsSendEncrypted(const char* data, int length) {
    const int n = tls.Write(data, length, kSendTimeoutMs);
    if (n < 0 && length > 0) failure = ChannelFailure(false);
    return n;
}

// Words the session's last failure for the console. A stall names a different limit in each
// direction, because reads are held to receiveTimeoutMs and writes to kSendTimeoutMs.
std::string WssStream::ChannelFailure(bool reading) const {
    const char* const doing = reading ? "receive failed: " : "send failed: ";
    switch (tls.LastFailure()) {
        case Platform::TlsSession::Failure::kClosed: return "the relay closed the connection";
        case Platform::TlsSession::Failure::kStalled:
            if (reading) return "nothing received for " + Platform::DurationText(receiveTimeoutMs) + " within a TLS record";
            return std::string(doing) + "nothing could be sent for " + Platform::DurationText(kSendTimeoutMs);
        case Platform::TlsSession::Failure::kWoken: return "stopped";
        default: return doing + tls.FailureReason();
    }
}

// Three bytes become four 6-bit digits, and '=' fills up a short last group: "Man" gives "TWFu",
// "Ma" gives "TWE=" and "M" gives "TQ==". The 16 key bytes of PostConnect thus become 24
// characters.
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

// The hash covers the Base64 text of the key, not its 16 raw bytes, and Sha1 has to give the raw
// digest, since a hex text would encode to another value.
std::string WssStream::AcceptFor(const std::string& key) { return Base64(Platform::Sha1(key + kWebSocketGuid)); }

// Needs a finished TLS handshake. Sends the request, gathers the response up to its blank line,
// checks the status and the accept value, then prepares frame reading. Its failure texts replace
// the ones that the TLS helpers have just set.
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

    // The response must be whole within the upgrade's time limit and within
    // kUpgradeReads reads: silence ends at the time limit, and a server that
    // drips its response in more TLS records than that fails, however fast.
    const int limitMs = std::min(kUpgradeTimeoutMs, receiveTimeoutMs);
    const std::uint64_t deadline = Platform::TickCount64() + static_cast<std::uint64_t>(limitMs);
    std::string response;
    std::size_t headerEnd = std::string::npos;
    char chunk[2048];
    for (int read = 0; read < kUpgradeReads; ++read) {
        const std::uint64_t now = Platform::TickCount64();
        if (now >= deadline) return fail("WebSocket upgrade timed out");
        // Each read may wait only for what is left of the limit, so slow reads cannot add up
        // beyond it.
        int n = TlsRecvPlain(chunk, sizeof(chunk), static_cast<int>(deadline - now));
        if (n < 0) return fail("WebSocket upgrade failed: the connection ended");
        if (n == 0) {
            // An empty read is either a wake-up, which ends the upgrade here, or a wait that ran
            // out, which the deadline test settles on the next pass.
            if (wake && wake->IsRaised()) return fail("stopped");
            continue;
        }
        response.append(chunk, static_cast<std::size_t>(n));
        // The whole response is searched each time, because the blank line may be split between
        // two reads.
        headerEnd = response.find("\r\n\r\n");
        if (headerEnd != std::string::npos) break;
        // Tested only while the blank line is missing, so a response whose headers end in the read
        // that crosses 16384 bytes still passes.
        if (response.size() > 16384) return fail("WebSocket upgrade failed: the response headers are too long");
    }
    // The status is judged before the missing blank line, so an unfinished refusal is still
    // reported with its status line.
    if (response.find(" 101 ") == std::string::npos && response.find("\n101 ") == std::string::npos)
        return fail("WebSocket upgrade refused: " + StatusLine(response));
    // The server must prove it understood this handshake.
    if (headerEnd == std::string::npos) return fail("WebSocket upgrade failed: the response headers did not end within " +
                    std::to_string(kUpgradeReads) + " reads");
    std::string accept;
    if (!FindHeaderValue(response.substr(0, headerEnd), "Sec-WebSocket-Accept", accept))
        return fail("WebSocket upgrade failed: no Sec-WebSocket-Accept header");
    if (accept != AcceptFor(key)) return fail("WebSocket upgrade failed: wrong Sec-WebSocket-Accept value");
    // What follows the blank line already belongs to frames, as the server may send them together
    // with its response; losing it would put the parser out of step.
    frameBuffer = response.substr(headerEnd + 4);
    lastFrameBytesMs = Platform::TickCount64();
    // On a reconnect, fragments and skip counts of the previous link must not touch the new one.
    message.clear();
    inMessage = false;
    skipBytes = 0;
    skippingMessage = false;
    droppingBytes = 0;
    droppedMessage = 0;
    return true;
}

// Sends the text as one final frame, line feeds included; only SendBatch splits lines. A length of
// 0 sends an empty frame. After -1, part of a long frame may already be out.
int WssStream::Send(const char* data, int length) {
    if (length < 0) return -1;
    unsigned char key[4];
    if (!Platform::RandomBytes(key, sizeof(key))) return Fail("send failed: no random masking key");
    pieceUsed = 0;
    if (!PutFrame(0x1, data, static_cast<std::size_t>(length), key) || !SendPiece()) return -1;
    return length;
}

int WssStream::SendBatch(const std::string& batch) {
    // The lines are counted first, so that one draw gives every masking key;
    // a long count looks at the wake signal too.
    const char* const begin = batch.data();
    const char* const end = begin + batch.size();
    std::size_t lines = 0;
    std::ptrdiff_t look = kCountStride;
    const bool counted = EachLine(begin, end, [&](const char* line, std::size_t length) {
        ++lines;
        const std::ptrdiff_t at = line + length - begin;
        // `at` is the offset just past the line. The signal is looked at about once per mebibyte,
        // not per line: a line ending at 1500000 sets the next look at 2548576.
        if (at < look) return true;
        look = at + kCountStride;
        return !(wake && wake->IsRaised());
    });
    if (!counted) return Fail("stopped");
    // A batch of nothing but line feeds needs no frame and counts as sent in full.
    if (lines == 0) return static_cast<int>(batch.size());
    // Each frame takes its own four bytes, so 3 lines draw 12. Both passes split the batch with
    // EachLine and so meet the same lines, which keeps `key` from running past the end of `masks`.
    masks.resize(4 * lines);
    if (!Platform::RandomBytes(masks.data(), masks.size())) return Fail("send failed: no random masking key");
    const auto* key = reinterpret_cast<const unsigned char*>(masks.data());
    pieceUsed = 0;
    const bool framed = EachLine(begin, end, [&](const char* line, std::size_t length) {
        if (!PutFrame(0x1, line, length, key)) return false;
        key += 4;
        return true;
    });
    if (!framed || !SendPiece()) return -1;
    return static_cast<int>(batch.size());
}

// Appends one final frame to `piece` and sends the piece whenever it fills, so a long line needs
// no buffer of its own size. The rest stays in `piece` until the caller's SendPiece, which lets
// many short lines share one TLS write.
bool WssStream::PutFrame(unsigned opcode, const char* data, std::size_t length, const unsigned char* key) {
    if (piece.size() != kSendPieceBytes) piece.resize(kSendPieceBytes);
    // A header is never split: with fewer than 14 bytes free the piece goes out first, even if
    // this header is shorter.
    if (kSendPieceBytes - pieceUsed < kMaxFrameHeader && !SendPiece()) return false;
    pieceUsed += WriteHeader(piece.data() + pieceUsed, opcode, length, key);
    for (std::size_t done = 0; done < length;) {
        if (pieceUsed == kSendPieceBytes && !SendPiece()) return false;
        const std::size_t take = std::min(length - done, kSendPieceBytes - pieceUsed);
        // `done` is the phase, so a payload cut between two pieces goes on with the right key
        // byte: after 4098 bytes the next one uses key[2].
        Mask(piece.data() + pieceUsed, data + done, take, key, done);
        pieceUsed += take;
        done += take;
    }
    return true;
}

bool WssStream::SendPiece() {
    const int size = static_cast<int>(pieceUsed);
    // Cleared before the send, so a piece that failed cannot go out again with a later call.
    pieceUsed = 0;
    if (size == 0) return true;
    // Stop must not wait for the rest of a large batch.
    if (wake && wake->IsRaised()) {
        failure = "stopped";
        return false;
    }
    return TlsSendEncrypted(piece.data(), size) == size;
}

int WssStream::Recv(char* buffer, int length, int timeoutMs) { return WsRecvFrame(buffer, length, timeoutMs); }

// Handles at most one frame per call. Gives the byte count of a finished text message, -1 on
// failure, and 0 both when nothing came in time and when the frame held nothing for the caller,
// such as a ping, a first fragment or a dropped frame. After 0 the caller simply calls again;
// frames already held are served without a read.
int WssStream::WsRecvFrame(char* buffer, int length, int timeoutMs) {
    // Read until a whole frame is held or the wait is over; a frame that has
    // begun must go on arriving within one receive time-out.
    const std::uint64_t deadline = Platform::TickCount64() + static_cast<std::uint64_t>(std::max(timeoutMs, 0));
    // At most a frame within the bound and one read after it are held.
    const std::size_t held = maxMessageBytes + kMaxFrameHeader + kReadChunk;
    bool read = false;
    char chunk[kReadChunk];
    for (;;) {
        // While skipBytes is above 0, the next bytes are payload of a dropped frame and must not
        // be parsed as a header.
        if (skipBytes == 0) {
            FrameHead head;
            const int got = ReadHead(frameBuffer, head);
            if (got < 0) return Fail("receive failed: a frame header breaks the WebSocket protocol");
            // Decided on the header alone, so an oversized payload never has to be gathered first.
            if (got > 0 && StartsSkip(head)) {
                frameBuffer.erase(0, head.size);
                skipBytes = head.length;
                // A dropped frame without payload, such as an empty last fragment, is over with
                // its header.
                if (skipBytes == 0) return 0;
            } else if (got > 0 && frameBuffer.size() - head.size >= head.length) {
                return TakeFrame(head, buffer, length);
            }
        }
        if (skipBytes > 0 && !frameBuffer.empty()) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skipBytes, frameBuffer.size()));
            frameBuffer.erase(0, n);
            skipBytes -= n;
            // The dropped frame is taken: nothing for the caller.
            if (skipBytes == 0) return 0;
        }

        const std::uint64_t now = Platform::TickCount64();
        // `read` allows one read even with a timeout of 0, so a polling caller still gets what has
        // arrived.
        if (read && now >= deadline) return 0;
        // Counts only while a frame is unfinished, so an idle link may stay silent for longer.
        // Every read that brings bytes restarts the clock.
        if ((!frameBuffer.empty() || skipBytes > 0) && now - lastFrameBytesMs > static_cast<std::uint64_t>(receiveTimeoutMs))
            return Fail("nothing received for " + Platform::DurationText(receiveTimeoutMs) + " within a WebSocket frame");
        const int n = TlsRecvPlain(chunk, sizeof(chunk), now < deadline ? static_cast<int>(deadline - now) : 0);
        if (n < 0) return -1;
        if (n == 0) return 0;
        read = true;
        lastFrameBytesMs = Platform::TickCount64();
        // With 100 bytes left to skip and 8192 read, `from` becomes 100 and the other 8092 go to
        // frameBuffer. That buffer is empty whenever a skip is still open here, so the bytes stay
        // in order.
        std::size_t from = 0;
        if (skipBytes > 0) {
            // Bytes of a dropped frame are never held.
            from = static_cast<std::size_t>(std::min<std::uint64_t>(skipBytes, static_cast<std::uint64_t>(n)));
            skipBytes -= from;
        }
        if (!AppendWithin(frameBuffer, chunk + from, static_cast<std::size_t>(n) - from, held))
            return Fail("receive failed: more unframed data than a frame holds");
        // The dropped frame ended within this read. Returning now lets the caller ask for the
        // dropped size at once, and the bytes behind it wait for the next call.
        if (from > 0 && skipBytes == 0) return 0;
    }
}

// True obliges the caller to remove the header and its payload, and the message state has then
// been brought into step. False for a text frame, or for a continuation of a held message, means
// that TakeFrame can store it within maxMessageBytes.
bool WssStream::StartsSkip(const FrameHead& head) {
    // Control frames are short, and answered or obeyed whole.
    if (head.opcode & 0x08u) return false;
    const bool over = head.length > maxMessageBytes;
    switch (head.opcode) {
        case 0x1:
            if (!over) return false;
            // A new message: whatever was in progress is gone.
            inMessage = false;
            message.clear();
            droppingBytes = 0;
            DropMessagePart(head.length, head.fin);
            return true;
        case 0x0:
            if (skippingMessage) {
                DropMessagePart(head.length, head.fin);
                return true;
            }
            // With a bound of 1000 and 700 bytes held, a final fragment of 400 exceeds the 300
            // left: the 700 move into droppingBytes, the 400 are added, and 1100 is reported.
            if (inMessage && head.length > maxMessageBytes - message.size()) {
                inMessage = false;
                droppingBytes = message.size();
                message.clear();
                DropMessagePart(head.length, head.fin);
                return true;
            }
            return over;
        default:
            // Other data frames are not delivered, so an over-long one is skipped without being
            // reported and TakeFrame discards a shorter one.
            return over;
    }
}

// Needs the whole frame at the front of frameBuffer and removes it at the end, whatever its
// opcode; `payload` points into that buffer and is dead after the erase. Control frames leave
// `message` alone, since they may arrive between two of its fragments.
int WssStream::TakeFrame(const FrameHead& head, char* buffer, int length) {
    const char* payload = frameBuffer.data() + head.size;
    const auto size = static_cast<std::size_t>(head.length);
    const auto room = static_cast<std::size_t>(std::max(length, 0));
    int result = 0;
    switch (head.opcode) {
        case 0x1:
            skippingMessage = false;
            droppingBytes = 0;
            if (head.fin) {
                inMessage = false;
                message.clear();
                // The buffer should have room for the longest message wanted whole: with room for
                // 4096, a message of 5000 gives its first 4096 bytes.
                const std::size_t count = std::min(size, room);
                Mask(buffer, payload, count, head.key, 0);
                result = static_cast<int>(count);
            } else {
                // First fragment of a longer message: handed out only when whole.
                message.clear();
                AppendWithin(message, payload, size, maxMessageBytes);
                Mask(message.data(), message.data(), message.size(), head.key, 0);
                inMessage = true;
            }
            break;
        case 0x0:
            // A continuation with no text message in progress, such as one that follows a binary
            // frame, is ignored.
            if (!inMessage) break;
            {
                const std::size_t at = message.size();
                // StartsSkip has made sure that it fits.
                AppendWithin(message, payload, size, maxMessageBytes);
                // Every fragment has its own key, so only the new part is unmasked, starting again
                // at phase 0.
                Mask(message.data() + at, message.data() + at, message.size() - at, head.key, 0);
            }
            if (!head.fin) break;
            inMessage = false;
            {
                const std::size_t count = std::min(message.size(), room);
                std::memcpy(buffer, message.data(), count);
                result = static_cast<int>(count);
            }
            message.clear();
            break;
        case 0x8: {
            char reason[125];
            Mask(reason, payload, size, head.key, 0);
            result = Fail(CloseFrameText(reason, size));
            break;
        }
        case 0x9: {
            char pong[125];
            Mask(pong, payload, size, head.key, 0);
            unsigned char key[4];
            if (!Platform::RandomBytes(key, sizeof(key))) {
                result = Fail("receive failed: no random masking key for a pong");
                break;
            }
            // `piece` is shared with Send and SendBatch, which leave it empty when they return, so
            // receiving and sending must not overlap on one stream.
            pieceUsed = 0;
            if (PutFrame(0xA, pong, size, key)) SendPiece();
            break;
        }
        default:
            break;
    }
    frameBuffer.erase(0, head.size + size);
    // Bytes of the next frame may already be held, and their time-out starts when this frame is
    // done.
    lastFrameBytesMs = Platform::TickCount64();
    return result;
}

// Fragments of 600 and 500 bring droppingBytes to 600 and then 1100, which becomes droppedMessage
// with the final one. Between them skippingMessage stays set, so StartsSkip drops the
// continuations too.
void WssStream::DropMessagePart(std::uint64_t length, bool fin) {
    droppingBytes += length;
    skippingMessage = !fin;
    if (!fin) return;
    // The whole message's size is known with its last frame's header.
    droppedMessage = droppingBytes;
    droppingBytes = 0;
}

// Reading clears the size, so it is given once. A later drop overwrites a size not yet taken, so
// the time to ask is after each Recv.
std::uint64_t WssStream::TakeDroppedMessage() {
    const std::uint64_t size = droppedMessage;
    droppedMessage = 0;
    return size;
}

int WssStream::Fail(const std::string& why) {
    failure = why;
    return -1;
}

bool WssStream::IsWebSocket() const { return true; }

}  // namespace Game
