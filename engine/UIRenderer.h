#pragma once

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Engine {

// One vertex of the interface batch, 32 bytes: position in window pixels
// (origin top left, y down), straight-alpha colour, texture coordinate.
struct UIVertex {
    glm::vec2 position;
    glm::vec4 color;
    glm::vec2 uv;
};

// A stretch of the batch's indices drawn with one mode and texture.
struct UIDrawRun {
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    bool textured = false;
    unsigned int texture = 0;
};

// Immediate-mode 2D batcher: shapes are appended between BeginFrame and
// EndFrame and drawn in one upload at the end.
class UIRenderer {
public:
    // Size of the GPU buffers, in vertices and in indices.
    static constexpr std::size_t kMaxVertices = 65536;

    // Directory prefix for the interface's shader files; expected to end in "/".
    static void SetAssetPath(const std::string& path);

    static void Init();
    static void Shutdown();

    static void BeginFrame(int width, int height);
    static void EndFrame();
    static void Flush();

    static void DrawQuad(float x, float y, float width, float height, const glm::vec4& color);
    static void DrawTexturedQuad(float x, float y, float width, float height, float uMin, float vMin, float uMax,
                                 float vMax, const glm::vec4& color);
    static void DrawQuadOutline(float x, float y, float width, float height, const glm::vec4& color,
                                float thickness);
    static void DrawCircle(float centerX, float centerY, float radius, const glm::vec4& color);
    static void DrawTriangle(float centerX, float centerY, float size, float angle, const glm::vec4& color);
    static void DrawGlyph(float x, float y, int character, float size, const glm::vec4& color);
    static void DrawText(float x, float y, const char* text, float size, const glm::vec4& color);

    static void EnableTexturedMode(unsigned int texture);
    static void DisableTexturedMode();

    // The current frame's batch; public so that tools and tests can read it.
    static std::vector<UIVertex> vertices_;
    static std::vector<std::uint32_t> indices_;
    static std::vector<UIDrawRun> runs_;

    static unsigned int vao_;
    static unsigned int vbo_;
    static unsigned int ebo_;
    static unsigned int shader_;
    static int screenWidth_;
    static int screenHeight_;

    // Mode that the next appended shape is drawn with.
    static bool texturedMode_;
    static unsigned int texture_;

    // Totals since start-up, for tools that watch the GPU traffic.
    static std::size_t uploadCount_;
    static std::size_t drawCallCount_;

private:
    static void PushQuad(float x, float y, float width, float height, float uMin, float vMin, float uMax,
                         float vMax, const glm::vec4& color);
    // Makes room for `count` more vertices: flushes when the frame would
    // pass the buffers' capacity, and starts a new run when the mode changed.
    static void Reserve(std::size_t count);
    static void Append(const glm::vec2& position, const glm::vec4& color, const glm::vec2& uv);
};

}  // namespace Engine
