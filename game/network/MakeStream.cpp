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

// "host[:port]": the port after the first colon, `defaultPort` without one.
void SplitHostPort(const std::string& text, int defaultPort, std::string& host, int& port) {
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    port = colon == std::string::npos ? defaultPort : ReadPort(text.substr(colon + 1));
}

}  // namespace

std::unique_ptr<Stream> MakeStream(const std::string& endpointText, std::string& host, int& port, std::string& path,
                                   const Platform::WakeSignal* wakeSignal) {
    if (endpointText.size() > 5 && endpointText.compare(0, 6, "wss://") == 0) {
        host.clear();
        path = "/";
        port = 443;
        const std::string rest = endpointText.substr(6);
        const std::size_t slash = rest.find('/');
        if (slash != std::string::npos) path = rest.substr(slash);
        const std::string hostPart = rest.substr(0, slash);
        if (!hostPart.empty()) SplitHostPort(hostPart, 443, host, port);
        return std::make_unique<WssStream>(host, port, path, WssStream::kDefaultReceiveTimeoutMs, wakeSignal);
    }
    path.clear();
    SplitHostPort(endpointText, 7777, host, port);
    return std::make_unique<TcpStream>(TcpStream::kDefaultReceiveTimeoutMs, wakeSignal);
}

}  // namespace Game
