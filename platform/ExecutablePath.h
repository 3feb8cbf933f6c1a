#pragma once

#include <string>

namespace Platform {

// Full path of the running executable as UTF-8 text. Returns false (and
// leaves `out` alone) when the system cannot tell; callers then fall back
// to the working directory.
bool GetExecutablePath(std::string& out);

}  // namespace Platform
