/*
 * Checks how Renderer builds asset paths and which GL state Init sets, including that it acts once
 * until Shutdown makes it act again. Both the asset path and the initialised flag outlive a single
 * test, so each test puts them back at its end.
 */
#include "engine/Renderer.h"

#include "tests/support/GLContext.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

TEST(RendererSetup, ResolvePathJoinsWithoutSeparator) {
    EXPECT_EQ(Engine::Renderer::ResolvePath("Shaders/default.vert"), "Assets/Shaders/default.vert");
    // The directory is prepended as it stands, so a path given without its final slash runs
    // straight into the file name.
    Engine::Renderer::SetAssetPath("/games/bin/Assets");
    EXPECT_EQ(Engine::Renderer::ResolvePath("Shaders/x"), "/games/bin/AssetsShaders/x");
    Engine::Renderer::SetAssetPath("Assets/");
}

TEST(RendererSetup, InitSetsStateOnceAndAgainAfterShutdown) {
    TestSupport::GLContext ctx;
    REQUIRE_GL_CONTEXT(ctx);
    // These three values are the opposite of what Init sets, so the checks cannot pass on state
    // left from before.
    glDisable(GL_DEPTH_TEST);
    glCullFace(GL_FRONT);
    glFrontFace(GL_CW);
    Engine::Renderer::Init();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint cull = 0, front = 0, depthFunc = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &cull);
    glGetIntegerv(GL_FRONT_FACE, &front);
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(cull, GL_BACK);
    EXPECT_EQ(front, GL_CCW);
    EXPECT_EQ(depthFunc, GL_LESS);  // left at GL's default
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // A second Init makes no GL call.
    glDisable(GL_DEPTH_TEST);
    // The depth test was just switched off, so finding it still off shows that this call did
    // nothing.
    Engine::Renderer::Init();
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

    // Shutdown only forgets; twice is harmless; the next Init sets the state again.
    glEnable(GL_DEPTH_TEST);
    Engine::Renderer::Shutdown();
    Engine::Renderer::Shutdown();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    glDisable(GL_CULL_FACE);
    Engine::Renderer::Init();
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    Engine::Renderer::Shutdown();
}
