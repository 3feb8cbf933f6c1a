#include "game/network/MakeStream.h"

#include "game/network/TcpStream.h"
#include "game/network/WssStream.h"

#include <climits>
#include <cstdlib>

namespace Game {

namespace {

// atoi's reading (leading blanks, a sign, digits up to the first other
// character, none gives 0), with out-of-range values clamped instead of
// undefined.
int ReadPort(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

std::unique_ptr<Stream> MakeStream(const std::string& endpointText, std::string& host, int& port, std::string& path,
                                   const Platform::WakeSignal* wakeSignal) {
    if (endpointText.size() > 5 && endpointText.compare(0, 6, "wss://") == 0) {
        host.clear();
        path = "/";
        port = 443;
        std::string rest = endpointText.substr(6);
        std::string hostPart = rest;
        std::size_t slash = rest.find('/');
        if (slash != std::string::npos) {
            hostPart = rest.substr(0, slash);
            path = rest.substr(slash);
        }
        if (!hostPart.empty()) {
            std::size_t colon = hostPart.find(':');
            if (colon != std::string::npos) {
                host = hostPart.substr(0, colon);
                port = ReadPort(hostPart.substr(colon + 1));
            } else {
                host = hostPart;
            }
        }
        return std::make_unique<WssStream>(host, port, path, WssStream::kDefaultReceiveTimeoutMs, wakeSignal);
    }
    path.clear();
    std::size_t colon = endpointText.find(':');
    if (colon != std::string::npos) {
        host = endpointText.substr(0, colon);
        port = ReadPort(endpointText.substr(colon + 1));
    } else {
        host = endpointText;
        port = 7777;
    }
    return std::make_unique<TcpStream>(TcpStream::kDefaultReceiveTimeoutMs, wakeSignal);
}

}  // namespace Game
