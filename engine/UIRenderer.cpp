#include "engine/UIRenderer.h"

namespace Engine {

// The batcher joins "Shaders/ui.vert" and "Shaders/ui.frag" to this.
static std::string s_assetPath = "Assets/";

void UIRenderer::SetAssetPath(const std::string& path) { s_assetPath = path; }

}  // namespace Engine
