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
    line.append(size - line.size() - 2, '-');
    return line + "\"}";
}

}  // namespace TestSupport
