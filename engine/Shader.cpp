/*
 * Turns a pair of GLSL sources into one owned GL program and sets its uniforms through a small
 * location cache. Construction runs Load, which reads both texts and passes them to BuildProgram
 * to compile and link; the static BuildProgram also serves callers that keep the bare program
 * name. The setters go through Location and act on the program in use, so Bind comes first. The
 * cache belongs to its program and moves with it.
 */
#include "engine/Shader.h"

#include "engine/Resources.h"

#include <GL/glew.h>
#include <glm/gtc/type_ptr.hpp>

#include <stdexcept>
#include <utility>

namespace Engine {

namespace {

// Embedded copy used when the file named by the path cannot be opened.
const char* ResourceNameFor(const std::string& path) {
    // Only the part after the last '/' selects the copy: "Assets/Shaders/ui.frag" gives "ui.frag",
    // and a path without a slash is compared whole.
    const std::size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    if (file == "default.vert") return "IDR_SHADER_DEFAULT_VERT";
    if (file == "default.frag") return "IDR_SHADER_DEFAULT_FRAG";
    if (file == "ui.vert") return "IDR_SHADER_UI_VERT";
    if (file == "ui.frag") return "IDR_SHADER_UI_FRAG";
    if (file == "grid.vert") return "IDR_SHADER_GRID_VERT";
    if (file == "grid.frag") return "IDR_SHADER_GRID_FRAG";
    return "IDR_SHADER_DEFAULT_VERT";
}

}  // namespace

// If Load throws, the destructor does not run; BuildProgram has already released its GL objects by
// then.
Shader::Shader(const std::string& vertexPath, const std::string& fragmentPath) : program(0) {
    program = Load(vertexPath, fragmentPath);
}

Shader::~Shader() {
    if (program != 0) {
        glDeleteProgram(program);
    }
}

// The source is left with program 0, so its destructor does not delete the program that now
// belongs here.
Shader::Shader(Shader&& other) noexcept
    : program(std::exchange(other.program, 0)),
      locations(std::move(other.locations)),
      nextLocation(std::exchange(other.nextLocation, 0)) {
    other.locations.clear();
}

Shader& Shader::operator=(Shader&& other) noexcept {
    // Without this test, self-assignment would delete the program it is meant to keep.
    if (this != &other) {
        if (program != 0) {
            glDeleteProgram(program);
        }
        program = std::exchange(other.program, 0);
        locations = std::move(other.locations);
        other.locations.clear();
        nextLocation = std::exchange(other.nextLocation, 0);
    }
    return *this;
}

void Shader::Bind() const { glUseProgram(program); }

void Shader::Unbind() const { glUseProgram(0); }

// Tries the expected entry, then scans the cache, then asks GL. With seven names cached, an
// untextured Submit ends with the hint at uTexture; the next uModel misses it, is found at index 0
// by the scan, and moves the hint to 1.
int Shader::Location(std::string_view name) const {
    const std::size_t count = locations.size();
    if (nextLocation < count && locations[nextLocation].name == name) {
        const int location = locations[nextLocation].location;
        nextLocation = nextLocation + 1 == count ? 0 : nextLocation + 1;
        return location;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (locations[i].name == name) {
            nextLocation = i + 1 == count ? 0 : i + 1;
            return locations[i].location;
        }
    }
    // GL needs a terminated string, which a string_view does not guarantee.
    std::string key(name);
    const GLint location = glGetUniformLocation(program, key.c_str());
    // A location of -1 is stored too, so a name the program lacks costs one GL query and is then
    // skipped by the setters.
    locations.push_back({std::move(key), location});
    nextLocation = 0;
    return location;
}

void Shader::SetUniformMat4(std::string_view name, const glm::mat4& value) const {
    const GLint location = Location(name);
    if (location < 0) return;
    // glm stores matrices by column, as GL expects, so no transpose is asked for.
    glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(value));
}

void Shader::SetUniformVec3(std::string_view name, const glm::vec3& value) const {
    const GLint location = Location(name);
    if (location < 0) return;
    glUniform3fv(location, 1, glm::value_ptr(value));
}

void Shader::SetUniformFloat(std::string_view name, float value) const {
    const GLint location = Location(name);
    if (location < 0) return;
    glUniform1f(location, value);
}

void Shader::SetUniformInt(std::string_view name, int value) const {
    const GLint location = Location(name);
    if (location < 0) return;
    glUniform1i(location, value);
}

unsigned int Shader::Load(const std::string& vertexPath, const std::string& fragmentPath) {
    // Both sources first: a missing one fails before any GL object exists.
    const std::string vertexSource = ReadFile(vertexPath);
    const std::string fragmentSource = ReadFile(fragmentPath);
    return BuildProgram(vertexSource, fragmentSource, "Shader");
}

unsigned int Shader::BuildProgram(const std::string& vertexSource, const std::string& fragmentSource,
                                  const std::string& label) {
    const unsigned int vertexStage = Compile(GL_VERTEX_SHADER, vertexSource, label);
    unsigned int fragmentStage = 0;
    try {
        fragmentStage = Compile(GL_FRAGMENT_SHADER, fragmentSource, label);
    } catch (...) {
        // Compile deletes only the stage that failed, so the finished vertex stage must be
        // released here.
        glDeleteShader(vertexStage);
        throw;
    }

    const unsigned int programName = glCreateProgram();
    glAttachShader(programName, vertexStage);
    glAttachShader(programName, fragmentStage);
    try {
        Link(programName, label);
    } catch (...) {
        // Link has already deleted the program, which leaves just the two stages.
        glDeleteShader(vertexStage);
        glDeleteShader(fragmentStage);
        throw;
    }
    // Attached stages are only marked for deletion; GL frees them together with the program.
    glDeleteShader(vertexStage);
    glDeleteShader(fragmentStage);
    return programName;
}

std::string Shader::ReadFile(const std::string& path) const {
    std::string source;
    const std::string tag = ReadAssetOrResource(path, ResourceNameFor(path), source);
    if (tag.compare(0, 7, "missing") == 0) {
        throw std::runtime_error("Failed to open shader: " + path);
    }
    return source;
}

unsigned int Shader::Compile(unsigned int type, const std::string& source, const std::string& label) {
    const unsigned int name = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(name, 1, &text, nullptr);
    glCompileShader(name);
    GLint ok = 0;
    glGetShaderiv(name, GL_COMPILE_STATUS, &ok);
    if (ok != 0) {
        return name;
    }
    char log[1024] = {};
    // The log has to be read before the shader is deleted; it is cut to fit the buffer, including
    // its terminator.
    glGetShaderInfoLog(name, sizeof(log), nullptr, log);
    glDeleteShader(name);
    throw std::runtime_error(label + " compile error: " + log);
}

void Shader::Link(unsigned int programName, const std::string& label) {
    glLinkProgram(programName);
    GLint ok = 0;
    glGetProgramiv(programName, GL_LINK_STATUS, &ok);
    if (ok != 0) {
        return;
    }
    char log[1024] = {};
    glGetProgramInfoLog(programName, sizeof(log), nullptr, log);
    glDeleteProgram(programName);
    throw std::runtime_error(label + " link error: " + log);
}

}  // namespace Engine
