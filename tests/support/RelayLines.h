#pragma once

#include <cstddef>
#include <string>

namespace TestSupport {

// A snapshot line (without its line feed) of `players` players with
// 64-character names ("Player " and the number in 57 digits), ids counting
// from 1 in 16 hexadecimal digits: about 1.6 MB for 10,000.
std::string SnapshotLine(int players);

// A position line of player `id` at x, padded to exactly `size` bytes.
std::string PaddedLine(const std::string& id, const char* x, std::size_t size);

}  // namespace TestSupport
