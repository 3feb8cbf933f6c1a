/*
 * Builds relay lines of chosen size and number as plain text, for feeding a line reader with large
 * or numerous input.
 */
#include "tests/support/RelayLines.h"

#include <cstdio>

namespace TestSupport {

std::string SnapshotLine(int players) {
    std::string line = "{\"t\":\"s\"}";
    for (int i = 0; i < players; ++i) {
        char object[256];
        std::snprintf(object, sizeof(object),
                      "{\"id\":\"%016x\",\"n\":\"Player %057d\",\"c\":[10,20,30],\"x\":%d.250,\"y\":1.500,"
                      "\"z\":-%d.750,\"yaw\":0.125}",
                      i + 1, i, i, i);
        line += object;
    }
    return line;
}

std::string PaddedLine(const std::string& id, const char* x, std::size_t size) {
    std::string line = "{\"t\":\"p\",\"id\":\"" + id + "\",\"x\":" + x + ",\"pad\":\"";
    // The 2 leaves room for the closing quote and brace. The size must cover the line so far plus
    // these two bytes, because the unsigned subtraction would wrap.
    line.append(size - line.size() - 2, '-');
    return line + "\"}";
}

void HugeNameJoins(int joins, std::size_t nameBytes, const std::function<void(const std::string&)>& take) {
    std::string line = "{\"t\":\"j\",\"id\":\"0000000000000000\",\"n\":\"" + std::string(nameBytes, 'N') +
                       "\",\"c\":[1,2,3]}";
    const std::size_t idAt = line.find("0000000000000000");
    for (int i = 0; i < joins; ++i) {
        char id[17];
        std::snprintf(id, sizeof id, "%016x", i + 1);
        // The new id has the same 16 characters, so the line keeps its length and idAt stays
        // right.
        line.replace(idAt, 16, id);
        take(line);
    }
}

std::string PositionBacklog(std::size_t bytes) {
    // Without an id, ReferenceRelayReader parses these lines but stores nothing.
    const std::string line = "{\"t\":\"p\",\"x\":1.000,\"y\":2.000,\"z\":3.000,\"yaw\":0.500}\n";
    std::string batch;
    batch.reserve(bytes + line.size());
    while (batch.size() < bytes) batch += line;
    return batch;
}

}  // namespace TestSupport
