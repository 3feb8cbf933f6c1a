/*
 * Checks the search for an Assets directory against real directories made under a temporary root.
 * Each test builds its own Layout, puts directories, files or links named Assets in some of the
 * three searched places, and compares the returned string with Expected. The order is the
 * executable's directory, its parent, then the working directory. When none of them has a usable
 * directory, the answer is the relative "Assets/".
 */
#include "engine/Application.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using Engine::FindAssetDirectory;
using TestSupport::TempDir;
namespace fs = std::filesystem;

namespace {

// weakly_canonical resolves links and dot parts and accepts a path that does not exist; it yields
// no trailing slash for these paths, so one is added.
std::string Expected(const fs::path& dir) { return fs::weakly_canonical(dir).string() + "/"; }

// Layout: <root>/game/bin is the executable directory, <root>/work the
// working directory.
struct Layout {
    // Must stay the first member: the initialisers of exeDir and workDir call it, and members are
    // initialised in the order they are declared.
    TempDir root;
    fs::path exeDir = root.MakeDir("game/bin");
    fs::path parentDir = exeDir.parent_path();
    fs::path workDir = root.MakeDir("work");
};

}  // namespace

TEST(AssetDirectory, SearchOrder) {
    const struct {
        const char* what;
        bool nextToExe, inParent, inWorkDir;
        int expected;  // 0 exe dir, 1 parent, 2 working dir, -1 fallback
    } cases[] = {
        {"all three: next to the executable wins", true, true, true, 0},
        {"exe dir and working dir", true, false, true, 0},
        {"parent beats working dir", false, true, true, 1},
        {"working dir only", false, false, true, 2},
        {"none", false, false, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each row, so that a directory made for one case cannot satisfy the next.
        Layout l;
        if (c.nextToExe) fs::create_directory(l.exeDir / "Assets");
        if (c.inParent) fs::create_directory(l.parentDir / "Assets");
        if (c.inWorkDir) fs::create_directory(l.workDir / "Assets");
        const std::string got = FindAssetDirectory(l.exeDir.string(), l.workDir.string());
        switch (c.expected) {
            case 0: EXPECT_EQ(got, Expected(l.exeDir / "Assets")); break;
            case 1: EXPECT_EQ(got, Expected(l.parentDir / "Assets")); break;
            case 2: EXPECT_EQ(got, Expected(l.workDir / "Assets")); break;
            default: EXPECT_EQ(got, "Assets/");
        }
    }
}

TEST(AssetDirectory, FileNamedAssetsIsSkipped) {
    Layout l;
    // A plain file in the first place must not end the search; the working directory still has to
    // be reached.
    l.root.WriteFile("game/bin/Assets", "not a directory");
    fs::create_directory(l.workDir / "Assets");
    EXPECT_EQ(FindAssetDirectory(l.exeDir.string(), l.workDir.string()), Expected(l.workDir / "Assets"));

    // A longer name that starts with Assets must not match either, once the real directory is
    // gone.
    l.root.WriteFile("work/Assets2", "x");
    fs::remove(l.workDir / "Assets");
    l.root.WriteFile("work/Assets", "also a file");
    EXPECT_EQ(FindAssetDirectory(l.exeDir.string(), l.workDir.string()), "Assets/");
}

TEST(AssetDirectory, LinkToDirectoryIsFollowedAndStoredCanonical) {
    Layout l;
    const fs::path real = l.root.MakeDir("elsewhere/RealAssets");
    fs::create_directory_symlink(real, l.exeDir / "Assets");
    const std::string got = FindAssetDirectory(l.exeDir.string(), l.workDir.string());
    EXPECT_EQ(got, Expected(l.exeDir / "Assets"));
    // Expected resolves the link too, so this second comparison, with the link's target, shows
    // that the result names the real directory and not the link.
    EXPECT_EQ(got, fs::canonical(real).string() + "/");
    // A dangling link is not a directory.
    fs::remove(l.exeDir / "Assets");
    fs::create_directory_symlink(l.root.Path() / "gone", l.exeDir / "Assets");
    EXPECT_EQ(FindAssetDirectory(l.exeDir.string(), l.workDir.string()), "Assets/");
}

TEST(AssetDirectory, ResultIsAbsoluteWithOneTrailingSlash) {
    Layout l;
    fs::create_directory(l.exeDir / "Assets");
    // A non-normalised executable directory still gives the canonical path.
    const std::string messy = (l.exeDir / ".." / "bin" / ".").string();
    const std::string got = FindAssetDirectory(messy, l.workDir.string());
    EXPECT_EQ(got, Expected(l.exeDir / "Assets"));
    EXPECT_TRUE(fs::path(got).is_absolute());
    EXPECT_EQ(got.back(), '/');
    // Looks at the last two characters: the slash must be added once, not doubled.
    EXPECT_NE(got.substr(got.size() - 2), "//");
}

TEST(AssetDirectory, EmptyExecutableDirectorySkipsToWorkingDirectory) {
    Layout l;
    fs::create_directory(l.workDir / "Assets");
    EXPECT_EQ(FindAssetDirectory("", l.workDir.string()), Expected(l.workDir / "Assets"));
}

TEST(AssetDirectory, UnreadableParentCountsAsNotFound) {
    Layout l;
    fs::create_directory(l.exeDir / "Assets");
    fs::create_directory(l.workDir / "Assets");
    // The executable path runs through a regular file, so looking below it, or below its parent
    // "plainfile", fails with a "not a directory" error. The search must take that as a miss and
    // go on; the Assets in l.exeDir is not on the path given.
    const fs::path exeInsideFile = l.root.WriteFile("plainfile", "x") / "bin";
    EXPECT_EQ(FindAssetDirectory(exeInsideFile.string(), l.workDir.string()), Expected(l.workDir / "Assets"));
}
