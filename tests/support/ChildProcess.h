#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// A program run by a test with pipes on its standard streams. Killed if it is
// still running when the object goes.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> args;  // after the program path
        // Environment entries to set ("NAME=value") over the test's own, and names to drop.
        std::vector<std::string> setEnv;
        std::vector<std::string> unsetEnv;
        bool stdinAtEnd = false;  // standard input is /dev/null instead of a pipe
    };

    ChildProcess(const std::string& program, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    long Pid() const { return pid_; }
    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

    bool WriteStdin(const std::string& s);
    void CloseStdin();

    // Collects output until `done` holds or the time runs out.
    bool ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // Waits for the process to end: its exit code, 128 + the signal, or -1
    // when it does not end within the limit.
    int Wait(std::chrono::milliseconds limit);
    bool StillRunning();

private:
    void Kill();

    int pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::string out_, err_;
};

}  // namespace TestSupport
