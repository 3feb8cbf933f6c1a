#pragma once

#include "game/network/NetworkClient.h"

#include <string>
#include <vector>

namespace TestSupport {

// The relay line reader as it was written first: plain substring searches over
// copies, strtod for every number and a linear search by id, with the bounds on
// entries, texts and numbers added since. Kept as the reference the client's
// reader must agree with for every input; lastSeen is taken per record as before.
class ReferenceRelayReader {
public:
    explicit ReferenceRelayReader(std::string ownId, std::size_t bound = Game::NetworkClient::kMaxRemotePlayers)
        : ownId(std::move(ownId)), bound(bound) {}

    void HandleLine(const std::string& line);
    void OnTextFrame(const std::string& text);

    std::string ownId;
    std::size_t bound;
    std::vector<Game::RemotePlayer> table;
};

// Empty when both tables hold the same entries in the same order, byte for
// byte (floats compared by their bits, so -0 and 0 differ); otherwise the
// first difference. lastSeen is only required to be set.
std::string TableDifference(const std::vector<Game::RemotePlayer>& expected,
                            const std::vector<Game::RemotePlayer>& actual);

// A printable form of a line for failure messages.
std::string Printable(const std::string& line);

}  // namespace TestSupport
