#pragma once

#include <cstddef>

namespace Game {

// The longest relay line (over a byte stream) or WebSocket message the worker
// reads: a snapshot of 10,000 players with 64-character names is about 1.6 MB.
// A longer one is dropped up to its end and the link kept.
inline constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;

}  // namespace Game
