#include "engine/Renderer.h"

#include <GL/glew.h>

namespace Engine {

std::string Renderer::assetPath_ = "Assets/";
bool Renderer::initialized_ = false;

void Renderer::SetAssetPath(const std::string& path) { assetPath_ = path; }

std::string Renderer::ResolvePath(const std::string& relative) { return assetPath_ + relative; }

void Renderer::Init() {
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

}  // namespace Engine
