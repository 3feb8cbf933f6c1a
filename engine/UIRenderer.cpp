/*
 * Batches 2D interface shapes into one vertex list and draws them with a single shader. Between
 * BeginFrame and EndFrame, each shape calls Reserve, which makes room and opens a draw run for the
 * current texture mode, and then Append for each vertex. Flush uploads the lists once and issues
 * one draw call per run, in submission order, so later shapes cover earlier ones. All state is
 * static and shared; Init must come before the first frame, with a GL context current throughout.
 */
#include "engine/UIRenderer.h"

#include "engine/Resources.h"
#include "engine/Shader.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <stdexcept>

namespace Engine {

// The batcher joins "Shaders/ui.vert" and "Shaders/ui.frag" to this.
static std::string s_assetPath = "Assets/";

std::vector<UIVertex> UIRenderer::vertices_;
std::vector<std::uint32_t> UIRenderer::indices_;
// The runs cover indices_ back to back, each with one texture setting; Append extends the last
// one.
std::vector<UIDrawRun> UIRenderer::runs_;
unsigned int UIRenderer::vao_ = 0;
unsigned int UIRenderer::vbo_ = 0;
unsigned int UIRenderer::ebo_ = 0;
unsigned int UIRenderer::shader_ = 0;
int UIRenderer::screenWidth_ = 1280;
int UIRenderer::screenHeight_ = 720;
bool UIRenderer::texturedMode_ = false;
unsigned int UIRenderer::texture_ = 0;
std::size_t UIRenderer::uploadCount_ = 0;
std::size_t UIRenderer::drawCallCount_ = 0;

// The file ending alone picks the embedded fallback: ".vert" takes the vertex copy, anything else
// the fragment copy. Throws when neither the file nor the copy can be read.
static std::string ReadFile(const char* path) {
    const bool vertex = std::string(path).ends_with(".vert");
    std::string source;
    const std::string tag = ReadAssetOrResource(path, vertex ? "IDR_SHADER_UI_VERT" : "IDR_SHADER_UI_FRAG", source);
    if (tag.rfind("missing", 0) == 0) throw std::runtime_error(std::string("UI shader file not found: ") + path);
    return source;
}

namespace {

// Two position floats, four colour floats and two texture floats make 8 x 4 = 32 bytes. The
// attribute offsets in Init rely on this, so a change to UIVertex must be matched there.
constexpr std::size_t kVertexBytes = sizeof(UIVertex);
static_assert(kVertexBytes == 32, "interface vertex layout");

// Writes to the program in use, so shader_ has to be bound before the call.
void SetUseTexture(float value) {
    glUniform1f(glGetUniformLocation(UIRenderer::shader_, "uUseTexture"), value);
}

}  // namespace

void UIRenderer::SetAssetPath(const std::string& path) { s_assetPath = path; }

void UIRenderer::Init() {
    const std::string vertexPath = s_assetPath + "Shaders/ui.vert";
    const std::string fragmentPath = s_assetPath + "Shaders/ui.frag";
    // Both sources are read before any GL object is created, so a missing file throws with nothing
    // to release.
    const std::string vertexSource = ReadFile(vertexPath.c_str());
    const std::string fragmentSource = ReadFile(fragmentPath.c_str());

    shader_ = Shader::BuildProgram(vertexSource, fragmentSource, "UI shader");

    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &ebo_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Storage is allocated once at full size; Flush only overwrites the front of it, and Reserve
    // keeps the batch within kMaxVertices.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kMaxVertices * kVertexBytes), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    // Append writes one index per vertex, so the same count is enough for the indices.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(kMaxVertices * sizeof(std::uint32_t)), nullptr,
                 GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    // Each pointer call records the buffer bound to GL_ARRAY_BUFFER at that moment, so vbo_ must
    // be bound here. Position starts at byte 0, colour at 8 and texture coordinates at 24.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kVertexBytes, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, kVertexBytes, reinterpret_cast<const void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, kVertexBytes, reinterpret_cast<const void*>(24));
    // The vertex array goes first: it remembers the element buffer binding, and unbinding ebo_
    // while it is still bound would detach the indices from it.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void UIRenderer::Shutdown() {
    if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
    if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
    if (ebo_ != 0) glDeleteBuffers(1, &ebo_);
    if (shader_ != 0) glDeleteProgram(shader_);
    // Zeroed names make a second call skip the deletes.
    vao_ = vbo_ = ebo_ = shader_ = 0;
    texturedMode_ = false;
    texture_ = 0;
}

// Starts an empty batch, dropping vertices that were not flushed, and sets up blending and a pixel
// projection. Each frame begins untextured, whatever mode the previous one ended in.
void UIRenderer::BeginFrame(int width, int height) {
    screenWidth_ = width;
    screenHeight_ = height;
    vertices_.clear();
    indices_.clear();
    runs_.clear();

    // Without the depth test, drawing order alone decides what is on top.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With y pointing down, the corners of a quad run clockwise on screen, so back-face culling
    // with counter-clockwise fronts would remove them.
    glDisable(GL_CULL_FACE);

    glUseProgram(shader_);
    // Swapping bottom and top puts the origin at the upper left with y growing downward. At 1280 x
    // 720, pixel (0, 0) maps to (-1, 1) and (640, 360) to (0, 0).
    const glm::mat4 projection = glm::ortho(0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f,
                                            -1.0f, 1.0f);
    glUniformMatrix4fv(glGetUniformLocation(shader_, "uProjection"), 1, GL_FALSE, glm::value_ptr(projection));
    glUniform1i(glGetUniformLocation(shader_, "uTexture"), 0);
    SetUseTexture(0.0f);
    texturedMode_ = false;
    texture_ = 0;
}

void UIRenderer::EndFrame() {
    // Must come before blending is switched off, since the remaining shapes are drawn here.
    if (!vertices_.empty()) Flush();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

// Draws the whole batch and empties it. It can also run in the middle of a frame, from Reserve, so
// it saves and restores the depth and culling switches and leaves the current texture mode in
// place. Blending is taken as it stands.
void UIRenderer::Flush() {
    if (vertices_.empty()) return;
    const bool depth = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    const bool cull = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);

    glUseProgram(shader_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices_.size() * kVertexBytes), vertices_.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indices_.size() * sizeof(std::uint32_t)),
                    indices_.data());
    // Counts uploads, one per non-empty batch, whereas drawCallCount_ grows with each run drawn.
    ++uploadCount_;

    glActiveTexture(GL_TEXTURE0);
    for (const UIDrawRun& run : runs_) {
        if (run.indexCount == 0) continue;
        SetUseTexture(run.textured ? 1.0f : 0.0f);
        glBindTexture(GL_TEXTURE_2D, run.textured ? run.texture : 0);
        // The offset is in bytes, with four per index: a run starting at index 6 reads from byte
        // 24.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(run.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(static_cast<std::uintptr_t>(run.firstIndex) * 4u));
        ++drawCallCount_;
    }
    // Leave the texture state as the current mode set it.
    SetUseTexture(texturedMode_ ? 1.0f : 0.0f);
    glBindTexture(GL_TEXTURE_2D, texturedMode_ ? texture_ : 0);

    glBindVertexArray(0);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (cull) glEnable(GL_CULL_FACE);

    // The three lists are emptied together, because indices and runs refer to positions in the
    // current batch only.
    vertices_.clear();
    indices_.clear();
    runs_.clear();
}

