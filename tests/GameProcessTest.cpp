// Runs the built game as a process and checks its console lines, exit code
// and window.
#include "tests/support/ChildProcess.h"
#include "tests/support/ClosedPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib's macros (None, Bool, ...) would break its templates.
#include "tests/support/X11Windows.h"

namespace {

using TestSupport::ChildProcess;

// The game with pipes on its standard streams. unsetDisplay: start it as on
// a machine without a display; stdinAtEnd: standard input is /dev/null.
// `relay` becomes TOLVANE_RELAY when given.
class Game : public ChildProcess {
public:
    Game(bool unsetDisplay, bool stdinAtEnd, const std::string& relay = std::string())
        : ChildProcess(TOLVANE_EXE, MakeOptions(unsetDisplay, stdinAtEnd, relay)) {}

private:
    static Options MakeOptions(bool unsetDisplay, bool stdinAtEnd, const std::string& relay) {
        Options options;
        if (unsetDisplay) options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        if (!relay.empty()) options.setEnv = {"TOLVANE_RELAY=" + relay};
        options.stdinAtEnd = stdinAtEnd;
        return options;
    }
};

const char* kFatalLines = "Fatal error: Failed to initialize GLFW\nPress Enter to exit...\n";

}  // namespace

TEST(GameProcess, WithoutDisplayReportsFatalErrorAndExitsOneWhenStdinIsAtItsEnd) {
    Game game(/*unsetDisplay=*/true, /*stdinAtEnd=*/true);
    ASSERT_TRUE(game.Started());
    const int code = game.Wait(std::chrono::seconds(30));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(game.Out(), "Starting Tolvane Engine...\n");
    EXPECT_EQ(game.Err(), kFatalLines);
}

TEST(GameProcess, WithoutDisplayWaitsForEnterBeforeExiting) {
    Game game(/*unsetDisplay=*/true, /*stdinAtEnd=*/false);
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.ReadUntil([&] { return game.Err() == kFatalLines; }, std::chrono::seconds(30)))
        << "stderr: " << game.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(game.StillRunning()) << "did not wait for Enter";
    EXPECT_TRUE(game.WriteStdin("\n"));
    EXPECT_EQ(game.Wait(std::chrono::seconds(30)), 1);
    EXPECT_EQ(game.Out(), "Starting Tolvane Engine...\n");
}

TEST(GameProcess, OpensItsWindowAndEndsCleanlyWhenTheWindowIsClosed) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && *display != '\0') << "run under Xvfb";
    // No relay: the game says so once on its console and plays alone.
    const std::string relay = "127.0.0.1:" + std::to_string(TestSupport::ClosedPort());
    Game game(/*unsetDisplay=*/false, /*stdinAtEnd=*/true, relay);
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.ReadUntil([&] { return game.Out().find("Entering main loop.\n") != std::string::npos; },
                               std::chrono::seconds(60)))
        << "stdout: " << game.Out() << "\nstderr: " << game.Err();
    EXPECT_EQ(game.Out(), "Starting Tolvane Engine...\nEntering main loop.\n");

    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    std::vector<::Window> windows;
    for (int i = 0; i < 200 && windows.empty(); ++i) {
        windows = TestSupport::FindWindows(dpy, DefaultRootWindow(dpy), "Tolvane Engine", game.Pid());
        if (windows.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(windows.size(), 1u);
    XWindowAttributes attrs{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, windows[0], &attrs));
    EXPECT_EQ(attrs.width, 1280);
    EXPECT_EQ(attrs.height, 720);
    EXPECT_EQ(attrs.map_state, IsViewable);

    // The loop keeps running until the window is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(game.StillRunning());

    // Close it the way a window manager does.
    TestSupport::CloseWindow(dpy, windows[0]);
    XCloseDisplay(dpy);

    EXPECT_EQ(game.Wait(std::chrono::seconds(30)), 0);
    EXPECT_EQ(game.Out(), "Starting Tolvane Engine...\nEntering main loop.\nExited main loop.\n");
    EXPECT_EQ(game.Err(), "Relay connection to " + relay + " failed: connection refused\n");
}
