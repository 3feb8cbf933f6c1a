// Two game processes on one X display, linked through a small forwarding
// relay on loopback: each shows the other as a box and counts one player
// online, and closing either window ends its process at once.
#include "engine/Input.h"
#include "game/UISystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ForwardingRelay.h"
#include "tests/support/GLContext.h"
#include "tests/support/RelayTestServer.h"
#include "tests/support/Screenshot.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib's macros (None, Bool, ...) would break its templates.
#include "tests/support/X11Windows.h"

#include <X11/keysym.h>

using TestSupport::ChildProcess;
using TestSupport::WaitFor;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kTopBar = 30;  // the status bar's rows, with its border line

using Picture = std::vector<std::uint8_t>;

// An Xvfb of its own, wide enough for two game windows side by side.
class PrivateDisplay {
public:
    PrivateDisplay() {
        ChildProcess::Options options;
        options.args = {"-displayfd", "1", "-screen", "0", "2600x760x24", "-nolisten", "tcp", "-noreset"};
        options.stdinAtEnd = true;
        server = std::make_unique<ChildProcess>("/usr/bin/Xvfb", options);
        if (!server->ReadUntil([&] { return server->Out().find('\n') != std::string::npos; }, milliseconds(20000)))
            return;
        name = ":" + server->Out().substr(0, server->Out().find('\n'));
        dpy = XOpenDisplay(name.c_str());
    }
    ~PrivateDisplay() {
        if (dpy) XCloseDisplay(dpy);
    }
    std::unique_ptr<ChildProcess> server;
    std::string name;
    Display* dpy = nullptr;
};

struct Player {
    std::unique_ptr<ChildProcess> process;
    ::Window window = 0;
};

Player Launch(PrivateDisplay& display, const std::string& relay, const std::string& caFile, int x) {
    ChildProcess::Options options;
    options.setEnv = {"DISPLAY=" + display.name, "TOLVANE_RELAY=" + relay, "LIBGL_ALWAYS_SOFTWARE=1"};
    if (!caFile.empty()) options.setEnv.push_back("SSL_CERT_FILE=" + caFile);
    options.unsetEnv = {"XAUTHORITY", "WAYLAND_DISPLAY"};
    options.stdinAtEnd = true;
    Player p;
    p.process = std::make_unique<ChildProcess>(TOLVANE_EXE, options);
    if (!p.process->ReadUntil([&] { return p.process->Out().find("Entering main loop.\n") != std::string::npos; },
                              milliseconds(60000)))
        return p;
    for (int i = 0; i < 500 && p.window == 0; ++i) {
        auto windows = TestSupport::FindWindows(display.dpy, DefaultRootWindow(display.dpy), "Tolvane Engine",
                                                p.process->Pid());
        if (windows.size() == 1) p.window = windows[0];
        else std::this_thread::sleep_for(milliseconds(10));
    }
    if (p.window != 0) {
        XMoveWindow(display.dpy, p.window, x, 0);
        XSync(display.dpy, False);
    }
    return p;
}

Picture Capture(PrivateDisplay& display, const Player& p) {
    int w = 0, h = 0;
    Picture rgba = TestSupport::CaptureWindow(display.dpy, p.window, w, h);
    if (w != kWidth || h != kHeight) return Picture();
    return rgba;
}

// Pixels of the scene in exactly equal red, green and blue: the remote
// avatar is the only white thing in the baseplate scene, and shading keeps
// its grey neutral. The frame counter and the corner buttons' letters (left
// and right of the bottom) are left out.
int NeutralScenePixels(const Picture& rgba) {
    int count = 0;
    for (int y = kTopBar; y < kHeight; ++y)
        for (int x = 130; x < 1020; ++x) {
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            if (p[0] == p[1] && p[1] == p[2] && p[0] > 40) ++count;
        }
    return count;
}

// Bright (fully covered) text pixels of the status bar's left part.
std::vector<bool> StatusTextMask(const Picture& rgba) {
    std::vector<bool> mask;
    for (int y = 0; y < kTopBar; ++y)
        for (int x = 0; x < 1000; ++x) {
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            mask.push_back(p[0] > 200 && p[1] > 200 && p[2] > 200);
        }
    return mask;
}

// The status bar as the interface draws it with the given text, over the
// game's sky colour, rendered here in the test's own context.
Picture ExpectedStatusBar(const std::string& text) {
    TestSupport::GLContext ctx;
    if (!ctx.Ok()) return Picture();
    Engine::Input input{};
    input.ProcessCursorPosEvent(-100, -100);
    Game::UISystem ui;
    ui.Init(&input, kWidth, kHeight);
    ui.statusText = text;
    Picture rgba;
    {
        TestSupport::Screenshot shot(kWidth, kHeight);
        if (shot.Ok()) {
            shot.Bind();
            glClearColor(0.4f, 0.6f, 0.9f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            ui.Update();
            ui.Render();
            rgba = shot.ReadRGBA();
            shot.Unbind();
        }
    }
    ui.Shutdown();
    return rgba;
}

// How many status-bar text pixels differ between two pictures; `bright`
// gets the number of text pixels of the second.
int StatusMismatch(const Picture& window, const Picture& expected, int& bright) {
    const auto a = StatusTextMask(window);
    const auto b = StatusTextMask(expected);
    int mismatch = 0;
    bright = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        mismatch += a[i] != b[i] ? 1 : 0;
        bright += b[i] ? 1 : 0;
    }
    return mismatch;
}

