#include "game/network/AppendWithin.h"

#include <algorithm>

namespace Game {

bool AppendWithin(std::string& text, const char* data, std::size_t length, std::size_t bound) {
    if (length > bound || text.size() > bound - length) return false;
    const std::size_t needed = text.size() + length;
    if (needed > text.capacity() && std::max(needed, 2 * text.capacity()) > bound) {
        // Doubling would pass the bound: a new text of exactly the bound's room
        // (reserve on a grown text may double it all the same).
        std::string grown;
        grown.reserve(bound);
        grown.append(text);
        text.swap(grown);
    }
    text.append(data, length);
    return true;
}

}  // namespace Game
