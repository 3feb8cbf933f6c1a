// Runs the built game as a process and checks its console lines, exit code
// and window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib's macros (None, Bool, ...) would break its templates.
#include <X11/Xlib.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The game with pipes on its standard streams. Killed if still running at
// the end of the test.
class Game {
public:
    // unsetDisplay: start it as on a machine without a display.
    // stdinAtEnd: standard input is /dev/null instead of a pipe.
    Game(bool unsetDisplay, bool stdinAtEnd) {
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (stdinAtEnd) {
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        }
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (unsetDisplay && (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0)) continue;
            env.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(TOLVANE_EXE), nullptr};
        if (posix_spawn(&pid_, TOLVANE_EXE, &fa, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
        if (stdinAtEnd) CloseStdin();
    }

    ~Game() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        CloseStdin();
        for (int fd : {stdout_, stderr_}) {
            if (fd >= 0) close(fd);
        }
    }

    bool Started() const { return pid_ > 0; }
    long Pid() const { return pid_; }
    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

    void WriteStdin(const std::string& s) { ASSERT_EQ(write(stdin_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    void CloseStdin() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
    }

    // Collects output until `done` holds or the time runs out.
    template <typename Pred>
    bool ReadUntil(Pred done, std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
            const int n = poll(fds, 2, static_cast<int>(std::min<long long>(left, 100)));
            if (n < 0) return false;
            bool open = false;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0) continue;
                if (fds[i].revents & (POLLIN | POLLHUP)) {
                    char buf[4096];
                    const ssize_t got = read(fds[i].fd, buf, sizeof buf);
                    if (got > 0) {
                        (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(got));
                        open = true;
                    } else {
                        close(fds[i].fd);
                        (i == 0 ? stdout_ : stderr_) = -1;
                    }
                } else {
                    open = true;
                }
            }
            if (!open && !done()) {
                // Both streams ended: nothing more will come.
                return done();
            }
        }
        return true;
    }

    // Waits for the process to end; -1 when it does not within the limit.
    int Wait(std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                ReadUntil([] { return false; }, std::chrono::seconds(1));
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() > end) return -1;
            ReadUntil([] { return false; }, std::chrono::seconds(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bool StillRunning() {
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::string out_, err_;
};

const char* kFatalLines = "Fatal error: Failed to initialize GLFW\nPress Enter to exit...\n";

// Process id that the window's owner recorded on it (_NET_WM_PID), or -1.
long WindowPid(Display* dpy, ::Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    const Atom prop = XInternAtom(dpy, "_NET_WM_PID", False);
    if (XGetWindowProperty(dpy, w, prop, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            0 &&
        data != nullptr) {
        if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// Windows of the display named `name` that belong to process `pid` (other
// tests may have windows of the same name open on this display).
std::vector<::Window> FindWindowsIn(Display* dpy, ::Window parent, const char* name, long pid) {
    std::vector<::Window> found;
    ::Window root = 0, par = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, parent, &root, &par, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        char* wname = nullptr;
        if (XFetchName(dpy, children[i], &wname) && wname != nullptr) {
            if (std::strcmp(wname, name) == 0 && WindowPid(dpy, children[i]) == pid) found.push_back(children[i]);
            XFree(wname);
        }
        const auto deeper = FindWindowsIn(dpy, children[i], name, pid);
        found.insert(found.end(), deeper.begin(), deeper.end());
    }
    if (children != nullptr) XFree(children);
    return found;
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Other tests' windows come and go while the tree is walked; a window that
// vanished between the listing and the query is simply not ours, instead of
// Xlib's default handler ending the test process.
std::vector<::Window> FindWindows(Display* dpy, ::Window parent, const char* name, long pid) {
    XSync(dpy, False);
    XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
    auto found = FindWindowsIn(dpy, parent, name, pid);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return found;
}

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
    game.WriteStdin("\n");
    EXPECT_EQ(game.Wait(std::chrono::seconds(30)), 1);
    EXPECT_EQ(game.Out(), "Starting Tolvane Engine...\n");
}

TEST(GameProcess, OpensItsWindowAndEndsCleanlyWhenTheWindowIsClosed) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && *display != '\0') << "run under Xvfb";
    Game game(/*unsetDisplay=*/false, /*stdinAtEnd=*/true);
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.ReadUntil([&] { return game.Out().find("Entering main loop.\n") != std::string::npos; },
                               std::chrono::seconds(60)))
        << "stdout: " << game.Out() << "\nstderr: " << game.Err();
    EXPECT_EQ(game.Out(), "Starting Tolvane Engine...\nEntering main loop.\n");

    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    std::vector<::Window> windows;
    for (int i = 0; i < 200 && windows.empty(); ++i) {
        windows = FindWindows(dpy, DefaultRootWindow(dpy), "Tolvane Engine", game.Pid());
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
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = windows[0];
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, windows[0], False, NoEventMask, &ev);
    XFlush(dpy);
    XCloseDisplay(dpy);

    EXPECT_EQ(game.Wait(std::chrono::seconds(30)), 0);
    EXPECT_EQ(game.Out(), "Starting Tolvane Engine...\nEntering main loop.\nExited main loop.\n");
    EXPECT_EQ(game.Err(), "");
}
