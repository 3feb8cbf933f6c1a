#pragma once

#include "platform/ResourceTable.h"

#include <cstddef>

namespace Platform {

// Looks up a resource compiled into the executable by its exact name.
// Returns false when there is none or it is empty; otherwise points `data`
// at its `size` bytes, which live as long as the program.
bool FindEmbeddedResource(const char* name, const unsigned char*& data, std::size_t& size);

// The same lookup over any table ending in an entry with a null name.
bool FindResourceIn(const ResourceEntry* table, const char* name, const unsigned char*& data,
                    std::size_t& size);

}  // namespace Platform
