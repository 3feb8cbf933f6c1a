// scripts/test's stages must not pass when they find nothing to run: the
// fuzz stage, run in a copy of the scripts whose tree holds no fuzz target,
// says so before it installs or builds anything.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(TestScript, FuzzStageFailsWithoutATarget) {
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "an empty tests/fuzz" : "no tests/fuzz");
        TestSupport::TempDir tree;
        tree.MakeDir("scripts");
        if (folder) tree.MakeDir("tests/fuzz");
        for (const char* name : {"test", "common.sh"})
            fs::copy_file(fs::path(TOLVANE_SOURCE_DIR) / "scripts" / name, tree.Path() / "scripts" / name);
        fs::permissions(tree.Path() / "scripts/test", fs::perms::owner_exec, fs::perm_options::add);
        // A package that no machine has, and an apt-get and sudo that only
        // note that they were called: an install would show.
        tree.WriteFile("scripts/packages.txt", "[game]\ntolvane-no-such-package\n");
        tree.MakeDir("bin");
        for (const char* name : {"apt-get", "sudo"}) {
            tree.WriteFile(std::string("bin/") + name, "#!/bin/sh\necho \"$0 $*\" >>\"" +
                                                          (tree.Path() / "installed").string() + "\"\nexit 1\n");
            fs::permissions(tree.Path() / "bin" / name, fs::perms::owner_exec, fs::perm_options::add);
        }
        TestSupport::ChildProcess::Options options;
        options.args = {"--fuzz"};
        const char* path = std::getenv("PATH");
        options.setEnv = {"PATH=" + (tree.Path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")};
        options.stdinAtEnd = true;
        TestSupport::ChildProcess script((tree.Path() / "scripts/test").string(), options);
        ASSERT_TRUE(script.Started());
        EXPECT_EQ(script.Wait(std::chrono::seconds(60)), 1) << script.Out() << script.Err();
        const std::string said =
            "fuzz: no fuzz target in " + (tree.Path() / "tests/fuzz").string() + " (no *.cpp): nothing was run";
        EXPECT_NE(script.Err().find(said), std::string::npos) << script.Err();
        EXPECT_FALSE(fs::exists(tree.Path() / "build")) << "the stage built before it found no target";
        EXPECT_FALSE(fs::exists(tree.Path() / "installed")) << "the stage installed before it found no target";
        EXPECT_EQ(script.Out().find("Installing missing packages"), std::string::npos) << script.Out();
    }
}

}  // namespace
