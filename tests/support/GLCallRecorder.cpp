/*
 * Redirects GL calls by overwriting GLEW's global function pointers, which the gl names expand to,
 * so code in other files is caught without changes. Each hook hands a line of text to Record, then
 * calls the saved pointer with the same arguments. g_active ties the plain hook functions to the
 * living recorder, and g_saved holds what the destructor puts back. Create a recorder after
 * glewInit, and don't run glewInit again while it lives, as that would replace the hooks.
 */
#include "tests/support/GLCallRecorder.h"

#include <stdexcept>

#include <GL/glew.h>

namespace TestSupport {

namespace {

GLCallRecorder* g_active = nullptr;

// Several of these pointer types share a signature, so the compiler would not catch a swap: the
// field order must match the initialiser in the constructor.
struct Saved {
    PFNGLDELETEVERTEXARRAYSPROC deleteVertexArrays;
    PFNGLDELETEBUFFERSPROC deleteBuffers;
    PFNGLUSEPROGRAMPROC useProgram;
    PFNGLBINDVERTEXARRAYPROC bindVertexArray;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
    PFNGLUNIFORMMATRIX4FVPROC uniformMatrix4fv;
    PFNGLUNIFORM3FVPROC uniform3fv;
    PFNGLUNIFORM1FPROC uniform1f;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLACTIVETEXTUREPROC activeTexture;
} g_saved{};

// Puts a space before each name: 3 and 7 give " 3 7", and n = 0 gives an empty string.
std::string Names(GLsizei n, const GLuint* names) {
    std::string out;
    for (GLsizei i = 0; i < n; ++i) out += " " + std::to_string(names[i]);
    return out;
}

void GLAPIENTRY HookDeleteVertexArrays(GLsizei n, const GLuint* arrays) {
    GLCallRecorder::Record("glDeleteVertexArrays" + Names(n, arrays));
    g_saved.deleteVertexArrays(n, arrays);
}
void GLAPIENTRY HookDeleteBuffers(GLsizei n, const GLuint* buffers) {
    GLCallRecorder::Record("glDeleteBuffers" + Names(n, buffers));
    g_saved.deleteBuffers(n, buffers);
}
void GLAPIENTRY HookUseProgram(GLuint program) {
    GLCallRecorder::Record("glUseProgram " + std::to_string(program));
    g_saved.useProgram(program);
}
void GLAPIENTRY HookBindVertexArray(GLuint array) {
    GLCallRecorder::Record("glBindVertexArray " + std::to_string(array));
    g_saved.bindVertexArray(array);
}
GLint GLAPIENTRY HookGetUniformLocation(GLuint program, const GLchar* name) {
    GLCallRecorder::Record(std::string("glGetUniformLocation ") + name);
    return g_saved.getUniformLocation(program, name);
}
// The uniform hooks note the location but not the value; a location of -1 is recorded too.
void GLAPIENTRY HookUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* v) {
    GLCallRecorder::Record("glUniformMatrix4fv " + std::to_string(location));
    g_saved.uniformMatrix4fv(location, count, transpose, v);
}
void GLAPIENTRY HookUniform3fv(GLint location, GLsizei count, const GLfloat* v) {
    GLCallRecorder::Record("glUniform3fv " + std::to_string(location));
    g_saved.uniform3fv(location, count, v);
}
void GLAPIENTRY HookUniform1f(GLint location, GLfloat v) {
    GLCallRecorder::Record("glUniform1f " + std::to_string(location));
    g_saved.uniform1f(location, v);
}
void GLAPIENTRY HookUniform1i(GLint location, GLint v) {
    GLCallRecorder::Record("glUniform1i " + std::to_string(location));
    g_saved.uniform1i(location, v);
}
void GLAPIENTRY HookActiveTexture(GLenum unit) {
    // Recorded as an index, so GL_TEXTURE2 appears as 2.
    GLCallRecorder::Record("glActiveTexture " + std::to_string(unit - GL_TEXTURE0));
    g_saved.activeTexture(unit);
}

}  // namespace

GLCallRecorder::GLCallRecorder() {
    // Both checks come before any change, so a throw leaves a living recorder and GLEW's pointers
    // as they were.
    if (g_active) throw std::logic_error("only one GLCallRecorder at a time");
    if (!__glewDeleteVertexArrays) throw std::logic_error("GLEW is not initialised");
    g_active = this;
    // The pointers must be saved before the hooks go in; saved afterwards, each hook would call
    // itself without end.
    g_saved = {__glewDeleteVertexArrays, __glewDeleteBuffers, __glewUseProgram, __glewBindVertexArray,
               __glewGetUniformLocation, __glewUniformMatrix4fv, __glewUniform3fv, __glewUniform1f,
               __glewUniform1i, __glewActiveTexture};
    __glewDeleteVertexArrays = HookDeleteVertexArrays;
    __glewDeleteBuffers = HookDeleteBuffers;
    __glewUseProgram = HookUseProgram;
    __glewBindVertexArray = HookBindVertexArray;
    __glewGetUniformLocation = HookGetUniformLocation;
    __glewUniformMatrix4fv = HookUniformMatrix4fv;
    __glewUniform3fv = HookUniform3fv;
    __glewUniform1f = HookUniform1f;
    __glewUniform1i = HookUniform1i;
    __glewActiveTexture = HookActiveTexture;
}

// The recorded calls go with the object, so copy Calls() first if they are needed later.
GLCallRecorder::~GLCallRecorder() {
    __glewDeleteVertexArrays = g_saved.deleteVertexArrays;
    __glewDeleteBuffers = g_saved.deleteBuffers;
    __glewUseProgram = g_saved.useProgram;
    __glewBindVertexArray = g_saved.bindVertexArray;
    __glewGetUniformLocation = g_saved.getUniformLocation;
    __glewUniformMatrix4fv = g_saved.uniformMatrix4fv;
    __glewUniform3fv = g_saved.uniform3fv;
    __glewUniform1f = g_saved.uniform1f;
    __glewUniform1i = g_saved.uniform1i;
    __glewActiveTexture = g_saved.activeTexture;
    g_active = nullptr;
}

void GLCallRecorder::Record(std::string call) {
    // Without a living recorder the text is dropped.
    if (g_active) g_active->calls_.push_back(std::move(call));
}

}  // namespace TestSupport
