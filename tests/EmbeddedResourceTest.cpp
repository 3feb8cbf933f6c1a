/*
 * Checks resource lookup against the shader files on disk, with names that must miss, and on a
 * small hand-made table with edge cases. A lookup answers with a bool and hands the bytes back
 * through a pointer and a size, so each test gives both a known value before the call. The first
 * two tests use the table built into the program; the last passes its own.
 */
#include "platform/EmbeddedResource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A file that can't be opened gives an empty string, not an error, so the caller must rule out
// empty before comparing. Binary mode keeps line ends as they are on disk.
std::string SourceFile(const std::string& name) {
    const std::filesystem::path file = std::filesystem::path(TOLVANE_SOURCE_DIR) / "assets/shaders" / name;
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The build embeds every file of the resource script under its name, byte for byte.
TEST(EmbeddedResource, SixShaderSourcesMatchTheirFilesExactly) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"IDR_SHADER_DEFAULT_VERT", "default.vert"}, {"IDR_SHADER_DEFAULT_FRAG", "default.frag"},
        {"IDR_SHADER_UI_VERT", "ui.vert"},           {"IDR_SHADER_UI_FRAG", "ui.frag"},
        {"IDR_SHADER_GRID_VERT", "grid.vert"},       {"IDR_SHADER_GRID_FRAG", "grid.frag"},
    };
    // A resource added to the table without a row in the list above fails here.
    EXPECT_EQ(Platform::kResourceTableSize, 6u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        ASSERT_TRUE(Platform::FindEmbeddedResource(c.name, data, size));
        // The explicit size keeps bytes after a NUL, so the search for '\0' below can find one.
        const std::string embedded(reinterpret_cast<const char*>(data), size);
        const std::string expected = SourceFile(c.file);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(embedded, expected);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(embedded.rfind("#version 410 core\n", 0), 0u);
        EXPECT_EQ(embedded.back(), '\n');
        EXPECT_EQ(embedded.find('\0'), std::string::npos);
        EXPECT_EQ(embedded.find('\r'), std::string::npos);
    }
}

TEST(EmbeddedResource, UnknownOrDifferentlyCasedNamesAreNotFound) {
    for (const char* name : {"IDR_SHADER_NOPE", "idr_shader_default_vert", "IDR_SHADER_DEFAULT_VER", "",
                             "default.vert"}) {
        SCOPED_TRACE(name);
        // Start values that a miss could visibly overwrite: the size must still be 42 afterwards.
        const unsigned char* data = reinterpret_cast<const unsigned char*>("x");
        std::size_t size = 42;
        EXPECT_FALSE(Platform::FindEmbeddedResource(name, data, size));
        EXPECT_EQ(size, 42u);
    }
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    EXPECT_FALSE(Platform::FindEmbeddedResource(nullptr, data, size));
}

TEST(EmbeddedResource, EmptyEntryCountsAsAbsentAndLookupStopsAtTerminator) {
    // Four bytes with a NUL at index 2: a length taken by string rules would be 2, the table says
    // 4.
    static const unsigned char bytes[] = {'a', 'b', '\0', 'c'};
    const Platform::ResourceEntry table[] = {
        {"EMPTY", bytes, 0},
        {"NUL_INSIDE", bytes, 4},
        {nullptr, nullptr, 0},
        {"AFTER_END", bytes, 4},
    };
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    EXPECT_FALSE(Platform::FindResourceIn(table, "EMPTY", data, size));
    // The row exists and has bytes, but it lies behind the null name that ends the table.
    EXPECT_FALSE(Platform::FindResourceIn(table, "AFTER_END", data, size));
    ASSERT_TRUE(Platform::FindResourceIn(table, "NUL_INSIDE", data, size));
    EXPECT_EQ(data, bytes);
    EXPECT_EQ(size, 4u);
}
