// The secure WebSocket stream's upgrade-response reader and frame reader over
// a scripted TLS channel. The input's first byte chooses the mode and the
// sizes of the channel's reads:
// - raw mode: the rest is the whole upgrade response. Without the accept
//   value of the stream's own random key, the upgrade must fail.
// - frame mode: a correct response is followed by the rest as the server's
//   frames. The texts Recv returns and the pongs it sends must equal what a
//   simple reference decoder finds in the same bytes. With the first byte's
//   top bit set the message bound is 1 to 505 bytes instead of 4 MiB, and Recv
//   is given room for a whole message, as the worker gives it.
#include "game/network/WssStream.h"
#include "tests/support/ReferenceRelayReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBuffer = 16384;

[[noreturn]] void Fail(const std::string& what, const std::string& input) {
    std::fprintf(stderr, "%s\ninput: \"%s\"\n", what.c_str(), TestSupport::Printable(input).c_str());
    std::abort();
}

// A TLS channel that hands out scripted bytes in reads of a chosen size and
// keeps what the stream writes; it fails once its bytes are gone.
class ScriptedChannel : public Game::WssStream {
public:
    ScriptedChannel(std::string response, bool answer, unsigned chunkSeed)
        : WssStream("relay.invalid", 443, "/", 60000), scripted(std::move(response)), answerUpgrade(answer),
          seed(chunkSeed) {}

    int TlsRecvPlain(char* buffer, int length, int) override {
        if (answerUpgrade && !answered) {
            // The correct response for the key of the request just sent, in one read.
            answered = true;
            const std::string keyHeader = "Sec-WebSocket-Key: ";
            const std::size_t at = written.find(keyHeader);
            if (at == std::string::npos) std::abort();
            const std::string key = written.substr(at + keyHeader.size(), 24);
            head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: " + AcceptFor(key) + "\r\n\r\n";
            requestEnd = written.size();
        }
        if (!head.empty()) {
            const std::size_t n = std::min(head.size(), static_cast<std::size_t>(length));
            std::memcpy(buffer, head.data(), n);
            head.erase(0, n);
            return static_cast<int>(n);
        }
        if (pos >= scripted.size()) return -1;
        state = state * 1103515245u + 12345u;
        const std::size_t want = 1 + (state >> 16) % (seed % 97 + 1);
        const std::size_t n = std::min({want, scripted.size() - pos, static_cast<std::size_t>(length)});
        std::memcpy(buffer, scripted.data() + pos, n);
        pos += n;
        return static_cast<int>(n);
    }
    int TlsSendEncrypted(const char* data, int length) override {
        if (length > 0) written.append(data, static_cast<std::size_t>(length));
        return length;
    }

    std::string scripted;
    std::size_t pos = 0;
    bool answerUpgrade;
    bool answered = false;
    std::string head;
    std::string written;
    std::size_t requestEnd = 0;
    unsigned seed;
    unsigned state = 7;
};

struct Frame {
    bool fin = false;
    bool masked = false;
    unsigned opcode = 0;
    std::string payload;
};

// One frame off the front of bytes: 1 taken, 0 incomplete, -1 when it breaks
// the protocol (a control frame over 125 bytes, a length's top bit set).
int TakeFrame(std::string& bytes, std::size_t& pos, Frame& f) {
    if (bytes.size() - pos < 2) return 0;
    const auto b0 = static_cast<unsigned char>(bytes[pos]);
    const auto b1 = static_cast<unsigned char>(bytes[pos + 1]);
    std::size_t header = 2;
    std::uint64_t length = b1 & 0x7Fu;
    if (length == 126 || length == 127) {
        const std::size_t extra = length == 126 ? 2 : 8;
        if (bytes.size() - pos < 2 + extra) return 0;
        length = 0;
        for (std::size_t i = 0; i < extra; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[pos + 2 + i]);
        header += extra;
    }
    if (length >> 63) return -1;
    if ((b0 & 0x08u) && length > 125) return -1;
    f.masked = (b1 & 0x80u) != 0;
    const std::size_t keyAt = pos + header;
    if (f.masked) header += 4;
    if (bytes.size() - pos < header || bytes.size() - pos - header < length) return 0;
    f.fin = (b0 & 0x80u) != 0;
    f.opcode = b0 & 0x0Fu;
    f.payload = bytes.substr(pos + header, static_cast<std::size_t>(length));
    if (f.masked)
        for (std::size_t i = 0; i < f.payload.size(); ++i) f.payload[i] = static_cast<char>(f.payload[i] ^ bytes[keyAt + i % 4]);
    pos += header + static_cast<std::size_t>(length);
    return 1;
}

