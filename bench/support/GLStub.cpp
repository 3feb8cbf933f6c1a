/*
 * Switches the GL calls of a frame between the driver and counting no-ops. The GL 1.1 definitions
 * test g_active on each call, while the later entry points are redirected by overwriting GLEW's
 * pointers, with the originals held in g_saved. Both kinds raise g_calls. All of this state is
 * shared at file scope, which is why a second stub is refused while one is alive.
 */
#include "bench/support/GLStub.h"

#include "bench/support/NextSymbol.h"

#include <GL/glew.h>

#include <stdexcept>

namespace {

bool g_active = false;
// Reset by the constructor but not by the destructor, so the count of the last stub can still be
// read after it is gone.
unsigned long g_calls = 0;
// Vertex arrays and buffers are queued apart because each kind has its own GL delete call.
std::vector<GLuint> g_deletedArrays;
std::vector<GLuint> g_deletedBuffers;

}  // namespace

// The GL 1.1 entry points that GLEW does not load: calls from the engine bind
// to these definitions at link time.
#define TOLVANE_GL11(ret, name, params, args, stubbed)                                        \
    extern "C" ret GLAPIENTRY name params {                                                   \
        if (g_active) {                                                                       \
            ++g_calls;                                                                        \
            return stubbed;                                                                   \
        }                                                                                     \
        static const auto driver = BenchSupport::NextSymbol<ret(GLAPIENTRY*) params>(#name);  \
        return driver args;                                                                   \
    }

// The last argument is what a stubbed call returns: void() lets the same return statement serve
// the void functions, and glIsEnabled reports GL_FALSE. The driver's function is looked up at the
// first call made with no stub alive, then kept in the static.
TOLVANE_GL11(void, glClear, (GLbitfield mask), (mask), void())
TOLVANE_GL11(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a), void())
TOLVANE_GL11(void, glEnable, (GLenum cap), (cap), void())
TOLVANE_GL11(void, glDisable, (GLenum cap), (cap), void())
TOLVANE_GL11(GLboolean, glIsEnabled, (GLenum cap), (cap), GLboolean(GL_FALSE))
TOLVANE_GL11(void, glBlendFunc, (GLenum s, GLenum d), (s, d), void())
TOLVANE_GL11(void, glBindTexture, (GLenum target, GLuint texture), (target, texture), void())
TOLVANE_GL11(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),
             (mode, count, type, indices), void())
TOLVANE_GL11(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h), void())
TOLVANE_GL11(void, glFinish, (), (), void())

#undef TOLVANE_GL11

namespace BenchSupport {

namespace {

// The constructor fills this by position, so the field order must match its list. Some neighbours,
// such as the two delete functions, have the same signature, and the compiler would not notice
// them swapped.
struct Saved {
    PFNGLUSEPROGRAMPROC useProgram;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
    PFNGLUNIFORMMATRIX4FVPROC uniformMatrix4fv;
    PFNGLUNIFORM3FVPROC uniform3fv;
    PFNGLUNIFORM1FPROC uniform1f;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLACTIVETEXTUREPROC activeTexture;
    PFNGLBINDVERTEXARRAYPROC bindVertexArray;
    PFNGLBINDBUFFERPROC bindBuffer;
    PFNGLBUFFERSUBDATAPROC bufferSubData;
    PFNGLDELETEVERTEXARRAYSPROC deleteVertexArrays;
    PFNGLDELETEBUFFERSPROC deleteBuffers;
} g_saved{};

}  // namespace

GLStub::GLStub() {
    // A second stub would save the first one's no-ops as if they were the driver's functions. Both
    // checks come before any change, since a constructor that throws gets no destructor call to
    // undo it.
    if (g_active) throw std::logic_error("only one GLStub at a time");
    // GLEW's pointers are null until its initialisation loads them, so this one stands for all of
    // them.
    if (!__glewUseProgram) throw std::logic_error("GLEW is not initialised");
    g_saved = {__glewUseProgram,      __glewGetUniformLocation, __glewUniformMatrix4fv, __glewUniform3fv,
               __glewUniform1f,       __glewUniform1i,          __glewActiveTexture,    __glewBindVertexArray,
               __glewBindBuffer,      __glewBufferSubData,      __glewDeleteVertexArrays, __glewDeleteBuffers};
    // Lambdas without captures convert to plain function pointers, which is why the counter and
    // the queues have to live at file scope.
    __glewUseProgram = [](GLuint) { ++g_calls; };
    // 0 is a valid uniform location, whereas GL reports a missing uniform as -1.
    __glewGetUniformLocation = [](GLuint, const GLchar*) -> GLint { ++g_calls; return 0; };
    __glewUniformMatrix4fv = [](GLint, GLsizei, GLboolean, const GLfloat*) { ++g_calls; };
    __glewUniform3fv = [](GLint, GLsizei, const GLfloat*) { ++g_calls; };
    __glewUniform1f = [](GLint, GLfloat) { ++g_calls; };
    __glewUniform1i = [](GLint, GLint) { ++g_calls; };
    __glewActiveTexture = [](GLenum) { ++g_calls; };
    __glewBindVertexArray = [](GLuint) { ++g_calls; };
    __glewBindBuffer = [](GLenum, GLuint) { ++g_calls; };
    __glewBufferSubData = [](GLenum, GLintptr, GLsizeiptr, const void*) { ++g_calls; };
    __glewDeleteVertexArrays = [](GLsizei n, const GLuint* names) {
        ++g_calls;
        // The names are copied because the caller's array need not outlive the call.
        g_deletedArrays.insert(g_deletedArrays.end(), names, names + n);
    };
    __glewDeleteBuffers = [](GLsizei n, const GLuint* names) {
        ++g_calls;
        g_deletedBuffers.insert(g_deletedBuffers.end(), names, names + n);
    };
    g_calls = 0;
    g_active = true;
}

GLStub::~GLStub() {
    g_active = false;
    __glewUseProgram = g_saved.useProgram;
    __glewGetUniformLocation = g_saved.getUniformLocation;
    __glewUniformMatrix4fv = g_saved.uniformMatrix4fv;
    __glewUniform3fv = g_saved.uniform3fv;
    __glewUniform1f = g_saved.uniform1f;
    __glewUniform1i = g_saved.uniform1i;
    __glewActiveTexture = g_saved.activeTexture;
    __glewBindVertexArray = g_saved.bindVertexArray;
    __glewBindBuffer = g_saved.bindBuffer;
    __glewBufferSubData = g_saved.bufferSubData;
    // Both delete pointers must be restored before the calls below, which GLEW's macros route
    // through them; otherwise the names would go back into the queues instead of to the driver.
    __glewDeleteVertexArrays = g_saved.deleteVertexArrays;
    __glewDeleteBuffers = g_saved.deleteBuffers;
    // The meshes destroyed meanwhile release their GL objects now.
    if (!g_deletedArrays.empty())
        glDeleteVertexArrays(static_cast<GLsizei>(g_deletedArrays.size()), g_deletedArrays.data());
    if (!g_deletedBuffers.empty())
        glDeleteBuffers(static_cast<GLsizei>(g_deletedBuffers.size()), g_deletedBuffers.data());
    // Emptied so that a later stub does not delete the same names again, by which time GL may have
    // given them to new objects.
    g_deletedArrays.clear();
    g_deletedBuffers.clear();
}

unsigned long GLStub::Calls() { return g_calls; }

}  // namespace BenchSupport
