/*
 * Drives real Application objects through Run and checks which hooks were called, in what order,
 * from a log that the Recorder subclass fills. Further tests throw from a hook to see what Run
 * leaves out, and read OpenGL state and asset paths straight after construction. The render state
 * and the asset path are reached through static Renderer calls, so they are shared beyond one
 * Application object.
 */
#include "engine/Application.h"

#include "engine/Renderer.h"
#include "engine/Window.h"
#include "tests/support/DisplayKeeper.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records the order of hooks and window calls; closes itself after `frames`.
class Recorder : public Engine::Application {
public:
    explicit Recorder(int frames) : Application("app test", 320, 240), framesLeft(frames) {}

    void OnStart() override { log.push_back("start"); }
    void OnUpdate(float dt) override {
        log.push_back("update");
        dts.push_back(dt);
        // The test is for exactly zero, so the starting count must be at least 1: from 0 the first
        // frame gives -1 and Close is never called here.
        if (--framesLeft == 0) Close();
    }
    void OnShutdown() override { log.push_back("shutdown"); }

    std::vector<std::string> log;
    std::vector<float> dts;
    int framesLeft;
};

}  // namespace

TEST(Application, RunCallsHooksAroundFramesAndCloseEndsAfterTheFrame) {
    Recorder app(3);
    ASSERT_NE(app.GetWindow(), nullptr);
    EXPECT_EQ(app.GetWindow()->GetWidth(), 320);
    app.Run();
    // Close is called inside the third OnUpdate; that frame still finishes, no fourth begins, and
    // OnShutdown still runs.
    EXPECT_EQ(app.log, (std::vector<std::string>{"start", "update", "update", "update", "shutdown"}));
    for (float dt : app.dts) {
        EXPECT_GE(dt, 0.0f);
        EXPECT_LT(dt, 5.0f);
    }
}

TEST(Application, WindowAskingToCloseEndsTheLoopBeforeAnyFrame) {
    Recorder app(100);
    // The request is set before Run, so the 100 frames asked for never start, yet both outer hooks
    // are called.
    glfwSetWindowShouldClose(static_cast<GLFWwindow*>(app.GetWindow()->GetNativeWindow()), GLFW_TRUE);
    app.Run();
    EXPECT_EQ(app.log, (std::vector<std::string>{"start", "shutdown"}));
}

TEST(Application, ExceptionFromOnStartLeavesRunWithoutFramesOrShutdown) {
    struct Failing : Recorder {
        Failing() : Recorder(5) {}
        void OnStart() override {
            Recorder::OnStart();
            throw std::runtime_error("boom");
        }
    } app;
    EXPECT_THROW(app.Run(), std::runtime_error);
    EXPECT_EQ(app.log, (std::vector<std::string>{"start"}));
}

TEST(Application, ExceptionFromOnUpdateSkipsShutdown) {
    struct Failing : Recorder {
        Failing() : Recorder(5) {}
        void OnUpdate(float dt) override {
            Recorder::OnUpdate(dt);
            // The log also holds "start", so size 3 means the second update; the base class has
            // logged it before the throw.
            if (log.size() == 3) throw std::logic_error("frame");
        }
    } app;
    EXPECT_THROW(app.Run(), std::logic_error);
    EXPECT_EQ(app.log, (std::vector<std::string>{"start", "update", "update"}));
}

TEST(Application, ConstructionSetsRenderStateAndAssetPaths) {
    Recorder app(1);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    const std::string found = app.GetAssetPath();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), '/');
    EXPECT_EQ(Engine::Renderer::ResolvePath("Shaders/default.vert"), found + "Shaders/default.vert");

    app.SetAssetPath("/elsewhere");  // stored as given, no separator added
    EXPECT_EQ(app.GetAssetPath(), "/elsewhere");
    EXPECT_EQ(Engine::Renderer::ResolvePath("x"), "/elsewherex");
}

TEST(Application, DestructionForgetsRenderStateSoTheNextApplicationSetsItAgain) {
    const TestSupport::DisplayKeeper keeper;
    {
        // The inner scope destroys the first application before the second is built; the two never
        // exist together.
        Recorder first(1);
    }
    Recorder second(1);
    // A fresh context starts without depth test; Init must have run again.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}
