#pragma once

#include <cstddef>
#include <string>

namespace Game {

// Appends length bytes to text, or nothing (false) when that would make it
// longer than bound. The capacity grows as append's would, but never past
// bound: a text kept under a bound never holds twice its room.
bool AppendWithin(std::string& text, const char* data, std::size_t length, std::size_t bound);

}  // namespace Game
