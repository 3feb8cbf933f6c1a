#pragma once

#include <cstdint>

#include <glm/glm.hpp>

namespace Engine {

class Shader;

// Everything one draw needs; filled by the caller for each entity.
struct RenderCommand {
    uint32_t vao = 0;
    int32_t indexCount = 0;
    glm::mat4 model{1.0f};
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    Shader* shader = nullptr;  // not owned; null skips the command
    glm::vec3 color{1.0f};
    glm::vec3 lightDir{0.0f, -1.0f, 0.0f};
    uint32_t texture = 0;
    bool useTexture = false;
};

}  // namespace Engine
