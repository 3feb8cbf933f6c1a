#pragma once

#include <dlfcn.h>

#include <cstring>

namespace BenchSupport {

// The definition of `name` that a replacement in this executable hides (the
// library's own), as a function pointer of type F.
template <typename F>
F NextSymbol(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    F f = nullptr;
    std::memcpy(&f, &symbol, sizeof f);
    return f;
}

}  // namespace BenchSupport
