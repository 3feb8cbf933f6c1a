#pragma once

#include <cstddef>
#include <string>

namespace Platform {

// The 20-byte SHA-1 digest of data.
std::string Sha1(const std::string& data);

// Fills buffer with unpredictable bytes; false when the source failed.
bool RandomBytes(void* buffer, std::size_t length);

}  // namespace Platform
