#pragma once

#include "game/network/Stream.h"

#include <memory>
#include <string>

namespace Platform {
class WakeSignal;
}

namespace Game {

// Parses a relay endpoint ("wss://host[:port][/path]" or "host[:port]") into
// host, port and path and builds the stream that speaks it. `wake`, when
// given, ends the new stream's waits when it is raised.
std::unique_ptr<Stream> MakeStream(const std::string& endpoint, std::string& host, int& port, std::string& path,
                                   const Platform::WakeSignal* wake = nullptr);

}  // namespace Game