// Waits until the player's status bar reads one player online.
void ExpectStatus(PrivateDisplay& display, const Player& p, const std::string& id) {
    const std::string text = "Network: connected   You: " + id + "   Players online: 1";
    const Picture expected = ExpectedStatusBar(text);
    const Picture zero = ExpectedStatusBar("Network: connected   You: " + id + "   Players online: 0");
    ASSERT_FALSE(expected.empty() || zero.empty()) << "no GL context for the expected picture";
    int bright = 0, mismatch = 0;
    Picture window;
    WaitFor(
        [&] {
            window = Capture(display, p);
            mismatch = window.empty() ? -1 : StatusMismatch(window, expected, bright);
            return mismatch >= 0 && mismatch <= bright / 50;
        },
        10000);
    EXPECT_GT(bright, 200) << text;
    EXPECT_GE(mismatch, 0);
    EXPECT_LE(mismatch, bright / 50) << "the status bar does not read \"" << text << "\"";
    // The same bar with a count of 0 does not match: the check tells them apart.
    int brightZero = 0;
    EXPECT_GT(StatusMismatch(window, zero, brightZero), brightZero / 50);
}

// Closing the window ends the process promptly (long before a receive
// time-out), cleanly.
void CloseAndExpectExit(PrivateDisplay& display, Player& p) {
    const auto before = Clock::now();
    TestSupport::CloseWindow(display.dpy, p.window);
    EXPECT_EQ(p.process->Wait(milliseconds(10000)), 0) << p.process->Err();
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - before);
    std::cout << "window closed, process ended after " << took.count() << " ms\n";
    EXPECT_LT(took, milliseconds(5000));
    EXPECT_NE(p.process->Out().find("Exited main loop.\n"), std::string::npos) << p.process->Out();
}

class TwoPlayers : public ::testing::TestWithParam<bool> {};

TEST_P(TwoPlayers, SeeEachOtherAndCloseAtOnce) {
    const bool secure = GetParam();
    const std::string tag = secure ? "wss" : "tcp";
    PrivateDisplay display;
    ASSERT_NE(display.dpy, nullptr) << "no private Xvfb: " << display.server->Err();
    std::unique_ptr<TestSupport::TestPki> pki;
    SSL_CTX* tls = nullptr;
    if (secure) {
        pki = std::make_unique<TestSupport::TestPki>();
        tls = pki->ServerContext({"localhost"}, {"127.0.0.1"});
    }
    TestSupport::ForwardingRelay relay(tls);
    const std::string endpoint = (secure ? "wss://localhost:" : "127.0.0.1:") + std::to_string(relay.Port());
    const std::string caFile = secure ? pki->CaFile() : std::string();

    Player a = Launch(display, endpoint, caFile, 0);
    ASSERT_NE(a.window, 0u) << a.process->Out() << a.process->Err();
    ASSERT_TRUE(WaitFor([&] { return relay.Joined().size() == 1; }, 10000));
    const std::string idA = relay.Joined()[0];
    // Alone: nothing white in the scene.
    std::this_thread::sleep_for(milliseconds(500));
    const Picture alone = Capture(display, a);
    ASSERT_FALSE(alone.empty());
    EXPECT_LT(NeutralScenePixels(alone), 50);

    Player b = Launch(display, endpoint, caFile, 1300);
    ASSERT_NE(b.window, 0u) << b.process->Out() << b.process->Err();
    ASSERT_TRUE(WaitFor([&] { return relay.Joined().size() == 2; }, 10000));
    const std::string idB = relay.Joined()[1];
    // Positions flow both ways without either relay side having to speak first.
    ASSERT_TRUE(WaitFor([&] { return relay.Forwarded(idA) >= 20 && relay.Forwarded(idB) >= 20; }, 10000))
        << relay.Forwarded(idA) << " " << relay.Forwarded(idB);
    // Both players stand at the same spawn point, so each one's box is inside
    // the other's avatar and may hide it. B steps aside (D held), which leaves
    // each box in plain view of the other player's camera.
    TestSupport::SendKey(display.dpy, b.window, XK_d, true);
    std::this_thread::sleep_for(milliseconds(700));
    TestSupport::SendKey(display.dpy, b.window, XK_d, false);
    // Each shows the other's box (a loaded machine draws slowly).
    EXPECT_TRUE(WaitFor([&] { return NeutralScenePixels(Capture(display, a)) > 300; }, 15000)) << "A does not show B";
    EXPECT_TRUE(WaitFor([&] { return NeutralScenePixels(Capture(display, b)) > 300; }, 15000)) << "B does not show A";
    const Picture withB = Capture(display, a);
    ASSERT_FALSE(withB.empty());
    const std::string picture = TestSupport::ScreenshotPath("two_players_" + tag + ".png");
    EXPECT_TRUE(TestSupport::WritePNG(picture, kWidth, kHeight, withB));
    std::cout << "picture: " << picture << "\n";
    ExpectStatus(display, a, idA);
    ExpectStatus(display, b, idB);

    CloseAndExpectExit(display, a);
    // B hears that A left and drops its box.
    ASSERT_TRUE(WaitFor([&] { return NeutralScenePixels(Capture(display, b)) < 50; }, 10000));
    CloseAndExpectExit(display, b);
    relay.Stop();
}

INSTANTIATE_TEST_SUITE_P(Transports, TwoPlayers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Wss" : "Tcp"; });

}  // namespace