// Has to be called before Append, with the full vertex count of the shape: it makes room for all
// of them and guarantees that runs_ has a last entry to extend.
void UIRenderer::Reserve(std::size_t count) {
    // Flushing comes before the run test because it empties runs_, which then forces a new run at
    // index 0.
    if (vertices_.size() + count > kMaxVertices) Flush();
    // A new run starts only when the mode or texture really differs. Switching to a texture and
    // back with nothing drawn in between keeps the old run going.
    if (runs_.empty() || runs_.back().textured != texturedMode_ ||
        (texturedMode_ && runs_.back().texture != texture_)) {
        UIDrawRun run;
        run.firstIndex = static_cast<std::uint32_t>(indices_.size());
        run.textured = texturedMode_;
        run.texture = texturedMode_ ? texture_ : 0;
        runs_.push_back(run);
    }
}

void UIRenderer::Append(const glm::vec2& position, const glm::vec4& color, const glm::vec2& uv) {
    // The index is taken before the vertex is added, so the first vertex gets 0 and the indices
    // simply count up; corners are repeated, not shared.
    indices_.push_back(static_cast<std::uint32_t>(vertices_.size()));
    UIVertex& vertex = vertices_.emplace_back();
    vertex.position = position;
    vertex.color = color;
    vertex.uv = uv;
    ++runs_.back().indexCount;
}

