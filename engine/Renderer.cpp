/*
 * Holds the 3D pass as static GL state and turns each RenderCommand into one indexed draw. Init
 * sets the fixed state behind a flag, then a frame runs BeginFrame, any number of Submit calls and
 * EndFrame. Submit binds the command's shader before setting uniforms, because the setters act on
 * the program in use.
 */
#include "engine/Renderer.h"

#include <GL/glew.h>

#include "engine/Shader.h"

namespace Engine {

std::string Renderer::assetPath_ = "Assets/";
bool Renderer::initialized_ = false;

void Renderer::SetAssetPath(const std::string& path) { assetPath_ = path; }

// With the default prefix, "Shaders/ui.vert" becomes "Assets/Shaders/ui.vert".
std::string Renderer::ResolvePath(const std::string& relative) { return assetPath_ + relative; }

void Renderer::Init() {
    // Later calls stop here, so they do not restore state that was changed in between; Shutdown
    // must clear the flag first.
    if (initialized_) {
        return;
    }
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    initialized_ = true;
}

void Renderer::Shutdown() { initialized_ = false; }

void Renderer::BeginFrame(const glm::mat4& /*view*/, const glm::mat4& /*projection*/) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
}

void Renderer::Submit(const RenderCommand& command) {
    if (!command.shader) {
        return;
    }
    const Shader& shader = *command.shader;
    shader.Bind();
    shader.SetUniformMat4("uModel", command.model);
    shader.SetUniformMat4("uView", command.view);
    shader.SetUniformMat4("uProjection", command.projection);
    shader.SetUniformVec3("uColor", command.color);
    shader.SetUniformVec3("uLightDir", command.lightDir);
    // Without a texture name the draw stays untextured, so it never samples whatever
    // unit 0 happens to hold.
    const bool textured = command.useTexture && command.texture != 0;
    shader.SetUniformFloat("uUseTexture", textured ? 1.0f : 0.0f);
    if (textured) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, command.texture);
        shader.SetUniformInt("uTexture", 0);
    }

    // The null offset starts at byte 0 of the element buffer recorded in this vertex array, which
    // must hold 32-bit indices.
    glBindVertexArray(command.vao);
    glDrawElements(GL_TRIANGLES, command.indexCount, GL_UNSIGNED_INT, nullptr);

    if (textured) {
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void Renderer::EndFrame() {
    glBindVertexArray(0);
    glUseProgram(0);
}

void Renderer::SetClearColor(float r, float g, float b, float a) { glClearColor(r, g, b, a); }

void Renderer::SetViewport(int x, int y, int width, int height) { glViewport(x, y, width, height); }

void Renderer::Clear() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

}  // namespace Engine
