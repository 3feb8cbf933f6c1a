#include "engine/Resources.h"

#include "platform/EmbeddedResource.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace Engine {

bool ReadFileFromDisk(const std::string& path, std::string& out) {
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    // A directory is not a file that can be read, although the stream would
    // open it here; treat it like any other file that cannot be opened.
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
        return false;
    }
    std::ifstream in(file, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        return false;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out = std::move(content);
    return true;
}

bool ReadFileFromResource(const char* name, std::string& out) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    if (!Platform::FindEmbeddedResource(name, data, size)) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(data), size);
    return true;
}

std::string ReadAssetOrResource(const std::string& path, const char* resourceName, std::string& out) {
    if (ReadFileFromDisk(path, out)) {
        return "disk";
    }
    if (ReadFileFromResource(resourceName, out)) {
        return "resource";
    }
    out.clear();
    return "missing:" + path;
}

}  // namespace Engine