// Builds a rectangle from two triangles that share the diagonal from upper left to lower right.
// The minimum texture coordinates go to the upper left corner, the maximum ones to the lower
// right.
void UIRenderer::PushQuad(float x, float y, float width, float height, float uMin, float vMin, float uMax,
                          float vMax, const glm::vec4& color) {
    Reserve(6);
    const float right = x + width;
    const float bottom = y + height;
    Append({x, y}, color, {uMin, vMin});
    Append({right, y}, color, {uMax, vMin});
    Append({right, bottom}, color, {uMax, vMax});
    Append({x, y}, color, {uMin, vMin});
    Append({right, bottom}, color, {uMax, vMax});
    Append({x, bottom}, color, {uMin, vMax});
}

// All corners get texture coordinate (0, 0). The mode is not changed, so a quad drawn in textured
// mode still joins a textured run.
void UIRenderer::DrawQuad(float x, float y, float width, float height, const glm::vec4& color) {
    PushQuad(x, y, width, height, 0.0f, 0.0f, 0.0f, 0.0f, color);
}

// Uses whatever texture EnableTexturedMode set last; without it the coordinates are stored but the
// run stays untextured.
void UIRenderer::DrawTexturedQuad(float x, float y, float width, float height, float uMin, float vMin, float uMax,
                                  float vMax, const glm::vec4& color) {
    PushQuad(x, y, width, height, uMin, vMin, uMax, vMax, color);
}

// The bars lie inside the rectangle: a height of 40 with thickness 2 puts the lower bar at y + 38.
// The side bars span the full height, so each corner is covered twice.
void UIRenderer::DrawQuadOutline(float x, float y, float width, float height, const glm::vec4& color,
                                 float thickness) {
    const float t = thickness;
    DrawQuad(x, y, width, t, color);
    DrawQuad(x, y + height - t, width, t, color);
    DrawQuad(x, y, t, height, color);
    DrawQuad(x + width - t, y, t, height, color);
}

void UIRenderer::DrawCircle(float centerX, float centerY, float radius, const glm::vec4& color) {
    constexpr int kSegments = 48;
    // Cosine and sine of k x step for k = 0 to 48, all in single precision;
    // every circle uses the same rim directions.
    struct RimTable {
        float cosines[kSegments + 1];
        float sines[kSegments + 1];
    };
    // Built on the first call and kept. The step is 7.5 degrees, and the extra 49th entry closes
    // the circle.
    static const RimTable rim = [] {
        RimTable table{};
        const float step = 2.0f * 3.14159265358979323846f / static_cast<float>(kSegments);
        for (int k = 0; k <= kSegments; ++k) {
            const float angle = static_cast<float>(k) * step;
            table.cosines[k] = std::cos(angle);
            table.sines[k] = std::sin(angle);
        }
        return table;
    }();
    // Reserves all 144 vertices at once, so a flush cannot fall between the triangles of one
    // circle.
    Reserve(3 * kSegments);
    const glm::vec2 center{centerX, centerY};
    // The rim begins at angle 0, straight to the right, which is entry 0 of the table; the loop
    // can therefore start at 1.
    glm::vec2 previous{centerX + radius, centerY};
    for (int i = 1; i <= kSegments; ++i) {
        const glm::vec2 point{centerX + radius * rim.cosines[i], centerY + radius * rim.sines[i]};
        Append(center, color, {0.0f, 0.0f});
        Append(previous, color, {0.0f, 0.0f});
        Append(point, color, {0.0f, 0.0f});
        previous = point;
    }
}

