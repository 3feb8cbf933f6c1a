#pragma once

#include <cstddef>

namespace Platform {

// One embedded resource; the build generates the table from
// assets/shaders/resources.rc.
struct ResourceEntry {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

// kResourceTableSize entries, followed by one all-null terminator.
extern const ResourceEntry kResourceTable[];
extern const std::size_t kResourceTableSize;

}  // namespace Platform
