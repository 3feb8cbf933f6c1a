/*
 * Checks that the program can find its own path: absolute, independent of the working directory,
 * and whole when very long. For the long case the test copies its own binary into a deep directory
 * and runs it as a child, which prints its path and exits before the tests start.
 */
#include "platform/ExecutablePath.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(ExecutablePath, IsTheAbsolutePathOfThisTestProgram) {
    // A relative start value, so a call that reports success without writing fails the absolute
    // check.
    std::string path = "untouched";
    ASSERT_TRUE(Platform::GetExecutablePath(path));
    const fs::path p(path);
    EXPECT_TRUE(p.is_absolute()) << path;
    EXPECT_EQ(p.filename(), "test_ExecutablePathTest");
    EXPECT_TRUE(fs::is_regular_file(p));
    // It is the real file, not a link to it.
    EXPECT_EQ(fs::canonical(p), p);
}

TEST(ExecutablePath, DoesNotDependOnWorkingDirectory) {
    std::string before, after;
    ASSERT_TRUE(Platform::GetExecutablePath(before));
    const fs::path cwd = fs::current_path();
    fs::current_path(fs::temp_directory_path());
    ASSERT_TRUE(Platform::GetExecutablePath(after));
    fs::current_path(cwd);
    EXPECT_EQ(before, after);
}

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace {

// When started as a child by the test below, report the path and stop
// before any test runs.
const bool kReportedForParent = [] {
    // Runs during static initialisation, before main. Without the variable it yields false and the
    // tests run as usual.
    if (std::getenv("TOLVANE_REPORT_EXE_PATH") == nullptr) return false;
    std::string path;
    if (!Platform::GetExecutablePath(path)) std::_Exit(3);
    std::fputs(path.c_str(), stdout);
    // _Exit need not flush stdio buffers, so the path could be lost without this.
    std::fflush(stdout);
    std::_Exit(0);
}();

}  // namespace

TEST(ExecutablePath, PathsLongerThan260CharactersComeBackWhole) {
    ASSERT_FALSE(kReportedForParent);
    std::string self;
    ASSERT_TRUE(Platform::GetExecutablePath(self));
    // The process id keeps runs at the same time out of each other's directory.
    const fs::path root = fs::temp_directory_path() / ("tolvane-long-" + std::to_string(::getpid()));
    fs::path deep = root;
    // Twelve names of 40 characters with their separators add 492; the file name brings the path
    // above 500.
    for (int i = 0; i < 12; ++i) deep /= std::string(40, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const fs::path copy = deep / "copy of test";
    fs::copy_file(self, copy);
    ASSERT_GT(copy.string().size(), 500u);

    // The quotes keep the spaces in the file name from splitting the command.
    const std::string cmd = "TOLVANE_REPORT_EXE_PATH=1 '" + copy.string() + "'";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // Waits for the child to end, so its file is no longer running when the tree is removed.
    const int status = ::pclose(pipe);
    fs::remove_all(root);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(out, copy.string());
}