// Draws an equilateral triangle around its centre, where size is the distance from the centre to a
// corner. At angle 0 it points up; positive angles, in radians, turn it clockwise on screen.
void UIRenderer::DrawTriangle(float centerX, float centerY, float size, float angle, const glm::vec4& color) {
    constexpr float kPi = 3.14159265358979323846f;
    // These are -90, 30 and 150 degrees. With y down and size 10, they give offsets of about (0,
    // -10), (8.66, 5) and (-8.66, 5).
    const float corners[3] = {-kPi / 2.0f, kPi / 6.0f, 5.0f * kPi / 6.0f};
    const float c = std::cos(angle);
    const float n = std::sin(angle);
    Reserve(3);
    for (float phi : corners) {
        const float u = size * std::cos(phi);
        const float v = size * std::sin(phi);
        // Rotates the offset before moving it to the centre: at a quarter turn, (0, -10) becomes
        // (10, 0), so the tip points right.
        Append({centerX + u * c - v * n, centerY + u * n + v * c}, color, {0.0f, 0.0f});
    }
}

void UIRenderer::DrawGlyph(float x, float y, int character, float size, const glm::vec4& color) {
    // Codes 32 to 126, seven bytes each: bytes 0 to 4 are the columns from
    // the left, bit r of a column is row r from the top; bytes 5 and 6 are 0.
    static constexpr unsigned char font[665] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 32
        0x00, 0x00, 0x5F, 0x00, 0x00, 0x00, 0x00,  // 33
        0x00, 0x07, 0x00, 0x07, 0x00, 0x00, 0x00,  // 34
        0x14, 0x7F, 0x14, 0x7F, 0x14, 0x00, 0x00,  // 35
        0x24, 0x2A, 0x7F, 0x2A, 0x12, 0x00, 0x00,  // 36
        0x23, 0x13, 0x08, 0x64, 0x62, 0x00, 0x00,  // 37
        0x36, 0x49, 0x55, 0x22, 0x50, 0x00, 0x00,  // 38
        0x00, 0x05, 0x03, 0x00, 0x00, 0x00, 0x00,  // 39
        0x00, 0x1C, 0x22, 0x41, 0x00, 0x00, 0x00,  // 40
        0x00, 0x41, 0x22, 0x1C, 0x00, 0x00, 0x00,  // 41
        0x08, 0x2A, 0x1C, 0x2A, 0x08, 0x00, 0x00,  // 42
        0x08, 0x08, 0x3E, 0x08, 0x08, 0x00, 0x00,  // 43
        0x00, 0x50, 0x30, 0x00, 0x00, 0x00, 0x00,  // 44
        0x08, 0x08, 0x08, 0x08, 0x08, 0x00, 0x00,  // 45
        0x00, 0x60, 0x60, 0x00, 0x00, 0x00, 0x00,  // 46
        0x20, 0x10, 0x08, 0x04, 0x02, 0x00, 0x00,  // 47
        0x3E, 0x51, 0x49, 0x45, 0x3E, 0x00, 0x00,  // 48
        0x00, 0x42, 0x7F, 0x40, 0x00, 0x00, 0x00,  // 49
        0x42, 0x61, 0x51, 0x49, 0x46, 0x00, 0x00,  // 50
        0x21, 0x41, 0x45, 0x4B, 0x31, 0x00, 0x00,  // 51
        0x18, 0x14, 0x12, 0x7F, 0x10, 0x00, 0x00,  // 52
        0x27, 0x45, 0x45, 0x45, 0x39, 0x00, 0x00,  // 53
        0x3C, 0x4A, 0x49, 0x49, 0x30, 0x00, 0x00,  // 54
        0x01, 0x71, 0x09, 0x05, 0x03, 0x00, 0x00,  // 55
        0x36, 0x49, 0x49, 0x49, 0x36, 0x00, 0x00,  // 56
        0x06, 0x49, 0x49, 0x29, 0x1E, 0x00, 0x00,  // 57
        0x00, 0x36, 0x36, 0x00, 0x00, 0x00, 0x00,  // 58
        0x00, 0x56, 0x36, 0x00, 0x00, 0x00, 0x00,  // 59
        0x00, 0x08, 0x14, 0x22, 0x41, 0x00, 0x00,  // 60
        0x14, 0x14, 0x14, 0x14, 0x14, 0x00, 0x00,  // 61
        0x41, 0x22, 0x14, 0x08, 0x00, 0x00, 0x00,  // 62
        0x02, 0x01, 0x51, 0x09, 0x06, 0x00, 0x00,  // 63
        0x32, 0x49, 0x79, 0x41, 0x3E, 0x00, 0x00,  // 64
        0x7E, 0x11, 0x11, 0x11, 0x7E, 0x00, 0x00,  // 65
        0x7F, 0x49, 0x49, 0x49, 0x36, 0x00, 0x00,  // 66
        0x3E, 0x41, 0x41, 0x41, 0x22, 0x00, 0x00,  // 67
        0x7F, 0x41, 0x41, 0x22, 0x1C, 0x00, 0x00,  // 68
        0x7F, 0x49, 0x49, 0x49, 0x41, 0x00, 0x00,  // 69
        0x7F, 0x09, 0x09, 0x01, 0x01, 0x00, 0x00,  // 70
        0x3E, 0x41, 0x41, 0x51, 0x32, 0x00, 0x00,  // 71
        0x7F, 0x08, 0x08, 0x08, 0x7F, 0x00, 0x00,  // 72
        0x00, 0x41, 0x7F, 0x41, 0x00, 0x00, 0x00,  // 73
        0x20, 0x40, 0x41, 0x3F, 0x01, 0x00, 0x00,  // 74
        0x7F, 0x08, 0x14, 0x22, 0x41, 0x00, 0x00,  // 75
        0x7F, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00,  // 76
        0x7F, 0x02, 0x04, 0x02, 0x7F, 0x00, 0x00,  // 77
        0x7F, 0x04, 0x08, 0x10, 0x7F, 0x00, 0x00,  // 78
        0x3E, 0x41, 0x41, 0x41, 0x3E, 0x00, 0x00,  // 79
        0x7F, 0x09, 0x09, 0x09, 0x06, 0x00, 0x00,  // 80
        0x3E, 0x41, 0x51, 0x21, 0x5E, 0x00, 0x00,  // 81
        0x7F, 0x09, 0x19, 0x29, 0x46, 0x00, 0x00,  // 82
        0x46, 0x49, 0x49, 0x49, 0x31, 0x00, 0x00,  // 83
        0x01, 0x01, 0x7F, 0x01, 0x01, 0x00, 0x00,  // 84
        0x3F, 0x40, 0x40, 0x40, 0x3F, 0x00, 0x00,  // 85
        0x1F, 0x20, 0x40, 0x20, 0x1F, 0x00, 0x00,  // 86
        0x7F, 0x20, 0x18, 0x20, 0x7F, 0x00, 0x00,  // 87
        0x63, 0x14, 0x08, 0x14, 0x63, 0x00, 0x00,  // 88
        0x03, 0x04, 0x78, 0x04, 0x03, 0x00, 0x00,  // 89
        0x61, 0x51, 0x49, 0x45, 0x43, 0x00, 0x00,  // 90
        0x00, 0x7F, 0x41, 0x41, 0x00, 0x00, 0x00,  // 91
        0x02, 0x04, 0x08, 0x10, 0x20, 0x00, 0x00,  // 92
        0x00, 0x41, 0x41, 0x7F, 0x00, 0x00, 0x00,  // 93
        0x04, 0x02, 0x01, 0x02, 0x04, 0x00, 0x00,  // 94
        0x40, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00,  // 95
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 96
        0x20, 0x54, 0x54, 0x54, 0x78, 0x00, 0x00,  // 97
        0x7F, 0x48, 0x44, 0x44, 0x38, 0x00, 0x00,  // 98
        0x38, 0x44, 0x44, 0x44, 0x20, 0x00, 0x00,  // 99
        0x38, 0x44, 0x44, 0x48, 0x7F, 0x00, 0x00,  // 100
        0x38, 0x54, 0x54, 0x54, 0x18, 0x00, 0x00,  // 101
        0x08, 0x7E, 0x09, 0x01, 0x02, 0x00, 0x00,  // 102
        0x08, 0x14, 0x54, 0x54, 0x3C, 0x00, 0x00,  // 103
        0x7F, 0x08, 0x04, 0x04, 0x78, 0x00, 0x00,  // 104
        0x00, 0x44, 0x7D, 0x40, 0x00, 0x00, 0x00,  // 105
        0x20, 0x40, 0x44, 0x3D, 0x00, 0x00, 0x00,  // 106
        0x7F, 0x10, 0x28, 0x44, 0x00, 0x00, 0x00,  // 107
        0x00, 0x41, 0x7F, 0x40, 0x00, 0x00, 0x00,  // 108
        0x7C, 0x04, 0x18, 0x04, 0x78, 0x00, 0x00,  // 109
        0x7C, 0x08, 0x04, 0x04, 0x78, 0x00, 0x00,  // 110
        0x38, 0x44, 0x44, 0x44, 0x38, 0x00, 0x00,  // 111
        0x7C, 0x14, 0x14, 0x14, 0x08, 0x00, 0x00,  // 112
        0x08, 0x14, 0x14, 0x18, 0x7C, 0x00, 0x00,  // 113
        0x7C, 0x08, 0x04, 0x04, 0x08, 0x00, 0x00,  // 114
        0x48, 0x54, 0x54, 0x54, 0x20, 0x00, 0x00,  // 115
        0x04, 0x3F, 0x44, 0x40, 0x20, 0x00, 0x00,  // 116
        0x3C, 0x40, 0x40, 0x20, 0x7C, 0x00, 0x00,  // 117
        0x1C, 0x20, 0x40, 0x20, 0x1C, 0x00, 0x00,  // 118
        0x3C, 0x40, 0x30, 0x40, 0x3C, 0x00, 0x00,  // 119
        0x44, 0x28, 0x10, 0x28, 0x44, 0x00, 0x00,  // 120
        0x0C, 0x50, 0x50, 0x50, 0x3C, 0x00, 0x00,  // 121
        0x44, 0x64, 0x54, 0x4C, 0x44, 0x00, 0x00,  // 122
        0x00, 0x08, 0x36, 0x41, 0x00, 0x00, 0x00,  // 123
        0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x00,  // 124
        0x00, 0x41, 0x36, 0x08, 0x00, 0x00, 0x00,  // 125
        0x08, 0x04, 0x08, 0x10, 0x08, 0x00, 0x00,  // 126
    };
    // Keeps the table index in range; other codes draw nothing.
    if (character < 32 || character > 126) return;
    // Code 65 starts at byte 7 x 33 = 231, and the last code, 126, at 658, which ends exactly at
    // 665.
    const unsigned char* columns = font + 7 * (character - 32);
    // Size is the height of seven rows, so size 14 gives squares of 2 and a glyph 10 wide.
    const float p = size / 7.0f;
    for (int r = 0; r < 7; ++r) {
        for (int k = 0; k < 5; ++k) {
            // Every set bit becomes a quad of its own with six vertices, so one glyph can add up
            // to 210. Room is reserved per quad, and a flush may fall inside a glyph.
            if (columns[k] & (1u << r))
                DrawQuad(x + static_cast<float>(k) * p, y + static_cast<float>(r) * p, p, p, color);
        }
    }
}

