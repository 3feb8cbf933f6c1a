#pragma once

#include <string>

namespace Engine {

// The 3D renderer: static state only.
class Renderer {
public:
    // Asset directory prefix; expected to end in "/".
    static void SetAssetPath(const std::string& path);
    // The asset path directly followed by `relative` (no separator added).
    static std::string ResolvePath(const std::string& relative);

    // Fixed GL state of the 3D pass (depth test, back-face culling), once.
    static void Init();
    // Forgets that Init ran; makes no GL call.
    static void Shutdown();

private:
    static std::string assetPath_;
    static bool initialized_;
};

}  // namespace Engine
