/*
 * Starts a program with its standard streams on pipes and follows it until it ends. The
 * constructor fills pid_ and the parent's pipe ends, ReadUntil moves what arrives into out_ and
 * err_, and StillRunning or Kill reaps the child, setting status_ and exited_ together. Output is
 * gathered only inside ReadUntil, which Wait also calls, so Out and Err don't grow between calls.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

extern char** environ;

namespace TestSupport {

namespace {

using Clock = std::chrono::steady_clock;

// The "=" keeps a name from matching a longer one: PATH matches "PATH=/bin" but not "PATHS=1".
bool NamedIn(const std::string& entry, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (entry.rfind(n + "=", 0) == 0) return true;
    return false;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const Options& options) {
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps these ends out of programs spawned later; the dup2 copies made below lose
    // the flag, so the child still gets its streams.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (options.stdinAtEnd) {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    }
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);

    std::vector<std::string> env;
    std::vector<std::string> replaced;
    // The name is the part before "=", so setting "A=1" drops an inherited "A=0".
    for (const std::string& s : options.setEnv) replaced.push_back(s.substr(0, s.find('=')));
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (NamedIn(entry, options.unsetEnv) || NamedIn(entry, replaced)) continue;
        env.push_back(entry);
    }
    env.insert(env.end(), options.setEnv.begin(), options.setEnv.end());
    std::vector<char*> envp;
    // The pointers lead into env's strings, so env must not change before the spawn.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore;
    argStore.push_back(program);
    argStore.insert(argStore.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    pid_ = pid;
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops its copies of the child's ends; with them open, stdout_ and stderr_ would
    // never report end of output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    if (options.stdinAtEnd) CloseStdin();
}

ChildProcess::~ChildProcess() {
    Kill();
    CloseStdin();
    for (int fd : {stdout_, stderr_})
        if (fd >= 0) close(fd);
}

void ChildProcess::Kill() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        exited_ = true;
    }
}

bool ChildProcess::WriteStdin(const std::string& s) {
    return stdin_ >= 0 && write(stdin_, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

void ChildProcess::CloseStdin() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
}

bool ChildProcess::ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
        // Waits at most 100 ms at a time, so `done` is checked again even when the child prints
        // nothing.
        const int n = poll(fds, 2, static_cast<int>(std::min<long long>(left, 100)));
        if (n < 0) return false;
        bool open = false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0) continue;
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                char buf[4096];
                // After a hang-up, read returns leftover bytes first and 0 once the pipe is empty.
                // The closed stream becomes -1, which poll skips.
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
        // Both streams ended: nothing more will come.
        if (!open) return done();
    }
    return true;
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        if (!StillRunning() && exited_) {
            // Output may still sit in the pipes after the exit. The limit matters when a process
            // started by the child holds them open.
            ReadUntil([] { return false; }, std::chrono::milliseconds(1000));
            // Exit code 3 gives 3; an end by SIGKILL (9) gives 137.
            return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
        }
        if (Clock::now() > end) return -1;
        ReadUntil([] { return false; }, std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ChildProcess::StillRunning() {
    if (exited_ || pid_ <= 0) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        // A child can be reaped only once, and the flag stops Kill from signalling a pid the
        // system may have reused.
        exited_ = true;
        return false;
    }
    return true;
}

}  // namespace TestSupport
