#pragma once

#include <filesystem>
#include <string>

namespace TestSupport {

// A fresh, empty directory under the system's temporary directory, removed
// with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes `content` byte for byte to `relative` (parent directories made).
    std::filesystem::path WriteFile(const std::string& relative, const std::string& content) const;
    std::filesystem::path MakeDir(const std::string& relative) const;

private:
    std::filesystem::path path_;
};

}  // namespace TestSupport