// What a reader of RFC 6455 frames with the stream's bounds hands on: the
// non-empty texts (cut to the buffer, fragments joined; a text frame or a
// fragmented message beyond the bound dropped whole) and the pings' payloads.
void Reference(std::string bytes, std::size_t bound, std::size_t buffer, std::vector<std::string>& texts,
               std::vector<std::string>& pings) {
    std::size_t pos = 0;
    std::string message;
    bool inMessage = false;
    bool skippingMessage = false;
    Frame f;
    while (TakeFrame(bytes, pos, f) == 1) {
        std::string text;
        bool deliver = false;
        if (f.opcode == 0x1) {
            inMessage = false;
            message.clear();
            skippingMessage = false;
            if (f.payload.size() > bound) {
                skippingMessage = !f.fin;
            } else if (f.fin) {
                text = f.payload;
                deliver = true;
            } else {
                message = f.payload;
                inMessage = true;
            }
        } else if (f.opcode == 0x0) {
            if (skippingMessage) {
                skippingMessage = !f.fin;
            } else if (inMessage && message.size() + f.payload.size() > bound) {
                inMessage = false;
                message.clear();
                skippingMessage = !f.fin;
            } else if (inMessage) {
                message += f.payload;
                if (f.fin) {
                    text = message;
                    deliver = true;
                    inMessage = false;
                }
            }
        } else if (f.opcode == 0x8) {
            return;
        } else if (f.opcode == 0x9) {
            pings.push_back(f.payload);
        }
        if (deliver && !text.empty()) texts.push_back(text.substr(0, buffer));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool frameMode = (data[0] & 1u) != 0;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool bounded = (data[0] & 0x80u) != 0;
    const std::size_t bound = bounded ? 1 + 8 * ((data[0] >> 1) & 0x3Fu) : Game::kMaxMessageBytes;
    const std::size_t room = bounded ? bound : kBuffer;
    ScriptedChannel stream(input, frameMode, data[0] >> 1);
    stream.maxMessageBytes = bound;
    const bool upgraded = stream.PostConnect();
    if (!frameMode) {
        if (upgraded) Fail("an upgrade without the accept value of the stream's key succeeded", input);
        return 0;
    }
    if (!upgraded) Fail("a correct upgrade response was refused", input);

    std::vector<std::string> texts;
    std::vector<char> buffer(room);
    for (int calls = 0;; ++calls) {
        if (calls > 10000000) Fail("Recv never ends", input);
        const int n = stream.Recv(buffer.data(), static_cast<int>(buffer.size()), 0);
        if (n < 0) break;
        if (n > 0) texts.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    std::vector<std::string> expectedTexts, expectedPings;
    Reference(input, bound, room, expectedTexts, expectedPings);
    if (texts != expectedTexts)
        Fail("texts differ: " + std::to_string(texts.size()) + " returned, " + std::to_string(expectedTexts.size()) +
                 " expected",
             input);

    // Every pong is masked and carries its ping's payload, in order.
    std::string pongs = stream.written.substr(stream.requestEnd);
    std::size_t pos = 0;
    Frame f;
    std::vector<std::string> payloads;
    while (TakeFrame(pongs, pos, f) == 1) {
        if (f.opcode != 0xA || !f.masked || !f.fin) Fail("the stream wrote a frame other than a masked pong", input);
        payloads.push_back(f.payload);
    }
    if (pos != pongs.size()) Fail("the stream wrote a broken frame", input);
    if (payloads != expectedPings) Fail("pongs differ from the pings", input);
    return 0;
}