// Lays out one line from left to right, with y as the top of the glyphs. Control codes such as a
// newline draw nothing but still take up one advance.
void UIRenderer::DrawText(float x, float y, const char* text, float size, const glm::vec4& color) {
    if (!text) return;
    // Five columns plus one empty one: size 14 advances by 12.
    const float advance = (6.0f * size) / 7.0f;
    for (int i = 0; text[i] != '\0'; ++i) {
        // Bytes from 128 up turn negative and are rejected by DrawGlyph, so a two-byte UTF-8
        // character leaves two blank places.
        DrawGlyph(x + static_cast<float>(i) * advance, y, static_cast<signed char>(text[i]), size, color);
    }
}

// Pending shapes are not flushed; they keep the texture recorded in their run, and the new one
// applies from the next Reserve on. The texture is only referenced by name, so it must exist until
// the batch is drawn.
void UIRenderer::EnableTexturedMode(unsigned int texture) {
    glUseProgram(shader_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(glGetUniformLocation(shader_, "uTexture"), 0);
    SetUseTexture(1.0f);
    texturedMode_ = true;
    texture_ = texture;
}

void UIRenderer::DisableTexturedMode() {
    glUseProgram(shader_);
    SetUseTexture(0.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Reserve reads this flag, so the next shape opens an untextured run if the last one was
    // textured.
    texturedMode_ = false;
    texture_ = 0;
}

}  // namespace Engine
