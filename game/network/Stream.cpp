/*
 * Supplies the defaults that suit a byte stream, which frames nothing itself.
 */
#include "game/network/Stream.h"

namespace Game {

int Stream::SendBatch(const std::string& batch) {
    return Send(batch.data(), static_cast<int>(batch.size()));
}

std::uint64_t Stream::TakeDroppedMessage() { return 0; }

}  // namespace Game
