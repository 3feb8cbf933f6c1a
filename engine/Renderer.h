#pragma once

#include <string>

#include <glm/glm.hpp>

#include "engine/RenderCommand.h"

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

    // Per frame: BeginFrame, any number of Submit, EndFrame.
    // Clears colour and depth and enables the depth test; each command carries its own matrices.
    static void BeginFrame(const glm::mat4& view, const glm::mat4& projection);
    // One draw; a command without a shader is skipped without touching GL.
    static void Submit(const RenderCommand& command);
    // Unbinds the vertex array and the program.
    static void EndFrame();
    static void SetClearColor(float r, float g, float b, float a);
    // The part of the drawable that the scene and the interface are drawn into.
    static void SetViewport(int x, int y, int width, int height);
    static void Clear();

private:
    static std::string assetPath_;
    static bool initialized_;
};

}  // namespace Engine
