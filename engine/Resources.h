#pragma once

#include <string>

namespace Engine {

// Reads the whole file at `path` (UTF-8) in binary mode. False when it
// cannot be opened; `out` is then left as it was.
bool ReadFileFromDisk(const std::string& path, std::string& out);

// Copies the bytes of the embedded resource `name`. False when there is no
// such resource or it is empty; `out` is then left as it was.
bool ReadFileFromResource(const char* name, std::string& out);

// The file first, then the embedded copy. Returns "disk", "resource", or
// "missing:" followed by the path (with `out` emptied) when neither exists.
std::string ReadAssetOrResource(const std::string& path, const char* resourceName, std::string& out);

}  // namespace Engine
