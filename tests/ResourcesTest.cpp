/*
 * Checks the three ways of loading text: from a file, from an embedded resource, and from a file
 * with the resource as fallback. The first two report success as a bool and leave the output
 * string alone on failure, while ReadAssetOrResource returns a tag naming the source and empties
 * the string when both fail. Files are made in a TempDir for each test, and Embedded supplies the
 * expected resource bytes by asking the platform layer directly.
 */
#include "engine/Resources.h"

#include "platform/EmbeddedResource.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using TestSupport::TempDir;

namespace {

// Returns an empty string for an unknown name. Callers also check that the reader reported
// success, so a missing resource cannot pass as a match of two empty strings.
std::string Embedded(const char* name) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    if (!Platform::FindEmbeddedResource(name, data, size)) return {};
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

TEST(ReadFileFromDisk, ReadsBytesExactlyAndLeavesOutAloneOnFailure) {
    TempDir dir;
    // The explicit length of 17 keeps the bytes after the embedded null, where a plain literal
    // would end. The \r\n pair shows up any newline translation while reading.
    const std::string content = std::string("line1\r\nline2\0tail", 17) + "\n";
    const std::string path = dir.WriteFile("a.txt", content).string();
    std::string out = "old";
    ASSERT_TRUE(Engine::ReadFileFromDisk(path, out));
    EXPECT_EQ(out, content);

    std::string kept = "kept";
    EXPECT_FALSE(Engine::ReadFileFromDisk((dir.Path() / "nope.txt").string(), kept));
    EXPECT_EQ(kept, "kept");
    // A directory cannot be read as a file.
    EXPECT_FALSE(Engine::ReadFileFromDisk(dir.MakeDir("sub").string(), kept));
    EXPECT_EQ(kept, "kept");
}

TEST(ReadFileFromDisk, EmptyFileIsReadAsEmptyText) {
    TempDir dir;
    const std::string path = dir.WriteFile("empty.frag", "").string();
    // Starts with text, so an empty result proves that the string was overwritten.
    std::string out = "previous";
    ASSERT_TRUE(Engine::ReadFileFromDisk(path, out));
    EXPECT_EQ(out, "");
}

TEST(ReadFileFromDisk, OpensUtf8Names) {
    TempDir dir;
    // The literal is split because d and e are hex digits: in one piece, the escape \xA4 would
    // swallow them.
    const std::string name = "sh\xC3\xA4" "der-\xE6\x97\xA5.vert";
    dir.WriteFile(name, "umlaut");
    std::string out;
    ASSERT_TRUE(Engine::ReadFileFromDisk((dir.Path() / name).string(), out));
    EXPECT_EQ(out, "umlaut");
}

TEST(ReadFileFromResource, CopiesEmbeddedBytesOrLeavesOutAlone) {
    std::string out = "old";
    ASSERT_TRUE(Engine::ReadFileFromResource("IDR_SHADER_GRID_FRAG", out));
    EXPECT_EQ(out, Embedded("IDR_SHADER_GRID_FRAG"));
    EXPECT_EQ(out.size(), Embedded("IDR_SHADER_GRID_FRAG").size());

    std::string kept = "kept";
    EXPECT_FALSE(Engine::ReadFileFromResource("IDR_NOT_THERE", kept));
    EXPECT_EQ(kept, "kept");
}

TEST(ReadAssetOrResource, FilePreferredThenResourceThenMissingTag) {
    TempDir dir;
    const std::string path = dir.WriteFile("Shaders/default.vert", "from disk").string();
    std::string out;
    EXPECT_EQ(Engine::ReadAssetOrResource(path, "IDR_SHADER_DEFAULT_VERT", out), "disk");
    EXPECT_EQ(out, "from disk");

    // Nothing is written at this path, so the file step fails and the resource takes over.
    const std::string absent = (dir.Path() / "Shaders/default.frag").string();
    EXPECT_EQ(Engine::ReadAssetOrResource(absent, "IDR_SHADER_DEFAULT_FRAG", out), "resource");
    EXPECT_EQ(out, Embedded("IDR_SHADER_DEFAULT_FRAG"));

    // Neither: out is emptied and the tag carries the path byte for byte.
    const std::string odd = (dir.Path() / "Sh aders\\x\xC3\xA4.vert").string();
    // Old text makes the emptying visible; the single readers above would have left it in place.
    out = "stale";
    EXPECT_EQ(Engine::ReadAssetOrResource(odd, "IDR_NOT_THERE", out), "missing:" + odd);
    EXPECT_EQ(out, "");
}

TEST(ReadAssetOrResource, EmptyFileStillWinsOverResource) {
    TempDir dir;
    const std::string path = dir.WriteFile("Shaders/default.frag", "").string();
    std::string out = "x";
    // Success of the read decides, not the length of the text, so an empty file does not fall
    // through to the resource.
    EXPECT_EQ(Engine::ReadAssetOrResource(path, "IDR_SHADER_DEFAULT_FRAG", out), "disk");
    EXPECT_EQ(out, "");
}

TEST(ReadAssetOrResource, NoAssetDirectoryGivesResourcesForAllFourSources) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"Assets/Shaders/default.vert", "IDR_SHADER_DEFAULT_VERT"},
                 {"Assets/Shaders/default.frag", "IDR_SHADER_DEFAULT_FRAG"},
                 {"Assets/Shaders/ui.vert", "IDR_SHADER_UI_VERT"},
                 {"Assets/Shaders/ui.frag", "IDR_SHADER_UI_FRAG"}};
    TempDir dir;
    const auto cwd = std::filesystem::current_path();
    // The case paths are relative, so an empty working directory makes sure that no Assets folder
    // is found.
    std::filesystem::current_path(dir.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out;
        EXPECT_EQ(Engine::ReadAssetOrResource(c.path, c.name, out), "resource");
        EXPECT_EQ(out, Embedded(c.name));
    }
    // The working directory belongs to the whole process and must be restored before dir goes out
    // of scope. The loop uses EXPECT, not ASSERT, so a mismatch still gets here.
    std::filesystem::current_path(cwd);
}
