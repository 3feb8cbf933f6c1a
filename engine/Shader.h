#pragma once

#include <glm/glm.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

// One linked GLSL program (vertex + fragment). Move-only; must be destroyed
// while its GL context is current.
class Shader {
public:
    // Reads both sources (asset file or embedded copy), compiles and links.
    // Throws std::runtime_error on a missing source, compile or link error.
    Shader(const std::string& vertexPath, const std::string& fragmentPath);
    ~Shader();

    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;

    void Bind() const;
    void Unbind() const;

    // Each looks the location up by name, once per name for the life of the
    // program (a program's locations never change); an unknown name is ignored.
    void SetUniformMat4(std::string_view name, const glm::mat4& value) const;
    void SetUniformVec3(std::string_view name, const glm::vec3& value) const;
    void SetUniformFloat(std::string_view name, float value) const;
    void SetUniformInt(std::string_view name, int value) const;

    unsigned int GetProgram() const { return program; }

    // Compiles both stages and links them into a new program; failures throw
    // "<label> compile error: " or "<label> link error: " with the GL log and
    // leave no GL object behind.
    static unsigned int BuildProgram(const std::string& vertexSource, const std::string& fragmentSource,
                                     const std::string& label);

private:
    unsigned int Load(const std::string& vertexPath, const std::string& fragmentPath);
    std::string ReadFile(const std::string& path) const;
    static unsigned int Compile(unsigned int type, const std::string& source, const std::string& label);
    static void Link(unsigned int programName, const std::string& label);
    int Location(std::string_view name) const;

    struct CachedLocation {
        std::string name;
        int location;
    };

    unsigned int program = 0;
    // Names in the order of their first use; callers set the same uniforms in
    // the same order draw after draw, so the next entry is tried first.
    mutable std::vector<CachedLocation> locations;
    mutable std::size_t nextLocation = 0;
};

}  // namespace Engine
