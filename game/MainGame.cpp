#include "game/MainGame.h"

#include <GL/glew.h>

namespace Game {

MainGame::MainGame() : Engine::Application("Tolvane Engine", 1280, 720) {}

MainGame::~MainGame() = default;

void MainGame::OnStart() {}

void MainGame::OnUpdate(float /*dt*/) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void MainGame::OnShutdown() {}

}  // namespace Game
