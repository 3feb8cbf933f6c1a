/*
 * Searches a name-keyed table entry by entry until its null name, with the built-in table and a
 * caller's own going through the same loop.
 */
#include "platform/EmbeddedResource.h"

#include <cstring>

namespace Platform {

bool FindResourceIn(const ResourceEntry* table, const char* name, const unsigned char*& data,
                    std::size_t& size) {
    if (table == nullptr || name == nullptr) {
        return false;
    }
    for (const ResourceEntry* e = table; e->name != nullptr; ++e) {
        if (std::strcmp(e->name, name) != 0) {
            continue;
        }
        // The first match decides: an empty entry ends the search, and the outputs stay untouched.
        if (e->data == nullptr || e->size == 0) {
            return false;
        }
        data = e->data;
        size = e->size;
        return true;
    }
    return false;
}

bool FindEmbeddedResource(const char* name, const unsigned char*& data, std::size_t& size) {
    return FindResourceIn(kResourceTable, name, data, size);
}

}  // namespace Platform
