#pragma once

#include <vector>

namespace BenchSupport {

// While alive, every OpenGL entry point that a game frame reaches returns at
// once without calling the driver, so a benchmark times only our own code.
// The GL 1.1 functions are replaced by definitions in this executable that
// forward to the driver while no stub is alive; the later ones are GLEW's
// function pointers, swapped here and put back by the destructor. Names
// passed to the stubbed deletes are kept and deleted for real afterwards.
// Needs a current context and an initialised GLEW; one at a time.
class GLStub {
public:
    GLStub();
    ~GLStub();
    GLStub(const GLStub&) = delete;
    GLStub& operator=(const GLStub&) = delete;

    // Calls that reached a stub since construction.
    static unsigned long Calls();
};

}  // namespace BenchSupport
