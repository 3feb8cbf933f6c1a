#pragma once

#include <string>

namespace Engine {

// The 2D interface batcher: static state only.
class UIRenderer {
public:
    // Directory prefix for the interface's shader files; expected to end in "/".
    static void SetAssetPath(const std::string& path);
};

}  // namespace Engine
