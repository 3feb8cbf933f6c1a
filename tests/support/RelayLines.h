#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace TestSupport {

// A snapshot line (without its line feed) of `players` players with
// 64-character names ("Player " and the number in 57 digits), ids counting
// from 1 in 16 hexadecimal digits: about 1.6 MB for 10,000.
std::string SnapshotLine(int players);

// A position line of player `id` at x, padded to exactly `size` bytes.
std::string PaddedLine(const std::string& id, const char* x, std::size_t size);

// Hands `joins` join lines to `take`, ids counting from 1 in 16 hexadecimal
// digits, each with a name of `nameBytes` bytes. One line, its id rewritten in
// place for every join, so that the caller holds the same memory throughout.
void HugeNameJoins(int joins, std::size_t nameBytes, const std::function<void(const std::string&)>& take);

// Position lines, each ending in a line feed, until there are at least `bytes`.
std::string PositionBacklog(std::size_t bytes);

}  // namespace TestSupport
